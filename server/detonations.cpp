// What a grenade does when it goes off: HE blasts with their chains,
// flashbang blinding, smoke records and molotov fire zones, and what blasts
// do to bodies and glass around them.
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "foundation/log/log.hpp"
#include "game/scene_util.hpp"
#include "game/time_units.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::weapon::WeaponType;

constexpr std::string_view LOG_DETONATIONS = "server::ordnance";
// Full damage reaches out to HE_FULL_RADIUS; past it he_damage_at takes over with a quadratic
// fall.
constexpr float HE_FULL_DAMAGE = 101.0f;
constexpr float HE_FULL_RADIUS = 5.0f;
// Up to this distance cover is not tested at all, so a thin wall does not shield a player standing
// right beside the blast.
constexpr float HE_COVER_FROM = 2.0f;
constexpr float HE_GLASS_IMPULSE = 5.0f;
// Set against the curve in he_damage_at, more than 10 damage means closer than about 11.8 m, so a
// utility farther off is pushed but not set off.
constexpr float HE_CHAIN_MIN_DAMAGE = 10.0f;
constexpr float TINNITUS_RADIUS = 22.5f;
constexpr float TINNITUS_MAX = 1.3f;
constexpr float FLASH_RANGE = 60.0f;
constexpr float FLASH_COUNTED = 0.6f;
// At the tick rate implied below (1344 ticks in 7 s, or 192 a second) this is 60 s.
constexpr float SMOKE_TICKS = 11520.0f;
// Seven seconds, with half a tick to spare: summed ticks drift past 7.0 on
// the 1344th, which must still burn.
constexpr float FIRE_LIFETIME = 7.0f + 0.5f * game::time_units::TICK_DT;
constexpr float FIRE_PULSE = 0.5f;
constexpr float FIRE_DAMAGE = 21.0f;
// Compared with a squared horizontal distance, so the reach is 1.5 m around a tile's centre.
constexpr float FIRE_REACH_SQ = 2.25f;
constexpr float FIRE_REACH_UP = 1.5f;

// Quadratic falloff: at 10 m k is 0.5 and the damage 25.25; at 15 m it is zero. Past 15 m k turns
// negative and squaring it would make the result climb again, so a caller has to limit the
// distance first, as both callers here do with HE_RADIUS.
float he_damage_at(float dist) {
    if (dist <= HE_FULL_RADIUS) return HE_FULL_DAMAGE;
    const float k = 1.0f - (dist - HE_FULL_RADIUS) / 10.0f;
    return HE_FULL_DAMAGE * k * k;
}

// Whether the scene stands between the two points, short of the last 0.1 m.
bool blocked(const quarn::Graph& graph, glm::vec3 from, glm::vec3 to) {
    const float len = glm::distance(from, to);
    // Points that nearly coincide count as clear, which also keeps the division below away from
    // zero. The negated test sends a NaN length the same way.
    if (!(len >= 0.01f)) return false;
    const auto hit = game::scene_util::raycast_scene_and_get_hit_details(graph, from, (to - from) / len, len);
    // A surface within the last 0.1 m belongs to the target itself or to what it rests on: over 5
    // m a hit at 4.95 m is ignored, one at 4.5 m blocks.
    return hit && hit->distance <= len - 0.1f;
}

// A push away from the centre, lighter objects faster; false when out of reach.
void push_body(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> body, WeaponType kind, glm::vec3 centre,
               float radius, float strength) {
    quarn::Node* node = graph.try_get(body);
    quarn::RigidBody* rb = node ? node->cast<quarn::RigidBody>() : nullptr;
    if (!rb) return;
    const glm::vec3 at(graph.global_transform_no_scale(body)[3]);
    const float dist = glm::distance(at, centre);
    if (!(dist < radius)) return;
    glm::vec3 dir = (at - centre) / std::max(dist, 0.05f);
    // The upward part is raised before normalising, so even a body below the blast is thrown up
    // and not pressed into the floor.
    dir.y = std::max(dir.y, 0.4f);
    dir = glm::normalize(dir);
    const float weight = std::max(game::weapon::weapon_def(kind).weight_kg, 0.1f);
    // The push is added to the present velocity and fades linearly with distance: halfway out, a 2
    // kg body gains a quarter of strength. The 0.1 kg floor on weight keeps very light items from
    // getting extreme speeds.
    rb->set_lin_vel(rb->lin_vel() + dir * ((1.0f - dist / radius) * strength / weight));
    rb->wake_up();
}

}  // namespace

// Effects run first and GrenadeDetonated goes out last, so clients receive PlayerFlashed and
// GlassBreak ahead of it. The message is sent even when the effect came to nothing, as with a
// molotov that found no tiles. Chain reactions are not started here; detonate_utilities adds them
// around this call.
void GameServer::resolve_and_broadcast_grenade_detonation(PlayerId credited, WeaponType grenade_type, std::uint32_t id,
                                                          game::WorldPos position) {
    switch (grenade_type) {
        case WeaponType::HE: detonate_he(credited, position); break;
        case WeaponType::Flashbang: detonate_flashbang(credited, position); break;
        case WeaponType::Smoke: {
            const std::uint64_t until = game_state.tick + static_cast<std::uint64_t>(SMOKE_TICKS);
            // Lapsed records are pruned as a new one comes in; a smoke counts as over on the tick
            // equal to its end.
            std::erase_if(active_smokes, [&](const auto& s) { return s.second <= game_state.tick; });
            active_smokes.emplace_back(position, until);
            stats_note_smoke_cloud(position, static_cast<std::uint32_t>(until));
            break;
        }
        case WeaponType::Molotov: detonate_molotov(credited, position); break;
        default: break;
    }
    broadcast_message_with_reliability(ServerMessage::GrenadeDetonated{tag(grenade_type), id, position, credited});
}

void GameServer::detonate_he(PlayerId credited, glm::vec3 position) {
    quarn::log::info(LOG_DETONATIONS, "HE damage check: pos={} radius={}", bracketed(position), HE_RADIUS);
    struct Hurt {
        PlayerId victim;
        float damage;
        glm::vec3 direction;
        float impulse;
    };
    // Victims are collected before any damage is dealt, so a kill cannot disturb the walk over the
    // players or change who was exposed to this blast.
    std::vector<Hurt> hurt;
    for (const auto& [id, row] : game_state.players) {
        const auto sp = server_players.find(id);
        if (!row.is_alive || sp == server_players.end()) continue;
        const glm::vec3 offset = glm::vec3(row.position) - position;
        const float dist = glm::length(offset);
        if (!(dist < HE_RADIUS)) continue;
        // Cover is traced from the blast to the victim's throw origin, not to row.position, from
        // which the distance is measured.
        if (dist > HE_COVER_FROM && blocked(scene.graph, position, throw_context(sp->second.state).origin)) continue;
        const float damage = he_damage_at(dist);
        const float m = std::max(dist, 0.001f);
        // The horizontal part is scaled by the distance and y is lifted to at least 0.3, without
        // normalising again, so the length need not be one.
        const glm::vec3 dir(offset.x / m, std::max(offset.y / m, 0.3f), offset.z / m);
        // The impulse runs from 10 to 25: at 10 m the damage ratio is 0.25, which the clamp raises
        // to 0.4, giving 10.
        hurt.push_back(Hurt{id, damage, dir, 25.0f * std::clamp(damage / HE_FULL_DAMAGE, 0.4f, 1.0f)});
    }
    for (const Hurt& h : hurt) {
        apply_player_damage_and_check_kill(credited, h.victim, h.damage, msg::Hitbox::Chest,
                                           msg::KillType::Grenade{tag(WeaponType::HE)}, h.direction, h.impulse, false);
    }
    // Glass breaks only after the cover rays above were cast, so a pane broken by this blast does
    // not open a path for the same blast.
    shatter_glass_in_blast_radius(position, HE_RADIUS, HE_GLASS_IMPULSE, static_cast<std::uint32_t>(game_state.tick));
    apply_blast_to_dropped_weapons(position, HE_RADIUS, HE_PUSH);
    for (auto& [id, row] : game_state.players) {
        if (!row.is_alive) continue;
        const float dist = glm::distance(glm::vec3(row.position), position);
        if (!(dist < TINNITUS_RADIUS)) continue;
        // Ringing ignores cover and fades with the square of the distance: 0.75 at 11.25 m.
        // Contributions below 0.08, from about 21.6 m on, are dropped, and repeated blasts add up
        // to TINNITUS_MAX at most.
        const float t = 1.0f - (dist / TINNITUS_RADIUS) * (dist / TINNITUS_RADIUS);
        if (t > 0.08f) row.tinnitus_level = std::min(row.tinnitus_level + t, TINNITUS_MAX);
    }
}

void GameServer::detonate_flashbang(PlayerId credited, glm::vec3 position) {
    // Stays empty when the thrower has no row any more; everyone but the thrower then counts as an
    // enemy.
    std::optional<game::Team> flasher_team;
    if (const auto* row = game_state.get_player(credited)) flasher_team = row->team;
    struct Blinded {
        PlayerId victim;
        float intensity;
        bool enemy;
    };
    std::vector<Blinded> blinded;
    for (const auto& [id, row] : game_state.players) {
        const auto sp = server_players.find(id);
        if (!row.is_alive || sp == server_players.end()) continue;
        const glm::vec3 eye = throw_context(sp->second.state).origin;
        const glm::vec3 to = position - eye;
        const float dist = glm::length(to);
        if (dist > FLASH_RANGE) continue;
        if (blocked(scene.graph, eye, position)) continue;
        float facing = 1.0f;
        // Within 3 m the flash blinds whichever way the player looks. Farther out c is the cosine
        // between view and flash: 0.6 or more is full effect, 0.3 is half, and a flash to the side
        // or behind does nothing.
        if (dist > 3.0f) {
            const float c = glm::dot(glm::vec3(sp->second.state.forward_vector()), to) / std::max(dist, 0.000001f);
            if (c <= 0.0f) continue;
            facing = c >= 0.6f ? 1.0f : c / 0.6f;
        }
        // Three joined pieces: 1.0 up to 5 m, down to 0.3 at 19 m, then to 0.05 at 60 m. At 12 m
        // it gives 0.65; with c at 0.3 the intensity is 0.325 and the blindness lasts about 1.6 s.
        const float near = dist <= 5.0f    ? 1.0f
                           : dist <= 19.0f ? 1.0f - 0.7f * (dist - 5.0f) / 14.0f
                                           : 0.3f - 0.25f * (dist - 19.0f) / 41.0f;
        const float intensity = std::min(facing * near, 1.0f);
        // This cut-off ends the effect before FLASH_RANGE does: looking straight at it, a player
        // is blinded only within about 51.8 m.
        if (!(intensity > 0.1f)) continue;
        // The thrower is never an enemy of itself, so blinding oneself strongly is counted as a
        // team flash below.
        const bool enemy = id != credited && (!flasher_team || *flasher_team != row.team);
        blinded.push_back(Blinded{id, intensity, enemy});
    }
    std::uint32_t enemies = 0;
    std::uint32_t team = 0;
    for (const Blinded& b : blinded) {
        const float duration = 5.0f * b.intensity;
        // A new flash replaces the victim's earlier record, including whom it is credited to.
        combat.flashes[b.victim] = FlashState{credited, b.intensity, duration};
        if (auto* row = game_state.get_player(b.victim))
            row->tinnitus_level = std::min(row->tinnitus_level + 0.35f + 0.9f * b.intensity, TINNITUS_MAX);
        broadcast_message_with_reliability(ServerMessage::PlayerFlashed{b.victim, credited, b.intensity, duration});
        if (b.intensity >= FLASH_COUNTED) ++(b.enemy ? enemies : team);
    }
    if (auto* row = game_state.get_player(credited)) {
        row->enemies_flashed += enemies;
        row->team_flashes += team;
        // Two enemies and one teammate flashed give 1.5 points. Only flashes of FLASH_COUNTED or
        // more enter the tally.
        row->score += static_cast<float>(enemies) - 0.5f * static_cast<float>(team);
    }
}

void GameServer::detonate_molotov(PlayerId credited, glm::vec3 position) {
    std::vector<game::WorldPos> tiles = game::scene_util::compute_molotov_fire_tiles(scene.graph, position);
    if (tiles.empty()) {
        quarn::log::info(LOG_DETONATIONS, "Molotov at {} placed zero fire tiles \u2014 no zone", bracketed(position));
        return;
    }
    quarn::log::info(LOG_DETONATIONS, "Molotov fire zone: detonation {} \u2192 {} tiles", bracketed(position), tiles.size());
    // Both timers start at zero, so the first burn comes half a second after the bottle breaks.
    ordnance.fire_zones.push_back(ServerFireZone{std::move(tiles), credited, 0.0f, 0.0f});
}

// A work list in place of recursion: each HE appends the utilities it sets off, under the same
// credit. It ends because a reference is handled once at most. Requests are taken from the back,
// so when two name the same utility, the later one decides who is credited.
void GameServer::detonate_utilities(std::vector<std::pair<UtilityRef, PlayerId>> requests) {
    std::vector<UtilityRef> seen;
    auto was_seen = [&](const UtilityRef& r) { return std::find(seen.begin(), seen.end(), r) != seen.end(); };
    while (!requests.empty()) {
        const auto [ref, credited] = requests.back();
        requests.pop_back();
        if (was_seen(ref)) continue;
        seen.push_back(ref);
        glm::vec3 at(0.0f);
        WeaponType kind = WeaponType::HE;
        if (ref.where == UtilityRef::Where::OnGround) {
            auto it = std::find_if(ordnance.dropped_weapons.begin(), ordnance.dropped_weapons.end(),
                                   [&](const ServerDroppedWeapon& w) { return w.id == ref.id; });
            if (it == ordnance.dropped_weapons.end()) continue;
            if (scene.graph.is_valid_handle(it->body)) at = glm::vec3(scene.graph.global_transform_no_scale(it->body)[3]);
            // The item leaves the world before it goes off, so its own blast can neither push it
            // nor find it as a chain target. Position and kind are copied out first because the
            // iterator is dead after this.
            kind = take_ground_weapon(it).type();
        } else {
            auto it = std::find_if(ordnance.grenades.begin(), ordnance.grenades.end(),
                                   [&](const ServerGrenade& g) { return g.id == ref.id; });
            if (it == ordnance.grenades.end()) continue;
            at = glm::vec3(scene.graph.global_transform_no_scale(it->body)[3]);
            kind = it->grenade_type;
            scene.graph.remove_node(it->body);
            ordnance.grenades.erase(it);
        }
        resolve_and_broadcast_grenade_detonation(credited, kind, ref.id, at);
        if (kind != WeaponType::HE) continue;
        // Ground weapons were already pushed in detonate_he; this covers grenades in flight. It
        // changes only velocities, so the distances for the chain targets below are unaffected.
        apply_blast_to_grenades(at, HE_RADIUS, HE_PUSH);
        for (const UtilityRef& target : he_chain_targets(at))
            if (!was_seen(target)) requests.emplace_back(target, credited);
    }
}

// Unlike damage to players, the chain does not look at cover: distance alone decides.
std::vector<UtilityRef> GameServer::he_chain_targets(glm::vec3 centre) const {
    std::vector<UtilityRef> out;
    for (const auto& [ref, at] : utility_candidates()) {
        const float dist = glm::distance(at, centre);
        if (dist < HE_RADIUS && he_damage_at(dist) > HE_CHAIN_MIN_DAMAGE) out.push_back(ref);
    }
    return out;
}

void GameServer::apply_blast_to_grenades(glm::vec3 centre, float radius, float strength) {
    for (const ServerGrenade& g : ordnance.grenades) push_body(scene.graph, g.body, g.grenade_type, centre, radius, strength);
}

void GameServer::apply_blast_to_dropped_weapons(glm::vec3 centre, float radius, float strength) {
    for (const ServerDroppedWeapon& w : ordnance.dropped_weapons)
        push_body(scene.graph, w.body, w.weapon.type(), centre, radius, strength);
}

// Picks panes by the distance to their centre, so a wide pane whose edge alone lies within the
// radius stays whole. Breaks are gathered first and carried out afterwards.
void GameServer::shatter_glass_in_blast_radius(glm::vec3 centre, float radius, float impulse, std::uint32_t seed) {
    struct Break {
        std::size_t pane;
        float a, b;
        glm::vec3 velocity;
        std::uint32_t seed;
    };
    std::vector<Break> breaks;
    for (std::size_t i = 0; i < glass.panes.size(); ++i) {
        const game::GlassPane& pane = glass.panes[i];
        const glm::vec3 rel = centre - pane.origin;
        if (!pane.alive || glm::dot(rel, rel) > radius * radius) continue;
        // The blast centre is projected onto the pane and clamped to its edges, giving the nearest
        // point: with a half width of 1 and a projection of 2.5, the impact is at 1.
        const float a = std::clamp(glm::dot(rel, pane.basis_x), -pane.half_extents.x, pane.half_extents.x);
        const float b = std::clamp(glm::dot(rel, pane.basis_y), -pane.half_extents.y, pane.half_extents.y);
        const glm::vec3 impact = pane.origin + a * pane.basis_x + b * pane.basis_y;
        const float away = glm::distance(impact, centre);
        // The speed is the same at any distance; only the direction varies. A blast lying in the
        // pane has no direction to it, so the normal stands in and the division by zero is
        // avoided.
        const glm::vec3 velocity = away < 0.001f ? impulse * pane.normal : impulse * (impact - centre) / away;
        // Mixing the pane's id with the tick gives panes of one blast different seeds; the seed
        // travels in GlassBreak.
        breaks.push_back(Break{i, a, b, velocity, static_cast<std::uint32_t>(pane.id + seed * GLASS_SEED_MULTIPLIER)});
    }
    for (const Break& br : breaks) {
        game::GlassPane& pane = glass.panes[br.pane];
        game::glass::break_pane(scene, pane);
        broadcast_message_with_reliability(
            ServerMessage::GlassBreak{pane.id, {br.a, br.b}, game::WorldVec(br.velocity), br.seed});
    }
}

void GameServer::tick_fire_zones() {
    // Works on a list moved aside: surviving zones are put back one by one, and a zone created
    // meanwhile cannot invalidate the one being processed.
    std::vector<ServerFireZone> zones = std::move(ordnance.fire_zones);
    ordnance.fire_zones.clear();
    std::vector<std::pair<UtilityRef, PlayerId>> ignitions;
    // The first tile within reach of a point, if any.
    auto tile_near = [](const ServerFireZone& zone, glm::vec3 p) -> const game::WorldPos* {
        for (const game::WorldPos& t : zone.tiles) {
            const float dx = p.x - t.x;
            const float dz = p.z - t.z;
            // The first match wins, not the nearest tile, and it sets the direction of the burn. A
            // point 1.2 m and 0.8 m off gives 2.08 and is in reach.
            if (dx * dx + dz * dz < FIRE_REACH_SQ && std::abs(p.y - t.y) < FIRE_REACH_UP) return &t;
        }
        return nullptr;
    };
    for (ServerFireZone& zone : zones) {
        zone.age += DT;
        zone.pulse_timer += DT;
        // Subtracting the period instead of zeroing the timer keeps the remainder, so pulses do
        // not drift, and the loop catches up if a tick spans several.
        while (zone.age <= FIRE_LIFETIME && zone.pulse_timer >= FIRE_PULSE) {
            zone.pulse_timer -= FIRE_PULSE;
            struct Burn {
                PlayerId victim;
                glm::vec3 direction;
            };
            // A player burns once per pulse in a zone, however many tiles are near; overlapping
            // zones each deal their own damage.
            std::vector<Burn> burns;
            for (const auto& [id, row] : game_state.players) {
                if (!row.is_alive) continue;
                const game::WorldPos* tile = tile_near(zone, row.position);
                if (!tile) continue;
                const float dx = row.position.x - tile->x;
                const float dz = row.position.z - tile->z;
                const float m = std::max(std::sqrt(dx * dx + dz * dz), 0.001f);
                burns.push_back(Burn{id, glm::vec3(dx / m, 0.4f, dz / m)});
            }
            for (const Burn& b : burns) {
                apply_player_damage_and_check_kill(zone.owner, b.victim, FIRE_DAMAGE, msg::Hitbox::Chest,
                                                   msg::KillType::Grenade{tag(WeaponType::Molotov)}, b.direction, 0.0f,
                                                   false);
            }
            // The same utility may be queued by several pulses or zones; detonate_utilities drops
            // the repeats. The fire's owner gets the credit.
            for (const auto& [ref, at] : utility_candidates())
                if (tile_near(zone, at)) ignitions.emplace_back(ref, zone.owner);
        }
        if (zone.age <= FIRE_LIFETIME) ordnance.fire_zones.push_back(std::move(zone));
    }
    // Held back until every zone is settled, because a detonation can add fire zones and removes
    // items from the lists read above. A zone lit here first ages on the next tick.
    if (!ignitions.empty()) detonate_utilities(std::move(ignitions));
}

std::vector<msg::FireZoneBaseline> GameServer::collect_fire_zones() const {
    std::vector<msg::FireZoneBaseline> out;
    out.reserve(ordnance.fire_zones.size());
    // The age goes along so that the receiver can tell how much of the burn has already passed.
    for (const ServerFireZone& z : ordnance.fire_zones) out.push_back(msg::FireZoneBaseline{z.owner, z.tiles, z.age});
    return out;
}

}  // namespace server
