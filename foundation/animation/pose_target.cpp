/*
 * Turns sampled track values into writes on scene nodes. A position, scale or rotation goes
 * straight to the target's setter, while a reflected property passes through apply_property, which
 * converts the value to the declared C++ type before handing it on. The loops over nodes and
 * values are templates in the header; the code here supplies their conversions and logging, plus
 * the plain functions that run them through the virtual interfaces. A value that cannot be applied
 * is logged and the loop goes on.
 */
#include "foundation/animation/pose_target.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/log/log.hpp"

namespace quarn {
namespace {

constexpr std::string_view LOG_POSE_TARGET = "quarn::animation";

// Rounds halves away from zero, then clamps: for std::uint8_t, 2.5 gives 3, 300 gives 255 and -4
// gives 0.
template <class I>
I to_integer(float v) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    const double r = std::round(double(v));
    if (r <= double(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    // As a double, the largest 64-bit integer rounds up to a power of two that no longer fits the
    // type, so a value equal to the limit must be caught here too.
    if (r >= double(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return I(r);
}

// The std::any must hold exactly the type named, because std::any_cast matches types without
// converting.
std::optional<std::any> scalar_as(float v, ValueType type) {
    switch (type) {
        // NaN compares unequal to zero, so it becomes true here, unlike the integer cases.
        case ValueType::Bool: return std::any(v != 0.0f);
        case ValueType::F32: return std::any(v);
        case ValueType::F64: return std::any(double(v));
        case ValueType::U64: return std::any(to_integer<std::uint64_t>(v));
        case ValueType::I64: return std::any(to_integer<std::int64_t>(v));
        case ValueType::U32: return std::any(to_integer<std::uint32_t>(v));
        case ValueType::I32: return std::any(to_integer<std::int32_t>(v));
        case ValueType::U16: return std::any(to_integer<std::uint16_t>(v));
        case ValueType::I16: return std::any(to_integer<std::int16_t>(v));
        case ValueType::U8: return std::any(to_integer<std::uint8_t>(v));
        case ValueType::I8: return std::any(to_integer<std::int8_t>(v));
        default: return std::nullopt;
    }
}

}  // namespace

// A float is decided by scalar_as alone, which refuses vector types; the other alternatives are
// passed on only when the type matches exactly.
std::optional<std::any> property_value(const TrackValue& value, ValueType type) {
    if (auto* f = std::get_if<float>(&value)) return scalar_as(*f, type);
    if (auto* v = std::get_if<glm::vec2>(&value); v && type == ValueType::Vector2) return std::any(*v);
    if (auto* v = std::get_if<glm::vec3>(&value); v && type == ValueType::Vector3) return std::any(*v);
    if (auto* v = std::get_if<glm::vec4>(&value); v && type == ValueType::Vector4) return std::any(*v);
    if (auto* q = std::get_if<glm::quat>(&value); q && type == ValueType::UnitQuaternion) return std::any(*q);
    return std::nullopt;
}

namespace pose_target_detail {

void wrong_kind(AnimatedProperty::Kind kind) {
    switch (kind) {
        case AnimatedProperty::Kind::Position:
            log::error(LOG_POSE_TARGET, "Unable to apply position, because underlying type is not Vector3!");
            break;
        case AnimatedProperty::Kind::Scale:
            log::error(LOG_POSE_TARGET, "Unable to apply scaling, because underlying type is not Vector3!");
            break;
        case AnimatedProperty::Kind::Rotation:
            log::error(LOG_POSE_TARGET, "Unable to apply rotation, because underlying type is not UnitQuaternion!");
            break;
        // Property failures are reported by apply_property, which knows the path.
        case AnimatedProperty::Kind::Property: break;
    }
}

// Conversion comes first, so the target never sees a value of the wrong type; the two messages
// tell a misfit value from a path the node refused.
void apply_property(const BoundValue& bv, PoseTarget& target) {
    const std::string& path = bv.binding.path;
    auto converted = property_value(bv.value, bv.binding.value_type);
    if (!converted) {
        log::error(LOG_POSE_TARGET, "Unable to set property `{}`: a {} value does not fit a {} property", path,
                   track_value_name(bv.value), value_type_name(bv.binding.value_type));
    } else if (!target.set_property(path, *converted)) {
        log::error(LOG_POSE_TARGET, "Unable to set property `{}`: the node has no {} property at that path", path,
                   value_type_name(bv.binding.value_type));
    }
}

void none_handle() {
    log::error(LOG_POSE_TARGET,
               "Invalid node handle found for animation pose, most likely it means that animation retargeting failed!");
}

}  // namespace pose_target_detail

void apply_bound_values(std::span<const BoundValue> values, PoseTarget& target) { apply_bound_values_to(values, target); }

void apply_pose(const AnimationPose& pose, PoseTargets& targets) { apply_pose_to(pose, targets); }

}  // namespace quarn
