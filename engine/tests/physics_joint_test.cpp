/*
 * Tests the 3D joint node, from its parameters to the native joint in the physics world. The
 * fixture builds bodies with box colliders, puts a joint between them and runs scene updates; a
 * native joint appears during an update, once both of its bodies have a native one. Tests then
 * change the node, update again and read the native description back. Others run the simulation
 * and look at where bodies end up. The rest needs no scene: it checks the conversion of parameters
 * and frames, reflection, and the stored field tree, whose writing and reading share two helpers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/joint.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/reflect/reflect.hpp"
#include "foundation/visit/visit_field.hpp"
#include "graph_test_support.hpp"

namespace quarn {
namespace physics_joint_test {

using Handle = PoolHandle<Node>;

// Info logging is on from the constructor to the destructor, which restores the earlier setting so
// that one test doesn't change the next. The graph member refers into scene and must stay declared
// below it.
struct PhysicsJointScene : ::testing::Test {
    Scene scene = Scene::create();
    Graph& graph = scene.graph;
    log::Capture logs;
    bool info_was_enabled = EngineLog::info_enabled();

    PhysicsJointScene() { EngineLog::set_info_enabled(true); }
    ~PhysicsJointScene() override { EngineLog::set_info_enabled(info_was_enabled); }

    Handle box(std::string_view name, RigidBodyType type, glm::vec3 at, glm::vec3 half = glm::vec3(0.25f)) {
        const Handle h = RigidBodyBuilder(BaseBuilder().with_name(name).with_local_transform(
                                              TransformBuilder().with_local_position(at).build()))
                             .with_body_type(type)
                             .build(graph);
        const Handle c = ColliderBuilder(BaseBuilder().with_name(std::string(name) + "Shape"))
                             .with_shape(CuboidShape{half})
                             .build(graph);
        // The collider is its own node and becomes part of the body by being linked under it. The
        // default box is half a unit wide, so two of them one unit apart leave a gap.
        graph.link_nodes(c, h);
        return h;
    }

    Handle joint(std::string_view name, JointParams params, Handle b1, Handle b2, glm::vec3 at = glm::vec3(0.0f),
                 glm::quat rotation = glm::quat(1, 0, 0, 0)) {
        // Without a rotation the joint's X axis lies along world X. That matters for the revolute
        // and prismatic kinds, which turn about or slide along this axis.
        return JointBuilder(BaseBuilder().with_name(name).with_local_transform(
                                TransformBuilder().with_local_position(at).with_local_rotation(rotation).build()))
            .with_params(std::move(params))
            .with_body1(b1)
            .with_body2(b2)
            .build(graph);
    }

    Joint& jt(Handle h) { return *graph[h].cast<Joint>(); }
    RigidBody& rb(Handle h) { return *graph[h].cast<RigidBody>(); }
    PhysicsWorld& world() { return graph.physics(); }
    // Dereferences the result unchecked, so the native joint must exist. Call it after an update
    // that created it, and not for a disabled or unbound joint.
    NativeJointState state(Handle h) { return *world().joint_state(jt(h).native_handle()); }

    void updates(int n) {
        for (int i = 0; i < n; ++i) scene.update({});
    }
};

// A hinge about world Z between a fixed box and a hanging one.
TEST_F(PhysicsJointScene, RevoluteJointWithLimitsKeepsTwoBoxesTogether) {
    // The hinge lies halfway between the boxes, at x = 0.5, so the arm swings on a circle of
    // radius 0.5 about (0.5, 2).
    const Handle anchor = box("Anchor", RigidBodyType::Static, {0, 2, 0});
    const Handle arm = box("Arm", RigidBodyType::Dynamic, {1, 2, 0});
    // The joint's X axis along world Z.
    const glm::quat to_z = glm::angleAxis(glm::radians(-90.0f), glm::vec3(0, 1, 0));
    const Handle hinge = JointBuilder(BaseBuilder().with_name("Hinge").with_local_transform(
                                          TransformBuilder().with_local_position({0.5f, 2, 0}).with_local_rotation(to_z).build()))
                             .with_params(RevoluteJoint{true, {-0.5f, 0.5f}})
                             .with_body1(anchor)
                             .with_body2(arm)
                             .with_contacts_enabled(false)
                             .build(graph);
    updates(192 * 2);

    ASSERT_TRUE(world().contains_joint(jt(hinge).native_handle()));
    const glm::vec3 at = graph[arm].base().global_position();
    // Still 0.5 from the hinge, in the hinge's plane, swung down to the limit.
    EXPECT_NEAR(glm::length(at - glm::vec3(0.5f, 2, 0)), 0.5f, 0.02f);
    EXPECT_NEAR(at.z, 0.0f, 0.01f);
    // The angle below the horizontal, measured at the hinge. y is subtracted from 2 so that
    // sinking counts as positive. At the limit of 0.5 radians the arm is near (0.94, 1.76).
    const float below = std::atan2(2.0f - at.y, at.x - 0.5f);
    EXPECT_NEAR(below, 0.5f, 0.05f);
    // Nearly four hundred updates have run and the joint was created once, so it isn't rebuilt at
    // each update.
    EXPECT_EQ(logs.count("Native joint was created for node Hinge"), 1u);

    // Without limits the same arm hangs straight down once it is damped.
    jt(hinge).set_params(RevoluteJoint{});
    // Without limits the arm is a pendulum and would pass the lowest point again and again.
    // Damping makes it settle within the updates below, at 0.5 under the hinge: (0.5, 1.5).
    rb(arm).set_ang_damping(5.0f);
    rb(arm).set_lin_damping(5.0f);
    updates(192 * 3);
    const glm::vec3 hanging = graph[arm].base().global_position();
    EXPECT_NEAR(hanging.x, 0.5f, 0.05f);
    EXPECT_NEAR(hanging.y, 1.5f, 0.05f);
}

TEST_F(PhysicsJointScene, CreatedOnceBothBodiesExist) {
    const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
    const Handle b = box("B", RigidBodyType::Dynamic, {1, 0, 0});
    // Disabled bodies have no native body yet.
    graph[b].base_mut().set_enabled(false);
    const Handle j = joint("J", BallJoint{}, a, b, {0.5f, 0, 0});
    // This joint has no first body at all, so it must stay without a native joint even after B is
    // enabled.
    const Handle loose = joint("Loose", BallJoint{}, {}, b);
    updates(3);
    EXPECT_FALSE(jt(j).native_handle().is_valid());
    EXPECT_EQ(world().joint_count(), 0u);

    // Enabling the body is enough: the joint waits and is created by a later update without being
    // touched itself.
    graph[b].base_mut().set_enabled(true);
    updates(3);
    ASSERT_TRUE(world().contains_joint(jt(j).native_handle()));
    // The world keeps the pairing of node and native joint in both directions, and both lookups
    // must agree.
    EXPECT_EQ(world().joint_of_node(j), jt(j).native_handle());
    EXPECT_EQ(world().node_of_joint(jt(j).native_handle()), j);
    EXPECT_EQ(logs.count("Native joint was created for node J"), 1u);
    EXPECT_FALSE(jt(loose).native_handle().is_valid());
    EXPECT_EQ(logs.count("Native joint was created for node Loose"), 0u);
}

TEST_F(PhysicsJointScene, ValidationNamesTheFirstBadBody) {
    const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
    const Handle b = box("B", RigidBodyType::Dynamic, {1, 0, 0});
    // A live node that isn't a rigid body. For a joint it is as bad as an empty handle, and so is
    // {77, 1} below, which names no node in this scene.
    const Handle pivot = PivotBuilder(BaseBuilder().with_name("P")).build(graph);
    const std::string first = "3D Joint has invalid or unassigned handle to a first body, the joint will not operate!";
    const std::string second =
        "3D Joint has invalid or unassigned handle to a second body, the joint will not operate!";
    struct Case {
        Handle body1, body2;
        std::string expected;  // empty: valid
    };
    // The first body is checked before the second, so a joint with both missing reports the first
    // one. The empty text marks the valid pair.
    const Case cases[] = {
        {{}, {}, first}, {a, {}, second}, {pivot, b, first}, {a, pivot, second}, {{77, 1}, b, first}, {a, b, ""},
    };
    for (const Case& c : cases) {
        const Handle j = joint("J", BallJoint{}, c.body1, c.body2);
        // Validation works on the nodes alone: no update has run, so there are no native bodies
        // yet.
        const auto result = jt(j).validate(scene);
        if (c.expected.empty()) EXPECT_TRUE(result.has_value());
        else EXPECT_EQ(result.error(), c.expected);
        graph.remove_node(j);
    }
}

TEST(PhysicsJointParams, ConvertsKindsIntoLockedAndLimitedAxes) {
    using Limits = std::array<std::optional<std::pair<float, float>>, 6>;
    const float pi = 3.1415927f;
    struct Case {
        const char* name;
        JointParams params;
        std::uint8_t locked;
        Limits limits;
    };
    // Bit n of the mask locks axis n, and entry n of the limits belongs to the same axis. Axes 0
    // to 2 are the shifts along X, Y and Z, and 3 to 5 the turns about them. A ball locks 0x07,
    // the three shifts; a prismatic joint leaves bit 0 free (0x3E) and a revolute joint bit 3
    // (0x37). A limit that isn't enabled gives an empty entry, even if a range is set, as with the
    // ball's Y.
    const Case cases[] = {
        {"free ball", BallJoint{}, 0x07, {}},
        {"ball with X and Z limits",
         BallJoint{true, {-0.1f, 0.2f}, false, {-0.3f, 0.3f}, true, {-0.4f, 0.5f}},
         0x07,
         {std::nullopt, std::nullopt, std::nullopt, std::pair(-0.1f, 0.2f), std::nullopt, std::pair(-0.4f, 0.5f)}},
        {"fixed", FixedJoint{}, 0x3F, {}},
        {"prismatic", PrismaticJoint{}, 0x3E, {}},
        {"prismatic with default limits", PrismaticJoint{true, {}}, 0x3E, {std::pair(-pi, pi)}},
        {"revolute", RevoluteJoint{}, 0x37, {}},
        {"revolute with limits", RevoluteJoint{true, {-1.0f, 2.0f}}, 0x37,
         {std::nullopt, std::nullopt, std::nullopt, std::pair(-1.0f, 2.0f)}},
    };
    // The two frames differ in position and rotation, so a conversion that swapped them would be
    // noticed.
    const LocalFrame f1{{1, 2, 3}, glm::angleAxis(0.5f, glm::vec3(0, 1, 0))};
    const LocalFrame f2{{-1, 0, 0}, glm::quat(1, 0, 0, 0)};
    for (const Case& c : cases) {
        const NativeJointDesc d = convert_joint_params(c.params, f1, f2);
        EXPECT_EQ(d.locked_axes, c.locked) << c.name;
        EXPECT_EQ(d.limits, c.limits) << c.name;
        EXPECT_EQ(d.frame1, (NativePose{f1.position, f1.rotation})) << c.name;
        EXPECT_EQ(d.frame2, (NativePose{f2.position, f2.rotation})) << c.name;
        EXPECT_TRUE(d.contacts_enabled) << c.name;
        // A converted description starts with contacts on and motors off, whatever the node says.
        // The tests on rebinding and new parameters below rely on this.
        for (const NativeJointMotor& m : d.motors) EXPECT_FALSE(m.enabled) << c.name;
    }
}

TEST(PhysicsJointParams, LocalFramesAreTheJointSeenFromEachBody) {
    const glm::mat4 identity(1.0f);
    auto at = [](glm::vec3 p) { return glm::translate(glm::mat4(1.0f), p); };
    {
        // The joint is at the origin, so from a body at x = 1 it is seen at -1, and from a body at
        // x = -1 it is seen at 1.
        const JointLocalFrames f = calculate_local_frames(identity, at({1, 0, 0}), at({-1, 0, 0}));
        EXPECT_EQ(f.body1.position, glm::vec3(-1, 0, 0));
        EXPECT_EQ(f.body2.position, glm::vec3(1, 0, 0));
        EXPECT_EQ(f.body1.rotation, glm::quat(1, 0, 0, 0));
        EXPECT_EQ(f.body2.rotation, glm::quat(1, 0, 0, 0));
    }
    {
        // A body turned a quarter about Y and scaled: the scale is dropped.
        const glm::quat quarter = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
        // The joint lies one unit along world X from the body. Undoing the quarter turn about Y
        // makes this (0, 0, 1). If the scale of 3 were divided out as well, the length would be a
        // third.
        const glm::mat4 body = glm::scale(at({0, 0, 2}) * glm::mat4_cast(quarter), glm::vec3(3.0f));
        const JointLocalFrames f = calculate_local_frames(at({1, 0, 2}), body, identity);
        EXPECT_NEAR(glm::length(f.body1.position - glm::vec3(0, 0, 1)), 0.0f, 1e-5f);
        // A quaternion and its negative are the same rotation, so the absolute value of the dot
        // product is compared with 1. The expected turn is the inverse of the body's, since the
        // joint itself isn't turned.
        EXPECT_NEAR(std::abs(glm::dot(f.body1.rotation, glm::conjugate(quarter))), 1.0f, 1e-5f);
        EXPECT_EQ(f.body2.position, glm::vec3(1, 0, 2));
    }
}

TEST_F(PhysicsJointScene, DisablingRemovesAndEnablingReusesTheStoredFrames) {
    const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
    const Handle b = box("B", RigidBodyType::Dynamic, {1, 0, 0});
    const Handle holder = PivotBuilder(BaseBuilder().with_name("Holder")).build(graph);
    const Handle j = joint("J", FixedJoint{}, a, b, {0.5f, 0, 0});
    // The joint hangs under a pivot so that it can be disabled through its parent, while its own
    // enabled flag stays as it was.
    graph.link_nodes(j, holder);
    updates(1);
    ASSERT_TRUE(jt(j).native_handle().is_valid());
    // A copy of the frames from the first binding, taken before anything moves. Seen from A at the
    // origin, the joint is at x = 0.5.
    const JointLocalFrames stored = *jt(j).local_frames();
    EXPECT_EQ(stored.body1.position, glm::vec3(0.5f, 0, 0));

    graph[holder].base_mut().set_enabled(false);
    updates(1);
    EXPECT_FALSE(jt(j).native_handle().is_valid());
    EXPECT_EQ(world().joint_count(), 0u);

    // A body moved meanwhile would give other frames if they were computed anew.
    graph[a].base_mut().local_transform_mut().set_position({-3, 0, 0});
    // A now stands at x = -3, so frames computed here would put the joint at 3.5 in its
    // coordinates. The stored 0.5 is used again, which pulls the bodies back to their first
    // arrangement.
    graph[holder].base_mut().set_enabled(true);
    updates(1);
    ASSERT_TRUE(jt(j).native_handle().is_valid());
    EXPECT_EQ(*jt(j).local_frames(), stored);
    EXPECT_EQ(state(j).desc.frame1.translation, stored.body1.position);
    // Two creations: the first binding and the one after enabling. The joint was removed and made
    // anew, not just paused.
    EXPECT_EQ(logs.count("Native joint was created for node J"), 2u);
}

TEST_F(PhysicsJointScene, MovingTheJointRebindsPastTheThreshold) {
    struct Case {
        float shift;
        bool auto_rebind;
        bool rebinds;
    };
    // The shifts lie on both sides of the threshold, which is somewhere between 0.0005 and 0.002.
    // The last case moves the joint much further but has automatic rebinding off, so its frames
    // must stay.
    const Case cases[] = {{0.0005f, true, false}, {0.002f, true, true}, {0.5f, false, false}};
    for (const Case& c : cases) {
        const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
        // Both bodies are static, so nothing but the test itself moves during the updates, and a
        // changed frame can only come from the joint's shift.
        const Handle b = box("B", RigidBodyType::Static, {1, 0, 0});
        const Handle j = joint("J", RevoluteJoint{}, a, b, {0.5f, 0, 0});
        jt(j).set_auto_rebind(c.auto_rebind);
        // Contacts off and a motor on differ from a freshly converted description. They act as
        // markers: if they survive the update, the description wasn't rebuilt.
        jt(j).set_contacts_enabled(false);
        jt(j).set_motor_params({1, 0, 0, 1, 5});
        updates(2);
        ASSERT_TRUE(jt(j).native_handle().is_valid());
        ASSERT_FALSE(state(j).desc.contacts_enabled);
        // Entry 3 is the turn about X, the free axis of a revolute joint and so the one that gets
        // its motor.
        ASSERT_TRUE(state(j).desc.motors[3].enabled);

        graph[j].base_mut().local_transform_mut().set_position({0.5f + c.shift, 0, 0});
        updates(1);
        const NativeJointState s = state(j);
        // Body A is at the origin and unturned, so the joint's frame in it has the same x as the
        // joint's own position: 0.502 after the rebinding shift.
        const float expected = c.rebinds ? 0.5f + c.shift : 0.5f;
        EXPECT_NEAR(jt(j).local_frames()->body1.position.x, expected, 1e-6f) << c.shift;
        EXPECT_NEAR(s.desc.frame1.translation.x, expected, 1e-6f) << c.shift;
        // A rebuilt description has no motor and contacts on again.
        EXPECT_EQ(s.desc.contacts_enabled, c.rebinds) << c.shift;
        EXPECT_EQ(s.desc.motors[3].enabled, !c.rebinds) << c.shift;
        for (Handle h : {j, a, b}) graph.remove_node(h);
    }
}

TEST_F(PhysicsJointScene, NewParamsResetContactsAndMotors) {
    const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
    const Handle b = box("B", RigidBodyType::Dynamic, {1, 0, 0});
    const Handle j = joint("J", RevoluteJoint{}, a, b, {0.5f, 0, 0});
    jt(j).set_contacts_enabled(false);
    // The joint is created and the contact setting carried over before the parameters change, so
    // the next check starts from a known state.
    updates(2);
    ASSERT_FALSE(state(j).desc.contacts_enabled);
    const NativePose frame1 = state(j).desc.frame1;

    // New parameters replace the native description with a converted one. That turns contacts on
    // again, although they were switched off on the node before; the frames are carried over
    // unchanged.
    jt(j).set_params(RevoluteJoint{true, {-1, 1}});
    updates(1);
    EXPECT_TRUE(state(j).desc.contacts_enabled);
    EXPECT_EQ(state(j).desc.limits[3], std::pair(-1.0f, 1.0f));
    EXPECT_EQ(state(j).desc.frame1, frame1);

    // Calling the setter again after the parameters have gone through switches contacts off once
    // more. Code that wants both must keep this order, with an update in between.
    jt(j).set_contacts_enabled(false);
    updates(1);
    EXPECT_FALSE(state(j).desc.contacts_enabled);
}

TEST_F(PhysicsJointScene, MotorsGoToTheAxesOfTheKind) {
    struct Case {
        const char* name;
        JointParams params;
        std::uint8_t motorised;
    };
    // The masks use one bit per axis as in the conversion test: 0x38 is the three turns of a ball,
    // 0x01 the slide along X, 0x08 the turn about X. A fixed joint has no free axis to drive.
    const Case cases[] = {
        {"ball", BallJoint{}, 0x38},
        {"prismatic", PrismaticJoint{}, 0x01},
        {"revolute", RevoluteJoint{}, 0x08},
        {"fixed", FixedJoint{}, 0x00},
    };
    const JointMotorParams motor{2, 0.5f, 3, 4, 5};
    for (const Case& c : cases) {
        const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
        const Handle b = box("B", RigidBodyType::Dynamic, {1, 0, 0});
        const Handle j = joint("J", c.params, a, b, {0.5f, 0, 0});
        updates(1);
        // The joint is created first and the log emptied, so the count below covers just the
        // change of the motor.
        logs.clear();
        jt(j).set_motor_params(motor);
        updates(1);
        const NativeJointState s = state(j);
        for (std::size_t axis = 0; axis < 6; ++axis) {
            const bool on = c.motorised & (1u << axis);
            // An axis with a motor gets the five parameters in their own order: target speed,
            // target position, stiffness, damping, force limit. The others must equal the default
            // motor, so nothing may leak to a neighbouring axis.
            const NativeJointMotor expected = on ? NativeJointMotor{true, 2, 0.5f, 3, 4, 5} : NativeJointMotor{};
            EXPECT_EQ(s.desc.motors[axis], expected) << c.name << " axis " << axis;
        }
        EXPECT_EQ(logs.count("Try to modify motor parameters for unsupported joint type, this operation will be "
                             "ignored."),
                  c.motorised == 0 ? 1u : 0u)
            << c.name;
        for (Handle h : {j, a, b}) graph.remove_node(h);
    }
}

// A wheel on a fixed axle: the motor drives it to its target speed; without
// a force limit it cannot move it at all.
TEST_F(PhysicsJointScene, VelocityMotorTurnsAWheel) {
    struct Case {
        float max_force;
        float expected_speed;
    };
    // Both cases use the same motor and differ in the force limit. With 100 the wheel reaches its
    // 3 radians per second about X; with 0 the motor has no force to start it.
    for (const Case c : {Case{100.0f, 3.0f}, Case{0.0f, 0.0f}}) {
        const Handle axle = box("Axle", RigidBodyType::Static, {0, 5, 0});
        const Handle wheel = box("Wheel", RigidBodyType::Dynamic, {1, 5, 0});
        rb(wheel).set_gravity_scale(0.0f);
        // The joint sits at the wheel's own centre, so the wheel spins on the spot and its
        // position must not change. Gravity is off so that nothing else acts on it.
        const Handle j = joint("J", RevoluteJoint{}, axle, wheel, {1, 5, 0});
        jt(j).set_contacts_enabled(false);
        // A stiffness of 0 takes the target position out of play, and the damping of 50 pulls the
        // speed towards the target speed.
        jt(j).set_motor_params({3.0f, 0.0f, 0.0f, 50.0f, c.max_force});
        updates(192);
        EXPECT_NEAR(rb(wheel).ang_vel().x, c.expected_speed, 0.05f) << c.max_force;
        EXPECT_NEAR(rb(wheel).ang_vel().y, 0.0f, 0.01f);
        EXPECT_NEAR(glm::length(graph[wheel].base().global_position() - glm::vec3(1, 5, 0)), 0.0f, 0.01f);
        for (Handle h : {j, axle, wheel}) graph.remove_node(h);
    }
}

// A slider pulled towards a target position by a spring motor.
TEST_F(PhysicsJointScene, PositionMotorPullsASlider) {
    // Rail and carriage start at the same place, so the slide begins at 0 and the target of 1.5 is
    // also the world x to expect. The boxes overlap there, which is why contacts between them are
    // switched off.
    const Handle rail = box("Rail", RigidBodyType::Static, {0, 5, 0});
    const Handle carriage = box("Carriage", RigidBodyType::Dynamic, {0, 5, 0});
    rb(carriage).set_gravity_scale(0.0f);
    const Handle j = joint("J", PrismaticJoint{}, rail, carriage, {0, 5, 0});
    jt(j).set_contacts_enabled(false);
    // The stiffness of 40 pulls towards 1.5. With a target speed of 0, the damping of 15 acts as a
    // brake, so the carriage settles instead of swinging about the target.
    jt(j).set_motor_params({0.0f, 1.5f, 40.0f, 15.0f, 1000.0f});
    updates(192 * 3);
    const glm::vec3 at = graph[carriage].base().global_position();
    EXPECT_NEAR(at.x, 1.5f, 0.02f);
    EXPECT_NEAR(at.y, 5.0f, 0.01f);
    EXPECT_NEAR(at.z, 0.0f, 0.01f);
}

TEST_F(PhysicsJointScene, ABodyHandleChangeMovesTheJoint) {
    const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
    const Handle b = box("B", RigidBodyType::Dynamic, {1, 0, 0});
    const Handle c = box("C", RigidBodyType::Dynamic, {-1, 0, 0});
    const Handle j = joint("J", BallJoint{}, a, b);
    updates(1);
    // The existing native joint has to follow the node's new body handle with the next update,
    // without the joint being removed by hand.
    jt(j).set_body2(c);
    updates(1);
    EXPECT_EQ(state(j).body2, rb(c).native_handle());
    // A handle that names no rigid body leaves the joint as it was.
    jt(j).set_body1(Handle{99, 1});
    updates(1);
    EXPECT_EQ(state(j).body1, rb(a).native_handle());
    // The joint goes with either of its bodies.
    graph.remove_node(c);
    updates(1);
    EXPECT_EQ(world().joint_count(), 0u);
}

TEST_F(PhysicsJointScene, RemovalLogsAlsoWithoutALibraryJoint) {
    const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
    const Handle b = box("B", RigidBodyType::Dynamic, {1, 0, 0});
    const Handle joined = joint("Joined", BallJoint{}, a, b);
    const Handle loose = joint("Loose", BallJoint{}, {}, {});
    updates(1);
    ASSERT_EQ(world().joint_count(), 1u);
    // No update runs between the removals and the checks: removing the node takes the native joint
    // away and writes the log line at once. The loose node had no native joint and logs the same
    // line.
    graph.remove_node(joined);
    graph.remove_node(loose);
    EXPECT_EQ(world().joint_count(), 0u);
    EXPECT_EQ(logs.count("Native joint was removed for node: Joined"), 1u);
    EXPECT_EQ(logs.count("Native joint was removed for node: Loose"), 1u);
    // A stale handle changes nothing.
    EXPECT_FALSE(world().remove_joint(ImpulseJointHandle{0, 1}));
}

// Two library joints claiming one node break the map between them.
TEST(PhysicsJointWorld, RemovingAJointLostFromTheNodeMapStops) {
    PhysicsWorld world;
    NativeBodyDesc d;
    const RigidBodyHandle a = world.insert_body(d);
    const RigidBodyHandle b = world.insert_body(d);
    const ImpulseJointHandle first = world.insert_joint({}, a, b, Handle{5, 1});
    // The second joint takes over the map's entry for the node, so the first is still in the world
    // but no longer found through the map.
    const ImpulseJointHandle second = world.insert_joint({}, a, b, Handle{5, 1});
    // Removing the first joint checks that its map entry goes with it. The entry belongs to the
    // second joint now, so the check stops the call, and the text of that stop is compared.
    EXPECT_EQ(graph_test::stop_text([&] { world.remove_joint(first); }),
              "assertion failed: self.joints.map.remove_by_key(&handle).is_some()");
    EXPECT_TRUE(world.remove_joint(second));
    EXPECT_FALSE(world.joint_of_node(Handle{5, 1}).is_valid());
}

TEST_F(PhysicsJointScene, CopiesKeepFramesButNotTheLibraryJoint) {
    const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
    const Handle b = box("B", RigidBodyType::Dynamic, {1, 0, 0});
    const Handle j = joint("J", PrismaticJoint{true, {0, 1}}, a, b, {0.5f, 0, 0});
    updates(1);
    // The copy is a loose node, not added to a graph. It keeps the frames, so that it can be bound
    // as the original was, but not the native handle, which would make two nodes claim one joint.
    const Node copy = graph[j].clone();
    const Joint& c = *copy.cast<Joint>();
    EXPECT_FALSE(c.native_handle().is_valid());
    EXPECT_EQ(c.local_frames(), jt(j).local_frames());
    EXPECT_EQ(c.params(), jt(j).params());
    // Body handles are copied as they are and still name the bodies of the original.
    EXPECT_EQ(c.body2(), b);
}

TEST(PhysicsJointNode, DefaultsAndReflection) {
    // build_joint gives the bare joint without adding it to a graph, so the values seen here are
    // the builder's defaults. Frames are absent because no bodies have been bound.
    const Joint j = JointBuilder(BaseBuilder()).build_joint();
    EXPECT_EQ(j.params(), JointParams(BallJoint{}));
    EXPECT_EQ(std::get<BallJoint>(j.params()).y_limits_angles, (JointRange{-3.1415927f, 3.1415927f}));
    EXPECT_EQ(j.motor_params(), JointMotorParams{});
    EXPECT_TRUE(j.is_contacts_enabled());
    EXPECT_TRUE(j.is_auto_rebind_enabled());
    EXPECT_FALSE(j.local_frames().has_value());

    std::vector<std::string> names;
    for (const FieldInfo& f : reflect_fields(j)) names.push_back(f.display_name);
    // The list is compared as a whole, so order matters too. The local frames and the native
    // handle are not among the reflected fields.
    EXPECT_EQ(names, (std::vector<std::string>{"Base", "Params", "Motor Params", "Body 1", "Body 2",
                                               "Contacts Enabled", "Auto Rebind"}));

    Joint k = Joint();
    // Fields are set by their code name, "body2", not by the display name "Body 2" listed above. A
    // value of the wrong type, like the float for a flag below, is refused.
    auto old = reflect_set(k, "body2", std::any(Handle{4, 2}));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(k.body2(), (Handle{4, 2}));
    auto refused = reflect_set(k, "contacts_enabled", std::any(1.0f));
    EXPECT_FALSE(refused.has_value());
}

// ---- field trees -------------------------------------------------------

template <class T>
std::string text_of(T& value) {
    FieldVisitor w;
    // The check doesn't end the helper on failure; the text is still returned and the calling test
    // goes on.
    EXPECT_TRUE(visit_field(w, "Node", value));
    return *w.save_text_to_string();
}

// Saves a written tree to bytes and loads it into a new visitor, which then reads. Going through
// the bytes tests the stored form and not just the tree in memory.
FieldVisitor reread(FieldVisitor& w) { return *FieldVisitor::load_from_memory(*w.save_binary_to_memory()); }

TEST(PhysicsJointFieldTree, RoundTripWithItsKeys) {
    // The values differ from the defaults, so a field that isn't stored or isn't read back shows
    // up below. The five motor values are all different, which also reveals swapped fields.
    Joint j = JointBuilder(BaseBuilder().with_name("J"))
                  .with_params(BallJoint{false, {}, true, {-0.25f, 0.75f}, false, {}})
                  .with_motor_params({1, 2, 3, 4, 5})
                  .with_body1({3, 1})
                  .with_body2({4, 2})
                  .with_contacts_enabled(false)
                  .with_auto_rebind(false)
                  .build_joint();
    const std::string text = text_of(j);
    // "LocalFrames" is expected even though this joint has never been bound: the region is written
    // for an absent value too, and reads back as absent.
    for (const char* key : {"Base", "Params", "MotorParams", "Body1", "Body2", "ContactsEnabled", "AutoRebind",
                            "LocalFrames", "IsSome", "XLimitsEnabled", "YLimitsAngles", "Start", "End",
                            "TargetVel", "TargetPos", "Stiffness", "Damping", "MaxForce"})
        EXPECT_NE(text.find(key), std::string::npos) << key;

    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "Node", j));
    FieldVisitor r = reread(w);
    Joint back;
    ASSERT_TRUE(visit_field(r, "Node", back));
    EXPECT_EQ(back.params(), j.params());
    EXPECT_EQ(back.motor_params(), j.motor_params());
    EXPECT_EQ(back.body1(), (Handle{3, 1}));
    EXPECT_EQ(back.body2(), (Handle{4, 2}));
    EXPECT_FALSE(back.is_contacts_enabled());
    EXPECT_FALSE(back.is_auto_rebind_enabled());
    EXPECT_FALSE(back.local_frames().has_value());
    EXPECT_EQ(back.base.name().view(), "J");
}

TEST_F(PhysicsJointScene, StoredFramesComeBack) {
    const Handle a = box("A", RigidBodyType::Static, {0, 0, 0});
    const Handle b = box("B", RigidBodyType::Dynamic, {1, 0, 0});
    const Handle j = joint("J", FixedJoint{}, a, b, {0.25f, 0, 0});
    // The update binds the joint and so computes the frames. Before it there would be nothing to
    // store.
    updates(1);
    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "Node", jt(j)));
    FieldVisitor r = reread(w);
    Joint back;
    ASSERT_TRUE(visit_field(r, "Node", back));
    EXPECT_EQ(back.params(), JointParams(FixedJoint{}));
    EXPECT_EQ(back.local_frames(), jt(j).local_frames());
    // The native handle isn't restored: it belongs to the running world, so a loaded joint has to
    // be created there anew.
    EXPECT_FALSE(back.native_handle().is_valid());
}

// Writes a joint region whose "Params" carry `id` and a prismatic payload,
// and whose "LocalFrames" may be damaged.
FieldVisitor joint_tree(std::uint32_t id, bool damaged_frames) {
    // Builds the tree by hand, with ids and damage that a real joint wouldn't write. A region
    // stays open as long as its guard lives, so the braces shape the tree, and they close the
    // regions before the data is saved.
    FieldVisitor w;
    {
        auto node = w.enter_region("Node");
        Base base;
        EXPECT_TRUE(base.visit("Base", w));
        {
            auto params = w.enter_region("Params");
            {
                auto value = w.enter_region("Value");
                EXPECT_TRUE(w.value("Id", id));
                // The region "0" holds the payload of the chosen kind, next to its "Id". "Flags"
                // below belongs to the setting as a whole and so sits beside "Value", not inside
                // it.
                auto payload = w.enter_region("0");
                bool on = true;
                EXPECT_TRUE(w.value("LimitsEnabled", on));
                JointRange range{0.25f, 2.0f};
                EXPECT_TRUE(visit_field(w, "Limits", range));
            }
            std::uint8_t flags = 1;
            EXPECT_TRUE(w.value("Flags", flags));
        }
        if (damaged_frames) {
            auto frames = w.enter_region("LocalFrames");
            // Claims that frames are present but writes none, so reading them has to fail.
            std::uint8_t is_some = 1;
            EXPECT_TRUE(w.value("IsSome", is_some));
        }
    }
    return reread(w);
}

TEST(PhysicsJointFieldTree, StoredIdPicksTheKind) {
    {
        // Id 2 selects the prismatic kind, whose limits then come from the payload. Frames can be
        // computed anew at binding, so broken ones don't make the joint unreadable.
        FieldVisitor r = joint_tree(2, true);
        Joint j;
        ASSERT_TRUE(visit_field(r, "Node", j));
        EXPECT_EQ(j.params(), JointParams(PrismaticJoint{true, {0.25f, 2.0f}}));
        // The damaged frames are ignored.
        EXPECT_FALSE(j.local_frames().has_value());
    }
    {
        // No kind has the id 4. Unlike damaged frames, this fails the whole joint, since there is
        // no kind to fall back on.
        FieldVisitor r = joint_tree(4, false);
        Joint j;
        const auto result = visit_field(r, "Node", j);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "Unknown ID for type `JointParams`: `4`");
    }
}

TEST(PhysicsJointFieldTree, OnlyTheFixedJointHasNoPayloadRegion) {
    auto text = [](JointParams p) {
        FieldVisitor w;
        EXPECT_TRUE(visit_field(w, "P", p));
        return *w.save_text_to_string();
    };
    // In the saved text a region appears as its name and an opening brace, so "0 {" is the start
    // of the payload. The fixed kind has no settings and writes its id alone.
    EXPECT_NE(text(BallJoint{}).find("0 {"), std::string::npos);
    EXPECT_NE(text(RevoluteJoint{}).find("0 {"), std::string::npos);
    const std::string fixed = text(FixedJoint{});
    EXPECT_NE(fixed.find("Id"), std::string::npos);
    EXPECT_EQ(fixed.find("0 {"), std::string::npos) << fixed;

    JointParams fixed_value = FixedJoint{};
    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "P", fixed_value));
    FieldVisitor r = reread(w);
    // Starts as another kind, so reading must switch the kind from the id alone, without looking
    // for a payload.
    JointParams back = BallJoint{};
    ASSERT_TRUE(visit_field(r, "P", back));
    EXPECT_EQ(back, JointParams(FixedJoint{}));
}

}  // namespace
}  // namespace quarn
