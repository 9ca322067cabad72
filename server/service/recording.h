// Recording a stage and saving it: one tick of the service's game with its
// button words appended to the record, replay files written into the replay
// folder, and the folder kept to its newest replay files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/buttons.h"
#include "core/base/disk.h"
#include "core/base/result.h"
#include "server/service/protocol.h"

namespace velmora {

// How many replay files a folder keeps.
inline constexpr std::size_t replays_kept = 30;

// One tick of the game with recording: the words (missing ones 0) go into the
// record run-length and the tick runs. When this tick ends the stage, a
// cleared stage's party goes to the campaign and the unsaved record is saved;
// the path written, if any. Nothing happens without a game or once its stage
// is over. A record that the tick would take past its bounds is first saved
// and the stage begun anew (see make_record_room); that path is the one
// given then.
std::optional<std::string> step_tick(ServerState& state, std::span<const Buttons> buttons);

// Makes the record of the running stage the one of the state: nothing
// recorded yet, nothing unsaved, no file.
void start_record(ServerState& state, ReplayRecord record);

// Appends a party command to the record, when the stage is recorded.
void record_command(ServerState& state, const Command& command);

// Before a command (`ticks` 1 for a tick, 0 for a party command, whose text
// takes `line_bytes`) is appended to the record of a running stage: when the
// record would pass one of its bounds (ticks, commands, bytes; see
// core/replay/replay.h), it is saved, and the same stage begins anew from its
// start with the party as it stands (the campaign's party too), its seed and
// a new record; the stage counter grows. The path saved, if any.
std::optional<std::string> make_record_room(ServerState& state, std::uint64_t ticks, std::uint64_t line_bytes);

// Writes the record now: as a new replay file, or over the file it was last
// saved to; the path or a message. A record with nothing new since its last
// save writes nothing and gives that file's path.
Result<std::string> save_replay_file(ServerState& state);

// Saves only an unsaved record; failures are dropped.
std::optional<std::string> save_replay_if_unsaved(ServerState& state);

// "replay-*.txt".
bool is_replay_file_name(std::string_view name);

struct ReplayFile {
  std::string path;
  FileTime modified;
};

// The regular files of the folder named like replay files, oldest first
// (ties by path).
Result<std::vector<ReplayFile>> list_replay_files(Disk& disk, const std::string& folder);

// Removes the files that a save which never ended left behind: those named
// ".writing-*.part" and last written before `before` (the program's start).
// Errors are ignored.
void remove_stale_partial_files(Disk& disk, const std::string& folder, FileTime before);

// Deletes the oldest replay files until `replays_kept` remain, counting `keep`
// (the file just written), which is never deleted. Errors are ignored.
void prune_replay_files(Disk& disk, const std::string& folder, const std::string& keep);

}  // namespace velmora
