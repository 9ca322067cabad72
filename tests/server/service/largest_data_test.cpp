// The largest data set the checks let through, played through the request
// protocol: every number a tick's cost depends on at its limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/base/panic.h"
#include "core/base/text.h"
#include "core/bot/bot.h"
#include "core/data/game_data.h"
#include "core/rules/sim.h"
#include "server/service/protocol.h"
#include "web/json_parser.h"
#include "tests/support/service.h"
#include "tests/support/support.h"

namespace velmora {
namespace {

using Words = std::vector<std::string>;

// Rewrites the value of every "KEY = ..." line in text[from, to).
void rewrite(std::string& text, const std::string& key, const std::function<std::string(Words)>& to,
             std::size_t from = 0, std::size_t until = std::string::npos) {
  std::size_t at = from;
  while ((at = text.find("\n" + key + " = ", at)) != std::string::npos && at < until) {
    const std::size_t start = at + 1 + key.size() + 3;
    const std::size_t end = text.find('\n', start);
    Words words;
    for (std::string_view w : split_words(std::string_view(text).substr(start, end - start))) words.emplace_back(w);
    const std::string value = to(words);
    if (until != std::string::npos) until += value.size() - (end - start);
    text.replace(start, end - start, value);
    at = start;
  }
}

std::string joined(const Words& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Sets KEY of the section that begins with `header` (added when missing).
void set_in(std::string& text, const std::string& header, const std::string& key, const std::string& value) {
  const std::size_t start = text.find(header);
  const std::size_t end = std::min(text.find("\n[", start + 1), text.size());
  const std::size_t at = text.find("\n" + key + " = ", start);
  if (at < end) {
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, key + " = " + value);
  } else {
    text.insert(start + header.size(), "\n" + key + " = " + value);
  }
}

// The projectile storm: archers that think every tick, never wait, and loose
// a three-way shot every tick that flies the longest flight a shot may (a
// centimetre a tick for a minute) at a height that meets nobody.
void storm(testing::DataTexts& d) {
  std::string& moves = d.file("moves.txt");
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"startup", "0"}, {"active", "1"}, {"recovery", "0"},
                                   {"projectile", "1 " + std::to_string(max_lasting_ticks)}, {"spread", "40"},
                                   {"height", "99000 100000"}}) {
    set_in(moves, "[move arrow_shot]", key, value);
  }
  std::string& kinds = d.file("kinds.txt");
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"think", "1"}, {"cooldown", "0 0"}, {"boss", "yes"}}) {
    set_in(kinds, "[kind archer]", key, value);
  }
}

// Dice, radii and hazards at their limits, the projectile storm above; the
// first stage with all the enemies a stage may write in its first wave, as
// many barrels as it may place, traps at their limits, and the party scaling
// at its limits.
testing::DataTexts largest_texts() {
  testing::DataTexts d = testing::DataTexts::builtin();
  storm(d);
  const std::string dice = std::to_string(max_dice), add = std::to_string(max_modifier);
  const std::string radius = std::to_string(max_distance_cm);
  for (const char* file : {"moves.txt", "items.txt"}) {
    rewrite(d.file(file), "burst", [&](Words w) { return joined({dice, add, radius, w[3]}); });
  }
  rewrite(d.file("moves.txt"), "storm", [&](Words w) { return joined({dice, add, w[2]}); });
  rewrite(d.file("moves.txt"), "damage", [&](Words w) {
    if (w[0].back() == 'd') w[0] = dice + "d";
    return joined(w);
  });
  rewrite(d.file("items.txt"), "hazard", [&](Words) { return joined({dice, add, std::to_string(max_lasting_ticks)}); });

  std::string& stage = d.file("stage.txt");
  const std::string pct = std::to_string(max_minions_pct), hp = std::to_string(max_hp_pct);
  rewrite(stage, "minions", [&](Words) { return joined({"100", pct, pct, pct}); });
  for (const char* key : {"elite_hp", "boss_hp"}) rewrite(stage, key, [&](Words) { return joined({"100", hp, hp, hp}); });
  rewrite(stage, "trap", [&](Words w) { return joined({w[0], w[1], dice, add}); });
  const std::size_t first = stage.find("[stage ");
  const std::size_t end = stage.find("\n[stage ", first);
  std::size_t waves = 0, barrels = 0;
  rewrite(stage, "wave", [&](Words w) { return ++waves, joined(w); }, first, end);
  rewrite(stage, "barrel", [&](Words w) { return ++barrels, joined(w); }, first, end);
  bool first_wave = true;
  rewrite(stage, "wave", [&](Words) {
    std::string spawns = "bandit left 150";
    if (!first_wave) return spawns;
    first_wave = false;
    for (std::int64_t i = 1; i < max_stage_spawns - static_cast<std::int64_t>(waves - 1); ++i) {
      spawns += i % 3 == 0 ? ", archer right 300" : (i % 2 == 0 ? ", bandit right 200" : ", wolf left 250");
    }
    return spawns;
  }, first, end);
  std::string more;
  for (std::int64_t i = static_cast<std::int64_t>(barrels); i < max_stage_placed; ++i) {
    more += "barrel = " + std::to_string(300 + 50 * i) + " " + std::to_string(60 + 4 * i) + " food 4\n";
  }
  stage.insert(stage.find("\n[stage ", first) + 1, more);
  return d;
}

class LargestData : public ::testing::Environment {
  void SetUp() override {
    DataLoad load = largest_texts().load();
    if (!load.ok()) panic("the largest data set must load: " + join(load.faults().lines(), "; "));
    VELMORA_CHECK(install_game_data(std::move(load.data())).ok(), "the test data must install");
  }
};
::testing::Environment* const largest = ::testing::AddGlobalTestEnvironment(new LargestData);

std::size_t actors_in(const std::string& text) {
  JsonCursor cursor{text, 0};
  const auto parsed = json_parse(cursor);
  if (!parsed) return 0;
  const JsonValue& reply = *parsed;
  const JsonValue* state = reply.get("state");
  const JsonValue* actors = state != nullptr ? state->get("actors") : nullptr;
  return actors != nullptr && actors->as_arr() != nullptr ? actors->as_arr()->size() : 0;
}

// The time of one tick alone, on a copy of the game with the words the bots
// would send.
std::chrono::steady_clock::duration tick_alone(const World& game) {
  World copy = world_clone(game);
  std::vector<Buttons> words;
  for (std::size_t slot = 0; slot < 4; ++slot) words.push_back(bot_input(copy, slot));
  const auto start = std::chrono::steady_clock::now();
  tick(copy, words);
  return std::chrono::steady_clock::now() - start;
}

// Four bots play the first stage tick by tick: the first wave brings every
// enemy a stage may write, tripled, its archers shoot a storm, and every blow
// rolls the most dice. A tick stays well under a millisecond, a whole request
// inside a 60 Hz frame, and a reply under its bound.
TEST(LargestData, FourBotsPlayTheFirstStageInsideAFrameATick) {
  testing::Service s;
  ASSERT_EQ(s.message("new 38 4 fighter thief wizard cleric"), "new game");
  ASSERT_EQ(s.message("debug on"), "debug on");
  for (int slot = 0; slot < 4; ++slot) s.ask("boost " + std::to_string(slot) + " specials");
  constexpr int ticks = 600;
  std::chrono::steady_clock::duration slowest{}, slowest_tick{}, all{}, all_ticks{};
  std::size_t most = 0, largest_reply = 0, most_shots = 0;
  for (int t = 0; t < ticks; ++t) {
    ASSERT_TRUE(s.state.game.has_value());
    const auto alone = tick_alone(*s.state.game);
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = handle_request(s.state, "tick bot bot bot bot");
    const auto request = std::chrono::steady_clock::now() - start;
    largest_reply = std::max(largest_reply, reply.size());
    most_shots = std::max(most_shots, s.state.game->projectiles.size());
    slowest_tick = std::max(slowest_tick, alone);
    slowest = std::max(slowest, request);
    all_ticks += alone;
    all += request;
    most = std::max(most, actors_in(reply));
  }
  EXPECT_GE(most, static_cast<std::size_t>(4 + max_stage_spawns * 2)) << "the first wave was not reached";
  EXPECT_EQ(most_shots, max_live_projectiles) << "the storm filled the stage";
  EXPECT_LT(largest_reply, std::size_t{1} << 20) << "largest reply";
  EXPECT_LT(handle_request(s.state, "state").size(), std::size_t{1} << 20) << "state view";
  EXPECT_LT(handle_request(s.state, "run 600").size(), std::size_t{1} << 20) << "a run's events";
#ifdef NDEBUG
  // Measured near 0.2 ms a tick and 3 ms a request (the view of 181 actors
  // and four bots' choices). The means are held, not the slowest, which a
  // busy machine may stretch with one preemption.
  EXPECT_LT(all_ticks / ticks, std::chrono::milliseconds(1)) << "mean tick";
  EXPECT_LT(all / ticks, std::chrono::milliseconds(16)) << "mean tick request";
  // The slowest of 600 with room for a preemption or two of a busy machine.
  EXPECT_LT(slowest_tick, std::chrono::milliseconds(50)) << "slowest tick";
#endif
  const auto us = [](auto d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  std::printf("largest data: %zu actors, %zu shots, mean tick %lld us, slowest tick %lld us, mean request %lld us, "
              "slowest tick request %lld us, largest reply %zu bytes\n",
              most, most_shots, us(all_ticks / ticks), us(slowest_tick), us(all / ticks), us(slowest), largest_reply);
}

}  // namespace
}  // namespace velmora
