// The ragdoll's bodies, joints and bone bindings, read back from the
// physics world after a sync.
#include <gtest/gtest.h>

#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/ragdoll/ragdoll.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/joint.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"

namespace {

using client::ragdoll::NodeHandle;

// Builds ragdoll bodies, joints and bone bindings in a scene graph, steps it with tick(), and
// compares what the physics world then holds with what the builders should have asked for. The
// tests build, tick and read back in that order. The body, collider and joint readers turn a node
// handle into its native description; if there is none they record a failure and return a default
// value, as an ASSERT would not compile in a function that returns a value. Joints need their
// bodies built first, and despawn is checked by counting what remains in graph and physics.
struct RagdollWorld : audio_test::AudioScene {
    quarn::Graph& graph = scene.graph;

    quarn::NativeBodyState body(NodeHandle h) {
        // The cast's result is dereferenced right away, so h has to name a rigid body.
        const auto state = graph.physics().body_state(graph[h].cast<quarn::RigidBody>()->native_handle());
        EXPECT_TRUE(state);
        return state.value_or(quarn::NativeBodyState{});
    }
    // The collider is found as the body's first child, so nothing may be linked under a body ahead
    // of its collider.
    NodeHandle collider_of(NodeHandle body) { return graph[body].base().children().at(0); }
    quarn::NativeColliderState collider(NodeHandle body) {
        const auto state = graph.physics().collider_state(graph[collider_of(body)].cast<quarn::Collider>()->native_handle());
        EXPECT_TRUE(state);
        return state.value_or(quarn::NativeColliderState{});
    }
    quarn::NativeJointDesc joint(NodeHandle h) {
        const auto state = graph.physics().joint_state(graph[h].cast<quarn::Joint>()->native_handle());
        EXPECT_TRUE(state);
        // The joint state wraps its description, so value_or doesn't fit here as it does in the
        // other readers.
        return state ? state->desc : quarn::NativeJointDesc{};
    }
    glm::vec3 world(NodeHandle h) { return glm::vec3(graph[h].base().global_transform()[3]); }
};

void expect_ragdoll_groups(const quarn::NativeColliderState& c) {
    // Membership is bit 1 and the filter is its complement, ~0x2 = 0xFFFFFFFD, so ragdoll parts
    // don't collide with one another while they can still meet other groups.
    EXPECT_EQ(c.desc.collision_groups, quarn::InteractionGroups::of(0x2, 0xFFFFFFFD));
    EXPECT_EQ(c.desc.solver_groups, quarn::InteractionGroups::all());
    EXPECT_EQ(c.desc.friction, 0.5f);
    // The mass is set on the body as additional mass; a density here would add the collider's own
    // mass on top of it.
    EXPECT_FALSE(c.desc.density.has_value());
}

TEST(RagdollBuilders, LimbBodiesAreDampedCcdCapsulesAlongPlusY) {
    // The capsule's far end is length - 2 * radius, held at 0.01 or more: 0.4 - 0.12 = 0.28, while
    // 0.1 - 0.12 = -0.02 and 0.12 - 0.18 = -0.06 both become 0.01.
    struct Case {
        float length, radius, capsule_end;
    } cases[] = {{0.4f, 0.06f, 0.28f}, {0.1f, 0.06f, 0.01f}, {0.12f, 0.09f, 0.01f}};
    RagdollWorld w;
    // Bodies of earlier cases stay in the world at the same spot, but the readers go by handle, so
    // a case sees its own body.
    for (const auto& c : cases) {
        const auto h = client::ragdoll::make_limb_body(w.graph, "RagdollThighL", {1, 2, 3}, glm::quat(1, 0, 0, 0),
                                                       c.length, c.radius, 7.00875f, {0, 0, 2}, {0, 1, 0});
        w.tick();
        const auto b = w.body(h);
        EXPECT_EQ(b.desc.kind, quarn::NativeBodyKind::Dynamic);
        EXPECT_FLOAT_EQ(b.desc.additional_mass.mass, 7.00875f);
        EXPECT_EQ(b.desc.lin_damping, 0.8f);
        EXPECT_EQ(b.desc.ang_damping, 1.8f);
        EXPECT_TRUE(b.desc.ccd_enabled);
        EXPECT_TRUE(b.desc.can_sleep);
        EXPECT_EQ(b.desc.gravity_scale, 1.0f);
        const auto* shape = std::get_if<quarn::CapsuleShape>(&w.graph[w.collider_of(h)].cast<quarn::Collider>()->shape());
        // get_if gives null when the shape is of another kind, so the test has to stop here before
        // the pointer is used.
        ASSERT_NE(shape, nullptr);
        // The capsule's segment begins at the body's origin and is not centred on it, so the
        // body's position is one end of the limb.
        EXPECT_EQ(shape->begin, glm::vec3(0));
        EXPECT_NEAR(shape->end.y, c.capsule_end, 1e-6f);
        EXPECT_EQ(shape->radius, c.radius);
        EXPECT_EQ(w.graph[w.collider_of(h)].base().name().view(), "LimbCollider");
        const auto col = w.collider(h);
        EXPECT_EQ(col.desc.restitution, 0.02f);
        expect_ragdoll_groups(col);
    }
}

TEST(RagdollBuilders, HeadIsABallWithoutCcd) {
    RagdollWorld w;
    const auto h = client::ragdoll::make_sphere_body(w.graph, {0, 1.7f, 0}, glm::quat(1, 0, 0, 0), {1, 0, 0}, {});
    w.tick();
    const auto b = w.body(h);
    // Neither mass nor radius is an argument of make_sphere_body, so this line and the 0.11 below
    // pin values that the builder itself sets.
    EXPECT_FLOAT_EQ(b.desc.additional_mass.mass, 10.3698f);
    EXPECT_FALSE(b.desc.ccd_enabled);
    EXPECT_EQ(b.desc.lin_damping, 0.8f);
    EXPECT_EQ(w.graph[h].base().name().view(), "RagdollHead");
    const auto* ball = std::get_if<quarn::BallShape>(&w.graph[w.collider_of(h)].cast<quarn::Collider>()->shape());
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->radius, 0.11f);
    const auto col = w.collider(h);
    EXPECT_EQ(col.desc.restitution, 0.05f);
    expect_ragdoll_groups(col);
}

TEST(RagdollBuilders, JointsCarryTheirLimitsAndSwitchContactsOff) {
    RagdollWorld w;
    // The chest is turned while the pelvis keeps the identity rotation, so a joint frame taken
    // from the wrong body fails the rotation check below.
    const glm::quat tilted = glm::angleAxis(0.4f, glm::vec3(0, 0, 1));
    const auto pelvis = client::ragdoll::make_limb_body(w.graph, "RagdollPelvis", {0, 1, 0}, {1, 0, 0, 0}, 0.2f, 0.14f,
                                                        18.6606f, {}, {});
    const auto chest = client::ragdoll::make_limb_body(w.graph, "RagdollChest", {0, 1.2f, 0}, tilted, 0.3f, 0.14f,
                                                       23.3856f, {}, {});
    const auto head = client::ragdoll::make_sphere_body(w.graph, {0, 1.6f, 0}, {1, 0, 0, 0}, {}, {});
    w.tick();
    const auto limited = client::ragdoll::make_ball_joint_at(w.graph, "RagdollChestPelvis", chest, pelvis,
                                                             glm::vec3(0.7f, 0.7f, 0.5f), {0, 1.2f, 0});
    const auto free = client::ragdoll::make_ball_joint_at(w.graph, "Free", head, chest, std::nullopt, {0, 1.5f, 0});
    // Read after the first tick and just before the hinge is built, since the head is a dynamic
    // body and may have left its start at 1.6. The hinge is still expected here after the next
    // tick, so its node doesn't follow the head.
    const glm::vec3 head_at = w.world(head);
    // 0.85 * pi is about 2.67 radians, or 153 degrees. The range runs from -bend to 0, so the knee
    // folds one way.
    const float bend = 0.85f * std::numbers::pi_v<float>;
    const auto hinge = client::ragdoll::make_hinge_joint(w.graph, "RagdollKneeL", head, pelvis, -bend, 0.0f);
    w.tick();

    // The joint frame takes body 1's rotation; the ball sits at its anchor.
    EXPECT_NEAR(glm::dot(w.graph.global_rotation(limited), tilted), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(w.world(free), glm::vec3(0, 1.5f, 0)), 0, 1e-6f);
    EXPECT_NEAR(glm::distance(w.world(hinge), head_at), 0, 1e-6f);

    const auto ball = w.joint(limited);
    EXPECT_FALSE(ball.contacts_enabled);
    // A limit becomes a symmetric range: 0.7 gives -0.7 to 0.7, and 0.5 gives -0.5 to 0.5. Entries
    // 0 to 2 of limits belong to the linear axes, so the angular ones begin at 3.
    const std::pair<float, float> want[3] = {{-0.7f, 0.7f}, {-0.7f, 0.7f}, {-0.5f, 0.5f}};
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(ball.limits[3 + axis], want[axis]) << axis;
    const auto loose = w.joint(free);
    // nullopt has to leave these entries empty; a range of zero width would hold the joint stiff
    // instead of free.
    for (int axis = 3; axis < 6; ++axis) EXPECT_FALSE(loose.limits[axis].has_value()) << axis;
    EXPECT_FALSE(loose.contacts_enabled);
    const auto knee = w.joint(hinge);
    EXPECT_FALSE(knee.contacts_enabled);
    EXPECT_EQ(knee.limits[3], (std::pair<float, float>{-bend, 0.0f}));
    // Only the turn about X is free.
    EXPECT_EQ(knee.locked_axes, 0b110111);
}

TEST(RagdollBuilders, ABoundBoneFollowsItsBody) {
    RagdollWorld w;
    // The body starts turned by one radian about X, so an offset applied along world axes and not
    // the body's own would miss the expected point.
    const auto body = client::ragdoll::make_sphere_body(w.graph, {0, 2, 0}, glm::angleAxis(1.0f, glm::vec3(1, 0, 0)),
                                                        {}, {});
    // The binding has to replace both the bone's position of (5, 5, 5) and its scale of 3; the
    // last two checks fail if either one stays.
    const auto bone = quarn::PivotBuilder(
        quarn::BaseBuilder().with_name("DEF-head").with_local_transform(quarn::TransformBuilder()
                                                                            .with_local_position({5, 5, 5})
                                                                            .with_local_scale(glm::vec3(3))
                                                                            .build())).build(w.graph);
    client::ragdoll::bind_bone_to_body_with_offset(w.graph, bone, body, {0, -0.11f, 0});
    EXPECT_EQ(w.graph[bone].base().parent(), body);
    for (int i = 0; i < 30; ++i) w.tick();
    const glm::mat4 b = w.graph[body].base().global_transform();
    EXPECT_LT(b[3].y, 1.5f);  // it fell
    EXPECT_NEAR(glm::distance(w.world(bone), glm::vec3(b * glm::vec4(0, -0.11f, 0, 1))), 0, 1e-5f);
    // Column 0 is the bone's X axis in world space, and its length is the scale along it.
    EXPECT_NEAR(glm::length(glm::vec3(w.graph[bone].base().global_transform()[0])), 1.0f, 1e-5f);
}

TEST(RagdollBuilders, DespawnRemovesEverythingAndSkipsStaleHandles) {
    RagdollWorld w;
    client::ragdoll::Ragdoll r;
    const auto pelvis = client::ragdoll::make_limb_body(w.graph, "RagdollPelvis", {0, 1, 0}, {1, 0, 0, 0}, 0.2f, 0.14f,
                                                        18.6606f, {}, {});
    const auto chest = client::ragdoll::make_limb_body(w.graph, "RagdollChest", {0, 1.3f, 0}, {1, 0, 0, 0}, 0.3f,
                                                       0.14f, 23.3856f, {}, {});
    r.bodies = {pelvis, chest};
    // The same two handles stand in bodies and in limbs, so going through both lists means meeting
    // bodies that are already removed.
    r.limbs = {{pelvis}, {chest}};
    r.joints = {client::ragdoll::make_ball_joint_at(w.graph, "RagdollChestPelvis", chest, pelvis, glm::vec3(0.7f),
                                                    {0, 1.3f, 0})};
    r.character_root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("root")).build(w.graph);
    const auto bone = quarn::PivotBuilder(quarn::BaseBuilder().with_name("DEF-hips")).build(w.graph);
    w.graph.link_nodes(bone, r.character_root);
    // The binding moves the bone from the character root to the pelvis, and the root is linked
    // there next, so both are in the pelvis's subtree by the time it is removed.
    client::ragdoll::bind_bone_to_body_with_offset(w.graph, bone, pelvis, {});
    w.graph.link_nodes(r.character_root, pelvis);
    r.weapon = quarn::PivotBuilder(quarn::BaseBuilder().with_name("weapon")).build(w.graph);
    w.tick();
    // Something else already took the chest and the weapon.
    w.graph.remove_node(chest);
    w.graph.remove_node(r.weapon);
    // The chest and weapon handles are stale by now, and the joint was built on the removed chest;
    // despawn has to pass over what is gone and still take the rest.
    client::ragdoll::despawn(w.graph, r);
    w.tick();
    // Only the scene root is left.
    EXPECT_EQ(w.graph.pool().alive_count(), 1u);
    for (const auto h : {pelvis, chest, r.joints[0], r.character_root, bone, r.weapon})
        EXPECT_FALSE(w.graph.is_valid_handle(h));
    EXPECT_EQ(w.graph.physics().joint_count(), 0u);
    EXPECT_EQ(w.graph.physics().body_count(), 0u);
}

TEST(RagdollBuilders, SpanIsTheWorldDistance) {
    RagdollWorld w;
    const auto a = quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
        quarn::TransformBuilder().with_local_position({1, 0, 0}).build())).build(w.graph);
    const auto b = quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
        quarn::TransformBuilder().with_local_position({0, 3, 0}).build())).build(w.graph);
    // With b under a, b's world position is (1, 3, 0) and the distance is 3. From the local
    // positions it would come out as sqrt(1 + 9), about 3.16.
    w.graph.link_nodes(b, a);
    w.tick();
    EXPECT_FLOAT_EQ(client::ragdoll::spawn::span(w.graph, a, b), 3.0f);
}

}  // namespace
