#pragma once
// Applying poses to the nodes they animate. The scene graph implements the
// two interfaces; this side checks value kinds and logs what cannot apply.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <any>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/animation/pose.hpp"
#include "foundation/animation/track.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {

// One node as pose application sees it. The rotation setter gets the value
// as it is; same_rotation tells q and -q apart from a real change.
class PoseTarget {
public:
    virtual ~PoseTarget() = default;
    virtual void set_local_position(const glm::vec3& position) = 0;
    virtual void set_local_scale(const glm::vec3& scale) = 0;
    virtual void set_local_rotation(const glm::quat& rotation) = 0;
    // Writes the reflected property at the path (for example
    // "blend_shapes[2].weight"). `value` holds the property's C++ type
    // (property_value); false when the path names no such property.
    virtual bool set_property(std::string_view path, const std::any& value) = 0;
};

// The nodes of a graph by handle.
class PoseTargets {
public:
    virtual ~PoseTargets() = default;
    // Nothing for a handle that names no live node.
    virtual PoseTarget* find(ErasedPoolHandle node) = 0;
};

// A track value as the C++ type of a property: bool, float, double, the
// integer types (rounded, clamped to their range, NaN as 0), glm::vec2,
// vec3, vec4 or glm::quat. Nothing when the kinds do not fit (a real fits
// the scalar types, a vector or quaternion only its own type).
std::optional<std::any> property_value(const TrackValue& value, ValueType type);

// Applies one node's bound values in order; a value of the wrong kind is
// logged at error level and skipped.
void apply_bound_values(std::span<const BoundValue> values, PoseTarget& target);

// Applies every node of the pose: a none handle is logged at error level,
// a handle without a live node is skipped silently.
void apply_pose(const AnimationPose& pose, PoseTargets& targets);

namespace pose_target_detail {
void wrong_kind(AnimatedProperty::Kind kind);
void apply_property(const BoundValue& value, PoseTarget& target);
void none_handle();
}  // namespace pose_target_detail

// The same two for targets known by their own (final) types, so that the
// per-value calls need not go through the interfaces.
template <class Target>
void apply_bound_values_to(std::span<const BoundValue> values, Target& target) {
    for (const BoundValue& bv : values) {
        switch (bv.binding.kind) {
            case AnimatedProperty::Kind::Position:
                if (auto* v = std::get_if<glm::vec3>(&bv.value)) target.set_local_position(*v);
                else pose_target_detail::wrong_kind(bv.binding.kind);
                break;
            case AnimatedProperty::Kind::Scale:
                if (auto* v = std::get_if<glm::vec3>(&bv.value)) target.set_local_scale(*v);
                else pose_target_detail::wrong_kind(bv.binding.kind);
                break;
            case AnimatedProperty::Kind::Rotation:
                if (auto* q = std::get_if<glm::quat>(&bv.value)) target.set_local_rotation(*q);
                else pose_target_detail::wrong_kind(bv.binding.kind);
                break;
            case AnimatedProperty::Kind::Property: pose_target_detail::apply_property(bv, target); break;
        }
    }
}

template <class Targets>
void apply_pose_to(const AnimationPose& pose, Targets& targets) {
    for (const NodePose& node : pose.nodes()) {
        if (node.node.is_none()) {
            pose_target_detail::none_handle();
            continue;
        }
        if (auto* target = targets.find(node.node)) apply_bound_values_to(node.values, *target);
    }
}

}  // namespace quarn
