#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <bit>
#include <limits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/nearby_colliders.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/physics/shape_cast.hpp"
#include "engine/scene/scene.hpp"
#include "engine/tests/physics_test_support.hpp"

namespace quarn {
namespace physics_nearby_colliders_test {

using Handle = PoolHandle<Node>;
using physics_test::box_mesh;
using physics_test::TestMesh;

// A corner of a level: a mesh floor, mesh walls (one turned about the
// vertical, two exactly on top of each other so that hits tie), a mesh
// step, a body with a box and a capsule, another player's capsule and a
// sensor.
struct NearbyColliders_ : ::testing::Test {
    Scene scene = Scene::create();
    Graph& graph = scene.graph;
    // Every collider but the floor, for the check that the queries meet them.
    std::vector<Handle> obstacles;
    Handle player;

    Handle body(RigidBodyType type, glm::vec3 at, glm::quat turn = glm::quat(1, 0, 0, 0)) {
        return RigidBodyBuilder(BaseBuilder().with_name("Body").with_local_transform(
                                    TransformBuilder().with_local_position(at).with_local_rotation(turn).build()))
            .with_body_type(type)
            .build(graph);
    }

    Handle collider(Handle parent, ColliderShape shape, glm::vec3 at = glm::vec3(0.0f), bool sensor = false,
                    InteractionGroups groups = {}) {
        const Handle h = ColliderBuilder(BaseBuilder().with_name("Collider").with_local_transform(
                                             TransformBuilder().with_local_position(at).build()))
                             .with_shape(std::move(shape))
                             .with_sensor(sensor)
                             .with_collision_groups(groups)
                             .build(graph);
        graph.link_nodes(h, parent);
        return h;
    }

    // What the player's own movement queries leave out.
    ShapeCastFilter player_filter() const {
        ShapeCastFilter filter;
        filter.exclude_collider = player;
        filter.flags = shape_cast_flags::EXCLUDE_SENSORS;
        return filter;
    }

    // The box the movement step gathers around feet at `at`.
    void gather_around(NearbyColliders& nearby, glm::vec3 at) {
        nearby.gather(graph.physics(), at - glm::vec3(2.9f, 0.75f, 2.9f), at + glm::vec3(2.9f, 2.55f, 2.9f));
    }

    // A mesh box between lo and hi in the frame of a body at `at`.
    Handle mesh_box(glm::vec3 at, glm::vec3 lo, glm::vec3 hi, glm::quat turn = glm::quat(1, 0, 0, 0)) {
        TestMesh m = box_mesh(lo, hi, false);
        m.base = BaseBuilder().with_name("Mesh").build_base();
        const Handle mesh = graph.add_node(Node::make(std::move(m)));
        return collider(body(RigidBodyType::Static, at, turn), TrimeshShape{{GeometrySource{mesh}}});
    }

    NearbyColliders_() {
        mesh_box({0, 0, 0}, {-20, -1, -20}, {20, 0, 20});
        obstacles.push_back(mesh_box({0, 0, 0}, {3, 0, -4}, {3.5f, 3, 4}));
        obstacles.push_back(mesh_box({0, 0, 0}, {3, 0, -4}, {3.5f, 3, 4}));
        obstacles.push_back(
            mesh_box({-2, 0, 2}, {-1, 0, -1}, {1, 3, 1}, glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0))));
        obstacles.push_back(mesh_box({0, 0, 0}, {-1, 0, -3}, {1, 0.3f, -2}));
        const Handle crate = body(RigidBodyType::Dynamic, {1.5f, 0.5f, 1.5f});
        obstacles.push_back(collider(crate, CuboidShape{{0.5f, 0.5f, 0.5f}}));
        obstacles.push_back(collider(crate, CapsuleShape{{0, 0.5f, 0}, {0, 1.5f, 0}, 0.3f}, {0.8f, 0, 0}));
        player = collider(body(RigidBodyType::KinematicPositionBased, {-1.0f, 0, -1.0f}),
                          CapsuleShape{{0, 0.4f, 0}, {0, 1.4f, 0}, 0.4f}, {}, false, InteractionGroups::of(4, ~0u));
        obstacles.push_back(player);
        obstacles.push_back(collider(body(RigidBodyType::Static, {0, 1, 2}), CuboidShape{{1, 1, 1}}, {}, true));
        GraphUpdateSwitches no_step;
        no_step.step_physics = false;
        scene.update(no_step);
    }
};

const glm::vec3 kDirections[] = {{1, 0, 0},  {0.70711f, 0, 0.70711f}, {0, 0, 1},  {-0.70711f, 0, 0.70711f},
                                 {-1, 0, 0}, {-0.70711f, 0, -0.70711f}, {0, 0, -1}, {0.70711f, 0, -0.70711f},
                                 {0, -1, 0}, {0, 1, 0},                 {0.6f, -0.8f, 0}};

std::string describe(glm::vec3 at, glm::vec3 d) {
    return "from (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ", " + std::to_string(at.z) +
           ") along (" + std::to_string(d.x) + ", " + std::to_string(d.y) + ", " + std::to_string(d.z) + ")";
}

void expect_same(const std::vector<Intersection>& nearby, const std::vector<Intersection>& world,
                 const std::string& what) {
    ASSERT_EQ(nearby.size(), world.size()) << what;
    for (std::size_t i = 0; i < world.size(); ++i) {
        EXPECT_EQ(nearby[i].collider, world[i].collider) << what << " hit " << i;
        EXPECT_EQ(nearby[i].toi, world[i].toi) << what << " hit " << i;
        EXPECT_EQ(nearby[i].normal, world[i].normal) << what << " hit " << i;
        EXPECT_EQ(nearby[i].position, world[i].position) << what << " hit " << i;
        EXPECT_EQ(nearby[i].feature, world[i].feature) << what << " hit " << i;
    }
}

void expect_same(const std::optional<ShapeCastResult>& nearby, const std::optional<ShapeCastResult>& world,
                 const std::string& what) {
    ASSERT_EQ(nearby.has_value(), world.has_value()) << what;
    if (!world) return;
    EXPECT_EQ(nearby->collider, world->collider) << what;
    EXPECT_EQ(nearby->toi, world->toi) << what;
    EXPECT_EQ(nearby->status, world->status) << what;
    EXPECT_EQ(nearby->witness1, world->witness1) << what;
    EXPECT_EQ(nearby->witness2, world->witness2) << what;
    EXPECT_EQ(nearby->normal1, world->normal1) << what;
    EXPECT_EQ(nearby->normal2, world->normal2) << what;
}

// Rays and sweeps of a player's probes from places across the corner, short
// ones inside the gathered box and long ones leaving it, give exactly the
// world's answers: the same colliders in the same order, the same bits.
TEST_F(NearbyColliders_, AnswersAsTheWorldDoes) {
    const SharedNativeShape body_shape = make_cylinder_shape(0.825f, 0.4f);
    const SharedNativeShape foot = make_cylinder_shape(0.001f, 0.28f);
    const SharedNativeShape ball = make_ball_shape(0.3f);
    ShapeCastFilter skip_player;
    skip_player.exclude_collider = player;
    skip_player.flags = shape_cast_flags::EXCLUDE_SENSORS;
    ShapeCastFilter only_player;
    only_player.groups = InteractionGroups::of(~0u, 4);
    const ShapeCastFilter* filters[] = {nullptr, &skip_player, &only_player};
    const ShapeCastFilter everything;

    NearbyColliders nearby;
    std::vector<Intersection> got, want;
    std::vector<Handle> met;
    auto meet = [&](Handle h) {
        if (std::find(met.begin(), met.end(), h) == met.end()) met.push_back(h);
    };
    // Two places gathered in turn with the same storage.
    for (const glm::vec3 centre : {glm::vec3(0.5f, 0.0f, 0.0f), glm::vec3(-1.5f, 0.15f, -1.0f)}) {
        nearby.gather(graph.physics(), centre - glm::vec3(3.2f, 1.0f, 3.2f), centre + glm::vec3(3.2f, 2.8f, 3.2f));
        for (float dx = -0.9f; dx <= 0.9f; dx += 0.45f) {
            for (float dz = -0.9f; dz <= 0.9f; dz += 0.45f) {
                const glm::vec3 at = centre + glm::vec3(dx, 0, dz);
                for (const glm::vec3& d : kDirections) {
                    for (const float up : {0.15f, 0.6f}) {
                        for (const float length : {1.9f, 8.0f}) {
                            for (const bool sorted : {true, false}) {
                                RayCastOptions ray;
                                ray.ray_origin = at + glm::vec3(0, up, 0);
                                ray.ray_direction = 2.0f * d;
                                ray.max_len = length;
                                ray.sort_results = sorted;
                                nearby.cast_ray(ray, got);
                                graph.physics().cast_ray(ray, want);
                                for (const Intersection& hit : want) meet(hit.collider);
                                expect_same(got, want, "ray " + describe(ray.ray_origin, d));
                                // Leaving the player out drops its hits and
                                // keeps the others in their order.
                                std::vector<Intersection> others = want;
                                std::erase_if(others, [&](const Intersection& hit) { return hit.collider == player; });
                                ray.exclude_collider = player;
                                nearby.cast_ray(ray, got);
                                graph.physics().cast_ray(ray, want);
                                expect_same(want, others, "world ray without the player " + describe(ray.ray_origin, d));
                                expect_same(got, others, "ray without the player " + describe(ray.ray_origin, d));
                            }
                        }
                    }
                    for (const ShapeCastFilter* f : filters) {
                        const ShapeCastFilter& filter = f ? *f : everything;
                        for (const float reach : {2.5f, 6.0f}) {
                            const glm::vec3 from = at + glm::vec3(-0.6f * d.x, 0.975f, -0.6f * d.z);
                            const NativePose pose{from, glm::quat(1, 0, 0, 0)};
                            const auto world = graph.physics().cast_shape(graph.pool(), *body_shape, pose, d, reach,
                                                                          true, filter);
                            if (world) meet(world->collider);
                            expect_same(nearby.cast_shape(graph.pool(), *body_shape, pose, d, reach, true, filter),
                                        world, "body sweep " + describe(from, d));
                            const NativePose ball_pose{at + glm::vec3(0, 0.5f, 0), glm::quat(1, 0, 0, 0)};
                            expect_same(
                                nearby.cast_shape(graph.pool(), *ball, ball_pose, d, reach, false, filter),
                                graph.physics().cast_shape(graph.pool(), *ball, ball_pose, d, reach, false, filter),
                                "ball sweep " + describe(ball_pose.translation, d));
                        }
                        for (const float vy : {-1.0f, 1.0f}) {
                            const NativePose pose{at + glm::vec3(0, 0.5f, 0), glm::quat(1, 0, 0, 0)};
                            expect_same(
                                nearby.cast_shape(graph.pool(), *foot, pose, {0, vy, 0}, 1.75f, false, filter),
                                graph.physics().cast_shape(graph.pool(), *foot, pose, {0, vy, 0}, 1.75f, false, filter),
                                "foot sweep " + describe(pose.translation, {0, vy, 0}));
                        }
                    }
                }
            }
        }
    }
    // The probes reach every obstacle, so each kind of collider was compared.
    for (const Handle h : obstacles) EXPECT_NE(std::find(met.begin(), met.end(), h), met.end());
}

// Casts of one gather that exclude one node, then another, then none, then
// the first again: each skips just what its own filter names, as the
// world's cast does, and no cast keeps skipping what an earlier one named.
TEST_F(NearbyColliders_, EachCastSkipsWhatItsOwnFilterNames) {
    const SharedNativeShape ball = make_ball_shape(0.3f);
    const Handle crate_box = obstacles[4];
    const Handle crate = graph[crate_box].base().parent();
    const Handle player_body = graph[player].base().parent();
    struct Skip {
        const char* name;
        std::optional<Handle> collider, body;
    };
    const Skip skips[] = {
        {"the player", player, std::nullopt},        {"the crate's box", crate_box, std::nullopt},
        {"nothing", std::nullopt, std::nullopt},     {"the crate", std::nullopt, crate},
        {"the player's body", std::nullopt, player_body}, {"the player and the crate", player, crate},
        {"the player again", player, std::nullopt},
    };
    // Near the player and the crate.
    const glm::vec3 centre{0.2f, 0.0f, 0.2f};
    NearbyColliders nearby;
    nearby.gather(graph.physics(), centre - glm::vec3(3.2f, 1.0f, 3.2f), centre + glm::vec3(3.2f, 2.8f, 3.2f));
    std::vector<Handle> met;
    for (int round = 0; round < 2; ++round) {
        for (const Skip& skip : skips) {
            ShapeCastFilter filter;
            filter.exclude_collider = skip.collider;
            filter.exclude_rigid_body = skip.body;
            filter.flags = shape_cast_flags::EXCLUDE_SENSORS;
            for (const glm::vec3& d : kDirections) {
                if (d.y != 0.0f) continue;
                // Above the floor and the step, at the height of the crate and
                // the player.
                const NativePose pose{centre + glm::vec3(0.0f, 0.8f, 0.0f), glm::quat(1, 0, 0, 0)};
                const auto world = graph.physics().cast_shape(graph.pool(), *ball, pose, d, 6.0f, false, filter);
                if (world && std::find(met.begin(), met.end(), world->collider) == met.end())
                    met.push_back(world->collider);
                expect_same(nearby.cast_shape(graph.pool(), *ball, pose, d, 6.0f, false, filter), world,
                            std::string("skipping ") + skip.name + ": ball sweep " + describe(pose.translation, d));
            }
        }
    }
    // The sweeps reach the player, so skipping it shows.
    EXPECT_NE(std::find(met.begin(), met.end(), player), met.end());
}

// More body shapes and directions than the casts keep set up between them,
// asked over and over in turns, so that entries are dropped and built again
// while others are found: every answer is still the world's own, so none is
// taken for a shape it was not built from.
TEST_F(NearbyColliders_, KeptSetUpsGiveTheWorldsAnswersWhenTheyOverflow) {
    std::vector<float> halves;
    std::vector<SharedNativeShape> bodies;
    // Heights and radii that repeat only in pairs with the other one changed,
    // so a set-up taken for the wrong shape changes what the sweep meets.
    for (int i = 0; i < 20; ++i) {
        halves.push_back(0.3f + 0.15f * float(i % 5));
        bodies.push_back(make_cylinder_shape(halves.back(), 0.2f + 0.2f * float(i / 5)));
    }
    std::vector<glm::vec3> directions;
    for (int i = 0; i < 32; ++i) {
        const float a = glm::radians(360.0f * float(i) / 32.0f);
        directions.emplace_back(std::cos(a), 0.0f, std::sin(a));
    }
    ShapeCastFilter filter;
    filter.exclude_collider = player;
    NearbyColliders nearby;
    int hits = 0;
    for (const glm::vec3 centre : {glm::vec3(-1.5f, 0.15f, -1.0f), glm::vec3(2.2f, 0.1f, 0.3f)}) {
        nearby.gather(graph.physics(), centre - glm::vec3(3.2f, 1.0f, 3.2f), centre + glm::vec3(3.2f, 2.8f, 3.2f));
        for (int round = 0; round < 3; ++round) {
            for (std::size_t b = 0; b < bodies.size(); b += round == 1 ? 3 : 1) {
                for (std::size_t k = 0; k < directions.size(); ++k) {
                    // Each direction from its own side step, so that some
                    // sweeps only graze the obstacles with their rims.
                    const glm::vec3& d = directions[k];
                    const float side = 0.3f * float(int(k % 7) - 3);
                    const glm::vec3 from =
                        centre + glm::vec3(-0.6f * d.x - side * d.z, 0.15f + halves[b], -0.6f * d.z + side * d.x);
                    const NativePose pose{from, glm::quat(1, 0, 0, 0)};
                    const auto world =
                        graph.physics().cast_shape(graph.pool(), *bodies[b], pose, d, 2.5f, true, filter);
                    hits += world.has_value();
                    expect_same(nearby.cast_shape(graph.pool(), *bodies[b], pose, d, 2.5f, true, filter), world,
                                "body " + std::to_string(b) + " sweep " + describe(from, d));
                }
            }
        }
    }
    // The sweeps met the obstacles, so a wrong shape would have shown.
    EXPECT_GT(hits, 0);
}

// Gathers that follow a player in small steps take their triangles from the
// walks before them, with room kept around each. A mesh moved, a mesh given
// another shape, and a mesh shape freed and made again between two gathers
// of the same place must not be answered for from what was kept.
TEST_F(NearbyColliders_, GathersThatFollowAPlayerAnswerAsTheWorldDoes) {
    const SharedNativeShape body_shape = make_cylinder_shape(0.825f, 0.4f);
    const SharedNativeShape foot = make_cylinder_shape(0.001f, 0.28f);
    const ShapeCastFilter filter = player_filter();
    NearbyColliders nearby;
    std::vector<Intersection> got, want;
    int hits = 0;
    const auto probe = [&](glm::vec3 at, const std::string& what) {
        gather_around(nearby, at);
        for (const glm::vec3& d : kDirections) {
            if (d.y != 0.0f) continue;
            for (const float up : {0.15f, 0.6f}) {
                RayCastOptions ray;
                ray.ray_origin = at + glm::vec3(0, up, 0);
                ray.ray_direction = d;
                ray.max_len = 1.9f;
                nearby.cast_ray(ray, got);
                graph.physics().cast_ray(ray, want);
                hits += int(want.size());
                expect_same(got, want, what + ": ray " + describe(ray.ray_origin, d));
            }
            const NativePose pose{at + glm::vec3(-0.6f * d.x, 0.975f, -0.6f * d.z), glm::quat(1, 0, 0, 0)};
            const auto world = graph.physics().cast_shape(graph.pool(), *body_shape, pose, d, 2.5f, true, filter);
            hits += world.has_value();
            expect_same(nearby.cast_shape(graph.pool(), *body_shape, pose, d, 2.5f, true, filter), world,
                        what + ": body sweep " + describe(pose.translation, d));
        }
        const NativePose pose{at + glm::vec3(0, 0.5f, 0), glm::quat(1, 0, 0, 0)};
        expect_same(nearby.cast_shape(graph.pool(), *foot, pose, {0, -1, 0}, 1.0f, false, filter),
                    graph.physics().cast_shape(graph.pool(), *foot, pose, {0, -1, 0}, 1.0f, false, filter),
                    what + ": foot sweep");
    };
    const auto update = [&] {
        GraphUpdateSwitches no_step;
        no_step.step_physics = false;
        scene.update(no_step);
    };
    // The step (a mesh of its own) and the turned wall.
    const Handle step = obstacles[3];
    const Handle step_body = graph[step].base().parent();
    const Handle wall = obstacles[2];
    const auto box_shape = [&](glm::vec3 lo, glm::vec3 hi) {
        TestMesh m = box_mesh(lo, hi, false);
        m.base = BaseBuilder().with_name("Mesh").build_base();
        return ColliderShape(TrimeshShape{{GeometrySource{graph.add_node(Node::make(std::move(m)))}}});
    };

    // Ten small steps towards the step and the turned wall.
    for (int i = 0; i < 10; ++i) probe({-0.4f - 0.06f * float(i), 0.0f, -0.9f + 0.04f * float(i)}, "walk");
    const glm::vec3 at{-1.0f, 0.0f, -0.5f};
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"step moved", [&] { graph[step_body].base_mut().local_transform_mut().set_position({0.3f, 0, 0.4f}); }},
        {"step moved back", [&] { graph[step_body].base_mut().local_transform_mut().set_position({0, 0, 0}); }},
        {"step moved within its body",
         [&] { graph[step].base_mut().local_transform_mut().set_position({0.3f, 0, 0.4f}); }},
        {"step moved back within its body",
         [&] { graph[step].base_mut().local_transform_mut().set_position({0, 0, 0}); }},
        {"wall given another shape",
         [&] { graph[wall].cast<Collider>()->set_shape(box_shape({-1, 0, -1}, {0.2f, 3, 0.2f})); }},
        {"step given a new shape like its first",
         [&] { graph[step].cast<Collider>()->set_shape(box_shape({-1, 0, -3}, {1, 0.3f, -2})); }},
        {"step raised", [&] { graph[step].cast<Collider>()->set_shape(box_shape({-1, 0, -3}, {1, 0.5f, -2})); }},
    };
    for (const Change& change : changes) {
        probe(at, std::string(change.name) + ", before");
        change.apply();
        update();
        probe(at, change.name);
    }
    // The probes met something, so a stale answer would have shown.
    EXPECT_GT(hits, 0);
}

// A gather that meets more meshes than are kept between gathers: the walks
// it was handed first are still what its queries read when the last ones
// are walked, in this gather and in the next ones of the same place.
TEST_F(NearbyColliders_, GathersOfMoreMeshesThanAreKeptAnswerAsTheWorldDoes) {
    // Posts on a grid over the floor, each a mesh of its own.
    for (int i = 0; i < 11; ++i)
        for (int k = 0; k < 11; ++k)
            mesh_box({-2.4f + 0.48f * float(i), 0.0f, -2.4f + 0.48f * float(k)}, {-0.08f, 0, -0.08f},
                     {0.08f, 0.4f, 0.08f});
    GraphUpdateSwitches no_step;
    no_step.step_physics = false;
    scene.update(no_step);

    const SharedNativeShape body_shape = make_cylinder_shape(0.3f, 0.15f);
    const SharedNativeShape foot = make_cylinder_shape(0.001f, 0.28f);
    const ShapeCastFilter filter = player_filter();
    NearbyColliders nearby;
    std::vector<Intersection> got, want;
    int hits = 0;
    for (const glm::vec3 at : {glm::vec3(0.1f, 0, 0.05f), glm::vec3(0.1f, 0, 0.05f), glm::vec3(-0.2f, 0, 0.3f)}) {
        gather_around(nearby, at);
        for (float dx = -2.0f; dx <= 2.0f; dx += 1.0f) {
            for (float dz = -2.0f; dz <= 2.0f; dz += 1.0f) {
                const glm::vec3 from = at + glm::vec3(dx, 0, dz);
                for (const glm::vec3& d : kDirections) {
                    if (d.y != 0.0f) continue;
                    RayCastOptions ray;
                    ray.ray_origin = from + glm::vec3(0, 0.2f, 0);
                    ray.ray_direction = d;
                    ray.max_len = 0.6f;
                    nearby.cast_ray(ray, got);
                    graph.physics().cast_ray(ray, want);
                    hits += int(want.size());
                    expect_same(got, want, "ray " + describe(ray.ray_origin, d));
                    const NativePose pose{from + glm::vec3(0, 0.35f, 0), glm::quat(1, 0, 0, 0)};
                    const auto world =
                        graph.physics().cast_shape(graph.pool(), *body_shape, pose, d, 0.6f, true, filter);
                    hits += world.has_value();
                    expect_same(nearby.cast_shape(graph.pool(), *body_shape, pose, d, 0.6f, true, filter), world,
                                "body sweep " + describe(pose.translation, d));
                }
                const NativePose pose{from + glm::vec3(0, 0.7f, 0), glm::quat(1, 0, 0, 0)};
                expect_same(nearby.cast_shape(graph.pool(), *foot, pose, {0, -1, 0}, 1.0f, false, filter),
                            graph.physics().cast_shape(graph.pool(), *foot, pose, {0, -1, 0}, 1.0f, false, filter),
                            "foot sweep " + describe(pose.translation, {0, -1, 0}));
            }
        }
    }
    // The queries met posts, so triangles read from the wrong walk would show.
    EXPECT_GT(hits, 0);
}

// An intersection by its bits, so that NaN tois compare too.
std::string bits_of(const std::optional<Intersection>& hit) {
    if (!hit) return "none";
    std::string out = std::to_string(hit->collider.index) + ":" + std::to_string(hit->collider.generation);
    const auto add = [&](float f) { out += " " + std::to_string(std::bit_cast<std::uint32_t>(f)); };
    add(hit->toi);
    for (int i = 0; i < 3; ++i) add(hit->normal[i]);
    for (int i = 0; i < 3; ++i) add(hit->position[i]);
    out += " f" + std::to_string(int(hit->feature.kind)) + ":" + std::to_string(hit->feature.index);
    return out;
}

// The first hit that counts in the world's sorted list: what the nearest
// and any-hit queries stand for.
std::optional<Intersection> first_counted(const std::vector<Intersection>& sorted,
                                          const std::function<bool(const Intersection&)>& counts) {
    for (const Intersection& hit : sorted)
        if (counts(hit)) return hit;
    return std::nullopt;
}

// The nearest and any-hit casts, of the world and of a gather, and casts of
// one collider only, give what the world's full sorted (or unsorted) list
// gives, bit for bit: across the corner, through the two walls that tie
// (the earlier of the walk keeps the tie), the sensor in front of them, the
// player excluded or not, with what counts chosen by the caller.
TEST_F(NearbyColliders_, NearestAnyAndOnlyCastsAnswerAsTheFullListDoes) {
    const Handle sensor = obstacles.back();
    const Handle first_wall = obstacles[0];
    using Counts = std::function<bool(const Intersection&)>;
    const std::pair<const char*, Counts> choices[] = {
        {"every hit", [](const Intersection&) { return true; }},
        {"no sensor", [&](const Intersection& h) { return h.collider != sensor; }},
        {"not the first wall", [&](const Intersection& h) { return h.collider != first_wall; }},
        {"nothing", [](const Intersection&) { return false; }},
    };
    NearbyColliders nearby;
    std::vector<Intersection> sorted, unsorted, got;
    int ties = 0, sensor_first = 0, nearest_hits = 0, only_hits = 0;
    for (const glm::vec3 centre : {glm::vec3(0.5f, 0.0f, 0.0f), glm::vec3(-1.5f, 0.15f, -1.0f)}) {
        nearby.gather(graph.physics(), centre - glm::vec3(3.2f, 1.0f, 3.2f), centre + glm::vec3(3.2f, 2.8f, 3.2f));
        for (float dx = -0.9f; dx <= 0.9f; dx += 0.45f) {
            for (float dz = -0.9f; dz <= 0.9f; dz += 0.45f) {
                const glm::vec3 at = centre + glm::vec3(dx, 0, dz);
                for (const glm::vec3& d : kDirections) {
                    for (const float up : {0.15f, 0.6f, 1.0f}) {
                        for (const float length : {1.9f, 8.0f}) {
                            for (const bool skip_player : {false, true}) {
                                RayCastOptions ray;
                                ray.ray_origin = at + glm::vec3(0, up, 0);
                                ray.ray_direction = 2.0f * d;
                                ray.max_len = length;
                                if (skip_player) ray.exclude_collider = player;
                                const std::string what =
                                    describe(ray.ray_origin, d) + (skip_player ? " skipping the player" : "");
                                ray.sort_results = true;
                                graph.physics().cast_ray(ray, sorted);
                                ray.sort_results = false;
                                graph.physics().cast_ray(ray, unsorted);
                                if (sorted.size() >= 2 && sorted[0].toi == sorted[1].toi) ++ties;
                                if (sorted.size() >= 2 && sorted[0].collider == sensor) ++sensor_first;
                                for (const auto& [name, counts] : choices) {
                                    const std::string at_what = what + " counting " + name;
                                    const auto want = first_counted(sorted, counts);
                                    nearest_hits += want.has_value();
                                    EXPECT_EQ(bits_of(want), bits_of(graph.physics().cast_ray_nearest(ray, counts)))
                                        << "world nearest " << at_what;
                                    EXPECT_EQ(bits_of(want), bits_of(nearby.cast_ray_nearest(ray, counts)))
                                        << "gathered nearest " << at_what;
                                    EXPECT_EQ(want.has_value(), graph.physics().cast_ray_any(ray, counts))
                                        << "world any " << at_what;
                                    EXPECT_EQ(want.has_value(), nearby.cast_ray_any(ray, counts))
                                        << "gathered any " << at_what;
                                }
                                // One collider at a time: its own hit, and
                                // nothing of the others.
                                for (const Handle only : obstacles) {
                                    std::vector<Intersection> own = unsorted;
                                    std::erase_if(own, [&](const Intersection& h) { return h.collider != only; });
                                    only_hits += int(own.size());
                                    RayCastOptions one = ray;
                                    one.only_collider = only;
                                    graph.physics().cast_ray(one, got);
                                    expect_same(got, own, "world ray of one collider " + what);
                                    nearby.cast_ray(one, got);
                                    expect_same(got, own, "gathered ray of one collider " + what);
                                    const auto every = [](const Intersection&) { return true; };
                                    EXPECT_EQ(!own.empty(), graph.physics().cast_ray_any(one, every)) << what;
                                    EXPECT_EQ(!own.empty(), nearby.cast_ray_any(one, every)) << what;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // The rays met the tie of the two walls and the sensor in front of what
    // stands behind it, so both were put to the test.
    EXPECT_GT(ties, 0);
    EXPECT_GT(sensor_first, 0);
    EXPECT_GT(nearest_hits, 0);
    EXPECT_GT(only_hits, 0);
}

// A ball of NaN radius meets every ray that reaches it at a NaN toi, which
// the sort takes for equal to every other toi, so that the list keeps an
// order of the sort's own: the nearest cast then gives that list's first
// that counts. The ball shares a body with two boxes, whose bounds lead the
// walks to it. (The gather holds no collider of NaN bounds; its answers are
// its own sorted list's.)
TEST_F(NearbyColliders_, NearestCastsThatMeetANaNTakeTheSortedListsFirst) {
    const Handle boxes = body(RigidBodyType::Static, {0.5f, 1.0f, -2.5f});
    collider(boxes, CuboidShape{{0.3f, 0.3f, 0.3f}});
    collider(boxes, BallShape{std::numeric_limits<float>::quiet_NaN()}, {0.0f, 0.0f, 0.4f});
    collider(boxes, CuboidShape{{0.3f, 0.3f, 0.3f}}, {0.0f, 0.0f, -0.8f});
    GraphUpdateSwitches no_step;
    no_step.step_physics = false;
    scene.update(no_step);
    NearbyColliders nearby;
    const glm::vec3 centre(0.5f, 0.0f, 0.0f);
    nearby.gather(graph.physics(), centre - glm::vec3(3.2f, 1.0f, 3.2f), centre + glm::vec3(3.2f, 2.8f, 3.2f));
    std::vector<Intersection> sorted;
    int unordered = 0, behind = 0, reordered = 0;
    const Handle sensor = obstacles.back();
    const auto counts = [&](const Intersection& h) { return h.collider != sensor; };
    for (float dx = -0.9f; dx <= 0.9f; dx += 0.45f) {
        for (float dz = -0.9f; dz <= 0.9f; dz += 0.45f) {
            for (const glm::vec3& d : kDirections) {
                RayCastOptions ray;
                ray.ray_origin = centre + glm::vec3(dx, 1.0f, dz);
                ray.ray_direction = d;
                ray.max_len = 8.0f;
                ray.sort_results = true;
                const std::string what = describe(ray.ray_origin, d);
                graph.physics().cast_ray(ray, sorted);
                const bool nan =
                    std::any_of(sorted.begin(), sorted.end(), [](const Intersection& h) { return std::isnan(h.toi); });
                unordered += nan;
                behind += nan && sorted.size() >= 2;
                // The nearest of the tois that are numbers, which is not
                // always what the sort puts first.
                std::optional<Intersection> nearest_number;
                for (const Intersection& h : sorted)
                    if (!std::isnan(h.toi) && counts(h) && (!nearest_number || h.toi < nearest_number->toi))
                        nearest_number = h;
                reordered += bits_of(nearest_number) != bits_of(first_counted(sorted, counts));
                EXPECT_EQ(bits_of(first_counted(sorted, counts)),
                          bits_of(graph.physics().cast_ray_nearest(ray, counts)))
                    << what;
                nearby.cast_ray(ray, sorted);
                EXPECT_EQ(bits_of(first_counted(sorted, counts)), bits_of(nearby.cast_ray_nearest(ray, counts)))
                    << what;
                // Far rays leave the gather for the world.
                ray.max_len = 30.0f;
                graph.physics().cast_ray(ray, sorted);
                EXPECT_EQ(bits_of(first_counted(sorted, counts)), bits_of(nearby.cast_ray_nearest(ray, counts)))
                    << what;
            }
        }
    }
    EXPECT_GT(unordered, 0) << "no NaN toi was met";
    EXPECT_GT(behind, 0) << "no NaN toi among other hits";
    EXPECT_GT(reordered, 0) << "the NaN never changed which hit comes first";
}

// A box is called clear only when every ray within it meets nothing but
// the excluded collider, the world's rays included; boxes by the walls,
// the crate and the player are not clear, one the gather does not hold is
// never clear.
TEST_F(NearbyColliders_, ABoxCalledClearHoldsNothingARayCanMeet) {
    NearbyColliders nearby;
    const glm::vec3 centre(0.0f, 0.0f, 0.0f);
    gather_around(nearby, centre);
    const float reach = 0.43f;
    int clear = 0, blocked = 0;
    std::vector<Intersection> hits;
    for (float dx = -2.4f; dx <= 2.4f; dx += 0.3f) {
        for (float dz = -2.4f; dz <= 2.4f; dz += 0.3f) {
            const glm::vec3 at = centre + glm::vec3(dx, 0.15f, dz);
            const glm::vec3 pad(reach + 0.01f, 0.01f, reach + 0.01f);
            if (nearby.may_reach_into(at - pad, at + pad, player)) {
                ++blocked;
                continue;
            }
            ++clear;
            for (const glm::vec3& d : kDirections) {
                if (d.y != 0.0f) continue;
                RayCastOptions ray;
                ray.ray_origin = at;
                ray.ray_direction = d;
                ray.max_len = reach;
                graph.physics().cast_ray(ray, hits);
                for (const Intersection& hit : hits)
                    EXPECT_EQ(player, hit.collider) << "ray " << describe(at, d) << " met another collider";
            }
        }
    }
    EXPECT_GT(clear, 0);
    EXPECT_GT(blocked, 0);

    // Within the player's box: clear when it is the excluded one, not
    // otherwise.
    const glm::vec3 by_player(-1.3f, 0.15f, -1.3f);
    const glm::vec3 small(0.05f, 0.01f, 0.05f);
    EXPECT_FALSE(nearby.may_reach_into(by_player - small, by_player + small, player));
    EXPECT_TRUE(nearby.may_reach_into(by_player - small, by_player + small, std::nullopt));
    // Beyond the gathered box the gather cannot tell.
    const glm::vec3 far(10.0f, 0.15f, 10.0f);
    EXPECT_TRUE(nearby.may_reach_into(far - small, far + small, player));
}

// Queries at the edge of what a gathered triangle's box lets through: along
// an edge or a face of a mesh box turned about the vertical (so that its
// mesh frame and the world differ), just inside and just outside the slack,
// and starting inside. Written in the box's frame.
struct NearbyCollidersAtEdges : ::testing::Test {
    Scene scene = Scene::create();
    Graph& graph = scene.graph;
    const glm::vec3 box_at{0.3f, 0.0f, -0.2f};
    const glm::quat box_turn = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0));

    void mesh_box(glm::vec3 at, glm::quat turn, glm::vec3 lo, glm::vec3 hi) {
        TestMesh m = box_mesh(lo, hi, false);
        m.base = BaseBuilder().with_name("Mesh").build_base();
        const Handle mesh = graph.add_node(Node::make(std::move(m)));
        const Handle body =
            RigidBodyBuilder(BaseBuilder().with_name("Body").with_local_transform(
                                 TransformBuilder().with_local_position(at).with_local_rotation(turn).build()))
                .with_body_type(RigidBodyType::Static)
                .build(graph);
        const Handle c = ColliderBuilder(BaseBuilder().with_name("Collider"))
                             .with_shape(TrimeshShape{{GeometrySource{mesh}}})
                             .build(graph);
        graph.link_nodes(c, body);
    }

    NearbyCollidersAtEdges() {
        mesh_box({0, 0, 0}, glm::quat(1, 0, 0, 0), {-8, -1, -8}, {8, 0, 8});
        mesh_box(box_at, box_turn, {-1, 0, -1}, {1, 1, 1});
        GraphUpdateSwitches no_step;
        no_step.step_physics = false;
        scene.update(no_step);
    }

    glm::vec3 place(glm::vec3 p) const { return box_at + box_turn * p; }
    glm::vec3 turn(glm::vec3 d) const { return box_turn * d; }
};

TEST_F(NearbyCollidersAtEdges, AnswersAsTheWorldDoes) {
    enum class Query { Ray, Body, Foot };
    struct Case {
        const char* name;
        Query query;
        glm::vec3 from;  // the ray's origin or the swept shape's centre
        glm::vec3 along;
        float reach;
    };
    constexpr float body_half = 0.825f, body_radius = 0.4f, foot_radius = 0.28f;
    // The body's centre height standing on the floor, and its centre's
    // distance from the box's middle when touching the side face.
    constexpr float mid = 0.15f + body_half, side = 1.0f + body_radius;
    // The foot's centre distance when its rim is over the side face.
    constexpr float rim = 1.0f + foot_radius;
    const Case cases[] = {
        {"ray along the top edge", Query::Ray, {-1.5f, 1.0f, 1.0f}, {1, 0, 0}, 1.9f},
        {"ray above the top edge within the slack", Query::Ray, {-1.5f, 1.0005f, 1.0f}, {1, 0, 0}, 1.9f},
        {"ray above the top edge beyond the slack", Query::Ray, {-1.5f, 1.002f, 1.0f}, {1, 0, 0}, 1.9f},
        {"ray beside the side edge within the slack", Query::Ray, {-1.5f, 0.5f, 1.0005f}, {1, 0, 0}, 1.9f},
        {"ray in the plane of the top face", Query::Ray, {-1.5f, 1.0f, 0.0f}, {1, 0, 0}, 1.9f},
        {"ray down the side face", Query::Ray, {1.0f, 1.5f, 0.0f}, {0, -1, 0}, 1.9f},
        {"ray ending at the side face", Query::Ray, {-2.9f, 0.5f, 0.0f}, {1, 0, 0}, 1.9f},
        {"ray from inside", Query::Ray, {0.0f, 0.5f, 0.0f}, {1, 0, 0}, 1.9f},
        {"ray across the floor's face", Query::Ray, {-1.5f, 0.0f, -2.0f}, {0, 0, -1}, 1.9f},
        {"body along the side face touching", Query::Body, {side, mid, -2.0f}, {0, 0, 1}, 2.5f},
        {"body along the side face within touch", Query::Body, {side + 0.00005f, mid, -2.0f}, {0, 0, 1}, 2.5f},
        {"body along the side face within the slack", Query::Body, {side + 0.0008f, mid, -2.0f}, {0, 0, 1}, 2.5f},
        {"body along the side face beyond the slack", Query::Body, {side + 0.003f, mid, -2.0f}, {0, 0, 1}, 2.5f},
        {"body stopping short of the side face", Query::Body, {-1.5f - side, mid, 0.0f}, {1, 0, 0}, 1.4995f},
        {"body grazing a vertical edge", Query::Body, {-2.5f, mid, side}, {1, 0, 0}, 2.5f},
        {"body over the top face", Query::Body, {-2.5f, 1.0005f + body_half, 0.0f}, {1, 0, 0}, 2.5f},
        {"body from inside", Query::Body, {0.5f, mid, 0.0f}, {1, 0, 0}, 2.5f},
        {"body standing on the floor", Query::Body, {-3.0f, body_half, -2.5f}, {1, 0, 0}, 2.5f},
        {"body above the floor within the slack", Query::Body, {-3.0f, body_half + 0.0005f, -2.5f}, {1, 0, 0}, 2.5f},
        {"foot down past the top edge within the slack", Query::Foot, {rim + 0.0005f, 1.5f, 0.0f}, {0, -1, 0}, 1.0f},
        {"foot down past the top edge beyond the slack", Query::Foot, {rim + 0.003f, 1.5f, 0.0f}, {0, -1, 0}, 1.0f},
        {"foot down onto the top face", Query::Foot, {0.0f, 1.5f, 0.0f}, {0, -1, 0}, 1.0f},
        {"foot up from the top face", Query::Foot, {0.0f, 1.0f, 0.0f}, {0, 1, 0}, 1.0f},
        {"foot down onto the floor beside the box", Query::Foot, {rim, 0.5f, 0.0f}, {0, -1, 0}, 1.0f},
    };
    const SharedNativeShape body = make_cylinder_shape(body_half, body_radius);
    const SharedNativeShape foot = make_cylinder_shape(0.001f, foot_radius);
    const ShapeCastFilter filter;

    NearbyColliders nearby;
    nearby.gather(graph.physics(), glm::vec3(-6, -1, -6), glm::vec3(6, 4, 6));
    std::vector<Intersection> got, want;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec3 from = place(c.from), along = turn(c.along);
        if (c.query == Query::Ray) {
            RayCastOptions ray;
            ray.ray_origin = from;
            ray.ray_direction = along;
            ray.max_len = c.reach;
            nearby.cast_ray(ray, got);
            graph.physics().cast_ray(ray, want);
            expect_same(got, want, describe(from, along));
            continue;
        }
        const NativeShape& shape = c.query == Query::Body ? *body : *foot;
        const NativePose pose{from, glm::quat(1, 0, 0, 0)};
        for (const bool stop_at_penetration : {true, false}) {
            expect_same(nearby.cast_shape(graph.pool(), shape, pose, along, c.reach, stop_at_penetration, filter),
                        graph.physics().cast_shape(graph.pool(), shape, pose, along, c.reach, stop_at_penetration,
                                                   filter),
                        describe(from, along));
        }
    }
}

// Meshes of many triangles each, so that a ray or a sweep passes over some
// of a mesh's triangles and meets others: a stepped floor of small cells
// (rays in its plane run along triangle edges, and drops onto a corner or
// an edge meet several triangles at one distance) and an upright zigzag
// wall whose middle quads are listed twice (hits that tie within one
// mesh). A mesh box and a cuboid stand by to be removed between gathers.
struct NearbyCollidersOfManyTriangles : ::testing::Test {
    Scene scene = Scene::create();
    Graph& graph = scene.graph;
    static constexpr int CELLS = 12;
    static constexpr float CELL = 0.5f;
    Handle floor, wall, post_body, crate_body;

    static float floor_height(int i, int k) {
        const float step = i >= 8 ? 0.4f : 0.0f;
        const float bump = k >= 9 ? 0.05f * float((i * 7 + k * 3) % 4) : 0.0f;
        return step + bump;
    }

    Handle mesh_collider(TestMesh m, glm::vec3 at, glm::quat turn, Handle* body_out = nullptr) {
        m.base = BaseBuilder().with_name("Mesh").build_base();
        const Handle mesh = graph.add_node(Node::make(std::move(m)));
        const Handle body =
            RigidBodyBuilder(BaseBuilder().with_name("Body").with_local_transform(
                                 TransformBuilder().with_local_position(at).with_local_rotation(turn).build()))
                .with_body_type(RigidBodyType::Static)
                .build(graph);
        const Handle c = ColliderBuilder(BaseBuilder().with_name("Collider"))
                             .with_shape(TrimeshShape{{GeometrySource{mesh}}})
                             .build(graph);
        graph.link_nodes(c, body);
        if (body_out) *body_out = body;
        return c;
    }

    void update() {
        GraphUpdateSwitches no_step;
        no_step.step_physics = false;
        scene.update(no_step);
    }

    NearbyCollidersOfManyTriangles() {
        TestMesh ground;
        ground.positions.clear();
        for (int i = 0; i <= CELLS; ++i)
            for (int k = 0; k <= CELLS; ++k)
                ground.positions.emplace_back(-3.0f + CELL * float(i), floor_height(i, k), -3.0f + CELL * float(k));
        const auto at = [](int i, int k) { return std::uint32_t(i * (CELLS + 1) + k); };
        for (int i = 0; i < CELLS; ++i)
            for (int k = 0; k < CELLS; ++k) {
                ground.triangles.push_back({at(i, k), at(i, k + 1), at(i + 1, k + 1)});
                ground.triangles.push_back({at(i, k), at(i + 1, k + 1), at(i + 1, k)});
            }
        floor = mesh_collider(std::move(ground), {0, 0, 0}, glm::quat(1, 0, 0, 0));

        TestMesh zigzag;
        zigzag.positions.clear();
        constexpr int COLUMNS = 13;
        for (int c = 0; c < COLUMNS; ++c)
            for (int r = 0; r < 3; ++r)
                zigzag.positions.emplace_back(-3.0f + 0.5f * float(c), 1.2f * float(r), c % 2 ? 0.3f : 0.0f);
        const auto wv = [](int c, int r) { return std::uint32_t(c * 3 + r); };
        for (int c = 0; c + 1 < COLUMNS; ++c)
            for (int r = 0; r < 2; ++r) {
                zigzag.triangles.push_back({wv(c, r), wv(c + 1, r), wv(c + 1, r + 1)});
                zigzag.triangles.push_back({wv(c, r), wv(c + 1, r + 1), wv(c, r + 1)});
            }
        for (std::size_t t = 16; t < 32; ++t) zigzag.triangles.push_back(zigzag.triangles[t]);
        wall = mesh_collider(std::move(zigzag), {0.2f, 0.0f, 1.6f},
                             glm::angleAxis(glm::radians(20.0f), glm::vec3(0, 1, 0)));

        mesh_collider(box_mesh({-0.2f, 0, -0.2f}, {0.2f, 1.5f, 0.2f}, false), {-1.0f, 0.0f, -1.0f},
                      glm::quat(1, 0, 0, 0), &post_body);
        crate_body = RigidBodyBuilder(BaseBuilder().with_name("Crate").with_local_transform(
                                          TransformBuilder().with_local_position({1.0f, 0.6f, -1.5f}).build()))
                         .with_body_type(RigidBodyType::Static)
                         .build(graph);
        const Handle crate = ColliderBuilder(BaseBuilder().with_name("CrateCollider"))
                                 .with_shape(CuboidShape{{0.4f, 0.2f, 0.4f}})
                                 .build(graph);
        graph.link_nodes(crate, crate_body);
        update();
    }
};

TEST_F(NearbyCollidersOfManyTriangles, AnswersAsTheWorldDoesAcrossRunsTiesAndRemovals) {
    const SharedNativeShape body_shape = make_cylinder_shape(0.825f, 0.4f);
    const SharedNativeShape foot = make_cylinder_shape(0.001f, 0.28f);
    const ShapeCastFilter filter;
    const auto every = [](const Intersection&) { return true; };
    const auto not_floor = [&](const Intersection& h) { return h.collider != floor; };
    const glm::vec3 diagonal = glm::normalize(glm::vec3(1, 0, 1));
    std::vector<glm::vec3> directions(std::begin(kDirections), std::end(kDirections));
    directions.push_back(diagonal);
    directions.push_back(-diagonal);
    directions.push_back(glm::normalize(glm::vec3(0.3f, -1.0f, 0.2f)));

    NearbyColliders nearby;
    std::vector<Intersection> got, want;
    int rays = 0, hits = 0, ties = 0, sweeps_hit = 0;
    // Every query from a grid of places on the cells' corners and between
    // them, around `centre`, against the world.
    const auto compare = [&](glm::vec3 centre, const std::string& when) {
        nearby.gather(graph.physics(), centre - glm::vec3(2.5f, 1.0f, 2.5f), centre + glm::vec3(2.5f, 2.8f, 2.5f));
        for (float dx = -1.5f; dx <= 1.5f; dx += 0.25f) {
            for (float dz = -1.5f; dz <= 1.5f; dz += 0.25f) {
                const glm::vec3 at = centre + glm::vec3(dx, 0.0f, dz);
                const std::string here = when + " " + describe(at, glm::vec3(0));
                // Drops onto corners (six triangles meet), edges (two) and
                // faces, from above the floor and the step.
                for (const float top : {0.0f, 0.4f, 1.0f}) {
                    for (const float length : {1.2f, 2.5f}) {
                        RayCastOptions drop;
                        drop.ray_origin = at + glm::vec3(0, top + 0.5f, 0);
                        drop.ray_direction = {0, -1, 0};
                        drop.max_len = length;
                        drop.sort_results = true;
                        nearby.cast_ray(drop, got);
                        graph.physics().cast_ray(drop, want);
                        ++rays;
                        hits += int(want.size());
                        expect_same(got, want, here + " drop");
                        EXPECT_EQ(bits_of(nearby.cast_ray_nearest(drop, every)),
                                  bits_of(graph.physics().cast_ray_nearest(drop, every)))
                            << here << " drop nearest";
                    }
                }
                // Level rays in the floor's plane (along the cells' edges
                // and diagonals), just above it and at knee and eye height.
                for (const float up : {0.0f, 0.02f, 1.0f, 1.7f}) {
                    for (const glm::vec3& d : directions) {
                        RayCastOptions ray;
                        ray.ray_origin = at + glm::vec3(0, up, 0);
                        ray.ray_direction = d;
                        ray.max_len = 1.9f;
                        const std::string what = when + " ray " + describe(ray.ray_origin, d);
                        for (const bool sorted : {true, false}) {
                            ray.sort_results = sorted;
                            nearby.cast_ray(ray, got);
                            graph.physics().cast_ray(ray, want);
                            expect_same(got, want, what);
                        }
                        ++rays;
                        hits += int(want.size());
                        if (want.size() >= 2 && want[0].toi == want[1].toi) ++ties;
                        for (const auto& counts : {std::function<bool(const Intersection&)>(every),
                                                   std::function<bool(const Intersection&)>(not_floor)}) {
                            EXPECT_EQ(bits_of(nearby.cast_ray_nearest(ray, counts)),
                                      bits_of(graph.physics().cast_ray_nearest(ray, counts)))
                                << what << " nearest";
                            EXPECT_EQ(nearby.cast_ray_any(ray, counts), graph.physics().cast_ray_any(ray, counts))
                                << what << " any";
                        }
                    }
                }
                for (const glm::vec3& d : kDirections) {
                    if (d.y != 0.0f) continue;
                    const NativePose pose{at + glm::vec3(0, 0.975f, 0), glm::quat(1, 0, 0, 0)};
                    const auto world = graph.physics().cast_shape(graph.pool(), *body_shape, pose, d, 1.0f, true,
                                                                  filter);
                    sweeps_hit += world.has_value();
                    expect_same(nearby.cast_shape(graph.pool(), *body_shape, pose, d, 1.0f, true, filter), world,
                                here + " body sweep " + describe(pose.translation, d));
                }
                const NativePose foot_pose{at + glm::vec3(0, 0.9f, 0), glm::quat(1, 0, 0, 0)};
                expect_same(nearby.cast_shape(graph.pool(), *foot, foot_pose, {0, -1, 0}, 1.0f, false, filter),
                            graph.physics().cast_shape(graph.pool(), *foot, foot_pose, {0, -1, 0}, 1.0f, false,
                                                       filter),
                            here + " foot sweep");
                // A small box clear of the floor is clear only when no
                // triangle's box reaches it.
                const glm::vec3 small(0.05f, 0.05f, 0.05f), lifted = at + glm::vec3(0, 0.8f, 0);
                const bool reach = nearby.may_reach_into(lifted - small, lifted + small, floor);
                if (!reach) {
                    RayCastOptions ray;
                    ray.ray_origin = lifted - small;
                    ray.ray_direction = glm::normalize(small);
                    ray.max_len = glm::length(2.0f * small);
                    graph.physics().cast_ray(ray, want);
                    EXPECT_TRUE(std::all_of(want.begin(), want.end(),
                                            [&](const Intersection& h) { return h.collider == floor; }))
                        << here << " called clear";
                }
            }
        }
    };
    for (const glm::vec3 centre : {glm::vec3(0.0f, 0.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.5f)}) {
        compare(centre, "first");
        // Removed between two gathers of the same place: neither is met again.
        graph.remove_node(crate_body);
        graph.remove_node(post_body);
        update();
        compare(centre, "after the removal");
        mesh_collider(box_mesh({-0.2f, 0, -0.2f}, {0.2f, 1.5f, 0.2f}, false), {-1.0f, 0.0f, -1.0f},
                      glm::quat(1, 0, 0, 0), &post_body);
        crate_body = RigidBodyBuilder(BaseBuilder().with_name("Crate").with_local_transform(
                                          TransformBuilder().with_local_position({1.0f, 0.6f, -1.5f}).build()))
                         .with_body_type(RigidBodyType::Static)
                         .build(graph);
        const Handle crate = ColliderBuilder(BaseBuilder().with_name("CrateCollider"))
                                 .with_shape(CuboidShape{{0.4f, 0.2f, 0.4f}})
                                 .build(graph);
        graph.link_nodes(crate, crate_body);
        update();
        compare(centre, "after putting them back");
    }
    // The queries met the meshes, ties among them, and the sweeps met walls.
    EXPECT_GT(rays, 1000);
    EXPECT_GT(hits, 500);
    EXPECT_GT(ties, 0);
    EXPECT_GT(sweeps_hit, 0);
}

}  // namespace physics_nearby_colliders_test
}  // namespace quarn
