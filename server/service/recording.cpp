/*
 * Steps the service's game while recording it, and saves the record. step_tick first makes room in
 * the record; when the record is full, make_record_room saves it and restarts the stage through
 * begin_stage_again. Only then are the tick's words appended and the tick run. A tick that ends
 * the stage saves the record. save_replay_file does the writing and routes any failure through
 * logged.
 */
#include "server/service/recording.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/rules/sim.h"
#include "core/world/state_hash.h"
#include "web/error_reporter.h"

namespace velmora {

namespace {

// Saves the record and begins its stage again from the start with the party
// as it stands; the path saved, if any.
std::optional<std::string> begin_stage_again(ServerState& state) {
  // The party is read from the world before anything is reset; the stage and seed come from the
  // record.
  std::vector<CharacterSheet> party = party_sheets(*state.game);
  auto saved = save_replay_file(state);
  const std::uint64_t stage = state.record->stage;
  const std::uint64_t seed = state.record->seed;
  // The campaign's party is updated too, so later stages start with it.
  if (state.campaign) state.campaign->party = party;
  ++state.stage_counter;
  state.game.reset();  // the old world goes before the new one is built
  state.game = new_game(stage, seed, party);
  state.record.begin(new_replay_record(stage, seed, std::move(party)));
  if (!saved) return std::nullopt;
  return std::move(*saved);
}

// A save that failed is never silent, whoever asked for it: the message
// names the path and the system's reason.
Error logged(const ServerState& state, Error failure) {
  // The state's own log_error takes the message when it is set; otherwise the program's log_error
  // does.
  if (state.log_error) {
    state.log_error(failure.message);
  } else {
    log_error(failure.message);
  }
  return failure;
}

}  // namespace

std::optional<std::string> step_tick(ServerState& state, std::span<const Buttons> buttons) {
  if (!state.game || state.game->over != GameStatus::playing) return std::nullopt;
  // Room is made before appending, so after a restart these words open the new record.
  std::optional<std::string> begun_again = make_record_room(state, 1, max_ticks_line_bytes).saved;
  std::array<Buttons, 4> words{};
  // Missing slots stay 0 and words past the fourth are ignored: two buttons give slots 2 and 3 the
  // value 0.
  std::copy_n(buttons.begin(), std::min(buttons.size(), words.size()), words.begin());
  state.record.append_tick(words);
  World& world = *state.game;
  tick(world, words);
  if (world.over == GameStatus::playing) return begun_again;
  // A lost stage is saved as well; only a cleared one updates the campaign.
  if (world.over == GameStatus::cleared && state.campaign) note_cleared(*state.campaign, party_sheets(world));
  if (!state.record || !state.record.unsaved()) return begun_again;
  auto saved = save_replay_file(state);
  // If the save fails, the path from an earlier restart is still returned.
  if (!saved) return begun_again;
  return std::move(*saved);
}

RecordRoom make_record_room(ServerState& state, std::uint64_t ticks, std::uint64_t line_bytes) {
  // Without a record, a game or a running stage, the room is empty and nothing restarts.
  if (!state.record || !state.game || state.game->over != GameStatus::playing) return {};
  if (state.record.fits(ticks, line_bytes)) return {};
  return RecordRoom{true, begin_stage_again(state)};
}

std::string_view record_room_message(const RecordRoom& room) {
  if (!room.begun_anew) return {};
  return room.saved ? record_full_message : record_full_unsaved_message;
}

Result<std::string> save_replay_file(ServerState& state) {
  if (!state.game || !state.record) return error("nothing recorded");
  if (!state.replay_folder) return error("this server has no replay folder (start it with --replays DIR)");
  const std::string& folder = *state.replay_folder;
  Disk& disk = *state.disk;
  const SavePlace place{disk, folder, state.clock->wall_seconds()};
  // The saved end is stamped with the current tick and state hash, which watch_json later checks.
  auto path = state.record.save(place, ReplayEnd{state.game->tick, state_hash(*state.game)});
  if (!path) return logged(state, Error{path.message()});
  return path;
}

std::optional<std::string> save_replay_if_unsaved(ServerState& state) {
  // needs_save consults the disk, so a record whose file has gone is written again.
  if (!state.record.needs_save(*state.disk)) return std::nullopt;
  auto saved = save_replay_file(state);
  if (!saved) return std::nullopt;
  return std::move(*saved);
}

}  // namespace velmora
