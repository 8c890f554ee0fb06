#pragma once
// The full-screen overlays' values, exposed for their tests.
#include <optional>
#include <span>

#include <glm/vec3.hpp>

#include "client/presentation/effects_types.hpp"
#include "foundation/math/color.hpp"


namespace client::game_hud {

// Blinding of a flash of peak p with r seconds left, 0..1: nothing for the
// first 0.12 s, a 0.02 s ramp, a hold, then a linear fade over 40 % of the rest.
float flash_intensity(float peak, float remaining);

struct SmokeTint {
    quarn::Color color;
    float value = 0.0f;
};
// The densest cloud around the eye (the first of equal values); none when no
// tinted cloud reaches it.
std::optional<SmokeTint> smoke_tint(std::span<const SmokeCloud> clouds, glm::vec3 eye);

}  // namespace client::game_hud
