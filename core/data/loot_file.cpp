/*
 * Turns the [loot NAME] sections of loot.txt into LootTable values. read_table checks the keys and
 * reads rolls. It then walks the section's lines in order and turns each item, silver or food line
 * into a LootEntry through loot_entry. A line that does not fit gets one form fault and adds no
 * entry. loot_bounds runs last.
 */
#include "core/data/loot_file.h"

#include <array>

#include "core/base/text.h"
#include "core/data/value_readers.h"

namespace velmora {

namespace {

constexpr std::string_view entry_form =
    "item NAME WEIGHT, silver MIN MAX WEIGHT or food HEAL WEIGHT, with items from items.txt";

// Whole numbers, all of them or none.
std::optional<std::vector<std::int32_t>> whole_numbers(const std::vector<std::string_view>& words) {
  // An empty word list gives an empty vector, not none; the count test in loot_entry then rejects
  // it.
  std::vector<std::int32_t> numbers;
  for (std::string_view w : words) {
    const auto n = parse_whole(w);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  return numbers;
}

// One item, silver or food line; none when its value has another form.
std::optional<LootEntry> loot_entry(LootKind kind, std::string_view value, const NameList& items) {
  const auto words = split_words(value);
  LootEntry entry;
  entry.kind = kind;
  if (kind == LootKind::item) {
    // The item form takes exactly two words, NAME WEIGHT, and the id must fit the 16-bit
    // LootEntry::item. For example, "torch 5" gives the id of torch and weight 5.
    const auto id = words.size() == 2 ? items.find(words[0]) : std::nullopt;
    const auto weight = words.size() == 2 ? parse_whole(words[1]) : std::nullopt;
    if (!id || *id > UINT16_MAX || !weight) return std::nullopt;
    entry.item = static_cast<std::uint16_t>(*id);
    entry.weight = *weight;
  } else {
    const auto numbers = whole_numbers(words);
    // Silver needs MIN MAX WEIGHT and food needs HEAL WEIGHT. "10 40 3" gives min 10, max 40 and
    // weight 3, and food "5 2" gives heal 5 and weight 2. WEIGHT is always the last number.
    if (!numbers || numbers->size() != (kind == LootKind::silver ? 3U : 2U)) return std::nullopt;
    if (kind == LootKind::silver) {
      entry.min = (*numbers)[0];
      entry.max = (*numbers)[1];
    } else {
      entry.heal = (*numbers)[0];
    }
    entry.weight = numbers->back();
  }
  // Negative weights fail every form; a weight of 0 is accepted.
  if (entry.weight < 0) return std::nullopt;
  return entry;
}

// The known keys; all but rolls repeat.
constexpr std::array<std::string_view, 4> loot_keys = {"rolls", "item", "silver", "food"};
// rolls is left out, so it may appear only once.
constexpr std::array<std::string_view, 3> loot_repeatable = {"item", "silver", "food"};

// Rolls, amounts and weights; the low sides of rolls, silver and weights
// have checks of their own.
constexpr std::array<Bound, 7> loot_bounds = {{
    {"rolls", 1, 0, "", no_low_bound, 100},
    {"silver", 3, 0, "MIN", no_low_bound, max_amount},
    {"silver", 3, 1, "MAX", no_low_bound, max_amount},
    {"silver", 3, 2, "WEIGHT", no_low_bound, max_amount},
    {"item", 2, 1, "WEIGHT", no_low_bound, max_amount},
    {"food", 2, 0, "HEAL", 0, max_amount},
    {"food", 2, 1, "WEIGHT", no_low_bound, max_amount},
}};

LootTable read_table(const Section& section, const DataNames& names, Faults& faults) {
  SectionReader reader(section, faults);
  reader.check_keys(loot_keys, loot_repeatable);
  LootTable table;
  table.name = section.name;
  table.rolls = reader.read_int("rolls", std::nullopt);
  std::size_t count = 0;
  // Walks the raw lines, so repeated item, silver and food keys are each kept, in line order.
  for (const SectionEntry& line : section.entries) {
    const auto kind = parse_loot_kind(line.key);
    if (!kind) continue;
    // The count includes lines that later fail to parse. The fault fires only on the first line
    // past max_loot_entries, and that line and every later one are still read and kept.
    if (++count == max_loot_entries + 1) {
      reader.fault(line.line, "'" + line.key + "' must be at most " + std::to_string(max_loot_entries) +
                                  " entries in one loot table");
    }
    if (auto entry = loot_entry(*kind, line.value, names.items)) {
      table.entries.push_back(*entry);
    } else {
      reader.must_be(line.line, line.key, entry_form);
    }
  }
  reader.check_bounds(loot_bounds);
  return table;
}

}  // namespace

std::optional<LootKind> parse_loot_kind(std::string_view word) {
  if (word == "item") return LootKind::item;
  if (word == "silver") return LootKind::silver;
  if (word == "food") return LootKind::food;
  return std::nullopt;
}

std::string_view loot_kind_word(LootKind kind) {
  switch (kind) {
    case LootKind::item: return "item";
    case LootKind::silver: return "silver";
    case LootKind::food: return "food";
  }
  // Reached only for a value outside the three enumerators.
  return "item";
}

KeyTable loot_key_table() { return KeyTable{"loot.txt", "loot", loot_keys, loot_repeatable, loot_bounds}; }

std::vector<LootTable> read_loot_file(const std::vector<Section>& sections, const DataNames& names, Faults& faults) {
  std::vector<LootTable> tables;
  for (const Section& section : sections) {
    if (!has_kind(section, "loot", "loot", faults)) continue;
    tables.push_back(read_table(section, names, faults));
  }
  return tables;
}

}  // namespace velmora
