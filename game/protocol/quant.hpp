#pragma once
// Quantizers for positions (i32 centimetres), velocities (i16 centimetres per
// second), unit quaternions (smallest three in one u32) and scores (i16
// tenths). All arithmetic is single precision so both sides agree bit for bit.
#include <glm/ext/quaternion_float.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <expected>

#include "game/protocol/errors.hpp"

namespace game::protocol::quant {

namespace vec3_pos {
inline constexpr std::size_t SIZE = 12;
// Fails with "position.x out of quantization range: ..." for the first axis
// (x, y, z) that is not finite or whose hundredfold exceeds 2^31.
std::expected<std::array<std::int32_t, 3>, EncodeError> encode(const glm::vec3& v);
glm::vec3 decode(const std::array<std::int32_t, 3>& q);
}  // namespace vec3_pos

namespace vec3_vel {
inline constexpr std::size_t SIZE = 6;
// Fails with "velocity.x out of quantization range: ..." for the first axis
// that is not finite or whose hundredfold exceeds 32767.
std::expected<std::array<std::int16_t, 3>, EncodeError> encode(const glm::vec3& v);
glm::vec3 decode(const std::array<std::int16_t, 3>& q);
}  // namespace vec3_vel

namespace quat_smallest3 {
inline constexpr std::size_t SIZE = 4;
// 511 * sqrt(2) in single precision: a kept component of at most 1/sqrt(2)
// maps to 511.
inline constexpr float SCALE = 722.66315f;
// Never fails: a zero, NaN or infinite quaternion encodes as the identity.
std::uint32_t encode(const glm::quat& q);
// Every word decodes; the left-out component is never negative.
glm::quat decode(std::uint32_t word);
}  // namespace quat_smallest3

namespace score {
inline constexpr std::size_t SIZE = 2;
// Fails with "score out of quantization range: ..." when the tenfold is not
// finite or exceeds 32767.
std::expected<std::int16_t, EncodeError> encode(float value);
float decode(std::int16_t q);
}  // namespace score

}  // namespace game::protocol::quant
