/*
 * Sets up and swaps the per-stage live state of a World. A new game makes actors from character
 * sheets and installs a fresh stage state built from the stage definition's barrels, chests,
 * doors, levers and traps. A stage switch moves the current stage's lists and gate and wave fields
 * into stage_memory, installs the target's kept state or a fresh one, drops projectiles and places
 * the party at the door's entry. take_stage_state and install_stage_state are the two halves of
 * that move and must cover the same fields.
 */
#include "core/world/world.h"

#include <algorithm>
#include <utility>

#include "core/base/buttons.h"
#include "core/base/clamp.h"
#include "core/base/panic.h"
#include "core/data/game_data.h"

namespace velmora {

namespace {

// Any stage index taken from outside goes through this check, which panics rather than reading
// past the list.
const StageDef& stage_def(std::uint64_t stage) {
  const auto& stages = game_data().stages;
  VELMORA_CHECK(stage < stages.size(), "stage index out of range");
  return stages[stage];
}

std::vector<Prop> props_of(const StageDef& stage) {
  std::vector<Prop> props;
  props.reserve(stage.barrels.size());
  for (std::size_t i = 0; i < stage.barrels.size(); ++i) {
    const BarrelDef& b = stage.barrels[i];
    // A prop records its position in the barrel list as its index and starts unbroken; fx_from_cm
    // turns the file's centimetres into fixed point.
    props.push_back(Prop{PropContent{b.contents, b.amount}, fx_from_cm(b.x), fx_from_cm(b.z),
                         static_cast<std::uint16_t>(i), 0});
  }
  return props;
}

std::vector<Chest> chests_of(const StageDef& stage) {
  std::vector<Chest> chests;
  chests.reserve(stage.chests.size());
  for (std::size_t i = 0; i < stage.chests.size(); ++i) {
    const ChestDef& c = stage.chests[i];
    Chest chest;
    chest.table = c.table;
    chest.x = fx_from_cm(c.x);
    chest.z = fx_from_cm(c.z);
    chest.lock = c.lock;
    chest.index = static_cast<std::uint16_t>(i);
    chest.locked = c.locked ? 1 : 0;
    chests.push_back(chest);
  }
  return chests;
}

// Moves the stage-owned lists and gate fields out of the world, leaving its lists empty.
StageState take_stage_state(World& world) {
  StageState state;
  state.props = std::exchange(world.props, {});
  state.pickups = std::exchange(world.pickups, {});
  state.chests = std::exchange(world.chests, {});
  state.door_states = std::exchange(world.door_states, {});
  state.levers_pulled = std::exchange(world.levers_pulled, {});
  state.trap_states = std::exchange(world.trap_states, {});
  state.hazards = std::exchange(world.hazards, {});
  state.gate_index = world.gate_index;
  state.wave_index = world.wave_index;
  state.wave_countdown = world.wave_countdown;
  state.gate_locked = world.gate_locked;
  state.wave_active = world.wave_active;
  return state;
}

// Puts the party at the entry of a new stage; enemies stay behind for good.
void place_party(World& world, std::int32_t entry_x) {
  const StageDef& stage = world.stage();
  const std::int8_t side = entry_x >= stage.length / 2 ? -1 : 1;
  std::int64_t placed = 0;
  for (Actor& a : world.actors) {
    // Every non-party actor is marked gone, so enemies of the old stage never appear in the new
    // one.
    if (a.team != 0) {
      a.gone = 1;
      continue;
    }
    // A gone party member is skipped and does not count toward placed, so the living members line
    // up without gaps.
    if (a.gone != 0) continue;
    // For a stage of length 1000 and entry 800, side is -1, so members stand at 800, 840, 880 and
    // face left.
    a.x = fx_from_cm(std::int64_t{entry_x} - placed * side * 40);
    // Rows cycle through 150, 240 and 330 cm every three members, capped at the stage depth.
    a.z = fx_from_cm(std::min<std::int64_t>(150 + 90 * (placed % 3), stage.depth));
    a.y = Fx{};
    a.facing = side;
    // A knocked-out actor keeps its state and horizontal speed; only its vertical speed and hit
    // list are reset.
    if (a.state != ActorState::ko) {
      a.state = ActorState::idle;
      a.state_ticks = 0;
      a.vx = Fx{};
      a.vz = Fx{};
      a.vanish_strike = 0;
    }
    a.vy = Fx{};
    a.hit_list.clear();
    ++placed;
  }
}

}  // namespace

std::string_view game_status_word(GameStatus status) {
  switch (status) {
    case GameStatus::playing: return "playing";
    case GameStatus::cleared: return "cleared";
    case GameStatus::wiped: return "wiped";
  }
  // Reached only when the status holds a value outside the three enumerators.
  panic("game status out of range");
}

PickupContent barrel_pickup(const PropContent& content) {
  const std::uint32_t amount = saturate_u32(content.amount);
  return content.contents == BarrelContents::silver ? PickupContent::silver(amount) : PickupContent::food(amount);
}

const StageDef& World::stage() const { return stage_def(stage_index); }

World new_game(std::uint64_t stage, std::uint64_t seed, const std::vector<CharacterSheet>& party) {
  const auto& stages = game_data().stages;
  VELMORA_CHECK(!stages.empty(), "validated: a stage");
  World world;
  // An out-of-range stage falls back to the last stage instead of failing.
  world.stage_index = std::min<std::uint64_t>(stage, stages.size() - 1);
  const std::uint8_t default_kind = default_class();

  std::vector<CharacterSheet> sheets(party.begin(), party.begin() + std::min(party.size(), net_slots));
  if (sheets.empty()) sheets.push_back(new_character(default_kind));
  const std::vector<std::uint8_t> slots = party_slots(sheets, sheets.size());
  world.actors.reserve(sheets.size());
  for (std::size_t j = 0; j < sheets.size(); ++j) {
    const auto i = static_cast<std::int32_t>(j);
    // Member i stands at x = 250 + 70i and z = 150 + 90i - 270(i/3), so the fourth member (i = 3)
    // is at x 460, z 150.
    world.actors.push_back(actor_from_sheet(static_cast<std::uint16_t>(j), sheets[j], slots[j], 250 + 70 * i,
                                            150 + 90 * i - 270 * (i / 3)));
  }

  // Holds one empty slot per stage; switch_stage checks the stage indices against this size.
  world.stage_memory.resize(stages.size());
  world.seed = seed;
  world.rng = Rng::from_seed(seed);
  world.view_w = world.stage().view_w;
  world.camera_x = fx_from_cm(world.view_w / 2);
  install_stage_state(world, new_stage_state(world.stage_index));
  return world;
}

StageState new_stage_state(std::uint64_t stage) {
  const StageDef& def = stage_def(stage);
  StageState state;
  state.props = props_of(def);
  state.chests = chests_of(def);
  // Pickups and hazards start empty, and the gate and wave fields start at zero.
  state.door_states.assign(def.doors.size(), DoorState{});
  state.levers_pulled.assign(def.levers.size(), 0);
  state.trap_states.assign(def.traps.size(), TrapState{});
  return state;
}

void install_stage_state(World& world, StageState&& state) {
  world.props = std::move(state.props);
  world.pickups = std::move(state.pickups);
  world.chests = std::move(state.chests);
  world.gate_index = state.gate_index;
  world.wave_index = state.wave_index;
  world.wave_countdown = state.wave_countdown;
  world.gate_locked = state.gate_locked;
  world.wave_active = state.wave_active;
  world.door_states = std::move(state.door_states);
  world.levers_pulled = std::move(state.levers_pulled);
  world.trap_states = std::move(state.trap_states);
  world.hazards = std::move(state.hazards);
}

void switch_stage(World& world) {
  // The door is cleared even when nothing happens, so a door used after the game ended is dropped.
  const std::optional<std::uint64_t> door = std::exchange(world.pending_door, std::nullopt);
  if (!door || world.over != GameStatus::playing) return;
  const StageDef& here = world.stage();
  VELMORA_CHECK(*door < here.doors.size(), "door index out of range");
  const DoorDef& used = here.doors[*door];
  const std::uint64_t target = used.area;
  const std::int32_t entry_x = used.entry_x;
  VELMORA_CHECK(target < world.stage_memory.size() && world.stage_index < world.stage_memory.size(),
                "stage memory does not match the stages");

  // The stage is stashed before the index changes. When the door leads back to the same stage, the
  // next line takes that state straight back, so nothing is lost.
  world.stage_memory[world.stage_index] = take_stage_state(world);
  world.stage_index = target;
  std::optional<StageState> kept = std::exchange(world.stage_memory[target], std::nullopt);
  install_stage_state(world, kept ? std::move(*kept) : new_stage_state(target));
  // Projectiles are not part of StageState, so shots in flight do not carry over into the new
  // stage.
  world.projectiles.clear();

  place_party(world, entry_x);
  const StageDef& there = world.stage();
  // The camera is clamped against the new stage's width and length.
  world.camera_x = fx_from_cm(clamp_camera(entry_x, there.view_w, there.length));
  world.view_w = there.view_w;
  world.events.push_back(Event::area_of(target));
}

std::int64_t clamp_camera(std::int64_t x, std::int32_t view_w, std::int32_t length) {
  const std::int64_t half = view_w / 2;
  // With view_w 800 and length 2000 the centre stays within 400..1600, so x 100 gives 400.
  return clamp_value<std::int64_t>(x, half, std::int64_t{length} - half);
}

World world_clone(const World& world) { return world; }

}  // namespace velmora
