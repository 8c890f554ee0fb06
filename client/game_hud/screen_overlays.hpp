#pragma once
// The full-screen overlays' values, exposed for their tests.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>


namespace client::game_hud {

// Blinding of a flash of peak p with r seconds left, 0..1: nothing for the
// first 0.12 s, a 0.02 s ramp, a hold, then a linear fade over 40 % of the rest.
float flash_intensity(float peak, float remaining);

// What the overlay reads of a smoke cloud.
struct SmokeOverlaySource {
    glm::vec3 position{0.0f};
    // Seconds left and seconds since it spread.
    float lifetime = 0.0f;
    float age = 0.0f;
    std::optional<std::array<std::uint8_t, 4>> overlay_tint;
    float overlay_radius = 0.0f;
};

struct SmokeTint {
    std::array<std::uint8_t, 4> color{};
    float value = 0.0f;
};
// The densest cloud around the eye (the first of equal values); none when no
// tinted cloud reaches it.
std::optional<SmokeTint> smoke_tint(const std::vector<SmokeOverlaySource>& clouds, glm::vec3 eye);

}  // namespace client::game_hud
