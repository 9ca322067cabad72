// The line syntax shared by the six data files: sections, "key = value"
// entries, comments, and the data hash over their canonical form.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Every fault of one load, in the order found. Only the first max_faults are
// kept; past them the list ends with one line that counts the rest, so a file
// of nothing but faults costs memory of the order of its size. Control bytes
// are written as "\xNN", so a message never carries one to a terminal.
class Faults {
 public:
  static constexpr std::size_t max_faults = 1000;
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  Faults() = default;
  Faults(std::initializer_list<std::string> faults);

  void push_back(std::string_view fault);
  // push_back of "{file}:{line}: {text}", built only when it is kept.
  void add_at(std::string_view file, std::uint64_t line, std::string_view text);
  bool empty() const { return list_.empty(); }
  // The lines held: the kept faults and, past the cap, the count line.
  std::size_t size() const { return lines().size(); }
  const_iterator begin() const { return lines().begin(); }
  const_iterator end() const { return lines().end(); }
  const std::string& operator[](std::size_t i) const { return lines()[i]; }
  const std::vector<std::string>& lines() const;
  // How many faults were counted and not kept.
  std::uint64_t more() const { return more_; }
  bool operator==(const Faults& other) const { return lines() == other.lines() && more_ == other.more_; }

 private:
  bool full() const { return list_.size() >= max_faults; }
  void count_one();

  // The count line is written when the list is read, not at every fault counted.
  mutable std::vector<std::string> list_;
  std::uint64_t more_ = 0;
  mutable bool count_line_stale_ = false;
};

// The length of texts in bytes (a longer one is a fault): a section's name (which replays write, and
// every list names), a word of any value, a title, a blurb and a whole value.
inline constexpr std::size_t max_name_bytes = 32;
inline constexpr std::size_t max_title_bytes = 48;
inline constexpr std::size_t max_blurb_bytes = 240;
inline constexpr std::size_t max_value_bytes = 4096;

// What one file may keep: more than any valid data set holds (items.txt's
// 65536 items at sixteen keys each, and past them, so that a count's own fault
// is still reached), and little enough that a 16 MiB file of bare headers or
// one-letter lines loads in bounded memory. Past either, the rest of the file
// is not read.
inline constexpr std::size_t max_file_sections = std::size_t{1} << 17;
inline constexpr std::size_t max_file_entries = std::size_t{1} << 20;

inline constexpr std::size_t data_file_count = 6;

// The six files in load order.
inline constexpr std::array<std::string_view, data_file_count> data_file_names = {
    "moves.txt", "items.txt", "kinds.txt", "loot.txt", "stage.txt", "region.txt"};

struct SectionEntry {
  std::string key;
  std::string value;
  std::uint64_t line = 0;
};

struct Section {
  std::string kind;
  std::string name;
  std::vector<SectionEntry> entries;
  std::string_view file;  // one of data_file_names
  std::uint64_t line = 0;
};

// "{file}:{line}: {text}"
std::string fault_at(std::string_view file, std::uint64_t line, std::string_view text);

// Splits one file into its sections, recording the syntax faults and the
// texts past their length (kept cut to it). A UTF-8 byte-order mark at the
// start is skipped, here and by data_hash.
std::vector<Section> parse_data_file(std::string_view file, std::string_view text, Faults& faults);

// FNV-1a 64 over the canonical form of the six texts (comments, blank lines,
// indentation and line ends left out).
std::uint64_t data_hash(std::span<const std::string_view> texts);

// The FNV-1a constants, shared with the state hash.
inline constexpr std::uint64_t fnv_offset_basis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;

inline std::uint64_t fnv1a_byte(std::uint64_t hash, std::uint8_t byte) {
  return (hash ^ byte) * fnv_prime;
}

inline std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
  for (char c : bytes) hash = fnv1a_byte(hash, static_cast<std::uint8_t>(c));
  return hash;
}

}  // namespace velmora
