/*
 * Turns the key/value entries of one parsed section into typed values, reports each problem with
 * its file and line, and carries on with a fallback value. NameList maps section names to their
 * positions for id lookups, and section_names builds one for a given section kind. The
 * SectionReader read methods share find_value, which returns the first entry for a key and, when
 * the key is required, reports its absence at the section header. check_keys and check_bounds scan
 * all entries apart from the read methods, so a reader may call them in any order.
 */
#include "core/data/value_readers.h"

#include <algorithm>
#include <utility>

#include "core/base/text.h"

namespace velmora {

namespace {

template <class List>
bool contains(const List& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string quoted(std::string_view key) { return "'" + std::string(key) + "'"; }

}  // namespace

std::optional<DamageType> parse_damage_type(std::string_view word) {
  if (word == "crushing") return DamageType::crushing;
  if (word == "cutting") return DamageType::cutting;
  if (word == "impaling") return DamageType::impaling;
  if (word == "burning") return DamageType::burning;
  return std::nullopt;
}

std::string_view damage_type_word(DamageType type) {
  switch (type) {
    case DamageType::crushing: return "crushing";
    case DamageType::cutting: return "cutting";
    case DamageType::impaling: return "impaling";
    case DamageType::burning: return "burning";
  }
  // Reached only for a value outside the four enumerators, which gets the crushing word.
  return "crushing";
}

NameList::NameList(std::vector<std::string_view> names) {
  // Pairs each name with its index and sorts by name, then index, so find can binary-search;
  // duplicate names keep their lowest index first.
  sorted_.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) sorted_.emplace_back(names[i], i);
  std::sort(sorted_.begin(), sorted_.end());
}

std::optional<std::size_t> NameList::find(std::string_view name) const {
  // Searching with index 0 lands on the first pair with this name, that is, the lowest index among
  // duplicates.
  const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<std::string_view, std::size_t>(name, 0));
  if (it == sorted_.end() || it->first != name) return std::nullopt;
  return it->second;
}

NameList section_names(const std::vector<Section>& sections, std::string_view kind) {
  std::vector<std::string_view> names;
  for (const Section& s : sections) {
    // The i-th section of this kind becomes index i, the value find returns for its name.
    if (s.kind == kind) names.push_back(s.name);
  }
  return NameList(std::move(names));
}

void SectionReader::fault(std::uint64_t line, std::string_view text) {
  faults_.add_at(section_.file, line, text);
}

void SectionReader::must_be(std::uint64_t line, std::string_view key, std::string_view what) {
  fault(line, quoted(key) + " must be " + std::string(what));
}

void SectionReader::check_keys(std::initializer_list<std::string_view> known,
                               std::initializer_list<std::string_view> repeatable) {
  check_keys(std::span<const std::string_view>(known.begin(), known.size()),
             std::span<const std::string_view>(repeatable.begin(), repeatable.size()));
}

void SectionReader::check_keys(std::span<const std::string_view> known,
                               std::span<const std::string_view> repeatable) {
  std::vector<std::string_view> seen;
  for (const SectionEntry& e : section_.entries) {
    // Unknown keys are reported, then skipped, so they never also count as duplicates.
    if (!contains(known, e.key)) {
      fault(e.line, "unknown key " + quoted(e.key) + " in [" + section_.kind + " " + section_.name + "]");
      continue;
    }
    if (contains(repeatable, e.key)) continue;
    // The first occurrence is accepted; every later one of a non-repeatable key is reported at its
    // own line.
    if (contains(seen, e.key)) {
      fault(e.line, quoted(e.key) + " is set twice");
    } else {
      seen.push_back(e.key);
    }
  }
}

const SectionEntry* SectionReader::find_value(std::string_view key, bool required) {
  // Only the first entry with the key is read; later duplicates are left for check_keys to report.
  for (const SectionEntry& e : section_.entries) {
    if (e.key == key) return &e;
  }
  if (required) {
    fault(section_.line, "[" + section_.kind + " " + section_.name + "] needs " + quoted(key));
  }
  return nullptr;
}

std::vector<std::int32_t> SectionReader::read_ints(std::string_view key, std::size_t n,
                                                   std::optional<std::vector<std::int32_t>> fallback) {
  // The result starts as the fallback, or as n zeros when there is none, and is returned as is on
  // any fault. The key is required exactly when no fallback is given.
  std::vector<std::int32_t> result = fallback ? *fallback : std::vector<std::int32_t>(n, 0);
  const SectionEntry* entry = find_value(key, !fallback.has_value());
  if (entry == nullptr) return result;
  const auto words = split_words(entry->value);
  std::vector<std::int32_t> numbers;
  for (std::string_view w : words) {
    if (auto v = parse_whole(w)) numbers.push_back(*v);
  }
  // words checks the count and numbers checks that every word parsed. Example with n = 2: the
  // value '3 x' gives 2 words but 1 number and fails with '2 whole numbers'.
  if (words.size() != n || numbers.size() != n) {
    must_be(entry->line, key,
            std::to_string(n) + " whole number" + (n == 1 ? "" : "s"));
    return result;
  }
  return numbers;
}

std::int32_t SectionReader::read_int(std::string_view key, std::optional<std::int32_t> fallback) {
  std::optional<std::vector<std::int32_t>> list;
  if (fallback) list = std::vector<std::int32_t>{*fallback};
  // With n = 1 every path of read_ints returns exactly one element.
  return read_ints(key, 1, list)[0];
}

bool SectionReader::read_flag(std::string_view key) {
  const SectionEntry* entry = find_value(key, false);
  if (entry == nullptr) return false;
  // Only the exact words yes and no are accepted; anything else is reported and read as no.
  if (entry->value == "yes") return true;
  if (entry->value != "no") must_be(entry->line, key, "yes or no");
  return false;
}

std::optional<std::vector<std::string_view>> SectionReader::read_fields(std::string_view key,
                                                                        std::size_t n, std::size_t k,
                                                                        std::string_view what) {
  const SectionEntry* entry = find_value(key, false);
  if (entry == nullptr) return std::nullopt;
  auto words = split_words(entry->value);
  // There must be exactly n fields, and the first k must be whole numbers; the rest are returned
  // unparsed.
  bool good = words.size() == n;
  for (std::size_t i = 0; good && i < k && i < words.size(); ++i) {
    good = parse_whole(words[i]).has_value();
  }
  if (!good) {
    must_be(entry->line, key, what);
    return std::nullopt;
  }
  return words;
}

std::int32_t field_int(const std::vector<std::string_view>& fields, std::size_t i) {
  // An index past the end or a field that does not parse gives 0 without a fault.
  if (i >= fields.size()) return 0;
  return parse_whole(fields[i]).value_or(0);
}

std::optional<BurstSpec> SectionReader::read_burst(std::string_view key) {
  const SectionEntry* entry = find_value(key, false);
  if (entry == nullptr) return std::nullopt;
  const auto words = split_words(entry->value);
  // All four words must be present and parse; any miss reports the expected shape once.
  if (words.size() == 4) {
    auto dice = parse_whole(words[0]);
    auto add = parse_whole(words[1]);
    auto radius = parse_whole(words[2]);
    auto type = parse_damage_type(words[3]);
    if (dice && add && radius && type) return BurstSpec{*dice, *add, *radius, *type};
  }
  must_be(entry->line, key, "DICE ADD RADIUS crushing|cutting|impaling|burning");
  return std::nullopt;
}

std::optional<std::uint8_t> SectionReader::read_move_ref(std::string_view key, const NameList& moves) {
  const SectionEntry* entry = find_value(key, false);
  if (entry == nullptr) return std::nullopt;
  const auto id = moves.find(entry->value);
  // Ids must fit a byte; a name past index 255 is reported the same way as an unknown one.
  if (!id || *id > UINT8_MAX) {
    must_be(entry->line, key, "a move from moves.txt ('" + entry->value + "' is not)");
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*id);
}

void SectionReader::check_count(const SectionEntry& entry, std::size_t count, std::size_t most) {
  // Reports only; the list read so far is still returned in full.
  if (count > most) must_be(entry.line, entry.key, "at most " + std::to_string(most) + " names");
}

std::vector<std::uint16_t> SectionReader::read_item_refs(std::string_view key, const NameList& items,
                                                         std::size_t most) {
  std::vector<std::uint16_t> ids;
  const SectionEntry* entry = find_value(key, false);
  if (entry == nullptr) return ids;
  for (std::string_view word : split_words(entry->value)) {
    const auto id = items.find(word);
    // Unknown words are reported one by one and dropped, so the result can be shorter than the
    // written list, and the count limit applies to the ids kept.
    if (id && *id <= UINT16_MAX) {
      ids.push_back(static_cast<std::uint16_t>(*id));
    } else {
      must_be(entry->line, key, "items from items.txt ('" + std::string(word) + "' is not)");
    }
  }
  check_count(*entry, ids.size(), most);
  return ids;
}

std::vector<std::uint8_t> SectionReader::read_byte_refs(std::string_view key, const NameList& names,
                                                        std::string_view what) {
  std::vector<std::uint8_t> ids;
  const SectionEntry* entry = find_value(key, false);
  if (entry == nullptr) return ids;
  for (std::string_view word : split_words(entry->value)) {
    const auto id = names.find(word);
    if (id && *id <= UINT8_MAX) {
      ids.push_back(static_cast<std::uint8_t>(*id));
    } else {
      must_be(entry->line, key, std::string(what) + " ('" + std::string(word) + "' is not)");
    }
  }
  check_count(*entry, ids.size(), max_list_names);
  return ids;
}

std::vector<std::int32_t> SectionReader::read_percentages(std::string_view key) {
  // Four values, each 100 when the key is missing.
  return read_ints(key, 4, std::vector<std::int32_t>{100, 100, 100, 100});
}

std::optional<Point> SectionReader::optional_point(std::string_view key) {
  // Looked up first without a fault, so a missing key gives nullopt; read_ints then requires it,
  // and a malformed value yields the point 0 0.
  if (find_value(key, false) == nullptr) return std::nullopt;
  const auto xz = read_ints(key, 2, std::nullopt);
  return Point{xz[0], xz[1]};
}

namespace {

// A number of a bounded word: a whole number, or the N of a dice word "Nd".
std::optional<std::int32_t> bounded_number(std::string_view word) {
  if (const auto n = parse_whole(word)) return n;
  // '3d' gives 3; a lone 'd' is not a number.
  if (word.size() > 1 && word.back() == 'd') return parse_whole(word.substr(0, word.size() - 1));
  return std::nullopt;
}

}  // namespace

std::string range_text(const Bound& bound) {
  // no_low_bound marks a bound with only an upper limit.
  if (bound.low == no_low_bound) return "at most " + std::to_string(bound.high);
  return "from " + std::to_string(bound.low) + " to " + std::to_string(bound.high);
}

void SectionReader::out_of_range(std::uint64_t line, const Bound& bound) {
  std::string text = quoted(bound.key);
  if (!bound.field.empty()) text += " " + std::string(bound.field);
  text += " must be " + range_text(bound);
  fault(line, text);
}

// Every entry is matched against every bound for its key. A bound applies only when the entry has
// exactly the expected word count, and a word that is not a number is skipped, so malformed values
// are left to the read methods.
void SectionReader::check_bounds(std::span<const Bound> bounds) {
  for (const SectionEntry& e : section_.entries) {
    std::optional<std::vector<std::string_view>> words;
    for (const Bound& b : bounds) {
      if (b.key != e.key) continue;
      // Split lazily, once per entry, and only when some bound names the key.
      if (!words) words = split_words(e.value);
      if (words->size() != b.words) continue;
      const auto n = bounded_number((*words)[b.word]);
      if (n && ((b.low != no_low_bound && *n < b.low) || *n > b.high)) out_of_range(e.line, b);
    }
  }
}

std::uint16_t limit_ticks(std::int32_t value) {
  // Negative values become 0 and values above 65535 become 65535, so the cast cannot wrap.
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(value, 0, 65535));
}

std::uint16_t frame_count(std::int32_t value) { return limit_ticks(value); }

}  // namespace velmora
