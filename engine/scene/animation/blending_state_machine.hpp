#pragma once
// The node that mixes the clips of an animation player through a blending
// state machine and writes the machine's pose into the animated nodes.
#include <string>
#include <string_view>
#include <typeindex>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/animation/machine.hpp"

namespace quarn {

inline constexpr std::string_view INVALID_ANIMATION_PLAYER_TEXT =
    "Animation player is not set or invalid! Animation blending state machine won't operate! Set the animation "
    "player handle in the Inspector.";

class AnimationBlendingStateMachine : public NodeImpl<AnimationBlendingStateMachine> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::animation::absm::AnimationBlendingStateMachine";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    AnimationBlendingStateMachine() = default;
    AnimationBlendingStateMachine(Base base, Machine machine, PoolHandle<Node> animation_player)
        : base(std::move(base)),
          machine(InheritableValue<Machine>::modified(std::move(machine))),
          animation_player(InheritableValue<PoolHandle<Node>>::modified(animation_player)) {}

    void describe(Describer& d);
    std::string debug_text(bool alternate = false) const override;
    const void* query_component_ref(std::type_index type) const override;
    void* query_component_mut(std::type_index type) override;

    // Takes the player over (its auto_apply goes off for good), lets the
    // machine evaluate one pose from the player's clips and applies it. An
    // unset or wrong player makes it do nothing.
    void update(NodeUpdateContext& context) override;
    std::expected<void, std::string> validate(const Scene& scene) const override;

    Base base;
    InheritableValue<Machine> machine;
    InheritableValue<PoolHandle<Node>> animation_player;
};

class AnimationBlendingStateMachineBuilder {
public:
    explicit AnimationBlendingStateMachineBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    AnimationBlendingStateMachineBuilder with_machine(Machine machine) && {
        machine_ = std::move(machine);
        return std::move(*this);
    }
    AnimationBlendingStateMachineBuilder with_animation_player(PoolHandle<Node> player) && {
        animation_player_ = player;
        return std::move(*this);
    }

    Node build_node() &&;
    // Adds the node at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    Machine machine_;
    PoolHandle<Node> animation_player_;
};

}  // namespace quarn
