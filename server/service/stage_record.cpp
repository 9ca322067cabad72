#include "server/service/stage_record.h"

#include <algorithm>

#include "core/base/panic.h"
#include "core/replay/commands.h"

namespace velmora {

namespace {

// How many names are tried in one second before a save gives up.
constexpr std::uint64_t max_name_attempts = 100'000;

std::string replay_name(std::uint64_t secs, std::uint64_t seed, std::uint64_t n) {
  std::string name = "replay-" + std::to_string(secs) + "-s" + std::to_string(seed);
  if (n > 0) name += "-" + std::to_string(n);
  return name + ".txt";
}

// The text is first written under a name that no replay pattern matches, so
// that nobody ever sees half a replay file. Its writer holds it locked until
// it has its replay name: a clean-up removes only what nobody holds.
constexpr std::string_view temporary_prefix = ".writing-";
constexpr std::string_view temporary_suffix = ".part";

std::string temporary_name(std::uint64_t secs, std::uint64_t seed, std::uint64_t n) {
  return std::string(temporary_prefix) + std::to_string(secs) + "-s" + std::to_string(seed) + "-" +
         std::to_string(n) + std::string(temporary_suffix);
}

bool is_temporary_name(std::string_view name) {
  return name.size() > temporary_prefix.size() + temporary_suffix.size() && name.starts_with(temporary_prefix) &&
         name.ends_with(temporary_suffix);
}

Error cannot_write(const std::string& path, const std::string& why) { return error("cannot write " + path + ": " + why); }

struct Temporary {
  std::string path;
  FileLock lock;
};

Result<Temporary> write_temporary(Disk& disk, const std::string& folder, std::uint64_t secs, std::uint64_t seed,
                                  const std::string& text, const std::string& shown) {
  for (std::uint64_t n = 0; n < max_name_attempts; ++n) {
    Temporary temporary{join_path(folder, temporary_name(secs, seed, n)), FileLock()};
    const auto written = disk.write_new_locked_file(temporary.path, text, temporary.lock);
    if (!written) return cannot_write(temporary.path, written.message());
    if (*written == NewName::made) return temporary;
  }
  return cannot_write(shown, "File exists");
}

// A failed rename names the temporary file when that is what went missing,
// else the replay file it was to become.
Error cannot_move(Disk& disk, const std::string& temporary, const std::string& path, const std::string& why) {
  const auto there = disk.file_exists(temporary);
  if (there && !*there) return cannot_write(temporary, why);
  (void)disk.remove_file(temporary);
  return cannot_write(path, why);
}

// Gives the written text the first free replay name of this second.
Result<std::string> place_replay(Disk& disk, const std::string& folder, std::uint64_t secs, std::uint64_t seed,
                                 const std::string& temporary) {
  for (std::uint64_t n = 0; n < max_name_attempts; ++n) {
    const std::string path = join_path(folder, replay_name(secs, seed, n));
    const auto moved = disk.move_to_new_name(temporary, path);
    if (!moved) return cannot_move(disk, temporary, path, moved.message());
    if (*moved == NewName::made) return path;
  }
  (void)disk.remove_file(temporary);
  return cannot_write(join_path(folder, replay_name(secs, seed, 0)), "File exists");
}

// The lines of a record before its commands, and its end line.
std::uint64_t bytes_without_commands(const ReplayRecord& record) {
  return write_replay_head(record).size() + max_end_line_bytes;
}

std::uint64_t command_bytes(const Command& command) {
  if (std::holds_alternative<TicksCommand>(command)) return max_ticks_line_bytes;
  return format_command(command).size() + 1;
}

// Pruning's order: files dated after now first (a clock set back, or files
// copied in: older than they say), then by date, ties by path.
bool pruned_before(const ReplayFile& a, const ReplayFile& b, std::int64_t now) {
  const bool a_ahead = a.modified.seconds > now;
  const bool b_ahead = b.modified.seconds > now;
  if (a_ahead != b_ahead) return a_ahead;
  if (a.modified != b.modified) return a.modified < b.modified;
  return a.path < b.path;
}

}  // namespace

const ReplayRecord& StageRecord::operator*() const {
  VELMORA_CHECK(record_.has_value(), "no stage is recorded");
  return *record_;
}

void StageRecord::begin(ReplayRecord record) {
  bytes_ = bytes_without_commands(record);
  ticks_ = 0;
  for (const Command& command : record.commands) {
    bytes_ += command_bytes(command);
    if (const auto* ticks = std::get_if<TicksCommand>(&command)) ticks_ += ticks->count;
  }
  record_ = std::move(record);
  unsaved_ = false;
  file_.reset();
  file_lock_.release();
}

void StageRecord::drop() {
  record_.reset();
  unsaved_ = false;
  ticks_ = 0;
  bytes_ = 0;
  file_.reset();
  file_lock_.release();
}

bool StageRecord::needs_save(Disk& disk) const {
  if (!record_) return false;
  if (unsaved_) return true;
  if (!file_) return false;
  const auto there = disk.file_exists(*file_);
  return there && !*there;
}

bool StageRecord::fits(std::uint64_t ticks, std::uint64_t line_bytes) const {
  if (!record_) return true;
  return ticks_ + ticks <= max_replay_ticks && record_->commands.size() < max_replay_commands &&
         bytes_ + line_bytes <= max_replay_file_bytes;
}

void StageRecord::append_tick(const std::array<Buttons, 4>& words) {
  if (!record_) return;
  const std::size_t before = record_->commands.size();
  record_tick(*record_, words);
  if (record_->commands.size() != before) bytes_ += max_ticks_line_bytes;
  ++ticks_;
  unsaved_ = true;
}

void StageRecord::append(const Command& command) {
  if (!record_) return;
  record_->commands.push_back(command);
  bytes_ += command_bytes(command);
  unsaved_ = true;
}

Result<std::string> StageRecord::save(const SavePlace& place, ReplayEnd end) {
  VELMORA_CHECK(record_.has_value(), "no stage is recorded");
  if (!unsaved_ && file_) {
    const auto there = place.disk.file_exists(*file_);
    if (!there || *there) return *file_;  // nothing new, and the file stands
  }
  record_->end = end;
  const Status folder_made = place.disk.create_folders(place.folder);
  if (!folder_made) return error("cannot create " + place.folder + ": " + folder_made.message());
  const std::uint64_t secs = place.wall_seconds;
  const std::string first = join_path(place.folder, replay_name(secs, record_->seed, 0));
  auto temporary = write_temporary(place.disk, place.folder, secs, record_->seed, write_replay(*record_), first);
  if (!temporary) return Error{temporary.message()};
  std::string path;
  if (file_) {
    // One step over the record's own file: a reader finds the old one or the new.
    const Status replaced = place.disk.replace_file(temporary->path, *file_);
    if (!replaced) return cannot_move(place.disk, temporary->path, *file_, replaced.message());
    path = *file_;
  } else {
    auto placed = place_replay(place.disk, place.folder, secs, record_->seed, temporary->path);
    if (!placed) return placed;
    path = std::move(*placed);
    saved_here_.push_back(path);
    if (saved_here_.size() > replays_kept) saved_here_.pop_front();
  }
  unsaved_ = false;
  file_ = path;
  file_lock_ = std::move(temporary->lock);  // the lock went along with the file
  prune(place.disk, place.folder, static_cast<std::int64_t>(std::min<std::uint64_t>(secs, INT64_MAX)));
  return path;
}

// Deletes replay files until `replays_kept` remain: others' first (those
// dated ahead of now, then the oldest), then the earliest of this server's,
// never the record's own file nor one that another server holds as its
// record's. Servers sharing the folder prune in turn, so that two never
// count the same files and delete one too many between them. Errors are
// ignored.
void StageRecord::prune(Disk& disk, const std::string& folder, std::int64_t now) const {
  FileLock turn;
  if (!disk.lock_folder(folder, turn)) return;
  auto listed = list_replay_files(disk, folder);
  if (!listed) return;
  std::vector<ReplayFile>& files = *listed;
  if (files.size() <= replays_kept) return;
  std::size_t excess = files.size() - replays_kept;
  std::vector<ReplayFile> others;
  for (ReplayFile& f : files) {
    const bool here = std::find(saved_here_.begin(), saved_here_.end(), f.path) != saved_here_.end();
    if (!here) others.push_back(std::move(f));
  }
  std::sort(others.begin(), others.end(),
            [now](const ReplayFile& a, const ReplayFile& b) { return pruned_before(a, b, now); });
  std::vector<std::string> doomed;
  for (ReplayFile& f : others) doomed.push_back(std::move(f.path));
  for (const std::string& path : saved_here_) {
    if (file_ != path) doomed.push_back(path);
  }
  for (const std::string& path : doomed) {
    if (excess == 0) return;
    const auto removed = disk.remove_unlocked_file(path);
    if (removed && *removed) --excess;
  }
}

bool is_replay_file_name(std::string_view name) {
  constexpr std::string_view prefix = "replay-";
  constexpr std::string_view suffix = ".txt";
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

Result<std::vector<ReplayFile>> list_replay_files(Disk& disk, const std::string& folder) {
  auto entries = disk.list_folder(folder);
  if (!entries) return Error{entries.message()};
  std::vector<ReplayFile> files;
  for (FolderEntry& entry : *entries) {
    if (!entry.regular || !is_replay_file_name(entry.name)) continue;
    files.push_back(ReplayFile{join_path(folder, entry.name), entry.modified});
  }
  std::sort(files.begin(), files.end(), [](const ReplayFile& a, const ReplayFile& b) {
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.path < b.path;
  });
  return files;
}

void remove_stale_partial_files(Disk& disk, const std::string& folder) {
  auto entries = disk.list_folder(folder);
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    if (entry.regular && is_temporary_name(entry.name)) (void)disk.remove_unlocked_file(join_path(folder, entry.name));
  }
}

}  // namespace velmora
