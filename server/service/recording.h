// Recording a stage and saving it: one tick of the service's game with its
// button words appended to the record, and the state's record saved into the
// replay folder (see stage_record.h for the files).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/buttons.h"
#include "core/base/result.h"
#include "server/service/protocol.h"
#include "server/service/stage_record.h"

namespace velmora {

// One tick of the game with recording: the words (missing ones 0) go into the
// record run-length and the tick runs. When this tick ends the stage, a
// cleared stage's party goes to the campaign and the unsaved record is saved;
// the path written, if any. Nothing happens without a game or once its stage
// is over. A record that the tick would take past its bounds is first saved
// and the stage begun anew (see make_record_room); that path is the one
// given then.
std::optional<std::string> step_tick(ServerState& state, std::span<const Buttons> buttons);

// The message of a reply whose request began the stage anew, after the full
// record was saved, or when it could not be (no replay folder, a full disk:
// the record is lost, and the failed save logged).
inline constexpr std::string_view record_full_message =
    "the stage's record was full: saved, and the stage begun anew";
inline constexpr std::string_view record_full_unsaved_message =
    "the stage's record was full: not saved, and the stage begun anew";

// Before a command (`ticks` 1 for a tick, 0 for a party command, whose text
// takes `line_bytes`) is appended to the record of a running stage: when the
// record would pass one of its bounds (ticks, commands, bytes; see
// core/replay/replay.h), it is saved, and the same stage begins anew from its
// start with the party as it stands (the campaign's party too), its seed and
// a new record; the stage counter grows. Whether it was begun anew, and the
// path saved, if any.
struct RecordRoom {
  bool begun_anew = false;
  std::optional<std::string> saved;
};
RecordRoom make_record_room(ServerState& state, std::uint64_t ticks, std::uint64_t line_bytes);

// What a reply says of a stage begun anew: one of the two messages above;
// empty when it was not.
std::string_view record_room_message(const RecordRoom& room);

// Writes the record now (see StageRecord::save); the path or a message. A
// failure is logged.
Result<std::string> save_replay_file(ServerState& state);

// Saves only an unsaved record, or one whose file has gone; failures are
// dropped.
std::optional<std::string> save_replay_if_unsaved(ServerState& state);

}  // namespace velmora
