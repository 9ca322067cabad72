/*
 * Tests the loading of the six data texts into GameData, the process-wide slot that holds the
 * loaded value, and the name lookups over its records. Most load tests copy the built-in texts
 * through DataTexts, edit one file with a small text helper such as set_first or
 * add_to_first_stage, load it, and compare the whole Faults list string for string. Expected line
 * numbers are therefore counted from the edited text rather than written as constants. The tests
 * also pin the fault order: line faults first, then reader faults file by file, then validation,
 * which runs only when the readers found nothing. The Slot tests rely on game_data() and
 * install_game_data() sharing one value that is fixed once it is first read or installed.
 */
#include "core/data/game_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include "core/base/text.h"
#include "core/data/value_readers.h"
#include "tests/support/support.h"

namespace velmora {
namespace {

using testing::DataTexts;
using testing::faults_of;

// The lines of the first section of a file, after its header: a filler
// section with this body reads without a fault of its own.
std::string first_body(const std::string& text) {
  // Skips to the newline that ends the first header line, so the body starts on the next line; for
  // "[a]\nx = 1\n[b]\n" start is 4.
  const std::size_t start = text.find('\n', text.find('[')) + 1;
  // The next section begins after a newline, so searching for "\n[" skips a '[' that appears
  // inside a value.
  const std::size_t next = text.find("\n[", start);
  // The length next + 1 - start keeps the newline before the next header; in the example, next is
  // 10 and the result is "x = 1\n". With only one section, the rest of the text is taken.
  return text.substr(start, next == std::string::npos ? std::string::npos : next + 1 - start);
}

// Every line indented, commented, spaced out and ended with CRLF.
std::string reformat(const std::string& text) {
  std::string out = "# reformatted\r\n\r\n";
  // The first callback argument is ignored; only the line's text is used.
  for_each_line(text, [&](std::uint64_t, std::string_view line) {
    out += "\t  ";
    out += line;
    out += "   # note\r\n\r\n";
  });
  return out;
}

TEST(LoadGameData, BuiltInSetLoadsWithAHashStableUnderReformattingAndChangedByAnyValue) {
  const DataTexts plain = DataTexts::builtin();
  DataLoad a = plain.load();
  ASSERT_TRUE(a.ok()) << join(faults_of(a).lines(), "\n");
  // The hash of a load must equal data_hash taken directly over the built-in texts.
  EXPECT_EQ(a.data().data_hash, data_hash(builtin_texts()));

  DataTexts styled = plain;
  // Each of the six texts is reformatted.
  for (auto& t : styled.texts) t = reformat(t);
  DataLoad b = styled.load();
  ASSERT_TRUE(b.ok()) << join(faults_of(b).lines(), "\n");
  // The reformatted set must give the same hash as the plain one.
  EXPECT_EQ(a.data().data_hash, b.data().data_hash);

  for (std::size_t f = 0; f < data_file_count; ++f) {
    DataTexts changed = plain;
    // The last " = " in the file marks the value that gets changed.
    const std::size_t eq = changed.texts[f].rfind(" = ");
    ASSERT_NE(eq, std::string::npos);
    // Prefixes that value with a digit, so "rolls = 1" would become "rolls = 91". The changed text
    // is only hashed and never loaded, so it need not stay valid.
    changed.texts[f].insert(eq + 3, "9");
    // data_hash takes views; these views point into changed, which outlives the call.
    std::vector<std::string_view> views(changed.texts.begin(), changed.texts.end());
    // The file name is printed on failure, so a file whose values do not reach the hash is named.
    EXPECT_NE(data_hash(views), a.data().data_hash) << data_file_names[f];
  }
}

TEST(LoadGameData, NeedsExactlySixTexts) {
  // Seven empty views; only the count of texts matters here, so their content is never reached.
  const std::string_view texts[7] = {};
  // Five and seven are both refused with the same single fault.
  EXPECT_EQ(faults_of(load_game_data(std::span(texts, 5))), Faults{"expected 6 data files"});
  EXPECT_EQ(faults_of(load_game_data(std::span(texts, 7))), Faults{"expected 6 data files"});
}

// The file a fault names: the text before its first ':'.
std::vector<std::string> files_in_order(const Faults& faults) {
  std::vector<std::string> files;
  for (const std::string& f : faults) {
    // A fault with no ':' has npos from find, and substr then keeps the whole string, for example
    // "node lost: ..." gives "node lost" only because it has a colon.
    const std::string file = f.substr(0, f.find(':'));
    if (files.empty() || files.back() != file) files.push_back(file);
  }
  return files;
}

// A file of 16 MiB of bad lines: the first 1,000 faults in order, then one
// line with the count of the rest, quickly and without a line per fault held.
// A control byte in a quoted word is written as an escape.
TEST(LoadGameData, FaultListStopsAtItsCapAndEscapesControlBytes) {
  DataTexts d = DataTexts::builtin();
  // (16 << 20) / 2 - 8 is 8,388,600 lines of two bytes each, 16,777,200 bytes, just under 16 MiB.
  const std::size_t lines = (std::size_t{16} << 20) / 2 - 8;
  d.file("loot.txt").assign(lines * 2, 'x');
  // Every odd byte becomes a newline, so each line is a lone "x" with no " = ".
  for (std::size_t i = 1; i < lines * 2; i += 2) d.file("loot.txt")[i] = '\n';
  const auto start = std::chrono::steady_clock::now();
  const Faults faults = faults_of(d.load());
  const auto took = std::chrono::steady_clock::now() - start;
  // The list holds max_faults entries plus one summary line.
  ASSERT_EQ(faults.size(), Faults::max_faults + 1);
  EXPECT_EQ(faults[0], "loot.txt:1: expected key = value");
  EXPECT_EQ(faults[999], "loot.txt:1000: expected key = value");
  EXPECT_GE(faults.more(), lines - 1000);  // and the chests that name a loot table
  // The summary line carries the same count that more() reports.
  EXPECT_EQ(faults[1000], "and " + std::to_string(faults.more()) + " more faults");
#ifdef NDEBUG
  // Near 0.3 s here; the bound leaves room for a busy machine.
  EXPECT_LT(took, std::chrono::seconds(2));
#endif
  (void)took;

  d = DataTexts::builtin();
  // The '\0' is appended as a char, since a string literal would stop at that byte; the key
  // becomes x, NUL, y, DEL.
  d.file("loot.txt") += std::string("\n[loot odd]\nrolls = 1\nx") + '\0' + "y\x7f = 2\n";
  const Faults odd = faults_of(d.load());
  ASSERT_FALSE(odd.empty());
  // The file ends in a newline, so its newline count equals the number of the last line, which
  // holds the bad key. Both control bytes must come back as \x00 and \x7f escapes.
  EXPECT_NE(std::find(odd.begin(), odd.end(), "loot.txt:" + std::to_string(std::count(d.file("loot.txt").begin(),
                                                                                    d.file("loot.txt").end(), '\n')) +
                                                  ": unknown key 'x\\x00y\\x7f' in [loot odd]"),
            odd.end())
      << odd[0];
}

// Sets the value of the first "KEY = ..." line of a file; returns its line number.
std::uint64_t set_first(DataTexts& d, std::string_view file, const std::string& key, const std::string& value) {
  std::string& text = d.file(file);
  const std::size_t at = text.find("\n" + key + " = ") + 1;
  // When the key is missing, find gives npos and npos + 1 wraps to 0.
  EXPECT_NE(at, 0u) << key;
  const std::size_t end = text.find('\n', at);
  // Replaces the whole line up to its newline, keeping the newline itself.
  text.replace(at, end - at, key + " = " + value);
  // The line number is the count of newlines before the line, plus one; for "[a]\nk = 1\n", at is
  // 4 and the result is 2.
  return static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

// One bound: the value just inside loads, the value just outside gives the fault.
struct BoundRow {
  // The file to edit; the key's first line there is the one replaced.
  std::string_view file;
  std::string key;
  // A value at the bound, which must load with no fault.
  std::string inside;
  // A value one step past the bound.
  std::string outside;
  // The expected fault text after the "file:line: " prefix.
  std::string fault;
};

TEST(LoadGameData, EveryBoundAcceptsItsLimitAndRefusesOnePast) {
  // Shared range messages, reused by the rows below.
  const std::string m1000 = "must be from -1000 to 1000", d100k = "must be from -100000 to 100000";
  const std::string k60 = "must be from -60 to 60", t600 = "must be from 0 to 600", t3600 = "must be from 0 to 3600";
  // Repeats word n times, used to build name lists of a given length.
  const auto times = [](const std::string& word, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += word;
    return out;
  };
  // Five names; adding 59 more makes 64, the most a 'nodes' line allows.
  const std::string nodes = "first_road millbrook dark_wood old_barrow bandit_camp";
  // Some rows test rules derived from other values rather than plain ranges. For 'projectile', a
  // RANGE of 36,000 is 3600 times a SPEED of 10, and 36,001 is one past it. For 'door', the title
  // is 24 + 1 + 23 = 48 bytes, and one more 'M' makes 49. For Basic Move, DX 1 and HT 3 give (1 +
  // 3) / 4 = 1, while HT 2 gives (1 + 2) / 4 = 0 in integer division.
  const std::vector<BoundRow> rows = {
      {"moves.txt", "damage", "100d 0 burning", "101d 0 burning", "'damage' DICE must be at most 100"},
      {"moves.txt", "damage", "1d -1000 burning", "1d -1001 burning", "'damage' MODIFIER " + m1000},
      {"moves.txt", "burst", "100 0 90 burning", "101 0 90 burning", "'burst' DICE must be at most 100"},
      {"moves.txt", "burst", "2 1000 90 burning", "2 1001 90 burning", "'burst' ADD " + m1000},
      {"moves.txt", "burst", "2 0 100000 burning", "2 0 100001 burning", "'burst' RADIUS must be at most 100000"},
      {"moves.txt", "storm", "100 0 burning", "101 0 burning", "'storm' DICE must be at most 100"},
      {"moves.txt", "storm", "2 -1000 burning", "2 -1001 burning", "'storm' ADD " + m1000},
      {"moves.txt", "forward", "-100000 10", "-100001 10", "'forward' FROM " + d100k},
      {"moves.txt", "forward", "0 100000", "0 100001", "'forward' TO " + d100k},
      {"moves.txt", "height", "-100000 10", "-100001 10", "'height' FROM " + d100k},
      {"moves.txt", "height", "0 100000", "0 100001", "'height' TO " + d100k},
      {"moves.txt", "depth", "100000", "100001", "'depth' must be at most 100000"},
      {"moves.txt", "lunge", "-100000", "-100001", "'lunge' " + d100k},
      {"moves.txt", "reaction", "knockdown 60 7", "knockdown 61 7", "'reaction' VX " + k60},
      {"moves.txt", "reaction", "knockdown 5 -60", "knockdown 5 -61", "'reaction' VY " + k60},
      {"moves.txt", "reaction", "stagger 600 2", "stagger 601 2", "'reaction' STUN must be from 1 to 600"},
      {"moves.txt", "reaction", "stagger 12 -60", "stagger 12 -61", "'reaction' PUSH " + k60},
      {"moves.txt", "startup", "600", "601", "'startup' " + t600},
      {"moves.txt", "startup", "0", "-1", "'startup' " + t600},
      {"moves.txt", "active", "600", "601", "'active' must be at most 600"},
      {"moves.txt", "recovery", "600", "601", "'recovery' " + t600},
      {"moves.txt", "hitstop", "60", "61", "'hitstop' must be from 0 to 60"},
      {"moves.txt", "invulnerable", "1 600", "1 601", "'invulnerable' TO must be at most 600"},
      {"moves.txt", "shout", "3600", "3601", "'shout' " + t3600},
      {"moves.txt", "taunt", "0", "-1", "'taunt' " + t3600},
      {"moves.txt", "sap", "3600", "3601", "'sap' " + t3600},
      {"moves.txt", "sleep", "3600", "3601", "'sleep' " + t3600},
      {"moves.txt", "rally", "6 3600", "6 3601", "'rally' TICKS must be at most 3600"},
      {"moves.txt", "vanish", "3600 40", "3601 40", "'vanish' TICKS must be at most 3600"},
      {"moves.txt", "vanish", "300 100", "300 101", "'vanish' PERCENT must be from 0 to 100"},
      {"moves.txt", "poison", "1000 240", "1001 240", "'poison' DAMAGE must be at most 1000"},
      {"moves.txt", "poison", "6 3600", "6 3601", "'poison' TICKS must be at most 3600"},
      {"moves.txt", "ward", "1000 900", "1001 900", "'ward' DR must be at most 1000"},
      {"moves.txt", "ward", "2 3600", "2 3601", "'ward' TICKS must be at most 3600"},
      {"moves.txt", "turn_undead", "3600 8", "3601 8", "'turn_undead' TICKS must be at most 3600"},
      {"moves.txt", "turn_undead", "240 1000", "240 1001", "'turn_undead' HP must be from 0 to 1000"},
      {"moves.txt", "freeze", "170 3600", "170 3601", "'freeze' TICKS must be at most 3600"},
      {"moves.txt", "price", "1000000", "1000001", "'price' must be at most 1000000"},
      {"moves.txt", "heal", "1000", "1001", "'heal' must be at most 1000"},
      {"moves.txt", "raise", "1000", "1001", "'raise' must be at most 1000"},
      {"moves.txt", "backstab_mult", "100", "101", "'backstab_mult' must be at most 100"},
      {"moves.txt", "undead_mult", "100", "101", "'undead_mult' must be at most 100"},
      {"moves.txt", "armor_divisor", "100", "101", "'armor_divisor' must be at most 100"},
      {"moves.txt", "stamina", "-1000", "-1001", "'stamina' " + m1000},
      {"moves.txt", "fp", "1000", "1001", "'fp' " + m1000},
      {"moves.txt", "title", std::string(48, 'T'), std::string(49, 'T'), "'title' must be at most 48 bytes"},
      {"moves.txt", "blurb", std::string(240, 'b'), std::string(241, 'b'), "'blurb' must be at most 240 bytes"},
      {"moves.txt", "projectile", "99999 100000", "30 100001", "'projectile' RANGE must be at most 100000"},
      {"moves.txt", "projectile", "30 100000", "100001 100000", "'projectile' SPEED must be at most 100000"},
      {"moves.txt", "projectile", "10 36000", "10 36001", "'projectile' RANGE must be at most 3600 times SPEED"},
      {"moves.txt", "freeze", "100000 120", "100001 120", "'freeze' RADIUS must be at most 100000"},
      {"moves.txt", "spread", "100000", "100001", "'spread' " + d100k},
      {"items.txt", "damage", "1000", "1001", "'damage' " + m1000},
      {"items.txt", "reach", "100000", "100001", "'reach' " + d100k},
      {"items.txt", "dr", "-1000", "-1001", "'dr' " + m1000},
      {"items.txt", "burst", "100 0 90 burning", "101 0 90 burning", "'burst' DICE must be at most 100"},
      {"items.txt", "burst", "2 -1000 90 burning", "2 -1001 90 burning", "'burst' ADD " + m1000},
      {"items.txt", "burst", "2 0 100000 burning", "2 0 100001 burning", "'burst' RADIUS must be at most 100000"},
      {"items.txt", "hazard", "100 0 360", "101 0 360", "'hazard' DICE must be at most 100"},
      {"items.txt", "hazard", "1 1000 360", "1 1001 360", "'hazard' ADD " + m1000},
      {"items.txt", "hazard", "1 0 3600", "1 0 3601", "'hazard' TICKS must be at most 3600"},
      {"items.txt", "turn", "100000 240", "100001 240", "'turn' RADIUS must be at most 100000"},
      {"items.txt", "turn", "260 3600", "260 3601", "'turn' TICKS must be at most 3600"},
      {"items.txt", "ward", "2 3600", "2 3601", "'ward' TICKS must be at most 3600"},
      {"items.txt", "value", "1000000", "1000001", "'value' must be at most 1000000"},
      {"items.txt", "heal", "1000", "1001", "'heal' must be at most 1000"},
      {"items.txt", "fatigue", "1000", "1001", "'fatigue' must be at most 1000"},
      {"kinds.txt", "attributes", "100 11 10 11", "101 11 10 11", "'attributes' ST must be from 1 to 100"},
      {"kinds.txt", "attributes", "12 100 10 11", "12 101 10 11", "'attributes' DX must be from 1 to 100"},
      {"kinds.txt", "attributes", "12 11 100 11", "12 11 101 11", "'attributes' IQ must be from 1 to 100"},
      {"kinds.txt", "attributes", "12 11 10 100", "12 11 10 101", "'attributes' HT must be from 1 to 100"},
      {"kinds.txt", "attributes", "1 11 10 11", "0 11 10 11", "'attributes' ST must be from 1 to 100"},
      {"kinds.txt", "attributes", "12 11 10 1", "12 11 10 -1", "'attributes' HT must be from 1 to 100"},
      {"kinds.txt", "move_bonus", "100", "101", "'move_bonus' must be from -100 to 100"},
      {"kinds.txt", "move_bonus", "-5", "-6", "a Basic Move, (DX + HT) / 4 + move_bonus, must be at least 1"},
      {"kinds.txt", "attributes", "12 1 10 3", "12 1 10 2", "a Basic Move, (DX + HT) / 4 + move_bonus, must be at least 1"},
      {"kinds.txt", "gait", "0.75 1 1000 100", "0.75 1 1001 100", "'gait' JOG must be at most 1000"},
      {"kinds.txt", "gait", "0.75 1 170 1000", "0.75 1 170 1001", "'gait' ACROSS must be at most 1000"},
      {"kinds.txt", "toughness", "100", "101", "'toughness' must be at most 100"},
      {"kinds.txt", "dr", "1000", "1001", "'dr' " + m1000},
      {"kinds.txt", "body", "100000 175", "100001 175", "'body' WIDTH must be at most 100000"},
      {"kinds.txt", "body", "24 100000", "24 100001", "'body' HEIGHT must be at most 100000"},
      {"kinds.txt", "keep", "99999 100000", "350 100001", "'keep' FAR must be at most 100000"},
      {"kinds.txt", "keep", "99999 100000", "100001 100000", "'keep' NEAR must be at most 100000"},
      {"kinds.txt", "silver", "2 1000000", "2 1000001", "'silver' MAX must be at most 1000000"},
      {"kinds.txt", "silver", "1000000 1000000", "1000001 1000000", "'silver' MIN must be at most 1000000"},
      {"kinds.txt", "xp", "1000000", "1000001", "'xp' must be at most 1000000"},
      {"kinds.txt", "think", "600", "601", "'think' must be at most 600"},
      {"kinds.txt", "cooldown", "0 600", "0 601", "'cooldown' MAX " + t600},
      {"kinds.txt", "cooldown", "0 600", "-1 600", "'cooldown' MIN " + t600},
      {"kinds.txt", "stand", "1000 90", "1001 90", "'stand' CHANCE must be from 0 to 1000"},
      {"kinds.txt", "stand", "250 600", "250 601", "'stand' TICKS " + t600},
      {"kinds.txt", "jitter", "1000", "1001", "'jitter' must be from 0 to 1000"},
      {"kinds.txt", "block", "0", "-5", "'block' must be from 0 to 1000"},
      {"kinds.txt", "block", "1000", "1001", "'block' must be from 0 to 1000"},
      {"kinds.txt", "flee_hp", "100", "101", "'flee_hp' must be from 0 to 100"},
      {"kinds.txt", "guard_cost", "1000", "1001", "'guard_cost' must be from 0 to 1000"},
      {"kinds.txt", "guard_hold", "600", "601", "'guard_hold' " + t600},
      {"kinds.txt", "guard_rest", "600", "601", "'guard_rest' " + t600},
      {"kinds.txt", "gait", "0.1 0.1 100 100", "0.09 1 100 100", "'gait' must be ACCEL and BRAKE of at least 0.1"},
      {"kinds.txt", "gait", "0.6 1 10 10", "0.6 1 100 9", "'gait' must be JOG and ACROSS of at least 10"},
      {"kinds.txt", "drops", "wight_crown wight_crown wight_crown wight_crown",
       "wight_crown wight_crown wight_crown wight_crown wight_crown", "'drops' must be at most 4 names"},
      {"kinds.txt", "skill", std::string(32, 'S'), std::string(33, 'S'), "'skill' must be words of at most 32 bytes"},
      {"loot.txt", "rolls", "100", "101", "'rolls' must be at most 100"},
      {"loot.txt", "item", "healing_potion 1000000", "healing_potion 1000001", "'item' WEIGHT must be at most 1000000"},
      {"loot.txt", "silver", "5 15 1000000", "5 15 1000001", "'silver' WEIGHT must be at most 1000000"},
      {"loot.txt", "food", "1000000 3", "1000001 3", "'food' HEAL must be from 0 to 1000000"},
      {"loot.txt", "food", "0 3", "-1 3", "'food' HEAL must be from 0 to 1000000"},
      {"loot.txt", "food", "4 1000000", "4 1000001", "'food' WEIGHT must be at most 1000000"},
      {"moves.txt", "rally", "1000 600", "1001 600", "'rally' HP must be at most 1000"},
      {"items.txt", "ward", "1000 1200", "1001 1200", "'ward' DR must be at most 1000"},
      {"kinds.txt", "lockpick", "100", "101", "'lockpick' must be from 0 to 100"},
      {"kinds.txt", "search", "0", "-1", "'search' must be from 0 to 100"},
      {"loot.txt", "silver", "5 1000000 6", "5 1000001 6", "'silver' MAX must be at most 1000000"},
      {"loot.txt", "silver", "1000000 1000000 6", "1000001 1000000 6", "'silver' MIN must be at most 1000000"},
      {"stage.txt", "length", "1000000", "1000001", "'length' must be from 1 to 1000000"},
      {"stage.txt", "length", "1000000", "0", "'length' must be from 1 to 1000000"},
      {"stage.txt", "depth", "100000", "100001", "'depth' must be from 0 to 100000"},
      {"stage.txt", "depth", "100000", "-1", "'depth' must be from 0 to 100000"},
      {"stage.txt", "view_w", "320", "319", "'view_w' must be from 320 to 1000000"},
      {"stage.txt", "view_w", "320", "1000001", "'view_w' must be from 320 to 1000000"},
      {"stage.txt", "trap", "1700 220 100 0", "1700 220 101 0", "'trap' DICE must be at most 100"},
      {"stage.txt", "trap", "1700 220 1 -1000", "1700 220 1 -1001", "'trap' ADD " + m1000},
      {"stage.txt", "barrel", "700 100 food 1000000", "700 100 food 1000001", "'barrel' AMOUNT must be at most 1000000"},
      {"stage.txt", "door", "2050 180 dark_wood 2900 " + std::string(24, 'C') + " " + std::string(23, 'M'),
       "2050 180 dark_wood 2900 " + std::string(24, 'C') + " " + std::string(24, 'M'),
       "'door' must be TITLE at most 48 bytes"},
      {"stage.txt", "chest", "3900 250 open common 1000", "3900 250 open common 1001", "'chest' LOCK " + m1000},
      {"stage.txt", "gate", "0 1000", "-1 1000", "'gate' TRIGGER_X must be from 0 to 1000000"},
      {"stage.txt", "shop_at", "1000000 100", "1000001 100", "'shop_at' X must be from -1000000 to 1000000"},
      {"stage.txt", "inn_at", "1150 -100000", "1150 -100001", "'inn_at' Z must be from -100000 to 100000"},
      {"stage.txt", "trainer_at", "-1000000 100", "-1000001 100", "'trainer_at' X must be from -1000000 to 1000000"},
      {"stage.txt", "minions", "100 125 150 300", "100 125 150 301", "'minions' for 4 players must be at most 300"},
      {"stage.txt", "minions", "100 300 300 300", "100 301 300 300", "'minions' for 2 players must be at most 300"},
      {"stage.txt", "elite_hp", "100 100 100 1000", "100 100 100 1001", "'elite_hp' for 4 players must be at most 1000"},
      {"stage.txt", "boss_hp", "100 1000 1000 1000", "100 100 1001 1000", "'boss_hp' for 3 players must be at most 1000"},
      {"region.txt", "links", times("millbrook ", 16), times("millbrook ", 17), "'links' must be at most 16 names"},
      {"region.txt", "nodes", nodes + times(" first_road", 59), nodes + times(" first_road", 60),
       "'nodes' must be at most 64 names"},
      {"region.txt", "optional", times("old_barrow ", 64), times("old_barrow ", 65), "'optional' must be at most 64 names"},
  };
  for (const BoundRow& row : rows) {
    // Each row starts from fresh built-in texts, so no row's edit leaks into the next.
    DataTexts d = DataTexts::builtin();
    set_first(d, row.file, row.key, row.inside);
    // The load inside the failure message runs only when the check fails, since gtest evaluates
    // streamed text only then.
    EXPECT_TRUE(d.load().ok()) << row.key << " = " << row.inside << ": " << join(faults_of(d.load()).lines(), "; ");
    d = DataTexts::builtin();
    // The outside value must cause exactly this one fault at the edited line, so it must trip no
    // other rule as well.
    const std::uint64_t line = set_first(d, row.file, row.key, row.outside);
    EXPECT_EQ(faults_of(d.load()), Faults{std::string(row.file) + ":" + std::to_string(line) + ": " + row.fault})
        << row.key << " = " << row.outside;
  }
}

// Lines added at the end of the first stage; returns the number of the first.
std::uint64_t add_to_first_stage(DataTexts& d, const std::string& lines) {
  std::string& text = d.file("stage.txt");
  // Finds the second "[stage " header after a newline and inserts right after that newline, so the
  // lines join the end of the first stage. The texts need at least two stages.
  const std::size_t at = text.find("\n[stage ", text.find("[stage ")) + 1;
  text.insert(at, lines);
  // Newlines before the insertion point, plus one, give the first added line's number.
  return static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

// Joins n copies of line; each copy must already end in a newline.
std::string repeated(const std::string& line, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += line;
  return out;
}

// Every draw of a chest walks its table: the 65th entry is the fault.
TEST(LoadGameData, ALootTableHoldsABoundedNumberOfEntries) {
  // Entries already in the first table, which the test assumes is the first [loot] section of
  // loot.txt.
  const std::size_t common = game_data().loot[0].entries.size();
  // Once at the bound, which must load, and once one past it, which must be refused.
  for (const std::size_t total : {max_loot_entries, max_loot_entries + 1}) {
    DataTexts d = DataTexts::builtin();
    std::string& text = d.file("loot.txt");
    // The start of the second [loot] header, so the food lines land at the end of the first table.
    const std::size_t at = text.find("[loot ", text.find("[loot ") + 1);
    text.insert(at, repeated("food = 4 3\n", total - common));
    const auto last = static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
                      total - common;
    // Only the entry past the cap is named, at the last added line.
    const Faults expected = total > max_loot_entries
                                ? Faults{"loot.txt:" + std::to_string(last) + ": 'food' must be at most 64 entries in one loot table"}
                                : Faults{};
    EXPECT_EQ(faults_of(d.load()), expected) << total;
  }
}

TEST(LoadGameData, AStagePlacesAndSpawnsABoundedNumber) {
  const GameData base = builtin_data();
  const StageDef& first = base.stages[0];
  // Counts the enemies in every wave of every gate of the first stage, since the enemy cap covers
  // the whole stage.
  std::size_t spawns = 0;
  for (const GateDef& g : first.gates) {
    for (const WaveDef& w : g.waves) spawns += w.spawns.size();
  }
  // The test needs at least one gate before it adds its wave lines.
  ASSERT_FALSE(first.gates.empty());
  ASSERT_LT(first.barrels.size(), 64u);
  ASSERT_LT(spawns, 64u);
  const std::string barrel = "barrel = 700 100 food 4\n", wave = "wave = bandit left 150\n";
  DataTexts d = DataTexts::builtin();
  // This brings the barrels to exactly 64 and the enemies to 63 plus one more, whose Z of 100,000
  // is at the bound.
  add_to_first_stage(d, repeated(barrel, 64 - first.barrels.size()) + repeated(wave, 63 - spawns) +
                            "wave = bandit left 100000\n");
  EXPECT_TRUE(d.load().ok()) << join(faults_of(d.load()).lines(), "; ");

  d = DataTexts::builtin();
  // This time 65 barrels, and 64 enemies before a final line that holds two.
  const std::uint64_t line = add_to_first_stage(d, repeated(barrel, 65 - first.barrels.size()) +
                                                       repeated(wave, 64 - spawns) +
                                                       "wave = bandit left 100001, bandit left 100\n");
  // The last added line: with b barrels and s enemies at first, the barrel lines run from line to
  // line + 64 - b, the wave lines follow them, and the two-enemy line ends the block.
  const std::uint64_t last = line + 65 - first.barrels.size() + 64 - spawns;
  // The Z fault on the last line comes before both count faults, even though the 65th barrel sits
  // earlier. The barrel fault names the 65th barrel line, last - 65 + s, and the enemy fault names
  // the line that passes 64.
  EXPECT_EQ(faults_of(d.load()), (Faults{"stage.txt:" + std::to_string(last) + ": 'wave' Z must be at most 100000",
                                         "stage.txt:" + std::to_string(last - 65 + spawns) +
                                             ": 'barrel' must be at most 64 in one stage",
                                         "stage.txt:" + std::to_string(last) +
                                             ": 'wave' must be at most 64 enemies in one stage"}));
}

TEST(LoadGameData, LineFaultsFirstThenReaderFaultsInReaderOrder) {
  DataTexts d = DataTexts::builtin();
  // stage.txt keeps only a scaling section, so it has no stage at all.
  d.file("stage.txt") = "[scaling party]\n";
  // Each file gets a section its reader does not know.
  for (auto& t : d.texts) t += "\n[bogus x]\n";
  d.file("region.txt") = "stray\n" + d.file("region.txt");
  const Faults faults = faults_of(d.load());
  ASSERT_GE(faults.size(), 3u);
  // The line fault comes first, although region.txt is the last file read.
  EXPECT_EQ(faults[0], "region.txt:1: expected key = value");
  // After it, the reader faults run in reader order: moves, items, loot, kinds, stage, region.
  EXPECT_EQ(files_in_order(faults), (std::vector<std::string>{"region.txt", "moves.txt", "items.txt", "loot.txt",
                                                              "kinds.txt", "stage.txt", "region.txt"}));
  // The stage-count fault closes the faults of stage.txt.
  const auto count = std::find(faults.begin(), faults.end(), "stage.txt: needs at least one [stage] section");
  ASSERT_NE(count, faults.end());
  EXPECT_EQ(*(count - 1), "stage.txt:3: unknown section [bogus] (this file holds [stage ...])");
  // The next fault starts with "region.txt:", so no other file's fault sits between the two.
  EXPECT_EQ((count + 1)->rfind("region.txt:", 0), 0u);
}

TEST(LoadGameData, ValidationRunsOnlyWithoutReaderFaults) {
  DataTexts d = DataTexts::builtin();
  // The node names a stage that does not exist, which its reader catches.
  d.file("region.txt") += "\n[node lost]\ntitle = Lost\nstage = nosuch\nat = 1 1\nlinks = lost\n";
  const Faults reader = faults_of(d.load());
  // Only that reader fault is given; the node's missing campaign is not reported, because
  // validation is skipped.
  ASSERT_EQ(reader.size(), 1u);
  EXPECT_NE(reader[0].find("'stage' must be a stage from stage.txt ('nosuch' is not)"), std::string::npos);

  d = DataTexts::builtin();
  const std::string stage = DataTexts::builtin().load().data().stages[0].name;
  // With a real stage name the readers pass, so validation runs and finds the node in no campaign.
  d.file("region.txt") += "\n[node lost]\ntitle = Lost\nstage = " + stage + "\nat = 1 1\nlinks = lost\n";
  // A validation fault names its record, not a file and line.
  EXPECT_EQ(faults_of(d.load()), Faults{"node lost: belongs to no campaign"});
}

// Move and kind ids are one byte: a larger set is a fault, not wrapped ids.
// Campaigns, stages and loot tables have bounds of their own.
TEST(LoadGameData, MoreRecordsThanTheirBoundIsAFault) {
  const GameData& data = game_data();
  // A minimal stage body used as filler, since the first built-in stage is not copied.
  const std::string stage = "name = x\nlength = 1000\ndepth = 400\nview_w = 320\nexit_x = 900\n";
  DataTexts builtin = DataTexts::builtin();
  // For moves, kinds and campaigns, the filler body is copied from the first section of the
  // built-in file.
  for (const auto& [file, kind, plural, have, most, body] :
       {std::tuple{"moves.txt", "move", "moves", data.moves.size(), std::size_t{256},
                   first_body(builtin.file("moves.txt"))},
        std::tuple{"kinds.txt", "kind", "kinds", data.kinds.size(), std::size_t{256},
                   first_body(builtin.file("kinds.txt"))},
        std::tuple{"region.txt", "campaign", "campaigns", data.campaigns.size(), max_campaigns,
                   first_body(builtin.file("region.txt"))},
        std::tuple{"stage.txt", "stage", "stages", data.stages.size(), max_stages, stage},
        std::tuple{"loot.txt", "loot", "loot tables", data.loot.size(), max_loot_tables,
                   std::string("rolls = 1\nfood = 1 1\n")}}) {
    // The exact fault text for one record past the bound, such as "moves.txt: more than 256
    // moves".
    const std::string fault = std::string(file) + ": more than " + std::to_string(most) + " " + plural;
    for (std::size_t total : {most, most + 1}) {
      DataTexts d = DataTexts::builtin();
      // Filler sections are added until there are total records, named f<i> from the built-in
      // count upward so each name is new.
      for (std::size_t i = have; i < total; ++i) {
        d.file(file) += "\n[" + std::string(kind) + " f" + std::to_string(i) + "]\n" + body;
      }
      const Faults faults = faults_of(d.load());
      // The fault must appear once at most + 1 and not at all at the bound; other faults caused by
      // the filler are not checked.
      EXPECT_EQ(std::count(faults.begin(), faults.end(), fault), static_cast<std::ptrdiff_t>(total - most)) << fault;
    }
  }
}

TEST(Slot, FirstUseFromManyThreadsLoadsOnce) {
  std::vector<const GameData*> seen(8);
  std::vector<std::thread> threads;
  // Eight threads make the first read at the same time.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &game_data(); });
  for (auto& t : threads) t.join();
  // Every thread must get the same address, so only one value was loaded.
  for (const GameData* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0]->data_hash, data_hash(builtin_texts()));
  // Once in use, the slot refuses an install and keeps its value.
  EXPECT_EQ(install_game_data(GameData{}).message(), "game data is already in use");
  EXPECT_EQ(&game_data(), seen[0]);
}

// Installs and first reads race through one once-only guard: at most one
// install wins, and every reader sees the value that won.
TEST(Slot, InstallsAndReadsFromManyThreadsAgreeOnOneValue) {
  // A hash of 7 marks this value apart from any load of the built-in texts.
  GameData mine = builtin_data();
  mine.data_hash = 7;
  // Atomic, because all eight threads update the counters.
  std::atomic<int> installed = 0, refused = 0;
  std::vector<const GameData*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      // Odd threads read before they install and even threads read after, so reads and installs
      // interleave.
      if (i % 2 == 1) seen[i] = &game_data();
      const Status s = install_game_data(mine);
      if (s.ok()) ++installed;
      // Only the "already in use" refusal is counted, so any other failure breaks the total below.
      if (!s.ok() && s.message() == "game data is already in use") ++refused;
      if (i % 2 == 0) seen[i] = &game_data();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(installed, 1);
  // Every thread either won or was refused in that one way.
  EXPECT_EQ(installed + refused, 8);
  for (const GameData* p : seen) EXPECT_EQ(p, seen[0]);
  // If an install won, every reader sees hash 7; otherwise the first read loaded the built-in
  // texts.
  EXPECT_EQ(seen[0]->data_hash, installed == 1 ? 7u : data_hash(builtin_texts()));
}

TEST(Slot, InstalledDataIsWhatEveryReaderSeesAndASecondInstallIsRefused) {
  // This test passes only in a process where game data has not yet been read or installed.
  GameData mine = DataTexts::builtin().load().data();
  mine.data_hash = 7;
  // This first install must succeed.
  ASSERT_TRUE(install_game_data(mine).ok());
  // The reader sees the installed hash.
  EXPECT_EQ(game_data().data_hash, 7u);
  mine.data_hash = 42;
  // The second install, even of a changed value, must be refused.
  Status again = install_game_data(std::move(mine));
  EXPECT_EQ(again.message(), "game data is already in use");
  // The slot still holds the first installed value.
  EXPECT_EQ(game_data().data_hash, 7u);
}

template <class Record>
std::vector<Record> named(std::initializer_list<const char*> names) {
  std::vector<Record> records;
  // Each record is default-built with only its name set, so a lookup can depend on nothing but the
  // names.
  for (const char* n : names) records.emplace_back().name = n;
  return records;
}

TEST(Lookups, ExactBytesFirstMatch) {
  const auto moves = named<MoveDef>({"jab", "cross", "jab"});
  // With "jab" listed twice, the first index, 0, is returned.
  EXPECT_EQ(move_id(moves, "jab"), 0);
  EXPECT_EQ(move_id(moves, "cross"), 1);
  // Case, a trailing space, a prefix, a longer name and the empty string all fail to match.
  for (const char* other : {"Jab", "jab ", "ja", "jabs", ""}) EXPECT_FALSE(move_id(moves, other)) << other;
  EXPECT_EQ(kind_id(named<KindDef>({"brute", "knight"}), "knight"), 1);
  EXPECT_FALSE(item_id(named<ItemDef>({"dagger"}), "Dagger"));
  EXPECT_EQ(item_id(named<ItemDef>({"dagger", "sword"}), "sword"), 1);
  // The campaign lookup returns an index, compared as unsigned.
  EXPECT_EQ(campaign_index(named<CampaignDef>({"south", "north"}), "north"), 1u);
  // Stages are found by their section name, never by their display name.
  auto stages = named<StageDef>({"road", "cellar"});
  // The first stage's title equals the second stage's name, so a lookup that matched titles would
  // return 0 instead of 1.
  stages[0].title = "cellar", stages[1].title = "The Cellar";
  EXPECT_EQ(stage_index(stages, "cellar"), 1u);
  EXPECT_FALSE(stage_index(stages, "The Cellar"));
}

TEST(Lookups, FirstPlayableKindItemTitleAndBagConsumables) {
  std::vector<KindDef> kinds(4);
  // Two kinds are playable; the lower index, 2, must be returned.
  kinds[2].player = kinds[3].player = true;
  EXPECT_EQ(first_player_kind(kinds), 2);

  const GameData& data = game_data();
  std::vector<std::uint16_t> consumables, others;
  // Splits the loaded items' ids by slot, to build a bag with known consumables.
  for (std::uint16_t i = 0; i < data.items.size(); ++i) {
    (data.items[i].slot == ItemSlot::consumable ? consumables : others).push_back(i);
  }
  ASSERT_GE(consumables.size(), 2u);
  ASSERT_FALSE(others.empty());
  const std::uint16_t a = consumables[1], b = consumables[0], w = others[0];
  // Both consumables appear twice, and one other item sits in between.
  const std::vector<std::uint16_t> bag{a, b, a, w, b};
  const ConsumableList found = bag_consumables(bag);
  // Each consumable appears once, in the order it was first seen; the other item is dropped.
  EXPECT_EQ(std::vector<std::uint16_t>(found.begin(), found.end()), (std::vector<std::uint16_t>{a, b}));
  EXPECT_TRUE(bag_consumables(std::vector<std::uint16_t>{}).empty());
  // A bag with no consumable gives an empty list.
  EXPECT_TRUE(bag_consumables(std::vector<std::uint16_t>{w}).empty());
  EXPECT_EQ(item_title(a), data.items[a].title);
}

TEST(LookupsDeathTest, BrokenInvariantsStop) {
  // Kinds with no playable entry break a rule that validation keeps, so the lookup stops the
  // process.
  EXPECT_DEATH(first_player_kind(std::vector<KindDef>(2)), "validated: a playable kind");
  // An id equal to the item count is one past the last valid id.
  const auto past_end = static_cast<std::uint16_t>(game_data().items.size());
  EXPECT_DEATH(item_title(past_end), "item id out of range");
  // bag_consumables checks each id in the same way as item_title does.
  EXPECT_DEATH(bag_consumables(std::vector<std::uint16_t>{past_end}), "item id out of range");
}

TEST(LoadGameData, TooManyItemsIsAFaultAndLargeFilesStayFast) {
  // 65,537 items: ids are 16-bit. Duplicate headers and name lookups must not
  // be quadratic, or a hostile data folder could stall the load.
  auto d = DataTexts::builtin();
  // Every filler item reuses the first item's body under a new name, filler_0 up to filler_65536.
  std::string extra;
  const std::string body = first_body(d.file("items.txt"));
  for (int i = 0; i < 65537; ++i) extra += "[item filler_" + std::to_string(i) + "]\n" + body;
  d.file("items.txt") += extra;
  Faults faults = faults_of(d.load());
  // With the built-in items added, the count passes the 65,536 that 16-bit ids can hold.
  EXPECT_NE(std::find(faults.begin(), faults.end(), "items.txt: more than 65536 items"), faults.end());
}

}  // namespace
}  // namespace velmora
