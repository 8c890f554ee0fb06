/*
 * Builds the physics pieces of a ragdoll in the scene graph and takes them down again. Both body
 * makers fill a rigid body builder and hand it to one shared helper, which hangs the collider
 * under the body as a child node. A joint takes its rotation from its first body's world
 * transform, so the bodies must be in the graph, in their starting pose, before they are joined.
 * Bones are then hung under bodies, so they follow the simulation and go away with the body on
 * despawn.
 */
#include "client/ragdoll/ragdoll.hpp"

#include <algorithm>
#include <numbers>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/joint.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/transform.hpp"

namespace client::ragdoll {
namespace {

constexpr float LINEAR_DAMPING = 0.8f;
constexpr float ANGULAR_DAMPING = 1.8f;
constexpr float HEAD_RADIUS = 0.11f;
constexpr float HEAD_MASS = 10.3698f;

quarn::BaseBuilder placed(std::string_view name, glm::vec3 position, glm::quat rotation) {
    return quarn::BaseBuilder().with_name(name).with_local_transform(
        quarn::TransformBuilder().with_local_position(position).with_local_rotation(rotation).build());
}

// The body is built first because the link needs both handles. The filter has every bit set but
// the membership bit: 0x2 & 0xFFFFFFFD is 0, so two ragdoll parts fail each other's test. Solver
// groups stay open, so a contact that passes that test also pushes the body back.
NodeHandle body_with_collider(quarn::Graph& graph, quarn::RigidBodyBuilder body, std::string_view collider_name,
                              quarn::ColliderShape shape, float restitution) {
    const NodeHandle b = std::move(body).build(graph);
    const NodeHandle c = quarn::ColliderBuilder(quarn::BaseBuilder().with_name(collider_name))
                             .with_shape(std::move(shape))
                             .with_friction(0.5f)
                             .with_restitution(restitution)
                             .with_collision_groups(quarn::InteractionGroups::of(COLLISION_MEMBERSHIP, COLLISION_FILTER))
                             .with_solver_groups(quarn::InteractionGroups::all())
                             .build(graph);
    graph.link_nodes(c, b);
    return b;
}

// The fourth column of the global matrix holds the translation.
glm::vec3 world_position(const quarn::Graph& graph, NodeHandle h) {
    return glm::vec3(graph[h].base().global_transform()[3]);
}

}  // namespace

NodeHandle make_limb_body(quarn::Graph& graph, std::string_view name, glm::vec3 position, glm::quat rotation,
                          float length, float radius, float mass, glm::vec3 linear_velocity,
                          glm::vec3 angular_velocity) {
    auto body = quarn::RigidBodyBuilder(placed(name, position, rotation))
                    .with_body_type(quarn::RigidBodyType::Dynamic)
                    .with_mass(mass)
                    .with_lin_damping(LINEAR_DAMPING)
                    .with_ang_damping(ANGULAR_DAMPING)
                    .with_gravity_scale(1.0f)
                    .with_ccd_enabled(true)
                    .with_can_sleep(true)
                    .with_lin_vel(linear_velocity)
                    .with_ang_vel(angular_velocity);
    // The round caps add one radius beyond each end of the segment, hence the subtraction. Length
    // 0.40 and radius 0.05 give a segment from y 0 to 0.30 and a capsule from -0.05 to 0.35, so
    // the body's origin is the lower segment end, not the middle. The 0.01 floor keeps the segment
    // from shrinking to nothing or pointing down when the length is under two radii.
    const quarn::CapsuleShape capsule{{0, 0, 0}, {0, std::max(length - 2.0f * radius, 0.01f), 0}, radius};
    return body_with_collider(graph, std::move(body), "LimbCollider", capsule, 0.02f);
}

NodeHandle make_sphere_body(quarn::Graph& graph, glm::vec3 centre, glm::quat rotation, glm::vec3 linear_velocity,
                            glm::vec3 angular_velocity) {
    auto body = quarn::RigidBodyBuilder(placed("RagdollHead", centre, rotation))
                    .with_body_type(quarn::RigidBodyType::Dynamic)
                    .with_mass(HEAD_MASS)
                    .with_lin_damping(LINEAR_DAMPING)
                    .with_ang_damping(ANGULAR_DAMPING)
                    .with_gravity_scale(1.0f)
                    .with_ccd_enabled(false)
                    .with_lin_vel(linear_velocity)
                    .with_ang_vel(angular_velocity);
    return body_with_collider(graph, std::move(body), "HeadCollider", quarn::BallShape{HEAD_RADIUS}, 0.05f);
}

NodeHandle make_ball_joint_at(quarn::Graph& graph, std::string_view name, NodeHandle body1, NodeHandle body2,
                              std::optional<glm::vec3> limits, glm::vec3 anchor) {
    quarn::BallJoint ball;
    if (limits) {
        ball.x_limits_enabled = ball.y_limits_enabled = ball.z_limits_enabled = true;
        ball.x_limits_angles = {-limits->x, limits->x};
        ball.y_limits_angles = {-limits->y, limits->y};
        ball.z_limits_angles = {-limits->z, limits->z};
    } else {
        const float pi = std::numbers::pi_v<float>;
        ball.x_limits_angles = ball.y_limits_angles = ball.z_limits_angles = {-pi, pi};
    }
    // The joint's axes are those of body1 at this moment, so the X, Y and Z limits are measured in
    // body1's frame and swapping the bodies changes their meaning.
    return quarn::JointBuilder(placed(name, anchor, graph.global_rotation(body1)))
        .with_params(ball)
        .with_body1(body1)
        .with_body2(body2)
        .with_contacts_enabled(false)
        .build(graph);
}

// The pivot is body1's origin. For a body from make_limb_body that is the start of its capsule, so
// the limb that swings from its own near end belongs in body1.
NodeHandle make_hinge_joint(quarn::Graph& graph, std::string_view name, NodeHandle body1, NodeHandle body2,
                            float lo, float hi) {
    quarn::RevoluteJoint hinge;
    hinge.limits_enabled = true;
    hinge.limits = {lo, hi};
    return quarn::JointBuilder(placed(name, world_position(graph, body1), graph.global_rotation(body1)))
        .with_params(hinge)
        .with_body1(body1)
        .with_body2(body2)
        .with_contacts_enabled(false)
        .build(graph);
}

void bind_bone_to_body_with_offset(quarn::Graph& graph, NodeHandle bone, NodeHandle body, glm::vec3 offset) {
    graph.link_nodes(bone, body);
    auto& transform = graph[bone].base_mut().local_transform_mut();
    // All three parts of the local transform are overwritten, so the bone's animated pose does not
    // survive the binding.
    transform.set_position(offset);
    transform.set_rotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    transform.set_scale(glm::vec3(1.0f));
}

// Joints go before the bodies they connect. Removing a body takes its children along, so a later
// handle, such as the character root under the pelvis, may already be dead; the validity check
// skips it. The ragdoll's own handles are not cleared, and a second call finds them stale and does
// nothing.
void despawn(quarn::Graph& graph, const Ragdoll& ragdoll) {
    const auto remove = [&graph](NodeHandle h) {
        if (graph.is_valid_handle(h)) graph.remove_node(h);
    };
    std::ranges::for_each(ragdoll.joints, remove);
    std::ranges::for_each(ragdoll.bodies, remove);
    remove(ragdoll.weapon);
    remove(ragdoll.character_root);
}

namespace spawn {

float span(const quarn::Graph& graph, NodeHandle a, NodeHandle b) {
    return glm::distance(world_position(graph, a), world_position(graph, b));
}

}  // namespace spawn

}  // namespace client::ragdoll
