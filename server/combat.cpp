// Shot resolution: each shot the input step queued is checked against what
// the server knows, cast from the shooter's eye against the other players
// as they stood at the tick the shooter saw (their rigs rewound from the
// pose history), through glass, penetrable walls and thrown utility items,
// and turned into damage; every shot is relayed to the other clients.
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/log/log.hpp"
#include "game/glass.hpp"
#include "game/scene_util.hpp"
#include "game/tuning.hpp"
#include "game/weapon/spread.hpp"
#include "server/game_server.hpp"
#include "server/lag_compensation.hpp"
#include "server/shared_helpers.hpp"
#include "server/shot_walk.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
namespace lc = lag_compensation;
using game::weapon::Weapon;
using game::weapon::WeaponType;

constexpr std::string_view LOG_COMBAT_COMBAT = "server::combat";
constexpr std::string_view LOG_COMBAT_STATS = "server::stats_recorder";
constexpr float KNIFE_RANGE = 2.0f;
// Half a second at the 192 ticks per second that the rewind log below reckons with.
constexpr std::uint64_t KNIFE_ATTACK_TICKS = 96;
// The cosine of one degree: a smaller dot product of two unit vectors means they lie further apart
// than that.
constexpr float SILENT_AIM_COSINE = 0.9998477f;
// Compared with the squared length, so a direction shorter than about 0.71 is refused before it is
// normalized; a zero vector would divide by zero there.
constexpr float MIN_DIRECTION_SQUARED = 0.5f;
constexpr float UTILITY_DETONATION_DAMAGE = 10.0f;
constexpr float GLASS_BREAK_SPEED = 10.0f;

// Null for an id that names no weapon type. The id comes straight from the request, so callers
// have to test the result.
const game::weapon::WeaponDef* def_of(std::uint8_t weapon_id) {
    const auto kind = game::weapon::weapon_type_from_tag(weapon_id);
    return kind ? &game::weapon::weapon_def(*kind) : nullptr;
}

// Has unit length for any pair of angles, which lets the silent-aim check read a dot product as a
// cosine. Yaw 0 and pitch 0 give (0, 0, 1); a positive pitch looks down.
glm::vec3 view_forward(float yaw, float pitch) {
    return {std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// What all pellets of one shot did to one player, summed so that a shotgun blast ends in a single
// damage call per victim instead of one per pellet.
struct VictimAccumulator {
    PlayerId victim;
    float damage = 0.0f;
    msg::Hitbox hitbox = msg::Hitbox::Chest;
    float nearest = 0.0f;
    std::uint32_t hits = 0;
    glm::vec3 direction_sum{0.0f};
    bool through_wall = false;
};

}  // namespace

// Each way out calls `relay`, so a shot refused here still reaches the other clients but hurts
// nobody. Rigs are moved into the past in the middle of the method and must be put back before
// damage is applied; no return may be added between those two steps.
void GameServer::resolve_queued_shot(const QueuedShot& q) {
    const msg::ShotRequest& req = q.request;
    // Null when the shooter has no simulated body. This pointer serves the spread figures only:
    // the silent-aim check below can kick the shooter, so the record is looked up again
    // afterwards.
    const auto shooter_it = server_players.find(q.shooter);
    const ServerPlayer* shooter = shooter_it == server_players.end() ? nullptr : &shooter_it->second;

    // 1. What the other clients are told of the shot's spread.
    const game::weapon::WeaponDef* def = def_of(req.weapon_id);
    // Horizontal speed only; falling or jumping straight up adds nothing to the spread.
    const float speed =
        shooter ? std::sqrt(shooter->state.velocity.x * shooter->state.velocity.x +
                            shooter->state.velocity.z * shooter->state.velocity.z)
                : 0.0f;
    const bool dual = shooter && shooter->inventory.offhand && shooter->inventory.offhand_held;
    const float dual_mult = dual ? game::weapon::spread::DUAL_WIELD_SPREAD_MULT_T.value() : 1.0f;
    // Worked out from the weapon the client named, before that claim is checked, because refused
    // shots are relayed with a spread too. An unknown weapon id gives 0.
    const float spread = def ? game::weapon::spread::movement_spread_radians(speed, def->weapon_type) * dual_mult : 0.0f;
    const auto relay = [&] {
        broadcast_message_with_reliability_except_player(
            q.shooter, ServerMessage::WeaponFired{q.shooter, req.weapon_id, req.origin, req.direction, req.shot_seed,
                                                  spread, req.hand});
    };

    const glm::vec3 sent_dir = req.direction;
    if (glm::dot(sent_dir, sent_dir) < MIN_DIRECTION_SQUARED) {
        relay();
        return;
    }
    const glm::vec3 aim = glm::normalize(sent_dir);
    // Runs ahead of the weapon checks, so a shot that is dropped further down still counts as a
    // mismatch.
    check_silent_aim(q, aim);

    // 4. Validation; the shooter may have been kicked just now.
    const auto found = server_players.find(q.shooter);
    if (found == server_players.end()) {
        relay();
        return;
    }
    ServerPlayer& p = found->second;
    // Stays null when no weapon of the server's own inventory matches the request. Hand 0 is the
    // current weapon and hand 1 the offhand, which counts only while it is held.
    const Weapon* held = nullptr;
    if (req.hand == 0) {
        held = &p.inventory.current_weapon();
    } else if (req.hand == 1) {
        if (p.inventory.offhand && p.inventory.offhand_held) {
            held = &*p.inventory.offhand;
        } else {
            quarn::log::warn(LOG_COMBAT_COMBAT, "Player {} sent an offhand shot while not dual-wielding; dropping", q.shooter);
        }
    } else {
        quarn::log::warn(LOG_COMBAT_COMBAT, "Player {} sent shot with unknown hand {}; dropping", q.shooter, req.hand);
    }
    // The damage below comes from the server's weapon, so a client that is ahead or behind in a
    // weapon switch loses the shot rather than firing something it does not hold.
    if (held && static_cast<std::uint8_t>(held->type()) != req.weapon_id) {
        quarn::log::warn(LOG_COMBAT_COMBAT, "Player {} shot weapon {} but server holds {}; dropping", q.shooter,
                         req.weapon_id, game::weapon::debug_name(held->type()));
        held = nullptr;
    }
    if (!held) {
        relay();
        return;
    }

    // 5. Eye and range; the round itself left the magazine when the input
    // step let the weapon fire.
    const WeaponType kind = held->type();
    const bool firearm = game::weapon::is_firearm(kind);
    const auto& s = p.state;
    // Built from the server's position of the shooter. The origin in the request is only passed on
    // to the other clients and plays no part in the hit test. The eye sinks in proportion to
    // `crouch_progress`.
    const glm::vec3 eye{s.position.x, s.position.y + EYE_HEIGHT - EYE_CROUCH_DROP * s.crouch_progress - EYE_BELOW_TOP,
                        s.position.z};
    float range = held->def().range;
    if (kind == WeaponType::Knife) {
        range = KNIFE_RANGE;
        // A knife swing at tick 1000 sets the deadline to tick 1096. Swings are not counted as
        // shots in the statistics.
        p.knife_attack_end_tick = game_state.tick + KNIFE_ATTACK_TICKS;
    } else {
        stats_count_shot(q.shooter, held->def(), speed);
    }

    // 6. Pellet directions.
    const float shot_spread = dual_mult * game::weapon::spread::movement_spread_radians(speed, kind);
    std::vector<glm::vec3> directions;
    if (kind == WeaponType::Shotgun) {
        directions = game::weapon::spread::shotgun_pellet_directions(aim, game::weapon::spread::shotgun_pellet_count(),
                                                                     req.shot_seed, shot_spread);
    } else {
        // The seed used here is the one relayed to the other clients along with the spread.
        directions.push_back(game::weapon::spread::apply_movement_spread(aim, shot_spread, req.shot_seed));
    }

    // 7. Rewind, only the rigs some pellet may reach: where a rig stood
    // the others cannot be hit, so they stay and are left out of the test.
    const double r = req.rewind_to_server_tick;
    ShotBuffers& buf = shot_buffers;
    // Only the count goes back to zero. The saved entries stay allocated and are overwritten, so
    // nothing past `saved_count` may be read.
    buf.saved_count = 0;
    buf.left_out.clear();
    switch (lc::classify(r, game_state.tick)) {
        case lc::Rewind::None: break;
        case lc::Rewind::OutOfWindow: {
            // Clamped because a request can name a tick still to come, which would give a negative
            // age. At tick 1000 a request for tick 616 is 384 ticks old and is logged as 2000 ms.
            const double age = std::max(static_cast<double>(game_state.tick) - r, 0.0);
            quarn::log::warn(LOG_COMBAT_COMBAT,
                             "[SHOT-DBG] lag-comp rewind out of window for attacker {}: requested tick {:.2f} is {:.1f} "
                             "ticks ({} ms) old, max {} ticks; raycasting against current positions instead",
                             q.shooter, r, age, age / 192.0 * 1000.0, static_cast<int>(lc::REWIND_WINDOW_TICKS));
            break;
        }
        case lc::Rewind::Within:
            for (auto& [id, other] : server_players) {
                if (id == q.shooter) continue;
                const auto place = lc::place_at(other.pose_history, r);
                // Without a sample for that tick the player is neither moved nor left out, so the
                // shot tests the rig where it stands now.
                if (!place) continue;
                const auto reaches = [&](glm::vec3 d) { return rigs->may_reach(id, place->position, eye, d); };
                // One pellet that may reach the rig is enough to keep it in. This first test needs
                // just the old position; the full pose is worked out only for those that pass it.
                if (std::none_of(directions.begin(), directions.end(), reaches)) {
                    buf.left_out.push_back(id);
                    continue;
                }
                const auto st = lc::state_at(other.pose_history, r, buf.blend);
                // The second, closer test uses the posed rig. A player ruled out here has not been
                // moved yet, so nothing needs saving.
                if (!rigs->may_hit_posed(scene, id, st->position, st->yaw, st->pose, eye, directions)) {
                    buf.left_out.push_back(id);
                    continue;
                }
                // Grows only when every earlier entry is in use. That may move the entries, so the
                // reference taken next must not be kept beyond this pass of the loop.
                if (buf.saved_count == buf.saved.size()) buf.saved.emplace_back();
                ShotBuffers::Saved& back = buf.saved[buf.saved_count++];
                back.player = id;
                back.position = other.state.position;
                back.yaw = rigs->body_yaw(id).value_or(other.state.yaw);
                back.pitch = other.state.pitch;
                // The present pose has to be captured before the next call overwrites it, or the
                // restore step would put the player back into the past. The yaw is read from the
                // rig first, with the simulated yaw as the fallback.
                back.has_pose = rigs->capture_pose_into(scene, id, back.pose);
                rigs->set_transform_for_lag_comp(scene, id, st->position, st->yaw, st->pitch, st->pose);
            }
            break;
    }
    // Each rig as the shot meets it: rewound, or left where it stands.
    if (quarn::log::enabled(quarn::log::Level::Info)) {
        for (const auto& [id, other] : server_players)
            if (id != q.shooter) rigs->log_hitbox_bones(scene, id, "SHOT");
    }

    // 9. Damage inputs.
    float base = kind <= WeaponType::Sniper ? held->def().damage : 0.0f;
    // The weapon's damage is for the whole blast: with 8 pellets and a damage of 80, each pellet
    // carries 10.
    if (kind == WeaponType::Shotgun && !directions.empty()) base /= static_cast<float>(directions.size());
    const float full_range = game::weapon::spread::SHOTGUN_FULL_DAMAGE_RANGE_T.value();
    // Empty for anything but a firearm; it is dereferenced below only inside the firearm branch.
    const std::optional<float> penetration =
        firearm ? std::optional(game::weapon::penetration_factor(kind)) : std::nullopt;
    // These two lists and `utility_damage` share one index, so entries must be added to both
    // together and never reordered. The damage list lives outside the pellet loop and is read once
    // all pellets are done.
    std::vector<UtilityRef> utility_refs;
    std::vector<glm::vec3> utility_centres;
    for (const auto& [ref, at] : utility_candidates()) {
        utility_refs.push_back(ref);
        utility_centres.push_back(at);
    }
    std::vector<float> utility_damage(utility_centres.size(), 0.0f);

    // 10. Each pellet.
    std::vector<VictimAccumulator> victims;
    for (const glm::vec3& d : directions) {
        shot_walk::Pellet pellet;
        pellet.eye = eye;
        pellet.direction = d;
        pellet.base_damage = base;
        pellet.shotgun = kind == WeaponType::Shotgun;
        pellet.full_damage_range = full_range;
        pellet.body_penetration = penetration;
        // Declared outside the branch because the pellet keeps a pointer to its entries, which
        // must live until `walk_pellet` has run.
        game::scene_util::WallbangWalk walk;
        if (firearm) {
            // A firearm goes on through penetrable walls up to the one that stops it; the knife's
            // plain ray below ends at the first surface. With nothing in the way both reach the
            // full range.
            walk = game::scene_util::raycast_scene_walk_wallbangs(scene.graph, eye, d, range,
                                                                 map_handles.wallbang_softness, *penetration);
            pellet.wall_distance = walk.stop_hit ? walk.stop_hit->distance : range;
            pellet.entries = &walk.entries;
        } else {
            const auto hit = game::scene_util::raycast_scene_and_get_hit_details(scene.graph, eye, d, range);
            pellet.wall_distance = hit ? hit->distance : range;
        }
        shatter_glass_before(q, eye, d, range, pellet.wall_distance);

        std::vector<PlayerHit>& hits = buf.hits;
        rigs->raycast_sorted_excluding(scene, q.shooter, buf.left_out, eye, d, pellet.wall_distance, hits);
        // The hits come sorted by distance, so only the nearest body is left: a knife does not
        // pass through one player into the next.
        if (!firearm && hits.size() > 1) hits.resize(1);
        for (const shot_walk::PelletHit& h : shot_walk::walk_pellet(pellet, hits, utility_centres, utility_damage)) {
            if (quarn::log::enabled(quarn::log::Level::Info)) {
                quarn::log::info(LOG_COMBAT_COMBAT,
                                 "[HITREG] attacker=#{} target=#{} hitbox={} dmg={:.1f} (base={:.1f} \u00d7 hbmult={:.1f} "
                                 "\u00d7 range={:.2f} \u00d7 pen={:.2f} \u00d7 util={:.2f} \u00d7 body={:.2f}) dist={:.2f}m "
                                 "eye=({:.3f},{:.3f},{:.3f}) dir=({:.4f},{:.4f},{:.4f})",
                                 q.shooter, h.hit.player, msg::name(h.hit.hitbox), h.damage, base, h.hitbox_mult,
                                 h.falloff, h.retention, h.utility, h.body, h.hit.distance, eye.x, eye.y, eye.z, d.x,
                                 d.y, d.z);
            }
            // A linear search will do, as the list holds no more than the players this one shot
            // has struck.
            auto acc = std::find_if(victims.begin(), victims.end(),
                                    [&](const VictimAccumulator& a) { return a.victim == h.hit.player; });
            if (acc == victims.end()) {
                // Damage and hits start at zero because the lines below add this hit like any
                // later one.
                victims.push_back(VictimAccumulator{h.hit.player, 0.0f, h.hit.hitbox, h.hit.distance});
                // Taken anew, since `push_back` may reallocate the list and invalidate the
                // iterator.
                acc = victims.end() - 1;
            }
            acc->damage += h.damage;
            acc->hits += 1;
            acc->nearest = std::min(acc->nearest, h.hit.distance);
            acc->direction_sum += d;
            // Once a pellet has lost damage in a wall the mark stays, even if other pellets had a
            // clear path.
            acc->through_wall = acc->through_wall || h.retention < 1.0f;
            // The hitbox with the highest multiplier wins, whatever the order of the pellets; on a
            // tie the first one stays. It decides the headshot below, not the damage, which is
            // already summed.
            if (shot_walk::hitbox_multiplier(h.hit.hitbox) > shot_walk::hitbox_multiplier(acc->hitbox))
                acc->hitbox = h.hit.hitbox;
        }
    }

    // 11. Everyone back where they stand now.
    for (std::size_t i = 0; i < buf.saved_count; ++i) {
        const ShotBuffers::Saved& back = buf.saved[i];
        rigs->set_transform_for_lag_comp(scene, back.player, back.position, back.yaw, back.pitch,
                                         back.has_pose ? &back.pose : nullptr);
    }

    // 12. Damage per victim.
    for (const VictimAccumulator& acc : victims) {
        const bool head = acc.hitbox == msg::Hitbox::Head;
        glm::vec3 direction = req.direction;
        // The falloff uses the nearest hit, so of several pellets at different distances the
        // closest one sets the push.
        float impulse = held->def().ragdoll_impulse * (head ? held->def().headshot_ragdoll_mult : 1.0f) *
                        shot_walk::range_falloff(kind == WeaponType::Shotgun, acc.nearest, full_range);
        if (kind == WeaponType::Shotgun) {
            // Pellets that struck push along their mean direction. A sum close to zero cannot be
            // normalized, so the sent direction stays in that case.
            if (glm::dot(acc.direction_sum, acc.direction_sum) > 0.0001f) direction = glm::normalize(acc.direction_sum);
            // The push grows with the square root of the share that hit: 2 of 8 pellets give half
            // of it, not a quarter.
            impulse *= std::sqrt(static_cast<float>(acc.hits) / static_cast<float>(directions.size()));
        }
        apply_player_damage_and_check_kill(q.shooter, acc.victim, acc.damage, acc.hitbox,
                                           msg::KillType::Weapon{req.weapon_id, head}, game::WorldVec(direction),
                                           impulse, acc.through_wall);
    }

    // 13. Utility items shot hard enough go off.
    std::vector<std::pair<UtilityRef, PlayerId>> detonated;
    // The damage of all pellets counts together and must exceed the threshold; exactly 10 does not
    // set an item off. The shooter is credited with the blast.
    for (std::size_t i = 0; i < utility_refs.size(); ++i)
        if (utility_damage[i] > UTILITY_DETONATION_DAMAGE) detonated.emplace_back(utility_refs[i], q.shooter);
    // Follows the last use of `held`, which points into the shooter's inventory; a blast can
    // change that inventory if it reaches the shooter.
    if (!detonated.empty()) detonate_utilities(std::move(detonated));

    relay();
}

// Compares the shot with the view of the same input. The first mismatch is only logged, the second
// bans and kicks, after which the shooter's record may be gone; the caller must look it up again.
// `aim` has to be of unit length.
void GameServer::check_silent_aim(const QueuedShot& q, glm::vec3 aim) {
    const float c = glm::dot(view_forward(q.view_yaw, q.view_pitch), aim);
    // Written as a negation so that a NaN from broken angles ends the check instead of accusing
    // the player.
    if (!(c < SILENT_AIM_COSINE)) return;
    const auto client = clients.find(q.shooter);
    // A ban is recorded under the client id, so without one there is nothing to hold it against.
    if (client == clients.end() || client->second.client_id.empty()) return;
    // Rounding can push the dot product slightly below -1, where `acos` would give NaN.
    const float degrees = std::acos(std::clamp(c, -1.0f, 1.0f)) * 180.0f / std::numbers::pi_v<float>;
    const auto* entry = game_state.get_player(q.shooter);
    // A copy, because the name is still needed for the messages after other calls have run.
    const std::string name = entry ? entry->name : std::string();
    quarn::log::warn(LOG_COMBAT_STATS, "[ANTICHEAT] silent-aim shot from {} ({}): direction deviates {:.2f} deg from same-frame view",
                     name, log_text(client->second.client_id), degrees);
    const auto count = stats_count_silent_aim_shot(q.shooter);
    if (!count || *count < 2) return;
    stats.event(stats::StatsEvent(stats::stats_event::Ban{
        client->second.client_id, client->second.mac, name,
        fmt::format("anticheat: silent aim ({} shots with direction/view mismatch)", *count)}));
    send_server_chat_to_all("[ANTICHEAT] banned " + name);
    announce_ban(name, msg::BanAnnounceReason::CheatAimbot, true);
    // Last, since the lines above still read the id and MAC from the client's record.
    kick_player_now(q.shooter);
}

// Breaks the panes one pellet passes on its way to the surface that stops it, and tells every
// client, the shooter included.
void GameServer::shatter_glass_before(const QueuedShot& q, glm::vec3 eye, glm::vec3 d, float range, float wall) {
    for (const auto& pane_hit : glass.ray_alive_sorted(eye, d, range)) {
        // The panes come nearest first, so the first one at or behind the wall ends the search.
        if (!(pane_hit.distance < wall)) break;
        game::GlassPane& pane = glass.panes[pane_hit.id];
        game::glass::break_pane(scene, pane);
        quarn::log::info(LOG_COMBAT_COMBAT,
                         "GLASS: shatter pane_id={} t={:.2f} attacker={} dir=[{:.2f},{:.2f},{:.2f}] "
                         "origin=[{:.2f},{:.2f},{:.2f}]",
                         pane.id, pane_hit.distance, q.shooter, d.x, d.y, d.z, eye.x, eye.y, eye.z);
        // The hit point relative to the pane's origin; the two dot products below turn it into
        // coordinates on the pane's own axes. The pane id goes into the seed so that panes broken
        // by one shot do not all share the same one.
        const glm::vec3 at = eye + d * pane_hit.distance - pane.origin;
        broadcast_message_with_reliability(ServerMessage::GlassBreak{
            pane.id, {glm::dot(at, pane.basis_x), glm::dot(at, pane.basis_y)}, game::WorldVec(d * GLASS_BREAK_SPEED),
            static_cast<std::uint32_t>(pane.id + q.request.shot_seed * GLASS_SEED_MULTIPLIER)});
    }
}

}  // namespace server
