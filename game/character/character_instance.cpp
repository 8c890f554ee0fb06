#include "game/character/character_instance.hpp"

#include <array>

#include "engine/scene/graph/graph.hpp"

namespace game::character {

std::string_view to_string(AnimationState state) {
    static constexpr std::array<std::string_view, kAnimationStateCount> kNames = {
        "Idle",     "Walking",   "Running",  "Jumping",        "Falling",  "Landing",  "CrouchIdle", "CrouchWalking",
        "Shooting", "Reloading", "Throwing", "KnifeAttacking", "Planting", "Defusing", "Dead",
    };
    return kNames[static_cast<std::size_t>(state)];
}

void BoneSnapshot::resize_samples() {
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
    std::vector<NodeHandle> stack{root};
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        const quarn::Node* node = graph.try_get(h);
        if (!node) continue;
        if (node->base().name() == name) return h;
        const auto& children = node->base().children();
        stack.insert(stack.end(), children.begin(), children.end());
    }
    return std::nullopt;
}

}  // namespace game::character
