/*
 * Reads the data files' line syntax into sections of key and value entries and collects faults in
 * a capped list. parse_data_file skips a leading byte-order mark, strips comments and whitespace
 * from each line, and hands every non-empty line to read_header or read_entry, which append to the
 * section list and record faults. Entries are always attached to the latest section. Faults keeps
 * the first max_faults messages and afterwards only counts, and the count line is written when the
 * list is read. data_hash hashes the same stripped lines, so comments and layout leave the hash
 * unchanged.
 */
#include "core/data/data_file.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/base/text.h"

namespace velmora {

namespace {

// The meaningful part of a line: cut at the first "#", then trimmed.
std::string_view content_of(std::string_view line) {
  // The first "#" anywhere cuts the line, even inside a value, so no value can hold a "#".
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  return trim_white(line);
}

bool is_header(std::string_view content) {
  // A lone "[" is not a header. "[]" passes here and is then rejected by read_header's two-word
  // check.
  return content.size() > 1 && content.front() == '[' && content.back() == ']';
}

// The UTF-8 byte-order mark some editors write at the start of a file; it is
// skipped, so a file with it reads and hashes as the same file without it.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string_view without_mark(std::string_view text) {
  return text.substr(0, byte_order_mark.size()) == byte_order_mark ? text.substr(byte_order_mark.size()) : text;
}

// The first `most` bytes of a text, cut back to a character boundary.
std::string_view cut(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text;
  while (most > 0 && (static_cast<unsigned char>(text[most]) & 0xC0) == 0x80) --most;
  return text.substr(0, most);
}

// The longest a value of this key may be: a title, a blurb, any other value.
std::size_t most_bytes_of(std::string_view key) {
  if (key == "title" || key == "name") return max_title_bytes;
  if (key == "blurb") return max_blurb_bytes;
  return max_value_bytes;
}

// A key's value within its length and its words within a name's; a longer
// value is kept cut to its bound, so that later messages quoting it stay short.
std::string bounded_value(std::string_view file, std::uint64_t line, std::string_view key, std::string_view value,
                          Faults& faults) {
  const std::size_t most = most_bytes_of(key);
  if (value.size() > most) {
    faults.add_at(file, line, "'" + std::string(key) + "' must be at most " + std::to_string(most) + " bytes");
    return std::string(cut(value, most));
  }
  // Only values under the general bound have their words checked, so titles and blurbs may hold
  // long words. An over-long word is reported, but the value is still kept whole.
  if (most == max_value_bytes) {
    const auto words = split_words(value);
    if (std::any_of(words.begin(), words.end(), [](std::string_view w) { return w.size() > max_name_bytes; })) {
      faults.add_at(file, line,
                    "'" + std::string(key) + "' must be words of at most " + std::to_string(max_name_bytes) + " bytes");
    }
  }
  return std::string(value);
}

// The kinds and names of the headers seen so far in one file.
using HeaderSet = std::set<std::pair<std::string, std::string>>;

void read_header(std::string_view file, std::uint64_t line, std::string_view content,
                 std::vector<Section>& sections, HeaderSet& seen, Faults& faults) {
  // is_header guarantees at least two bytes, so removing the brackets is in range.
  auto words = split_words(content.substr(1, content.size() - 2));
  if (words.size() != 2) {
    faults.add_at(file, line, "a section header is [kind name]");
    return;
  }
  if (words[0].size() > max_name_bytes || words[1].size() > max_name_bytes) {
    faults.add_at(file, line, "a section name must be at most " + std::to_string(max_name_bytes) + " bytes");
    // The words are cut so that the label and the stored section stay within the bound.
    words[0] = cut(words[0], max_name_bytes);
    words[1] = cut(words[1], max_name_bytes);
  }
  const std::string label = "[" + std::string(words[0]) + " " + std::string(words[1]) + "]";
  // A duplicate is reported but is still appended below, so both sections reach the readers.
  if (!seen.emplace(std::string(words[0]), std::string(words[1])).second) {
    faults.add_at(file, line, label + " is defined twice");
  }
  // Replay files list names separated by "," and write "-" for no name.
  if (words[1] == "-" || words[1].find(',') != std::string_view::npos) {
    faults.add_at(file, line, label + " has a name that cannot be written in a replay");
  }
  Section section;
  section.kind = std::string(words[0]);
  section.name = std::string(words[1]);
  section.file = file;
  section.line = line;
  sections.push_back(std::move(section));
}

// Whether the entry was kept.
bool read_entry(std::string_view file, std::uint64_t line, std::string_view content,
                std::vector<Section>& sections, Faults& faults) {
  // Only the first "=" splits the line, so a value may itself contain "=".
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) {
    faults.add_at(file, line, "expected key = value");
    return false;
  }
  if (sections.empty()) {
    faults.add_at(file, line, "value outside any section");
    return false;
  }
  const std::string_view key = trim_white(content.substr(0, equals));
  // An over-long key drops the whole entry, while an over-long value is kept cut to its bound.
  if (key.size() > max_name_bytes) {
    faults.add_at(file, line, "a key must be at most " + std::to_string(max_name_bytes) + " bytes");
    return false;
  }
  std::string value = bounded_value(file, line, key, trim_white(content.substr(equals + 1)), faults);
  sections.back().entries.push_back(SectionEntry{std::string(key), std::move(value), line});
  return true;
}

// "{file}: more than {most} {what}"
std::string more_than(std::string_view file, std::size_t most, std::string_view what) {
  return std::string(file) + ": more than " + std::to_string(most) + " " + std::string(what);
}

bool control_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Tab, newline and DEL count as control bytes; bytes from 0x80 pass, so UTF-8 text is left
  // intact.
  return b < 0x20 || b == 0x7F;
}

std::string escaped(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!control_byte(c)) {
      out += c;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    // For example, the byte 0x1B becomes the four characters "\x1b".
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 0x0F];
  }
  return out;
}

std::string more_faults_line(std::uint64_t more) {
  return "and " + std::to_string(more) + (more == 1 ? " more fault" : " more faults");
}

}  // namespace

Faults::Faults(std::initializer_list<std::string> faults) {
  for (const std::string& f : faults) push_back(f);
}

void Faults::count_one() {
  // The first fault past the cap appends an empty placeholder, so once full list_ holds max_faults
  // + 1 lines; the post-increment tests the old count.
  if (more_++ == 0) list_.emplace_back();
  count_line_stale_ = true;
}

void Faults::push_back(std::string_view fault) {
  if (full()) {
    count_one();
    return;
  }
  // A message is copied through escaped only when it holds a control byte.
  list_.push_back(std::any_of(fault.begin(), fault.end(), control_byte) ? escaped(fault) : std::string(fault));
}

void Faults::add_at(std::string_view file, std::uint64_t line, std::string_view text) {
  // The cap is tested before fault_at builds the message, so a dropped fault costs no string.
  if (full()) {
    count_one();
    return;
  }
  push_back(fault_at(file, line, text));
}

const std::vector<std::string>& Faults::lines() const {
  if (count_line_stale_) {
    // Replaces the placeholder with the current count; list_ is mutable so that this const reader
    // can do it.
    list_.back() = more_faults_line(more_);
    count_line_stale_ = false;
  }
  return list_;
}

std::string fault_at(std::string_view file, std::uint64_t line, std::string_view text) {
  std::string out;
  out.reserve(file.size() + text.size() + 24);
  out += file;
  out += ':';
  out += std::to_string(line);
  out += ": ";
  out += text;
  return out;
}

std::vector<Section> parse_data_file(std::string_view file, std::string_view text, Faults& faults) {
  std::vector<Section> sections;
  HeaderSet seen;
  std::size_t entries = 0;
  bool over = false;
  for_each_line(without_mark(text), [&](std::uint64_t line, std::string_view raw) {
    const std::string_view content = content_of(raw);
    // Once a cap is hit, every later line is ignored. Blank and comment lines are skipped, but
    // they still advance the line numbers.
    if (over || content.empty()) return;
    if (is_header(content)) {
      // The cap is tested before the header is read, so exactly max_file_sections are kept and the
      // fault is pushed only once.
      over = sections.size() == max_file_sections;
      if (over) return faults.push_back(more_than(file, max_file_sections, "sections"));
      read_header(file, line, content, sections, seen, faults);
    } else {
      over = entries == max_file_entries;
      if (over) return faults.push_back(more_than(file, max_file_entries, "entries"));
      // Only kept entries count towards the entry cap.
      if (read_entry(file, line, content, sections, faults)) ++entries;
    }
  });
  return sections;
}

std::uint64_t data_hash(std::span<const std::string_view> texts) {
  std::uint64_t hash = fnv_offset_basis;
  for (std::string_view text : texts) {
    for_each_line(without_mark(text), [&](std::uint64_t, std::string_view raw) {
      const std::string_view content = content_of(raw);
      if (content.empty()) return;
      hash = fnv1a(hash, content);
      // Ending each line with 0x0A keeps "ab","c" from hashing like "a","bc"; the 0xFF after each
      // file likewise makes moving a line between files change the hash.
      hash = fnv1a_byte(hash, 0x0A);
    });
    hash = fnv1a_byte(hash, 0xFF);
  }
  return hash;
}

}  // namespace velmora
