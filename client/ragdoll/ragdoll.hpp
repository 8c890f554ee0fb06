#pragma once
// A dead remote player's physics ragdoll: eleven bodies carrying the
// character's bones, joined by ten joints. Client-side only.
#include <optional>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace client::ragdoll {

using NodeHandle = quarn::PoolHandle<quarn::Node>;

struct Limb {
    NodeHandle body;
};

// Which impact sounds a body plays.
enum class ImpactBank : std::uint8_t { Chest, Head, Limb };

struct Ragdoll {
    // Body order: pelvis, chest, head, upper arm L, forearm L, upper arm R,
    // forearm R, thigh L, shin L, thigh R, shin R.
    std::vector<NodeHandle> bodies;
    std::vector<NodeHandle> joints;
    std::vector<Limb> limbs;
    // The dead character's model root, under the pelvis body.
    NodeHandle character_root;
    NodeHandle weapon;
    float age = 0.0f;
    glm::vec3 spawn_position{0.0f};
    // Seconds every body has been slow without a break.
    float settle_timer = 0.0f;
    bool frozen = false;
    std::vector<bool> impact_fired;
    float global_impact_cooldown = 0.0f;
    // Metres already sunk.
    float sink_applied = 0.0f;
};

// Ragdoll parts collide with the world, never with each other.
inline constexpr std::uint32_t COLLISION_MEMBERSHIP = 0x2;
inline constexpr std::uint32_t COLLISION_FILTER = 0xFFFFFFFD;

// A capsule body along its local +Y spanning about `length`.
NodeHandle make_limb_body(quarn::Graph& graph, std::string_view name, glm::vec3 position, glm::quat rotation,
                          float length, float radius, float mass, glm::vec3 linear_velocity,
                          glm::vec3 angular_velocity);
// The head: a ball of 0.11 m.
NodeHandle make_sphere_body(quarn::Graph& graph, glm::vec3 centre, glm::quat rotation, glm::vec3 linear_velocity,
                            glm::vec3 angular_velocity);
// Limits (a, b, c) bound the turn about the joint's X, Y and Z to ±a, ±b, ±c;
// none leaves the joint free.
NodeHandle make_ball_joint_at(quarn::Graph& graph, std::string_view name, NodeHandle body1, NodeHandle body2,
                              std::optional<glm::vec3> limits, glm::vec3 anchor);
// Turns only about the joint's X, within [lo, hi].
NodeHandle make_hinge_joint(quarn::Graph& graph, std::string_view name, NodeHandle body1, NodeHandle body2,
                            float lo, float hi);
// The bone becomes the body's child at `offset`, unrotated and unscaled.
void bind_bone_to_body_with_offset(quarn::Graph& graph, NodeHandle bone, NodeHandle body, glm::vec3 offset);
// Joints, then bodies (with their colliders and bones), then the weapon and
// the character root; stale handles are skipped.
void despawn(quarn::Graph& graph, const Ragdoll& ragdoll);

namespace spawn {
// Distance between two nodes' world positions.
float span(const quarn::Graph& graph, NodeHandle a, NodeHandle b);
}  // namespace spawn

}  // namespace client::ragdoll
