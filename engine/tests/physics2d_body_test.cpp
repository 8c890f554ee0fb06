/*
 * Checks that 2D rigid body nodes and their native bodies in the physics world stay in step. A
 * scene test builds nodes through the Scene2D helpers, runs an update so that the native body
 * exists, changes a field or transform on the node, updates again, and compares the node with the
 * native state, the world's counts and the captured log. One update advances 1/192 of a second,
 * and the expected speeds and distances follow from that. The last test needs no scene: it saves a
 * body to a field tree and reads it back.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "engine/scene/pivot.hpp"
#include "engine/tests/physics2d_test_support.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace physics2d_body_test {

using physics2d_test::Handle;
using physics2d_test::Scene2D;

// gtest builds a new fixture for each TEST_F, so the graph, the world and the log start fresh and
// the log counts below need no baseline.
struct Bodies : ::testing::Test, Scene2D {
    // This is the position in the parent's frame. It can be compared with world coordinates here
    // because the bodies it is used on hang directly under the root.
    glm::vec2 position(Handle h) { return glm::vec2(graph[h].base().local_transform().position().get()); }
};

TEST_F(Bodies, FreeFallFollowsGravity) {
    const Handle b = boxed_body("B", RigidBodyType::Dynamic, {0.0f, 100.0f});
    // A first-order scheme with 192 steps is off by about one part in 192, roughly 0.5%, which
    // fits the 1% tolerance. With 60 steps the error would be about 1.7% and the position check
    // would fail.
    updates(192);
    // One second: y = -g t^2 / 2 up to the integrator's first-order error.
    EXPECT_NEAR(position(b).y - 100.0f, -9.81f / 2, 0.01f * 9.81f / 2);
    EXPECT_NEAR(rb(b).lin_vel().y, -9.81f, 0.01f * 9.81f);
    EXPECT_FALSE(rb(b).is_sleeping());
}

TEST_F(Bodies, CreationPlacesTheBodyAndLogsOnce) {
    const Handle b = body("Rigid Body 2D", RigidBodyType::Static, {1.0f, 2.0f}, 30.0f);
    // The native body is made during an update, not when the node is built, so its state can be
    // read only from here on.
    updates(1);
    EXPECT_EQ(logs.count("Native rigid body was created for node Rigid Body 2D"), 1u);
    const dim2::BodyState st = state(b);
    EXPECT_EQ(st.desc.position.translation, glm::vec2(1.0f, 2.0f));
    EXPECT_NEAR(st.desc.position.rotation.angle(), std::numbers::pi_v<float> / 6, 1e-5f);
    EXPECT_EQ(st.desc.owner, b);
    // Further updates must find the existing native body instead of making another. The shorter
    // search text also counts a creation logged under any other node name.
    updates(2);
    EXPECT_EQ(logs.count("Native rigid body was created"), 1u);
}

TEST_F(Bodies, ForcesActForOneStepAndImpulsesChangeVelocity) {
    world().gravity.set(glm::vec2(0.0f));
    // No collider: the mass is the node's 1.0 alone.
    const Handle b = body("B", RigidBodyType::Dynamic);
    updates(1);
    // A force of 192 on a mass of 1 for 1/192 s adds a speed of 192 / 1 / 192 = 1.
    rb(b).add_force({192.0f, 0.0f});
    updates(1);
    EXPECT_NEAR(rb(b).lin_vel().x, 1.0f, 1e-5f);
    // The second update must leave the speed at 1. If the force were kept from step to step, it
    // would be 2 here.
    updates(1);
    EXPECT_NEAR(rb(b).lin_vel().x, 1.0f, 1e-5f);

    rb(b).apply_impulse({0.0f, 2.0f});
    // An impulse of 2 on a mass of 1 gives a speed of 2, independent of the step length. The zero
    // impulse queued after it must neither replace nor cancel the first.
    rb(b).apply_impulse({0.0f, 0.0f});
    updates(1);
    EXPECT_NEAR(rb(b).lin_vel().y, 2.0f, 1e-5f);

    const Handle fixed = body("F", RigidBodyType::Static, {5.0f, 0.0f});
    updates(1);
    rb(fixed).apply_impulse({3.0f, 0.0f});
    rb(fixed).add_force({3.0f, 0.0f});
    // A static body accepts both calls but must not react: its velocity and position are compared
    // exactly, without a tolerance.
    updates(2);
    EXPECT_EQ(state(fixed).desc.lin_vel, glm::vec2(0.0f));
    EXPECT_EQ(position(fixed), glm::vec2(5.0f, 0.0f));
}

TEST_F(Bodies, LinearVelocityByKind) {
    world().gravity.set(glm::vec2(0.0f));
    struct Case {
        RigidBodyType type;
        glm::vec2 native;
    };
    const Case cases[] = {
        {RigidBodyType::Static, {0, 0}},
        {RigidBodyType::KinematicPositionBased, {0, 0}},
        {RigidBodyType::KinematicVelocityBased, {2, 0}},
        {RigidBodyType::Dynamic, {2, 0}},
    };
    // The same velocity is set on each kind of body. Only the velocity-based kinematic and the
    // dynamic kinds take it over natively; the other two keep zero.
    for (const Case& c : cases) {
        const Handle b = body("B", c.type);
        updates(1);
        rb(b).set_lin_vel({2.0f, 0.0f});
        // Synchronise without stepping, to see what was pushed.
        GraphUpdateSwitches no_step;
        no_step.step_physics2d = false;
        scene.update(no_step);
        EXPECT_EQ(state(b).desc.lin_vel, c.native) << int(c.type);
        // The pending mark is cleared even for the kinds that ignore the velocity, so the value is
        // not offered again on each later update.
        EXPECT_FALSE(rb(b).lin_vel_value().needs_sync());
        // A pushed velocity must also leave the body awake, since a sleeping body would not move
        // with it. Kinds that stay at zero are not checked.
        if (c.native != glm::vec2(0.0f)) {
            EXPECT_FALSE(state(b).sleeping) << int(c.type);
        }
        graph.remove_node(b);
    }
}

TEST_F(Bodies, ReadBackIsNotPushedAgain) {
    const Handle b = boxed_body("B", RigidBodyType::Dynamic, {0.0f, 10.0f});
    updates(3);
    EXPECT_LT(rb(b).lin_vel().y, 0.0f);
    // The comparison is with the whole flag set, so it also proves that no sync mark is left. With
    // that mark, the next update would push the value just read from the simulation back into it.
    EXPECT_EQ(rb(b).lin_vel_value().flags(), InheritableFlags::MODIFIED);
    EXPECT_EQ(rb(b).ang_vel_value().flags(), InheritableFlags::MODIFIED);
    EXPECT_EQ(state(b).desc.lin_vel, rb(b).lin_vel());
}

TEST_F(Bodies, OnlyMovesBeyondTheToleranceTeleport) {
    // Without gravity, the only thing that can change the native position is the move made on the
    // node.
    world().gravity.set(glm::vec2(0.0f));
    const Handle b = boxed_body("B", RigidBodyType::Dynamic, {1.0f, 0.0f});
    updates(1);
    // A shift of 0.0005 is under the tolerance, so the native body stays at exactly 1.0. The later
    // move to 1.01 is above it and is taken over exactly.
    move_to(b, {1.0005f, 0.0f});
    updates(1);
    EXPECT_EQ(state(b).desc.position.translation, glm::vec2(1.0f, 0.0f));
    move_to(b, {1.01f, 0.0f});
    updates(1);
    EXPECT_EQ(state(b).desc.position.translation, glm::vec2(1.01f, 0.0f));
}

// The pose read back into the local transform, composed with the parent's
// frame, is the body's pose, whatever that frame.
TEST(Physics2DBodyReadBack, LocalPoseInTheParentFrame) {
    struct Case {
        const char* what;
        bool parented;
        glm::vec2 at;
        float degrees;
        float scale;
    };
    const Case cases[] = {
        {"under the root", false, {}, 0.0f, 1.0f},
        {"under an unmoved pivot", true, {}, 0.0f, 1.0f},
        {"under a moved and turned pivot", true, {3.0f, -1.0f}, 90.0f, 1.0f},
        {"under a turned, evenly scaled pivot", true, {0.5f, 2.0f}, -30.0f, 2.0f},
        {"under a half-turned pivot", true, {}, 180.0f, 1.0f},
    };
    // A new scene for each case keeps the pivot and body of one case from touching the next.
    for (const Case& c : cases) {
        physics2d_test::Scene2D s;
        s.world().gravity.set(glm::vec2(0.0f));
        const Handle b = s.boxed_body("B", RigidBodyType::Dynamic, {1.0f, 0.0f});
        if (c.parented) {
            const Handle p = PivotBuilder(BaseBuilder().with_local_transform(
                                              TransformBuilder()
                                                  .with_local_position(glm::vec3(c.at, 0.0f))
                                                  .with_local_rotation(physics2d_test::about_z(c.degrees))
                                                  .with_local_scale(glm::vec3(c.scale))
                                                  .build()))
                                 .build(s.graph);
            // The link is made before the first update, so the body is synchronised under the
            // pivot from the start.
            s.graph.link_nodes(b, p);
        }
        s.updates(1);
        s.rb(b).set_lin_vel({0.5f, -0.25f});
        s.rb(b).set_ang_vel(2.0f);
        // Past a half turn, so the angle wraps.
        s.updates(400);
        const dim2::Isometry pose = s.state(b).desc.position;
        // The parent is looked up again after the updates. For the unparented case it is the root,
        // so one formula serves all the rows.
        const Node* parent = s.graph.try_get(s.graph[b].base().parent());
        const glm::mat4 global =
            parent->base().global_transform() * s.graph[b].base().local_transform().matrix();
        const dim2::Isometry read = dim2::isometry_of(global);
        EXPECT_NEAR(read.translation.x, pose.translation.x, 1e-4f) << c.what;
        EXPECT_NEAR(read.translation.y, pose.translation.y, 1e-4f) << c.what;
        // Angles are compared modulo a full turn. At 2 rad/s, 400 updates turn the body by 2 * 400
        // / 192, about 4.17 rad, which one side may report as about -2.12; the remainder brings
        // the difference back to 0.
        EXPECT_NEAR(std::remainder(read.rotation.angle() - pose.rotation.angle(), 2.0f * std::numbers::pi_v<float>),
                    0.0f, 1e-4f)
            << c.what;
    }
}

TEST_F(Bodies, DisablingRemovesAndEnablingRecreates) {
    const Handle b = boxed_body("B", RigidBodyType::Dynamic, {0.0f, 0.0f});
    updates(1);
    const dim2::BodyHandle first = rb(b).native_handle();
    // Disabling takes effect at the next update: the body and its collider both leave the world
    // and the node's handle becomes invalid, but no removal is logged.
    set_enabled(b, false);
    updates(1);
    EXPECT_FALSE(rb(b).native_handle().is_valid());
    EXPECT_EQ(world().body_count(), 0u);
    EXPECT_EQ(world().collider_count(), 0u);
    EXPECT_EQ(logs.count("was removed"), 0u);
    set_enabled(b, true);
    updates(2);
    EXPECT_EQ(logs.count("Native rigid body was created for node B"), 2u);
    EXPECT_TRUE(world().contains_body(rb(b).native_handle()));
    // Enabling makes a new native body, so a handle kept from before the node was disabled must
    // not be used again.
    EXPECT_NE(rb(b).native_handle(), first);
    EXPECT_EQ(world().collider_count(), 1u);

    // Removing the node cleans up at once: the logs and counts are checked with no update in
    // between. The child collider goes with its body.
    graph.remove_node(b);
    EXPECT_TRUE(logs.contains("Native rigid body was removed for node: B"));
    EXPECT_TRUE(logs.contains("Native collider 2D was removed for node: B box"));
    EXPECT_EQ(world().body_count(), 0u);
}

TEST_F(Bodies, KinematicTargetsAndLocks) {
    world().gravity.set(glm::vec2(0.0f, -9.81f));
    const Handle k = body("K", RigidBodyType::KinematicPositionBased);
    const Handle locked = boxed_body("L", RigidBodyType::Dynamic, {5.0f, 5.0f});
    rb(locked).lock_translation(true);
    rb(locked).lock_rotations(true);
    updates(1);
    // The target is handed over for the next step, and one update is enough to reach it in both
    // position and angle.
    rb(k).set_next_kinematic_position(UnitComplex::from_angle(0.5f), {1.0f, 2.0f});
    rb(locked).apply_torque_impulse(3.0f);
    updates(1);
    EXPECT_NEAR(state(k).desc.position.translation.x, 1.0f, 1e-4f) << state(k).desc.position.translation.y;
    EXPECT_NEAR(state(k).desc.position.translation.y, 2.0f, 1e-4f);
    EXPECT_NEAR(state(k).desc.position.rotation.angle(), 0.5f, 1e-4f);
    // The kinematic body must stay at its target and not drift on with the speed that took it
    // there. Over the same steps the locked body must resist gravity and the torque impulse.
    updates(10);
    EXPECT_NEAR(state(k).desc.position.translation.x, 1.0f, 1e-4f);
    EXPECT_NEAR(position(locked).x, 5.0f, 0.01f);
    EXPECT_NEAR(position(locked).y, 5.0f, 0.01f);
    EXPECT_EQ(state(locked).desc.ang_vel, 0.0f);
}

TEST_F(Bodies, ValidationLooksAtTheFirstColliderChild) {
    const Handle lonely = body("Lonely", RigidBodyType::Dynamic);
    // The heightfield is added before the ball, and the body is still rejected although a ball may
    // be dynamic. The first collider child decides.
    const Handle height = body("Height", RigidBodyType::Dynamic);
    collider("H", height, dim2::HeightfieldShape{});
    collider("Ball", height, dim2::BallShape{});
    const Handle fixed = body("Fixed", RigidBodyType::Static);
    // A trimesh is accepted here because the restriction concerns dynamic bodies and this one is
    // static.
    collider("T", fixed, dim2::TrimeshShape{});
    EXPECT_EQ(rb(lonely).validate(scene).error(),
              "The 2D rigid body must have at least one 2D collider as a direct child node to work correctly!");
    EXPECT_EQ(rb(height).validate(scene).error(),
              "The 2D rigid body is marked as dynamic, but uses the collider that cannot be dynamic. Consider making "
              "the rigid body static.");
    EXPECT_TRUE(rb(fixed).validate(scene));
}

TEST(Physics2DBodyFieldTree, DefaultsRoundTripAndCopiesStartEmpty) {
    dim2::RigidBody b;
    b.set_body_type(RigidBodyType::KinematicVelocityBased);
    b.set_lin_vel({1.0f, 2.0f});
    b.set_dominance(-3);
    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "Node", b));
    const std::string text = *w.save_text_to_string();
    // The last entry is a text this test never sets, so it has to come from the
    // default-constructed body.
    for (const char* key : {"Base", "LinVel", "AngVel", "LinDamping", "AngDamping", "BodyType", "Mass",
                            "RotationLocked", "TranslationLocked", "CcdEnabled", "CanSleep", "Dominance",
                            "GravityScale", "Rigid Body 2D"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    auto r = FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    dim2::RigidBody back;
    ASSERT_TRUE(visit_field(*r, "Node", back));
    EXPECT_EQ(back.body_type(), RigidBodyType::KinematicVelocityBased);
    EXPECT_EQ(back.lin_vel(), glm::vec2(1.0f, 2.0f));
    EXPECT_EQ(back.dominance(), -3);
    // Fields left alone before saving must come back with their defaults, next to the three that
    // were changed.
    EXPECT_EQ(back.mass(), 1.0f);
    EXPECT_EQ(back.gravity_scale(), 1.0f);
    EXPECT_TRUE(back.is_can_sleep());
    EXPECT_FALSE(back.native_handle().is_valid());
}

}  // namespace physics2d_body_test
}  // namespace quarn
