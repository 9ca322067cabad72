// The small readers that turn the entries of one section into record fields.
// Each records its fault with the "{file}:{line}: " prefix and yields a
// fallback, so that one load reports every fault.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data/data_file.h"

namespace velmora {

enum class DamageType : std::uint8_t { crushing = 0, cutting = 1, impaling = 2, burning = 3 };

std::optional<DamageType> parse_damage_type(std::string_view word);
std::string_view damage_type_word(DamageType type);

// An area blow: DICE ADD RADIUS TYPE.
struct BurstSpec {
  std::int32_t dice = 0;
  std::int32_t add = 0;
  std::int32_t radius = 0;
  DamageType damage_type = DamageType::crushing;
  bool operator==(const BurstSpec&) const = default;
};

// An "X Z" point of a stage.
struct Point {
  std::int32_t x = 0;
  std::int32_t z = 0;
  bool operator==(const Point&) const = default;
};

// The ranges of the numbers that a tick's cost or the rules' meaning depend
// on. Inside them a tick stays bounded and no position, distance or sum
// saturates the 32-bit fixed-point range (8,388,607 cm).
inline constexpr std::int64_t max_dice = 100;                   // dice of one roll
inline constexpr std::int64_t max_modifier = 1000;              // added to a roll, either way
inline constexpr std::int64_t max_distance_cm = 100000;         // reaches, radii, speeds, bodies, hit volumes
inline constexpr std::int64_t max_stage_length_cm = 1000000;    // a stage, and so every place on it
inline constexpr std::int64_t max_stage_depth_cm = 100000;      // the floor band across
inline constexpr std::int64_t min_view_w_cm = 320;              // room for the player clamp and the AI's margins
inline constexpr std::int64_t max_minions_pct = 300;            // common enemies of a full party
inline constexpr std::int64_t max_hp_pct = 1000;                // elite and boss hit points of a full party
inline constexpr std::int64_t max_stage_spawns = 64;            // enemies written in the waves of one stage
inline constexpr std::int64_t max_stage_placed = 64;            // barrels, chests, traps, levers, ... of each key
inline constexpr std::int64_t max_attribute = 100;              // ST, DX, IQ, HT, and the move bonus either way
inline constexpr std::int64_t max_gait_pct = 1000;              // a kind's jog and across speeds
inline constexpr std::int64_t max_amount = 1000000;             // silver, experience, barrel amounts
inline constexpr std::int64_t max_lasting_ticks = 3600;          // a hazard on the floor, a shot in flight
// Durations by what they mean: a move's phases, a stun, an AI's pauses and
// guard are moments of a fight (10 seconds at most); an effect that lasts
// (poison, a ward, a vanish, a sleep, ...) one minute at most.
inline constexpr std::int64_t max_moment_ticks = 600;
inline constexpr std::int64_t max_effect_ticks = 3600;
inline constexpr std::int64_t max_hitstop_ticks = 60;            // the pause of a landed blow
// A body thrown by a blow, in cm a tick: at 60 a knockdown lifts a body a
// few metres and it lands within seconds; a push slides it a step.
inline constexpr std::int64_t max_knock_speed_cm = 60;
inline constexpr std::int64_t max_per_mille = 1000;              // chances, block, jitter
inline constexpr std::int64_t max_percent = 100;                 // flee_hp, a vanish's speed bonus
inline constexpr std::int64_t max_cost_pct = 1000;               // guard_cost
inline constexpr std::int64_t max_multiplier = 100;              // backstab_mult, undead_mult, armor_divisor
// A kind's ACCEL and BRAKE (cm a tick, a tick) at least 0.1 and its ACROSS at
// least 10 %: a walking enemy is at full speed within a second and crosses a
// screen to the party within seconds, so every enemy of a wave comes into view.
inline constexpr std::int64_t min_gait_fx = 25;                  // 0.1 cm in Fx (1/256 cm), cut
inline constexpr std::int64_t min_gait_pct = 10;
inline constexpr std::int64_t no_low_bound = INT64_MIN;         // the low side is refused by a check of its own

// Names in one list (specials, gear, classes; a shop's wares 64); a kind's drops, each
// of which lies on the floor once per enemy of the kind, fewer.
inline constexpr std::size_t max_list_names = 16;
inline constexpr std::size_t max_drops = 4;
inline constexpr std::size_t max_shop_names = 64;
// The campaign map: the nodes of a campaign and the routes of a node, which
// the map reply lists in full for every node.
inline constexpr std::size_t max_map_nodes = 64;
inline constexpr std::size_t max_node_links = 16;
// The campaigns of region.txt, which `hello` lists in full.
inline constexpr std::size_t max_campaigns = 64;
// The entries of one loot table, which every draw of a chest walks through,
// and the stages and loot tables of a data set, which the program holds
// (and every world a place for each stage) for as long as it runs.
inline constexpr std::size_t max_loot_entries = 64;
inline constexpr std::size_t max_stages = 1024;
inline constexpr std::size_t max_loot_tables = 1024;

// The range of one number of a key: word `word` of a value of `words` words
// (a value of another count is a form fault and is not checked here). A
// damage word "Nd" counts as N. `field` names the number in the message,
// empty for a one-number key.
struct Bound {
  std::string_view key;
  std::size_t words = 1;
  std::size_t word = 0;
  std::string_view field;
  std::int64_t low = no_low_bound;
  std::int64_t high = 0;
};

// "from {low} to {high}", or "at most {high}" without a low bound: a range
// as its out-of-range fault writes it.
std::string range_text(const Bound& bound);

// The keys of one section kind and the ranges its reader checks by table,
// as the data reference lists them.
struct KeyTable {
  std::string_view file;  // one of data_file_names
  std::string_view kind;  // the section kind, "move" of [move NAME]
  std::span<const std::string_view> keys;
  std::span<const std::string_view> repeatable;
  std::span<const Bound> bounds;
};

// Section names of one kind, in order; a name's index is its id.
class NameList {
 public:
  NameList() = default;
  explicit NameList(std::vector<std::string_view> names);
  // Exact bytes, first match (a sorted index keeps hostile data sets fast).
  std::optional<std::size_t> find(std::string_view name) const;
  std::size_t size() const { return sorted_.size(); }

 private:
  // (name, index) sorted by name, then index: the first of equal names is the first match.
  std::vector<std::pair<std::string_view, std::size_t>> sorted_;
};

// The names of the sections of one kind (other kinds are left out).
NameList section_names(const std::vector<Section>& sections, std::string_view kind);

class SectionReader {
 public:
  SectionReader(const Section& section, Faults& faults) : section_(section), faults_(faults) {}

  const Section& section() const { return section_; }

  // Records "{file}:{line}: {text}".
  void fault(std::uint64_t line, std::string_view text);
  // Records "{file}:{line}: '{key}' must be {what}".
  void must_be(std::uint64_t line, std::string_view key, std::string_view what);

  void check_keys(std::initializer_list<std::string_view> known,
                  std::initializer_list<std::string_view> repeatable = {});
  void check_keys(std::span<const std::string_view> known, std::span<const std::string_view> repeatable);

  // The first entry with this key; "needs" is recorded when required and missing.
  const SectionEntry* find_value(std::string_view key, bool required);

  // Exactly n whole numbers; the fallback is the default or n zeros.
  std::vector<std::int32_t> read_ints(std::string_view key, std::size_t n,
                                      std::optional<std::vector<std::int32_t>> fallback);
  // One whole number; required when there is no default.
  std::int32_t read_int(std::string_view key, std::optional<std::int32_t> fallback);
  bool read_flag(std::string_view key);
  // Exactly n words, the first k whole numbers; none when missing or bad.
  std::optional<std::vector<std::string_view>> read_fields(std::string_view key, std::size_t n,
                                                           std::size_t k, std::string_view what);
  std::optional<BurstSpec> read_burst(std::string_view key = "burst");
  std::optional<std::uint8_t> read_move_ref(std::string_view key, const NameList& moves);
  // Both list readers record "'{key}' must be at most {most} names" past `most`.
  std::vector<std::uint16_t> read_item_refs(std::string_view key, const NameList& items,
                                            std::size_t most = max_list_names);
  // A list of names of records with 8-bit ids (moves, kinds): each known word
  // adds its id in order, repeats kept; each unknown word records
  // "'{key}' must be {what} ('{word}' is not)". Missing: an empty list.
  std::vector<std::uint8_t> read_byte_refs(std::string_view key, const NameList& names,
                                           std::string_view what);
  std::vector<std::int32_t> read_percentages(std::string_view key);
  std::optional<Point> optional_point(std::string_view key);
  // Walks the entries in order: each number outside its bound records
  // "'{key}' {field} must be from {low} to {high}" ("at most {high}" without a low bound).
  void check_bounds(std::span<const Bound> bounds);
  // Records the out-of-range fault of one number.
  void out_of_range(std::uint64_t line, const Bound& bound);
  // Records "'{key}' must be at most {most} names" when count is past most.
  void check_count(const SectionEntry& entry, std::size_t count, std::size_t most);

 private:

  const Section& section_;
  Faults& faults_;
};

// Field i of a read_fields result as a whole number, 0 when it is not one.
std::int32_t field_int(const std::vector<std::string_view>& fields, std::size_t i);

// Limits a number read to an unsigned 16-bit tick count (0..65535).
std::uint16_t limit_ticks(std::int32_t value);
// A frame count: negative gives 0, above 65535 saturates.
std::uint16_t frame_count(std::int32_t value);

}  // namespace velmora
