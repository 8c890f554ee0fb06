#pragma once
// The node that owns a set of animation clips, advances the enabled ones
// every tick and writes their poses into the animated nodes.
#include <string>
#include <string_view>
#include <typeindex>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/animation/clip.hpp"

namespace quarn {

class AnimationPlayer : public NodeImpl<AnimationPlayer> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::animation::AnimationPlayer";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    AnimationPlayer() = default;
    AnimationPlayer(Base base, AnimationContainer animations)
        : base(std::move(base)), animations(InheritableValue<AnimationContainer>::modified(std::move(animations))) {}

    void describe(Describer& d);
    std::string debug_text(bool alternate = false) const override;
    const void* query_component_ref(std::type_index type) const override;
    void* query_component_mut(std::type_index type) override;

    // With auto_apply: ticks every enabled clip in pool order and applies
    // its pose, so of two clips driving one value the later one wins.
    void update(NodeUpdateContext& context) override;

    Base base;
    InheritableValue<AnimationContainer> animations;
    // A blending state machine that drives this player switches it off.
    bool auto_apply = true;
};

class AnimationPlayerBuilder {
public:
    explicit AnimationPlayerBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    AnimationPlayerBuilder with_animations(AnimationContainer animations) && {
        animations_ = std::move(animations);
        return std::move(*this);
    }

    Node build_node() &&;
    // Adds the player at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    AnimationContainer animations_;
};

}  // namespace quarn
