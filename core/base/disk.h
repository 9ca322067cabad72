// The file system seam: the program reads and writes files only through a
// Disk, so that tests can stand in a disk of their own.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace velmora {

// A file's last-write time.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  auto operator<=>(const FileTime&) const = default;
};

// One entry of a folder. Symbolic links are not followed: a link is never a
// regular file here.
struct FolderEntry {
  std::string name;
  FileTime modified;
  bool regular = false;
};

// Whether a file was made under a new name, or the name was in use.
enum class NewName { made, exists };

// A lock on a file that every other opening of it sees, in this process or
// another, held until it is released or destroyed. It stays with the file
// when the file is renamed. An empty lock holds nothing.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

class Disk {
 public:
  virtual ~Disk() = default;
  // The whole content of a regular file of at most max_bytes bytes; the
  // error is the system's text ("No such file or directory").
  virtual Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes) = 0;

  // The operations below fail on a disk that does not stand in for them.

  // Creates the folder and every missing parent; an existing folder is fine.
  virtual Status create_folders(const std::string& path);
  // Creates a file that does not exist yet and writes the whole content,
  // flushed to storage. `exists` when a file of that name is there already;
  // after any failure nothing is left under that name.
  virtual Result<NewName> write_new_file(const std::string& path, std::string_view content);
  // As write_new_file, with the file locked from before its first byte;
  // after success `lock` holds that lock. A disk without locks writes the
  // file and leaves `lock` empty.
  virtual Result<NewName> write_new_locked_file(const std::string& path, std::string_view content, FileLock& lock);
  // Gives the file `from` the name `to`, never replacing a file of that
  // name: `exists` then, and `from` stays as it was. After success only `to`
  // remains.
  virtual Result<NewName> move_to_new_name(const std::string& from, const std::string& to);
  // Gives the file `from` the name `to` in one step, replacing a file of that
  // name: a reader finds the old file or the new one, never neither.
  virtual Status replace_file(const std::string& from, const std::string& to);
  // The entries of a folder (without "." and ".."); entries whose metadata
  // cannot be read are left out.
  virtual Result<std::vector<FolderEntry>> list_folder(const std::string& path);
  virtual Status remove_file(const std::string& path);
  // Removes the file unless someone holds a lock on it (see FileLock):
  // false then, and the file stays.
  virtual Result<bool> remove_unlocked_file(const std::string& path);
  // Whether a file (of any kind) is there under that name.
  virtual Result<bool> file_exists(const std::string& path);
  // Waits for the lock on the folder itself, which programs sharing the
  // folder take in turn (see FileLock); `lock` holds it then. Gives up after
  // about two seconds. A disk without locks leaves `lock` empty.
  virtual Status lock_folder(const std::string& path, FileLock& lock);
};

// The real file system.
class RealDisk : public Disk {
 public:
  Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes) override;
  Status create_folders(const std::string& path) override;
  Result<NewName> write_new_file(const std::string& path, std::string_view content) override;
  Result<NewName> move_to_new_name(const std::string& from, const std::string& to) override;
  Status replace_file(const std::string& from, const std::string& to) override;
  Result<std::vector<FolderEntry>> list_folder(const std::string& path) override;
  Status remove_file(const std::string& path) override;
  Result<NewName> write_new_locked_file(const std::string& path, std::string_view content, FileLock& lock) override;
  Result<bool> remove_unlocked_file(const std::string& path) override;
  Result<bool> file_exists(const std::string& path) override;
  Status lock_folder(const std::string& path, FileLock& lock) override;
};

// The process-wide real disk.
RealDisk& real_disk();

// "dir/name", without doubling a "/".
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace velmora
