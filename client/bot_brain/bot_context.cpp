/*
 * Turns the game's state into the BotContext a bot's brain reads for one tick, casting short rays
 * around the feet for walls, ledges, zones and dangers. Those rays run against a per-thread set of
 * colliders gathered in a box around the bot, and a counter of gathers tells whether that set is
 * still the one a reader filled. assemble_bot_context either casts them at once or hands a
 * BotNearRays the inputs, and it then casts each on first read and remembers the answer. Both ways
 * go through the same helpers, so the answers agree as long as the world does not change in
 * between. Order matters during assembly: the goal direction comes before the danger ring, and the
 * sight table before the target's visibility.
 */
#include "client/bot_brain/bot_context.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/nav_field/game_navigation.hpp"
#include "engine/scene/physics/nearby_colliders.hpp"
#include "foundation/log/fatal.hpp"
#include "game/scene_util.hpp"

namespace client {

namespace {

using game::weapon::WeaponSlot;
using game::weapon::WeaponType;

constexpr glm::vec3 DOWN{0.0f, -1.0f, 0.0f};
constexpr glm::vec3 UP{0.0f, 1.0f, 0.0f};
// Counted in game ticks at 192 a second: 768 / 192 = 4 s.
constexpr std::uint64_t SOUND_MEMORY_TICKS = 768;
// Sixteen probes at this step close the full circle: 16 x 22.5 = 360 degrees.
constexpr float PROBE_STEP_DEGREES = 22.5f;

// Every probe, drop, zone check and the ceiling stay within this much of the
// feet; a ray that leaves the box is asked of the whole world.
constexpr float NEAR_REACH = 10.1f;
// The deepest ray is the last ledge sample: after four steps down of at most 0.48 it starts 1 m
// above that floor and reaches 1.5 m under it, so 1.92 + 1.5 = 3.42 below the feet.
constexpr float NEAR_BELOW = 3.5f;
// The highest ray is the ceiling's: a standing eye at 1.7 plus 3.0 gives 4.7. Lengthening a ray
// means checking these reaches again.
constexpr float NEAR_ABOVE = 4.8f;

// The rays around the bot, asked of the colliders gathered there once per
// assembly (the answers are the world's own).
struct NearScene {
    const quarn::Graph& graph;
    // Refers to storage shared by the whole thread, so a later gather for another place changes
    // what this scene sees.
    const quarn::NearbyColliders& nearby;

    // Gathers afresh around the feet; the constructor below takes a set that is already gathered.
    NearScene(const quarn::Graph& g, glm::vec3 feet) : graph(g), nearby(gathered(g, feet)) {}
    NearScene(const quarn::Graph& g, const quarn::NearbyColliders& n) : graph(g), nearby(n) {}

    // Its storage and mesh walks outlive the tick, so a warm tick does not allocate.
    static quarn::NearbyColliders& colliders() {
        thread_local quarn::NearbyColliders n;
        return n;
    }
    // Counts the gathers, so that rays left for later know whether the
    // colliders are still those of their place.
    static std::uint64_t& gathers() {
        thread_local std::uint64_t count = 0;
        return count;
    }
    // Refills the thread's one collider set and counts the refill. Every gather has to go through
    // here: one that skipped the count would leave a BotNearRays trusting colliders of another
    // place.
    static const quarn::NearbyColliders& gathered(const quarn::Graph& graph, glm::vec3 feet) {
        quarn::NearbyColliders& n = colliders();
        n.gather(graph.physics(), feet - glm::vec3(NEAR_REACH, NEAR_BELOW, NEAR_REACH),
                 feet + glm::vec3(NEAR_REACH, NEAR_ABOVE, NEAR_REACH));
        ++gathers();
        return n;
    }
};

std::optional<game::scene_util::SceneRayHit> cast(const NearScene& scene, glm::vec3 from, glm::vec3 dir,
                                                  float length) {
    return game::scene_util::raycast_scene_and_get_hit_details(scene.graph, scene.nearby, game::WorldPos(from),
                                                               game::WorldVec(dir), length);
}

// Whether the ray meets anything `cast` would report.
bool blocked(const NearScene& scene, glm::vec3 from, glm::vec3 dir, float length) {
    return game::scene_util::raycast_scene_blocked(scene.graph, scene.nearby, game::WorldPos(from),
                                                   game::WorldVec(dir), length);
}

// Whether a downward ray from the point meets this very collider. An unset handle, or one the
// graph no longer resolves, gives false, so a map without the zone needs no special case.
bool touches(const NearScene& scene, glm::vec3 from, float length, quarn::PoolHandle<quarn::Node> collider) {
    return collider.is_some() && scene.graph.try_get(collider) &&
           game::scene_util::raycast_scene_hits_collider(scene.graph, scene.nearby, game::WorldPos(from),
                                                         game::WorldVec(DOWN), length,
                                                         collider.transmute<quarn::Collider>());
}

float horizontal_distance(glm::vec3 a, glm::vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The horizontal unit vector from `from` toward `to`.
glm::vec3 horizontal_away(glm::vec3 from, glm::vec3 to, float d) {
    // `d` is the horizontal distance the caller has already measured; it must not be zero, and
    // callers test for that first.
    return glm::vec3(to.x - from.x, 0.0f, to.z - from.z) / d;
}

std::uint8_t slot_number(WeaponSlot slot) {
    switch (slot) {
        case WeaponSlot::Primary: return 1;
        case WeaponSlot::Pistol: return 2;
        case WeaponSlot::Knife: return 3;
        case WeaponSlot::Bomb: return 4;
        case WeaponSlot::Flashbang: return 5;
        case WeaponSlot::Smoke: return 6;
        case WeaponSlot::HE: return 7;
        case WeaponSlot::Molotov: return 8;
    }
    return 0;
}

bool is_gun(WeaponType type) {
    return type == WeaponType::Pistol || type == WeaponType::BigPistol || type == WeaponType::SMG ||
           type == WeaponType::Shotgun || type == WeaponType::Rifle || type == WeaponType::Sniper;
}

// Walls ahead along `dir`: the nearer of the knee-high and eye-high rays.
std::optional<float> wall_distance(const NearScene& scene, glm::vec3 feet, float eye_height, glm::vec3 dir) {
    std::optional<float> nearest;
    for (float height : {1.0f, eye_height}) {
        const auto hit = cast(scene, feet + glm::vec3(0.0f, height, 0.0f), dir, 10.0f);
        // A hit whose normal points up by more than 0.5 is a surface flatter than 60 degrees, so a
        // ramp is not taken for a wall: at 45 degrees normal.y is about 0.71 and the hit is
        // dropped. The ray is not continued past it.
        if (hit && hit->normal.y <= 0.5f && (!nearest || hit->distance < *nearest)) nearest = hit->distance;
    }
    return nearest;
}

// Where the floor ahead ends or jumps by more than a step.
std::optional<float> ledge_distance(const NearScene& scene, glm::vec3 feet, glm::vec3 dir) {
    // Height of the last floor found, which the next sample is compared with, rather than the
    // feet. Stairs rising 0.4 per sample therefore pass, though they climb 2.0 over the five
    // samples.
    float floor = feet.y;
    for (float along : {0.4f, 0.8f, 1.2f, 1.6f, 2.0f}) {
        const glm::vec3 at = feet + dir * along;
        const float top = floor + 1.0f;
        // Starts 1 m above the last floor and reaches 1.5 m below it; no hit in that span counts
        // as the floor ending.
        const auto hit = cast(scene, {at.x, top, at.z}, DOWN, 2.5f);
        if (!hit) return along;
        const float next = top - hit->distance;
        if (std::abs(next - floor) > 0.48f) return along;
        floor = next;
    }
    return std::nullopt;
}

// The nearer of wall and ledge, or none when both are clear. Walls are seen up to 10 m, ledges
// only up to 2 m.
std::optional<float> probe_distance(const NearScene& scene, glm::vec3 feet, float eye_height, glm::vec3 dir) {
    const auto wall = wall_distance(scene, feet, eye_height, dir);
    const auto ledge = ledge_distance(scene, feet, dir);
    if (wall && ledge) return std::min(*wall, *ledge);
    return wall ? wall : ledge;
}

// The ring point 1.5 m along `dir`: in a kill zone, by a fire, or (off the
// goal's way) over no floor.
bool ring_danger(const game_struct::Game& game, const NearScene* scene, glm::vec3 feet, glm::vec3 dir,
                 const std::optional<glm::vec3>& goal_flow) {
    const glm::vec3 point = feet + dir * 1.5f;
    // The ray spans from 1.9 above the feet to 0.2 below. Without a scene, the fires alone decide
    // the result.
    bool danger = scene && touches(*scene, {point.x, feet.y + 1.9f, point.z}, 2.1f, game.kill_zone_collider);
    for (const FireZone& fire : game.fire_zones) danger = danger || horizontal_distance(fire.position, point) <= 4.5f;
    // 0.866 is the cosine of 30 degrees: directions closer than that to the goal's flow skip the
    // floor test, so a drop on the goal's way raises no flag. Without a flow every direction is
    // tested, for a floor down to 2 m below the feet.
    if (!danger && scene && (!goal_flow || glm::dot(dir, *goal_flow) <= 0.866f))
        danger = !blocked(*scene, {point.x, feet.y + 0.5f, point.z}, DOWN, 2.5f);
    return danger;
}

bool in_zone(const game_struct::Game& game, const NearScene& scene, glm::vec3 feet, bool red) {
    // Reaches 0.5 below the feet, so a bot slightly above the zone still touches it.
    return touches(scene, feet + glm::vec3(0.0f, 1.9f, 0.0f), 2.4f,
                   red ? game.bomb_zone_red_collider : game.bomb_zone_blue_collider);
}

// Whether a smoke point lies within 6 m of the segment.
bool smoke_blocks(glm::vec3 from, glm::vec3 to, const std::vector<glm::vec3>& smokes) {
    const glm::vec3 seg = to - from;
    const float len2 = glm::dot(seg, seg);
    for (glm::vec3 s : smokes) {
        // Position along the segment of the point nearest the smoke, clamped to its ends; a
        // segment of no length would divide by zero, so its start is used.
        const float t = len2 > 0.0f ? std::clamp(glm::dot(s - from, seg) / len2, 0.0f, 1.0f) : 0.0f;
        if (glm::length(s - (from + seg * t)) <= 6.0f) return true;
    }
    return false;
}

bool line_of_sight(const quarn::Graph* graph, glm::vec3 eye, glm::vec3 target_feet,
                   const std::vector<glm::vec3>& smokes) {
    // Aims 1.2 m above the target's feet. Hits in the last 0.1 m do not block, and a target within
    // 1 cm of the eye skips the ray, since its direction could not be computed reliably. Without a
    // graph only smoke can hide a target.
    const glm::vec3 target = target_feet + glm::vec3(0.0f, 1.2f, 0.0f);
    const float distance = glm::length(target - eye);
    // As the first hit's distance below distance - 0.1, of the same ray.
    if (distance >= 0.01f && graph &&
        game::scene_util::raycast_scene_hit_nearer_than(*graph, game::WorldPos(eye),
                                                        game::WorldVec((target - eye) / distance), distance,
                                                        distance - 0.1f))
        return false;
    return !smoke_blocks(eye, target, smokes);
}

}  // namespace

bool bot_reads_ray_facts(const game_struct::Game& game) {
    // Mirrors think's first three stages: these thresholds are its own.
    if (!game.player.state.is_alive) return false;
    // Warmup is not refused here: the bot may move then, although the context marks it as a buy
    // phase too.
    if (game.game_phase == GamePhase::BuyPhase) return false;
    const float flash = game.flash_effect ? game.flash_effect->intensity : 0.0f;
    // A flash of exactly 0.35 still reads the rays.
    return !(flash > 0.35f);
}

// Gives the type the header only declares its body, keeping the physics headers out of it.
struct BotNearRays::Scene : NearScene {
    using NearScene::NearScene;
};

BotNearRays::Scene BotNearRays::scene() const {
    // A different count means someone on this thread has gathered since, perhaps for another bot,
    // so the shared set is refilled around this bot's feet.
    if (gather_ != NearScene::gathers()) {
        NearScene::gathered(*graph_, feet_);
        // Read after the gather, which raises the count; taken before, it would never match and
        // each read would gather again.
        gather_ = NearScene::gathers();
    }
    return Scene(*graph_, NearScene::colliders());
}

std::optional<float> BotNearRays::probe(std::size_t i) const {
    const std::uint32_t bit = 1u << i;
    // A bit per probe marks it as cast, because an empty optional is itself an answer: the way is
    // clear. `i` must be below BOT_PROBE_COUNT.
    if (!(probes_known_ & bit)) {
        probes_[i] = probe_distance(scene(), feet_, eye_height_, directions_[i]);
        probes_known_ |= bit;
    }
    return probes_[i];
}

bool BotNearRays::danger(std::size_t i) const {
    const std::uint32_t bit = 1u << i;
    if (!(danger_known_ & bit)) {
        const Scene s = scene();
        // Fires are taken from the game at the time of this read, so they too must not change
        // between assembly and reading.
        danger_[i] = ring_danger(*game_, &s, feet_, directions_[i], goal_flow_);
        danger_known_ |= bit;
    }
    return danger_[i];
}

bool BotNearRays::in_bomb_zone() const {
    // A spectator has no zone and casts no ray; otherwise the first answer is kept for the tick.
    if (!in_bomb_zone_) in_bomb_zone_ = has_zone_ && in_zone(*game_, scene(), feet_, red_);
    return *in_bomb_zone_;
}

BotContext assemble_bot_context(game_struct::Game& game, const quarn::Graph* graph,
                                std::optional<game::PlayerId> target, BotNearRays* near_rays) {
    const game::PlayerState& state = game.player.state;
    const game::weapon::WeaponInventory& weapons = game.player.weapons;
    const glm::vec3 feet = state.position;
    // 1.7 standing, going down to 1.1 at full crouch.
    const float eye_height = 1.8f - 0.1f - 0.6f * state.crouch_progress;
    const glm::vec3 eye = feet + glm::vec3(0.0f, eye_height, 0.0f);
    // A yaw that is not finite would turn every probe direction into NaN, so it stops here.
    if (!std::isfinite(state.yaw)) quarn::stop(fmt::format("forward_horizontal: yaw={}", state.yaw));

    BotContext c;
    c.remote_players = &game.remote_players;
    c.team = game.local_team;

    // Goal and enemy-spawn samples, the goal bent away from fires.
    const MapGoalSites sites(game);
    // None when there is no navigation grid or no field under this key.
    const auto sample = [&](const std::string& key) -> std::optional<std::pair<glm::vec3, FlowAction>> {
        const auto field = game.flow_fields.find(key);
        if (!game.nav_grid || field == game.flow_fields.end()) return std::nullopt;
        return field->second.sample(*game.nav_grid, feet);
    };
    if (const auto key = current_goal_key(game)) {
        c.objective_pos = nav_field::bot_objective_pos(*key, sites.sites);
        if (const auto goal = sample(*key)) {
            glm::vec3 push{0.0f};
            for (const FireZone& fire : game.fire_zones) {
                const float d = horizontal_distance(fire.position, feet);
                // The push falls with the square of the distance: 4 at 2.4 m, 1 at 4.8 m, about
                // 0.5 at the 6.8 m limit. A fire right at the feet gives no direction and is
                // skipped.
                if (d >= 0.001f && d <= 6.8f) push += horizontal_away(fire.position, feet, d) * std::pow(4.8f / d, 2.0f);
            }
            glm::vec3 dir = goal->first + 1.2f * push;
            // When flow and push cancel out, the tiny vector is kept as it is, since normalizing
            // it could give NaN.
            if (glm::length(dir) > 0.001f) dir = glm::normalize(dir);
            c.goal_flow = dir;
            c.goal_flow_action = goal->second;
        }
    }
    if (const auto key = nav_field::enemy_spawn_key(game.local_team, game.sides_swapped))
        if (const auto spawn = sample(*key)) {
            const glm::vec3 h{spawn->first.x, 0.0f, spawn->first.z};
            // The limit is on the squared length, so a horizontal part of 0.001 or less gives no
            // direction.
            if (glm::dot(h, h) > 1e-6f) c.enemy_spawn_dir = glm::normalize(h);
        }

    // Sounds fade from memory after 4 s.
    const auto age_of = [&](std::uint64_t tick) { return game.game_tick >= tick ? game.game_tick - tick : 0; };
    // Removes them from the game's own list, not from a copy. A sound exactly 768 ticks old stays,
    // and one stamped ahead of the current tick has age 0 instead of wrapping around.
    std::erase_if(game.bot_recent_sounds, [&](const auto& s) { return age_of(std::get<3>(s)) > SOUND_MEMORY_TICKS; });
    for (const auto& [player, kind, position, tick] : game.bot_recent_sounds)
        c.heard_sounds.push_back({player, position, float(age_of(tick)) / 192.0f, kind});

    std::vector<glm::vec3> smokes;
    for (const SmokeCloud& cloud : game.smoke_clouds)
        if (cloud.is_smoke_wall) smokes.push_back(cloud.position + glm::vec3(0.0f, 3.0f, 0.0f));

    // The tick's own context leaves the rays around the bot for the brain's reads.
    BotNearRays* lazy = graph ? near_rays : nullptr;
    std::optional<NearScene> near;
    // Gathers now only when the rays are cast now; with `lazy` the first read does it.
    if (graph && !lazy) near.emplace(*graph, feet);

    // The attack site and zone.
    bool red = false;
    const bool has_zone = game.local_team != game::Team::Spectator;
    if (has_zone) {
        red = nav_field::side_flag(game.local_team, game.sides_swapped);
        const auto& markers = red ? game.bomb_zone_red_positions : game.bomb_zone_blue_positions;
        // The max avoids a modulo by zero; with no markers the index is 0 and fails the bounds
        // check below. Round 5 with two markers picks marker 1.
        const std::size_t index = red ? game.round_number % std::max<std::size_t>(markers.size(), 1)
                                      : game.my_attack_site_index(markers.size());
        if (index < markers.size()) c.plant_targets.push_back(markers[index]);
        if (near) c.in_bomb_zone = in_zone(game, *near, feet, red);
    }

    std::array<glm::vec3, BOT_PROBE_COUNT> directions;
    for (std::size_t i = 0; i < BOT_PROBE_COUNT; ++i) {
        // Subtracting turns clockwise: at yaw 0 the facing is +z and probe 4 points to -x, the
        // bot's right. It has to agree with probe_dir in bot_geometry.
        const float a = state.yaw - glm::radians(PROBE_STEP_DEGREES * float(i));
        directions[i] = glm::vec3(std::sin(a), 0.0f, std::cos(a));
    }
    if (lazy) {
        lazy->game_ = &game;
        lazy->graph_ = graph;
        lazy->feet_ = feet;
        lazy->eye_height_ = eye_height;
        lazy->directions_ = directions;
        lazy->goal_flow_ = c.goal_flow;
        lazy->has_zone_ = has_zone;
        lazy->red_ = red;
        // A count no gather reaches in practice, so the first read gathers around these feet even
        // when the object served an earlier tick.
        lazy->gather_ = ~std::uint64_t{0};
        // Clearing the marks is enough to drop earlier answers; the stored values are not read
        // until cast again.
        lazy->probes_known_ = 0;
        lazy->danger_known_ = 0;
        lazy->in_bomb_zone_.reset();
        c.near_rays = lazy;
        // No part of the brain reads the ceiling; an unseen bot spares the ray.
        if (!game.unseen_window)
            if (const auto ceiling = cast(lazy->scene(), eye, UP, 3.0f)) c.ceiling_distance = ceiling->distance;
    } else {
        // Without a graph the probes and the ceiling stay empty, but the ring below still runs for
        // the fires.
        if (near) {
            for (std::size_t i = 0; i < BOT_PROBE_COUNT; ++i)
                c.probe_distances[i] = probe_distance(*near, feet, eye_height, directions[i]);
            if (!game.unseen_window)
                if (const auto ceiling = cast(*near, eye, UP, 3.0f)) c.ceiling_distance = ceiling->distance;
        }
        // The danger ring.
        for (std::size_t i = 0; i < BOT_PROBE_COUNT; ++i)
            c.danger_flags[i] = ring_danger(game, near ? &*near : nullptr, feet, directions[i], c.goal_flow);
    }

    // Hazard escape: fires, then high-explosive grenades in flight.
    glm::vec3 away{0.0f};
    float strongest = 0.0f;
    const auto flee = [&](glm::vec3 source, float radius) {
        // A hazard more than 2.5 m higher or lower is ignored.
        if (std::abs(source.y - feet.y) > 2.5f) return;
        const float d = horizontal_distance(source, feet);
        if (d > radius) return;
        // Falls linearly from 1 at the source to 0 at the rim: a fire 3.4 m away with radius 6.8
        // gives 0.5.
        const float strength = std::clamp((radius - d) / radius, 0.0f, 1.0f);
        // Standing on the source leaves no direction to flee, so +x is used.
        const glm::vec3 dir = d > 0.001f ? horizontal_away(source, feet, d) : glm::vec3(1.0f, 0.0f, 0.0f);
        away += dir * (strength + 0.1f);
        strongest = std::max(strongest, strength);
    };
    for (const FireZone& fire : game.fire_zones) flee(fire.position, 6.8f);
    for (const Grenade& grenade : game.grenades)
        if (grenade.grenade_type == std::uint8_t(WeaponType::HE)) flee(grenade.physics.position, 8.0f);
    // No escape is set when opposite hazards cancel out or the bot is right on the rim. The
    // strength is that of the strongest hazard, not the sum.
    if (strongest > 0.0f && glm::length(away) > 0.001f) c.hazard = HazardEscape{glm::normalize(away), strongest};

    // Lines of sight and team counts.
    for (const auto& [id, other] : game.remote_players) {
        if (!other.is_alive) continue;
        // The brain asks the sight of enemies and of its target only; an
        // unseen bot leaves the others' rays out.
        const bool enemy = other.team != game.local_team && other.team != game::Team::Spectator;
        // An absent target equals no id, so this test needs no check of its own.
        if (enemy || !game.unseen_window || id == target)
            c.visible_players[id] = line_of_sight(graph, eye, other.position, smokes);
        if (other.team == game.local_team) ++c.alive_teammates;
        else if (other.team != game::Team::Spectator) ++c.alive_enemies;
    }
    // The bot counts itself among its living teammates.
    if (state.is_alive) ++c.alive_teammates;
    // The loop above has stored an entry for any living target, so the lookup adds nothing; a dead
    // or missing target stays not visible.
    if (target)
        if (const auto it = game.remote_players.find(*target); it != game.remote_players.end() && it->second.is_alive)
            c.target_visible = c.visible_players[*target];

    // The bot's own state.
    c.position = feet;
    c.yaw = state.yaw;
    c.pitch = state.pitch;
    c.health = state.health.get();
    c.alive = state.is_alive;
    c.is_grounded = state.is_grounded;
    const game::weapon::Weapon& current = weapons.current_weapon();
    c.magazine_ammo = current.ammo;
    c.reserve_ammo = current.reserve;
    c.magazine_capacity = current.def().magazine_size;
    c.reloading = current.is_reloading;
    c.switching = current.switch_cooldown > 0.0f;
    if (is_gun(current.type())) c.weapon_type = current.type();
    c.weapon_slot = slot_number(weapons.current_slot);
    c.money = weapons.money;
    c.has_primary = weapons.primary.has_value();
    c.has_big_pistol = weapons.pistol && weapons.pistol->type() == WeaponType::BigPistol;
    const auto owns = [&](WeaponType type) {
        return std::ranges::any_of(weapons.utility, [&](const auto& w) { return w.type() == type; });
    };
    c.owns_flashbang = owns(WeaponType::Flashbang);
    c.owns_smoke = owns(WeaponType::Smoke);
    c.owns_molotov = owns(WeaponType::Molotov);
    c.owns_he = owns(WeaponType::HE);
    // The bomb is carried in the same utility list as the grenades.
    c.carrying_bomb = owns(WeaponType::Bomb);
    c.flash_amount = game.flash_effect ? game.flash_effect->intensity : 0.0f;

    // The match.
    c.bomb_planted = game.bomb_state.planted;
    c.planted_by_team = game.bomb_state.planted_by_team;
    c.bomb_position = game.bomb_state.position;
    c.bomb_time_left = game.bomb_state.timer;
    c.bomb_dropped = game.dropped_bomb_pose.has_value();
    // Without a dropped bomb the position stays at zero, so readers need bomb_dropped first.
    if (game.dropped_bomb_pose) {
        const auto& p = std::get<0>(*game.dropped_bomb_pose);
        c.dropped_bomb_position = glm::vec3(p[0], p[1], p[2]);
    }
    c.round_time_left = game.phase_timer;
    // Warmup counts as a buy phase in which the bot may move; in the real one buy_phase is set
    // without buy_phase_can_move.
    c.buy_phase = game.game_phase == GamePhase::Warmup || game.game_phase == GamePhase::BuyPhase;
    c.buy_phase_can_move = game.game_phase == GamePhase::Warmup;
    c.round_live = game.game_phase == GamePhase::Playing;
    c.objective_boost = game.is_overtime;
    c.sides_swapped = game.sides_swapped;
    c.bomb_carrier_team = game.bomb_carrier_team;
    // Once planted, the planting team decides; before that, the carrier's team. So
    // team_planted_bomb is also true while the local team merely carries the bomb.
    const std::optional<game::Team> bomb_team =
        game.bomb_state.planted ? game.bomb_state.planted_by_team : game.bomb_carrier_team;
    c.team_planted_bomb = bomb_team && *bomb_team == game.local_team;
    return c;
}

}  // namespace client
