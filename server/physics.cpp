// The authoritative player step: each player's queued input frames through
// the shared movement step, weapon cadence, kill zones, reloads and timers,
// the mirror into the player table, the rig and one pose sample; then the
// shots the frames carried.
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/native_shape.hpp"
#include "foundation/log/log.hpp"
#include "game/input_trace.hpp"
#include "game/scene_util.hpp"
#include "game/simulate.hpp"
#include "game/time_units.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;

constexpr std::string_view LOG_PHYSICS = "server::physics";
constexpr std::string_view LOG_PHYSICS_COMBAT = "server::combat";
constexpr std::size_t FRAMES_PER_TICK = 32;
constexpr float SENSITIVITY = 0.002f;
// The probe starts 1.9 above the player's position and runs 2.1 down, so it ends 0.2 below that
// position.
constexpr float KILL_ZONE_PROBE_HEIGHT = 1.9f;
constexpr float KILL_ZONE_PROBE_LENGTH = 2.1f;
constexpr float VELOCITY_SANITY_LIMIT = 319.5f;
constexpr float KILL_ZONE_DAMAGE = 10000.0f;
// Client ticks of weapon timers one applied frame may catch up.
constexpr std::uint64_t MAX_CATCH_UP_STEPS = 192;
// Taken off once per server tick; a level of 1.0 would need about 1067 ticks to reach zero.
constexpr float TINNITUS_DECAY = 0.00093750004f;

// The sum is made in 64 bits and then capped, so a counter near its limit stays at the maximum
// instead of wrapping to a small number.
void saturating_add(std::uint32_t& counter, std::uint64_t n) {
    counter = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{counter} + n, std::numeric_limits<std::uint32_t>::max()));
}

// The slot a frame's weapon kind selects, when the player holds that kind
// there.
std::optional<WeaponSlot> slot_for_frame(const game::weapon::WeaponInventory& inv, std::uint8_t kind_tag) {
    // An unknown tag selects nothing. Only the pistol and primary slots are compared with the kind
    // actually held; for other kinds the slot is returned unchecked.
    const auto kind = game::weapon::weapon_type_from_tag(kind_tag);
    if (!kind) return std::nullopt;
    const WeaponSlot slot = game::weapon::slot_of(*kind);
    if (slot == WeaponSlot::Pistol && !(inv.pistol && inv.pistol->type() == *kind)) return std::nullopt;
    if (slot == WeaponSlot::Primary && !(inv.primary && inv.primary->type() == *kind)) return std::nullopt;
    return slot;
}

// The timer advance every weapon owner runs per client tick; reloads keep
// the server's deadline instead.
void advance_weapon_timers(game::weapon::WeaponInventory& inv, std::uint64_t steps) {
    auto advance = [&](Weapon& w) {
        w.shell_loaded_this_tick = false;
        // Each timer stops falling once it is at or below zero, so it ends less than one tick
        // under it: 2.5 ticks of cooldown over 10 steps ends at minus half a tick.
        for (std::uint64_t i = 0; i < steps; ++i) {
            if (w.fire_cooldown > 0.0f) w.fire_cooldown -= game::time_units::TICK_DT;
            if (w.switch_cooldown > 0.0f) w.switch_cooldown -= game::time_units::TICK_DT;
        }
    };
    advance(inv.knife);
    if (inv.pistol) advance(*inv.pistol);
    if (inv.primary) advance(*inv.primary);
    if (inv.offhand) advance(*inv.offhand);
    for (Weapon& w : inv.utility) advance(w);
}

// The client's frames name the weapon in its hand. One it held with the
// server's agreement, and still holds after the server drew another on its
// own (a pick-up), was never put away on the client: taking it back costs
// no draw time there, so none here either.
void follow_client_selection(ServerPlayer& p, std::uint8_t kind_tag) {
    if (const auto slot = slot_for_frame(p.inventory, kind_tag)) {
        Weapon* target = p.inventory.slot_weapon(*slot);
        // Read before the switch, since switching may start a new draw time; it is put back below
        // when the client never put this weapon away.
        const float draw = target ? target->switch_cooldown : 0.0f;
        p.inventory.switch_to_slot(*slot);
        if (target && kind_tag == p.agreed_weapon) target->switch_cooldown = draw;
    }
    // Tested after the switch attempt, so a switch that did not take effect stores 255, meaning no
    // agreement. A later frame naming that weapon then keeps whatever cooldown the switch leaves.
    const bool agreed = static_cast<std::uint8_t>(p.inventory.current_weapon().type()) == kind_tag;
    p.agreed_weapon = agreed ? kind_tag : std::uint8_t{255};
}

// A NaN or infinity in any of the six numbers rejects the shot. queue_shot() asks this before it
// touches the weapon, so such a shot never reaches fire().
bool finite_shot(const msg::ShotRequest& s) {
    return std::isfinite(s.origin.x) && std::isfinite(s.origin.y) && std::isfinite(s.origin.z) &&
           std::isfinite(s.direction.x) && std::isfinite(s.direction.y) && std::isfinite(s.direction.z);
}

// Leaves out the vertical part, so that rising or falling does not count as walking or running
// speed.
float horizontal_speed(const game::WorldVec& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Room beyond a zone's triangles that the world's ray test may still count.
constexpr float KILL_ZONE_BOUNDS_PAD = 0.1f;

// Starts inside out, with lo at the largest float and hi at the lowest, so the first vertex sets
// both corners.
struct ZoneBounds {
    glm::vec3 lo{std::numeric_limits<float>::max()};
    glm::vec3 hi{std::numeric_limits<float>::lowest()};
};

// The world box of a zone's triangles as the physics world holds them.
// None when it holds no triangle list for the zone: the probe then asks the
// world whatever the distance.
std::optional<ZoneBounds> zone_bounds(const quarn::Graph& graph, game::scene_loader::ColliderHandle zone) {
    const quarn::Node* node = graph.try_get(zone.transmute<quarn::Node>());
    const quarn::Collider* collider = node ? node->cast<quarn::Collider>() : nullptr;
    if (!collider) return std::nullopt;
    const auto& world = graph.physics();
    const auto state = world.collider_state(collider->native_handle());
    if (!state || !state->desc.shape) return std::nullopt;
    const auto vertices = quarn::native_shape_vertices(*state->desc.shape);
    if (vertices.empty()) return std::nullopt;
    glm::quat rotation = state->desc.position.rotation;
    glm::vec3 translation = state->desc.position.translation;
    // With a parent body the collider's pose is relative to it and must be composed. A body at
    // (10, 0, 0) turned 90 degrees about y, with a collider offset of (1, 0, 0), puts the collider
    // at (10, 0, -1).
    if (world.contains_body(state->parent)) {
        const auto body = world.body_state(state->parent);
        if (!body) return std::nullopt;
        translation = body->desc.pose.translation + body->desc.pose.rotation * translation;
        rotation = body->desc.pose.rotation * rotation;
    }
    ZoneBounds b;
    for (const glm::vec3& v : vertices) {
        const glm::vec3 p = translation + rotation * v;
        b.lo = glm::min(b.lo, p);
        b.hi = glm::max(b.hi, p);
    }
    // The wider box makes the shortcut cautious: a probe passing just outside the triangles still
    // goes to the world's ray test.
    const float pad = quarn::native_shape_margin(*state->desc.shape) + KILL_ZONE_BOUNDS_PAD;
    b.lo -= glm::vec3(pad);
    b.hi += glm::vec3(pad);
    return b;
}

// Whether the straight-down probe from `top` over `length` stays clear of
// the box.
bool probe_misses(const ZoneBounds& b, glm::vec3 top, float length) {
    // Touching an edge counts as inside. For a box from y 0 to 1, a player straight above at y 1.3
    // has a probe from 3.2 to 1.1, which misses; at y 1.15 it ends at 0.95 and the ray test is
    // needed.
    return top.x < b.lo.x || top.x > b.hi.x || top.z < b.lo.z || top.z > b.hi.z || top.y < b.lo.y ||
           top.y - length > b.hi.y;
}

}  // namespace

// Works in two passes: everybody moves first, then the gathered shots are resolved. A shot
// therefore sees all players after this tick's movement, whatever their order in the table.
void GameServer::execute_physics_simulation_for_all_players() {
    queued_shots.clear();
    std::vector<PlayerId> ids;
    ids.reserve(server_players.size());
    for (const auto& [id, p] : server_players) ids.push_back(id);
    for (PlayerId id : ids) simulate_player_inputs(id);
    // Only a shot of this tick reads the poses the movement left before the
    // scene update captures them again, so they are taken only for one.
    if (!queued_shots.empty()) {
        for (auto& [id, p] : server_players) {
            // Only a sample pushed in this tick is filled. A player who had no frames has an older
            // newest sample, which is left alone.
            PoseSample* newest = p.pose_history.newest();
            if (newest && newest->tick == game_state.tick && !newest->pose) newest->pose = rigs->capture_pose(scene, id);
        }
    }

    // Gathered after the movement, so players who died from a fall or a kill zone in this tick are
    // already left out.
    std::vector<PlayerId> living;
    for (const auto& [id, p] : server_players)
        if (p.state.is_alive) living.push_back(id);
    // The dead keep their rigs out of play for the next round's respawn.
    rigs->set_aside_stale_players(scene, living, ids);

    if (!queued_shots.empty()) {
        const auto started = std::chrono::steady_clock::now();
        for (const QueuedShot& shot : queued_shots) resolve_queued_shot(shot);
        shot_phase_cost.nanoseconds += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
        shot_phase_cost.shots += queued_shots.size();
    }
    queued_shots.clear();
}

void GameServer::simulate_player_inputs(PlayerId id) {
    const auto found = server_players.find(id);
    if (found == server_players.end()) return;
    ServerPlayer& p = found->second;
    if (!p.state.is_alive) return;

    saturating_add(p.diag_observed_ticks, 1);
    // Measured before take_frames_for_tick() trims the queue, so the maximum shows the full
    // backlog and not just the frames applied.
    p.diag_queue_max = std::max<std::uint32_t>(p.diag_queue_max, static_cast<std::uint32_t>(p.input_queue.size()));
    // A living player without frames stops here: no movement, kill zone check, reload or timer
    // step, table mirror or pose sample in this tick. Only the tinnitus level is lowered.
    if (p.input_queue.empty()) {
        saturating_add(p.diag_starved_ticks, 1);
        // The ringing fades with the server's ticks, not with how the
        // player's frames happen to be batched.
        if (auto* e = game_state.get_player(id)) lower_tinnitus(*e);
        return;
    }
    take_frames_for_tick(id, p);

    // With the gate closed, movement, jump, walk and fire are forced off and shots are not queued.
    // View angles, crouching, weapon choice and weapon timers still follow the frames.
    const bool gate_open = match.phase != RoundState::BuyPhase && match.phase != RoundState::MatchEnd;
    // Read once before the loop, so all frames of this tick move with the same factor even when
    // one of them changes the weapon.
    const float speed_factor = p.inventory.weight_speed_multiplier();
    float fall_damage = 0.0f;
    // Keeps the direction keys of the last applied frame for the table's intent and the animation.
    // It stays at its defaults if every frame is skipped.
    msg::InputFrame last_gated;
    for (const msg::InputFrame& frame : frames_this_tick) {
        // The frame is skipped whole: it moves nothing, its shots are ignored and
        // last_applied_client_tick does not advance.
        if (!std::isfinite(frame.yaw) || !std::isfinite(frame.pitch)) continue;
        const std::uint64_t client_tick = frame.client_tick.value;
        // Weapon timers follow the client's ticks, so a gap in the frames is caught up. After tick
        // 100, a frame for 103 runs 3 steps and one for 500 is held to 192; a repeat of 100 runs
        // none.
        if (client_tick > p.last_applied_client_tick) {
            advance_weapon_timers(p.inventory, std::min(client_tick - p.last_applied_client_tick, MAX_CATCH_UP_STEPS));
        }
        // Comes after the timers and before the shots, so that queue_shot() checks a shot against
        // the weapon this same frame selected.
        follow_client_selection(p, frame.current_weapon);
        p.inventory.offhand_held = frame.offhand_held;
        p.state.yaw = frame.yaw;
        p.state.pitch = frame.pitch;

        game::PlayerInput input;
        input.forward = gate_open && frame.forward;
        input.backward = gate_open && frame.backward;
        input.left = gate_open && frame.left;
        input.right = gate_open && frame.right;
        input.jump = gate_open && frame.jump;
        input.walk = gate_open && frame.walk_key;
        input.fire = gate_open && frame.fire;
        input.crouch = frame.crouch;
        last_gated.forward = input.forward;
        last_gated.backward = input.backward;
        last_gated.left = input.left;
        last_gated.right = input.right;

        // Logged only when left or right differs from the last traced state, so a held key does
        // not give a line for each frame.
        if (game::input_trace_enabled() && (std::uint8_t{frame.left} != p.trace_last_left ||
                                      std::uint8_t{frame.right} != p.trace_last_right)) {
            quarn::log::info(LOG_PHYSICS, "INPUT_TRACE SERVER_APPLY pid={} client_tick={} L={} R={}", id, client_tick,
                             frame.left, frame.right);
            p.trace_last_left = frame.left;
            p.trace_last_right = frame.right;
        }

        // Called before the movement step, so the grounded flag is the one the player had when
        // this input took effect.
        stats_watch_input(id, input, p.state.is_grounded, frame.yaw);
        const auto step_started = std::chrono::steady_clock::now();
        // The server's own clock times the collision pass for its slow-pass
        // warning: on an injected clock a starved machine raises none.
        fall_damage += game::simulate::execute_player_simulation_tick(p.state, input, scene.graph, SENSITIVITY, false,
                                                                      speed_factor, rigs->collider(id), *clock_);
        movement_nanoseconds += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - step_started)
                .count());
        ++movement_steps;
        p.last_applied_client_tick = client_tick;
        // Placed before the shots, so a reload due by this client tick is dealt with before this
        // frame's shot asks the weapon to fire.
        complete_reload_on_client_tick(p, client_tick);
        if (gate_open) {
            if (frame.shot) queue_shot(id, p, *frame.shot, frame);
            if (frame.offhand_shot) queue_shot(id, p, *frame.offhand_shot, frame);
        }
    }

    // Fall damage is summed over all frames and applied once. It comes before the kill zone check,
    // which a player no longer alive skips, so one tick does not report two deaths.
    if (fall_damage > 0.0f) apply_environmental_damage_and_check_death(id, fall_damage, msg::KillType::FallDamage{});
    if (p.state.is_alive && caught_by_kill_zone(p.state)) kill_in_kill_zone(id, p);
    advance_reload(p);
    expire_action_timers(p);
    // Runs after damage, reload and timers so that the table receives their final values. A player
    // who died earlier in this step is still mirrored, which carries the death into the table.
    mirror_simulated_player(id, p, last_gated);
    update_rig_and_pose(id, p, last_gated);
}

void GameServer::take_frames_for_tick(PlayerId id, ServerPlayer& p) {
    auto& queue = p.input_queue;
    if (queue.size() > FRAMES_PER_TICK) {
        // The oldest frames go and the newest 32 stay: a queue of 40 loses its first 8, together
        // with any shots they carried.
        const std::size_t dropped = queue.size() - FRAMES_PER_TICK;
        if (game::input_trace_enabled() && quarn::log::enabled(quarn::log::Level::Info)) {
            quarn::log::info(LOG_PHYSICS, "INPUT_TRACE SERVER_DROP pid={} dropped={} of queue={} client_ticks Some({})..={}",
                             game::player_id::debug_string(id), dropped, queue.size(), queue.front().client_tick.value,
                             queue[dropped - 1].client_tick.value);
        }
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    if (game::input_trace_enabled() && queue.size() >= 5) {
        quarn::log::info(LOG_PHYSICS, "INPUT_TRACE SERVER_QUEUE pid={} len={}", id, queue.size());
    }
    // The buffer is shared by all players and refilled for each, so its frames are valid only
    // until the next player's step.
    frames_this_tick.assign(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
    queue.clear();
    // Counted after the trim, so dropped frames are not included.
    saturating_add(p.diag_frames, frames_this_tick.size());
}

void GameServer::queue_shot(PlayerId id, ServerPlayer& p, const msg::ShotRequest& shot, const msg::InputFrame& frame) {
    if (!finite_shot(shot)) return;
    // The hand's weapon decides whether the shot happens at all; a shot the
    // validation will drop (wrong hand or weapon) goes on to be logged and
    // relayed there.
    Weapon* weapon = nullptr;
    if (shot.hand == 0) {
        weapon = &p.inventory.current_weapon_mut();
    } else if (shot.hand == 1 && p.inventory.offhand && p.inventory.offhand_held) {
        weapon = &*p.inventory.offhand;
    }
    if (weapon && static_cast<std::uint8_t>(weapon->type()) == shot.weapon_id) {
        const WeaponType kind = weapon->type();
        const bool shoots = kind == WeaponType::Knife || game::weapon::is_firearm(kind);
        // The kind is tested first, so fire() is never called on a weapon that is neither knife
        // nor firearm. A refusal ends the shot here, before it is queued.
        if (!shoots || !weapon->fire()) {
            // The limiter works per player and holds back only the log line; the shot is dropped
            // either way.
            if (refused_shot_warnings.allow(id, clock_->now())) {
                quarn::log::warn(LOG_PHYSICS_COMBAT, "Player {} shot {} before it could fire (client tick {}); dropping", id,
                                 game::weapon::debug_name(kind), frame.client_tick.value);
            }
            return;
        }
    }
    // The angles come from the frame itself, because later frames of the same tick may have turned
    // the player further by the time the shot is resolved.
    queued_shots.push_back(QueuedShot{shot, id, frame.yaw, frame.pitch});
}

bool GameServer::caught_by_kill_zone(const game::PlayerState& s) const {
    const game::WorldPos probe{s.position.x, s.position.y + KILL_ZONE_PROBE_HEIGHT, s.position.z};
    for (const auto& zone : map_handles.kill_zone_colliders) {
        // A zone whose node no longer exists in the scene cannot catch anyone.
        if (!scene.graph.try_get(zone.transmute<quarn::Node>())) continue;
        // Most players stand nowhere near a zone: the world's ray is spared.
        if (const auto bounds = zone_bounds(scene.graph, zone);
            bounds && probe_misses(*bounds, glm::vec3(probe), KILL_ZONE_PROBE_LENGTH))
            continue;
        if (game::scene_util::raycast_scene_hits_collider(scene.graph, probe, game::WorldVec{0.0f, -1.0f, 0.0f},
                                                          KILL_ZONE_PROBE_LENGTH, zone)) {
            return true;
        }
    }
    const auto& v = s.velocity;
    // Extreme speed counts as a kill zone too. The limit applies to each axis and not to the
    // length: (200, 0, 300) is about 360 long but passes, since its largest part is below 319.5.
    return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}) >= VELOCITY_SANITY_LIMIT;
}

void GameServer::kill_in_kill_zone(PlayerId id, ServerPlayer& p) {
    p.state.health = game::health::Hp{0.0f};
    p.state.is_alive = false;
    // The player is entered as their own attacker here, while the death message below names no
    // killer. An empty result ends the call before any message or drop.
    const auto killed = game_state.damage_player(id, id, KILL_ZONE_DAMAGE);
    if (!killed) return;
    // Looked up after the damage, so the message carries the health that is left.
    const auto* entry = game_state.get_player(id);
    broadcast_message_with_reliability(
        ServerMessage::PlayerDamaged{id, id, KILL_ZONE_DAMAGE, entry ? entry->health : 0.0f, false, msg::Hitbox::Chest});
    // Only a hit that killed in the table is recorded and announced as a death; the drops below
    // run in either case.
    if (*killed) {
        stats_note_death(id, std::nullopt, msg::KillType::KillZone{}, 0);
        AssistResult assists = resolve_assists_on_death(id, id);
        broadcast_message_with_reliability(ServerMessage::PlayerDied{
            id, game::Tick{game_state.tick}, std::nullopt, msg::KillType::KillZone{}, game::WorldVec{}, 0.0f,
            std::move(assists.assists), assists.flash_assister});
    }
    drop_all_cooks_on_kill_zone_death(id);
    drop_bomb_on_death_if_carrying(id);
    spawn_death_drops(id, p);
    // Done after the drops, which may have emptied the selected slot.
    p.inventory.revalidate_selection();
    cancel_bomb_actions_of(id);
}

void GameServer::advance_reload(ServerPlayer& p) {
    // Zero means that no reload is running.
    if (p.reload_end_tick == 0) return;
    Weapon& w = p.inventory.current_weapon_mut();
    const bool same = static_cast<std::uint8_t>(w.type()) == p.reload_weapon;
    // Death or a different weapon in hand cancels the reload outright; going back to the first
    // weapon does not resume it.
    if (!p.state.is_alive || !same || !game::weapon::is_firearm(w.type())) {
        p.reload_end_tick = 0;
        p.reload_weapon = 0;
        return;
    }
    // The server's own deadline finishes a reload that the client's ticks have not: with an end
    // tick of 500 it waits through 499 and completes at 500.
    if (game_state.tick < p.reload_end_tick) return;
    complete_reload_step(p, w, p.last_applied_client_tick);
}

void GameServer::expire_action_timers(ServerPlayer& p) {
    const std::uint64_t now = game_state.tick;
    for (std::uint64_t* end : {&p.throw_end_tick, &p.knife_attack_end_tick, &p.hit_react_end_tick}) {
        // Zero means not running. The end tick itself is already over, which matches the strict
        // comparisons in animation_state_of(); death clears all three timers at once.
        if (!p.state.is_alive || (*end != 0 && now >= *end)) *end = 0;
    }
}

void GameServer::lower_tinnitus(game::protocol::messages::NetworkPlayer& e) {
    // Runs once per tick for a living player with a table entry: directly when no frames came,
    // otherwise through mirror_simulated_player(). The level stops at zero.
    e.tinnitus_level = std::max(0.0f, e.tinnitus_level - TINNITUS_DECAY);
}

void GameServer::mirror_simulated_player(PlayerId id, const ServerPlayer& p, const msg::InputFrame& gated) {
    auto* e = game_state.get_player(id);
    if (!e) return;
    const auto& s = p.state;
    const auto& inv = p.inventory;
    e->position = s.position;
    e->velocity = s.velocity;
    // Opposite keys cancel out: right alone gives 1, left alone -1, both or neither 0.
    e->intent_x = static_cast<std::int8_t>(int{gated.right} - int{gated.left});
    e->intent_z = static_cast<std::int8_t>(int{gated.forward} - int{gated.backward});
    // Pitch is applied first and yaw second, about the world's up axis, so looking up or down
    // while turned adds no roll.
    e->rotation = glm::angleAxis(s.yaw, glm::vec3(0.0f, 1.0f, 0.0f)) * glm::angleAxis(s.pitch, glm::vec3(1.0f, 0.0f, 0.0f));
    e->health = s.health.get();
    e->is_alive = s.is_alive;
    e->is_crouching = s.is_crouching;
    e->is_grounded = s.is_grounded;
    const Weapon& held = inv.current_weapon();
    e->current_weapon = static_cast<std::uint8_t>(held.type());
    e->ammo = static_cast<std::uint16_t>(held.ammo);
    e->reserve = static_cast<std::uint16_t>(held.reserve);
    // 255 stands for an empty offhand; its ammo and reserve are then sent as zero.
    e->offhand_weapon = inv.offhand ? static_cast<std::uint8_t>(inv.offhand->type()) : 255;
    e->offhand_drawn = inv.offhand_held;
    e->offhand_ammo = inv.offhand ? static_cast<std::uint16_t>(inv.offhand->ammo) : 0;
    e->offhand_reserve = inv.offhand ? static_cast<std::uint16_t>(inv.offhand->reserve) : 0;
    e->acked_client_tick = game::Tick{p.last_applied_client_tick};
    e->reload_end_tick = game::Tick{p.reload_end_tick};
    e->throw_end_tick = game::Tick{p.throw_end_tick};
    e->knife_attack_end_tick = game::Tick{p.knife_attack_end_tick};
    e->hit_react_end_tick = game::Tick{p.hit_react_end_tick};
    const auto flash = combat.flashes.find(id);
    // A player without a flash entry gets zeros, which also clears the values of a flash that has
    // ended.
    e->flash_peak = flash == combat.flashes.end() ? 0.0f : flash->second.intensity;
    e->flash_duration_remaining = flash == combat.flashes.end() ? 0.0f : flash->second.remaining;
    lower_tinnitus(*e);
}

// The first matching case wins: bomb work and death, then knife and throw, then being airborne,
// then reloading, then movement. A player reloading in mid-air therefore shows the jump or the
// fall.
AnimationState GameServer::animation_state_of(PlayerId id, const ServerPlayer& p, const msg::InputFrame& gated) const {
    const auto& s = p.state;
    const std::uint64_t now = game_state.tick;
    if (ordnance.bomb.planter_id == id) return s.is_alive ? AnimationState::Planting : AnimationState::Dead;
    if (ordnance.bomb.defuser_id == id || !s.is_alive) return s.is_alive ? AnimationState::Defusing : AnimationState::Dead;
    // When both timers run, the throw is shown instead of the knife attack.
    if (now < p.knife_attack_end_tick)
        return now >= p.throw_end_tick ? AnimationState::KnifeAttacking : AnimationState::Throwing;
    if (now < p.throw_end_tick) return AnimationState::Throwing;
    if (!s.is_grounded) return s.velocity.y > 0.5f ? AnimationState::Jumping : AnimationState::Falling;
    if (p.reload_end_tick != 0) return AnimationState::Reloading;
    const float speed = horizontal_speed(s.velocity);
    // True when keys ask for movement that opposite keys do not cancel. It keeps the walk going at
    // low speed: at 0.2, forward held gives Walking and no key gives Idle, while a speed of 5
    // gives Running.
    const bool intent = gated.forward != gated.backward || gated.left != gated.right;
    if (s.is_crouching) return speed > 0.5f || intent ? AnimationState::CrouchWalking : AnimationState::CrouchIdle;
    if (speed > 4.325f) return AnimationState::Running;
    if (speed > 0.5f || intent) return AnimationState::Walking;
    return AnimationState::Idle;
}

void GameServer::update_rig_and_pose(PlayerId id, ServerPlayer& p, const msg::InputFrame& gated) {
    RigUpdate u;
    u.player = id;
    u.position = p.state.position;
    u.yaw = p.state.yaw;
    u.pitch = p.state.pitch;
    u.velocity = p.state.velocity;
    u.state = animation_state_of(id, p, gated);
    u.red_team = game_state.get_player_team(id) == game::Team::Red;
    u.crouching = p.state.is_crouching;
    u.weapon = p.inventory.current_weapon().type();
    u.hit_react = game_state.tick < p.hit_react_end_tick;
    rigs->update_player(scene, u);

    // Pushed without a pose. The pose is added later, either for a shot of this tick or by
    // record_lag_compensation_poses().
    PoseSample sample;
    sample.tick = game_state.tick;
    sample.position = p.state.position;
    // Read after update_player(), so it belongs to this tick's rig; without a body yaw the view
    // yaw is used.
    sample.yaw = rigs->body_yaw(id).value_or(p.state.yaw);
    sample.pitch = p.state.pitch;
    p.pose_history.push(std::move(sample));
}

void GameServer::apply_character_pass() { rigs->apply_aim_and_look(scene); }

// Replaces the newest sample's pose even if one was already taken for a shot. It does not compare
// ticks, so a player without new frames has the pose of their last sample renewed.
void GameServer::record_lag_compensation_poses() {
    for (auto& [id, p] : server_players) {
        PoseSample* newest = p.pose_history.newest();
        if (!newest) continue;
        newest->pose = rigs->capture_pose(scene, id);
    }
}

}  // namespace server
