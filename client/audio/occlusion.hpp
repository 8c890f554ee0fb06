#pragma once
// How muffled and how quiet a sound is behind walls: a ray from listener to
// source counts walls, detours beside the line may offer a cheaper way
// around, and air absorption dulls distant sounds regardless.
#include <cstddef>
#include <vector>

#include <glm/vec3.hpp>

namespace quarn {
class Graph;
class Scene;
}  // namespace quarn

namespace client::audio::occlusion {

struct OcclusionParams {
    float cutoff_hz;
    float gain;
};

inline constexpr float OPEN_CUTOFF_HZ = 22000.0f;
inline constexpr std::size_t MAX_CASTS = 81;

// While set, every call gives (22000, 1) without air absorption. Written
// by the spatial audio probe; main thread only.
extern bool occ_bypass;

// The rays the computation casts: how many colliders a segment crosses.
class OcclusionRays {
public:
    virtual ~OcclusionRays() = default;
    virtual std::size_t hits(glm::vec3 origin, glm::vec3 unit_direction, float max_len) = 0;
};

// Casts through the scene's physics world: the map and glass are walls;
// zones and other sensors, players (a sound's own source among them) and
// what lies on the ground are not.
class WorldRays final : public OcclusionRays {
public:
    explicit WorldRays(const quarn::Graph& graph);
    ~WorldRays() override;
    std::size_t hits(glm::vec3 origin, glm::vec3 unit_direction, float max_len) override;

private:
    const quarn::Graph& graph_;
};

OcclusionParams compute_occlusion_params(const quarn::Scene& scene, glm::vec3 listener, glm::vec3 source, bool flyby);
OcclusionParams compute_occlusion_params(OcclusionRays& rays, glm::vec3 listener, glm::vec3 source, bool flyby);

}  // namespace client::audio::occlusion
