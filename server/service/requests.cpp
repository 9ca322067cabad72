#include "server/service/requests.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "core/base/text.h"
#include "core/bot/bot.h"
#include "core/data/game_data.h"
#include "core/rules/sim.h"
#include "server/service/recording.h"
#include "server/views/world_view.h"

namespace velmora {

namespace {

constexpr std::uint32_t max_run_ticks = 600;
constexpr std::string_view campaign_prefix = "campaign=";

// The most events one reply carries: a `run` of 600 ticks of a crowded
// fight stays within a megabyte (an event is at most about 200 bytes of
// JSON); the events past it are left out of the reply, the game unchanged.
constexpr std::size_t max_reply_events = 4096;

// The tick's events after those gathered so far, up to max_reply_events.
void append_events(Json& gathered, const std::vector<Event>& events) {
  const std::size_t room = max_reply_events - std::min(max_reply_events, gathered.size());
  const std::size_t count = std::min(room, events.size());
  if (count == 0) return;
  Json part = events_to_values(events, 0, count);
  if (gathered.size() == 0) {
    gathered = std::move(part);
    return;
  }
  for (Json& e : part.as_arr()) gathered.push(std::move(e));
}

bool stopping(const ServerState& state) { return state.stop_requested && state.stop_requested(); }

// Runs up to n ticks of the watched record: commands other than ticks are
// applied on the way; every tick runs with its recorded words. Nothing is
// recorded, and the walk stops when the commands run out.
void watch_ticks(ServerState& state, std::uint32_t n, Json& events) {
  WatchState& watch = *state.watch;
  World& world = *state.game;
  const std::vector<Command>& commands = watch.record.commands;
  for (std::uint32_t i = 0; i < n && !stopping(state); ++i) {
    bool ticked = false;
    while (!ticked && watch.next < commands.size()) {
      const Command& command = commands[watch.next];
      const auto* ticks = std::get_if<TicksCommand>(&command);
      if (ticks == nullptr) {
        (void)apply_command(world, command);
        ++watch.next;
      } else if (watch.ticks_run < ticks->count) {
        tick(world, ticks->buttons);
        ++watch.ticks_run;
        append_events(events, world.events);
        ticked = true;
      } else {
        ++watch.next;
        watch.ticks_run = 0;
      }
    }
    if (!ticked) return;
  }
}

// Reads and parses a watched file whole before anything of the game in play
// changes. Its memory is bounded by the file's (about three times its size at
// the peak, see core/replay/replay.h); a machine that cannot give even that
// gets an error, never an abort.
Result<ReplayRecord> read_watched_file(Disk& disk, const std::string& path) {
  try {
    auto text = disk.read_file(path, max_replay_file_bytes);
    if (!text) {
      std::string why = text.message();
      if (why == "file too large") why += " (more than " + std::to_string(max_replay_file_bytes) + " bytes)";
      return error("cannot read " + path + ": " + why);
    }
    if (!valid_utf8(*text)) return error("cannot read " + path + ": not valid UTF-8");
    return read_replay(*text);
  } catch (const std::bad_alloc&) {
    return error("cannot read " + path + ": not enough memory");
  }
}

// This tick's words of slots 0 to 3: the bot decides its slots afresh on
// the world as it stands before the tick.
std::array<Buttons, 4> tick_words(const World& world, const std::array<ButtonWord, 4>& slots) {
  std::array<Buttons, 4> words{};
  for (std::size_t i = 0; i < slots.size(); ++i) words[i] = slots[i].bot ? bot_input(world, i) : slots[i].value;
  return words;
}

// Runs up to n ticks of the live game with the words of slots 0 to 3, while
// its stage runs; the first replay saved on the way is named in the reply,
// and a stage begun anew at its record's bounds in its message.
std::string live_ticks(ServerState& state, std::uint32_t n, const std::array<ButtonWord, 4>& slots) {
  Json events = Json::array();
  std::optional<std::string> saved;
  RecordRoom anew;
  for (std::uint32_t i = 0; i < n && state.game->over == GameStatus::playing && !stopping(state); ++i) {
    RecordRoom room = make_record_room(state, 1, max_ticks_line_bytes);
    if (room.saved && !saved) saved = room.saved;
    if (room.begun_anew) anew = std::move(room);
    auto path = step_tick(state, tick_words(*state.game, slots));
    if (path && !saved) saved = std::move(path);
    append_events(events, state.game->events);
  }
  return reply_state(state, record_room_message(anew), std::move(events), saved);
}

// The checks shared by "tick" and "run" after the count: every button word,
// then the game.
std::string ticks_request(ServerState& state, std::uint32_t n, Words button_words) {
  std::array<ButtonWord, 4> slots{};
  for (std::size_t i = 0; i < button_words.size(); ++i) {
    const auto word = button_word(button_words[i]);
    if (!word) return reply_error("buttons must be a bitfield number or bot");
    if (i < slots.size()) slots[i] = *word;
  }
  if (!state.game) return reply_error("no game: send new first");
  if (state.watch) {
    Json events = Json::array();
    watch_ticks(state, n, events);
    return reply_state(state, "", std::move(events));
  }
  return live_ticks(state, n, slots);
}

// What "new" reads after the seed and the player count.
struct NewGameWords {
  std::vector<std::uint8_t> classes;
  std::uint64_t campaign = 0;
};

Result<NewGameWords> read_class_words(Words words, std::uint64_t players) {
  NewGameWords out;
  out.classes.assign(players, first_player_kind(game_data().kinds));
  std::size_t named = 0;
  for (std::size_t i = 3; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.starts_with(campaign_prefix)) {
      const std::string_view name = word.substr(campaign_prefix.size());
      const auto index = campaign_index(game_data().campaigns, name);
      if (!index) return error(std::string(name) + " is not a campaign in region.txt");
      out.campaign = *index;
      continue;
    }
    if (named == players) return error("more classes than players");
    const auto class_id = class_by_name(word);
    if (!class_id) return error(std::string(word) + " is not a playable class");
    out.classes[named++] = *class_id;
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> unsigned_word(Words words, std::size_t i, std::uint64_t max) {
  if (i >= words.size()) return std::nullopt;
  return parse_unsigned(words[i], max);
}

std::optional<std::uint8_t> slot_word(Words words, std::size_t i) {
  const auto slot = unsigned_word(words, i, UINT8_MAX);
  if (!slot) return std::nullopt;
  return static_cast<std::uint8_t>(*slot);
}

std::optional<std::int32_t> signed_word(Words words, std::size_t i) {
  if (i >= words.size()) return std::nullopt;
  return parse_whole(words[i]);
}

std::optional<ButtonWord> button_word(std::string_view word) {
  if (word == "bot") return ButtonWord{0, true};
  const auto value = parse_unsigned(word, UINT16_MAX);
  if (!value) return std::nullopt;
  return ButtonWord{static_cast<Buttons>(*value), false};
}

std::string request_new(ServerState& state, Words words) {
  std::uint64_t seed = 0;
  if (words.size() > 1) {
    const auto number = unsigned_word(words, 1);
    if (!number) return reply_error("seed must be a number");
    seed = *number;
  } else {
    seed = state.clock->wall_nanoseconds();
  }
  std::uint64_t players = 1;
  if (words.size() > 2) {
    const auto number = unsigned_word(words, 2);
    if (!number || *number < 1 || *number > 4) return reply_error("players must be 1 to 4");
    players = *number;
  }
  auto chosen = read_class_words(words, players);
  if (!chosen) return reply_error(chosen.message());
  (void)save_replay_if_unsaved(state);
  state.campaign = new_campaign_state(chosen->campaign, new_party(chosen->classes));
  begin_node_stage(state, seed);
  state.watch.reset();
  return reply_state(state, "new game", Json::array());
}

std::string request_tick(ServerState& state, Words words) { return ticks_request(state, 1, words.subspan(1)); }

std::string request_run(ServerState& state, Words words) {
  const auto n = unsigned_word(words, 1, UINT32_MAX);
  if (!n || *n < 1 || *n > max_run_ticks) return reply_error("run needs a tick count from 1 to 600");
  return ticks_request(state, static_cast<std::uint32_t>(*n), words.subspan(2));
}

std::string request_watch(ServerState& state, Words words) {
  if (words.size() < 2) return reply_error("watch needs a replay file");
  std::string path(words[1]);
  for (std::size_t i = 2; i < words.size(); ++i) {
    path += ' ';
    path += words[i];
  }
  // The system would read such a path only up to the NUL: another file.
  if (path.find('\0') != std::string::npos) return reply_error("a replay file path cannot hold a NUL byte");
  // The game in play is saved first: whatever the reading costs, it is kept.
  (void)save_replay_if_unsaved(state);
  // A replay watched so far goes before the next is read, so that the two
  // are never held at once; a failed read then leaves no game.
  if (state.watch) {
    state.watch.reset();
    state.game.reset();
  }
  auto record = read_watched_file(*state.disk, path);
  if (!record) return reply_error(record.message());
  state.game.reset();
  state.game = new_game(record->stage, record->seed, record->party);
  state.record.drop();
  std::uint64_t total = 0;
  for (const Command& command : record->commands) {
    if (const auto* ticks = std::get_if<TicksCommand>(&command)) total += ticks->count;
  }
  state.watch = WatchState{std::move(*record), 0, 0, total};
  ++state.stage_counter;
  return reply_state(state, "watching", Json::array());
}

}  // namespace velmora
