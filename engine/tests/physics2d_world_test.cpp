/*
 * Exercises the 2D physics world from two sides: directly, through its own insert, remove and
 * visit calls, and through a scene whose nodes create native objects when the graph is updated.
 * The settings tests cover saving, loading, disabling and cloning. Two table tests check the
 * matrix arithmetic that turns 3D transforms into 2D placements and joint frames. The last tests
 * remove objects and then go on using the old handles, which must be recognised as dead by the
 * world and by the nodes that still hold them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/tests/physics2d_test_support.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace physics2d_world_test {

using physics2d_test::Handle;
using physics2d_test::Scene2D;

TEST(Physics2DWorld, SettingsRoundTripWithTheirFlags) {
    dim2::PhysicsWorld fresh;
    // One visitor writes the default settings. It is then saved as text for the key check, and as
    // binary for the reading below.
    FieldVisitor w;
    ASSERT_TRUE(fresh.visit("PhysicsWorld2D", w));
    const std::string text = *w.save_text_to_string();
    for (const char* key : {"PhysicsWorld2D", "Enabled", "IntegrationParameters", "Gravity", "MinCcdDt",
                            "NumInternalStabilizationIterations"})
        EXPECT_NE(text.find(key), std::string::npos) << key;

    dim2::PhysicsWorld changed;
    // The target starts with other values and with unmodified flags, so the checks at the end can
    // pass only if value and flag were both read from the data.
    changed.enabled = InheritableValue<bool>::unmodified(false);
    changed.gravity = InheritableValue<glm::vec2>::unmodified(glm::vec2(3.0f, 4.0f));
    IntegrationParameters p;
    p.dt = 0.5f;
    p.num_solver_iterations = 9;
    changed.integration_parameters = InheritableValue<IntegrationParameters>::unmodified(p);
    auto r = FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    ASSERT_TRUE(changed.visit("PhysicsWorld2D", *r));
    EXPECT_TRUE(*changed.enabled);
    EXPECT_EQ(*changed.gravity, glm::vec2(0.0f, -9.81f));
    EXPECT_EQ(*changed.integration_parameters, IntegrationParameters{});
    EXPECT_EQ(changed.enabled.flags(), InheritableFlags::MODIFIED);
    EXPECT_EQ(changed.gravity.flags(), InheritableFlags::MODIFIED);
    EXPECT_EQ(changed.integration_parameters.flags(), InheritableFlags::MODIFIED);
}

TEST(Physics2DWorld, ReadingStopsAtTheFirstBrokenSetting) {
    FieldVisitor w;
    {
        auto region = w.enter_region("PhysicsWorld2D");
        auto enabled = w.enter_region("Enabled");
        std::string wrong = "yes";
        // "Flags" gets text where the setting expects something else, so reading "Enabled" fails
        // and the visit as a whole reports failure.
        ASSERT_TRUE(w.value("Flags", wrong));
    }
    auto r = FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    dim2::PhysicsWorld world;
    // A value that differs from the default shows that the failed visit neither loaded gravity nor
    // reset it.
    world.gravity.set(glm::vec2(1.0f, 1.0f));
    EXPECT_FALSE(world.visit("PhysicsWorld2D", *r));
    EXPECT_EQ(*world.gravity, glm::vec2(1.0f, 1.0f));
}

TEST(Physics2DWorld, DisabledWorldIsTimedButNotStepped) {
    Scene2D s;
    const Handle b = s.boxed_body("B", RigidBodyType::Dynamic, {0.0f, 5.0f});
    s.updates(1);
    const glm::vec3 after_one = s.graph[b].base().local_transform().position().get();
    EXPECT_LT(after_one.y, 5.0f);
    s.world().enabled.set(false);
    // The velocity is set on the node while the world is disabled. Had results still been copied
    // back from the native body, they could replace it.
    s.rb(b).set_lin_vel({1.0f, 0.0f});
    s.updates(10);
    // The one step is from the update made before disabling; the ten later ones add none. The
    // position is compared exactly, since without a step not even rounding may change it.
    EXPECT_EQ(s.world().step_count, 1u);
    EXPECT_EQ(s.graph[b].base().local_transform().position().get(), after_one);
    // The node keeps its own values: nothing is read back.
    EXPECT_EQ(s.rb(b).lin_vel(), glm::vec2(1.0f, 0.0f));
}

TEST(Physics2DWorld, ACloneKeepsSettingsOnly) {
    Scene2D s;
    const Handle b = s.boxed_body("B", RigidBodyType::Dynamic, {0.0f, 5.0f});
    s.world().gravity.set(glm::vec2(1.0f, 0.0f));
    s.world().enabled.set(false);
    // The world is disabled, yet this update still creates the native body: creating objects for
    // nodes doesn't depend on stepping.
    s.updates(1);
    ASSERT_EQ(s.world().body_count(), 1u);
    Graph copy = s.graph.clone();
    EXPECT_EQ(copy.physics2d().body_count(), 0u);
    EXPECT_EQ(copy.physics2d().collider_count(), 0u);
    EXPECT_EQ(*copy.physics2d().gravity, glm::vec2(1.0f, 0.0f));
    EXPECT_FALSE(*copy.physics2d().enabled);
    EXPECT_EQ(copy.physics2d().gravity.flags(), s.world().gravity.flags());
    // The same handle finds the copied node in the new graph. Its native handle must be invalid,
    // because it would otherwise point at a body in the original graph's world.
    EXPECT_FALSE(copy[b].cast<dim2::RigidBody>()->native_handle().is_valid());
    // The copied nodes get fresh native bodies at the copy's first update, even though the copied
    // setting keeps the world disabled.
    copy.update({1, 1}, 1.0f / 192, {});
    EXPECT_EQ(copy.physics2d().body_count(), 1u);
}

TEST(Physics2DWorld, IsometriesOfGlobalTransforms) {
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        const char* what;
        glm::mat4 m;
        glm::vec2 translation;
        float angle;
    };
    // glm multiplies each new matrix on the right, so a point is first turned by 30 degrees and
    // then moved. The z of 3 has no place in a 2D isometry and is dropped.
    const glm::mat4 turned =
        glm::rotate(glm::translate(glm::mat4(1.0f), {1, 2, 3}), pi / 6, glm::vec3(0, 0, 1));
    glm::mat4 sheared(1.0f);
    // glm indexes by column first, so this is the share of y that is added to x. The nearest
    // rotation has the tangent (0 - 0.5) / (1 + 1) = -0.25, about -0.245 radians.
    sheared[1][0] = 0.5f;
    const Case cases[] = {
        {"identity", glm::mat4(1.0f), {0, 0}, 0.0f},
        {"turned about Z", turned, {1, 2}, pi / 6},
        {"scale does not turn", glm::scale(turned, {2, 3, 1}), {1, 2}, pi / 6},
        // The nearest rotation to x' = x + 0.5 y turns by atan(0.25) clockwise.
        {"shear", sheared, {0, 0}, -std::atan(0.25f)},
        {"a quarter turn about Y has no Z angle", glm::rotate(glm::mat4(1.0f), pi / 2, glm::vec3(0, 1, 0)), {0, 0},
         0.0f},
    };
    for (const Case& c : cases) {
        const dim2::Isometry iso = dim2::isometry_of(c.m);
        EXPECT_EQ(iso.translation, c.translation) << c.what;
        EXPECT_NEAR(iso.rotation.angle(), c.angle, 1e-4f) << c.what;
        // The rotation is kept as a complex number, which must have length 1; otherwise turning a
        // vector with it would also scale it.
        EXPECT_NEAR(std::hypot(iso.rotation.re, iso.rotation.im), 1.0f, 1e-6f) << c.what;
    }
}

// A frame is the joint seen from its body: its translation is the anchor in
// the body's own coordinates, its angle the joint's turn less the body's.
TEST(Physics2DWorld, JointFramesRelativeToTheBodies) {
    const float pi = std::numbers::pi_v<float>;
    // With everything at the origin and unturned, the frames must equal the default ones exactly,
    // without a tolerance.
    const auto identity = dim2::physics::calculate_local_frames(glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f));
    EXPECT_EQ(identity, dim2::JointLocalFrames{});

    const auto placed = [](glm::vec2 at, float angle) {
        return glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(at, 0.0f)), angle, glm::vec3(0, 0, 1));
    };
    struct Case {
        const char* what;
        glm::vec2 joint_at;
        float joint_angle;
        glm::vec2 body_at;
        float body_angle;
        glm::vec2 position;
        float angle;
    };
    const Case cases[] = {
        {"joint turned on its body's origin", {1, 0}, pi / 2, {1, 0}, 0.0f, {0, 0}, pi / 2},
        {"joint turned off a plain body", {1, 0}, pi / 2, {0, 0}, 0.0f, {1, 0}, pi / 2},
        // One metre to the body's world left is its local +Y after a quarter turn.
        {"body turned a quarter", {1, 0}, 0.0f, {2, 0}, pi / 2, {0, 1}, -pi / 2},
        {"both turned", {0, 1}, pi / 4, {1, 1}, pi / 2, {0, 1}, -pi / 4},
        {"body turned a half", {2, 3}, 0.0f, {0, 0}, pi, {-2, -3}, -pi},
    };
    // For "both turned" the joint lies at (0, 1) - (1, 1) = (-1, 0) from the body. Undoing the
    // body's quarter turn maps (x, y) to (y, -x), which gives (0, 1), and the angle is pi/4 - pi/2
    // = -pi/4.
    for (const Case& c : cases) {
        const glm::mat4 joint = placed(c.joint_at, c.joint_angle);
        const glm::mat4 body = placed(c.body_at, c.body_angle);
        const auto frames = dim2::physics::calculate_local_frames(joint, body, glm::mat4(1.0f));
        EXPECT_NEAR(frames.body1.position.x, c.position.x, 1e-5f) << c.what;
        EXPECT_NEAR(frames.body1.position.y, c.position.y, 1e-5f) << c.what;
        // -pi and pi are one turn.
        EXPECT_NEAR(std::remainder(frames.body1.rotation.angle() - c.angle, 2 * pi), 0.0f, 1e-5f) << c.what;
        // Body 2 sits at the origin unturned: its frame is the joint itself.
        EXPECT_NEAR(frames.body2.position.x, c.joint_at.x, 1e-5f) << c.what;
        EXPECT_NEAR(frames.body2.position.y, c.joint_at.y, 1e-5f) << c.what;
        // std::remainder brings the difference to the nearest whole turn, so two angles that
        // differ by 2 pi count as equal.
        EXPECT_NEAR(std::remainder(frames.body2.rotation.angle() - c.joint_angle, 2 * pi), 0.0f, 1e-5f) << c.what;
    }
}

TEST(Physics2DWorld, RemovingAJointTwiceRemovesItOnce) {
    dim2::PhysicsWorld world;
    dim2::BodyDesc d;
    d.kind = RigidBodyType::Dynamic;
    const dim2::BodyHandle a = world.insert_body(d);
    const dim2::BodyHandle b = world.insert_body(d);
    // The node handle is just a key that the world stores beside the joint. No graph exists in
    // this test, so it names no real node.
    const dim2::JointHandle j = world.insert_joint({}, a, b, Handle{4, 1});
    ASSERT_TRUE(j.is_valid());
    EXPECT_EQ(world.node_of_joint(j), (Handle{4, 1}));
    EXPECT_TRUE(world.remove_joint(j));
    // The second removal and the one with the invalid handle return false instead of stopping the
    // program, so a caller may remove without checking first.
    EXPECT_FALSE(world.remove_joint(j));
    EXPECT_FALSE(world.remove_joint(dim2::JointHandle::invalid()));
    EXPECT_EQ(world.joint_count(), 0u);
    // The slot's next joint has a new generation: the old handle stays dead.
    const dim2::JointHandle again = world.insert_joint({}, a, b, Handle{4, 1});
    // The freed slot is used again, so the index alone can't tell the two joints apart; the
    // generation does.
    EXPECT_EQ(again.index, j.index);
    EXPECT_FALSE(world.contains_joint(j));
    // A joint needs two different bodies, and asking for one between a body and itself gives an
    // invalid handle.
    EXPECT_FALSE(world.insert_joint({}, a, a, Handle{}).is_valid());
}

TEST(Physics2DWorld, ObjectsRemovedWithTheirBodyLeaveDeadHandles) {
    Scene2D s;
    const Handle a = s.boxed_body("A", RigidBodyType::Dynamic, {0, 0});
    const Handle b = s.boxed_body("B", RigidBodyType::Dynamic, {2, 0});
    const Handle c = s.collider("Extra", b, dim2::BallShape{0.25f});
    const Handle j = s.joint("J", dim2::BallJoint{}, a, b);
    s.updates(2);
    // The handles are copied out here so that they can still be checked after their objects are
    // gone.
    const dim2::ColliderHandle collider = s.col(c).native_handle();
    const dim2::JointHandle joint = s.jt(j).native_handle();
    ASSERT_TRUE(s.world().contains_collider(collider));
    ASSERT_TRUE(s.world().contains_joint(joint));

    // Removes the body behind the node's back. It takes its box, the extra ball and the joint with
    // it, so the one collider left is the box of A.
    s.world().remove_body(s.rb(b).native_handle());
    EXPECT_FALSE(s.world().contains_collider(collider));
    EXPECT_FALSE(s.world().contains_joint(joint));
    EXPECT_EQ(s.world().collider_count(), 1u);
    // The nodes still hold the dead handles: syncing and changing them must
    // reach nothing that is gone.
    s.col(c).set_friction(0.5f);
    s.col(c).set_shape(dim2::BallShape{0.5f});
    s.jt(j).set_contacts_enabled(false);
    s.graph[c].base_mut().local_transform_mut().set_position({0.1f, 0.0f, 0.0f});
    // These updates have to push the changes above through dead handles. If a handle were matched
    // by index alone, they could land on another object.
    s.updates(2);
    EXPECT_FALSE(s.world().collider_state(collider));
    s.graph.remove_node(j);
    s.graph.remove_node(b);
    // With the nodes of the joint and of B removed as well, only A's body is left. Removing nodes
    // whose native objects are already gone must not fail.
    s.updates(1);
    EXPECT_EQ(s.world().joint_count(), 0u);
    EXPECT_EQ(s.world().body_count(), 1u);
}

}  // namespace physics2d_world_test
}  // namespace quarn
