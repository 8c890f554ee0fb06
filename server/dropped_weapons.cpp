// Weapons on the ground: their bodies in the server scene, the per-tick
// landing count and fall-out check, pickup by walking over them or by
// request, the snapshot list and the guns a dead player leaves.
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/grenade.hpp"
#include "game/time_units.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;

constexpr std::string_view LOG_DROPPED_WEAPONS = "server::dropped_weapons";
constexpr std::uint32_t DROPPED_MEMBERSHIP = 8;
// Clears the bits 2, 4 and 8; since 8 is the guns' own membership, guns lying on the ground do not
// collide with each other.
constexpr std::uint32_t DROPPED_FILTER = 0xFFFF'FFF1u;
constexpr std::size_t MAX_GROUND_WEAPONS = 128;
// A landing is a jump from falling faster than this to slower than IMPACT_SETTLED_SPEED between
// two ticks.
constexpr float IMPACT_FALL_SPEED = -2.5f;
constexpr float IMPACT_SETTLED_SPEED = -1.0f;
constexpr float IMPACT_COOLDOWN = 0.15f;
constexpr float FALL_OUT_HEIGHT = -100.0f;
constexpr float AUTO_PICKUP_MAX_SPEED = 1.5f;
// Holds back only whoever dropped the weapon; others may take it at once.
constexpr float SELF_PICKUP_GRACE = 1.0f;
constexpr float AUTO_PICKUP_RADIUS = 1.0f;
constexpr float AUTO_PICKUP_BELOW = -0.5f;
constexpr float AUTO_PICKUP_ABOVE = 1.8f;
constexpr float PICKUP_REQUEST_RANGE = 3.0f;
constexpr float REDROP_HEIGHT = 0.6f;
constexpr float REDROP_UP_SPEED = 1.2f;
constexpr float DEATH_DROP_SIDE = 0.25f;
constexpr float DEATH_DROP_HEIGHT = 0.7f;

// Local +Y along the horizontal travel, +Z up, +X to the travel's left.
glm::quat lying_rotation(glm::vec3 v) {
    const float h = std::sqrt(v.x * v.x + v.z * v.z);
    // Without horizontal travel there is no heading to follow, so +X is used instead of dividing
    // by zero. The three columns are perpendicular unit vectors of a right-handed frame, which
    // quat_cast needs for a proper rotation.
    const glm::vec3 d = h > 0.001f ? glm::vec3(v.x / h, 0.0f, v.z / h) : glm::vec3(1.0f, 0.0f, 0.0f);
    return glm::quat_cast(glm::mat3(glm::vec3(-d.z, 0.0f, d.x), d, glm::vec3(0.0f, 1.0f, 0.0f)));
}

// Makes spin out of the throw: a roll about the travel, a larger turn about the horizontal
// perpendicular, and a yaw capped at 2. A velocity of (3, 0, 4) has speed 5 and gives (-1.3, 2,
// 2.85). At 0.1 or slower there is no spin.
glm::vec3 tumble(glm::vec3 v) {
    const float s = glm::length(v);
    if (!(s > 0.1f)) return glm::vec3(0.0f);
    const float h = std::sqrt(v.x * v.x + v.z * v.z);
    const glm::vec3 p = h > 0.001f ? glm::vec3(-v.z, 0.0f, v.x) / h : glm::vec3(1.0f, 0.0f, 0.0f);
    return 0.3f * v + 0.55f * s * p + glm::vec3(0.0f, std::min(0.4f * s, 2.0f), 0.0f);
}

quarn::PoolHandle<quarn::Node> build_firearm_body(quarn::Graph& graph, const Weapon& weapon, glm::vec3 position,
                                                  glm::vec3 velocity) {
    const auto at = quarn::TransformBuilder().with_local_position(position).with_local_rotation(lying_rotation(velocity)).build();
    // The mass comes from the weapon's definition, which is why the collider below is given no
    // density. Continuous collision detection keeps a small, fast gun from passing through thin
    // geometry.
    const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("DroppedWeaponBody").with_local_transform(at))
                          .with_body_type(quarn::RigidBodyType::Dynamic)
                          .with_lin_vel(velocity)
                          .with_ang_vel(tumble(velocity))
                          .with_lin_damping(0.2f)
                          .with_ang_damping(0.5f)
                          .with_mass(weapon.def().weight_kg)
                          .with_gravity_scale(1.0f)
                          .with_ccd_enabled(true)
                          .with_can_sleep(true)
                          .with_dominance(0)
                          .build(graph);
    const auto collider =
        quarn::ColliderBuilder(quarn::BaseBuilder().with_name("DroppedWeaponCollider"))
            .with_shape(quarn::CuboidShape{game::grenade::dropped_weapon_mesh_half_extents(weapon.type())})
            .with_friction(1.0f)
            .with_restitution(0.08f)
            .with_density(std::nullopt)
            .with_sensor(false)
            .with_collision_groups(quarn::InteractionGroups::of(DROPPED_MEMBERSHIP, DROPPED_FILTER))
            .with_solver_groups(quarn::InteractionGroups::all())
            .with_friction_combine_rule(quarn::CoefficientCombineRule::Average)
            .with_restitution_combine_rule(quarn::CoefficientCombineRule::Average)
            .build(graph);
    // The collider hangs under the body, and the body's handle is the only one the weapon's record
    // keeps.
    graph.link_nodes(collider, body);
    return body;
}

// Where the weapon sits: the body's global position from the root down,
// right even before the first scene update.
glm::vec3 body_position(const quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    // A dead handle answers with the origin, which looks like a real place; code that must tell
    // the two apart checks the handle itself, as update_dropped_weapons does.
    if (!graph.is_valid_handle(h)) return glm::vec3(0.0f);
    return glm::vec3(graph.global_transform_no_scale(h)[3]);
}

}  // namespace

// Adds a record and its body and tells the clients. Anything but a firearm or grenade stops the
// server, so callers sort out other kinds beforehand. It can erase from and append to the list, so
// iterators and references into dropped_weapons do not survive the call.
void GameServer::spawn_dropped_weapon(Weapon weapon, game::WorldPos position, game::WorldVec velocity,
                                      PlayerId dropped_by) {
    const WeaponType kind = weapon.type();
    if (!game::weapon::is_firearm(kind) && !is_grenade(kind)) {
        quarn::stop(fmt::format("only firearms and grenades become ground pickups, got {}", game::weapon::debug_name(kind)));
    }
    // New records go to the back, so the front is the oldest. It is copied before the erase
    // because the message still needs its id and type, and clients see it vanish as a pickup by an
    // unknown player.
    if (ordnance.dropped_weapons.size() >= MAX_GROUND_WEAPONS) {
        const ServerDroppedWeapon oldest = ordnance.dropped_weapons.front();
        ordnance.dropped_weapons.erase(ordnance.dropped_weapons.begin());
        if (scene.graph.is_valid_handle(oldest.body)) scene.graph.remove_node(oldest.body);
        broadcast_message_with_reliability(
            ServerMessage::WeaponPickedUp{oldest.id, PlayerId::unknown(), tag(oldest.weapon.type())});
    }
    const std::uint32_t id = ordnance.next_drop_id++;
    const auto body = is_grenade(kind) ? game::grenade::spawn_grenade_body(scene.graph, kind, position, velocity)
                                       : build_firearm_body(scene.graph, weapon, position, velocity);
    // The launch velocity is stored as the last one, giving the first update something to compare
    // with. The weapon is moved away here, so the message below relies on the kind read at the
    // top.
    ordnance.dropped_weapons.push_back(
        ServerDroppedWeapon{std::move(weapon), body, id, 0.0f, {velocity.x, velocity.y, velocity.z}, 0.0f, dropped_by, 0});
    broadcast_message_with_reliability(ServerMessage::WeaponDropped{id, tag(kind), position, velocity, dropped_by});
}

void GameServer::update_dropped_weapons() {
    std::vector<std::pair<std::uint32_t, WeaponType>> fell_out;
    auto& list = ordnance.dropped_weapons;
    for (auto it = list.begin(); it != list.end();) {
        ServerDroppedWeapon& w = *it;
        w.age += DT;
        w.impact_cooldown = std::max(w.impact_cooldown - DT, 0.0f);
        // If the body cannot be found, the stored velocity stands for the current one; being
        // equal, the two cannot pass the landing test.
        glm::vec3 v(w.last_velocity[0], w.last_velocity[1], w.last_velocity[2]);
        if (const auto* rb = rigid_body(scene.graph, w.body)) v = rb->lin_vel();
        // Falling at -4 and then moving at -0.3 counts as a landing; going from -4 to -1.5 does
        // not. The cooldown keeps quick bounces within 0.15 s from counting again.
        if (w.impact_cooldown <= 0.0f && w.last_velocity[1] < IMPACT_FALL_SPEED && v.y > IMPACT_SETTLED_SPEED) {
            ++w.impact_count;
            w.impact_cooldown = IMPACT_COOLDOWN;
        }
        w.last_velocity = {v.x, v.y, v.z};
        if (scene.graph.is_valid_handle(w.body) && body_position(scene.graph, w.body).y < FALL_OUT_HEIGHT) {
            // The id and type are saved before the erase, after which w refers to a record that is
            // gone or replaced. The erase returns the next element, so the loop must not step
            // forward as well.
            fell_out.emplace_back(w.id, w.weapon.type());
            scene.graph.remove_node(w.body);
            it = list.erase(it);
            continue;
        }
        ++it;
    }
    for (const auto& [id, kind] : fell_out)
        broadcast_message_with_reliability(ServerMessage::WeaponPickedUp{id, PlayerId::unknown(), tag(kind)});
}

// Two passes: the first matches each resting weapon with the nearest eligible player, the second
// hands them over. Taking a weapon erases it from the list, which the first pass is still walking.
void GameServer::auto_pickup_dropped_weapons() {
    if (match.phase == RoundState::BuyPhase) return;
    std::vector<std::pair<PlayerId, std::uint32_t>> pickups;
    // Inventories do not change until the second pass, so this remembers slots already promised.
    // Without it two pistols at one player's feet would both be given out in one tick, the second
    // overwriting the first.
    std::set<std::pair<PlayerId, WeaponSlot>> claimed;
    for (const ServerDroppedWeapon& w : ordnance.dropped_weapons) {
        if (const auto* rb = rigid_body(scene.graph, w.body); rb && glm::length(rb->lin_vel()) > AUTO_PICKUP_MAX_SPEED) {
            continue;
        }
        const glm::vec3 at = body_position(scene.graph, w.body);
        const WeaponType kind = w.weapon.type();
        // Grenades have no slot and so no limit here: one player can collect several in the same
        // tick.
        const std::optional<WeaponSlot> slot =
            is_grenade(kind) ? std::nullopt : std::optional(game::weapon::slot_of(kind));
        std::optional<std::pair<PlayerId, float>> best;
        for (const auto& [id, p] : server_players) {
            if (!p.state.is_alive || p.state.team == game::Team::Spectator) continue;
            if (id == w.dropped_by && w.age < SELF_PICKUP_GRACE) continue;
            if (slot) {
                const bool empty = *slot == WeaponSlot::Pistol ? !p.inventory.pistol : !p.inventory.primary;
                // Walking over a gun only fills an empty slot; a swap takes a request through
                // handle_pickup_weapon.
                if (!empty || claimed.contains({id, *slot})) continue;
            }
            const float height = at.y - p.state.position.y;
            // Height and horizontal distance are tested apart, making the reach an upright
            // cylinder from 0.5 below the player's position to 1.8 above it. The negated
            // comparisons also reject NaN.
            if (!(height >= AUTO_PICKUP_BELOW && height <= AUTO_PICKUP_ABOVE)) continue;
            const float dx = at.x - p.state.position.x;
            const float dz = at.z - p.state.position.z;
            const float distance = std::sqrt(dx * dx + dz * dz);
            if (!(distance <= AUTO_PICKUP_RADIUS)) continue;
            // The strict comparison leaves a tie with whoever came first in the walk over the
            // players.
            if (!best || distance < best->second) best = std::pair(id, distance);
        }
        if (!best) continue;
        pickups.emplace_back(best->first, w.id);
        if (slot) claimed.insert({best->first, *slot});
    }
    for (const auto& [player, id] : pickups) {
        // Looked up again by id, since every weapon taken shifts the records behind it.
        auto found = std::find_if(ordnance.dropped_weapons.begin(), ordnance.dropped_weapons.end(),
                                  [&](const ServerDroppedWeapon& w) { return w.id == id; });
        auto sp = server_players.find(player);
        if (found == ordnance.dropped_weapons.end() || sp == server_players.end()) continue;
        Weapon weapon = take_ground_weapon(found);
        const WeaponType kind = weapon.type();
        auto& inv = sp->second.inventory;
        if (is_grenade(kind)) {
            inv.utility.push_back(std::move(weapon));
        } else if (game::weapon::slot_of(kind) == WeaponSlot::Pistol) {
            inv.pistol = std::move(weapon);
        } else {
            // The gun goes into its slot without being drawn; the player keeps holding what was in
            // hand.
            inv.primary = std::move(weapon);
        }
        quarn::log::info(LOG_DROPPED_WEAPONS, "Auto-pickup: player {} grabbed {} (id {})", player, game::weapon::debug_name(kind), id);
        broadcast_message_with_reliability(ServerMessage::WeaponPickedUp{id, player, tag(kind)});
        broadcast_inventory_update(player);
    }
}

// Moves the weapon out, removes its body and erases its record. The iterator must point at a live
// record and is invalid afterwards. Clients are not told; that is up to the caller, which reports
// either a pickup or a detonation.
Weapon GameServer::take_ground_weapon(std::vector<ServerDroppedWeapon>::iterator record) {
    Weapon weapon = std::move(record->weapon);
    if (scene.graph.is_valid_handle(record->body)) scene.graph.remove_node(record->body);
    ordnance.dropped_weapons.erase(record);
    return weapon;
}

// Serves a request for one weapon: modes 0 and 2 put a gun in its own slot and draw it, mode 1
// puts it in the left hand, and a grenade joins the utilities whatever the mode. A request in the
// buy phase, from a dead player, for a vanished weapon or from too far away is ignored without a
// reply.
void GameServer::handle_pickup_weapon(PlayerId player, std::uint32_t drop_id, std::uint8_t mode) {
    if (match.phase == RoundState::BuyPhase) return;
    auto sp = server_players.find(player);
    if (sp == server_players.end() || !sp->second.state.is_alive) return;
    auto found = std::find_if(ordnance.dropped_weapons.begin(), ordnance.dropped_weapons.end(),
                              [&](const ServerDroppedWeapon& w) { return w.id == drop_id; });
    if (found == ordnance.dropped_weapons.end()) return;
    ServerPlayer& p = sp->second;
    // Distance in all three dimensions, unlike automatic pickup.
    if (!(glm::distance(body_position(scene.graph, found->body), glm::vec3(p.state.position)) <= PICKUP_REQUEST_RANGE))
        return;
    Weapon weapon = take_ground_weapon(found);
    const WeaponType kind = weapon.type();
    auto& inv = p.inventory;
    std::optional<Weapon> to_drop;
    if (is_grenade(kind)) {
        inv.utility.push_back(std::move(weapon));
    } else if (mode == 0 || mode == 2) {
        const WeaponSlot slot = game::weapon::slot_of(kind);
        auto& home = slot == WeaponSlot::Pistol ? inv.pistol : inv.primary;
        // The slot's former gun comes out as the one to drop; an empty slot leaves to_drop empty.
        to_drop = std::exchange(home, std::move(weapon));
        inv.switch_to_slot(slot);
        // Starts the draw time on the new gun, so a swap on the ground is no quicker than an
        // ordinary weapon change.
        inv.current_weapon_mut().switch_cooldown = inv.current_weapon().def().switch_time;
    } else if (mode == 1) {
        // The left hand may hand something back. A grenade returns to the utilities and a firearm
        // goes to the ground; any other kind is let go, since spawn_dropped_weapon would stop the
        // server on it.
        if (auto back = inv.acquire_left_hand(std::move(weapon))) {
            if (is_grenade(back->type())) {
                inv.utility.push_back(std::move(*back));
            } else if (game::weapon::is_firearm(back->type())) {
                to_drop = std::move(back);
            }
        }
    } else {
        quarn::log::warn(LOG_DROPPED_WEAPONS, "Player {} sent PickupWeapon with unknown mode {}; dropping", player, mode);
        // The weapon has already left the ground at this point, so an unknown mode puts it back as
        // a new drop instead of losing it.
        to_drop = std::move(weapon);
    }
    if (to_drop) {
        const game::WorldPos at{p.state.position.x, p.state.position.y + REDROP_HEIGHT, p.state.position.z};
        // The dropped gun gets a new id and this player as its dropper, so the automatic pickup
        // does not return it within the first second. Its WeaponDropped goes out before the
        // WeaponPickedUp for the old id.
        spawn_dropped_weapon(std::move(*to_drop), at, game::WorldVec{0.0f, REDROP_UP_SPEED, 0.0f}, player);
    }
    broadcast_message_with_reliability(ServerMessage::WeaponPickedUp{drop_id, player, tag(kind)});
    broadcast_inventory_update(player);
}

std::vector<msg::NetworkDroppedWeapon> GameServer::collect_dropped_weapons() const {
    std::vector<msg::NetworkDroppedWeapon> out;
    out.reserve(ordnance.dropped_weapons.size());
    for (const ServerDroppedWeapon& w : ordnance.dropped_weapons) {
        msg::NetworkDroppedWeapon n;
        n.id = w.id;
        n.weapon_type = tag(w.weapon.type());
        n.position = body_position(scene.graph, w.body);
        if (scene.graph.is_valid_handle(w.body)) n.rotation = scene.graph.global_rotation(w.body);
        n.ammo = static_cast<std::uint16_t>(w.weapon.ammo);
        n.reserve = static_cast<std::uint16_t>(w.weapon.reserve);
        // A running total, not an event: a receiver can notice a landing by comparing it with the
        // previous value.
        n.impact_count = w.impact_count;
        out.push_back(n);
    }
    return out;
}

// Drops at most two guns: one from the off hand, and the primary or, without one, the pistol. A
// player with both keeps the pistol in the inventory. The result tells whether anything fell.
bool GameServer::spawn_death_drops(PlayerId player, ServerPlayer& p) {
    auto& inv = p.inventory;
    std::optional<Weapon> off = std::exchange(inv.offhand, std::nullopt);
    inv.offhand_held = false;
    // The off hand may hold something other than a firearm; that is discarded instead of dropped.
    if (off && !game::weapon::is_firearm(off->type())) off.reset();
    std::optional<Weapon> main = std::exchange(inv.primary, std::nullopt);
    if (!main) main = std::exchange(inv.pistol, std::nullopt);
    if (!main && !off) return false;
    // The two guns leave on opposite sides so that they do not start inside each other. At yaw 0
    // the main one appears 0.25 m towards -X and flies that way, the other mirrors it towards +X.
    const float s = std::sin(p.state.yaw);
    const float c = std::cos(p.state.yaw);
    const game::WorldPos& at = p.state.position;
    const float y = at.y + DEATH_DROP_HEIGHT;
    if (main) {
        spawn_dropped_weapon(std::move(*main), game::WorldPos{at.x - DEATH_DROP_SIDE * c, y, at.z + DEATH_DROP_SIDE * s},
                             game::WorldVec{-c, 1.0f, s}, player);
    }
    if (off) {
        spawn_dropped_weapon(std::move(*off), game::WorldPos{at.x + DEATH_DROP_SIDE * c, y, at.z - DEATH_DROP_SIDE * s},
                             game::WorldVec{c, 1.0f, -s}, player);
    }
    return true;
}

// Needs the player still in server_players. It follows spawn_death_drops with the repair of the
// selected slot and tells the clients about the changed inventory.
void GameServer::drop_guns_on_death(PlayerId player) {
    auto sp = server_players.find(player);
    if (sp == server_players.end()) {
        quarn::log::warn(LOG_DROPPED_WEAPONS,
                         "drop_guns_on_death: player {} has no attached server state \u2014 caller should use "
                         "drop_guns_on_death_detached",
                         player);
        return;
    }
    auto& inv = sp->second.inventory;
    if (!spawn_death_drops(player, sp->second)) return;
    // The selected slot may just have been emptied: after losing the primary the choice falls to a
    // remaining pistol, otherwise to the knife. This has to precede the broadcast so that it
    // carries the corrected slot.
    if (!inv.slot_weapon(inv.current_slot)) inv.current_slot = inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
    broadcast_inventory_update(player);
}

}  // namespace server
