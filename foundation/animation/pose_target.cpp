#include "foundation/animation/pose_target.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/log/log.hpp"

namespace quarn {
namespace {

constexpr std::string_view LOG_POSE_TARGET = "quarn::animation";

template <class I>
I to_integer(float v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(double(v));
    if (r <= double(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (r >= double(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return I(r);
}

std::optional<std::any> scalar_as(float v, ValueType type) {
    switch (type) {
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

std::optional<std::any> property_value(const TrackValue& value, ValueType type) {
    if (auto* f = std::get_if<float>(&value)) return scalar_as(*f, type);
    if (auto* v = std::get_if<glm::vec2>(&value); v && type == ValueType::Vector2) return std::any(*v);
    if (auto* v = std::get_if<glm::vec3>(&value); v && type == ValueType::Vector3) return std::any(*v);
    if (auto* v = std::get_if<glm::vec4>(&value); v && type == ValueType::Vector4) return std::any(*v);
    if (auto* q = std::get_if<glm::quat>(&value); q && type == ValueType::UnitQuaternion) return std::any(*q);
    return std::nullopt;
}

void apply_bound_values(std::span<const BoundValue> values, PoseTarget& target) {
    for (const BoundValue& bv : values) {
        switch (bv.binding.kind) {
            case AnimatedProperty::Kind::Position:
                if (auto* v = std::get_if<glm::vec3>(&bv.value)) target.set_local_position(*v);
                else log::error(LOG_POSE_TARGET, "Unable to apply position, because underlying type is not Vector3!");
                break;
            case AnimatedProperty::Kind::Scale:
                if (auto* v = std::get_if<glm::vec3>(&bv.value)) target.set_local_scale(*v);
                else log::error(LOG_POSE_TARGET, "Unable to apply scaling, because underlying type is not Vector3!");
                break;
            case AnimatedProperty::Kind::Rotation:
                if (auto* q = std::get_if<glm::quat>(&bv.value)) target.set_local_rotation(*q);
                else log::error(LOG_POSE_TARGET, "Unable to apply rotation, because underlying type is not UnitQuaternion!");
                break;
            case AnimatedProperty::Kind::Property: {
                const std::string& path = bv.binding.path;
                auto converted = property_value(bv.value, bv.binding.value_type);
                if (!converted) {
                    log::error(LOG_POSE_TARGET, "Unable to set property `{}`: a {} value does not fit a {} property", path,
                               track_value_name(bv.value), value_type_name(bv.binding.value_type));
                } else if (!target.set_property(path, *converted)) {
                    log::error(LOG_POSE_TARGET, "Unable to set property `{}`: the node has no {} property at that path", path,
                               value_type_name(bv.binding.value_type));
                }
                break;
            }
        }
    }
}

void apply_pose(const AnimationPose& pose, PoseTargets& targets) {
    for (const NodePose& node : pose.nodes()) {
        if (node.node.is_none()) {
            log::error(LOG_POSE_TARGET,
                       "Invalid node handle found for animation pose, most likely it means that animation retargeting failed!");
            continue;
        }
        if (PoseTarget* target = targets.find(node.node)) apply_bound_values(node.values, *target);
    }
}

}  // namespace quarn
