/*
 * Answers the questions a bot's decision code asks about the world: which actor to attack, how
 * many foes stand in a line, radius or lane, whether an ally or a boss is hurt, which pickup or
 * prop to reach, and where to travel. A BotView bundles the World with the bot's actor and caches
 * its floor point, the camera column, half the view width and the margin, and it counts the nearby
 * foes when built. Every search filters actors through in_set's nested foe sets and then either
 * counts them or picks one by a measure through lowest, where ties go to the lowest actor id.
 * Positions are floored to integers before any comparison.
 */
#include "core/bot/bot_searches.h"

#include <cstdlib>
#include <limits>

#include "core/base/clamp.h"
#include "core/world/actor.h"

namespace velmora {

namespace {

// A foe counts towards BotView::near when it lies inside this box around the bot, which is wider
// along x than in depth.
constexpr std::int64_t near_dx = 149;
constexpr std::int64_t near_dz = 59;
// The margin is half the view width less this inset, so a pickup or prop is only sought this far
// inside the screen edge. For example, view_w 400 gives half_view 200 and margin 140.
constexpr std::int64_t margin_inset = 60;
// A Manhattan distance, used by nearest_shooter.
constexpr std::int64_t shooter_reach = 449;
// A lane target must be within lane_dz of the bot in depth and at least lane_min away along x.
constexpr std::int64_t lane_dz = 15;
constexpr std::int64_t lane_min = 150;
constexpr std::int64_t lane_short = 50;  // a shot is aimed this far inside its range
// Measured along x only, with no depth limit, when ally_in_danger looks for foes pressing a hurt
// ally.
constexpr std::int64_t danger_dx = 149;
constexpr std::int64_t target_far = 151;  // from here the focus may pick another target
constexpr std::int64_t trap_guard_dx = 119;  // a seen trap this close keeps the bot off a pickup or barrel
constexpr std::int64_t trap_guard_dz = 139;

// Manhattan distance, not Euclidean: (0,0) to (3,4) gives 7.
std::int64_t distance(FloorPoint a, FloorPoint b) { return abs64(a.x - b.x) + abs64(a.z - b.z); }

// Compares squared Euclidean distances, so no square root is needed, and the sign of radius is
// ignored. With radius 5 the point (3,4) is inside, since 9 + 16 = 25 <= 25.
bool in_radius(FloorPoint centre, FloorPoint p, std::int64_t radius) {
  const std::int64_t dx = p.x - centre.x;
  const std::int64_t dz = p.z - centre.z;
  const std::int64_t r = abs64(radius);
  return dx * dx + dz * dz <= r * r;
}

bool is_state(const Actor& a, ActorState s) { return a.state == s; }

// An actor still getting up counts as lying, so it is passed over in the same way as one that is
// down.
bool lying(const Actor& a) { return is_state(a, ActorState::down) || is_state(a, ActorState::getup); }

// The index of the best actor by a measure among those that pass a test;
// the first (lowest id) of equals wins.
template <class Keep, class Measure>
std::optional<std::size_t> lowest(const World& world, Keep keep, Measure measure) {
  // The first kept actor always replaces the start value because best is still empty, so even an
  // actor measured at the int64 maximum can be returned.
  std::optional<std::size_t> best;
  std::int64_t best_value = std::numeric_limits<std::int64_t>::max();
  std::uint16_t best_id = 0;
  for (std::size_t i = 0; i < world.actors.size(); ++i) {
    const Actor& a = world.actors[i];
    if (!keep(a)) continue;
    const std::int64_t value = measure(a);
    // Ties go to the lower actor id rather than to the lower index, so the result does not depend
    // on the order of the actor list.
    if (!best || value < best_value || (value == best_value && a.id < best_id)) {
      best = i;
      best_value = value;
      best_id = a.id;
    }
  }
  return best;
}

template <class Keep>
std::int64_t count(const World& world, Keep keep) {
  std::int64_t n = 0;
  for (const Actor& a : world.actors) n += keep(a) ? 1 : 0;
  return n;
}

// No seen trap of the stage lies within the guard box around (x, z).
bool clear_of_seen_traps(const World& world, FloorPoint p) {
  // The scan stops at the shorter of the stage's traps and trap_states, so a trap with no state
  // entry is never treated as seen.
  const std::vector<TrapDef>& traps = world.stage().traps;
  for (std::size_t i = 0; i < traps.size() && i < world.trap_states.size(); ++i) {
    if (world.trap_states[i].state != trap_seen) continue;
    // The guard is a box, not a circle: both axes are tested separately against their own bound.
    if (abs64(traps[i].x - p.x) <= trap_guard_dx && abs64(traps[i].z - p.z) <= trap_guard_dz) return false;
  }
  return true;
}

// The x is floored before it is compared with the camera column.
bool in_margin(const BotView& view, Fx x) { return abs64(x.floor_int() - view.camera_x) <= view.margin; }

// Food is wanted only while the bot is below full hp, silver always, and items never; a tag
// outside the switch also gives false.
bool wanted(const BotView& view, const PickupContent& content) {
  switch (content.tag) {
    case PickupTag::food: return view.bot.hp < view.bot.hp_max;
    case PickupTag::silver: return true;
    case PickupTag::item: return false;
  }
  return false;
}

// The lever ahead of the bot that still closes a barrier.
std::optional<std::size_t> lever_to_pull(const World& world, std::int64_t bot_x) {
  const std::vector<LeverDef>& levers = world.stage().levers;
  // Only the levers that have both a definition and a pulled flag are considered.
  const std::size_t n = std::min(levers.size(), world.levers_pulled.size());
  // A barrier that one pulled lever has already opened needs no other lever, even if several
  // levers share its barrier_x.
  auto opened_by_another = [&](std::int32_t barrier_x) {
    for (std::size_t j = 0; j < n; ++j) {
      if (world.levers_pulled[j] == 1 && levers[j].barrier_x == barrier_x) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    // Pulled levers are skipped, and so are levers whose barrier is at or behind the bot's x; the
    // first remaining lever in list order wins.
    if (world.levers_pulled[i] != 0 || levers[i].barrier_x <= bot_x) continue;
    if (!opened_by_another(levers[i].barrier_x)) return i;
  }
  return std::nullopt;
}

bool remembered(const World& world, std::uint64_t stage) {
  // A stage index past the memory list counts as not remembered, so best_door treats it as unseen.
  return stage < world.stage_memory.size() && world.stage_memory[stage].has_value();
}

// A stage not yet seen beats one the party has been to, then the nearer end
// of the stage, then the list order. Secret passages count once found.
std::optional<std::size_t> best_door(const World& world) {
  const std::vector<DoorDef>& doors = world.stage().doors;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < doors.size(); ++i) {
    // A door without a state entry counts as not found, so a secret door beyond door_states is
    // always skipped.
    const bool found = i < world.door_states.size() && world.door_states[i].found != 0;
    if (doors[i].secret && !found) continue;
    if (!best) {
      best = i;
      continue;
    }
    const DoorDef& b = doors[*best];
    const bool fresh = !remembered(world, doors[i].area);
    const bool best_fresh = !remembered(world, b.area);
    // The strict x comparison keeps the earlier door when two equally fresh doors share an x. For
    // example, an unseen door at x 900 beats a remembered door at x 200.
    if ((fresh && !best_fresh) || (fresh == best_fresh && doors[i].x < b.x)) best = i;
  }
  return best;
}

}  // namespace

FloorPoint floor_point(const Actor& actor) { return FloorPoint{actor.x.floor_int(), actor.z.floor_int()}; }

// For example, view_w 400 with camera_x 1000 gives half_view 200 and margin 140, so in_margin
// accepts floored x values from 860 to 1140.
BotView::BotView(const World& w, const Actor& b)
    : world(w),
      bot(b),
      at(floor_point(b)),
      camera_x(w.camera_x.floor_int()),
      half_view(w.view_w / 2),
      margin(w.view_w / 2 - margin_inset) {
  // Computed in the body, after every member above has been initialised, because in_set is handed
  // the whole view.
  near = count(world, [&](const Actor& a) {
    const FloorPoint p = floor_point(a);
    return in_set(*this, a, FoeSet::foes) && abs64(p.x - at.x) <= near_dx && abs64(p.z - at.z) <= near_dz;
  });
}

// The sets nest: candidates and on_screen narrow foes, standing narrows on_screen, and common
// narrows standing. Team 0 is the players' side, so a foe is any live actor on another team.
bool in_set(const BotView& view, const Actor& a, FoeSet set) {
  switch (set) {
    case FoeSet::foes: return a.team != 0 && a.live();
    case FoeSet::candidates: return in_set(view, a, FoeSet::foes) && !lying(a);
    case FoeSet::on_screen:
      return in_set(view, a, FoeSet::foes) && abs64(a.x.floor_int() - view.camera_x) <= view.half_view;
    case FoeSet::standing:
      return in_set(view, a, FoeSet::on_screen) && !lying(a) && !is_state(a, ActorState::fall);
    case FoeSet::common: {
      if (!in_set(view, a, FoeSet::standing)) return false;
      const KindDef& k = kind_by_id(a.kind);
      return !k.boss && !k.elite;
    }
  }
  return false;
}

// Lying, invulnerable and dead actors are skipped, and so is a falling actor that has taken two or
// more juggle hits.
bool targetable(const Actor& a) {
  if (!a.live() || lying(a) || a.invuln != 0) return false;
  return !(is_state(a, ActorState::fall) && a.juggle >= 2);
}

bool live_player(const Actor& a) { return a.team == 0 && a.live(); }

std::optional<std::size_t> nearest_by_distance(const BotView& view, FoeSet set, FloorPoint from) {
  return lowest(
      view.world, [&](const Actor& a) { return in_set(view, a, set); },
      [&](const Actor& a) { return distance(floor_point(a), from); });
}

std::optional<std::size_t> weakest_ally(const BotView& view) {
  return lowest(
      view.world,
      [&](const Actor& a) {
        // Only other live players strictly below half hp qualify; the measure is their hp
        // percentage, so the most hurt ally wins. For example, 30 of 80 hp measures 37.
        return live_player(a) && a.id != view.bot.id && 2 * std::int64_t{a.hp} < a.hp_max;
      },
      [](const Actor& a) { return 100 * std::int64_t{a.hp} / std::max<std::int64_t>(a.hp_max, 1); });
}

std::optional<std::size_t> nearest_shooter(const BotView& view) {
  return lowest(
      view.world,
      [&](const Actor& a) {
        // A shooter must be standing, have the ranged or caster role, be on screen, and be within
        // shooter_reach of the bot.
        if (!in_set(view, a, FoeSet::candidates)) return false;
        const AiRole role = kind_by_id(a.kind).role;
        if (role != AiRole::ranged && role != AiRole::caster) return false;
        return abs64(a.x.floor_int() - view.camera_x) <= view.half_view &&
               distance(floor_point(a), view.at) <= shooter_reach;
      },
      [&](const Actor& a) { return distance(floor_point(a), view.at); });
}

std::optional<std::size_t> nearest_in_band(const BotView& view, std::int64_t depth) {
  // A shallow depth still gets a band of 40; otherwise the band is depth + 20, so depth 30 gives
  // 50. Unlike the other searches, this one also accepts off-screen foes.
  const std::int64_t band = depth <= 20 ? 40 : depth + 20;
  return lowest(
      view.world,
      [&](const Actor& a) { return in_set(view, a, FoeSet::foes) && abs64(a.z.floor_int() - view.at.z) <= band; },
      [&](const Actor& a) { return abs64(a.x.floor_int() - view.at.x); });
}

std::optional<std::size_t> nearest_in_depth(const BotView& view, std::int64_t depth) {
  return lowest(
      view.world,
      [&](const Actor& a) {
        return in_set(view, a, FoeSet::on_screen) && abs64(a.z.floor_int() - view.at.z) <= depth + 10;
      },
      [&](const Actor& a) { return abs64(a.x.floor_int() - view.at.x); });
}

std::optional<std::size_t> nearest_in_lane(const BotView& view, std::int64_t range) {
  return lowest(
      view.world,
      [&](const Actor& a) {
        if (!in_set(view, a, FoeSet::on_screen) || !targetable(a)) return false;
        const std::int64_t dx = abs64(a.x.floor_int() - view.at.x);
        // The foe must sit in a window along x from lane_min to range - lane_short. For example,
        // range 400 gives 150 to 350, and any range below 200 leaves the window empty.
        return abs64(a.z.floor_int() - view.at.z) <= lane_dz && dx >= lane_min && dx <= range - lane_short;
      },
      [&](const Actor& a) { return abs64(a.x.floor_int() - view.at.x); });
}

std::int64_t count_in_line(const BotView& view, int dir, std::int64_t reach, std::int64_t depth) {
  return count(view.world, [&](const Actor& a) {
    if (!in_set(view, a, FoeSet::on_screen) || !targetable(a)) return false;
    // Multiplying the x offset by dir turns it into distance ahead in the facing direction. The
    // test ahead > 0 drops foes behind the bot or in its own column.
    const std::int64_t ahead = (a.x.floor_int() - view.at.x) * dir;
    return ahead > 0 && ahead <= reach && abs64(a.z.floor_int() - view.at.z) <= depth + 10;
  });
}

std::int64_t count_targetable_in_radius(const BotView& view, std::int64_t radius) {
  return count(view.world, [&](const Actor& a) {
    return in_set(view, a, FoeSet::on_screen) && targetable(a) && in_radius(view.at, floor_point(a), radius);
  });
}

std::int64_t count_in_radius(const BotView& view, FloorPoint centre, std::int64_t radius) {
  return count(view.world, [&](const Actor& a) {
    return in_set(view, a, FoeSet::on_screen) && in_radius(centre, floor_point(a), radius);
  });
}

std::int64_t count_undead(const BotView& view) {
  return count(view.world, [&](const Actor& a) {
    return in_set(view, a, FoeSet::on_screen) && targetable(a) && kind_by_id(a.kind).undead;
  });
}

bool ally_in_danger(const BotView& view) {
  for (const Actor& p : view.world.actors) {
    // Skips the bot itself, other teams, and allies at or above 40% hp: with 39 of 100 hp, 195 <
    // 200, so the ally counts as hurt.
    if (!live_player(p) || p.id == view.bot.id || 5 * std::int64_t{p.hp} >= 2 * std::int64_t{p.hp_max}) continue;
    const bool pressed = count(view.world, [&](const Actor& a) {
                           return in_set(view, a, FoeSet::on_screen) &&
                                  abs64(a.x.floor_int() - p.x.floor_int()) <= danger_dx;
                         }) > 0;
    if (pressed) return true;
  }
  return false;
}

bool wounded_boss(const BotView& view) {
  // True when any on-screen boss is strictly below half hp, whether or not it is targetable.
  return count(view.world, [&](const Actor& a) {
           return in_set(view, a, FoeSet::on_screen) && kind_by_id(a.kind).boss &&
                  2 * std::int64_t{a.hp} < a.hp_max;
         }) > 0;
}

// Returns the first acceptable pickup in list order, not the nearest one.
std::optional<std::size_t> safe_pickup(const BotView& view) {
  const std::vector<Pickup>& pickups = view.world.pickups;
  for (std::size_t i = 0; i < pickups.size(); ++i) {
    const Pickup& p = pickups[i];
    if (p.taken != 0 || !in_margin(view, p.x) || !wanted(view, p.content)) continue;
    if (clear_of_seen_traps(view.world, FloorPoint{p.x.floor_int(), p.z.floor_int()})) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> safe_prop(const BotView& view) {
  const std::vector<Prop>& props = view.world.props;
  for (std::size_t i = 0; i < props.size(); ++i) {
    const Prop& p = props[i];
    // Unlike pickups, any unbroken prop inside the margin is sought.
    if (p.broken != 0 || !in_margin(view, p.x)) continue;
    if (clear_of_seen_traps(view.world, FloorPoint{p.x.floor_int(), p.z.floor_int()})) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> choose_target(const BotView& view) {
  // A candidate within target_far (Manhattan distance) wins whatever the bot's focus is; only a
  // farther or missing nearest foe lets the focus choose.
  const auto nearest = nearest_by_distance(view, FoeSet::candidates, view.at);
  if (nearest && distance(floor_point(view.world.actors[*nearest]), view.at) < target_far) return nearest;
  const FocusKind focus = kind_by_id(view.bot.kind).focus;
  // Vanguard and shepherd bots turn to the foe nearest the most hurt ally below half hp, and
  // assassins turn to the nearest shooter. Otherwise the plain nearest foe is kept, which may be
  // far away or absent.
  if (focus == FocusKind::vanguard || focus == FocusKind::shepherd) {
    if (const auto weakest = weakest_ally(view)) {
      return nearest_by_distance(view, FoeSet::candidates, floor_point(view.world.actors[*weakest]));
    }
  }
  if (focus == FocusKind::assassin) {
    if (const auto shooter = nearest_shooter(view)) return shooter;
  }
  return nearest;
}

// The checks run in a fixed order: an unpulled lever ahead first, then the stage end when exit_x
// is positive, then the best door, and finally the stage end. The flag is true only for lever and
// door goals.
TravelGoal travel_goal(const World& world, std::int64_t bot_x) {
  const StageDef& stage = world.stage();
  // The far end is the stage length along x, at the middle of its depth.
  const FloorPoint far_end{stage.length, stage.depth / 2};
  if (const auto lever = lever_to_pull(world, bot_x)) {
    const LeverDef& l = stage.levers[*lever];
    return TravelGoal{FloorPoint{l.x, l.z}, true};
  }
  if (stage.exit_x > 0) return TravelGoal{far_end, false};
  if (const auto door = best_door(world)) {
    const DoorDef& d = stage.doors[*door];
    return TravelGoal{FloorPoint{d.x, d.z}, true};
  }
  return TravelGoal{far_end, false};
}

}  // namespace velmora
