#pragma once
// The wind sway of the foliage shader computed on the CPU, to hold the GLSL
// against.
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>

namespace quarn_gl::test {

struct SwayParams {
    float amplitude = 0.08f;
    float frequency = 1.3f;
    float flutter_amp = 0.03f;
    float flutter_freq = 3.1f;
    float mask_gamma = 1.0f;
    float wave_height = 0.4f;
    float time = 0.0f;
    glm::vec2 wind_dir{1.0f, 0.0f};
};

// p: local position after blend shapes and skinning; w: its world position
// before the sway.
inline glm::vec3 sway(glm::vec3 p, glm::vec3 w, const SwayParams& s) {
    const float h = std::max(s.wave_height, 0.001f);
    const float m = std::pow(std::clamp(p.y / h, 0.0f, 1.0f), std::max(s.mask_gamma, 0.001f));
    const float phase = w.x * 0.11f + w.z * 0.07f;
    const float main_wave = std::sin(s.time * s.frequency + phase);
    const float flutter = std::sin(s.time * s.flutter_freq + phase * 1.9f);
    const float length = glm::length(s.wind_dir);
    const glm::vec2 d = length <= 0.0001f ? glm::vec2(1.0f, 0.0f) : s.wind_dir / length;
    const float a = main_wave * s.amplitude + flutter * s.flutter_amp;
    return p + glm::vec3(d.x * a, 0.0f, d.y * a) * m;
}

}  // namespace quarn_gl::test
