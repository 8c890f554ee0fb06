/*
 * Checks joint nodes that tie two 2D bodies together, and the native joints made from them. A
 * joint needs both native bodies before it can be created; local frames are then taken from where
 * the joint and the bodies stand, and they decide where each body is held. The scene tests let the
 * simulation run to see whether the anchors, limits and motors hold, or change one setting and
 * compare the native description before and after. The field tree tests cover the saved form,
 * including a joint saved without frames.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "engine/scene/pivot.hpp"
#include "engine/tests/physics2d_test_support.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace physics2d_joint_test {

using physics2d_test::Handle;
using physics2d_test::Scene2D;

struct Joints : ::testing::Test, Scene2D {
    glm::vec2 position(Handle h) { return glm::vec2(graph[h].base().local_transform().position().get()); }
    // The optional is dereferenced unchecked, so call this only while the native joint exists,
    // which means after an update with both bodies present.
    dim2::JointState native(Handle j) { return *world().joint_state(jt(j).native_handle()); }
};

TEST_F(Joints, BallJointKeepsItsDistanceWhileFalling) {
    const Handle pivot = body("Pivot", RigidBodyType::Static);
    const Handle bob = boxed_body("Bob", RigidBodyType::Dynamic, {2.0f, 0.0f}, {0.2f, 0.2f});
    const Handle j = joint("Ball Joint 2D", dim2::BallJoint{}, pivot, bob);
    updates(1);
    EXPECT_EQ(logs.count("Native joint was created for node Ball Joint 2D"), 1u);
    // Four rounds of 48 updates make one second, with the distance sampled every quarter second,
    // so a stretch in mid-swing is noticed and not just one at the end.
    for (int i = 0; i < 4; ++i) {
        updates(48);
        EXPECT_NEAR(glm::length(position(bob)), 2.0f, 0.02f) << i;
    }
    // A bob that never moved would also keep its distance, so this makes sure that it really fell.
    EXPECT_LT(position(bob).y, -0.5f);
    // The joint sits at body 1's origin: frame 1 is the origin.
    EXPECT_EQ(jt(j).local_frames()->body1, dim2::LocalFrame{});
    EXPECT_EQ(logs.count("Native joint was created"), 1u);
}

// Joints and bodies turned when the frames are taken: each anchor must sit
// where the joint node is, or the first step drags body 2 onto a wrong one.
TEST_F(Joints, TurnedJointsAndBodiesHoldTheirAnchors) {
    struct Case {
        const char* what;
        dim2::JointParams params;
        float body1_degrees;
        glm::vec2 body2_at;
        float body2_degrees;
        glm::vec2 joint_at;
        float joint_degrees;
        bool gravity;
        // Where body 2 comes to rest.
        glm::vec2 rest;
    };
    // Gravity is off for the ball joints, which would otherwise swing; any movement there comes
    // from a wrong anchor. For the fixed and prismatic joints gravity supplies the load to be held
    // or stopped.
    const Case cases[] = {
        {"ball joint turned a quarter", dim2::BallJoint{}, 0.0f, {2, 0}, 0.0f, {1, 0}, 90.0f, false, {2, 0}},
        {"ball joint on a turned body 2", dim2::BallJoint{}, 0.0f, {2, 0}, 90.0f, {1, 0}, 0.0f, false, {2, 0}},
        {"fixed joint on a turned body 1", dim2::FixedJoint{}, 90.0f, {2, 0}, 0.0f, {1, 0}, 30.0f, true, {2, 0}},
        // The slide's axis is the joint's X, turned to point down.
        {"prismatic joint on a turned rail", dim2::PrismaticJoint{true, {0.0f, 1.0f}}, 90.0f, {2, 0}, 0.0f, {2, 0},
         -90.0f, true, {2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene2D s;
        if (!c.gravity) s.world().gravity.set(glm::vec2(0.0f));
        const Handle a = s.body("A", RigidBodyType::Static, {0, 0}, c.body1_degrees);
        const Handle b = s.body("B", RigidBodyType::Dynamic, c.body2_at, c.body2_degrees);
        s.collider("B box", b, dim2::CuboidShape{glm::vec2(0.1f)});
        s.joint("J", c.params, a, b, c.joint_at, c.joint_degrees);
        s.updates(1);
        // This has to hold before the positions mean anything: without gravity, a body with no
        // joint at all would also stay where it is.
        ASSERT_EQ(s.world().joint_count(), 1u);
        const glm::vec2 first = s.state(b).desc.position.translation;
        // One step of gravity moves a body by only about 9.81 / 192 / 192 = 0.0003, so the 0.01
        // tolerance hides no snap onto a wrong anchor.
        EXPECT_NEAR(first.x, c.body2_at.x, 0.01f);
        EXPECT_NEAR(first.y, c.body2_at.y, 0.01f);
        // The sliding case needs about 0.45 s to fall its one unit. Two seconds let it reach the
        // limit at (2, -1) and come to rest.
        s.updates(2 * 192);
        const dim2::Isometry rest = s.state(b).desc.position;
        EXPECT_NEAR(rest.translation.x, c.rest.x, 0.01f);
        EXPECT_NEAR(rest.translation.y, c.rest.y, 0.01f);
        // The frames must preserve the angle between the bodies as it was at the start: a body 2
        // placed at 90 degrees has to end at 90, not be pulled round to match the joint.
        EXPECT_NEAR(rest.rotation.angle(), glm::radians(c.body2_degrees), 0.01f);
    }
}

TEST_F(Joints, PrismaticLimitsStopTheSlide) {
    const Handle rail = body("Rail", RigidBodyType::Static);
    const Handle slider = boxed_body("Slider", RigidBodyType::Dynamic, {0.0f, 0.0f}, {0.1f, 0.1f});
    // The joint's X axis points down, along gravity.
    joint("Prismatic Joint 2D", dim2::PrismaticJoint{true, {0.0f, 1.0f}}, rail, slider, {0.0f, 0.0f}, -90.0f);
    updates(2 * 192);
    // The limits 0 to 1 run along the joint's own X axis. Turned by -90 degrees, that is a range
    // from y = 0 down to y = -1, and the slider stops at its far end.
    EXPECT_NEAR(position(slider).y, -1.0f, 0.01f);
    EXPECT_NEAR(position(slider).x, 0.0f, 0.01f);
}

TEST_F(Joints, MotorsDriveTheFreeAxisAndFixedJointsRefuseThem) {
    world().gravity.set(glm::vec2(0.0f));
    const Handle rail = body("Rail", RigidBodyType::Static);
    const Handle slider = boxed_body("Slider", RigidBodyType::Dynamic, {0.0f, 0.0f}, {0.1f, 0.1f});
    const Handle p = joint("P", dim2::PrismaticJoint{}, rail, slider);
    const Handle other = boxed_body("Other", RigidBodyType::Dynamic, {0.0f, 3.0f});
    const Handle f = joint("F", dim2::FixedJoint{}, rail, other);
    // The joints are created first, so the motor settings below arrive as changes to existing
    // native joints.
    updates(1);
    jt(p).set_motor_params(JointMotorParams{1.0f, 0.0f, 0.0f, 0.0f, 100.0f});
    jt(f).set_motor_params(JointMotorParams{1.0f, 0.0f, 0.0f, 0.0f, 100.0f});
    updates(1);
    EXPECT_TRUE(logs.contains("Try to modify motor parameters for unsupported joint type, this operation will be ignored."));
    // A fixed joint has no free axis to drive. The request is logged and dropped, and the native
    // motor stays off.
    EXPECT_FALSE(native(f).desc.motor.enabled);
    EXPECT_TRUE(native(p).desc.motor.enabled);
    // A motor change must leave the driven body awake, or the motor would have no effect on it.
    EXPECT_FALSE(state(slider).sleeping);
    updates(96);
    // After half a second the slider runs at the target speed of 1 along X, while the joint still
    // holds it on the line y = 0.
    EXPECT_NEAR(rb(slider).lin_vel().x, 1.0f, 0.01f);
    EXPECT_NEAR(position(slider).y, 0.0f, 0.01f);

    // A change of kind keeps the frames and the contacts flag, not the motor.
    jt(p).set_contacts_enabled(false);
    updates(1);
    // The snapshot is taken after the update that delivers the contacts flag. The frames are then
    // compared exactly, because a change of kind must carry them over and not compute them again.
    const dim2::JointDesc before = native(p).desc;
    jt(p).set_params(dim2::BallJoint{});
    updates(1);
    EXPECT_EQ(native(p).desc.kind, dim2::JointKind::Ball);
    EXPECT_EQ(native(p).desc.frame1, before.frame1);
    EXPECT_EQ(native(p).desc.frame2, before.frame2);
    EXPECT_FALSE(native(p).desc.contacts_enabled);
    EXPECT_FALSE(native(p).desc.motor.enabled);
}

TEST_F(Joints, MovingTheJointReanchorsItWithItsSettings) {
    world().gravity.set(glm::vec2(0.0f));
    const Handle a = body("A", RigidBodyType::Static);
    const Handle b = boxed_body("B", RigidBodyType::Dynamic, {2.0f, 0.0f});
    const Handle j = joint("J", dim2::BallJoint{}, a, b);
    updates(1);
    jt(j).set_contacts_enabled(false);
    jt(j).set_motor_params(JointMotorParams{0.5f, 0.0f, 0.0f, 0.0f, 10.0f});
    updates(1);
    // A shift of 0.0005 is below the tolerance and must not cause new frames, so the anchor stays
    // at exactly 0.
    move_to(j, {0.0005f, 0.0f});
    updates(1);
    EXPECT_EQ(native(j).desc.frame1.translation, glm::vec2(0.0f));
    move_to(j, {0.01f, 0.0f});
    updates(1);
    // Body A sits unturned at the origin, so the joint's new position 0.01 is also its anchor in
    // A's frame.
    EXPECT_NEAR(native(j).desc.frame1.translation.x, 0.01f, 1e-6f);
    EXPECT_FALSE(native(j).desc.contacts_enabled);
    // Unlike a change of kind, a new anchor keeps the motor as well as the contacts flag, so
    // moving a joint does not undo its settings.
    EXPECT_TRUE(native(j).desc.motor.enabled);
}

TEST_F(Joints, BodiesRemovedAndBackRecreateTheJointOnce) {
    const Handle a = boxed_body("A", RigidBodyType::Static, {0.0f, 0.0f});
    const Handle b = boxed_body("B", RigidBodyType::Dynamic, {2.0f, 0.0f});
    // Bodies that have not synchronised yet: nothing until both exist.
    const Handle j = joint("J", dim2::FixedJoint{}, b, a);
    updates(1);
    EXPECT_EQ(world().joint_count(), 1u);
    set_enabled(b, false);
    // Losing one of its bodies is enough to remove the native joint, although the joint node
    // itself stays enabled.
    updates(1);
    EXPECT_EQ(world().joint_count(), 0u);
    updates(3);
    set_enabled(b, true);
    // Several updates run so that a joint created again on each of them would show up. The total
    // of 2 is one creation at the start and one after the body's return.
    updates(3);
    EXPECT_EQ(world().joint_count(), 1u);
    EXPECT_TRUE(world().contains_joint(jt(j).native_handle()));
    EXPECT_EQ(logs.count("Native joint was created for node J"), 2u);

    set_enabled(j, false);
    updates(1);
    EXPECT_EQ(world().joint_count(), 0u);
    // The world holds no joint any more when the node is removed, yet the removal message must be
    // in the log by then.
    graph.remove_node(j);
    EXPECT_TRUE(logs.contains("Native joint 2D was removed for node: J"));
}

TEST_F(Joints, Validation) {
    const Handle a = body("A", RigidBodyType::Static);
    const Handle pivot = PivotBuilder(BaseBuilder()).build(graph);
    // The pivot is a live node but not a rigid body, and it is rejected with the same message as a
    // missing handle.
    EXPECT_EQ(jt(joint("J1", dim2::BallJoint{}, pivot, a)).validate(scene).error(),
              "2D Joint has invalid or unassigned handle to a first body, the joint will not operate!");
    EXPECT_EQ(jt(joint("J2", dim2::BallJoint{}, a, Handle{})).validate(scene).error(),
              "2D Joint has invalid or unassigned handle to a second body, the joint will not operate!");
    // Using one body for both ends passes: validation looks at each handle by itself and does not
    // compare the two.
    EXPECT_TRUE(jt(joint("J3", dim2::BallJoint{}, a, a)).validate(scene));
}

// ---- field trees -------------------------------------------------------

TEST(Physics2DJointFieldTree, ConstructorVariantsAndTheirSavedForm) {
    const NodeConstructor constructor = dim2::Joint::constructor();
    ASSERT_EQ(constructor.variants.size(), 3u);
    EXPECT_EQ(constructor.group, "Physics 2D");
    Node ball = constructor.variants[0].build();
    EXPECT_EQ(ball.base().name().view(), "Ball Joint 2D");
    EXPECT_EQ(constructor.variants[2].build().cast<dim2::Joint>()->params(), dim2::JointParams(dim2::FixedJoint{}));

    FieldVisitor w;
    ASSERT_TRUE(ball.visit("Node", w));
    const std::string text = *w.save_text_to_string();
    // This joint was never in a scene and has no frames, yet LocalFrames and its IsSome marker are
    // written, so a reader can tell that they are absent.
    for (const char* key : {"Params", "LimitsEnabled", "LimitsAngles", "MotorParams", "TargetVel", "MaxForce",
                            "Body1", "Body2", "ContactsEnabled", "LocalFrames", "IsSome"})
        EXPECT_NE(text.find(key), std::string::npos) << key;

    // Frames written, read back with their unit-complex rotations.
    dim2::Joint saved = *ball.cast<dim2::Joint>();
    Scene2D s;
    const Handle a = s.body("A", RigidBodyType::Static);
    // Turning B by 90 degrees gives its frame a rotation other than the default, so a rotation
    // lost in saving would be noticed.
    const Handle b = s.body("B", RigidBodyType::Dynamic, {1.0f, 0.0f}, 90.0f);
    const Handle j = s.joint("J", dim2::PrismaticJoint{true, {-1.0f, 2.0f}}, a, b);
    s.updates(1);
    ASSERT_TRUE(s.jt(j).local_frames());
    FieldVisitor w2;
    ASSERT_TRUE(s.graph[j].visit("Node", w2));
    auto r = FieldVisitor::load_from_memory(*w2.save_binary_to_memory());
    dim2::Joint back;
    ASSERT_TRUE(visit_field(*r, "Node", back));
    EXPECT_EQ(back.local_frames(), s.jt(j).local_frames());
    EXPECT_EQ(back.params(), dim2::JointParams(dim2::PrismaticJoint{true, {-1.0f, 2.0f}}));
    // The native handle does not come back with the saved fields. A loaded joint has to be
    // synchronised before it has one.
    EXPECT_FALSE(back.native_handle().is_valid());
    (void)saved;
}

TEST(Physics2DJointFieldTree, UnknownKindsFailAndMissingFramesAreComputed) {
    // Builds a saved joint node with a name and a chosen kind id but no bodies and no LocalFrames.
    // An empty params_id would leave out Params as well.
    auto joint_tree = [](std::optional<std::uint32_t> params_id) {
        FieldVisitor w;
        {
            auto node = w.enter_region("Node");
            Base base = BaseBuilder().with_name("Loaded").build_base();
            EXPECT_TRUE(base.visit("Base", w));
            if (params_id) {
                auto params = w.enter_region("Params");
                {
                    auto value = w.enter_region("Value");
                    EXPECT_TRUE(w.value("Id", *params_id));
                    auto payload = w.enter_region("0");
                    bool enabled = false;
                    EXPECT_TRUE(w.value("LimitsEnabled", enabled));
                    JointRange range;
                    EXPECT_TRUE(visit_field(w, "Limits", range));
                }
                std::uint8_t flags = 1;
                EXPECT_TRUE(w.value("Flags", flags));
            }
        }
        return *FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    };
    dim2::Joint j;
    auto bad = joint_tree(3);
    // An unknown kind makes the whole joint node fail to load, whereas a collider node tolerates
    // an unknown shape.
    EXPECT_EQ(visit_field(bad, "Node", j).error().message(), "Unknown ID for type `JointParams`: `3`");

    Scene2D s;
    const Handle a = s.body("A", RigidBodyType::Static);
    const Handle b = s.boxed_body("B", RigidBodyType::Dynamic, {1.0f, 0.0f});
    auto good = joint_tree(2);
    dim2::Joint loaded;
    ASSERT_TRUE(visit_field(good, "Node", loaded));
    EXPECT_FALSE(loaded.local_frames());
    // Id 2 is the prismatic kind, while variants[2] of the constructor builds a fixed joint. The
    // saved ids do not follow the order of the variants and must not be derived from it.
    EXPECT_EQ(loaded.params(), dim2::JointParams(dim2::PrismaticJoint{}));
    loaded.set_body1(a);
    loaded.set_body2(b);
    const Handle j2 = s.graph.add_node(Node::make(std::move(loaded)));
    s.updates(1);
    ASSERT_TRUE(s.jt(j2).local_frames());
    // The frames missing from the tree are computed at the first update. The joint sits at the
    // origin and B unturned at (1, 0), so seen from B the anchor is at 0 - 1 = -1 on X.
    EXPECT_EQ(s.jt(j2).local_frames()->body2.position, glm::vec2(-1.0f, 0.0f));
}

}  // namespace physics2d_joint_test
}  // namespace quarn
