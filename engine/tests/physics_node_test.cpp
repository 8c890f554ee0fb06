/*
 * Drives rigid body and collider nodes through whole scene updates and compares the nodes with
 * what the physics world holds. A fixture builds a small graph, updates(n) lets the graph create,
 * change and step the library objects, and the tests then look at them through native handles,
 * downward rays and captured log lines. An edit made on a node reaches the library at the next
 * update, so tests run at least one update before they read a native handle. The last group of
 * tests needs no scene: it writes nodes and enums to a field tree, loads them back and checks
 * keys, values and the errors for unknown ids.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/collision_geometry.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/tests/physics_test_support.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/math/nearest_rotation.hpp"
#include "foundation/log/log.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace physics_node_test {

using Handle = PoolHandle<Node>;
using physics_test::TestMesh;

// A node that offers terrain heights, as terrain nodes do: one 5 x 5 chunk
// of 8 x 8 m, flat at height 2.
class TestTerrain : public NodeImpl<TestTerrain>, public CollisionHeightSource {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_test::TestTerrain";
    static Uuid type_uuid() { return Uuid::from_literal("6f1d3a52-3c1e-4f7a-9a55-2a8a3f0f1c02"); }

    // Only the base is described, and as transient; heights are left out, so they live just in the
    // node a test builds.
    void describe(Describer& d) {
        d.type(TYPE_NAME);
        d.field("base", base, meta::Transient{});
    }
    // The cast to the interface must come before the conversion to void*. With two base classes
    // the height source part can sit at another address than the node, and a caller that turns the
    // void* back into a CollisionHeightSource would otherwise read the wrong bytes. Other types go
    // to the base class.
    const void* query_component_ref(std::type_index type) const override {
        if (type == typeid(CollisionHeightSource)) return static_cast<const CollisionHeightSource*>(this);
        return NodeImpl::query_component_ref(type);
    }

    glm::uvec2 height_map_size() const override { return {5, 5}; }
    glm::vec2 chunk_size() const override { return {8, 8}; }
    bool holes_enabled() const override { return false; }
    glm::vec3 local_scale() const override { return glm::vec3(1.0f); }
    std::size_t chunk_count() const override { return 1; }
    glm::ivec2 chunk_grid_position(std::size_t) const override { return {0, 0}; }
    // Hands over the node's own vector during the call, whichever chunk is asked for. The span is
    // as long as heights is at that moment, which lets a test present a map that doesn't match
    // height_map_size().
    SourceDataState read_heights(std::size_t, const std::function<void(std::span<const float>)>& read) const override {
        read(heights);
        return SourceDataState::Loaded;
    }
    // Never calls the reader, in keeping with holes_enabled() being false.
    SourceDataState read_hole_mask(std::size_t, const std::function<void(std::span<const std::uint8_t>)>&) const override {
        return SourceDataState::Missing;
    }

    Base base;
    // 25 values for the 5 x 5 map; a test that resizes this makes the terrain inconsistent on
    // purpose.
    std::vector<float> heights = std::vector<float>(25, 2.0f);
};

// GoogleTest constructs a new fixture for each test, so scene, graph and captured lines start
// afresh. The info switch is static state of EngineLog and outlives the fixture, which is why it
// is saved and put back.
struct PhysicsScene : ::testing::Test {
    Scene scene = Scene::create();
    // Refers into scene, so it must stay declared after it: members are initialised in declaration
    // order.
    Graph& graph = scene.graph;
    log::Capture logs;
    // Read before the constructor body turns info on, so it holds the earlier setting that the
    // destructor restores.
    bool info_was_enabled = EngineLog::info_enabled();

    PhysicsScene() { EngineLog::set_info_enabled(true); }
    ~PhysicsScene() override { EngineLog::set_info_enabled(info_was_enabled); }

    // The position is local to the parent. A default handle for the parent means the node stays
    // where build() put it, and no link is made.
    Handle body(std::string_view name, RigidBodyType type, glm::vec3 at = glm::vec3(0.0f), Handle parent = {}) {
        const Handle h = RigidBodyBuilder(BaseBuilder().with_name(name).with_local_transform(
                                              TransformBuilder().with_local_position(at).build()))
                             .with_body_type(type)
                             .build(graph);
        if (parent.is_some()) graph.link_nodes(h, parent);
        return h;
    }

    // The shape is moved into the builder and the node is then linked below the given parent.
    // Nothing checks that the parent is a rigid body, which the test with a loose collider makes
    // use of.
    Handle collider(std::string_view name, Handle parent, ColliderShape shape) {
        const Handle h = ColliderBuilder(BaseBuilder().with_name(name)).with_shape(std::move(shape)).build(graph);
        graph.link_nodes(h, parent);
        return h;
    }

    // Adds a TestMesh, whose state a test can set to Pending or Loaded to steer when its geometry
    // becomes available.
    Handle mesh(std::string_view name) {
        TestMesh m;
        m.base = BaseBuilder().with_name(name).build_base();
        return graph.add_node(Node::make(std::move(m)));
    }

    // The cast result is dereferenced unchecked, here and in col(), so the handle must name a live
    // node of exactly the requested kind.
    RigidBody& rb(Handle h) { return *graph[h].cast<RigidBody>(); }
    Collider& col(Handle h) { return *graph[h].cast<Collider>(); }
    PhysicsWorld& world() { return graph.physics(); }

    void updates(int n) {
        for (int i = 0; i < n; ++i) scene.update({});
    }

    // Casts a ray of length 100 straight down through the physics world, without going through the
    // nodes. The direction has length 1, so toi is the distance in metres: from y = 5 to a floor
    // at y = 0 it is 5. Tests with several hits rely on the nearest coming first.
    std::vector<Intersection> cast_down(glm::vec3 from) {
        std::vector<Intersection> hits;
        world().cast_ray({from, {0, -1, 0}, 100, {}, true}, hits);
        return hits;
    }
};

TEST_F(PhysicsScene, BallComesToRestInATrimeshRoom) {
    const Handle floor_mesh = mesh("FloorMesh");
    const Handle room = body("Room", RigidBodyType::Static);
    const Handle floor = collider("Floor", room, TrimeshShape{{GeometrySource{floor_mesh}}});
    const Handle ball = body("Ball", RigidBodyType::Dynamic, {0, 2, 0});
    const Handle ball_collider = collider("BallCollider", ball, BallShape{0.25f});

    // One update advances 1/192 s, so this is 576 steps or three seconds, enough for the drop from
    // y = 2 and for the ball to settle.
    updates(192 * 3);

    const glm::vec3 at = graph[ball].base().global_position();
    // The body's origin is the centre of the ball, so at rest it is one radius, 0.25, above the
    // floor.
    EXPECT_NEAR(at.y, 0.25f, 0.01f);
    EXPECT_NEAR(at.x, 0.0f, 1e-3f);
    EXPECT_NEAR(glm::length(rb(ball).lin_vel()), 0.0f, 0.05f);

    // At x = z = 3 the ray passes well clear of the ball of radius 0.25 and meets the floor alone.
    // The second ray goes through the middle and must report the ball, whose top is near y = 0.5,
    // before the floor.
    auto hits = cast_down({3, 5, 3});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, floor);
    EXPECT_EQ(hits[0].toi, 5.0f);
    hits = cast_down({0, 5, 0});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider, ball_collider);
    EXPECT_EQ(hits[1].collider, floor);

    // A count of exactly one after 576 updates shows that the objects were created once and then
    // kept, rather than made again on later updates.
    for (const char* line : {"Native rigid body was created for node Room", "Native rigid body was created for node Ball",
                             "Native collider was created for node Floor",
                             "Native collider was created for node BallCollider"})
        EXPECT_EQ(logs.count(line), 1u) << line;
}

TEST_F(PhysicsScene, TrimeshWaitsForItsSurfaces) {
    const Handle floor_mesh = mesh("FloorMesh");
    // A pending source must delay the collider, not make it fail or get an empty shape.
    graph[floor_mesh].cast<TestMesh>()->state = SourceDataState::Pending;
    const Handle room = body("Room", RigidBodyType::Static);
    const Handle floor = collider("Floor", room, TrimeshShape{{GeometrySource{floor_mesh}}});
    updates(3);
    EXPECT_FALSE(col(floor).native_handle().is_valid());
    EXPECT_TRUE(cast_down({1, 5, 1}).empty());

    // Only the mesh changes here; nobody sets the collider's shape again. The next update must
    // therefore try the build again by itself.
    graph[floor_mesh].cast<TestMesh>()->state = SourceDataState::Loaded;
    updates(1);
    ASSERT_TRUE(col(floor).native_handle().is_valid());
    EXPECT_EQ(cast_down({1, 5, 1}).size(), 1u);
}

// Builds a flat 10 x 10 m quad at y = 0. The caller supplies the triangles and they aren't checked
// here, so indices outside 0 to 3 can be passed to test how baking reacts.
SurfaceData quad_surface(std::vector<TriangleDefinition> triangles) {
    const glm::vec3 corners[] = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
    // The whole buffer is zeroed first because only the position, at the start of each vertex, is
    // written below; the other attributes stay zero.
    std::vector<std::uint8_t> bytes(4 * kStaticVertexSize, 0);
    for (int i = 0; i < 4; ++i) std::memcpy(bytes.data() + i * kStaticVertexSize, &corners[i], sizeof(glm::vec3));
    auto vertices = VertexBuffer::new_with_layout(static_vertex_layout(), 4, std::move(bytes));
    return SurfaceData(std::move(*vertices), TriangleBuffer(std::move(triangles)));
}

TEST_F(PhysicsScene, MeshNodesAreBakedOnceTheirSurfacesLoad) {
    // The resource exists but has no data yet, so the mesh node can be built with a surface that
    // arrives later.
    const auto pending = SurfaceResource(UntypedResourceHandle::new_pending(
        Uuid::new_v4(), ResourceKind::external("floor.surface"), SurfaceData::static_type_uuid()));
    const Handle floor_mesh =
        MeshBuilder(BaseBuilder().with_name("FloorMesh"))
            .with_surfaces({Surface(pending, MaterialResource::new_embedded(MaterialAsset()))})
            .build(graph);
    const Handle room = body("Room", RigidBodyType::Static);
    const Handle floor = collider("Floor", room, TrimeshShape{{GeometrySource{floor_mesh}}});
    updates(2);
    EXPECT_FALSE(col(floor).native_handle().is_valid());

    // Completes the same resource the mesh already refers to. The temporary from lock() is gone at
    // the end of this statement, before the update that reads the surface.
    pending.lock()->commit_ok(std::make_unique<SurfaceData>(quad_surface({{{0, 2, 1}}, {{0, 3, 2}}})));
    updates(1);
    ASSERT_TRUE(col(floor).native_handle().is_valid());
    auto hits = cast_down({4, 3, 4});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, floor);
    EXPECT_EQ(hits[0].toi, 3.0f);
}

// One bad index is enough to refuse the whole mesh: the first triangle is valid, yet no collider
// is made. The warning counts from zero, so the second triangle, {0, 9, 2}, is reported as
// triangle 1.
TEST_F(PhysicsScene, BrokenTriangleIndicesGiveNoColliderAndAWarning) {
    const Handle floor_mesh =
        MeshBuilder(BaseBuilder().with_name("FloorMesh"))
            .with_surfaces({Surface(SurfaceResource::new_embedded(quad_surface({{{0, 2, 1}}, {{0, 9, 2}}})),
                                    MaterialResource::new_embedded(MaterialAsset()))})
            .build(graph);
    const Handle room = body("Room", RigidBodyType::Static);
    const Handle floor = collider("Floor", room, TrimeshShape{{GeometrySource{floor_mesh}}});
    updates(1);
    EXPECT_FALSE(col(floor).native_handle().is_valid());
    EXPECT_TRUE(logs.contains("Failed to create triangle mesh collider for Floor: triangle 1 of surface 0 of source 0 "
                              "uses vertex 9"));
}

TEST_F(PhysicsScene, HeightFieldsComeFromTerrains) {
    TestTerrain broken;
    broken.base = BaseBuilder().with_name("Bad").build_base();
    // Three heights where 5 x 5 = 25 are promised by height_map_size().
    broken.heights.resize(3);
    const Handle bad_terrain = graph.add_node(Node::make(std::move(broken)));
    TestTerrain good;
    good.base = BaseBuilder().with_name("Good").build_base();
    const Handle good_terrain = graph.add_node(Node::make(std::move(good)));
    const Handle ground = body("Ground", RigidBodyType::Static);
    // Both fields hang below the same body, so this also shows that a failed build doesn't stop
    // its sibling from being built.
    const Handle bad = collider("BadField", ground, HeightfieldShape{GeometrySource{bad_terrain}});
    const Handle field = collider("Field", ground, HeightfieldShape{GeometrySource{good_terrain}});
    updates(1);
    EXPECT_FALSE(col(bad).native_handle().is_valid());
    EXPECT_TRUE(logs.contains(
        "Failed to create height field collider for BadField: the height map of chunk 0 has 3 texels instead of 25"));
    ASSERT_TRUE(col(field).native_handle().is_valid());
    // The field lies at height 2, so a ray from y = 5 travels 3. The 8 m chunk is centred on the
    // collider and covers -4 to 4 on each axis, so x = 3.5 hits and x = 4.5 misses.
    auto hits = cast_down({3.5f, 5, -3.5f});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, field);
    EXPECT_EQ(hits[0].toi, 3.0f);
    EXPECT_TRUE(cast_down({4.5f, 5, 0}).empty());
}

// A source without geometry is treated differently from bad indices or an empty source list: the
// collider does get a native handle, but its shape is one that the ray doesn't meet.
TEST_F(PhysicsScene, EmptyTrimeshGetsAPlaceholderAndAWarning) {
    const Handle not_a_mesh = PivotBuilder(BaseBuilder().with_name("P")).build(graph);
    const Handle room = body("Room", RigidBodyType::Static);
    const Handle floor = collider("Floor", room, TrimeshShape{{GeometrySource{not_a_mesh}}});
    updates(1);
    EXPECT_TRUE(col(floor).native_handle().is_valid());
    EXPECT_TRUE(logs.contains("Failed to create triangle mesh collider for Floor, it has no vertices!"));
    EXPECT_TRUE(cast_down({0.5f, 5, 0.5f}).empty());
}

TEST_F(PhysicsScene, BakedMeshFollowsTheColliderFrame) {
    // A mesh scaled by 2; the collider sits 1 m along X.
    const Handle floor_mesh = mesh("FloorMesh");
    graph[floor_mesh].base_mut().local_transform_mut().set_scale(glm::vec3(2.0f));
    const Handle room = body("Room", RigidBodyType::Static);
    const Handle floor = collider("Floor", room, TrimeshShape{{GeometrySource{floor_mesh}}});
    // Set before the first update, so the mesh is baked with the collider already in its final
    // place.
    graph[floor].base_mut().local_transform_mut().set_position({1, 0, 0});
    updates(1);
    const auto state = world().collider_state(col(floor).native_handle());
    ASSERT_TRUE(state);
    const auto vertices = native_shape_vertices(*state->desc.shape);
    ASSERT_EQ(vertices.size(), 4u);
    // Baking applies the mesh's transform and then takes the collider's offset off again. The
    // corner at x = -10 becomes -10 * 2 - 1 = -21, and the one at x = 10 becomes 10 * 2 - 1 = 19;
    // z has no offset and is only doubled.
    EXPECT_EQ(vertices[0], glm::vec3(-21, 0, -20));
    EXPECT_EQ(vertices[1], glm::vec3(19, 0, 20));
    // Seen from the world, the floor is where the mesh is.
    EXPECT_EQ(cast_down({-19.5f, 5, 0}).size(), 1u);
}

// The collider is skipped without a log line; the user learns of the mistake only from validate(),
// which gives its message as an error result.
TEST_F(PhysicsScene, ColliderOutsideARigidBodyDoesNothing) {
    const Handle pivot = PivotBuilder(BaseBuilder().with_name("P")).build(graph);
    const Handle c = collider("Loose", pivot, CuboidShape{});
    updates(2);
    EXPECT_FALSE(col(c).native_handle().is_valid());
    EXPECT_FALSE(logs.contains("Native collider"));
    auto v = col(c).validate(scene);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "3D Collider must be a direct child of a 3D Rigid Body node, otherwise it will not have any effect!");
}

TEST_F(PhysicsScene, ChangingFrictionOnlyChangesFriction) {
    const Handle b = body("B", RigidBodyType::Dynamic);
    const Handle c = collider("C", b, BallShape{0.5f});
    updates(1);
    const ColliderHandle native = col(c).native_handle();
    // A copy, not a reference into the world, so it still shows the old values after the next
    // update.
    const auto before = *world().collider_state(native);
    col(c).set_friction(0.7f);
    updates(1);
    const auto after = *world().collider_state(native);
    EXPECT_EQ(after.desc.friction, 0.7f);
    // The changed mark must be cleared once the value has been handed over, or the same value
    // would be sent again on each update.
    EXPECT_FALSE(col(c).friction_value().needs_sync());
    // Same library shape: nothing was rebuilt.
    EXPECT_EQ(after.desc.shape, before.desc.shape);
    EXPECT_EQ(after.desc.restitution, before.desc.restitution);
    EXPECT_EQ(after.desc.collision_groups, before.desc.collision_groups);

    col(c).set_density(5.0f);
    updates(1);
    EXPECT_EQ(world().collider_state(native)->desc.density, 5.0f);
    // Unlike friction and density, a new shape does need a new library shape. The collider itself
    // stays, so the old handle can still be used to look it up.
    col(c).set_shape(BallShape{1.0f});
    updates(1);
    EXPECT_NE(world().collider_state(native)->desc.shape, before.desc.shape);
}

TEST_F(PhysicsScene, ForcesImpulsesAndKinds) {
    // Without gravity, the velocity of the dynamic body comes from the force alone.
    graph.physics().gravity.set(glm::vec3(0.0f));
    const Handle dynamic = body("D", RigidBodyType::Dynamic);
    collider("DC", dynamic, BallShape{0.5f});
    const Handle fixed = body("S", RigidBodyType::Static, {5, 0, 0});
    collider("SC", fixed, BallShape{0.5f});
    updates(1);
    // Can only be read after the first update, since the native body doesn't exist before it.
    const float mass = world().body_state(rb(dynamic).native_handle())->mass;

    // Chosen to give exactly 1 m/s in one step: mass * 192 / mass * (1/192 s) = 1.
    rb(dynamic).apply_force({mass * 192.0f, 0, 0});
    // An impulse on a static body must be accepted and have no effect.
    rb(fixed).apply_impulse({10, 0, 0});
    updates(1);
    EXPECT_NEAR(rb(dynamic).lin_vel().x, 1.0f, 1e-4f);
    updates(3);
    // The force acted for one step only.
    EXPECT_NEAR(rb(dynamic).lin_vel().x, 1.0f, 1e-4f);
    EXPECT_EQ(world().body_state(rb(fixed).native_handle())->desc.lin_vel, glm::vec3(0.0f));
    EXPECT_EQ(graph[fixed].base().global_position(), glm::vec3(5, 0, 0));

    // The library body loses its velocity when it becomes static, while the node keeps the value
    // it had. The two are expected to differ here, so the zero must not be read back into the
    // node.
    rb(dynamic).set_body_type(RigidBodyType::Static);
    updates(1);
    EXPECT_EQ(world().body_state(rb(dynamic).native_handle())->desc.lin_vel, glm::vec3(0.0f));
    EXPECT_NEAR(rb(dynamic).lin_vel().x, 1.0f, 1e-4f);
}

TEST_F(PhysicsScene, LocalMovesCarryTheColliderAndFailedRebuildsDropIt) {
    const Handle b = body("B", RigidBodyType::Static);
    const Handle floor_mesh = mesh("FloorMesh");
    const Handle c = collider("C", b, CuboidShape{});
    updates(1);
    const ColliderHandle first = col(c).native_handle();
    const auto shape = world().collider_state(first)->desc.shape;
    // Moving a collider node changes the pose of the library collider and keeps its handle and
    // shape. The scale set next must not reach the shape either.
    graph[c].base_mut().local_transform_mut().set_position({0, 2, 0});
    graph[c].base_mut().local_transform_mut().set_scale({3, 3, 3});
    updates(1);
    EXPECT_EQ(world().collider_state(first)->desc.position.translation, glm::vec3(0, 2, 0));
    EXPECT_EQ(world().collider_state(first)->desc.shape, shape);
    // The cuboid reaches 0.5 above its centre at y = 2, so the ray from 5 stops after 2.5. If the
    // scale of 3 counted, the top would be at 3.5 and the result 1.5. The checked at(0) turns a
    // missing hit into a failed test rather than a read past the end.
    EXPECT_FLOAT_EQ(cast_down({0, 5, 0}).at(0).toi, 2.5f);

    // A shape that cannot be built removes the library collider ...
    col(c).set_shape(TrimeshShape{});
    updates(1);
    EXPECT_FALSE(col(c).native_handle().is_valid());
    EXPECT_EQ(world().collider_count(), 0u);
    // ... and one that can brings a new one.
    col(c).set_shape(TrimeshShape{{GeometrySource{floor_mesh}}});
    updates(1);
    EXPECT_TRUE(col(c).native_handle().is_valid());
    EXPECT_EQ(world().collider_count(), 1u);
}

// The body's local transform is its world pose seen from its parent, with
// the parent moving or still and the body turning or not.
TEST_F(PhysicsScene, ReadBackFollowsTheParentAndTheTurn) {
    graph.physics().gravity.set(glm::vec3(0.0f));
    const Handle parent = PivotBuilder(BaseBuilder().with_name("P")).build(graph);
    const Handle b = body("B", RigidBodyType::Dynamic, {1, 0, 0}, parent);
    collider("C", b, BallShape{0.5f});
    updates(1);
    // Taken once and used for all steps, so the test also needs the native body to survive each
    // move of its parent.
    const RigidBodyHandle native = rb(b).native_handle();
    struct Step {
        glm::vec3 parent_at;
        float parent_yaw;
        glm::vec3 spin;
    };
    // Goes from everything still, to a turning body, to a moved parent, to a turned parent.
    // Repeated rows leave the parent where it was, so that a step with a resting parent follows
    // one in which it moved.
    const Step steps[] = {
        {{0, 0, 0}, 0.0f, {0, 0, 0}},    {{0, 0, 0}, 0.0f, {0, 3, 0}},  {{2, 0, 1}, 0.0f, {0, 3, 0}},
        {{2, 0, 1}, 0.7f, {0, 0, 0}},    {{2, 0, 1}, 0.7f, {0, 0, 0}},  {{-1, 4, 0}, 2.0f, {1, 0, 2}},
        {{-1, 4, 0}, 2.0f, {1, 0, 2}},
    };
    for (const Step& step : steps) {
        Transform& t = graph[parent].base_mut().local_transform_mut();
        t.set_position(step.parent_at);
        t.set_rotation(glm::angleAxis(step.parent_yaw, glm::vec3(0, 1, 0)));
        rb(b).set_ang_vel(step.spin);
        updates(1);
        const NativePose pose = world().body_state(native)->desc.pose;
        // World pose seen from the parent: inverse(parent) * translation * rotation. The position
        // is compared exactly below, so the node's value has to come out equal to the last bit,
        // not just close.
        const glm::mat4 local = glm::inverse(graph[parent].base().global_transform()) *
                                glm::translate(glm::mat4(1.0f), pose.translation) * glm::mat4_cast(pose.rotation);
        const Transform& got = graph[b].base().local_transform();
        EXPECT_EQ(*got.position(), glm::vec3(local[3]));
        // The product of float matrices isn't a perfect rotation, so the expected turn is the one
        // fitted to it.
        const glm::quat want = nearest_rotation(glm::mat3(local));
        // A quaternion and its negative describe the same rotation, so either sign is accepted.
        EXPECT_TRUE(*got.rotation() == want || *got.rotation() == -want);
    }
}

// A moved body gets the rotation fitted to its new global transform, also
// when a slide keeps the turn of the last move and when a turn comes back:
// the same as a world given each pose fitted afresh.
TEST_F(PhysicsScene, TeleportsCarryTheTurnFittedToEachNewTransform) {
    graph.physics().gravity.set(glm::vec3(0.0f));
    const Handle parent = PivotBuilder(BaseBuilder().with_name("P")).build(graph);
    const Handle b = body("B", RigidBodyType::KinematicPositionBased, {1, 0, 0}, parent);
    collider("C", b, BallShape{0.5f});
    updates(1);
    const RigidBodyHandle native = rb(b).native_handle();
    // Column 3 holds the translation; the upper 3 x 3 part may carry scale, which the fit removes
    // to leave a pure rotation.
    const auto fitted = [](const glm::mat4& m) { return NativePose{glm::vec3(m[3]), nearest_rotation(glm::mat3(m))}; };
    PhysicsWorld fresh;
    fresh.gravity.set(glm::vec3(0.0f));
    NativeBodyDesc d;
    d.kind = NativeBodyKind::KinematicPositionBased;
    d.pose = fitted(graph[b].base().global_transform());
    const RigidBodyHandle twin = fresh.insert_body(d);
    NativeColliderDesc c;
    c.shape = make_ball_shape(0.5f);
    fresh.insert_collider(c, twin);
    // The twin must take the same number of steps of the same length as the scene, both here and
    // in the loop; the assertion below makes sure that the two start out equal.
    fresh.update(1.0f / 192.0f, true);
    ASSERT_EQ(fresh.body_state(twin)->desc.pose, world().body_state(native)->desc.pose);
    struct Move {
        glm::vec3 at;
        float yaw;
        float parent_scale;
    };
    // The rows slide with the turn kept, turn in place, go back to an earlier turn and change the
    // parent's scale. A yaw of -0.0 equals 0.0 in a comparison but has other bits, which catches a
    // kept turn that is reused too readily. With parent scale 2, a local position of (5, 1, 0) is
    // (10, 2, 0) in the world.
    const Move moves[] = {
        {{2, 0, 0}, 0.0f, 1.0f},  {{3, 0, 0}, 0.0f, 1.0f},  {{3, 0, 0}, 0.6f, 1.0f}, {{4, 1, 0}, 0.6f, 1.0f},
        {{4, 1, 0}, -0.0f, 1.0f}, {{5, 1, 0}, 0.6f, 1.0f},  {{5, 1, 0}, 0.6f, 2.0f}, {{6, 1, 0}, 0.6f, 2.0f},
        {{6, 1, 0}, 3.1415927f, 2.0f}, {{7, 1, 0}, 3.1415927f, 1.0f},
    };
    for (const Move& move : moves) {
        graph[parent].base_mut().local_transform_mut().set_scale(glm::vec3(move.parent_scale));
        Transform& t = graph[b].base_mut().local_transform_mut();
        t.set_position(move.at);
        t.set_rotation(glm::angleAxis(move.yaw, glm::vec3(0, 1, 0)));
        updates(1);
        fresh.set_pose(twin, fitted(graph[b].base().global_transform()));
        fresh.update(1.0f / 192.0f, true);
        const NativePose got = world().body_state(native)->desc.pose;
        const NativePose want = fresh.body_state(twin)->desc.pose;
        // Compares bits, which is stricter than ==: it tells 0.0 from -0.0.
        EXPECT_EQ(0, std::memcmp(&got, &want, sizeof got)) << move.at.x << " " << move.yaw << " " << move.parent_scale;
    }
}

TEST_F(PhysicsScene, SmallMovesDoNotTeleport) {
    graph.physics().gravity.set(glm::vec3(0.0f));
    const Handle b = body("B", RigidBodyType::Dynamic, {1, 1, 1});
    collider("C", b, BallShape{0.5f});
    updates(1);
    const RigidBodyHandle native = rb(b).native_handle();
    // A change of 0.0005 m is too small to count as a move, so the native body stays at exactly
    // (1, 1, 1). This keeps tiny differences between node and body from being taken for a
    // teleport; the move to x = 3 below does go through.
    graph[b].base_mut().local_transform_mut().set_position({1.0005f, 1, 1});
    updates(1);
    EXPECT_EQ(world().body_state(native)->desc.pose.translation, glm::vec3(1, 1, 1));
    graph[b].base_mut().local_transform_mut().set_position({3, 1, 1});
    updates(1);
    EXPECT_NEAR(world().body_state(native)->desc.pose.translation.x, 3.0f, 1e-5f);
}

TEST_F(PhysicsScene, DisablingAParentRemovesBodyAndColliders) {
    const Handle group = PivotBuilder(BaseBuilder().with_name("G")).build(graph);
    const Handle b = body("B", RigidBodyType::Dynamic, {0, 3, 0}, group);
    const Handle c = collider("C", b, BallShape{0.5f});
    graph.physics().gravity.set(glm::vec3(0.0f));
    updates(1);
    // Gives the node a state worth restoring: the velocity has to outlive the library body, which
    // is destroyed when the group is disabled.
    rb(b).set_lin_vel({0, 0, 2});
    updates(1);
    ASSERT_EQ(world().body_count(), 1u);
    ASSERT_EQ(world().collider_count(), 1u);

    // Only the group's own flag is changed; the body and its collider have to notice it through
    // their parent.
    graph[group].base_mut().set_enabled(false);
    updates(1);
    EXPECT_EQ(world().body_count(), 0u);
    EXPECT_EQ(world().collider_count(), 0u);
    EXPECT_FALSE(rb(b).native_handle().is_valid());
    EXPECT_FALSE(col(c).native_handle().is_valid());

    const glm::vec3 where = graph[b].base().global_position();
    graph[group].base_mut().set_enabled(true);
    updates(1);
    ASSERT_EQ(world().body_count(), 1u);
    EXPECT_EQ(world().collider_count(), 1u);
    const auto state = world().body_state(rb(b).native_handle());
    // The update that brings the body back also steps it, so at 2 m/s it has moved on by 2/192,
    // about 0.01 m. The tolerance of 0.02 leaves room for that one step.
    EXPECT_NEAR(glm::length(state->desc.pose.translation - where), 0.0f, 0.02f);
    EXPECT_EQ(state->desc.lin_vel, glm::vec3(0, 0, 2));
}

TEST_F(PhysicsScene, RemovalLogsAndFreesTheLibraryObjects) {
    const Handle b = body("B", RigidBodyType::Dynamic);
    const Handle c = collider("C", b, BallShape{0.5f});
    updates(1);
    // Removes the body together with its collider child. The library objects must be gone as soon
    // as this returns, as no update follows before the counts are read.
    graph.remove_node(b);
    EXPECT_EQ(world().body_count(), 0u);
    EXPECT_EQ(world().collider_count(), 0u);
    EXPECT_TRUE(logs.contains("Native rigid body was removed for node: B"));
    EXPECT_TRUE(logs.contains("Native collider was removed for node: C"));
    (void)c;
}

TEST_F(PhysicsScene, APairRebuiltInSwappedSlotsCollidesAfterOneUpdate) {
    const Handle floor_mesh = mesh("FloorMesh");
    const Handle old_body = body("Old", RigidBodyType::Static);
    collider("OldFloor", old_body, TrimeshShape{{GeometrySource{floor_mesh}}});
    updates(1);
    graph.remove_node(old_body);

    // Freed slots are handed out last-freed first: the new body takes the
    // old collider's slot and the new collider the old body's, below it.
    const Handle b = body("New", RigidBodyType::Static);
    const Handle c = collider("NewFloor", b, TrimeshShape{{GeometrySource{floor_mesh}}});
    // Guards the set-up: the test means something only if the collider comes before its body in
    // slot order. The pair must then still be complete after a single update, although the
    // collider is reached first by index.
    ASSERT_LT(c.index, b.index);
    updates(1);

    EXPECT_EQ(world().body_count(), 1u);
    EXPECT_EQ(world().collider_count(), 1u);
    EXPECT_TRUE(col(c).native_handle().is_valid());
    const auto hits = cast_down({3, 5, 3});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, c);

    // Later updates leave the pair as it is.
    updates(2);
    EXPECT_EQ(world().body_count(), 1u);
    EXPECT_EQ(world().collider_count(), 1u);
    EXPECT_EQ(logs.count("Native collider was created for node NewFloor"), 1u);
}

TEST_F(PhysicsScene, ValidationMessages) {
    const Handle lonely = body("Lonely", RigidBodyType::Dynamic);
    const Handle dynamic = body("Dyn", RigidBodyType::Dynamic);
    const Handle fixed = body("Fixed", RigidBodyType::Static);
    const Handle boxed = body("Boxed", RigidBodyType::Dynamic);
    // Handles to slots that hold no node here; messages print them as the two numbers joined by a
    // colon, 40:3 and 41:1.
    const Handle dead1{40, 3}, dead2{41, 1};
    const Handle mesh_collider = collider("M", dynamic, TrimeshShape{{GeometrySource{dead1}, GeometrySource{dead2}}});
    // A static body may carry a trimesh, so the body validates although this shape has no sources.
    // The same kind of shape below the dynamic body is an error. No update runs in this test, so
    // validation works from the nodes alone.
    collider("M2", fixed, TrimeshShape{});
    collider("Box", boxed, CuboidShape{});

    EXPECT_EQ(rb(lonely).validate(scene).error(),
              "The 3D rigid body must have at least one 3D collider as a direct child node to work correctly!");
    EXPECT_EQ(rb(dynamic).validate(scene).error(),
              "The 3D rigid body is marked as dynamic, but uses the collider that cannot be dynamic. Consider making "
              "the rigid body static.");
    EXPECT_TRUE(rb(fixed).validate(scene));
    EXPECT_TRUE(rb(boxed).validate(scene));
    // Each dead source adds its own message, and they are joined with nothing in between.
    EXPECT_EQ(col(mesh_collider).validate(scene).error(),
              "Trimesh data source 40:3 handle is invalid!Trimesh data source 41:1 handle is invalid!");
}

TEST_F(PhysicsScene, UserDataHoldsTheNodeHandle) {
    // The handle's first number, 5, fills the lower 32 bits and its second, 2, the upper 32 bits.
    // node() reverses this, which is how a ray hit in the library leads back to a node.
    EXPECT_EQ(NativeUserData::from_node(Handle{5, 2}).low, 0x0000000200000005ull);
    EXPECT_EQ(NativeUserData::from_node(Handle{5, 2}).high, 0u);
    EXPECT_EQ(NativeUserData::from_node(Handle{5, 2}).node(), (Handle{5, 2}));
}

TEST_F(PhysicsScene, ClonesStartWithoutLibraryObjects) {
    const Handle b = body("B", RigidBodyType::Dynamic);
    const Handle c = collider("C", b, BallShape{0.5f});
    updates(1);
    // A copy that kept the native handle would share one library object with the original, and
    // changing or removing either node would affect both. Properties such as the shape are copied.
    const Node body_copy = graph[b].clone();
    const Node collider_copy = graph[c].clone();
    EXPECT_FALSE(body_copy.cast<RigidBody>()->native_handle().is_valid());
    EXPECT_FALSE(collider_copy.cast<Collider>()->native_handle().is_valid());
    EXPECT_EQ(collider_copy.cast<Collider>()->shape(), ColliderShape(BallShape{0.5f}));
}

// ---- field trees -------------------------------------------------------

template <class T>
std::string text_of(T& value) {
    // Takes a value that can be changed because visit_field serves both for saving and loading.
    // EXPECT is used since ASSERT can't be used in a function that returns a value.
    FieldVisitor w;
    EXPECT_TRUE(visit_field(w, "Node", value));
    return *w.save_text_to_string();
}

template <class T>
T round_trip(T& value) {
    FieldVisitor w;
    EXPECT_TRUE(visit_field(w, "Node", value));
    // Goes through the binary form into a default-made T, so a field that isn't visited shows up
    // as its default value. Tests therefore choose values that differ from the defaults.
    auto r = FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    T out{};
    EXPECT_TRUE(visit_field(*r, "Node", out));
    return out;
}

TEST(PhysicsNodeFieldTree, RigidBodyRoundTripWithItsKeys) {
    RigidBody b = RigidBodyBuilder(BaseBuilder().with_name("B"))
                      .with_lin_vel({1, 2, 3})
                      .with_body_type(RigidBodyType::KinematicVelocityBased)
                      .with_mass(4.0f)
                      .with_dominance(-3)
                      .with_mass_properties_type(RigidBodyMassPropertiesType::additional({1, 0, 0}, {2, 2, 2}))
                      .build_rigid_body();
    const std::string text = text_of(b);
    // The keys are the stored format: renaming one would make existing data unreadable even if the
    // round trip still passed. The last two come from the additional mass properties chosen above.
    for (const char* key : {"Base", "LinVel", "AngVel", "LinDamping", "AngDamping", "BodyType", "Mass",
                            "XRotationLocked", "YRotationLocked", "ZRotationLocked", "TranslationLocked",
                            "CcdEnabled", "CanSleep", "Dominance", "GravityScale", "MassPropertiesType",
                            "CenterOfMass", "PrincipalInertia"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    const RigidBody back = round_trip(b);
    EXPECT_EQ(back.lin_vel(), glm::vec3(1, 2, 3));
    EXPECT_EQ(back.body_type(), RigidBodyType::KinematicVelocityBased);
    EXPECT_EQ(back.mass(), 4.0f);
    EXPECT_EQ(back.dominance(), -3);
    EXPECT_EQ(back.mass_properties_type(), RigidBodyMassPropertiesType::additional({1, 0, 0}, {2, 2, 2}));
    EXPECT_EQ(back.base.name().view(), "B");
}

TEST(PhysicsNodeFieldTree, ColliderRoundTripWithItsKeys) {
    Collider c = ColliderBuilder(BaseBuilder().with_name("C"))
                     .with_shape(TrimeshShape{{GeometrySource{{3, 1}}, GeometrySource{{7, 2}}}})
                     .with_friction(0.25f)
                     .with_density(2.0f)
                     .with_sensor(true)
                     .with_collision_groups(InteractionGroups::of(1, 0xFFFFFFF5))
                     .with_friction_combine_rule(CoefficientCombineRule::Max)
                     .build_collider();
    const std::string text = text_of(c);
    for (const char* key : {"Shape", "Friction", "Density", "Restitution", "IsSensor", "CollisionGroups",
                            "Memberships", "Filter", "SolverGroups", "FrictionCombineRule", "RestitutionCombineRule",
                            "Sources", "Item1"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    const Collider back = round_trip(c);
    EXPECT_EQ(back.shape(), c.shape());
    EXPECT_EQ(back.friction(), 0.25f);
    EXPECT_EQ(back.density(), 2.0f);
    EXPECT_TRUE(back.is_sensor());
    EXPECT_EQ(back.collision_groups(), InteractionGroups::of(1, 0xFFFFFFF5));
    EXPECT_EQ(back.friction_combine_rule(), CoefficientCombineRule::Max);
}

TEST(PhysicsNodeFieldTree, UnknownIdsAreRefused) {
    // Writes a tree holding just the region X with an Id. The inner braces end the region before
    // the tree is saved and loaded again.
    auto tree_with_id = [](std::uint32_t id) {
        FieldVisitor w;
        {
            auto r = w.enter_region("X");
            EXPECT_TRUE(w.value("Id", id));
        }
        return *FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    };
    {
        // Reading must stop with an error that names the type and the id, rather than cast an
        // unknown number to an enum or pick some variant.
        RigidBodyType t{};
        auto r = tree_with_id(4);
        EXPECT_EQ(visit_field(r, "X", t).error().message(), "Unknown ID for type `RigidBodyType`: `4`");
    }
    {
        RigidBodyMassPropertiesType t{};
        auto r = tree_with_id(2);
        EXPECT_EQ(visit_field(r, "X", t).error().message(), "Unknown ID for type `RigidBodyMassPropertiesType`: `2`");
    }
    {
        CoefficientCombineRule t{};
        auto r = tree_with_id(5);
        EXPECT_EQ(visit_field(r, "X", t).error().message(), "Unknown ID for type `CoefficientCombineRule`: `5`");
    }
    {
        ColliderShape t{};
        auto r = tree_with_id(10);
        EXPECT_EQ(visit_field(r, "X", t).error().message(), "Unknown ID for type `ColliderShape`: `10`");
    }
}

TEST(PhysicsNodeFieldTree, ShapeIdSelectsAFreshVariant) {
    FieldVisitor w;
    {
        auto r = w.enter_region("X");
        // Id 7 stands for the trimesh variant; its fields are stored in a region named 0 inside X,
        // next to the Id.
        std::uint32_t id = 7;
        EXPECT_TRUE(w.value("Id", id));
        auto payload = w.enter_region("0");
        std::vector<GeometrySource> sources{{{2, 1}}};
        EXPECT_TRUE(visit_field(w, "Sources", sources));
    }
    auto r = *FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    // Starts as another variant on purpose: loading must replace it with the one the id names and
    // then fill in that one's fields.
    ColliderShape shape = CuboidShape{};
    ASSERT_TRUE(visit_field(r, "X", shape));
    ASSERT_TRUE(std::holds_alternative<TrimeshShape>(shape));
    EXPECT_EQ(std::get<TrimeshShape>(shape).sources, (std::vector<GeometrySource>{{{2, 1}}}));
}

}  // namespace
}  // namespace quarn
