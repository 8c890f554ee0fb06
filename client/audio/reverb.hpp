#pragma once
// The room estimator: 26 rays around the listener every 0.05 s turned into
// reverb targets by fixed heuristics, followed every frame by the "Reverb"
// bus's stereo reverb.
#include <array>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "client/audio/audio_types.hpp"
#include "client/core/hash_map.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "game/surface_material.hpp"

namespace quarn {
class Collider;
class Graph;
class Node;
class Scene;
}  // namespace quarn
namespace quarn_sound {
struct StereoReverb;
}

namespace client::audio::reverb {

using SurfaceTable = HashMap<quarn::PoolHandle<quarn::Collider>, game::SurfaceMaterial>;

inline constexpr float MISS_DISTANCE = 200.0f;
inline constexpr float ESTIMATE_INTERVAL = 0.05f;

// Literal components: the diagonals are not renormalised.
inline constexpr std::array<glm::vec3, 26> ROOM_PROBE_DIRECTIONS = {{
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
    {0.707f, 0.707f, 0}, {-0.707f, 0.707f, 0}, {0.707f, -0.707f, 0}, {-0.707f, -0.707f, 0},
    {0.707f, 0, 0.707f}, {-0.707f, 0, 0.707f}, {0.707f, 0, -0.707f}, {-0.707f, 0, -0.707f},
    {0, 0.707f, 0.707f}, {0, -0.707f, 0.707f}, {0, 0.707f, -0.707f}, {0, -0.707f, -0.707f},
    {0.577f, 0.577f, 0.577f}, {-0.577f, 0.577f, 0.577f}, {0.577f, -0.577f, 0.577f}, {-0.577f, -0.577f, 0.577f},
    {0.577f, 0.577f, -0.577f}, {-0.577f, 0.577f, -0.577f}, {0.577f, -0.577f, -0.577f}, {-0.577f, -0.577f, -0.577f},
}};

struct Absorption {
    float mid;
    float high;
};
// By SurfaceMaterial value.
inline constexpr std::array<Absorption, 13> SURFACE_ABSORPTION = {{
    {0.02f, 0.04f}, {0.40f, 0.55f}, {0.10f, 0.10f}, {0.04f, 0.02f}, {0.03f, 0.02f}, {0.05f, 0.03f}, {0.02f, 0.03f},
    {0.45f, 0.65f}, {0.55f, 0.75f}, {0.65f, 0.80f}, {0.50f, 0.75f}, {0.65f, 0.80f}, {0.30f, 0.45f},
}};

struct RayResult {
    float distance = MISS_DISTANCE;
    bool hit = false;
    std::optional<game::SurfaceMaterial> material;
};

// Targets from one set of rays, with `side` the unit side axis.
ReverbParams estimate_targets(const std::array<RayResult, 26>& rays, glm::vec3 side);

// Casts the 26 rays from `p` and estimates: the first wall of each is the
// map's or a pane's, never a zone's or a player's.
ReverbParams estimate_room(const quarn::Graph& graph, glm::vec3 p, glm::vec3 side, const SurfaceTable& surfaces);

// Writes the values without rebuilding the reverb, so its tail rings on.
void apply_to(quarn_sound::StereoReverb& reverb, const ReverbParams& current);

// One frame of the estimator: listener and camera axes, the timed
// estimate, smoothing, the finite check and the apply to the "Reverb" bus.
// An invalid camera stops the program.
void update(RoomEstimator& estimator, quarn::Scene& scene, quarn::PoolHandle<quarn::Node> camera,
            const SurfaceTable& surfaces, float dt);

}  // namespace client::audio::reverb
