/*
 * Turns the colliders between a listener and a source into a low-pass cutoff and a gain. The scene
 * overload answers at once when bypassed or unheard, else wraps the graph in WorldRays and hands
 * over to the ray overload. That casts one direct ray and, when it hits, looks for a bent path
 * whose extra length is converted into walls; the lower wall count shapes both results. Distance
 * caps the cutoff separately.
 */
#include "client/audio/occlusion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "engine/scene/physics/physics_world.hpp"
#include "engine/scene/scene.hpp"
#include "game/scene_util.hpp"
#include "game/tuning.hpp"

namespace client::audio::occlusion {

bool occ_bypass = false;

namespace {

constexpr float MIN_DISTANCE = 0.3f;
constexpr float OFFSETS[] = {0.4f, 0.75f, 1.3f, 2.2f, 3.4f};
constexpr float SHORT_LEG = 0.1f;
constexpr float ZERO_LEG = 0.000001f;
constexpr float WALLS_PER_HIT = 0.5f;
constexpr float DIAGONAL = 0.70710677f;

// Clear when short, else when a ray along it hits nothing.
bool leg_clear(OcclusionRays& rays, glm::vec3 from, glm::vec3 to, float& length) {
    const glm::vec3 d = to - from;
    length = glm::length(d);
    if (length <= ZERO_LEG) {
        length = 0.0f;
        return true;
    }
    if (length < SHORT_LEG) return true;
    return rays.hits(from, d / length, length) == 0;
}

// Smallest excess length of a clear way around, or infinity.
float smallest_detour_excess(OcclusionRays& rays, glm::vec3 l, glm::vec3 q, glm::vec3 n, float d) {
    // Horizontal and perpendicular to n. For a line straight up or down it shrinks to almost
    // nothing, so the x axis takes its place instead of a division by zero.
    glm::vec3 a(-n.z, 0.0f, n.x);
    const float across = glm::length(a);
    a = across > 0.0001f ? a / across : glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 b = glm::normalize(glm::cross(a, n));
    const glm::vec3 directions[] = {a,
                                    -a,
                                    b,
                                    -b,
                                    (a + b) * DIAGONAL,
                                    (a - b) * DIAGONAL,
                                    (b - a) * DIAGONAL,
                                    -(a + b) * DIAGONAL};
    const glm::vec3 mid = (l + q) * 0.5f;
    float best = std::numeric_limits<float>::infinity();
    for (const glm::vec3& u : directions) {
        // Offsets rise, so the first clear one is the shortest way in this direction. With d = 3
        // and offset 0.4 both legs are about 1.552, an excess of 0.105. At worst 8 directions, 5
        // offsets and 2 legs cost 80 casts, which with the direct ray makes MAX_CASTS.
        for (float offset : OFFSETS) {
            const glm::vec3 r = mid + u * offset;
            float leg1 = 0.0f, leg2 = 0.0f;
            if (!leg_clear(rays, l, r, leg1)) continue;
            if (!leg_clear(rays, r, q, leg2)) continue;
            best = std::min(best, leg1 + leg2 - d);
            break;
        }
    }
    return best;
}

}  // namespace

WorldRays::WorldRays(const quarn::Graph& graph) : graph_(graph) {}
WorldRays::~WorldRays() = default;

std::size_t WorldRays::hits(glm::vec3 origin, glm::vec3 unit_direction, float max_len) {
    return game::scene_util::raycast_scene_count_solid(graph_, game::WorldPos(origin), game::WorldVec(unit_direction),
                                                       max_len, game::scene_util::kSolidWorldFilter);
}

OcclusionParams compute_occlusion_params(const quarn::Scene& scene, glm::vec3 listener, glm::vec3 source,
                                         bool flyby) {
    if (occ_bypass) return {OPEN_CUTOFF_HZ, 1.0f};
    // The result only filters and scales the signal, which nobody hears.
    if (scene.graph.sound_context().state()->unheard) return {OPEN_CUTOFF_HZ, 1.0f};
    WorldRays rays(scene.graph);
    return compute_occlusion_params(rays, listener, source, flyby);
}

OcclusionParams compute_occlusion_params(OcclusionRays& rays, glm::vec3 listener, glm::vec3 source, bool flyby) {
    if (occ_bypass) return {OPEN_CUTOFF_HZ, 1.0f};
    namespace t = game::audio_tuning;
    const float base = t::SND_OCCLUSION_LPF_BASE_T.value();
    const float floor = t::SND_OCCLUSION_LPF_FLOOR_T.value();
    const float air_scale = t::SND_AIR_ABSORPTION_SCALE_T.value();
    const float per_wall = t::SND_OCCLUSION_LPF_PER_WALL_T.value();
    const float gain_per_wall = t::SND_OCCLUSION_GAIN_PER_WALL_T.value();
    const float metres_per_wall = t::SND_DIFFRACTION_METERS_PER_WALL_T.value();

    const float d = glm::distance(source, listener);
    const float air = OPEN_CUTOFF_HZ * std::exp(-d / air_scale);

    float walls = 0.0f;
    // The distance check also keeps the division by d away from zero. A flyby skips the walls but
    // still gets air absorption.
    if (!flyby && d >= MIN_DISTANCE) {
        const glm::vec3 n = (source - listener) / d;
        const std::size_t hits = rays.hits(listener, n, d);
        if (hits > 0) {
            const float direct = float(hits) * WALLS_PER_HIT;
            const float excess = smallest_detour_excess(rays, listener, source, n, d);
            // Infinity means no clear way, so the direct count wins below. Rounding can put the
            // excess just under zero, hence the clamp.
            const float detour = std::isinf(excess) ? excess : std::max(excess / metres_per_wall, 0.0f);
            walls = std::min(detour, direct);
        }
    }

    // One hit is 0.5 walls, which lands halfway between 22000 and base. From one wall up the
    // cutoff follows powers of per_wall, held between floor and 22000.
    float occluded = OPEN_CUTOFF_HZ;
    if (walls >= 1.0f) occluded = std::min(std::max(base * std::pow(per_wall, walls), floor), OPEN_CUTOFF_HZ);
    else if (walls > 0.0f) occluded = OPEN_CUTOFF_HZ - (OPEN_CUTOFF_HZ - base) * walls;
    // With zero walls the power is 1, so distance alone never changes the gain.
    return {std::min(occluded, air), std::pow(gain_per_wall, walls)};
}

}  // namespace client::audio::occlusion
