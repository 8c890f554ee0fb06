// The bomb out of its carrier's hands: thrown or dropped at death, flying
// as a body of the server scene, striking enemies in its way and picked up
// by whoever walks up to it once it rests.
#include <glm/geometric.hpp>

#include <cmath>

#include "engine/scene/graph/graph.hpp"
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
using game::Team;
using game::weapon::WeaponType;

constexpr std::string_view LOG_LOOSE_BOMB = "server::ordnance";
// Added to the height of the dead carrier's position, so that the dropped body does not start
// exactly at that point.
constexpr float DROP_RAISE = 0.1f;
constexpr float STUCK_AFTER = 1.0f;
// Counted from the moment the bomb was laid, not from when it came to rest: a flight longer than
// this leaves its thrower no wait at all.
constexpr float THROWER_PICKUP_DELAY = 0.75f;
constexpr float CLOSEST_WITHIN = 4.0f;
constexpr float PICKUP_REACH = 1.2f;
// Bounds on the bomb's height minus the player's. With the player at y 0.5, a bomb at 2.0 gives
// 1.5 and is in reach; at 2.5 it gives 2.0 and is not.
constexpr float PICKUP_BELOW = -0.5f;
constexpr float PICKUP_ABOVE = 1.8f;

}  // namespace

void GameServer::handle_bomb_throw(PlayerId player) {
    // With nobody carrying, the empty carrier differs from every id, so that case is refused here
    // too.
    if (ordnance.bomb_carrier != player) {
        quarn::log::warn(LOG_LOOSE_BOMB, "Player {} sent ThrowBomb but is not the carrier", player);
        return;
    }
    const auto sp = server_players.find(player);
    // A planted bomb or a player without a server record ends the request silently, before
    // anything has changed.
    if (ordnance.bomb.planted || sp == server_players.end()) return;
    sp->second.inventory.remove_bomb();
    const ThrowContext ctx = throw_context(sp->second.state);
    // The last argument holds the player's id in its upper 32 bits and zero below. The id is
    // widened before the shift, because shifting a 32-bit value by 32 is undefined.
    const auto launch = game::grenade::GrenadePhysics::throw_grenade(
        ctx.origin, ctx.forward, ctx.velocity, 1.0f, 0.0f, ctx.right, game::grenade::ThrowHand::Main,
        std::uint64_t{player.value} << 32);
    // The carrier is cleared and the body laid before the broadcasts, so that these go out with
    // the new state already in place.
    ordnance.bomb_carrier.reset();
    lay_loose_bomb(player, launch.position, launch.velocity);
    broadcast_message_with_reliability(ServerMessage::BombThrown{player, launch.position, launch.velocity});
    broadcast_bomb_carrier_update();
    broadcast_inventory_update(player);
    quarn::log::info(LOG_LOOSE_BOMB, "Player {} threw the bomb from {}", player, bracketed(launch.position));
}

// Does nothing unless the dead player is the carrier. The bomb starts without velocity, and no
// BombThrown is sent, only the carrier and inventory updates.
void GameServer::drop_bomb_on_death_if_carrying(PlayerId player) {
    const auto sp = server_players.find(player);
    if (ordnance.bomb_carrier != player || sp == server_players.end()) return;
    const glm::vec3 at = glm::vec3(sp->second.state.position) + glm::vec3(0.0f, DROP_RAISE, 0.0f);
    sp->second.inventory.remove_bomb();
    ordnance.bomb_carrier.reset();
    lay_loose_bomb(player, at, glm::vec3(0.0f));
    broadcast_bomb_carrier_update();
    broadcast_inventory_update(player);
    quarn::log::info(LOG_LOOSE_BOMB, "Carrier {} died \u2014 bomb dropped at {}", player, bracketed(at));
}

// Leaves the carrier and the inventory alone: both callers clear them first, so that the bomb is
// not held and loose at once.
void GameServer::lay_loose_bomb(PlayerId prev_owner, glm::vec3 position, glm::vec3 velocity) {
    // There is only one bomb: an older loose one goes with its body.
    if (ordnance.dropped_bomb && scene.graph.is_valid_handle(ordnance.dropped_bomb->body))
        scene.graph.remove_node(ordnance.dropped_bomb->body);
    const auto body = game::grenade::spawn_grenade_body(scene.graph, WeaponType::Bomb, position, velocity);
    // A fresh record: nobody struck yet and the time back at zero, which also restarts the
    // previous owner's pickup delay.
    ordnance.dropped_bomb = DroppedBomb{{}, body, prev_owner, 0.0f};
}

// Works in two phases chosen by the physics body: while it is awake it can strike players but not
// be picked up; once it sleeps it can only be picked up.
void GameServer::update_dropped_bomb() {
    if (!ordnance.dropped_bomb) return;
    DroppedBomb& loose = *ordnance.dropped_bomb;
    loose.t_since += DT;
    quarn::Node* node = scene.graph.try_get(loose.body);
    const quarn::RigidBody* rb = node ? node->cast<quarn::RigidBody>() : nullptr;
    // A handle that no longer resolves and a node of another type both end here. Code that removes
    // the body must therefore also reset or replace dropped_bomb.
    if (!rb) quarn::stop(fmt::format("DroppedBomb.body {}:{} is not a RigidBody node", loose.body.index, loose.body.generation));
    const glm::vec3 p(scene.graph.global_transform_no_scale(loose.body)[3]);
    const glm::vec3 v = rb->lin_vel();

    // All these warnings share one key in the limiter, so they draw on a single allowance whoever
    // threw the bomb.
    auto stuck = [&](bool at_rest, const std::string& closest) {
        if (!bomb_stuck_warnings.allow(PlayerId::unknown(), clock().now())) return;
        quarn::log::warn(LOG_LOOSE_BOMB, "[BOMB_STUCK] at_rest={} pos={} vel={} t_since={:.2f} prev_owner={} closest_near={}",
                         at_rest, bracketed(p), bracketed(v), loose.t_since, loose.prev_owner, closest);
    };

    if (!rb->is_sleeping()) {
        if (const auto hit = body_strike(p, v, loose.prev_owner, loose.struck, true)) {
            // A thrower whose team reads Spectator passes the test below whatever the victim's
            // team is.
            const Team thrower_team = game_state.get_player_team(loose.prev_owner);
            const Team victim_team = game_state.get_player_team(hit->player);
            // The thrower's team-mates are never struck.
            if (thrower_team != victim_team || thrower_team == Team::Spectator) {
                // Noted before the damage is dealt: if that lays a bomb afresh, a later insert
                // would mark the victim in the new bomb's record.
                loose.struck.insert(hit->player);
                const float damage = hit->hitbox == msg::Hitbox::Head ? HEAD_STRIKE_DAMAGE : BODY_STRIKE_DAMAGE;
                const float speed = glm::length(v);
                quarn::log::info(LOG_LOOSE_BOMB, "Bomb thrown by player {} struck player {} ({}, {:.1f} dmg)",
                                 loose.prev_owner, hit->player, msg::name(hit->hitbox), damage);
                apply_player_damage_and_check_kill(loose.prev_owner, hit->player, damage, hit->hitbox,
                                                   msg::KillType::Bomb{}, game::WorldVec(v / speed), speed, false);
            }
        }
        // A death above may have laid a bomb afresh; read it again.
        if (ordnance.dropped_bomb && ordnance.dropped_bomb->t_since > STUCK_AFTER) stuck(false, "None");
        return;
    }

    struct Closest {
        PlayerId player;
        float h;
        float dy;
    };
    // Kept only for the warning at the end; it has no say in who gets the bomb.
    std::optional<Closest> closest;
    // The first player in table order who qualifies takes the bomb, not the nearest. If one at 1.1
    // comes before another at 0.3, the one at 1.1 gets it.
    for (const auto& [id, row] : game_state.players) {
        if (!row.is_alive || row.team == Team::Spectator) continue;
        if (id == loose.prev_owner && loose.t_since < THROWER_PICKUP_DELAY) continue;
        const float h = std::hypot(row.position.x - p.x, row.position.z - p.z);
        const float dy = p.y - row.position.y;
        // Noted before the reach test, so that a player refused for height alone can still appear
        // in the warning.
        if (h <= CLOSEST_WITHIN && (!closest || h < closest->h)) closest = Closest{id, h, dy};
        // Written as a negated whole so that a NaN distance or height counts as out of reach.
        if (!(h <= PICKUP_REACH && dy >= PICKUP_BELOW && dy <= PICKUP_ABOVE)) continue;

        // The body goes first, as its handle lives in the record. After the reset `loose` must not
        // be used; the lines below need only p, id and row.
        scene.graph.remove_node(loose.body);
        ordnance.dropped_bomb.reset();
        if (auto sp = server_players.find(id); sp != server_players.end()) sp->second.inventory.give_bomb();
        ordnance.bomb_carrier = id;
        ordnance.bomb_carrier_team = row.team;
        broadcast_message_with_reliability(ServerMessage::BombPickedUp{id, game::WorldPos(p)});
        broadcast_bomb_carrier_update();
        broadcast_inventory_update(id);
        quarn::log::info(LOG_LOOSE_BOMB, "Player {} (team {}) picked up the bomb at {}", id, game::player::name(row.team),
                         bracketed(p));
        return;
    }
    // Nobody could take the bomb, yet someone stands within horizontal reach, so height was the
    // obstacle: h 0.90 with dy 2.40, for example.
    if (closest && closest->h <= PICKUP_REACH)
        stuck(true, fmt::format("Some(({}, {:.2f}, {:.2f}))", closest->player, closest->h, closest->dy));
}

}  // namespace server
