/*
 * Turns the [kind NAME] sections of kinds.txt into KindDef values, one per accepted section and in
 * file order, and reports every problem to the shared Faults. read_kind builds one SectionReader,
 * checks the keys, and then reads in three groups: body and movement, behaviour, and traits.
 * kind_bounds runs last. Some values are also clamped or limited here, so the stored numbers stay
 * usable even after a range fault. Two cross-field rules, the least gait and a Basic Move of at
 * least 1, are checked in code because no single bound covers them.
 */
#include "core/data/kinds_file.h"

#include <algorithm>
#include <array>

#include "core/base/text.h"
#include "core/data/value_readers.h"

namespace velmora {

namespace {

// Expected form for gait, reported once for any gait value that read_gait cannot accept.
constexpr std::string_view gait_form = "ACCEL BRAKE JOG ACROSS, all above zero";

// The least gait that brings every enemy of a wave into view in time.
void check_gait_least(SectionReader& reader, std::uint64_t line, const KindDef& kind) {
  // Compares the raw fixed-point values, so min_gait_fx is in Fx raw units. This runs only after
  // read_gait has stored all four numbers, and its faults leave those numbers in place.
  if (kind.accel.raw < min_gait_fx || kind.brake.raw < min_gait_fx) {
    reader.must_be(line, "gait", "ACCEL and BRAKE of at least 0.1");
  }
  if (kind.jog < min_gait_pct || kind.across < min_gait_pct) {
    reader.must_be(line, "gait", "JOG and ACROSS of at least " + std::to_string(min_gait_pct));
  }
}

// The known keys; none may repeat (constant-initialized, like every key table).
constexpr std::array<std::string_view, 37> kind_keys = {
    "attributes", "dr",       "toughness", "move_bonus", "body",   "gait",      "light",   "special",
    "air",        "dash",     "silver",    "think",      "cooldown", "jitter",  "player",  "heavy",
    "boss",       "gear",     "lockpick",  "force",      "drops",  "xp",        "skill",   "search",
    "undead",     "elite",    "magery",    "role",       "keep",   "flee_hp",   "block",   "stand",
    "focus",      "guard",    "guard_cost", "guard_hold", "guard_rest"};

// A key whose whole value is one word of an enumeration; the fallback when
// missing or bad.
template <class Enum>
Enum read_word(SectionReader& reader, std::string_view key, Enum fallback,
               std::optional<Enum> (*parse)(std::string_view), std::string_view form) {
  // parse is one of the parse_* functions of this file, and form is the list of words shown in the
  // fault.
  const SectionEntry* entry = reader.find_value(key, false);
  if (entry == nullptr) return fallback;
  if (const auto value = parse(entry->value)) return *value;
  reader.must_be(entry->line, key, form);
  return fallback;
}

void read_gait(SectionReader& reader, KindDef& kind) {
  const SectionEntry* entry = reader.find_value("gait", true);
  if (entry == nullptr) return;
  const auto words = split_words(entry->value);
  // All four words must parse and every number must be above zero. Otherwise, for example with
  // three words or a JOG of 0, one gait_form fault is added and the kind keeps its default gait.
  if (words.size() == 4) {
    const auto accel = parse_fx(words[0]);
    const auto brake = parse_fx(words[1]);
    const auto jog = parse_whole(words[2]);
    const auto across = parse_whole(words[3]);
    if (accel && brake && jog && across && accel->raw > 0 && brake->raw > 0 && *jog > 0 && *across > 0) {
      kind.accel = *accel;
      kind.brake = *brake;
      kind.jog = *jog;
      kind.across = *across;
      // The least-gait check reads the stored values, so it comes after the assignments.
      check_gait_least(reader, entry->line, kind);
      return;
    }
  }
  reader.must_be(entry->line, "gait", gait_form);
}

std::array<std::int32_t, 2> read_pair(SectionReader& reader, std::string_view key,
                                      std::optional<std::vector<std::int32_t>> fallback) {
  // Indexes v[0] and v[1] directly, relying on read_ints to hand back the two numbers asked for.
  const auto v = reader.read_ints(key, 2, std::move(fallback));
  return {v[0], v[1]};
}

// A Basic Move of at least 1, so that every kind walks (and every enemy of a
// wave comes into view); checked once DX, HT and the bonus are each in range,
// at the bonus's line, or the attributes' without one.
void check_basic_move(SectionReader& reader, const KindDef& kind) {
  // These ranges match the kind_bounds entries for DX, HT and move_bonus, so a value already
  // reported there does not also raise this fault.
  const bool in_range = kind.dx >= 1 && kind.ht >= 1 && kind.dx <= max_attribute && kind.ht <= max_attribute &&
                        kind.move_bonus >= -max_attribute && kind.move_bonus <= max_attribute;
  // Uses integer division. DX 2 and HT 1 give 3 / 4 = 0, so move_bonus must be at least 1. DX 10,
  // HT 10 and move_bonus -5 give 5 - 5 = 0, which fails.
  if (!in_range || (kind.dx + kind.ht) / 4 + kind.move_bonus >= 1) return;
  const SectionEntry* bonus = reader.find_value("move_bonus", false);
  const SectionEntry* at = bonus != nullptr ? bonus : reader.find_value("attributes", false);
  // With neither key present there is no line to report, so no fault is added.
  if (at != nullptr) reader.fault(at->line, "a Basic Move, (DX + HT) / 4 + move_bonus, must be at least 1");
}

// Attributes, body, gait and moves.
void read_body(SectionReader& reader, const DataNames& names, KindDef& kind) {
  // Attributes are ST DX IQ HT in that order, read with no fallback.
  const auto attributes = reader.read_ints("attributes", 4, std::nullopt);
  kind.st = attributes[0];
  kind.dx = attributes[1];
  kind.iq = attributes[2];
  kind.ht = attributes[3];
  kind.dr = reader.read_int("dr", 0);
  kind.toughness = reader.read_int("toughness", 1);
  kind.move_bonus = reader.read_int("move_bonus", 0);
  // Must follow the reads of attributes and move_bonus, because it checks their stored values.
  check_basic_move(reader, kind);
  kind.magery = reader.read_flag("magery");
  kind.body = read_pair(reader, "body", std::nullopt);
  read_gait(reader, kind);
  kind.special = reader.read_byte_refs("special", names.moves, "moves from moves.txt");
  kind.light = reader.read_move_ref("light", names.moves);
  kind.air = reader.read_move_ref("air", names.moves);
  kind.dash = reader.read_move_ref("dash", names.moves);
}

// Silver and the AI numbers.
void read_behaviour(SectionReader& reader, KindDef& kind) {
  // Missing silver and cooldown fall back to 0 0, and missing keep falls back to 350 550, the same
  // as the KindDef defaults.
  kind.silver = read_pair(reader, "silver", std::vector<std::int32_t>{0, 0});
  kind.cooldown = read_pair(reader, "cooldown", std::vector<std::int32_t>{0, 0});
  kind.role = read_word(reader, "role", AiRole::brute, parse_ai_role,
                        "brute|skirmisher|ranged|caster|guard");
  kind.keep = read_pair(reader, "keep", std::vector<std::int32_t>{350, 550});
  const auto stand = reader.read_ints("stand", 2, std::vector<std::int32_t>{300, 120});
  // CHANCE is clamped to 0..1000 after the read, so the stored chance stays in that range whatever
  // check_bounds reports. The fallback 300 120 matches the StandSpec defaults.
  kind.stand = StandSpec{std::clamp(stand[0], 0, 1000), limit_ticks(stand[1])};
  kind.guard = read_word(reader, "guard", GuardKind::shield, parse_guard_kind, "shield|ward|bubble|dodge");
  kind.focus = read_word(reader, "focus", FocusKind::plain, parse_focus_kind,
                         "plain|vanguard|assassin|shepherd|artillery");
  // think falls back to 1 and passes through frame_count into a 16-bit field.
  kind.think = frame_count(reader.read_int("think", 1));
  kind.jitter = std::clamp(reader.read_int("jitter", 0), 0, 1000);
}

// Flags, gear, skills and guard numbers.
void read_traits(SectionReader& reader, const DataNames& names, KindDef& kind) {
  kind.player = reader.read_flag("player");
  kind.heavy = reader.read_flag("heavy");
  kind.boss = reader.read_flag("boss");
  kind.gear = reader.read_item_refs("gear", names.items);
  kind.lockpick = reader.read_int("lockpick", 0);
  kind.force = reader.read_flag("force");
  // drops is read like gear, but with max_drops as an extra argument to read_item_refs.
  kind.drops = reader.read_item_refs("drops", names.items, max_drops);
  kind.xp = reader.read_int("xp", 0);
  // skill is set only when the key is present; otherwise it stays an empty string.
  const SectionEntry* skill = reader.find_value("skill", false);
  if (skill != nullptr) kind.skill = skill->value;
  kind.search = reader.read_int("search", 0);
  kind.undead = reader.read_flag("undead");
  kind.elite = reader.read_flag("elite");
  // flee_hp is clamped to 0..100 and block to 0..1000. guard_cost gets only a floor of 0, so a
  // large guard_cost is reported by its bound but stored as read.
  kind.flee_hp = std::clamp(reader.read_int("flee_hp", 0), 0, 100);
  kind.block = std::clamp(reader.read_int("block", 0), 0, 1000);
  kind.guard_cost = std::max(reader.read_int("guard_cost", 100), 0);
  kind.guard_hold = limit_ticks(reader.read_int("guard_hold", 0));
  kind.guard_rest = limit_ticks(reader.read_int("guard_rest", 0));
}

// Short names for the two limits that repeat through kind_bounds.
constexpr std::int64_t d = max_distance_cm;
constexpr std::int64_t moment = max_moment_ticks;

// Attributes, speeds, armour, distances, durations and scales; the low sides
// of the body, keep and think have checks of their own, and those of gait's
// JOG and ACROSS its form (read_gait holds them to their least).
constexpr std::array<Bound, 29> kind_bounds = {{
    {"attributes", 4, 0, "ST", 1, max_attribute},
    {"attributes", 4, 1, "DX", 1, max_attribute},
    {"attributes", 4, 2, "IQ", 1, max_attribute},
    {"attributes", 4, 3, "HT", 1, max_attribute},
    {"toughness", 1, 0, "", no_low_bound, 100},
    {"dr", 1, 0, "", -max_modifier, max_modifier},
    {"body", 2, 0, "WIDTH", no_low_bound, d},
    {"body", 2, 1, "HEIGHT", no_low_bound, d},
    {"move_bonus", 1, 0, "", -max_attribute, max_attribute},
    {"gait", 4, 2, "JOG", no_low_bound, max_gait_pct},
    {"gait", 4, 3, "ACROSS", no_low_bound, max_gait_pct},
    {"keep", 2, 0, "NEAR", no_low_bound, d},
    {"keep", 2, 1, "FAR", no_low_bound, d},
    {"silver", 2, 0, "MIN", no_low_bound, max_amount},
    {"silver", 2, 1, "MAX", no_low_bound, max_amount},
    {"xp", 1, 0, "", no_low_bound, max_amount},
    {"think", 1, 0, "", no_low_bound, moment},
    {"cooldown", 2, 0, "MIN", 0, moment},
    {"cooldown", 2, 1, "MAX", 0, moment},
    {"stand", 2, 0, "CHANCE", 0, max_per_mille},
    {"stand", 2, 1, "TICKS", 0, moment},
    {"jitter", 1, 0, "", 0, max_per_mille},
    {"block", 1, 0, "", 0, max_per_mille},
    {"flee_hp", 1, 0, "", 0, max_percent},
    {"guard_cost", 1, 0, "", 0, max_cost_pct},
    {"guard_hold", 1, 0, "", 0, moment},
    {"guard_rest", 1, 0, "", 0, moment},
    {"lockpick", 1, 0, "", 0, max_attribute},
    {"search", 1, 0, "", 0, max_attribute},
}};

KindDef read_kind(const Section& section, const DataNames& names, Faults& faults) {
  SectionReader reader(section, faults);
  reader.check_keys(kind_keys, {});
  KindDef kind;
  kind.name = section.name;
  read_body(reader, names, kind);
  read_behaviour(reader, kind);
  read_traits(reader, names, kind);
  // kind_bounds runs after every read, so range faults follow the form and cross-field faults
  // above.
  reader.check_bounds(kind_bounds);
  return kind;
}

}  // namespace

std::optional<AiRole> parse_ai_role(std::string_view word) {
  if (word == "brute") return AiRole::brute;
  if (word == "skirmisher") return AiRole::skirmisher;
  if (word == "ranged") return AiRole::ranged;
  if (word == "caster") return AiRole::caster;
  if (word == "guard") return AiRole::guard;
  return std::nullopt;
}

std::string_view ai_role_word(AiRole role) {
  switch (role) {
    case AiRole::brute: return "brute";
    case AiRole::skirmisher: return "skirmisher";
    case AiRole::ranged: return "ranged";
    case AiRole::caster: return "caster";
    case AiRole::guard: return "guard";
  }
  // Each *_word function ends with a fallback that is reached only for a value outside its
  // enumerators. Each parse function compares exactly, so any other word, including a different
  // letter case such as "Brute", gives none.
  return "brute";
}

std::optional<GuardKind> parse_guard_kind(std::string_view word) {
  if (word == "shield") return GuardKind::shield;
  if (word == "ward") return GuardKind::ward;
  if (word == "bubble") return GuardKind::bubble;
  if (word == "dodge") return GuardKind::dodge;
  return std::nullopt;
}

std::string_view guard_kind_word(GuardKind kind) {
  switch (kind) {
    case GuardKind::shield: return "shield";
    case GuardKind::ward: return "ward";
    case GuardKind::bubble: return "bubble";
    case GuardKind::dodge: return "dodge";
  }
  return "shield";
}

std::optional<FocusKind> parse_focus_kind(std::string_view word) {
  if (word == "plain") return FocusKind::plain;
  if (word == "vanguard") return FocusKind::vanguard;
  if (word == "assassin") return FocusKind::assassin;
  if (word == "shepherd") return FocusKind::shepherd;
  if (word == "artillery") return FocusKind::artillery;
  return std::nullopt;
}

std::string_view focus_kind_word(FocusKind kind) {
  switch (kind) {
    case FocusKind::plain: return "plain";
    case FocusKind::vanguard: return "vanguard";
    case FocusKind::assassin: return "assassin";
    case FocusKind::shepherd: return "shepherd";
    case FocusKind::artillery: return "artillery";
  }
  return "plain";
}

// No repeatable keys, and the same kind_bounds that read_kind checks.
KeyTable kind_key_table() { return KeyTable{"kinds.txt", "kind", kind_keys, {}, kind_bounds}; }

std::vector<KindDef> read_kinds_file(const std::vector<Section>& sections, const DataNames& names, Faults& faults) {
  std::vector<KindDef> kinds;
  for (const Section& section : sections) {
    // Sections that has_kind rejects add no KindDef.
    if (!has_kind(section, "kind", "kind", faults)) continue;
    kinds.push_back(read_kind(section, names, faults));
  }
  return kinds;
}

}  // namespace velmora
