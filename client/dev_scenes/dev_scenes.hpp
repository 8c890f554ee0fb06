#pragma once
// Test content that scripted scenarios place around the player: the axis
// cubes, the foliage showcase and the timeline of the left/right audio test.
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/material/material.hpp"

namespace quarn {
class Scene;
}

namespace client::game_init {

// Seven coloured 1.5 m cubes around P: the six axes and 3 m along the
// forward vector (fx, fz), at eye height.
void spawn_axis_test_cubes(quarn::Scene& scene, glm::vec3 position, float forward_x, float forward_z);

// Closed cylinder of one showcase item.
struct FoliageShape {
    float radius = 0.0f;
    std::uint32_t segments = 0;
};
FoliageShape foliage_shape(float height);

// Grass, foliage and a tree 4 m ahead, 2 m apart along the right vector;
// their three materials in that order.
std::vector<quarn::MaterialResource> spawn_foliage_showcase(quarn::Scene& scene, glm::vec3 position, glm::vec3 forward,
                                                            glm::vec3 right);

// What one frame of the left/right audio test plays at `t` seconds after
// its first frame, given what was played before.
struct HrtfLrStep {
    bool sync_beep = false;
    std::optional<std::int32_t> right_slot;
    std::optional<std::int32_t> left_slot;
};
HrtfLrStep hrtf_lr_step(double t, bool sync_fired, std::int32_t right_slot, std::int32_t left_slot);

}  // namespace client::game_init
