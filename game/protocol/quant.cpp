/*
 * Turns floats into small integers for the wire and back: positions and velocities times 100,
 * scores times 10, quaternions packed into 32 bits. The vector and score encoders check the scaled
 * value and return an error before round_saturate converts it; the quaternion encoder has no error
 * path. Decoders undo the scale, so a round trip gives the nearest step, not the original value.
 */
#include "game/protocol/quant.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/float_text.hpp"

namespace game::protocol::quant {
namespace {

EncodeError range_error(const char* axis, float component, int scale, float scaled) {
    return EncodeError{std::string(axis) + " out of quantization range: " + display_f32(component) + " (\u00d7" +
                       std::to_string(scale) + " \u2192 " + display_f32(scaled) + ")"};
}

// Halves away from zero, then the saturating float-to-integer conversion.
template <class I>
I round_saturate(float scaled) {
    float r = std::round(scaled);
    // For int32, max() is 2147483647, which a float cannot hold, so hi becomes 2147483648. The >=
    // below catches that value before the cast, which would be undefined for it.
    constexpr float hi = static_cast<float>(std::numeric_limits<I>::max());
    constexpr float lo = static_cast<float>(std::numeric_limits<I>::min());
    if (std::isnan(r)) return 0;
    if (r >= hi) return std::numeric_limits<I>::max();
    if (r <= lo) return std::numeric_limits<I>::min();
    return static_cast<I>(r);
}

constexpr const char* POS_AXES[3] = {"position.x", "position.y", "position.z"};
constexpr const char* VEL_AXES[3] = {"velocity.x", "velocity.y", "velocity.z"};

}  // namespace

namespace vec3_pos {
std::expected<std::array<std::int32_t, 3>, EncodeError> encode(const glm::vec3& v) {
    std::array<std::int32_t, 3> out{};
    for (int i = 0; i < 3; ++i) {
        float scaled = v[i] * 100.0f;
        // Written as a negated <= so that a product overflowed to infinity fails too. Exactly 2^31
        // passes and is stored as 2147483647.
        if (!std::isfinite(v[i]) || !(std::fabs(scaled) <= 2147483648.0f)) {
            return std::unexpected(range_error(POS_AXES[i], v[i], 100, scaled));
        }
        out[i] = round_saturate<std::int32_t>(scaled);
    }
    return out;
}

glm::vec3 decode(const std::array<std::int32_t, 3>& q) {
    return {static_cast<float>(q[0]) / 100.0f, static_cast<float>(q[1]) / 100.0f, static_cast<float>(q[2]) / 100.0f};
}
}  // namespace vec3_pos

namespace vec3_vel {
std::expected<std::array<std::int16_t, 3>, EncodeError> encode(const glm::vec3& v) {
    std::array<std::int16_t, 3> out{};
    for (int i = 0; i < 3; ++i) {
        float scaled = v[i] * 100.0f;
        if (!std::isfinite(v[i]) || !(std::fabs(scaled) <= 32767.0f)) {
            return std::unexpected(range_error(VEL_AXES[i], v[i], 100, scaled));
        }
        out[i] = round_saturate<std::int16_t>(scaled);
    }
    return out;
}

glm::vec3 decode(const std::array<std::int16_t, 3>& q) {
    return {static_cast<float>(q[0]) / 100.0f, static_cast<float>(q[1]) / 100.0f, static_cast<float>(q[2]) / 100.0f};
}
}  // namespace vec3_vel

namespace quat_smallest3 {
std::uint32_t encode(const glm::quat& q) {
    float c[4] = {q.x, q.y, q.z, q.w};
    float n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    // A sum of squares that overflows makes n infinite, and a NaN component makes it NaN; both
    // take the identity branch, as does a length too near zero to divide by.
    if (std::isfinite(n) && n > 0.000001f) {
        float inv = 1.0f / n;
        for (float& x : c) x *= inv;
    } else {
        c[0] = c[1] = c[2] = 0.0f;
        c[3] = 1.0f;
    }
    unsigned largest = 0;
    for (unsigned i = 1; i < 4; ++i) {
        if (std::fabs(c[i]) > std::fabs(c[largest])) largest = i;
    }
    // q and -q are the same rotation: flip so the left-out component is positive.
    float scale = c[largest] < 0.0f ? -SCALE : SCALE;
    std::uint32_t word = largest;
    // Bits 0 and 1 hold the index; the other three components follow in x, y, z, w order, ten bits
    // each. The identity has w largest and the rest zero, so its word is 3.
    unsigned shift = 2;
    for (unsigned i = 0; i < 4; ++i) {
        if (i == largest) continue;
        std::int32_t v = round_saturate<std::int32_t>(c[i] * scale);
        v = std::clamp(v, -511, 511);
        // The mask drops the upper sign bits of a negative value, which would overwrite the fields
        // above: -1 becomes 0x3FF.
        word |= (static_cast<std::uint32_t>(v) & 0x3FFu) << shift;
        shift += 10;
    }
    return word;
}

glm::quat decode(std::uint32_t word) {
    unsigned largest = word & 3u;
    float kept[3];
    for (unsigned k = 0; k < 3; ++k) {
        unsigned shift = 2 + 10 * k;
        // Move the field to the top, then sign-extend with an arithmetic shift.
        auto field = static_cast<std::int32_t>(word << (22 - shift)) >> 22;
        kept[k] = static_cast<float>(field) / SCALE;
    }
    float a = kept[0], b = kept[1], c3 = kept[2];
    // Unit length gives the missing component. Some words hold fields too large for that: three of
    // 511 have squares summing to about 1.5, and the max keeps the root from being NaN.
    float left_out = std::sqrt(std::max(0.0f, 1.0f - (c3 * c3 + (b * b + a * a))));
    float c[4];
    unsigned k = 0;
    for (unsigned i = 0; i < 4; ++i) c[i] = i == largest ? left_out : kept[k++];
    return glm::quat(c[3], c[0], c[1], c[2]);
}
}  // namespace quat_smallest3

namespace score {
std::expected<std::int16_t, EncodeError> encode(float value) {
    float scaled = value * 10.0f;
    // Tests the product, not the input. 12.34 becomes 123.4, is stored as 123 and decodes as 12.3.
    if (!std::isfinite(scaled) || !(std::fabs(scaled) <= 32767.0f)) {
        return std::unexpected(range_error("score", value, 10, scaled));
    }
    return round_saturate<std::int16_t>(scaled);
}

float decode(std::int16_t q) { return static_cast<float>(q) / 10.0f; }
}  // namespace score

}  // namespace game::protocol::quant
