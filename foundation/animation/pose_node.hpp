#pragma once
// The pose graph of a machine layer: play nodes take a clip's pose, blend
// nodes fold the poses of their inputs.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/animation/clip.hpp"
#include "foundation/animation/parameter.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

struct PoseNode;

struct ConstantWeight {
    float value = 0.0f;
    void describe(Describer& d) { d.field("value", value); }
    bool operator==(const ConstantWeight&) const = default;
};
// The value of a weight parameter; 0 when it is missing or of another kind.
struct ParameterWeight {
    std::string parameter;
    void describe(Describer& d) { d.field("parameter", parameter); }
    bool operator==(const ParameterWeight&) const = default;
};

using PoseWeight = std::variant<ConstantWeight, ParameterWeight>;

template <>
struct VariantInfo<PoseWeight> {
    static constexpr std::string_view name = "PoseWeight";
};

float resolve_weight(const PoseWeight& weight, const ParameterContainer& parameters);
// The same, the parameter found through `slot` (see ParameterContainer).
inline float resolve_weight(const PoseWeight& weight, const ParameterContainer& parameters, ParameterSlot& slot) {
    if (auto* c = std::get_if<ConstantWeight>(&weight)) return c->value;
    const auto* p = std::get_if<ParameterWeight>(&weight);
    return p ? parameters.weight(p->parameter, slot).value_or(0.0f) : 0.0f;
}

struct BlendPose {
    PoseWeight weight;
    PoolHandle<PoseNode> pose_source;

    void describe(Describer& d) {
        d.field("weight", weight);
        d.field("pose_source", pose_source);
    }
    bool operator==(const BlendPose&) const = default;
};

struct PlayAnimation {
    PoolHandle<AnimationClip> animation;

    void describe(Describer& d) { d.field("animation", animation); }
    bool operator==(const PlayAnimation&) const = default;
};

// Folds its inputs in order: the first input's pose is taken whole, each
// later one moves the pose toward its own by its weight.
struct BlendAnimations {
    std::vector<BlendPose> pose_sources;

    void describe(Describer& d) { d.field("pose_sources", pose_sources); }
    bool operator==(const BlendAnimations&) const = default;
};

using PoseNodeKind = std::variant<PlayAnimation, BlendAnimations>;

template <>
struct VariantInfo<PoseNodeKind> {
    static constexpr std::string_view name = "PoseNode";
};

struct PoseNode {
    PoseNodeKind kind;

    static PoseNode play(PoolHandle<AnimationClip> animation) { return {PlayAnimation{animation}}; }
    static PoseNode blend(std::vector<BlendPose> inputs) { return {BlendAnimations{std::move(inputs)}}; }

    void describe(Describer& d) {
        d.type("PoseNode");
        d.field("kind", kind);
    }
    bool operator==(const PoseNode&) const = default;
};

}  // namespace quarn
