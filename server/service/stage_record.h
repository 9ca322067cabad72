// The record of the stage in play and everything kept about it: the record
// itself, whether it holds input not yet saved, what it holds towards its
// bounds, and the replay file it was last saved to. Only begin, append and
// drop change it, so the counts always match the record. Saving writes replay
// files into the replay folder and keeps the folder to `replays_kept` files;
// servers that share a folder never remove each other's files in progress
// nor each other's records' files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/buttons.h"
#include "core/base/disk.h"
#include "core/base/result.h"
#include "core/replay/replay.h"

namespace velmora {

// How many replay files a folder keeps.
inline constexpr std::size_t replays_kept = 30;

// Where and when a save writes.
struct SavePlace {
  Disk& disk;
  const std::string& folder;
  std::uint64_t wall_seconds = 0;
};

class StageRecord {
 public:
  // Whether a stage is recorded; the record (aborts when none).
  explicit operator bool() const { return record_.has_value(); }
  const ReplayRecord& operator*() const;
  const ReplayRecord* operator->() const { return &**this; }

  // Input appended since the last save.
  bool unsaved() const { return unsaved_; }
  // Input not yet saved, or a last save's file that has gone since.
  bool needs_save(Disk& disk) const;
  // The replay file of the record's last save, if any.
  const std::optional<std::string>& file() const { return file_; }
  // The ticks the record holds.
  std::uint64_t ticks() const { return ticks_; }

  // Makes `record` the one recorded (its commands counted towards the
  // bounds): nothing unsaved, no file yet.
  void begin(ReplayRecord record);
  // No record from now on; nothing unsaved.
  void drop();

  // Whether `ticks` more ticks and one more line of `line_bytes` bytes keep
  // the record within its bounds (ticks, commands, bytes; see
  // core/replay/replay.h). True without a record.
  bool fits(std::uint64_t ticks, std::uint64_t line_bytes) const;
  // One tick with these words, run-length; a command. Nothing without a
  // record.
  void append_tick(const std::array<Buttons, 4>& words);
  void append(const Command& command);

  // Writes the record with its end now, the folder made first: as a new
  // replay file, or over the file it was last saved to, which stays locked
  // until the record is replaced. Then prunes the folder. The path written,
  // or "cannot create FOLDER: WHY" or "cannot write PATH: WHY" naming the
  // file that failed. With nothing new since the last save the file is
  // written again only when it has gone. Needs a record.
  Result<std::string> save(const SavePlace& place, ReplayEnd end);

 private:
  void prune(Disk& disk, const std::string& folder, std::int64_t now) const;

  std::optional<ReplayRecord> record_;
  bool unsaved_ = false;
  // What the record holds towards its bounds: its ticks, and the most bytes
  // its replay text can take (every ticks line counted at its longest, the
  // end line included).
  std::uint64_t ticks_ = 0;
  std::uint64_t bytes_ = 0;
  std::optional<std::string> file_;
  // Held on the file of the last save while the record is this one: the
  // pruning of another server leaves the file alone.
  FileLock file_lock_;
  // The files saved by this server, oldest first (at most replays_kept):
  // pruning takes them last, whatever their dates say.
  std::deque<std::string> saved_here_;
};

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
// ".writing-*.part" that no save holds locked. Errors are ignored.
void remove_stale_partial_files(Disk& disk, const std::string& folder);

}  // namespace velmora
