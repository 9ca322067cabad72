/*
 * Turns the [move NAME] sections of moves.txt into MoveDef values. read_move checks the keys and
 * reads in four groups: shape (phase frames and hit volume), blow (damage, reaction, chain and
 * costs), traits, and effects. move_bounds is checked last. Multi-word keys such as damage,
 * reaction, next and storm have their own parsers; a value that does not fit adds one form fault
 * and leaves the defaults. The reaction's numbers change meaning with its first word, so
 * read_reaction checks them itself, and the bounds listed for the data reference append those four
 * ranges.
 */
#include "core/data/moves_file.h"

#include <algorithm>
#include <array>

#include "core/base/text.h"

namespace velmora {

namespace {

// Expected forms shown in must_be faults for the multi-word keys.
constexpr std::string_view damage_form = "thrust|swing|Nd MODIFIER crushing|cutting|impaling|burning";
constexpr std::string_view reaction_form = "stagger STUN PUSH or knockdown VX VY";
constexpr std::string_view chain_form = "MOVE from FRAME";
constexpr std::string_view storm_form = "DICE ADD crushing|cutting|impaling|burning";
constexpr std::string_view pair_form = "2 whole numbers";

// The known keys; none may repeat. Constant-initialized, so the tables are
// ready even when the data is loaded during another file's static start-up.
constexpr std::array<std::string_view, 43> move_keys = {
    "startup", "active", "recovery", "forward", "height", "depth", "damage", "reaction",
    "hitstop", "lunge", "next", "stamina", "fp", "invulnerable", "armor", "air",
    "projectile", "backstab", "armor_divisor", "requires", "title", "harmless", "turn",
    "spread", "price", "blurb", "rally", "shout", "taunt", "vanish", "poison", "sap",
    "backstab_mult", "heal", "ward", "turn_undead", "burst", "raise", "undead_mult",
    "freeze", "sleep", "storm", "spell"};

constexpr std::int64_t d = max_distance_cm;
constexpr std::int64_t m = max_modifier;

constexpr std::int64_t moment = max_moment_ticks;
constexpr std::int64_t effect = max_effect_ticks;

// Dice, modifiers, distances and durations. The low sides of dice counts,
// radii, the hit volume's depth, projectile numbers, active frames, prices,
// multipliers and the amounts and durations of effects have checks of their own; the reaction's numbers, whose meaning its first word gives, are
// checked by read_reaction.
constexpr std::array<Bound, 46> move_bounds = {{
    {"damage", 3, 0, "DICE", no_low_bound, max_dice},
    {"damage", 3, 1, "MODIFIER", -m, m},
    {"burst", 4, 0, "DICE", no_low_bound, max_dice},
    {"burst", 4, 1, "ADD", -m, m},
    {"burst", 4, 2, "RADIUS", no_low_bound, d},
    {"storm", 3, 0, "DICE", no_low_bound, max_dice},
    {"storm", 3, 1, "ADD", -m, m},
    {"forward", 2, 0, "FROM", -d, d},
    {"forward", 2, 1, "TO", -d, d},
    {"height", 2, 0, "FROM", -d, d},
    {"height", 2, 1, "TO", -d, d},
    {"depth", 1, 0, "", no_low_bound, d},
    {"lunge", 1, 0, "", -d, d},
    {"projectile", 2, 0, "SPEED", no_low_bound, d},
    {"projectile", 2, 1, "RANGE", no_low_bound, d},
    {"freeze", 2, 0, "RADIUS", no_low_bound, d},
    {"spread", 1, 0, "", -d, d},
    {"startup", 1, 0, "", 0, moment},
    {"active", 1, 0, "", no_low_bound, moment},
    {"recovery", 1, 0, "", 0, moment},
    {"invulnerable", 2, 0, "FROM", no_low_bound, moment},
    {"invulnerable", 2, 1, "TO", no_low_bound, moment},
    {"hitstop", 1, 0, "", 0, max_hitstop_ticks},
    {"rally", 2, 0, "HP", no_low_bound, m},
    {"rally", 2, 1, "TICKS", no_low_bound, effect},
    {"shout", 1, 0, "", 0, effect},
    {"taunt", 1, 0, "", 0, effect},
    {"sap", 1, 0, "", 0, effect},
    {"sleep", 1, 0, "", 0, effect},
    {"vanish", 2, 0, "TICKS", no_low_bound, effect},
    {"vanish", 2, 1, "PERCENT", 0, max_percent},
    {"poison", 2, 0, "DAMAGE", no_low_bound, m},
    {"poison", 2, 1, "TICKS", no_low_bound, effect},
    {"ward", 2, 0, "DR", no_low_bound, m},
    {"ward", 2, 1, "TICKS", no_low_bound, effect},
    {"turn_undead", 2, 0, "TICKS", no_low_bound, effect},
    {"turn_undead", 2, 1, "HP", 0, m},
    {"freeze", 2, 1, "TICKS", no_low_bound, effect},
    {"price", 1, 0, "", no_low_bound, max_amount},
    {"heal", 1, 0, "", no_low_bound, m},
    {"raise", 1, 0, "", no_low_bound, m},
    {"backstab_mult", 1, 0, "", no_low_bound, max_multiplier},
    {"undead_mult", 1, 0, "", no_low_bound, max_multiplier},
    {"armor_divisor", 1, 0, "", no_low_bound, max_multiplier},
    {"stamina", 1, 0, "", -m, m},
    {"fp", 1, 0, "", -m, m},
}};

// The reaction's numbers by their meaning: a stagger's STUN is ticks of a
// moment, its PUSH and a knockdown's VX VY are speeds of a thrown body.
constexpr Bound stun_bound{"reaction", 3, 1, "STUN", 1, moment};
// STUN and VX both sit at field 1 of reaction, and PUSH and VY at field 2. PUSH, VX and VY share
// the knock-speed range, while STUN must be at least 1.
constexpr Bound push_bound{"reaction", 3, 2, "PUSH", -max_knock_speed_cm, max_knock_speed_cm};
constexpr Bound vx_bound{"reaction", 3, 1, "VX", -max_knock_speed_cm, max_knock_speed_cm};
constexpr Bound vy_bound{"reaction", 3, 2, "VY", -max_knock_speed_cm, max_knock_speed_cm};

// Every range of a move, as the data reference lists them.
constexpr std::array<Bound, move_bounds.size() + 4> listed_move_bounds = [] {
  // Copies move_bounds and puts the four reaction bounds in the last four places. Only
  // move_key_table uses this array; read_move checks move_bounds, and read_reaction checks the
  // four reaction bounds itself.
  std::array<Bound, move_bounds.size() + 4> all{};
  std::copy(move_bounds.begin(), move_bounds.end(), all.begin());
  std::copy_n(std::array<Bound, 4>{stun_bound, push_bound, vx_bound, vy_bound}.begin(), 4, all.end() - 4);
  return all;
}();

void check_bound(SectionReader& reader, std::uint64_t line, const Bound& bound, std::int64_t value) {
  // Both ends are inclusive. A fault is added, but the caller still stores the value.
  if (value < bound.low || value > bound.high) reader.out_of_range(line, bound);
}

// The parsed first damage word; dice stays 0 for thrust and swing.
struct DamageBaseWord {
  DamageBase base = DamageBase::thrust;
  std::int32_t dice = 0;
};

// The first word of a damage value: "thrust", "swing" or "Nd" with N above 0.
std::optional<DamageBaseWord> damage_base_of(std::string_view word) {
  if (word == "thrust") return DamageBaseWord{DamageBase::thrust, 0};
  if (word == "swing") return DamageBaseWord{DamageBase::swing, 0};
  // The empty test keeps back() off an empty word. "3d" gives 3 dice, while "0d" and "-2d" fail
  // the test below.
  if (word.empty() || word.back() != 'd') return std::nullopt;
  const auto dice = parse_whole(word.substr(0, word.size() - 1));
  if (!dice || *dice <= 0) return std::nullopt;
  return DamageBaseWord{DamageBase::dice, *dice};
}

void read_damage(SectionReader& reader, MoveDef& move) {
  const SectionEntry* entry = reader.find_value("damage", true);
  if (entry == nullptr) return;
  const auto words = split_words(entry->value);
  // A value needs three words that all parse, such as "2d 1 cutting" or "swing 0 crushing".
  // Anything else adds one damage_form fault and leaves the damage fields at their defaults.
  if (words.size() == 3) {
    const auto base = damage_base_of(words[0]);
    const auto add = parse_whole(words[1]);
    const auto type = parse_damage_type(words[2]);
    if (base && add && type) {
      move.damage_base = base->base;
      move.damage_dice = base->dice;
      move.damage_add = *add;
      move.damage_type = *type;
      return;
    }
  }
  reader.must_be(entry->line, "damage", damage_form);
}

void read_reaction(SectionReader& reader, MoveDef& move) {
  const SectionEntry* entry = reader.find_value("reaction", true);
  if (entry == nullptr) return;
  const auto words = split_words(entry->value);
  if (words.size() == 3) {
    const auto a = parse_whole(words[1]);
    const auto b = parse_whole(words[2]);
    // A stagger with STUN below 1 gets the form fault rather than a range fault. Parsed numbers
    // are stored after check_bound whether or not they are in range.
    if (a && b && words[0] == "stagger" && *a >= 1) {
      check_bound(reader, entry->line, stun_bound, *a);
      check_bound(reader, entry->line, push_bound, *b);
      move.reaction = ReactionKind::stagger;
      move.stun = *a;
      move.push = *b;
      return;
    }
    // Knockdown accepts any whole numbers; VX and VY are only range-checked.
    if (a && b && words[0] == "knockdown") {
      check_bound(reader, entry->line, vx_bound, *a);
      check_bound(reader, entry->line, vy_bound, *b);
      move.reaction = ReactionKind::knockdown;
      move.vx = *a;
      move.vy = *b;
      return;
    }
  }
  reader.must_be(entry->line, "reaction", reaction_form);
}

void read_chain(SectionReader& reader, const NameList& moves, MoveDef& move) {
  const SectionEntry* entry = reader.find_value("next", false);
  if (entry == nullptr) return;
  const auto words = split_words(entry->value);
  // Parses FRAME only when there are exactly three words with "from" in the middle. "slash2 from
  // 6" gives frame 6, and parse_unsigned caps FRAME at UINT16_MAX.
  const auto frame = words.size() == 3 && words[1] == "from" ? parse_unsigned(words[2], UINT16_MAX)
                                                              : std::nullopt;
  if (!frame) {
    reader.must_be(entry->line, "next", chain_form);
    return;
  }
  const auto id = moves.find(words[0]);
  // The id is looked up in names.moves and must fit the 8-bit move id of ChainSpec.
  if (!id || *id > UINT8_MAX) {
    reader.must_be(entry->line, "next",
                   "a move defined in this file ('" + std::string(words[0]) + "' is not)");
    return;
  }
  move.next = ChainSpec{static_cast<std::uint8_t>(*id), static_cast<std::uint16_t>(*frame)};
}

// An optional key of two whole numbers; none when missing or bad.
std::optional<FromTo> read_pair(SectionReader& reader, std::string_view key) {
  const auto fields = reader.read_fields(key, 2, 2, pair_form);
  if (!fields) return std::nullopt;
  return FromTo{field_int(*fields, 0), field_int(*fields, 1)};
}

void read_storm(SectionReader& reader, MoveDef& move) {
  const SectionEntry* entry = reader.find_value("storm", false);
  if (entry == nullptr) return;
  const auto words = split_words(entry->value);
  // Like damage, but the first word is a plain dice count: "2 1 burning" gives 2 dice, add 1 and
  // burning.
  if (words.size() == 3) {
    const auto dice = parse_whole(words[0]);
    const auto add = parse_whole(words[1]);
    const auto type = parse_damage_type(words[2]);
    if (dice && add && type) {
      move.storm = StormSpec{*dice, *add, *type};
      return;
    }
  }
  reader.must_be(entry->line, "storm", storm_form);
}

FromTo read_from_to(SectionReader& reader, std::string_view key) {
  // Takes the first two numbers read_ints returns, with no fallback for a missing key.
  const auto v = reader.read_ints(key, 2, std::nullopt);
  return FromTo{v[0], v[1]};
}

// Phase frames and hit volume.
void read_shape(SectionReader& reader, MoveDef& move) {
  // startup, active and recovery have no fallback and pass through frame_count.
  move.startup = frame_count(reader.read_int("startup", std::nullopt));
  move.active = frame_count(reader.read_int("active", std::nullopt));
  move.recovery = frame_count(reader.read_int("recovery", std::nullopt));
  move.forward = read_from_to(reader, "forward");
  move.height = read_from_to(reader, "height");
  move.depth = reader.read_int("depth", std::nullopt);
}

// Damage, reaction, chain, timing and costs.
void read_blow(SectionReader& reader, const NameList& moves, MoveDef& move) {
  read_damage(reader, move);
  read_reaction(reader, move);
  read_chain(reader, moves, move);
  const auto invulnerable = reader.read_ints("invulnerable", 2, std::vector<std::int32_t>{0, 0});
  // invulnerable falls back to 0 0, and both frames pass through frame_count.
  move.invulnerable = FrameSpan{frame_count(invulnerable[0]), frame_count(invulnerable[1])};
  if (const auto p = read_pair(reader, "projectile")) {
    move.projectile = ProjectileSpec{p->from, p->to};
    // Shots stay in flight at most a minute, so throwers cannot fill the stage with them.
    if (p->from > 0 && std::int64_t{p->to} > max_lasting_ticks * p->from) {
      // find_value cannot return null here, because read_pair has already found the projectile
      // entry.
      reader.fault(reader.find_value("projectile", false)->line,
                   "'projectile' RANGE must be at most " + std::to_string(max_lasting_ticks) + " times SPEED");
    }
  }
  // Clamped to 0..255 to fit the 8-bit field, with 4 when missing. The hitstop bound reports
  // values above max_hitstop_ticks.
  move.hitstop = static_cast<std::uint8_t>(std::clamp(reader.read_int("hitstop", 4), 0, 255));
  move.lunge = reader.read_int("lunge", 0);
  move.fp = reader.read_int("fp", 0);
  move.stamina = reader.read_int("stamina", 8);
}

void read_traits(SectionReader& reader, MoveDef& move) {
  move.armor = reader.read_flag("armor");
  move.air = reader.read_flag("air");
  move.backstab = reader.read_flag("backstab");
  move.armor_divisor = reader.read_int("armor_divisor", 1);
  move.requires_skill = reader.read_int("requires", 0);
  const SectionEntry* title = reader.find_value("title", false);
  // Without a title the move's name is used, which read_move sets before calling this.
  move.title = title != nullptr ? title->value : move.name;
  move.harmless = reader.read_flag("harmless");
  move.turn = reader.read_flag("turn");
  move.spread = reader.read_int("spread", 0);
  move.price = reader.read_int("price", 0);
  const SectionEntry* blurb = reader.find_value("blurb", false);
  if (blurb != nullptr) move.blurb = blurb->value;
}

// The effects of specials, spells and item uses, in their reading order.
void read_effects(SectionReader& reader, MoveDef& move) {
  // The TICKS number goes through limit_ticks. Its position differs by key: second for rally,
  // poison, ward and freeze, first for vanish and turn_undead.
  if (const auto p = read_pair(reader, "rally")) move.rally = RallySpec{p->from, limit_ticks(p->to)};
  move.shout = limit_ticks(reader.read_int("shout", 0));
  move.taunt = limit_ticks(reader.read_int("taunt", 0));
  if (const auto p = read_pair(reader, "vanish")) move.vanish = VanishSpec{limit_ticks(p->from), p->to};
  if (const auto p = read_pair(reader, "poison")) move.poison = PoisonSpec{p->from, limit_ticks(p->to)};
  move.sap = limit_ticks(reader.read_int("sap", 0));
  // Multipliers fall back to 2 for backstab_mult and 1 for undead_mult.
  move.backstab_mult = reader.read_int("backstab_mult", 2);
  move.heal = reader.read_int("heal", 0);
  if (const auto p = read_pair(reader, "ward")) move.ward = WardSpec{p->from, limit_ticks(p->to)};
  if (const auto p = read_pair(reader, "turn_undead")) {
    move.turn_undead = TurnUndeadSpec{limit_ticks(p->from), p->to};
  }
  // burst goes through the reader's read_burst, as the item burst does.
  move.burst = reader.read_burst("burst");
  move.raise = reader.read_int("raise", 0);
  move.undead_mult = reader.read_int("undead_mult", 1);
  if (const auto p = read_pair(reader, "freeze")) move.freeze = RadiusTicks{p->from, limit_ticks(p->to)};
  move.sleep = limit_ticks(reader.read_int("sleep", 0));
  move.spell = reader.read_flag("spell");
  read_storm(reader, move);
}

MoveDef read_move(const Section& section, const DataNames& names, Faults& faults) {
  SectionReader reader(section, faults);
  reader.check_keys(move_keys, {});
  MoveDef move;
  move.name = section.name;
  // name is set first because read_traits uses it as the fallback title. move_bounds runs once all
  // four groups are read.
  read_shape(reader, move);
  read_blow(reader, names.moves, move);
  read_traits(reader, move);
  read_effects(reader, move);
  reader.check_bounds(move_bounds);
  return move;
}

}  // namespace

std::optional<DamageBase> parse_damage_base(std::string_view word) {
  if (word == "thrust") return DamageBase::thrust;
  if (word == "swing") return DamageBase::swing;
  // These two functions name the enumerators, so the dice base is the word "dice" here, while
  // damage values in the data write it as Nd.
  if (word == "dice") return DamageBase::dice;
  return std::nullopt;
}

std::string_view damage_base_word(DamageBase base) {
  switch (base) {
    case DamageBase::thrust: return "thrust";
    case DamageBase::swing: return "swing";
    case DamageBase::dice: return "dice";
  }
  return "thrust";
}

std::optional<ReactionKind> parse_reaction_kind(std::string_view word) {
  if (word == "stagger") return ReactionKind::stagger;
  if (word == "knockdown") return ReactionKind::knockdown;
  return std::nullopt;
}

std::string_view reaction_kind_word(ReactionKind kind) {
  switch (kind) {
    case ReactionKind::stagger: return "stagger";
    case ReactionKind::knockdown: return "knockdown";
  }
  // Reached only for a value outside the two enumerators.
  return "stagger";
}

// Unlike the item and kind tables, this one lists listed_move_bounds rather than the array
// read_move checks.
KeyTable move_key_table() { return KeyTable{"moves.txt", "move", move_keys, {}, listed_move_bounds}; }

std::vector<MoveDef> read_moves_file(const std::vector<Section>& sections, const DataNames& names, Faults& faults) {
  std::vector<MoveDef> moves;
  for (const Section& section : sections) {
    // Sections that has_kind rejects add no MoveDef.
    if (!has_kind(section, "move", "move", faults)) continue;
    moves.push_back(read_move(section, names, faults));
  }
  return moves;
}

}  // namespace velmora
