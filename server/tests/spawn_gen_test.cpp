/*
 * Checks how extra spawn points are made and how one is chosen for a player. try_make_spawn tests
 * a single candidate against the physics scene and the points already taken;
 * generate_fallback_spawns proposes candidates from the authored points, and regenerate_pools does
 * so for both teams with a seed taken from the map path. pick_spawn then chooses from a side's
 * authored and fallback points by looking at where living players stand. The first tests use small
 * scenes built by hand, the last two a full server.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "server/spawn_gen.hpp"
#include "server/tests/support/test_server.hpp"

namespace spawn_gen_test {

using game::WorldPos;
using server::SpawnPoint;
using server_test_support::TestServer;
namespace sg = server::spawn_gen;

// A static box between two corners, in the scene's physics world after the
// next update.
void add_box(quarn::Scene& scene, glm::vec3 lo, glm::vec3 hi) {
    // The body sits at the middle of the two corners and the cuboid takes half the size, so
    // together they span exactly lo to hi.
    const quarn::Transform at = quarn::TransformBuilder().with_local_position((lo + hi) * 0.5f).build();
    const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("Box").with_local_transform(at))
                          .with_body_type(quarn::RigidBodyType::Static)
                          .build(scene.graph);
    const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("BoxCollider"))
                              .with_shape(quarn::CuboidShape{(hi - lo) * 0.5f})
                              .build(scene.graph);
    scene.graph.link_nodes(collider, body);
}

// Leaves height out, so two points directly above each other count as zero apart.
float horizontal(const SpawnPoint& a, const SpawnPoint& b) {
    return std::hypot(a.position.x - b.position.x, a.position.z - b.position.z);
}

TEST(SpawnGen, CandidatesNeedWallClearanceHeadroomAndSpacing) {
    // The candidate below lies on this very point and is still accepted, so the authored list
    // supplies height and yaw here and is not used for spacing.
    const std::vector<SpawnPoint> authored = {{WorldPos(0.0f, 0.0f, 0.0f), 1.0f}};
    const struct {
        const char* what;
        glm::vec3 lo, hi;
        bool accepted;
    } cases[] = {
        {"wall at 0.45 m", {0.45f, 0.0f, -2.0f}, {0.55f, 3.0f, 2.0f}, true},
        {"wall at 0.35 m", {0.35f, 0.0f, -2.0f}, {0.45f, 3.0f, 2.0f}, false},
        {"ceiling 1.85 m above the probe", {-3.0f, 1.95f, -3.0f}, {3.0f, 2.5f, 3.0f}, true},
        {"ceiling 1.75 m above the probe", {-3.0f, 1.85f, -3.0f}, {3.0f, 2.5f, 3.0f}, false},
    };
    for (const auto& c : cases) {
        // A new scene for each case, so one case's box cannot block the next.
        quarn::Scene scene = quarn::Scene::create();
        add_box(scene, c.lo, c.hi);
        // Without this update the box would not yet be in the physics world, and the blocked cases
        // would be accepted.
        scene.update(quarn::GraphUpdateSwitches{});
        // The list of taken points is empty, so only the box can cause a refusal. The ceiling
        // cases put the probe 0.1 m above the floor: an underside at 1.95 is 1.85 m above it.
        const auto got = sg::try_make_spawn(scene.graph, WorldPos(0.0f, 0.0f, 0.0f), {}, authored);
        EXPECT_EQ(got.has_value(), c.accepted) << c.what;
    }

    const quarn::Scene open = quarn::Scene::create();
    // The two points lie on either side of the 0.88 m spacing. They are 5 m up, so the refusal of
    // the nearer one also shows that only horizontal distance counts.
    const std::vector<SpawnPoint> near = {{WorldPos(0.87f, 5.0f, 0.0f), 0.0f}};
    const std::vector<SpawnPoint> far = {{WorldPos(0.89f, 5.0f, 0.0f), 0.0f}};
    EXPECT_FALSE(sg::try_make_spawn(open.graph, WorldPos(0.0f, 0.0f, 0.0f), near, authored));
    const auto made = sg::try_make_spawn(open.graph, WorldPos(0.0f, 3.0f, 0.0f), far, authored);
    ASSERT_TRUE(made);
    // Height and yaw come from the nearest authored point.
    EXPECT_EQ(*made, (SpawnPoint{WorldPos(0.0f, 0.0f, 0.0f), 1.0f}));
}

TEST(SpawnGen, BlendsComeFirstThenRingsFromTheSeedsAngle) {
    const quarn::Scene open = quarn::Scene::create();
    const std::vector<SpawnPoint> two = {{WorldPos(0.0f, 0.0f, 0.0f), 0.0f}, {WorldPos(10.0f, 0.0f, 0.0f), 0.0f}};
    // Five points are wanted and two are authored, so three are made, at 0.33, 0.5 and 0.67 of the
    // 10 m between them.
    const auto blends = sg::generate_fallback_spawns(open.graph, two, 5, 0);
    ASSERT_EQ(blends.size(), 3u);
    EXPECT_FLOAT_EQ(blends[0].position.x, 3.3f);
    EXPECT_FLOAT_EQ(blends[1].position.x, 5.0f);
    EXPECT_FLOAT_EQ(blends[2].position.x, 6.7f);
    // Two authored points already cover a request for two, and with no authored points there is
    // nothing to build from; both give an empty list.
    EXPECT_TRUE(sg::generate_fallback_spawns(open.graph, two, 2, 0).empty());
    EXPECT_TRUE(sg::generate_fallback_spawns(open.graph, {}, 5, 0).empty());

    // One authored point: the first ring point sits at the seed's angle.
    const std::vector<SpawnPoint> one = {{WorldPos(1.0f, 2.0f, 3.0f), 0.5f}};
    const struct {
        std::uint64_t seed;
        // The angle is the seed modulo 360, so 721 gives 1 degree.
        float degrees;
    } cases[] = {{0, 0.0f}, {90, 90.0f}, {359, 359.0f}, {360, 0.0f}, {721, 1.0f}};
    for (const auto& c : cases) {
        const auto got = sg::generate_fallback_spawns(open.graph, one, 2, c.seed);
        // A single authored point has no partner to blend with, so the one missing point has to
        // come from the ring.
        ASSERT_EQ(got.size(), 1u);
        const float theta = glm::radians(c.degrees);
        // The ring's radius is 2.4 m around the authored point at x = 1, z = 3. Seed 90 therefore
        // lands at x = 1, z = 5.4, keeping the authored height and yaw.
        EXPECT_NEAR(got[0].position.x, 1.0f + 2.4f * std::cos(theta), 1e-4f) << c.seed;
        EXPECT_NEAR(got[0].position.z, 3.0f + 2.4f * std::sin(theta), 1e-4f) << c.seed;
        EXPECT_EQ(got[0].position.y, 2.0f);
        EXPECT_EQ(got[0].yaw, 0.5f);
    }
}

TEST(SpawnGen, BlueRingsStartOneDegreeOnFromRed) {
    // A path whose seed is 359 degrees round gives Blue 0 degrees.
    std::string path;
    // Tries generated names until one has the wanted angle, so the test does not depend on the
    // seed of one particular path.
    for (int i = 0; sg::seed_of_map_path(path) % 360 != 359; ++i) path = "maps/m" + std::to_string(i) + ".glb";
    game::game_state::GameState state;
    state.red_spawns = {{WorldPos(0.0f, 0.0f, 0.0f), 0.0f}};
    // Both teams start from the same point, which leaves the angle as the only difference between
    // their results.
    state.blue_spawns = state.red_spawns;
    const quarn::Scene open = quarn::Scene::create();
    sg::regenerate_pools(open.graph, state, 2, path);
    ASSERT_EQ(state.red_fallback_spawns.size(), 1u);
    ASSERT_EQ(state.blue_fallback_spawns.size(), 1u);
    // At 359 degrees x is about 2.3996, which is 0.0004 short of 2.4. The tolerance of 0.0001 is
    // tight enough to tell Red's point from Blue's.
    EXPECT_NEAR(state.red_fallback_spawns[0].position.x, 2.4f * std::cos(glm::radians(359.0f)), 1e-4f);
    EXPECT_NEAR(state.blue_fallback_spawns[0].position.x, 2.4f, 1e-4f);
    EXPECT_NEAR(state.blue_fallback_spawns[0].position.z, 0.0f, 1e-4f);
}

TEST(NetServerSpawns, TheExampleMapGetsFullEqualPoolsSpacedApart) {
    auto config = server_test_support::test_config();
    config.team_size = 8;
    TestServer server(config);
    server.loop();
    auto& state = server->game_state;
    // These are copies, because regenerate_pools below overwrites the pools they are compared
    // with.
    const auto red = state.red_fallback_spawns;
    const auto blue = state.blue_fallback_spawns;
    EXPECT_EQ(red.size(), 3u);
    EXPECT_EQ(blue.size(), 3u);
    sg::regenerate_pools(server->scene.graph, state, 8, server->map_path);
    // The same path and team size must give the same points again, and the pools must be replaced
    // rather than added to.
    EXPECT_EQ(state.red_fallback_spawns, red);
    EXPECT_EQ(state.blue_fallback_spawns, blue);

    for (const auto* table : {&state.red_spawns, &state.blue_spawns}) {
        std::vector<SpawnPoint> all = *table;
        // The table's address tells which side is being checked, so each authored table is joined
        // with its own pool.
        const auto& pool = table == &state.red_spawns ? red : blue;
        all.insert(all.end(), pool.begin(), pool.end());
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_GE(horizontal(all[i], all[j]), 0.88f);
    }
}

TEST(NetServerSpawns, PickSpawnPrefersFreePointsOfTheSidesTable) {
    TestServer server;
    auto& state = server->game_state;
    state.red_spawns = {{WorldPos(0.0f, 0.0f, 0.0f), 0.0f}, {WorldPos(5.0f, 0.0f, 0.0f), 0.0f}};
    state.red_fallback_spawns = {{WorldPos(10.0f, 0.0f, 0.0f), 0.0f}};
    state.blue_spawns = {{WorldPos(0.0f, 0.0f, 50.0f), 0.0f}};
    // With its pool empty, Blue has one point only, and z = 50 shows at once that a pick came from
    // Blue's table.
    state.blue_fallback_spawns.clear();
    // Adds a Red player at a given place. A dead one stays in the state at its position, which
    // lets the test show that it is ignored.
    auto stand = [&](std::uint32_t id, glm::vec3 at, bool alive = true) {
        state.add_player(server::PlayerId{id}, "p", game::Team::Red, {WorldPos(at), 0.0f});
        state.get_player(server::PlayerId{id})->is_alive = alive;
    };

    EXPECT_EQ(server->pick_spawn(game::Team::Blue).position.z, 50.0f);
    // A spectator is given a point from Red's table.
    EXPECT_EQ(server->pick_spawn(game::Team::Spectator).position.x, 0.0f);
    // Swapping sides exchanges the tables: Blue now picks from Red's points and Red from Blue's.
    server->match.sides_swapped = true;
    EXPECT_EQ(server->pick_spawn(game::Team::Blue).position, WorldPos(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(server->pick_spawn(game::Team::Red).position.z, 50.0f);
    // Set back because the checks below expect Red to use its own three points.
    server->match.sides_swapped = false;

    // Within 1.2 m counts as taken, whatever the height; the dead do not count.
    stand(1, {1.1f, 3.0f, 0.0f});
    stand(2, {5.0f, 0.0f, 0.5f}, false);
    // The point at x = 0 is taken by a player 1.1 m away, and the one at x = 5 has only a dead
    // player beside it, so it is still free and comes before the fallback point.
    EXPECT_EQ(server->pick_spawn(game::Team::Red).position.x, 5.0f);
    stand(3, {5.0f, 0.0f, 1.19f});
    // At 1.19 m the new player is just inside the limit, so both authored points are taken and the
    // pick moves on to the fallback pool.
    EXPECT_EQ(server->pick_spawn(game::Team::Red).position.x, 10.0f);
    // All taken: the point whose nearest player is farthest (1.19 m at x = 5
    // against 1.1 m at x = 0 and 0.3 m at x = 10).
    stand(4, {10.0f, 0.0f, 0.3f});
    EXPECT_EQ(server->pick_spawn(game::Team::Red).position.x, 5.0f);
}

}  // namespace spawn_gen_test
