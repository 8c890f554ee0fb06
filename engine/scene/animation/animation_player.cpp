/*
 * Implements a scene node that owns a set of animation clips and, on each update, advances the
 * enabled ones and applies their poses to the scene's nodes. The rest makes the node usable by the
 * engine: its constructor entry, field description, debug text, component lookup by type, and a
 * builder.
 */
#include "engine/scene/animation/animation_player.hpp"

#include <fmt/format.h>

#include "engine/scene/animation/node_pose.hpp"
#include "engine/scene/graph/graph.hpp"

namespace quarn {

namespace {

// An empty `names` marks the first clip, so the separator appears only between clips.
std::string animation_container_debug_text(const AnimationContainer& animations) {
    std::string names;
    for (const auto& [handle, clip] : animations.pairs())
        names += fmt::format("{}{}: \"{}\"", names.empty() ? "" : ", ", to_string(handle), clip.name());
    return fmt::format("AnimationContainer {{ {} }}", names);
}

}  // namespace

Uuid AnimationPlayer::type_uuid() {
    static const Uuid id = Uuid::from_literal("44d1c94e-354f-4f9a-b918-9d31c28aa16a");
    return id;
}

// The menu variant goes through the builder and gets a name, while default_node wraps a
// default-constructed player.
NodeConstructor AnimationPlayer::constructor() {
    return NodeConstructor{
        .variants = {{"Animation Player",
                      [] { return AnimationPlayerBuilder(BaseBuilder().with_name("Animation Player")).build_node(); }}},
        .default_node = [] { return Node::make(AnimationPlayer()); },
        .group = "Animation",
        .assembly_name = "quarn-impl",
    };
}

void AnimationPlayer::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base);
    d.field("animations", animations);
    d.field("auto_apply", auto_apply);
}

std::string AnimationPlayer::debug_text(bool alternate) const {
    const std::string container = animation_container_debug_text(*animations);
    if (alternate)
        return fmt::format("AnimationPlayer {{\n    base: {},\n    animations: {},\n    auto_apply: {},\n}}",
                           base.debug_text(), container, auto_apply);
    return fmt::format("AnimationPlayer {{ base: {}, animations: {}, auto_apply: {} }}", base.debug_text(), container,
                       auto_apply);
}

// Types are compared exactly, and a request for bool gives auto_apply. Other types give null.
const void* AnimationPlayer::query_component_ref(std::type_index type) const {
    if (type == typeid(AnimationPlayer)) return this;
    if (type == typeid(InheritableValue<AnimationContainer>)) return &animations;
    if (type == typeid(bool)) return &auto_apply;
    return nullptr;
}

// Reuses the const lookup so both share one list of types. Casting const away is allowed because
// this object is not const here.
void* AnimationPlayer::query_component_mut(std::type_index type) {
    return const_cast<void*>(std::as_const(*this).query_component_ref(type));
}

void AnimationPlayer::update(NodeUpdateContext& context) {
    if (!auto_apply) return;
    // Playback moves time only; it does not make the clips differ from a
    // model's.
    for (auto [handle, clip] : animations.get_mut_silent().pairs()) {
        // A disabled clip neither advances nor applies its pose, so it continues from the same
        // time once enabled.
        if (!clip.is_enabled()) continue;
        // Time moves before the pose is read, so the applied pose already takes this update's dt
        // into account.
        clip.tick(context.dt);
        apply_pose(clip.pose(), context.nodes);
    }
}

// Moves the base and the clips out, so a builder makes one node.
Node AnimationPlayerBuilder::build_node() && {
    return Node::make(AnimationPlayer(std::move(base_builder_).build_base(), std::move(animations_)));
}

PoolHandle<Node> AnimationPlayerBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
