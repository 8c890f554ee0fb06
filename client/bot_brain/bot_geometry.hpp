#pragma once
// Shared arithmetic of the brain's stages: the tick step, facing and probe
// directions, angle wrapping and the smooth ramp.
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace client::bot_geometry {

inline constexpr float TICK_SEC = 1.0f / 192.0f;
inline constexpr float PROBE_STEP_RAD = 0.39269908f;  // 22.5°
inline constexpr float ABSENT_PROBE_M = 99.0f;
inline constexpr float MOUSE_CLAMP = 3.9062498f;

// Horizontal (x, z) vectors.
inline glm::vec2 facing(float yaw) { return {std::sin(yaw), std::cos(yaw)}; }
inline glm::vec2 right_of(float yaw) { return {-std::cos(yaw), std::sin(yaw)}; }
inline glm::vec2 probe_dir(float yaw, int k) {
    const float a = yaw - float(k) * PROBE_STEP_RAD;
    return {std::sin(a), std::cos(a)};
}
inline glm::vec2 flat(glm::vec3 v) { return {v.x, v.z}; }
inline float flat_dist(glm::vec3 a, glm::vec3 b) { return glm::length(flat(a - b)); }

// The unit vector, or none when shorter than `min_len`.
inline std::optional<glm::vec2> unit(glm::vec2 v, float min_len = 1e-6f) {
    const float len = glm::length(v);
    if (!(len > min_len)) return std::nullopt;
    return v / len;
}

inline float wrap(float a) {
    constexpr float TWO_PI = 6.2831855f;
    constexpr float PI = 3.1415927f;
    if (!std::isfinite(a)) return a;
    while (a > PI) a -= TWO_PI;
    while (a < -PI) a += TWO_PI;
    return a;
}

// y²(3 − 2y) with y = clamp(x, 0, 1).
inline float smooth(float x) {
    const float y = std::clamp(x, 0.0f, 1.0f);
    return y * y * (3.0f - 2.0f * y);
}

inline void run_down(float& timer) { timer = std::max(0.0f, timer - TICK_SEC); }
inline std::uint64_t ticks_since(std::uint64_t now, std::uint64_t then) { return now >= then ? now - then : 0; }

}  // namespace client::bot_geometry
