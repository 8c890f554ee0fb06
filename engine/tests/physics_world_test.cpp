/*
 * Drives a physics world through its public interface and checks what comes back, from settings
 * and stored fields to simulated motion and ray casts. Tests mostly build bodies first, hang
 * colliders on them, advance the world in fixed steps and then read states, contacts or hits.
 * Bodies and colliders are known by handles the world gives out, while queries report the node
 * handle stored in a collider's user data, which ties a hit to what a test inserted. The fixture
 * owns one world and googletest builds a new fixture for each test, so nothing carries over. Tests
 * that compare several setups make further worlds of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/nearby_colliders.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "engine/scene/physics/shape_cast.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/reflect/reflect.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace physics_world_test {

// 192 steps make one simulated second, so the step counts below read as times: 192 * 2 is two
// seconds, 96 is half a second.
constexpr float DT = 1.0f / 192.0f;

// No pool stands behind these handles. The tests compare them with what the world reports and do
// not look a node up through them.
PoolHandle<Node> node(std::uint32_t i) { return {i, 1}; }

// The shared world starts with default settings, gravity included, so a test that wants
// undisturbed motion has to set gravity to zero itself.
struct Physics3DWorld : ::testing::Test {
    PhysicsWorld world;

    // The body has no collider yet. One that should touch something or be hit by a ray needs a
    // call to collider() with the returned handle.
    RigidBodyHandle body(NativeBodyKind kind, glm::vec3 at = glm::vec3(0.0f)) {
        NativeBodyDesc d;
        d.kind = kind;
        d.pose.translation = at;
        return world.insert_body(d);
    }

    // The offset `at` is relative to the parent body, not to the world. A stale or invalid parent
    // gives back an invalid handle and adds no collider.
    ColliderHandle collider(RigidBodyHandle parent, SharedNativeShape shape, std::uint32_t node_index,
                            glm::vec3 at = glm::vec3(0.0f)) {
        NativeColliderDesc d;
        d.shape = std::move(shape);
        d.position.translation = at;
        d.user_data = NativeUserData::from_node(node(node_index));
        return world.insert_collider(d, parent);
    }

    // A fixed box of the given half extents centred at `at`, reported as node `id`.
    ColliderHandle fixed_box(glm::vec3 at, glm::vec3 half, std::uint32_t id) {
        // Half extents count from the centre: the floor used below, centred at y = -0.5 with half
        // height 0.5, has its top face at y = 0.
        return collider(body(NativeBodyKind::Fixed, at), make_cuboid_shape(half), id);
    }

    // Hits come back nearest first unless `sort` is false, and the default groups let the ray meet
    // colliders that keep their own default groups.
    std::vector<Intersection> cast(glm::vec3 from, glm::vec3 dir, float max, bool sort = true,
                                   InteractionGroups groups = {}) {
        std::vector<Intersection> hits;
        world.cast_ray({from, dir, max, groups, sort}, hits);
        return hits;
    }

    // Passing true lets DT set the step length as long as the world's own dt is unset. With the
    // world disabled the calls change nothing.
    void steps(int n) {
        for (int i = 0; i < n; ++i) world.update(DT, true);
    }
};

TEST_F(Physics3DWorld, NewWorldHasTheDefaultSettings) {
    EXPECT_TRUE(*world.enabled);
    EXPECT_EQ(*world.gravity, glm::vec3(0.0f, -9.81f, 0.0f));
    const IntegrationParameters& p = *world.integration_parameters;
    // An empty dt means the world takes the step length given to update().
    EXPECT_FALSE(p.dt.has_value());
    EXPECT_FLOAT_EQ(p.min_ccd_dt, 0.00016666667f);
    EXPECT_EQ(p.num_solver_iterations, 4u);
    EXPECT_EQ(p.num_internal_pgs_iterations, 1u);
    EXPECT_EQ(p.min_island_size, 128u);
    EXPECT_EQ(p.num_internal_stabilization_iterations, 4u);
    // A new world counts its settings as modified from the start, which matters to the clone test:
    // there the flag has to be cleared by hand before copying.
    EXPECT_TRUE(world.enabled.is_modified() && world.gravity.is_modified() &&
                world.integration_parameters.is_modified());
}

TEST_F(Physics3DWorld, UpdateChoosesTheTimeStep) {
    struct Case {
        std::optional<float> own_dt;
        bool dt_enabled;
        float expected;
    };
    // The world's own dt wins when it is set and not zero, so 0.004 replaces DT. Zero counts as
    // unset and falls back to DT. With dt_enabled false the step is 0 whatever the own dt says.
    const Case cases[] = {
        {std::nullopt, true, DT},
        {0.0f, true, DT},
        {0.004f, true, 0.004f},
        {0.004f, false, 0.0f},
        {std::nullopt, false, 0.0f},
    };
    for (const Case& c : cases) {
        PhysicsWorld w;
        w.integration_parameters.get_mut().dt = c.own_dt;
        w.update(DT, c.dt_enabled);
        // A step of length zero still counts as a step, as the last two cases show.
        EXPECT_EQ(w.step_count, 1u);
        EXPECT_EQ(w.last_step_dt, c.expected);
    }
}

TEST_F(Physics3DWorld, DisabledWorldFreezesBodiesButAnswersRays) {
    const RigidBodyHandle ball = body(NativeBodyKind::Dynamic, {0, 5, 0});
    collider(ball, make_ball_shape(0.5f), 1);
    // Disabling comes after the ball is inserted but before any step, so the ray below also shows
    // that a new collider can be hit without a step having run.
    world.enabled.set(false);
    steps(10);
    // A disabled world does not even count the update, unlike an update with a zero time step.
    EXPECT_EQ(world.step_count, 0u);
    EXPECT_EQ(world.body_state(ball)->desc.pose.translation, glm::vec3(0, 5, 0));
    EXPECT_EQ(cast({0, 10, 0}, {0, -1, 0}, 100).size(), 1u);
}

TEST_F(Physics3DWorld, CloneTakesSettingsOnly) {
    fixed_box({0, 0, 0}, {1, 1, 1}, 1);
    world.gravity.set(glm::vec3(0, -1, 0));
    // A fresh world has its flags set as modified, so the value is changed silently and the flag
    // then cleared. That gives the copy a state that differs from a new world in both value and
    // flag, and both must arrive.
    world.enabled.set_silent(false);
    world.enabled.mark_unmodified();
    const PhysicsWorld copy(world);
    // Copying carries no bodies or colliders along, so the box inserted above is absent from the
    // copy.
    EXPECT_EQ(copy.body_count(), 0u);
    EXPECT_EQ(copy.collider_count(), 0u);
    EXPECT_EQ(*copy.gravity, glm::vec3(0, -1, 0));
    EXPECT_FALSE(*copy.enabled);
    EXPECT_FALSE(copy.enabled.is_modified());
}

TEST_F(Physics3DWorld, FieldTreeRoundTrip) {
    FieldVisitor writer;
    // Nine differs from the default of 4, so the comparison after loading cannot pass just because
    // the loaded world kept its defaults.
    world.integration_parameters.get_mut().num_solver_iterations = 9;
    // The name passed in does not become the region's name: the text is searched for
    // "PhysicsWorld" below and loading finds the data there.
    ASSERT_TRUE(world.visit("Ignored", writer));
    auto bytes = writer.save_binary_to_memory();
    ASSERT_TRUE(bytes);
    auto text = writer.save_text_to_string();
    for (const char* key : {"PhysicsWorld", "Enabled", "IntegrationParameters", "Gravity", "NumSolverIterations",
                            "NumInternalStabilizationIterations", "MinCcdDt", "Dt"})
        EXPECT_NE(text->find(key), std::string::npos) << key;

    auto reader = FieldVisitor::load_from_memory(*bytes);
    ASSERT_TRUE(reader);
    PhysicsWorld loaded;
    // The target starts with values unlike the stored ones. The stored dt is empty, so reading has
    // to clear the 0.5 rather than leave it alone, and gravity has to return to its stored value.
    loaded.integration_parameters.get_mut().dt = 0.5f;
    loaded.gravity.set(glm::vec3(1, 2, 3));
    ASSERT_TRUE(loaded.visit("PhysicsWorld", *reader));
    EXPECT_EQ(*loaded.integration_parameters, *world.integration_parameters);
    EXPECT_FALSE(loaded.integration_parameters->dt.has_value());
    EXPECT_EQ(*loaded.gravity, glm::vec3(0.0f, -9.81f, 0.0f));
}

TEST_F(Physics3DWorld, FieldTreeReadToleratesBadParametersButNotBadFlags) {
    // A stored count of the wrong type is skipped; the other keys still load.
    FieldVisitor writer;
    {
        // A region stays open while its guard object lives. The block's end closes them in reverse
        // order, which has to happen before the tree is saved.
        auto r = writer.enter_region("PhysicsWorld");
        bool enabled = false;
        InheritableValue<bool> e(enabled);
        ASSERT_TRUE(visit_field(writer, "Enabled", e));
        // From here the tree is written by hand in the layout an inheritable setting uses, with
        // Flags beside a Value region, so that one entry can have the wrong type.
        auto p = writer.enter_region("IntegrationParameters");
        std::uint8_t flags = 1;
        ASSERT_TRUE(writer.value("Flags", flags));
        auto value = writer.enter_region("Value");
        std::string wrong = "many";
        ASSERT_TRUE(writer.value("NumSolverIterations", wrong));
        std::uint32_t island = 7;
        ASSERT_TRUE(writer.value("MinIslandSize", island));
    }
    auto bytes = writer.save_binary_to_memory();
    auto reader = FieldVisitor::load_from_memory(*bytes);
    ASSERT_TRUE(reader);
    PhysicsWorld loaded;
    ASSERT_TRUE(loaded.visit("PhysicsWorld", *reader));
    EXPECT_FALSE(*loaded.enabled);
    // The text "many" cannot fill a count, so the default of 4 remains, while the island size
    // stored after it is still read as 7.
    EXPECT_EQ(loaded.integration_parameters->num_solver_iterations, 4u);
    EXPECT_EQ(loaded.integration_parameters->min_island_size, 7u);

    FieldVisitor bad;
    {
        auto r = bad.enter_region("PhysicsWorld");
        auto e = bad.enter_region("Enabled");
        std::string wrong = "yes";
        // Here both Value and Flags of a setting hold text. Unlike a bad entry inside the
        // integration parameters, this makes the whole visit fail.
        ASSERT_TRUE(bad.value("Value", wrong));
        ASSERT_TRUE(bad.value("Flags", wrong));
    }
    auto bad_reader = FieldVisitor::load_from_memory(*bad.save_binary_to_memory());
    PhysicsWorld other;
    EXPECT_FALSE(other.visit("PhysicsWorld", *bad_reader));
}

TEST_F(Physics3DWorld, ReflectionListsTheThreeSettings) {
    const auto fields = reflect_fields(world);
    // The checks below go by index, so a changed field order breaks them; the size is asserted
    // first to keep the indexing in range.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].display_name, "Enabled");
    EXPECT_EQ(fields[1].display_name, "Integration Parameters");
    EXPECT_EQ(fields[2].display_name, "Gravity");
    // The flag is cleared first so that the check after it can succeed only if setting through
    // reflection raises it. Reflection finds the field by the name "gravity", not by its display
    // name "Gravity".
    world.gravity.clear_needs_sync();
    ASSERT_TRUE(reflect_set(world, "gravity", std::any(glm::vec3(0, -1, 0))));
    EXPECT_TRUE(world.gravity.needs_sync());

    IntegrationParameters p;
    const auto pf = reflect_fields(p);
    ASSERT_EQ(pf.size(), 12u);
    EXPECT_EQ(pf[1].display_name, "Min Ccd Dt");
    // A lower bound is optional: field 8 has one at zero, field 9 has none.
    EXPECT_EQ(pf[8].min, 0.0);
    EXPECT_FALSE(pf[9].min.has_value());
}

TEST_F(Physics3DWorld, BallComesToRestOnAFloor) {
    fixed_box({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
    const RigidBodyHandle ball = body(NativeBodyKind::Dynamic, {0, 1, 0});
    collider(ball, make_ball_shape(0.25f), 2);
    // The ball's underside starts 0.75 above the floor and needs about 0.4 seconds to fall, so two
    // seconds leave time to bounce and settle.
    steps(192 * 2);
    const NativeBodyState s = *world.body_state(ball);
    // At rest the centre sits one radius, 0.25, above the floor's top face at y = 0.
    EXPECT_NEAR(s.desc.pose.translation.y, 0.25f, 0.01f);
    EXPECT_NEAR(glm::length(s.desc.lin_vel), 0.0f, 0.05f);
}

// A model's own scene never holds a body nor steps: its world answers every
// query empty, and one that starts simulating later behaves as any other.
TEST_F(Physics3DWorld, AWorldWithoutBodiesAnswersEveryQueryEmptyAndSimulatesWhenOneComes) {
    EXPECT_TRUE(cast({0, 10, 0}, {0, -1, 0}, 100).empty());
    auto any = [](const Intersection&) { return true; };
    // The predicate accepts any hit, so a false answer here can only mean that no collider was
    // met.
    EXPECT_FALSE(world.cast_ray_any({{0, 10, 0}, {0, -1, 0}, 100, {}, false}, any));
    ContactPairs pairs;
    world.contact_pairs(pairs);
    EXPECT_TRUE(pairs.pairs.empty());
    const ObjectPool<Node> nodes;
    const auto ball_shape = make_ball_shape(0.25f);
    EXPECT_FALSE(world.cast_shape(nodes, *ball_shape, NativePose{{0, 5, 0}, glm::quat(1, 0, 0, 0)}, {0, -10, 0}, 1.0f,
                                  false, {}));
    NearbyColliders near;
    near.gather(world, {-1, -1, -1}, {1, 1, 1});
    // The buffer starts with one stale entry, so finding it empty afterwards shows that the cast
    // clears it even when nothing was gathered.
    std::vector<Intersection> hits{Intersection{}};
    near.cast_ray({{0, 0.5f, 0}, {0, -1, 0}, 1, {}, true}, hits);
    EXPECT_TRUE(hits.empty());
    EXPECT_FALSE(near.may_reach_into({-1, -1, -1}, {1, 1, 1}, std::nullopt));

    // Steps before the first body, then the ball of BallComesToRestOnAFloor.
    steps(3);
    fixed_box({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
    const RigidBodyHandle ball = body(NativeBodyKind::Dynamic, {0, 1, 0});
    collider(ball, ball_shape, 2);
    // Ball and floor both lie on the ray. They are found before a step has run since their
    // insertion, though the world had already stepped while empty.
    EXPECT_EQ(cast({0, 10, 0}, {0, -1, 0}, 100).size(), 2u);
    steps(192 * 2);
    EXPECT_NEAR(world.body_state(ball)->desc.pose.translation.y, 0.25f, 0.01f);
    world.contact_pairs(pairs);
    // The same pairs object is filled again. The resting ball and the floor now make the single
    // pair.
    EXPECT_EQ(pairs.pairs.size(), 1u);
}

// The twelve triangles of a box between two corners, as maps build their
// static meshes.
SharedNativeShape box_mesh(glm::vec3 lo, glm::vec3 hi) {
    std::vector<glm::vec3> v;
    // The bits of i choose the corner: bit 0 picks x, bit 1 y and bit 2 z. Corner 5, binary 101,
    // is therefore (hi.x, lo.y, hi.z), and the triangle indices below rely on this numbering.
    for (int i = 0; i < 8; ++i) v.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    // Triangles wind so that their normals by the right-hand rule point out of the box. For 0, 2,
    // 1 the edges run along +y and +x, whose cross product is -z, outward on the low z face.
    const std::vector<IndexedTriangle> t = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                            {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return make_trimesh_shape(std::move(v), t);
}

// A small fast ball with the continuous check meets a fixed mesh thinner
// than one step's travel: it stops on the near side and leaves with the
// combined restitution of the normal speed, its sideways speed cut by
// friction. A slow one takes the very path it takes without the check.
TEST_F(Physics3DWorld, TheContinuousCheckStopsAFastBodyAtAThinMeshAsAContactWould) {
    auto floor = [](PhysicsWorld& w) {
        NativeBodyDesc d;
        d.kind = NativeBodyKind::Fixed;
        NativeColliderDesc c;
        // The slab is 0.01 thick with its top at y = 0. At 30 metres a second a body covers about
        // 0.156 in one step, some fifteen times that, so it could pass between two steps without
        // being noticed.
        c.shape = box_mesh({-5, -0.01f, -5}, {5, 0, 5});
        c.user_data = NativeUserData::from_node(node(1));
        w.insert_collider(c, w.insert_body(d));
    };
    auto drop = [](PhysicsWorld& w, bool ccd, glm::vec3 velocity) {
        NativeBodyDesc d;
        d.pose.translation = {0, 0.6f, 0};
        d.lin_vel = velocity;
        // The continuous check is the one thing that differs between the two slow runs below.
        // Restitution and friction are set on the ball alone; the floor keeps the defaults.
        d.ccd_enabled = ccd;
        const RigidBodyHandle ball = w.insert_body(d);
        NativeColliderDesc c;
        c.shape = make_ball_shape(0.029f);
        c.restitution = 0.32f;
        c.friction = 0.45f;
        c.user_data = NativeUserData::from_node(node(2));
        w.insert_collider(c, ball);
        return ball;
    };

    floor(world);
    const RigidBodyHandle fast = drop(world, true, {1, -30, 0});
    float lowest = 1.0f, impact = 0.0f;
    glm::vec3 after(0.0f);
    // The loop ends at the first upward speed, which is the state right after the bounce. From 0.6
    // the ball needs about four steps, so 40 is merely a cap should it never turn round.
    for (int i = 0; i < 40 && after.y <= 0.0f; ++i) {
        // Read before the step, so when the loop ends this is the speed the ball brought into the
        // step that stopped it, including what gravity had added by then.
        impact = -world.body_state(fast)->desc.lin_vel.y;
        steps(1);
        const NativeBodyState s = *world.body_state(fast);
        lowest = std::min(lowest, s.desc.pose.translation.y);
        after = s.desc.lin_vel;
    }
    // The lowest centre is one radius above the surface, so the ball neither sank in nor passed
    // through the slab.
    EXPECT_NEAR(lowest, 0.029f, 1e-4f);
    // Restitution 0.32 and 0 averaged; friction 0.45 and 0.5 averaged takes
    // the whole sideways metre a second.
    EXPECT_NEAR(after.y, 0.16f * impact, 0.01f * impact);
    // Friction may take up to 0.475 times the change in normal speed, about 0.475 * 1.16 * 30 =
    // 16.5 metres a second. That is far more than the 1 there is, so the sideways speed ends at
    // exactly zero.
    EXPECT_EQ(after.x, 0.0f);

    PhysicsWorld checked_world, plain_world;
    floor(checked_world);
    floor(plain_world);
    const RigidBodyHandle checked = drop(checked_world, true, {0.5f, -1, 0});
    const RigidBodyHandle plain = drop(plain_world, false, {0.5f, -1, 0});
    // Both worlds advance in lockstep and the poses must be equal to the last bit, not just close.
    // Even after the fall the ball moves less than its radius in one step, and the assertion stops
    // at the first step that differs.
    for (int i = 0; i < 192; ++i) {
        checked_world.update(DT, true);
        plain_world.update(DT, true);
        ASSERT_EQ(checked_world.body_state(checked)->desc.pose, plain_world.body_state(plain)->desc.pose)
            << "step " << i;
    }
}

TEST_F(Physics3DWorld, ContactPairsReportTheLandingImpulse) {
    fixed_box({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
    NativeBodyDesc d;
    // The ball's underside is 1 metre above the floor, which gives a landing speed near sqrt(2 *
    // 9.81) = 4.43. The last check asks for more than 4.
    d.pose.translation = {0, 1.25f, 0};
    d.user_data = NativeUserData::from_node(node(3));
    const RigidBodyHandle ball = world.insert_body(d);
    NativeColliderDesc c;
    c.shape = make_ball_shape(0.25f);
    // One kilogram.
    c.density = 1.0f / (4.0f / 3.0f * 3.14159265f * 0.25f * 0.25f * 0.25f);
    c.user_data = NativeUserData::from_node(node(2));
    world.insert_collider(c, ball);

    ContactPairs contacts;
    world.contact_pairs(contacts);
    EXPECT_TRUE(contacts.pairs.empty());
    float speed_before = 0.0f;
    float impulse = 0.0f;
    int contact_steps = 0;
    for (int i = 0; i < 192 * 2 && contact_steps < 20; ++i) {
        // Taken before the step, since the step that makes contact already changes the speed.
        const float vy = world.body_state(ball)->desc.lin_vel.y;
        steps(1);
        world.contact_pairs(contacts);
        // From the first touch on, every step counts (a bounce included).
        if (contacts.pairs.empty() && contact_steps == 0) continue;
        // The speed is kept at the first touching step only, with its sign turned so that falling
        // counts as positive. The counter then grows on steps without contact too, because gravity
        // acts during a bounce as well.
        if (contact_steps++ == 0) speed_before = -vy;
        if (contacts.pairs.empty()) continue;
        ASSERT_EQ(contacts.pairs.size(), 1u);
        const ContactPair& pair = contacts.pairs[0];
        EXPECT_TRUE((pair.collider1 == node(2) && pair.collider2 == node(1)) ||
                    (pair.collider1 == node(1) && pair.collider2 == node(2)));
        ASSERT_EQ(pair.manifold_count, 1u);
        const ContactManifold& m = contacts.manifolds_of(pair)[0];
        // The fixed box was made without a node.
        EXPECT_TRUE(m.body1 == node(3) || m.body2 == node(3));
        // Impulses are summed over the points of one step and over the steps, so a bounce and the
        // resting load that follows both end up in the total.
        for (const ContactPoint& p : contacts.points_of(m)) impulse += p.impulse;
    }
    ASSERT_GT(contact_steps, 0);
    EXPECT_TRUE(contacts.pairs[0].has_active_contact);
    // What the floor gave: the change of momentum plus the weight held meanwhile.
    const float speed_after = world.body_state(ball)->desc.lin_vel.y;
    // With a mass of 1, impulse equals change of speed. Falling at 4.4 and ending near 0 gives
    // 4.4, and twenty steps of holding the weight add 9.81 * 20 / 192, about 1.02.
    const float expected = speed_before + speed_after + 9.81f * DT * float(contact_steps);
    EXPECT_NEAR(impulse, expected, 0.05f * expected);
    EXPECT_GT(speed_before, 4.0f);
}

TEST_F(Physics3DWorld, SensorsAndGroupsKeepCollidersFromTouching) {
    struct Case {
        const char* name;
        bool sensor;
        InteractionGroups collision, solver;
        bool rests;
    };
    // The ball is a member of group 0b01 and its filter accepts everything. A floor filter of 0b10
    // shares no bit with 0b01, so one refusing side is enough to keep the two apart.
    const Case cases[] = {
        {"plain", false, {}, {}, true},
        {"sensor floor", true, {}, {}, false},
        {"collision groups apart", false, InteractionGroups::of(0b10, 0b10), {}, false},
        {"solver groups apart", false, {}, InteractionGroups::of(0b10, 0b10), false},
    };
    for (const Case& c : cases) {
        PhysicsWorld w;
        NativeBodyDesc fixed;
        fixed.kind = NativeBodyKind::Fixed;
        fixed.pose.translation = {0, -0.5f, 0};
        NativeColliderDesc floor;
        floor.shape = make_cuboid_shape({10, 0.5f, 10});
        floor.is_sensor = c.sensor;
        floor.collision_groups = c.collision;
        floor.solver_groups = c.solver;
        w.insert_collider(floor, w.insert_body(fixed));
        NativeBodyDesc ball;
        ball.pose.translation = {0, 0.5f, 0};
        NativeColliderDesc shape;
        shape.shape = make_ball_shape(0.25f);
        shape.collision_groups = InteractionGroups::of(0b01, 0xFFFFFFFF);
        shape.solver_groups = InteractionGroups::of(0b01, 0xFFFFFFFF);
        const RigidBodyHandle b = w.insert_body(ball);
        w.insert_collider(shape, b);
        for (int i = 0; i < 192; ++i) w.update(DT, true);
        // Free fall for one second from 0.5 ends near -4.4, well below the -1 asked for, so a ball
        // that was held up even briefly by the floor is easy to tell from one that was not.
        const float y = w.body_state(b)->desc.pose.translation.y;
        if (c.rests) EXPECT_NEAR(y, 0.25f, 0.01f) << c.name;
        else EXPECT_LT(y, -1.0f) << c.name;
    }
}

// Two bodies whose colliders may not touch skip the narrow phase, yet their
// overlap still holds them in one island: the restless one keeps the other
// awake, though it passes through it.
TEST_F(Physics3DWorld, BodiesWhoseCollidersMayNotTouchStillShareAnIsland) {
    fixed_box({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
    const RigidBodyHandle sleeper = body(NativeBodyKind::Dynamic, {0, 0.5f, 0});
    // With half extents of 0.5 the boxes overlap by 0.7 along x from the start. If they could
    // touch, they would push each other apart.
    const RigidBodyHandle restless = body(NativeBodyKind::Dynamic, {0.3f, 0.5f, 0});
    const ColliderHandle a = collider(sleeper, make_cuboid_shape({0.5f, 0.5f, 0.5f}), 2);
    const ColliderHandle b = collider(restless, make_cuboid_shape({0.5f, 0.5f, 0.5f}), 3);
    // Each filter leaves out just the other box's group and keeps the rest, so both boxes still
    // meet the floor, which has default groups.
    world.set_collider_collision_groups(a, InteractionGroups::of(0b01, ~0b10u));
    world.set_collider_collision_groups(b, InteractionGroups::of(0b10, ~0b01u));
    world.set_can_sleep(restless, false);
    steps(192 * 3);
    // Three seconds are enough for an undisturbed box to fall asleep, as SleepFollowsCanSleep
    // shows with boxes that stand apart. Staying awake therefore comes from the neighbour.
    EXPECT_FALSE(world.body_state(sleeper)->sleeping);
    EXPECT_NEAR(world.body_state(sleeper)->desc.pose.translation.x, 0.0f, 1e-3f) << "never pushed";
    ContactPairs contacts;
    world.contact_pairs(contacts);
    for (const ContactPair& pair : contacts.pairs)
        EXPECT_FALSE((pair.collider1 == node(2) && pair.collider2 == node(3)) ||
                     (pair.collider1 == node(3) && pair.collider2 == node(2)));
}

// A floor whose groups keep a ball out lets it sink; once the groups let
// them meet, the ball is pushed back out and rests on it.
TEST_F(Physics3DWorld, CollidersMeetFromTheStepTheirGroupsAllowIt) {
    // The floor is 10 deep, so the sinking ball is still inside it when the groups change and has
    // something to push it out.
    const ColliderHandle floor = fixed_box({0, -5.0f, 0}, {10, 5.0f, 10}, 1);
    world.set_collider_collision_groups(floor, InteractionGroups::of(0b10, 0b10));
    const RigidBodyHandle ball = body(NativeBodyKind::Dynamic, {0, 0.25f, 0});
    world.set_collider_collision_groups(collider(ball, make_ball_shape(0.25f), 2), InteractionGroups::of(0b01, 0b01));
    steps(20);
    // Twenty steps are about 0.104 seconds, in which free fall covers some 0.05, taking the centre
    // from 0.25 to about 0.2.
    EXPECT_LT(world.body_state(ball)->desc.pose.translation.y, 0.24f) << "sinks while the groups keep them apart";
    // Only the floor's groups change. The ball still accepts just 0b01, which the floor's full
    // membership now includes. Nothing moves or wakes the ball by hand.
    world.set_collider_collision_groups(floor, InteractionGroups::all());
    steps(192 * 2);
    EXPECT_NEAR(world.body_state(ball)->desc.pose.translation.y, 0.25f, 0.01f);
}

TEST_F(Physics3DWorld, KinematicBodiesFollowTheirVelocityOrTarget) {
    world.gravity.set(glm::vec3(0.0f));
    NativeBodyDesc d;
    d.kind = NativeBodyKind::KinematicVelocityBased;
    // 192 metres a second is one metre a step, so two steps bring the body to x = 2.
    d.lin_vel = {192, 0, 0};
    const RigidBodyHandle moving = world.insert_body(d);
    collider(moving, make_ball_shape(0.1f), 1);
    const RigidBodyHandle target = body(NativeBodyKind::KinematicPositionBased, {0, 5, 0});
    collider(target, make_ball_shape(0.1f), 2);
    world.set_next_kinematic_position(target, {{1, 5, 0}, glm::quat(1, 0, 0, 0)});
    // The second step shows that a reached target does not carry the body further.
    steps(2);
    EXPECT_NEAR(world.body_state(moving)->desc.pose.translation.x, 2.0f, 1e-4f);
    EXPECT_EQ(world.body_state(moving)->desc.lin_vel, glm::vec3(192, 0, 0));
    // The target is reached in one step and kept.
    EXPECT_EQ(world.body_state(target)->desc.pose.translation, glm::vec3(1, 5, 0));
}

// The narrow read a body node makes after each step answers what the whole
// state answers, for every kind of body, moving, resting, asleep or gone.
TEST_F(Physics3DWorld, BodyMotionAnswersAsTheBodyStateDoes) {
    fixed_box({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
    const RigidBodyHandle falling = body(NativeBodyKind::Dynamic, {3, 4, 0});
    collider(falling, make_ball_shape(0.25f), 2);
    const RigidBodyHandle sleeper = body(NativeBodyKind::Dynamic, {-3, 0.25f, 0});
    collider(sleeper, make_ball_shape(0.25f), 3);
    NativeBodyDesc spun;
    spun.kind = NativeBodyKind::KinematicVelocityBased;
    spun.pose = {{0, 2, 5}, glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3)))};
    spun.lin_vel = {1, 0, -2};
    spun.ang_vel = {0, 3, 0};
    const RigidBodyHandle velocity = world.insert_body(spun);
    collider(velocity, make_cuboid_shape({0.2f, 0.2f, 0.2f}), 4);
    const RigidBodyHandle target = body(NativeBodyKind::KinematicPositionBased, {0, 5, -5});
    collider(target, make_ball_shape(0.1f), 5);
    const RigidBodyHandle gone = body(NativeBodyKind::Dynamic, {0, 9, 0});
    // The removed body stays in the list below, so both reads are also compared on a stale handle,
    // where each must give no value.
    world.remove_body(gone);
    // The assertion inside returns from the lambda alone, not from the test, so the later calls
    // still run. The text in `when` tells which moment failed.
    const auto same = [&](const char* when) {
        for (const RigidBodyHandle h : {falling, sleeper, velocity, target, gone}) {
            const std::optional<NativeBodyState> state = world.body_state(h);
            const std::optional<NativeBodyMotion> motion = world.body_motion(h);
            ASSERT_EQ(state.has_value(), motion.has_value()) << when;
            if (!state) continue;
            EXPECT_EQ(state->desc.kind, motion->kind) << when;
            EXPECT_EQ(state->desc.pose, motion->pose) << when;
            EXPECT_EQ(state->desc.lin_vel, motion->lin_vel) << when;
            EXPECT_EQ(state->desc.ang_vel, motion->ang_vel) << when;
            EXPECT_EQ(state->sleeping, motion->sleeping) << when;
        }
    };
    same("before any step");
    // Moving and turning the target gives the next comparison a kinematic body that has just
    // changed its pose.
    world.set_next_kinematic_position(target, {{1, 5, -5}, glm::angleAxis(0.3f, glm::vec3(0, 1, 0))});
    steps(1);
    same("after one step");
    steps(192 * 3);
    // Without this the last comparison could pass with no sleeping body in it and leave that case
    // untested.
    ASSERT_TRUE(world.body_state(sleeper)->sleeping);
    same("with a body asleep");
}

TEST_F(Physics3DWorld, MassComesFromDensityAndAdditionalMass) {
    NativeBodyDesc d;
    d.additional_mass.mass = 1.0f;
    const RigidBodyHandle b = world.insert_body(d);
    NativeColliderDesc c;
    c.shape = make_cuboid_shape({0.5f, 0.5f, 0.5f});
    c.density = 2.0f;
    c.position.translation = {2, 0, 0};
    world.insert_collider(c, b);
    const NativeBodyState s = *world.body_state(b);
    // The box has a volume of 1, so density 2 gives mass 2, and the additional mass of 1 makes 3.
    EXPECT_FLOAT_EQ(s.mass, 3.0f);
    // The added mass is spread like the collider's, so the centre stays on it.
    EXPECT_NEAR(s.local_center_of_mass.x, 2.0f, 1e-5f);
    // The node pose is unaffected by the centre of mass.
    EXPECT_EQ(s.desc.pose.translation, glm::vec3(0.0f));
}

TEST_F(Physics3DWorld, ColliderOnAStaleBodyCreatesNothing) {
    const RigidBodyHandle b = body(NativeBodyKind::Dynamic);
    // After removal the handle still holds its old numbers but no longer names a body, which is a
    // different case from the invalid handle tried below.
    ASSERT_TRUE(world.remove_body(b));
    EXPECT_FALSE(collider(b, make_ball_shape(1), 1).is_valid());
    EXPECT_FALSE(collider(RigidBodyHandle::invalid(), make_ball_shape(1), 1).is_valid());
    EXPECT_EQ(world.collider_count(), 0u);
}

TEST_F(Physics3DWorld, RemovingABodyRemovesItsJointsAndColliders) {
    // The bodies form a chain a, b, c with b in both joints, so removing b has to take two joints
    // with it.
    const RigidBodyHandle a = body(NativeBodyKind::Dynamic);
    const RigidBodyHandle b = body(NativeBodyKind::Dynamic, {1, 0, 0});
    const RigidBodyHandle c = body(NativeBodyKind::Dynamic, {2, 0, 0});
    collider(a, make_ball_shape(0.2f), 1);
    collider(b, make_ball_shape(0.2f), 2);
    const ImpulseJointHandle ab = world.insert_joint({}, a, b, node(10));
    const ImpulseJointHandle bc = world.insert_joint({}, b, c, node(11));
    ASSERT_TRUE(ab.is_valid() && bc.is_valid());
    ASSERT_TRUE(world.remove_body(b));
    EXPECT_FALSE(world.contains_joint(ab));
    EXPECT_FALSE(world.contains_joint(bc));
    // The lookup from node to joint has to be cleared along with the joints, or it would hand out
    // a handle to a joint that is gone.
    EXPECT_FALSE(world.joint_of_node(node(10)).is_valid());
    EXPECT_FALSE(world.joint_of_node(node(11)).is_valid());
    // Two colliders were inserted and b took its own away; c never had one.
    EXPECT_EQ(world.collider_count(), 1u);
    // The remaining bodies still step and can be removed without trouble.
    steps(3);
    EXPECT_TRUE(world.remove_body(a));
    EXPECT_TRUE(world.remove_body(c));
    EXPECT_EQ(world.body_count(), 0u);
}

TEST_F(Physics3DWorld, JointAnchorsSurviveAShiftOfTheCentreOfMass) {
    const RigidBodyHandle anchor = body(NativeBodyKind::Fixed);
    const RigidBodyHandle hanging = body(NativeBodyKind::Dynamic, {1, 0, 0});
    collider(anchor, make_ball_shape(0.2f), 1);
    collider(hanging, make_ball_shape(0.2f), 2);
    NativeJointDesc weld;
    // The two frames meet at x = 0.5: the anchor at 0 plus 0.5, the hanging body at 1 minus 0.5.
    // The weld starts out satisfied and has no reason to move anything.
    weld.frame1.translation = {0.5f, 0, 0};
    weld.frame2.translation = {-0.5f, 0, 0};
    weld.locked_axes = 0b111111;
    ASSERT_TRUE(world.insert_joint(weld, anchor, hanging, node(10)).is_valid());
    // A heavy collider far from the anchor's origin moves its centre of mass.
    NativeColliderDesc heavy;
    heavy.shape = make_ball_shape(0.5f);
    heavy.density = 100.0f;
    heavy.position.translation = {0, 0, 3};
    // This must come after the joint. The anchor's centre of mass jumps to nearly z = 3, and a
    // joint that kept its frames relative to the old centre would drag the hanging body along.
    world.insert_collider(heavy, anchor);
    steps(96);
    const glm::vec3 at = world.body_state(hanging)->desc.pose.translation;
    // Without a working joint, half a second of gravity alone would drop the body about 1.2
    // metres.
    EXPECT_NEAR(glm::length(at - glm::vec3(1, 0, 0)), 0.0f, 0.02f);
}

TEST_F(Physics3DWorld, CollidersAndBodiesCanGoWhileInContact) {
    fixed_box({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
    std::vector<RigidBodyHandle> bodies;
    std::vector<ColliderHandle> second;
    for (int i = 0; i < 4; ++i) {
        // Neighbours stand 2 metres apart and do not touch. The balls start 0.05 above the floor,
        // so they are down well within the first 60 steps.
        const RigidBodyHandle b = body(NativeBodyKind::Dynamic, {float(i) * 2.0f, 0.3f, 0});
        collider(b, make_ball_shape(0.25f), 10 + i, {0, 0, -0.3f});
        second.push_back(collider(b, make_ball_shape(0.25f), 20 + i, {0, 0, 0.3f}));
        bodies.push_back(b);
    }
    steps(60);
    // Three kinds of change are made between steps, each on a body of its own: one collider
    // removed, one shape replaced and one whole body removed. The last body is left alone.
    EXPECT_TRUE(world.remove_collider(second[0], true));
    EXPECT_TRUE(world.set_collider_shape(second[1], make_cuboid_shape({0.3f, 0.3f, 0.3f})));
    EXPECT_TRUE(world.remove_body(bodies[2]));
    steps(60);
    EXPECT_EQ(world.body_count(), 4u);
    // In order: the floor, one collider left on the first body, two on the second and two on the
    // fourth. The third body took both of its own with it.
    EXPECT_EQ(world.collider_count(), 1u + 1u + 2u + 2u);
    EXPECT_GT(world.body_state(bodies[0])->desc.pose.translation.y, 0.0f);
}

TEST_F(Physics3DWorld, ForceActsForOneStep) {
    world.gravity.set(glm::vec3(0.0f));
    const RigidBodyHandle b = body(NativeBodyKind::Dynamic);
    collider(b, make_ball_shape(0.5f), 1);
    const float mass = world.body_state(b)->mass;
    // A force of mass * 192 over 1/192 of a second adds exactly 1 metre a second. It is stored
    // until the step uses it.
    ASSERT_TRUE(world.add_force(b, {mass * 192.0f, 0, 0}));
    EXPECT_EQ(world.body_state(b)->accumulated_force.x, mass * 192.0f);
    steps(1);
    EXPECT_NEAR(world.body_state(b)->desc.lin_vel.x, 1.0f, 1e-4f);
    EXPECT_EQ(world.body_state(b)->accumulated_force, glm::vec3(0.0f));
    // If the force were kept, three more steps would bring the speed to 4.
    steps(3);
    EXPECT_NEAR(world.body_state(b)->desc.lin_vel.x, 1.0f, 1e-4f);
}

TEST_F(Physics3DWorld, ActionsRespectTheBodyKind) {
    const RigidBodyHandle fixed = body(NativeBodyKind::Fixed, {-5, 0, 0});
    const RigidBodyHandle kinematic = body(NativeBodyKind::KinematicPositionBased, {5, 0, 0});
    const RigidBodyHandle dynamic = body(NativeBodyKind::Dynamic);
    // Body indices become node ids here, so the three colliders get different nodes.
    for (auto h : {fixed, kinematic, dynamic}) collider(h, make_ball_shape(0.5f), h.index + 1);
    world.gravity.set(glm::vec3(0.0f));

    // Impulses on fixed and kinematic bodies and a kinematic target on a dynamic body are wrong
    // for the kind and have no effect. The target set on the kinematic body below is the one call
    // that moves something.
    world.apply_impulse(fixed, {1, 0, 0});
    world.apply_impulse(kinematic, {1, 0, 0});
    world.set_next_kinematic_translation(dynamic, {5, 0, 0});
    world.set_next_kinematic_translation(kinematic, {0, 0, 1});
    steps(1);
    EXPECT_EQ(world.body_state(fixed)->desc.lin_vel, glm::vec3(0.0f));
    EXPECT_EQ(world.body_state(dynamic)->desc.pose.translation, glm::vec3(0.0f));
    EXPECT_EQ(world.body_state(kinematic)->desc.pose.translation, glm::vec3(0, 0, 1));
}

TEST_F(Physics3DWorld, KindChangeToFixedZeroesVelocities) {
    const RigidBodyHandle b = body(NativeBodyKind::Dynamic);
    collider(b, make_ball_shape(0.5f), 1);
    world.set_lin_vel(b, {3, 0, 0});
    world.set_body_kind(b, NativeBodyKind::Fixed);
    // The speed is gone as soon as the kind changes, with no step in between. The ten steps after
    // it run under normal gravity and must not move the body either.
    EXPECT_EQ(world.body_state(b)->desc.lin_vel, glm::vec3(0.0f));
    const glm::vec3 before = world.body_state(b)->desc.pose.translation;
    steps(10);
    EXPECT_EQ(world.body_state(b)->desc.pose.translation, before);
}

TEST_F(Physics3DWorld, SleepFollowsCanSleep) {
    fixed_box({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
    const RigidBodyHandle sleeper = body(NativeBodyKind::Dynamic, {0, 0.5f, 0});
    // Three metres apart, the boxes share no contact, so the one that may not sleep does not keep
    // the other awake. Both start at their resting height.
    const RigidBodyHandle awake = body(NativeBodyKind::Dynamic, {3, 0.5f, 0});
    collider(sleeper, make_cuboid_shape({0.5f, 0.5f, 0.5f}), 2);
    collider(awake, make_cuboid_shape({0.5f, 0.5f, 0.5f}), 3);
    world.set_can_sleep(awake, false);
    steps(192 * 3);
    EXPECT_TRUE(world.body_state(sleeper)->sleeping);
    EXPECT_FALSE(world.body_state(awake)->sleeping);
}

TEST_F(Physics3DWorld, TeleportMovesWithoutWaking) {
    fixed_box({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
    const RigidBodyHandle b = body(NativeBodyKind::Dynamic, {0, 0.5f, 0});
    collider(b, make_cuboid_shape({0.5f, 0.5f, 0.5f}), 2);
    steps(192 * 3);
    ASSERT_TRUE(world.body_state(b)->sleeping);
    // The body is moved asleep and must stay asleep, yet its collider has to follow at once for
    // the ray below to find it.
    world.set_pose(b, {{4, 0.5f, 0}, glm::quat(1, 0, 0, 0)});
    EXPECT_TRUE(world.body_state(b)->sleeping);
    EXPECT_NEAR(world.body_state(b)->desc.pose.translation.x, 4.0f, 1e-6f);
    // Ray casts see the new place at once.
    auto hits = cast({4, 5, 0}, {0, -1, 0}, 10);
    ASSERT_FALSE(hits.empty());
    // The box top at y = 1 is 4 from the ray's start and the floor is 5 away, so the sorted list
    // puts the box first.
    EXPECT_EQ(hits[0].collider, node(2));
}

TEST_F(Physics3DWorld, CombineRules) {
    using R = CoefficientCombineRule;
    struct Case {
        R a, b;
        float expected;
    };
    // When two rules differ, one takes over for both values. With 0.2 and 0.8, Min beats Average
    // and gives 0.2, Multiply gives 0.16, Max beats Min with 0.8, and ClampedSum gives 1.0.
    const Case cases[] = {
        {R::Average, R::Average, 0.5f}, {R::Min, R::Average, 0.2f},        {R::Average, R::Multiply, 0.16f},
        {R::Max, R::Min, 0.8f},         {R::ClampedSum, R::Average, 1.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(combine_coefficients(0.2f, c.a, 0.8f, c.b), c.expected);
}

TEST_F(Physics3DWorld, DebugTexts) {
    // The mask is written in lower-case hex and padded to eight digits, as the second value shows.
    EXPECT_EQ(debug_text(BitMask{0xFFFFFFF5u}), "BitMask(fffffff5)");
    EXPECT_EQ(debug_text(BitMask{1}), "BitMask(00000001)");
    EXPECT_EQ(debug_text(InteractionGroups::of(1, 2)),
              "InteractionGroups { memberships: BitMask(00000001), filter: BitMask(00000002) }");
}

// ---- ray casts ---------------------------------------------------------

TEST_F(Physics3DWorld, GroupsSelectColliders) {
    struct Case {
        std::uint32_t memberships, filter;  // the collider's
        std::uint32_t q_memberships, q_filter;
        bool hit;
    };
    // A hit needs both checks to share a bit: the collider's membership with the query's filter,
    // and the query's membership with the collider's filter. 0xFFFFFFF5 ends in 0101, so it lets
    // 0b0100 through and stops 0b0010 and 0b1000. An empty membership shares a bit with nothing.
    const Case cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, true},
        {0b0100, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF5, true},
        {0b0010, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF5, false},
        {0b1000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF5, false},  // membership outside the query's filter
        {0xFFFFFFFF, 0b0001, 0b0010, 0xFFFFFFFF, false},      // the query is outside the collider's filter
        {0b0100, 0b0001, 0b0001, 0b0100, true},
        {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        PhysicsWorld w;
        NativeBodyDesc bd;
        bd.kind = NativeBodyKind::Fixed;
        const RigidBodyHandle b = w.insert_body(bd);
        NativeColliderDesc cd;
        cd.shape = make_cuboid_shape({1, 1, 1});
        cd.collision_groups = InteractionGroups::of(c.memberships, c.filter);
        w.insert_collider(cd, b);
        std::vector<Intersection> hits;
        w.cast_ray({{0, 5, 0}, {0, -1, 0}, 10, InteractionGroups::of(c.q_memberships, c.q_filter), false}, hits);
        EXPECT_EQ(!hits.empty(), c.hit) << std::hex << c.memberships << " " << c.filter << " " << c.q_memberships
                                        << " " << c.q_filter;
    }
}

TEST_F(Physics3DWorld, RayFromInsideASolidBoxHitsAtZero) {
    fixed_box({0, 0, 0}, {1, 1, 1}, 7);
    // A proper direction, one too short to use and a plain zero must all answer alike, since the
    // origin is already inside the box.
    for (glm::vec3 dir : {glm::vec3(1, 0, 0), glm::vec3(0, 1e-8f, 0), glm::vec3(0.0f)}) {
        auto hits = cast({0.25f, 0.5f, -0.5f}, dir, 10);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].collider, node(7));
        EXPECT_EQ(hits[0].toi, 0.0f);
        EXPECT_EQ(hits[0].position, glm::vec3(0.25f, 0.5f, -0.5f));
    }
    // A zero direction reaches nothing but what contains the origin.
    EXPECT_TRUE(cast({0, 5, 0}, glm::vec3(0, 1e-8f, 0), 10).empty());
}

TEST_F(Physics3DWorld, HitsAreExactOnFlatAxisAlignedGeometry) {
    fixed_box({0, -0.5f, 0}, {5, 0.5f, 5}, 1);
    // The direction has length 2 but the hit is at 3, not 1.5, so times along the ray are
    // distances in metres whatever the length of the direction given.
    const auto hits = cast({1, 3, 1}, {0, -2, 0}, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].toi, 3.0f);
    EXPECT_EQ(hits[0].position, glm::vec3(1, 0, 1));
    EXPECT_EQ(hits[0].normal, glm::vec3(0, 1, 0));
    // The surface is 3 away and the limit 2.5, so the ray ends before reaching it.
    EXPECT_TRUE(cast({1, 3, 1}, {0, -1, 0}, 2.5f).empty());
}

TEST_F(Physics3DWorld, SortIsStableAndOptional) {
    // Two boxes share their top face; the far wall comes first in no order.
    fixed_box({5, 0, 0}, {0.5f, 0.5f, 0.5f}, 3);
    // These two boxes meet at z = 0, where the ray starts, so both contain the origin and tie at
    // time 0. The box at x = 5 went in first and is reached at 4.5.
    fixed_box({0, 0, -0.5f}, {0.5f, 0.5f, 0.5f}, 1);
    fixed_box({0, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, 2);
    auto unsorted = cast({0, 0, 0}, {1, 0, 0}, 10, false);
    ASSERT_EQ(unsorted.size(), 3u);
    auto sorted = cast({0, 0, 0}, {1, 0, 0}, 10, true);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].toi, 0.0f);
    EXPECT_EQ(sorted[1].toi, 0.0f);
    EXPECT_EQ(sorted[2].collider, node(3));
    // Equal times keep the unsorted order.
    std::vector<PoolHandle<Node>> zero_order;
    // The unsorted answer is the reference: sorting may move the far box to the end but must not
    // swap the two that tie.
    for (const auto& h : unsorted)
        if (h.toi == 0.0f) zero_order.push_back(h.collider);
    EXPECT_EQ(sorted[0].collider, zero_order[0]);
    EXPECT_EQ(sorted[1].collider, zero_order[1]);
}

TEST_F(Physics3DWorld, SensorsAreReportedAndBufferIsClearedOnAMiss) {
    const RigidBodyHandle b = body(NativeBodyKind::Dynamic, {0, 0, 0});
    NativeColliderDesc d;
    d.shape = make_ball_shape(1);
    d.is_sensor = true;
    d.user_data = NativeUserData::from_node(node(4));
    world.insert_collider(d, b);
    std::vector<Intersection> hits;
    world.cast_ray({{0, 5, 0}, {0, -1, 0}, 10, {}, true}, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, node(4));
    EXPECT_FLOAT_EQ(hits[0].toi, 4.0f);
    // The same buffer is used again while the ray points away from the ball. The old hit has to be
    // cleared by the cast itself.
    world.cast_ray({{0, 5, 0}, {0, 1, 0}, 10, {}, true}, hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(Physics3DWorld, OneHitPerTrimeshCollider) {
    // A closed box as a triangle mesh: the ray crosses two of its faces.
    std::vector<glm::vec3> v;
    for (int i = 0; i < 8; ++i) v.emplace_back(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    // These triangles wind the other way from those in box_mesh, with their normals by the
    // right-hand rule pointing inward.
    std::vector<IndexedTriangle> t = {{0, 1, 3}, {0, 3, 2}, {4, 7, 5}, {4, 6, 7}, {0, 4, 5}, {0, 5, 1},
                                      {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    collider(body(NativeBodyKind::Fixed), make_trimesh_shape(v, t), 9);
    // With x = 0.1 and z = 0.2 the ray stays off the diagonal x = z where the two triangles of a
    // face meet.
    auto hits = cast({0.1f, 5, 0.2f}, {0, -1, 0}, 20);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].toi, 4.0f);
    // The top triangles wind towards -y, so the upward normal shows that the hit reports the side
    // facing the ray rather than the winding.
    EXPECT_EQ(hits[0].normal, glm::vec3(0, 1, 0));
    // Hollow: from inside it reaches the far face.
    hits = cast({0.1f, 0, 0.2f}, {0, -1, 0}, 20);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].toi, 1.0f);
}

TEST_F(Physics3DWorld, ColliderPoseOnTheBodyIsHonoured) {
    const RigidBodyHandle b = body(NativeBodyKind::Dynamic, {10, 0, 0});
    collider(b, make_ball_shape(0.5f), 1, {0, 0, 2});
    collider(b, make_ball_shape(0.5f), 2, {0, 0, -2});
    auto hits = cast({10, 5, 2}, {0, -1, 0}, 10);
    // The second ball lies 4 metres off along z, so one hit is enough to show that the offset was
    // applied. The top of the first is at y = 0.5, 4.5 below the start.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, node(1));
    EXPECT_NEAR(hits[0].toi, 4.5f, 1e-5f);
    // Removing the first collider moves the side table entry of the second.
    world.remove_collider(ColliderHandle{0, 1}, false);
    // The second collider must still be found under its own node after the removal, and the place
    // of the first must be empty.
    hits = cast({10, 5, -2}, {0, -1, 0}, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, node(2));
    EXPECT_TRUE(cast({10, 5, 2}, {0, -1, 0}, 10).empty());
}

TEST_F(Physics3DWorld, RayCastTimeAddsUpUntilTheNextStep) {
    fixed_box({0, 0, 0}, {1, 1, 1}, 1);
    // Many casts are made so that their total is long enough for the clock to show, since a single
    // one may be too short to measure.
    for (int i = 0; i < 50; ++i) cast({0, 5, 0}, {0, -1, 0}, 10);
    const auto total = world.performance_statistics.total_ray_cast_time;
    EXPECT_GT(total.count(), 0);
    // The next step sets the total back to zero, so it covers the casts made between two steps.
    world.update(DT, true);
    EXPECT_EQ(world.performance_statistics.total_ray_cast_time.count(), 0);
    // Untimed, the casts still answer and add nothing.
    world.time_ray_casts = false;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(cast({0, 5, 0}, {0, -1, 0}, 10).size(), 1u);
    // The total was reset by the step above, so it stays at zero only if the untimed casts add
    // nothing to it.
    EXPECT_EQ(world.performance_statistics.total_ray_cast_time.count(), 0);
}

}  // namespace
}  // namespace quarn
