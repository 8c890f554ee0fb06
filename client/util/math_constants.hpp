#pragma once
#include <numbers>

namespace client {

inline constexpr float PI = std::numbers::pi_v<float>;
inline constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;
// Degrees per radian.
inline constexpr float kDegrees = 57.29578f;

}  // namespace client
