/*
 * Names animation states, sizes a snapshot's parallel sample lists and looks a bone up by name for
 * the character record.
 */
#include "game/character/character_instance.hpp"

#include <array>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/graph/subtree.hpp"

namespace game::character {

std::string_view to_string(AnimationState state) {
    // Indexed by the enum's value, so the order must match its declaration: Jumping is 3 and reads
    // the fourth name.
    static constexpr std::array<std::string_view, kAnimationStateCount> kNames = {
        "Idle",     "Walking",   "Running",  "Jumping",        "Falling",  "Landing",  "CrouchIdle", "CrouchWalking",
        "Shooting", "Reloading", "Throwing", "KnifeAttacking", "Planting", "Defusing", "Dead",
    };
    return kNames[static_cast<std::size_t>(state)];
}

void BoneSnapshot::resize_samples() {
    // Existing samples keep their index, so they still fit their bones only if bones were added or
    // dropped at the end.
    const std::size_t n = bones.size();
    prev_pos.resize(n, glm::vec3(0.0f));
    prev_rot.resize(n, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    prev_scale.resize(n, glm::vec3(1.0f));
    curr_pos.resize(n, glm::vec3(0.0f));
    curr_rot.resize(n, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    curr_scale.resize(n, glm::vec3(1.0f));
}

std::optional<NodeHandle> CharacterInstance::find_bone(const quarn::Graph& graph, NodeHandle root,
                                                       std::string_view name) {
    std::optional<NodeHandle> found;
    quarn::walk_subtree(graph, root, [&](NodeHandle h, const quarn::Node& node) {
        // The walk ends at the first match, by returning false.
        if (node.base().name() != name) return true;
        found = h;
        return false;
    });
    return found;
}

}  // namespace game::character
