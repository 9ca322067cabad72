/*
 * Reads the sections of stage.txt into one StageFile: stage sections become StageDef records and
 * scaling sections fill the party scaling table. read_stage_file first lists the names of all
 * stage sections, so a door may lead to any stage, even one further down the file, and then has
 * parse_stage read each stage. parse_stage reads the single keys through a SectionReader, the
 * repeatable placed things through StageEntries, then gates and waves in written order, and
 * finally checks ranges and counts. A faulty entry is reported to the shared Faults and left out,
 * while its stage still gives a record. The key table functions expose the same key lists and
 * ranges that the readers check.
 */
#include "core/data/stage_file.h"

#include <algorithm>
#include <array>

#include "core/base/text.h"

namespace velmora {

namespace {

// The expected shapes named in fault messages when an entry cannot be read.
constexpr std::string_view door_form = "X Z AREA ENTRY_X TITLE, with an area from stage.txt";
constexpr std::string_view secret_form = "X Z AREA ENTRY_X, with an area from stage.txt";
constexpr std::string_view lever_form = "X Z BARRIER_X";
constexpr std::string_view barrier_form = "X";
constexpr std::string_view trap_form = "X Z DICE ADD";
constexpr std::string_view chest_form = "X Z open|locked TABLE [LOCK], with a table from loot.txt";
constexpr std::string_view barrel_form = "X Z food|silver AMOUNT";
constexpr std::string_view gate_form = "TRIGGER_X CENTER_X";
constexpr std::string_view wave_form = "KIND left|right Z, ... with kinds from kinds.txt";

// The known and the repeatable keys (constant-initialized, like every key table).
constexpr std::array<std::string_view, 21> stage_keys = {
    "name", "length", "depth", "view_w", "exit_x", "barrel", "chest", "gate", "wave", "town", "shop",
    "shop_at", "inn_at", "interior", "door", "secret", "lever", "barrier", "trap", "look", "trainer_at"};
// check_counts counts each of these by its position in this array.
constexpr std::array<std::string_view, 9> stage_repeatable = {
    "barrel", "chest", "gate", "wave", "door", "secret", "lever", "barrier", "trap"};

constexpr std::int64_t m = max_modifier;

// The stage's size and the numbers of its placed things. Places themselves
// must lie on the floor band (checked with the data as a whole), which these
// bounds keep inside the fixed-point range; the low sides of dice and amounts
// have checks of their own.
constexpr std::array<Bound, 14> stage_bounds = {{
    {"length", 1, 0, "", 1, max_stage_length_cm},
    {"depth", 1, 0, "", 0, max_stage_depth_cm},
    {"view_w", 1, 0, "", min_view_w_cm, max_stage_length_cm},
    {"trap", 4, 2, "DICE", no_low_bound, max_dice},
    {"trap", 4, 3, "ADD", -m, m},
    {"barrel", 4, 3, "AMOUNT", no_low_bound, max_amount},
    {"chest", 5, 4, "LOCK", -m, m},
    {"gate", 2, 0, "TRIGGER_X", 0, max_stage_length_cm},
    {"shop_at", 2, 0, "X", -max_stage_length_cm, max_stage_length_cm},
    {"shop_at", 2, 1, "Z", -max_stage_depth_cm, max_stage_depth_cm},
    {"inn_at", 2, 0, "X", -max_stage_length_cm, max_stage_length_cm},
    {"inn_at", 2, 1, "Z", -max_stage_depth_cm, max_stage_depth_cm},
    {"trainer_at", 2, 0, "X", -max_stage_length_cm, max_stage_length_cm},
    {"trainer_at", 2, 1, "Z", -max_stage_depth_cm, max_stage_depth_cm},
}};

// The depth of a spawn, checked part by part of a wave. Below 0 the walk puts
// it on the band at once; far beyond, z leaves the fixed-point range.
constexpr Bound wave_z_bound{"wave", 3, 2, "Z", no_low_bound, max_stage_depth_cm};

// Every range of a stage, as the data reference lists them.
constexpr std::array<Bound, stage_bounds.size() + 1> listed_stage_bounds = [] {
  // wave_z_bound stays out of stage_bounds because a wave holds many comma-separated parts and
  // wave() checks each one itself; it is added here only so the key table lists every range.
  std::array<Bound, stage_bounds.size() + 1> all{};
  std::copy(stage_bounds.begin(), stage_bounds.end(), all.begin());
  all.back() = wave_z_bound;
  return all;
}();

constexpr std::array<std::string_view, 3> scaling_keys = {"minions", "elite_hp", "boss_hp"};

// The party scaling, by party size; every row must also start at 100 and never shrink.
constexpr std::array<Bound, 12> scaling_bounds = {{
    {"minions", 4, 0, "for 1 player", no_low_bound, max_minions_pct},
    {"minions", 4, 1, "for 2 players", no_low_bound, max_minions_pct},
    {"minions", 4, 2, "for 3 players", no_low_bound, max_minions_pct},
    {"minions", 4, 3, "for 4 players", no_low_bound, max_minions_pct},
    {"elite_hp", 4, 0, "for 1 player", no_low_bound, max_hp_pct},
    {"elite_hp", 4, 1, "for 2 players", no_low_bound, max_hp_pct},
    {"elite_hp", 4, 2, "for 3 players", no_low_bound, max_hp_pct},
    {"elite_hp", 4, 3, "for 4 players", no_low_bound, max_hp_pct},
    {"boss_hp", 4, 0, "for 1 player", no_low_bound, max_hp_pct},
    {"boss_hp", 4, 1, "for 2 players", no_low_bound, max_hp_pct},
    {"boss_hp", 4, 2, "for 3 players", no_low_bound, max_hp_pct},
    {"boss_hp", 4, 3, "for 4 players", no_low_bound, max_hp_pct},
}};

// Exactly n words, every one a whole number.
std::optional<std::vector<std::int32_t>> whole_words(std::string_view value, std::size_t n) {
  // The count must match exactly, and a single word that is not a whole number rejects the whole
  // value.
  const auto words = split_words(value);
  if (words.size() != n) return std::nullopt;
  std::vector<std::int32_t> numbers;
  for (std::string_view w : words) {
    const auto v = parse_whole(w);
    if (!v) return std::nullopt;
    numbers.push_back(*v);
  }
  return numbers;
}

std::string joined_words(const std::vector<std::string_view>& words, std::size_t from) {
  std::string text;
  // Words are joined again with single spaces, so for the words of "1 2 inn 0 Old Mill" and from 4
  // the result is "Old Mill".
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) text += ' ';
    text += words[i];
  }
  return text;
}

std::optional<std::int32_t> spawn_side(std::string_view word) {
  // The side becomes a sign, -1 for left and 1 for right, which SpawnDef stores.
  if (word == "left") return -1;
  if (word == "right") return 1;
  return std::nullopt;
}

std::optional<bool> chest_locked(std::string_view word) {
  if (word == "open") return false;
  if (word == "locked") return true;
  return std::nullopt;
}

std::array<std::int32_t, 4> four(const std::vector<std::int32_t>& list) {
  // At most four values are copied, and slots past the list keep 100: {100, 150} gives {100, 150,
  // 100, 100}, and a fifth value is dropped.
  std::array<std::int32_t, 4> out{100, 100, 100, 100};
  std::copy_n(list.begin(), std::min<std::size_t>(list.size(), out.size()), out.begin());
  return out;
}

// The readers of the repeatable keys: each takes one entry and gives its
// record, or records one fault and gives none.
class StageEntries {
 public:
  // Only references are held, so an instance must not outlive the reader and name lists;
  // parse_stage keeps it local.
  StageEntries(SectionReader& reader, const NameList& stages, const DataNames& names)
      : reader_(reader), stages_(stages), names_(names) {}

  std::optional<DoorDef> door(const SectionEntry& e, bool secret) {
    const auto words = split_words(e.value);
    // A plain door needs at least five words because its TITLE may contain spaces; a secret door
    // has exactly four and an empty title.
    const bool count_ok = secret ? words.size() == 4 : words.size() >= 5;
    if (count_ok) {
      const auto x = parse_whole(words[0]);
      const auto z = parse_whole(words[1]);
      // The area resolves against the stage section names of this file (stages_), not against
      // names.stages.
      const auto area = stages_.find(words[2]);
      const auto entry_x = parse_whole(words[3]);
      if (x && z && area && entry_x) {
        DoorDef door{secret ? std::string() : joined_words(words, 4), *area, *x, *z, *entry_x, secret};
        // A title that is too long is reported, but the door is still kept.
        if (door.title.size() > max_title_bytes) {
          reader_.must_be(e.line, "door", "TITLE at most " + std::to_string(max_title_bytes) + " bytes");
        }
        return door;
      }
    }
    reader_.must_be(e.line, e.key, secret ? secret_form : door_form);
    return std::nullopt;
  }

  std::optional<LeverDef> lever(const SectionEntry& e) {
    if (const auto n = whole_words(e.value, 3)) return LeverDef{(*n)[0], (*n)[1], (*n)[2]};
    reader_.must_be(e.line, e.key, lever_form);
    return std::nullopt;
  }

  std::optional<std::int32_t> barrier(const SectionEntry& e) {
    if (const auto x = parse_whole(e.value)) return x;
    reader_.must_be(e.line, e.key, barrier_form);
    return std::nullopt;
  }

  std::optional<TrapDef> trap(const SectionEntry& e) {
    if (const auto n = whole_words(e.value, 4)) return TrapDef{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
    reader_.must_be(e.line, e.key, trap_form);
    return std::nullopt;
  }

  std::optional<ChestDef> chest(const SectionEntry& e) {
    const auto words = split_words(e.value);
    // LOCK is optional: "10 0 locked TABLE" has four words and gets lock 0, while a fifth word
    // must be a whole number.
    if (words.size() == 4 || words.size() == 5) {
      const auto x = parse_whole(words[0]);
      const auto z = parse_whole(words[1]);
      const auto locked = chest_locked(words[2]);
      const auto table = names_.loot.find(words[3]);
      const auto lock = words.size() == 5 ? parse_whole(words[4]) : std::optional<std::int32_t>(0);
      if (x && z && locked && table && lock) return ChestDef{*table, *x, *z, *lock, *locked};
    }
    reader_.must_be(e.line, e.key, chest_form);
    return std::nullopt;
  }

  std::optional<BarrelDef> barrel(const SectionEntry& e) {
    const auto words = split_words(e.value);
    if (words.size() == 4) {
      const auto x = parse_whole(words[0]);
      const auto z = parse_whole(words[1]);
      const auto contents = parse_barrel_contents(words[2]);
      const auto amount = parse_whole(words[3]);
      if (x && z && contents && amount) return BarrelDef{*x, *z, *contents, *amount};
    }
    reader_.must_be(e.line, e.key, barrel_form);
    return std::nullopt;
  }

  std::optional<GateDef> gate(const SectionEntry& e) {
    // The waves start empty; read_gates appends each wave that follows this gate.
    if (const auto n = whole_words(e.value, 2)) return GateDef{{}, (*n)[0], (*n)[1]};
    reader_.must_be(e.line, e.key, gate_form);
    return std::nullopt;
  }

  // Every part of the value is read; unreadable parts are reported and left out.
  WaveDef wave(const SectionEntry& e) {
    WaveDef wave;
    std::string_view rest = e.value;
    // Each comma-separated part is read on its own, so one bad part drops only that spawn. A
    // trailing comma leaves an empty last part, which has no three words and is reported as
    // unreadable.
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view part = rest.substr(0, comma);
      if (const auto spawn = spawn_of(part)) {
        wave.spawns.push_back(*spawn);
        // A spawn that is too deep is reported but still kept; only the high side is checked here.
        if (spawn->z > wave_z_bound.high) reader_.out_of_range(e.line, wave_z_bound);
      } else {
        reader_.must_be(e.line, e.key,
                        std::string(wave_form) + " (cannot read '" + std::string(trim_white(part)) + "')");
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return wave;
  }

 private:
  std::optional<SpawnDef> spawn_of(std::string_view part) const {
    const auto words = split_words(part);
    if (words.size() != 3) return std::nullopt;
    const auto kind = names_.kinds.find(words[0]);
    const auto side = spawn_side(words[1]);
    const auto z = parse_whole(words[2]);
    // A kind id is one byte; a kind past the 256th cannot be named.
    if (!kind || *kind > UINT8_MAX || !side || !z) return std::nullopt;
    return SpawnDef{*side, *z, static_cast<std::uint8_t>(*kind)};
  }

  SectionReader& reader_;
  const NameList& stages_;
  const DataNames& names_;
};

template <class Record, class Read>
void read_each(const Section& section, std::string_view key, std::vector<Record>& out, Read read) {
  // Entries are taken in file order, and only the records that `read` gives are kept.
  for (const SectionEntry& e : section.entries) {
    if (e.key != key) continue;
    if (auto record = read(e)) out.push_back(std::move(*record));
  }
}

void read_placed(const Section& section, StageEntries& read, StageDef& stage) {
  // Plain doors and secret doors share stage.doors: all plain doors come first, then all secrets,
  // whatever their order in the file.
  read_each(section, "door", stage.doors, [&](const SectionEntry& e) { return read.door(e, false); });
  read_each(section, "secret", stage.doors, [&](const SectionEntry& e) { return read.door(e, true); });
  read_each(section, "lever", stage.levers, [&](const SectionEntry& e) { return read.lever(e); });
  read_each(section, "barrier", stage.barriers, [&](const SectionEntry& e) { return read.barrier(e); });
  read_each(section, "trap", stage.traps, [&](const SectionEntry& e) { return read.trap(e); });
  read_each(section, "chest", stage.chests, [&](const SectionEntry& e) { return read.chest(e); });
  read_each(section, "barrel", stage.barrels, [&](const SectionEntry& e) { return read.barrel(e); });
}

// Gates and waves in the order they stand: a wave belongs to the last gate above it.
void read_gates(const Section& section, SectionReader& reader, StageEntries& read, StageDef& stage) {
  for (const SectionEntry& e : section.entries) {
    if (e.key == "gate") {
      if (auto gate = read.gate(e)) stage.gates.push_back(std::move(*gate));
    } else if (e.key == "wave") {
      // The wave is read before the gate check, so the faults of its parts are reported even when
      // it is then dropped. A gate that failed to read is not pushed, so the waves under it join
      // the gate before it.
      WaveDef wave = read.wave(e);
      if (stage.gates.empty()) {
        reader.must_be(e.line, e.key, "after a gate");
      } else {
        stage.gates.back().waves.push_back(std::move(wave));
      }
    }
  }
}

void read_scaling(const Section& section, PartyScaling& scaling, Faults& faults) {
  SectionReader reader(section, faults);
  reader.check_keys(scaling_keys, {});
  // Each row gets four values from four(), which fills unwritten slots with 100 before the bounds
  // run.
  scaling.minions = four(reader.read_percentages("minions"));
  scaling.elite_hp = four(reader.read_percentages("elite_hp"));
  scaling.boss_hp = four(reader.read_percentages("boss_hp"));
  reader.check_bounds(scaling_bounds);
}

// Each placed key and the enemies of the waves stay few enough that a tick
// over all of them stays short: the entry past the limit is the fault.
void check_counts(const Section& section, SectionReader& reader) {
  std::array<std::int64_t, stage_repeatable.size()> placed{};
  for (const SectionEntry& e : section.entries) {
    const auto at = std::find(stage_repeatable.begin(), stage_repeatable.end(), e.key);
    // Waves are skipped because their limit is on enemies, counted in the second loop.
    if (at == stage_repeatable.end() || e.key == "wave") continue;
    // The fault is reported once, on the entry that first passes the limit; later entries of that
    // key add no more faults.
    if (++placed[static_cast<std::size_t>(at - stage_repeatable.begin())] == max_stage_placed + 1) {
      reader.fault(e.line, "'" + e.key + "' must be at most " + std::to_string(max_stage_placed) + " in one stage");
    }
  }
  std::int64_t spawns = 0;
  for (const SectionEntry& e : section.entries) {
    if (e.key != "wave") continue;
    const std::int64_t before = spawns;
    // Enemies are counted as commas plus one, unreadable parts included. With a limit of 10, waves
    // of 8 and 4 parts fault on the second (8 to 12), and a third wave, starting above 10, adds no
    // fault.
    spawns += static_cast<std::int64_t>(std::count(e.value.begin(), e.value.end(), ',')) + 1;
    if (before <= max_stage_spawns && spawns > max_stage_spawns) {
      reader.fault(e.line, "'wave' must be at most " + std::to_string(max_stage_spawns) + " enemies in one stage");
    }
  }
}

}  // namespace

std::optional<BarrelContents> parse_barrel_contents(std::string_view word) {
  if (word == "food") return BarrelContents::food;
  if (word == "silver") return BarrelContents::silver;
  return std::nullopt;
}

std::string_view barrel_contents_word(BarrelContents contents) {
  switch (contents) {
    case BarrelContents::food: return "food";
    case BarrelContents::silver: return "silver";
  }
  // Reached only for a value outside the two named ones.
  return "food";
}

StageDef parse_stage(const Section& section, const NameList& stages, const DataNames& names, Faults& faults) {
  SectionReader reader(section, faults);
  reader.check_keys(stage_keys, stage_repeatable);
  StageDef stage;
  // The section name becomes stage.name; the `name` key gives the title shown.
  if (const SectionEntry* e = reader.find_value("name", true)) stage.title = e->value;
  stage.shop_at = reader.optional_point("shop_at");
  stage.trainer_at = reader.optional_point("trainer_at");
  stage.inn_at = reader.optional_point("inn_at");
  stage.name = section.name;
  stage.town = reader.read_flag("town");
  stage.shop = reader.read_item_refs("shop", names.items, max_shop_names);
  stage.length = reader.read_int("length", std::nullopt);
  stage.depth = reader.read_int("depth", std::nullopt);
  stage.view_w = reader.read_int("view_w", std::nullopt);
  stage.exit_x = reader.read_int("exit_x", std::nullopt);
  stage.interior = reader.read_flag("interior");
  if (const SectionEntry* e = reader.find_value("look", false)) stage.look = e->value;
  // Placed things and gates are read only after every single key, and check_bounds and
  // check_counts run last over the section's own entries.
  StageEntries read(reader, stages, names);
  read_placed(section, read, stage);
  read_gates(section, reader, read, stage);
  reader.check_bounds(stage_bounds);
  check_counts(section, reader);
  return stage;
}

KeyTable stage_key_table() {
  return KeyTable{"stage.txt", "stage", stage_keys, stage_repeatable, listed_stage_bounds};
}

KeyTable scaling_key_table() { return KeyTable{"stage.txt", "scaling", scaling_keys, {}, scaling_bounds}; }

StageFile read_stage_file(const std::vector<Section>& sections, const DataNames& names, Faults& faults) {
  StageFile file;
  // The list is built before any stage is read, so a door's area index points into it even for a
  // later stage.
  const NameList stages = section_names(sections, "stage");
  for (const Section& section : sections) {
    if (section.kind == "scaling") {
      // read_scaling sets all three rows each time, so a later scaling section replaces an earlier
      // one.
      read_scaling(section, file.scaling, faults);
      continue;
    }
    // A section of any kind other than scaling or stage is reported here and skipped.
    if (!has_kind(section, "stage", "stage", faults)) continue;
    file.stages.push_back(parse_stage(section, stages, names, faults));
  }
  return file;
}

}  // namespace velmora
