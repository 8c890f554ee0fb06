/*
 * Each update borrows the player node named by a handle, stops it from posing by itself, lets the
 * machine evaluate the player's clips and hands the pose to apply_pose on the same node pool.
 * validate makes the same two lookups, handle then component, through the scene's graph. The
 * builder wraps base, machine and player handle into a Node, which build adds to a graph.
 */
#include "engine/scene/animation/blending_state_machine.hpp"

#include <fmt/format.h>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/animation/node_pose.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"

namespace quarn {

namespace {

// Layer names are quoted, parameters only counted: layers Base and Upper with three parameters
// give Machine { layers: ["Base", "Upper"], parameters: 3 }.
std::string machine_debug_text(const Machine& machine) {
    std::string layers;
    for (const MachineLayer& layer : machine.layers())
        layers += fmt::format("{}\"{}\"", layers.empty() ? "" : ", ", layer.name());
    return fmt::format("Machine {{ layers: [{}], parameters: {} }}", layers, machine.parameters().definitions().size());
}

}  // namespace

Uuid AnimationBlendingStateMachine::type_uuid() {
    static const Uuid id = Uuid::from_literal("4b08c753-2a10-41e3-8fb2-4fd0517e86bc");
    return id;
}

NodeConstructor AnimationBlendingStateMachine::constructor() {
    return NodeConstructor{
        .variants = {{"Animation Blending State Machine",
                      [] {
                          // This variant starts with a machine from with_base_layer, while
                          // default_node holds a default-constructed one. Neither names a player,
                          // so update returns early until a handle is set.
                          return AnimationBlendingStateMachineBuilder(
                                     BaseBuilder().with_name("Animation Blending State Machine"))
                              .with_machine(Machine::with_base_layer())
                              .build_node();
                      }}},
        .default_node = [] { return Node::make(AnimationBlendingStateMachine()); },
        .group = "Animation",
        .assembly_name = "quarn-impl",
    };
}

void AnimationBlendingStateMachine::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base);
    d.field("machine", machine);
    d.field("animation_player", animation_player);
}

std::string AnimationBlendingStateMachine::debug_text(bool alternate) const {
    const std::string m = machine_debug_text(*machine);
    const std::string player = to_string(*animation_player);
    if (alternate)
        return fmt::format(
            "AnimationBlendingStateMachine {{\n    base: {},\n    machine: {},\n    animation_player: {},\n}}",
            base.debug_text(), m, player);
    return fmt::format("AnimationBlendingStateMachine {{ base: {}, machine: {}, animation_player: {} }}",
                       base.debug_text(), m, player);
}

// The two values are found under their wrapper types: asking for InheritableValue<Machine> gives
// the address of machine, asking for plain Machine gives null.
const void* AnimationBlendingStateMachine::query_component_ref(std::type_index type) const {
    if (type == typeid(AnimationBlendingStateMachine)) return this;
    if (type == typeid(InheritableValue<PoolHandle<Node>>)) return &animation_player;
    if (type == typeid(InheritableValue<Machine>)) return &machine;
    return nullptr;
}

void* AnimationBlendingStateMachine::query_component_mut(std::type_index type) {
    return const_cast<void*>(std::as_const(*this).query_component_ref(type));
}

void AnimationBlendingStateMachine::update(NodeUpdateContext& context) {
    Node* node = context.nodes.try_borrow(*animation_player);
    if (!node) return;
    auto* player = node->query_component<AnimationPlayer>();
    if (!player) return;
    // Set again on every update, so switching it back on lasts only until this node's next one.
    // Left on, the player's own update would tick the same clips and write its poses too.
    player->auto_apply = false;
    // Evaluation moves states, transitions and clip time only; none of it
    // makes the machine or the clips differ from a model's.
    const AnimationPose& pose = machine.get_mut_silent().evaluate_pose(player->animations.get_mut_silent(), context.dt);
    apply_pose(pose, context.nodes);
}

std::expected<void, std::string> AnimationBlendingStateMachine::validate(const Scene& scene) const {
    const Node* node = scene.graph.try_get(*animation_player);
    if (node && node->query_component<AnimationPlayer>()) return {};
    return std::unexpected(std::string(INVALID_ANIMATION_PLAYER_TEXT));
}

// Moves the base and the machine out, so the builder is spent afterwards. The node's constructor
// marks machine and player as modified, even when no with_ call set them.
Node AnimationBlendingStateMachineBuilder::build_node() && {
    return Node::make(
        AnimationBlendingStateMachine(std::move(base_builder_).build_base(), std::move(machine_), animation_player_));
}

PoolHandle<Node> AnimationBlendingStateMachineBuilder::build(Graph& graph) && {
    return graph.add_node(std::move(*this).build_node());
}

}  // namespace quarn
