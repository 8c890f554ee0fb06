// Grenades from the hand to the detonation: cooking, the throw, the live
// grenades a dying cook leaves, and the per-tick step that adds rolling
// friction, bounce counts, body strikes and fuses to what the physics world
// does with the bodies.
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/grenade.hpp"
#include "game/scene_util.hpp"
#include "game/time_units.hpp"
#include "game/tuning.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;

constexpr std::string_view LOG_GRENADES_DISPATCH = "server::dispatch";
constexpr std::string_view LOG_GRENADES_ORDNANCE = "server::ordnance";
// Eyes sit 1.7 above the feet when standing. With CROUCH_EYE_DROP taken off in full, a
// crouch_progress of 1 gives 1.1.
constexpr float EYE_ABOVE_FEET = 1.8f - 0.1f;
constexpr float CROUCH_EYE_DROP = 0.6f;
// Ticks run at 192 a second (3.5 s is 672 of them), so this is about 0.35 s.
constexpr std::uint64_t THROW_ANIMATION_TICKS = 68;
constexpr float ROLL_PROBE = 0.15f;
// Roughly the cosine of 45 degrees. Steeper surfaces get no rolling friction and count as walls in
// body_strike.
constexpr float FLOOR_NORMAL_Y = 0.7f;
constexpr float SHARP_TURN_MIN_SPEED = 0.1f;
constexpr float SHARP_TURN_MIN_LAST_SPEED = 4.0f;
// Cosine of 60 degrees: a velocity that turns further than that between two ticks counts as a
// bounce.
constexpr float SHARP_TURN_COS = 0.5f;
constexpr float BOUNCE_COOLDOWN = 0.15f;
constexpr float SMOKE_SETTLED_SPEED = 0.5f;
// The largest 32-bit value, so it stays clear of grenade ids, which count up from next_grenade_id.
constexpr std::uint32_t LOOSE_BOMB_SNAPSHOT_ID = 0xFFFF'FFFFu;

// This is a range test and leans on the order of the WeaponType enumerators. Both handlers run it
// before they cast a tag from a message to WeaponType.
bool is_grenade(std::uint8_t tag) {
    return tag >= static_cast<std::uint8_t>(WeaponType::Flashbang) && tag <= static_cast<std::uint8_t>(WeaponType::HE);
}

// Seconds from the start of the cook, or from the throw if there was none. A kind not named here
// gets 3.5.
float fuse_of(WeaponType t) {
    return t == WeaponType::Flashbang || t == WeaponType::Smoke ? 1.5f : 3.5f;
}

WeaponSlot slot_of_grenade(WeaponType t) {
    switch (t) {
        case WeaponType::Flashbang: return WeaponSlot::Flashbang;
        case WeaponType::Smoke: return WeaponSlot::Smoke;
        case WeaponType::Molotov: return WeaponSlot::Molotov;
        default: return WeaponSlot::HE;
    }
}

// Stops the server instead of returning null, so the step may use the result unchecked. An entry
// in ordnance.grenades must therefore keep its body node until the entry itself goes.
quarn::RigidBody& own_body(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    quarn::Node* node = graph.try_get(h);
    quarn::RigidBody* rb = node ? node->cast<quarn::RigidBody>() : nullptr;
    if (!rb) quarn::stop(fmt::format("grenade body {} is not a live RigidBody node", h.index));
    return *rb;
}

// The fourth column of the transform holds the translation.
glm::vec3 position_of(const quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    return glm::vec3(graph.global_transform_no_scale(h)[3]);
}

// A hit noted while update_grenades walks the list and turned into damage after the walk.
struct Strike {
    PlayerId thrower;
    PlayerHit hit;
    glm::vec3 direction;
    float impulse;
    WeaponType grenade_type;
};

// Holds copies, not a reference, because the grenade's entry and body are gone by the time the
// detonation is resolved.
struct Detonation {
    PlayerId thrower;
    std::uint32_t id;
    WeaponType grenade_type;
    glm::vec3 position;
};

}  // namespace

// Starts the throw at eye height, which sinks smoothly with the crouch: with feet at y 10 and
// crouch_progress 0.5 the origin is at 11.4.
ThrowContext throw_context(const game::PlayerState& s) {
    return ThrowContext{
        glm::vec3(s.position.x, s.position.y + EYE_ABOVE_FEET - CROUCH_EYE_DROP * s.crouch_progress, s.position.z),
        s.forward_vector(), s.velocity, s.right_vector()};
}

// Cooking leaves the grenade in the inventory until it is thrown, so the only limit is a count: a
// player may not have more cooks of a kind running than grenades of that kind owned.
void GameServer::handle_start_cook_grenade(PlayerId player, std::uint8_t grenade_type) {
    if (!is_grenade(grenade_type)) {
        quarn::log::warn(LOG_GRENADES_DISPATCH, "Player {} sent invalid StartCookGrenade type {}", player, grenade_type);
        return;
    }
    if (match.phase == RoundState::MatchEnd) return;
    const auto sp = server_players.find(player);
    if (sp == server_players.end()) return;
    const auto kind = static_cast<WeaponType>(grenade_type);
    const auto& inv = sp->second.inventory;
    const std::uint32_t owned = inv.count_of_type(kind);
    if (owned == 0) {
        quarn::log::warn(LOG_GRENADES_DISPATCH, "Player {} started cook for {} without owning one; dropping", player,
                         game::weapon::debug_name(kind));
        return;
    }
    const auto* row = game_state.get_player(player);
    // The game state's row and the server's own player state each carry a life flag, and both must
    // say alive.
    if (!row || !row->is_alive || !sp->second.state.is_alive) return;
    // The lookup creates an empty list on a first cook. As owned is at least 1 here, such a list
    // passes the test below and gets its first entry, so no empty list stays in the map.
    auto& list = ordnance.cooks[player];
    const auto cooking = static_cast<std::uint32_t>(
        std::count_if(list.begin(), list.end(), [&](const ActiveCook& c) { return c.grenade_type == kind; }));
    if (cooking >= owned) {
        quarn::log::warn(LOG_GRENADES_DISPATCH, "Player {} started cook #{} of {} but owns {}; dropping", player, cooking + 1,
                         game::weapon::debug_name(kind), owned);
        if (list.empty()) ordnance.cooks.erase(player);
        return;
    }
    // New cooks go to the end, so the search in handle_throw_grenade finds the oldest of a kind
    // first.
    list.push_back(ActiveCook{0.0f, kind});
    quarn::log::info(LOG_GRENADES_DISPATCH, "Player {} started cooking {}", player, game::weapon::debug_name(kind));
}

// Checks the message, takes the matching cook, removes one grenade from the inventory, then spawns
// the body and tells the clients. A throw with no cook running is accepted and gets the full fuse.
void GameServer::handle_throw_grenade(PlayerId player, std::uint8_t grenade_type, float strength,
                                      std::uint32_t cook_index, std::uint8_t hand_id) {
    if (!is_grenade(grenade_type)) {
        quarn::log::warn(LOG_GRENADES_DISPATCH, "Player {} sent invalid grenade_type {}", player, grenade_type);
        return;
    }
    const auto hand = game::grenade::throw_hand::from_wire_id(hand_id);
    if (!hand) return;
    // A strength that is not a number would reach the physics and the wire.
    if (std::isnan(strength)) {
        // The clamp further down cannot catch this, as every comparison with NaN is false and it
        // would come back unchanged. Infinite values do pass here and are clamped to 0 or 1.
        quarn::log::warn(LOG_GRENADES_DISPATCH, "Player {} sent a ThrowGrenade strength that is not a number; dropping", player);
        return;
    }
    // The dead keep their grenades, and nothing is thrown once the match is over.
    const auto* row = game_state.get_player(player);
    // Returning before the cook list is touched leaves a dead player's cooks for
    // drop_live_cook_grenade_if_any.
    if (match.phase == RoundState::MatchEnd || !row || !row->is_alive) return;
    const auto kind = static_cast<WeaponType>(grenade_type);

    float cook = 0.0f;
    if (auto list = ordnance.cooks.find(player); list != ordnance.cooks.end()) {
        auto& cooks = list->second;
        auto it = std::find_if(cooks.begin(), cooks.end(), [&](const ActiveCook& c) { return c.grenade_type == kind; });
        if (it != cooks.end()) {
            // Read the time before the erase, which invalidates the iterator.
            cook = it->elapsed;
            cooks.erase(it);
            if (cooks.empty()) ordnance.cooks.erase(list);
        }
    }
    const auto sp = server_players.find(player);
    if (sp == server_players.end()) return;
    auto& inv = sp->second.inventory;
    // The utility list is searched first, and the offhand gives up its grenade only if the list
    // holds none of this kind.
    auto owned = std::find_if(inv.utility.begin(), inv.utility.end(),
                              [&](const game::weapon::Weapon& w) { return w.type() == kind; });
    if (owned != inv.utility.end()) {
        inv.utility.erase(owned);
    } else if (inv.offhand && inv.offhand->type() == kind) {
        inv.offhand.reset();
        // Cleared together with the offhand, so the flag does not outlive the item it refers to.
        inv.offhand_held = false;
    } else {
        quarn::log::warn(LOG_GRENADES_DISPATCH, "Player {} threw {} without owning one; dropping", player, grenade_type);
        return;
    }
    // The selection changes only when the last of the kind has left the utility list. With two
    // flashbangs and one thrown, the flashbang slot stays selected.
    if (inv.current_slot == slot_of_grenade(kind) &&
        std::none_of(inv.utility.begin(), inv.utility.end(),
                     [&](const game::weapon::Weapon& w) { return w.type() == kind; })) {
        inv.revalidate_selection();
    }
    const ThrowContext ctx = throw_context(sp->second.state);

    stats_note_utility_thrown(player, grenade_type);
    // One matching purchase is struck off per throw, so a second grenade of the same kind bought
    // this round stays listed.
    if (auto bought = round_purchases.find(player); bought != round_purchases.end()) {
        auto& list = bought->second;
        auto it = std::find_if(list.begin(), list.end(), [&](const RoundPurchase& p) { return p.code == grenade_type; });
        if (it != list.end()) list.erase(it);
    }

    strength = std::clamp(strength, 0.0f, 1.0f);
    const float fuse = fuse_of(kind);
    // A flashbang cooked for 1.0 s leaves with 0.5 s. The floor of 0 covers cooks that ran past
    // the fuse.
    const float remaining = std::max(fuse - cook, 0.0f);
    // Half a tick's grace: the cook is a single-precision sum of ticks, a
    // hair short of 3.5 s on its 672nd, the tick a held grenade cooks off.
    const bool cooked_out = cook >= fuse - DT / 2.0f;
    // A grenade that cooked off in the hand starts at the player's feet instead of the eye.
    const glm::vec3 origin = cooked_out ? glm::vec3(sp->second.state.position) : ctx.origin;
    // Player in the high 32 bits, cook index in the low: player 2 with index 5 gives
    // 0x0000000200000005. The index serves only the seed, while the cook itself is picked by kind.
    const std::uint64_t seed = (std::uint64_t{player.value} << 32) | cook_index;
    const auto launch = game::grenade::GrenadePhysics::throw_grenade(origin, ctx.forward, ctx.velocity, strength,
                                                                     remaining, ctx.right, *hand, seed);
    quarn::log::info(LOG_GRENADES_ORDNANCE, "Player {} threw grenade type {} (strength {:.2f}, fuse {:.2f}s, cook {:.2f}s)",
                     player, grenade_type, strength, remaining, cook);

    // Thrown grenades and those dropped by a dying cook draw from the same counter, so their ids
    // do not clash in ordnance.grenades.
    const std::uint32_t id = ordnance.next_grenade_id++;
    const auto body = game::grenade::spawn_grenade_body(scene.graph, kind, launch.position, launch.velocity);
    ServerGrenade g;
    g.body = body;
    g.id = id;
    g.thrower = player;
    // Gives the sharp-turn test a real velocity to compare with on the first tick, so an immediate
    // bounce can be counted.
    g.last_velocity = launch.velocity;
    g.fuse = remaining;
    g.grenade_type = kind;
    // Lets a smoke that ran out in the hand go off without first coming to rest.
    g.cooked_out = cooked_out;
    ordnance.grenades.push_back(std::move(g));

    broadcast_message_with_reliability(ServerMessage::GrenadeThrown{player, grenade_type, id, launch.position,
                                                                    launch.velocity, launch.fuse_timer});
    broadcast_inventory_update(player);
    sp->second.throw_end_tick = game_state.tick + THROW_ANIMATION_TICKS;
}

// Turns each running cook into a live grenade at the player's position. The list leaves the map
// first, so a second call for the same death finds nothing and drops nothing twice.
void GameServer::drop_live_cook_grenade_if_any(PlayerId player) {
    const auto list = ordnance.cooks.find(player);
    if (list == ordnance.cooks.end()) return;
    const std::vector<ActiveCook> cooks = std::move(list->second);
    ordnance.cooks.erase(list);
    std::optional<game::WorldPos> at;
    // The server's own player state is preferred, and the game state's row is used only when that
    // entry is gone.
    if (auto sp = server_players.find(player); sp != server_players.end()) {
        at = sp->second.state.position;
    } else if (const auto* row = game_state.get_player(player)) {
        at = row->position;
    }
    if (!at) {
        quarn::log::warn(LOG_GRENADES_ORDNANCE, "drop_live_cook_grenade_if_any: no state for player {}", player);
        return;
    }
    for (const ActiveCook& c : cooks) finalize_cook_grenade_drop(player, c.elapsed, c.grenade_type, *at);
}

void GameServer::drop_all_cooks_on_kill_zone_death(PlayerId player) { drop_live_cook_grenade_if_any(player); }

// The grenade keeps the time left on its cook: an HE held for 2.0 s lies there with 1.5 s to go.
// It starts with no velocity, so it falls from the given position.
void GameServer::finalize_cook_grenade_drop(PlayerId player, float elapsed, WeaponType grenade_type,
                                            game::WorldPos position) {
    const float remaining = std::max(fuse_of(grenade_type) - elapsed, 0.0f);
    const std::uint32_t id = ordnance.next_grenade_id++;
    broadcast_message_with_reliability(
        ServerMessage::CookedGrenadeDropped{player, tag(grenade_type), id, position, remaining});
    quarn::log::info(LOG_GRENADES_ORDNANCE, "Player {} dropped cooking {} (id {}) on death ({:.2f}s fuse remaining)", player,
                     game::weapon::debug_name(grenade_type), id, remaining);
    ServerGrenade g;
    g.body = game::grenade::spawn_grenade_body(scene.graph, grenade_type, position, glm::vec3(0.0f));
    g.id = id;
    g.thrower = player;
    g.fuse = remaining;
    g.grenade_type = grenade_type;
    ordnance.grenades.push_back(std::move(g));
}

// Must run once per tick, since each call adds one DT. Nothing here stops at the fuse length,
// which is why the code that works out the remaining fuse floors it at 0.
void GameServer::age_cooks() {
    for (auto& [player, list] : ordnance.cooks)
        for (ActiveCook& c : list) c.elapsed += DT;
}

// Looks along the velocity for a player the grenade will meet within about one tick. Returns
// nothing if the way is blocked or the player is in struck.
std::optional<PlayerHit> GameServer::body_strike(glm::vec3 p, glm::vec3 v, PlayerId skip,
                                                 const std::set<PlayerId>& struck, bool any_surface_blocks) const {
    const float speed = glm::length(v);
    // Written as a negated test so that a NaN speed is refused too. It also guards the division
    // below and the one by speed in update_grenades, which happens only after a hit.
    if (!(speed > SHARP_TURN_MIN_SPEED)) return std::nullopt;
    const glm::vec3 d = v / speed;
    const float reach = speed * DT + 0.15f;
    // The ray runs further than a hit may count. At speed 19.2 a tick covers 0.1, so reach is 0.25
    // while the ray is 0.96 long.
    const float len = std::max(speed * DT + 0.5f, 0.05f * speed);
    const auto wall = game::scene_util::raycast_scene_and_get_hit_details(scene.graph, p, d, len);
    std::optional<PlayerHit> hit;
    for (const PlayerHit& h : rigs->raycast_all_sorted(scene, skip, p, d, len)) {
        // A player already struck is passed over and does not shield the one behind.
        if (struck.contains(h.player)) continue;
        hit = h;
        break;
    }
    if (!hit || !(hit->distance < reach)) return std::nullopt;
    if (wall) {
        // With any_surface_blocks, whatever lies at or before the player stops the strike. Without
        // it only steep surfaces do, so a floor or ceiling grazed by the ray does not hide the
        // player from a rolling grenade.
        const bool blocks = any_surface_blocks ? wall->distance <= hit->distance
                                               : wall->distance < reach && std::abs(wall->normal.y) <= FLOOR_NORMAL_Y &&
                                                     wall->distance <= hit->distance;
        if (blocks) return std::nullopt;
    }
    return hit;
}

// Runs in three stages: step every grenade and note strikes and detonations, remove the spent
// ones, then apply the effects. The effects wait because finalize_cook_grenade_drop appends to
// ordnance.grenades, and a push during the loop would invalidate its references.
void GameServer::update_grenades() {
    const float min_bounce = game::grenade::GRENADE_MIN_BOUNCE_VELOCITY_T.value();
    const float rest = game::grenade::GRENADE_REST_THRESHOLD_T.value();
    const float drag = game::grenade::GRENADE_ROLLING_DRAG_T.value();
    const float friction = game::grenade::GRENADE_ROLLING_FRICTION_T.value();
    std::vector<Strike> strikes;
    std::vector<Detonation> detonations;

    for (ServerGrenade& g : ordnance.grenades) {
        quarn::RigidBody& rb = own_body(scene.graph, g.body);
        const glm::vec3 p = position_of(scene.graph, g.body);
        const glm::vec3 v = rb.lin_vel();
        const bool asleep = rb.is_sleeping();
        const float h = std::sqrt(v.x * v.x + v.z * v.z);

        // Only a grenade that is awake and hardly moving up or down can be rolling. The lower
        // bound on h keeps the division by it further down valid.
        if (!asleep && std::abs(v.y) < min_bounce && h > 0.0001f) {
            const auto floor = game::scene_util::raycast_scene_and_get_hit_details(scene.graph, p,
                                                                                   glm::vec3(0.0f, -1.0f, 0.0f), ROLL_PROBE);
            if (floor && floor->normal.y > FLOOR_NORMAL_Y) {
                // Below the rest threshold the roll stops outright. Otherwise it loses a share
                // plus a fixed amount: with drag 1, friction 2 and h 3, one tick takes 5/192,
                // about 0.026. The floor of 0 keeps friction from reversing the roll.
                const float slower = h < rest ? 0.0f : std::max(h - (drag * h + friction) * DT, 0.0f);
                const float k = slower / h;
                rb.set_lin_vel(glm::vec3(v.x * k, v.y, v.z * k));
                // Spin shrinks by the same factor as the roll, so the two stay in step.
                rb.set_ang_vel(rb.ang_vel() * k);
            }
        }

        // From here on v is still the velocity read before friction, and the strike, the bounce
        // test and last_velocity all use it.
        const float speed = glm::length(v);
        const float last_speed = glm::length(g.last_velocity);
        // The speed checks come first and keep the division away from zero. A bounce straight back
        // gives -1 and counts, while a 45 degree turn gives 0.71 and does not.
        const bool sharp_turn = speed > SHARP_TURN_MIN_SPEED && last_speed > SHARP_TURN_MIN_LAST_SPEED &&
                                glm::dot(g.last_velocity, v) / (last_speed * speed) < SHARP_TURN_COS;

        if (const auto hit = body_strike(p, v, g.thrower, g.struck, false)) {
            // Remembered for the life of the grenade, so it hurts each player at most once by
            // striking.
            g.struck.insert(hit->player);
            strikes.push_back(Strike{g.thrower, *hit, v / speed, speed, g.grenade_type});
        }

        const float f = g.fuse - DT;
        // A smoke waits until it has settled, even with its fuse at 0, and is tested again every
        // tick.
        const bool waits_for_rest = g.grenade_type == WeaponType::Smoke && !g.cooked_out;
        if (f <= 0.0f && (!waits_for_rest || asleep || speed < SMOKE_SETTLED_SPEED)) {
            detonations.push_back(Detonation{g.thrower, g.id, g.grenade_type, p});
            // A negative fuse is the mark for removal that both passes below look for.
            g.fuse = -1.0f;
            continue;
        }
        g.last_velocity = v;
        // The clamp keeps live grenades out of the negative range. Without it a smoke waiting to
        // settle would be removed without going off.
        g.fuse = std::max(f, 0.0f);
        // Comparing with exactly 0 works because the next line clamps to it. A cooldown of 0.15 s
        // gets there after 29 ticks, and until then further sharp turns are not counted.
        const bool cooled = g.bounce_cooldown == 0.0f;
        g.bounce_cooldown = std::max(g.bounce_cooldown - DT, 0.0f);
        if (sharp_turn && cooled) {
            ++g.bounce_count;
            g.bounce_cooldown = BOUNCE_COOLDOWN;
        }
    }

    // Nodes go first, while the entries still hold their handles. Spent bodies are thus out of the
    // graph before any blast is resolved.
    for (const ServerGrenade& g : ordnance.grenades)
        if (g.fuse < 0.0f) scene.graph.remove_node(g.body);
    std::erase_if(ordnance.grenades, [](const ServerGrenade& g) { return g.fuse < 0.0f; });

    // Strikes land before detonations, and a grenade that hits a player on the tick its fuse ends
    // does both.
    for (const Strike& s : strikes) {
        const float damage = s.hit.hitbox == msg::Hitbox::Head ? HEAD_STRIKE_DAMAGE : BODY_STRIKE_DAMAGE;
        quarn::log::info(LOG_GRENADES_ORDNANCE, "Grenade type {} from player {} struck player {} ({}, {:.1f} dmg)",
                         tag(s.grenade_type), s.thrower, s.hit.player, msg::name(s.hit.hitbox), damage);
        apply_player_damage_and_check_kill(s.thrower, s.hit.player, damage, s.hit.hitbox,
                                           msg::KillType::Grenade{tag(s.grenade_type)}, s.direction, s.impulse, false);
    }

    // Gathers what every HE of this tick sets off, each target paired with the thrower of the HE
    // that reached it, and hands it over in one call after all blasts are done.
    std::vector<std::pair<UtilityRef, PlayerId>> chain;
    for (const Detonation& d : detonations) {
        quarn::log::info(LOG_GRENADES_ORDNANCE, "Thrown {} from player {} (id {}) detonated at [{}, {}, {}]",
                         game::weapon::debug_name(d.grenade_type), d.thrower, d.id, d.position.x, d.position.y,
                         d.position.z);
        resolve_and_broadcast_grenade_detonation(d.thrower, d.grenade_type, d.id, d.position);
        // Only an HE pushes other grenades and starts a chain.
        if (d.grenade_type != WeaponType::HE) continue;
        apply_blast_to_grenades(d.position, HE_RADIUS, HE_PUSH);
        for (const UtilityRef& target : he_chain_targets(d.position)) chain.emplace_back(target, d.thrower);
    }
    if (!chain.empty()) detonate_utilities(std::move(chain));
}

// Lists the live grenades for the network and adds a loose bomb as one more entry, under its
// reserved id and with no bounces.
std::vector<msg::NetworkGrenade> GameServer::collect_in_flight_grenades() const {
    std::vector<msg::NetworkGrenade> out;
    out.reserve(ordnance.grenades.size() + 1);
    auto record = [&](quarn::PoolHandle<quarn::Node> body, std::uint32_t id, WeaponType kind, std::uint8_t bounces) {
        msg::NetworkGrenade n;
        n.id = id;
        n.grenade_type = tag(kind);
        n.position = position_of(scene.graph, body);
        n.rotation = scene.graph.global_rotation(body);
        // Without a rigid body the velocity keeps its default.
        if (const auto* rb = rigid_body(scene.graph, body)) n.velocity = rb->lin_vel();
        n.impact_count = bounces;
        out.push_back(n);
    };
    for (const ServerGrenade& g : ordnance.grenades) record(g.body, g.id, g.grenade_type, g.bounce_count);
    if (ordnance.dropped_bomb) record(ordnance.dropped_bomb->body, LOOSE_BOMB_SNAPSHOT_ID, WeaponType::Bomb, 0);
    return out;
}

// Lists what a blast could set off: live grenades and grenades lying on the ground. Each is named
// by place and id instead of by index, so the reference still holds its meaning after the lists
// change. Entries whose body is gone are skipped.
std::vector<std::pair<UtilityRef, glm::vec3>> GameServer::utility_candidates() const {
    std::vector<std::pair<UtilityRef, glm::vec3>> out;
    for (const ServerGrenade& g : ordnance.grenades) {
        if (!scene.graph.is_valid_handle(g.body)) continue;
        out.emplace_back(UtilityRef{UtilityRef::Where::InFlight, g.id}, position_of(scene.graph, g.body));
    }
    for (const ServerDroppedWeapon& w : ordnance.dropped_weapons) {
        if (!is_grenade(tag(w.weapon.type())) || !scene.graph.is_valid_handle(w.body)) continue;
        out.emplace_back(UtilityRef{UtilityRef::Where::OnGround, w.id}, position_of(scene.graph, w.body));
    }
    return out;
}

// Removes the body nodes before dropping the entries that hold their handles. The id counter is
// not reset, so grenades of the next round do not reuse ids from this one.
void GameServer::clear_round_ordnance() {
    for (const ServerGrenade& g : ordnance.grenades)
        if (scene.graph.is_valid_handle(g.body)) scene.graph.remove_node(g.body);
    ordnance.grenades.clear();
    ordnance.cooks.clear();
    if (ordnance.dropped_bomb && scene.graph.is_valid_handle(ordnance.dropped_bomb->body))
        scene.graph.remove_node(ordnance.dropped_bomb->body);
    ordnance.dropped_bomb.reset();
    ordnance.fire_zones.clear();
}

}  // namespace server
