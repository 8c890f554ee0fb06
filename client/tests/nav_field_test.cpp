// The navigation grid over small box scenes, flow fields over hand-made
// grids, the goal keys, and the grid and fields of the generated maps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <glm/gtc/quaternion.hpp>

#include "client/nav_field/flow_field.hpp"
#include "client/nav_field/flow_goals.hpp"
#include "client/nav_field/nav_grid.hpp"
#include "client/tests/support/nav_map.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"

namespace nav_field_test {

using client::FlowAction;
using client::FlowField;
using client::NavGrid;
using client::NavNode;
using client::nav_field::UNREACHABLE;

// Static solid boxes; no triangle mesh, so the markers seed the grid's box.
struct BoxWorld {
    // Filled by box() and stepped once in build(). A test may change the markers after a build and
    // call build() again on the same scene, as the first test does.
    quarn::Scene scene = quarn::Scene::create();
    std::vector<glm::vec3> markers;

    // Adds one solid as two linked nodes: a static body that holds the pose, and a cuboid collider
    // linked under it. The size is given in half extents, so a box with centre y 1.85 and half
    // height 0.1 has its underside at 1.75 and its top at 1.95.
    void box(glm::vec3 centre, glm::vec3 half, glm::quat rotation = glm::quat(1, 0, 0, 0)) {
        const quarn::Transform at =
            quarn::TransformBuilder().with_local_position(centre).with_local_rotation(rotation).build();
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("Box").with_local_transform(at))
                              .with_body_type(quarn::RigidBodyType::Static)
                              .build(scene.graph);
        const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("BoxCollider"))
                                  .with_shape(quarn::CuboidShape{half})
                                  .build(scene.graph);
        scene.graph.link_nodes(collider, body);
    }
    // A thin floor slab, its top at y = 0, and markers bounding the grid.
    BoxWorld(glm::vec2 lo = {-6, -6}, glm::vec2 hi = {6, 6}) {
        // Reaches 50 m out on each side, far beyond the markers, so in these tests the ground does
        // not end inside the grid.
        box({0, -0.1f, 0}, {50, 0.1f, 50});
        markers = {{lo.x, 0, lo.y}, {hi.x, 0, hi.y}};
    }
    std::optional<NavGrid> build() {
        // Boxes were only linked into the graph so far. The update has to run before the grid is
        // built, so that the build sees the static bodies and colliders where they were placed.
        scene.update(quarn::GraphUpdateSwitches{});
        return NavGrid::build(scene.graph, {std::nullopt, {}, {}, markers, {}});
    }
};

// The node of the column under (x, z) whose floor is nearest to y.
const NavNode* floor_near(const NavGrid& g, float x, float z, float y) {
    // Columns are 1 m wide, so the offset from the origin is the index once truncated. The point
    // must lie inside the grid: a negative offset cannot be converted to an unsigned index, and
    // nothing here checks the upper end.
    const auto col = std::size_t(x - g.origin_x);
    const auto row = std::size_t(z - g.origin_z);
    const std::size_t c = g.column_index(col, row);
    const NavNode* best = nullptr;
    for (std::uint32_t i = g.column_begin(c); i < g.column_end(c); ++i)
        if (std::abs(g.nodes[i].floor_y - y) < 0.05f && (!best || std::abs(g.nodes[i].floor_y - y) < std::abs(best->floor_y - y)))
            best = &g.nodes[i];
    return best;
}

TEST(NavGridBuild, TheMarkersSeedTheBoxWhenNoTriangleMeshExists) {
    // The box grows 2 m past the markers sideways and 3 m up and down. For x that is 0 - 2 = -2 to
    // 10 + 2 = 12, hence 14 columns; for z it is -2 to 8, hence 10 rows. The offset table has one
    // entry more than there are columns, which closes the last one.
    BoxWorld w({0, 0}, {10, 6});
    const auto grid = w.build();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->origin_x, -2.0f);
    EXPECT_EQ(grid->origin_z, -2.0f);
    EXPECT_EQ(grid->cols, 14u);
    EXPECT_EQ(grid->rows, 10u);
    EXPECT_EQ(grid->box_min.y, -3.0f);
    EXPECT_EQ(grid->box_max.y, 3.0f);
    EXPECT_EQ(grid->column_offsets.size(), 14u * 10u + 1u);

    // Capturing starts only after the good build, so the message must come from the second one.
    // Without markers nothing bounds the grid, and the build returns empty instead of a grid
    // without columns.
    quarn::log::Capture log;
    w.markers.clear();
    EXPECT_FALSE(w.build());
    EXPECT_TRUE(log.contains("Nav grid skipped: no spawn / bomb markers to seed AABB"));
}

// Brackets each limit from both sides with one extra box per case. Head room of 1.75 m is too
// little and 1.85 m is enough; a wall 0.4 m from the column centre blocks it and one at 0.5 m does
// not. The pillar's corner is 0.3 m away on each axis, about 0.42 m in a straight line, so reach
// is tested on the diagonal too.
TEST(NavGridBuild, HeadRoomAndWallsWithinReachMakeAFloorUnwalkable) {
    struct Case {
        const char* what;
        glm::vec3 centre, half;
        bool walkable;
    };
    // The probed column is centred at (0.5, 0.5).
    const Case cases[] = {
        {"ceiling 1.75 m up", {0.5f, 1.85f, 0.5f}, {0.3f, 0.1f, 0.3f}, false},
        {"ceiling 1.85 m up", {0.5f, 1.95f, 0.5f}, {0.3f, 0.1f, 0.3f}, true},
        {"wall 0.4 m away", {1.0f, 1.0f, 0.5f}, {0.1f, 1.0f, 0.1f}, false},
        {"wall 0.5 m away", {1.1f, 1.0f, 0.5f}, {0.1f, 1.0f, 0.1f}, true},
        {"pillar corner 0.42 m away on the diagonal", {1.0f, 1.0f, 1.0f}, {0.2f, 1.0f, 0.2f}, false},
    };
    for (const Case& c : cases) {
        BoxWorld w;
        w.box(c.centre, c.half);
        const auto grid = w.build();
        ASSERT_TRUE(grid) << c.what;
        // An unwalkable floor keeps its node in the grid, so the lookup has to succeed in every
        // case and only the flag differs.
        const NavNode* node = floor_near(*grid, 0.5f, 0.5f, 0.0f);
        ASSERT_TRUE(node) << c.what;
        EXPECT_EQ(node->walkable, c.walkable) << c.what;
    }
}

// Compares the floor at x = 0.5 with the one in the next column at x = 1.5. A 0.3 m step is simply
// walked, 0.9 m is a riser that can be jumped, and 1.1 m is a riser too high for a jump. The ramp
// has the same 0.9 m rise but no vertical face, so it sets neither bit.
TEST(NavGridBuild, VerticalStepsSetRiserAndJumpBitsButRampsDoNot) {
    constexpr std::uint8_t EAST = 1u << 1;  // NEIGHBORS[1] = (+1, 0)
    struct Case {
        const char* what;
        float rise;
        bool ramp;
        bool riser, jump;
    };
    const Case cases[] = {
        {"0.3 m step", 0.3f, false, false, false},
        {"0.9 m step", 0.9f, false, true, true},
        {"1.1 m step", 1.1f, false, true, false},
        {"0.9 m rise along a ramp", 0.9f, true, false, false},
    };
    for (const Case& c : cases) {
        BoxWorld w;
        float low = 0.0f;
        if (c.ramp) {
            // The slope y = 0.9 x through both column centres (0.5 and 1.5).
            const float angle = std::atan(0.9f);
            const glm::vec3 normal(-std::sin(angle), std::cos(angle), 0.0f);
            // Shifting the centre by half the thickness along the normal puts the top face, not
            // the middle of the slab, through (1.0, 0.9). The floor is then at 0.45 under x = 0.5
            // and at 1.35 under x = 1.5.
            w.box(glm::vec3(1.0f, 0.9f, 0.0f) - normal * 0.05f, {1.6f, 0.05f, 3.0f},
                  glm::angleAxis(angle, glm::vec3(0, 0, 1)));
            // The probed floor lies on the ramp here, and floor_near would return null if it were
            // asked for height 0.
            low = 0.45f;
        } else {
            // The face stands at 3.6 - 2.4 = 1.2. That is 0.7 m from the probed centre, far enough
            // to leave it walkable, while the neighbour's centre at 1.5 is already on top of the
            // block.
            w.box({3.6f, c.rise / 2, 0.0f}, {2.4f, c.rise / 2, 3.0f});
        }
        const auto grid = w.build();
        ASSERT_TRUE(grid) << c.what;
        const NavNode* node = floor_near(*grid, 0.5f, 0.5f, low);
        ASSERT_TRUE(node) << c.what;
        ASSERT_TRUE(node->walkable) << c.what;
        EXPECT_EQ(bool(node->riser_mask & EAST), c.riser) << c.what;
        EXPECT_EQ(bool(node->jump_mask & EAST), c.jump) << c.what;
    }
}

TEST(NavGridBuild, TwoStoreysStackInOneColumnAndNodeAtPicksByHeight) {
    BoxWorld w({-6, -6}, {12, 6});
    // With both markers at height 0 the grid would end at y = 3, exactly where the upper floor
    // lies. Raising one marker to 4 makes room for that floor and the space above it.
    w.markers[1].y = 4.0f;
    w.box({0, 2.95f, 0}, {3, 0.05f, 3});  // the upper floor, top at 3.0
    // A ramp down from its east edge to the ground.
    const float angle = std::atan(0.45f);
    const glm::vec3 normal(std::sin(angle), std::cos(angle), 0.0f);
    // The top face runs through (6.35, 1.5) and falls 0.45 m per metre. It meets height 3 at about
    // x = 3.0, the edge of the upper floor, and height 0 at about x = 9.7, so the two storeys are
    // joined on foot.
    w.box(glm::vec3(6.35f, 1.5f, 0.0f) - normal * 0.05f, {3.8f, 0.05f, 3.0f}, glm::angleAxis(-angle, glm::vec3(0, 0, 1)));
    // A block under the upper floor leaves one column without a ground floor.
    w.box({-1.5f, 0.75f, -1.5f}, {0.5f, 0.75f, 0.5f});
    const auto grid = w.build();
    ASSERT_TRUE(grid);

    // node_at accepts a floor slightly above the asked height, so that a position which has sunk a
    // little keeps its storey. 0.3 m is still accepted and 0.6 m is not, which sends the next
    // query down to the ground.
    const auto upper = grid->node_at({0.5f, 2.7f, 0.5f});
    ASSERT_TRUE(upper) << "0.3 m below the upper floor is still on it";
    EXPECT_NEAR(grid->nodes[*upper].floor_y, 3.0f, 0.01f);
    const auto ground = grid->node_at({0.5f, 2.4f, 0.5f});
    ASSERT_TRUE(ground) << "0.6 m below the upper floor is the ground";
    EXPECT_NEAR(grid->nodes[*ground].floor_y, 0.0f, 0.01f);
    // The block's top is at 1.5, only 1.4 m below the underside of the upper floor at 2.9, so it
    // cannot be stood on. With nothing walkable at or below the asked height, node_at falls back
    // to the floor above.
    const auto only_upper = grid->node_at({-1.5f, 2.4f, -1.5f});
    ASSERT_TRUE(only_upper) << "no walkable floor below: the one above";
    EXPECT_NEAR(grid->nodes[*only_upper].floor_y, 3.0f, 0.01f);

    // Levels count from the top of a column downwards, so the upper floor is level 0 and the
    // ground below it has a higher number. Column 8 follows from 0.5 - (-8) = 8.5, truncated.
    const auto top = client::nav_field::node_loc(*grid, *upper);
    const auto bottom = client::nav_field::node_loc(*grid, *ground);
    EXPECT_EQ(top.col, 8u) << "the grid starts 2 m before the first marker";
    EXPECT_EQ(top.row, 8u);
    EXPECT_EQ(top.level, 0u);
    EXPECT_EQ((std::pair{bottom.col, bottom.row}), (std::pair{top.col, top.row}));
    EXPECT_GT(bottom.level, 0u);
}

TEST(NavGridBuild, IsolatedPlatformsArePrunedAndClearanceGrowsFromTheBorder) {
    BoxWorld w;
    // Lifts the top of the grid to 11 m, so the pillar's top at 7 m and the space over it are
    // inside.
    w.markers[1].y = 8.0f;
    // A 3 x 3 m pillar, top at 7 m: too high to drop from.
    w.box({2.5f, 3.5f, 2.5f}, {1.5f, 3.5f, 1.5f});
    const auto grid = w.build();
    ASSERT_TRUE(grid);
    const NavNode* platform = floor_near(*grid, 2.5f, 2.5f, 7.0f);
    ASSERT_TRUE(platform);
    // The platform has enough head room and open space; it loses its flag because no move joins it
    // to the ground. Its node stays, with clearance 0.
    EXPECT_FALSE(platform->walkable);
    EXPECT_EQ(platform->clearance, 0.0f);
    // The grid spans x from -8; the ground reaches past it.
    for (auto [x, clearance] : {std::pair{-7.5f, 1.0f}, {-6.5f, 2.0f}, {-5.5f, 3.0f}}) {
        // The row at z = -2.5 is more than 5 m from the grid's z borders and over 3 m from the
        // pillar. The x border is therefore the nearest edge for all three columns, and clearance
        // grows by 1 m per column from there. The border counts as an edge although the slab
        // continues beyond it.
        const NavNode* node = floor_near(*grid, x, -2.5f, 0.0f);
        ASSERT_TRUE(node && node->walkable) << x;
        EXPECT_FLOAT_EQ(node->clearance, clearance) << x;
    }
}

// A hand-made grid of columns along x (one row); each column lists its
// floors top-down, all walkable with full clearance unless changed.
NavGrid line_grid(const std::vector<std::vector<float>>& columns, std::uint64_t rows = 1) {
    NavGrid g;
    g.cols = columns.size() / rows;
    g.rows = rows;
    g.column_offsets.push_back(0);
    for (const auto& floors : columns) {
        for (float y : floors) g.nodes.push_back(NavNode{y, true, 2.5f, 0, 0});
        // Written after each column's floors, so it is the end of this column and the start of the
        // next. An empty column repeats the previous offset and gives an empty range.
        g.column_offsets.push_back(std::uint32_t(g.nodes.size()));
    }
    return g;
}

glm::vec3 centre(std::size_t col, std::size_t row = 0) { return {float(col) + 0.5f, 0.0f, float(row) + 0.5f}; }

TEST(NavGridLookup, NodeAtAndNodeLocFindFloorsAndColumns) {
    // Node numbers: 0, 1 and 2 are the floors at 6, 3 and 0 in the first column, and 3 is the
    // floor in the last. The offsets are 0, 3, 3, 3, 4.
    NavGrid g = line_grid({{6.0f, 3.0f, 0.0f}, {}, {}, {1.0f}});
    g.nodes[1].walkable = false;
    struct Case {
        glm::vec3 at;
        std::optional<std::size_t> node;
    };
    // At height 5.0 the floor at 6 is too far above and the one at 3 is unwalkable, so node 2 is
    // next. At -3.0 every floor is above and the lowest walkable one is returned. Points left or
    // right of the grid and over empty columns give nothing, while a NaN x ends up in the first
    // column.
    const Case cases[] = {
        {{0.5f, 6.0f, 0.5f}, 0},  {{0.5f, 5.6f, 0.5f}, 0},  {{0.5f, 5.0f, 0.5f}, 2},
        {{0.5f, -3.0f, 0.5f}, 2}, {{1.5f, 0.0f, 0.5f}, {}}, {{-0.1f, 0.0f, 0.5f}, {}},
        {{4.5f, 0.0f, 0.5f}, {}}, {{3.5f, 0.0f, 0.5f}, 3},  {{NAN, 0.0f, 0.5f}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(g.node_at(c.at), c.node) << c.at.x << "," << c.at.y;
    EXPECT_EQ(client::nav_field::node_loc(g, 2), (client::nav_field::NodeLoc{0, 0, 2}));
    // Node 3 equals the start offset of columns 1, 2 and 3 alike; only column 3 really holds it,
    // so the search must not stop at the first match.
    EXPECT_EQ(client::nav_field::node_loc(g, 3), (client::nav_field::NodeLoc{3, 0, 0})) << "past the empty columns";
}

// Distances are read back from the goal in the last column. A flat step costs 10 and the jump 20,
// so they add up to 0, 10, 30, 40 and 50. The node one step before the take-off is marked Jump as
// well as the take-off itself.
TEST(FlowFieldCompute, JumpsCostTwentyAndTheNodeBeforeIsMarked) {
    for (const bool jumpable : {true, false}) {
        NavGrid g = line_grid({{0}, {0}, {0}, {0.9f}, {0.9f}});
        g.nodes[2].riser_mask = 1u << 1;
        if (jumpable) g.nodes[2].jump_mask = 1u << 1;
        const FlowField f = FlowField::compute(g, centre(4));
        if (!jumpable) {
            EXPECT_EQ(f.distances[2], UNREACHABLE) << "a riser without a jump cannot be climbed";
            continue;
        }
        EXPECT_EQ(f.distances, (std::vector<std::uint32_t>{50, 40, 30, 10, 0}));
        EXPECT_EQ(f.actions, (std::vector<FlowAction>{FlowAction::Walk, FlowAction::Jump, FlowAction::Jump,
                                                      FlowAction::Walk, FlowAction::Walk}));
        EXPECT_EQ(f.flow[0], glm::vec3(1, 0, 0));
    }
}

// Dropping costs 12 where a flat step costs 10: the landing node is at 10, the ledge at 10 + 12 =
// 22 and the node behind it at 32. From 7 m there is no way down, so the ledge has no distance and
// sampling it gives nothing.
TEST(FlowFieldCompute, LedgesUpToSixMetresAreDropped) {
    for (const float height : {3.0f, 7.0f}) {
        const NavGrid g = line_grid({{height}, {height}, {0}, {0}});
        const FlowField f = FlowField::compute(g, centre(3));
        if (height > 6.0f) {
            EXPECT_EQ(f.distances[1], UNREACHABLE);
            EXPECT_FALSE(f.sample(g, centre(1) + glm::vec3(0, height, 0)));
            continue;
        }
        EXPECT_EQ(f.distances, (std::vector<std::uint32_t>{32, 22, 10, 0}));
        EXPECT_EQ(f.actions[1], FlowAction::Drop);
        const auto s = f.sample(g, centre(1) + glm::vec3(0, height, 0));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->second, FlowAction::Drop);
    }
}

TEST(FlowFieldCompute, NodesNearWallsCostMoreToEnter) {
    NavGrid g = line_grid({{0}, {0}, {0}});
    // The wall cost is charged for entering a node, not for leaving it. Node 1 steps into the open
    // goal for 10, but node 2 has to enter node 1 and pays 10 + 14 on top of that, which makes 34.
    g.nodes[1].clearance = 1.0f;
    const FlowField f = FlowField::compute(g, centre(0));
    EXPECT_EQ(f.distances, (std::vector<std::uint32_t>{0, 10, 34})) << "entering the 1.0 m node costs 14 more";

    struct Case {
        float clearance;
        bool walkable;
        std::uint32_t cost;
    };
    // The charge falls evenly from 14 at 1.0 m to 0 at 2.5 m, so 1.75 m, halfway, costs 7. Below
    // 1.0 m it stays at 14, and an unwalkable node is charged nothing.
    for (const Case c : {Case{1.0f, true, 14}, {2.5f, true, 0}, {1.75f, true, 7}, {0.0f, false, 0}, {0.0f, true, 14}})
        EXPECT_EQ(client::nav_field::wall_cost(g, NavNode{0, c.walkable, c.clearance, 0, 0}), c.cost) << c.clearance;
}

TEST(FlowFieldCompute, DiagonalsBetweenWallCornersAreNeverTaken) {
    // 2 x 2 columns: (0,0) and (1,1) have floors; the side columns decide.
    for (const bool side_floor : {false, true}) {
        // The list is row by row: (0,0), (1,0), (0,1), (1,1). In the open case only one of the two
        // side columns gets a floor, and that is enough. The result of 14 proves the diagonal was
        // taken, because going round through the side column would be two steps of 10.
        const NavGrid g = line_grid({{0}, side_floor ? std::vector<float>{0.5f} : std::vector<float>{}, {}, {0}}, 2);
        const FlowField f = FlowField::compute(g, centre(1, 1));
        EXPECT_EQ(f.distances[0], side_floor ? 14u : UNREACHABLE) << side_floor;
    }
}

TEST(FlowFieldCompute, GoalsOffTheGridAndEmptyColumnsSampleNothing) {
    const NavGrid g = line_grid({{0}, {}, {0}, {0}});
    // A goal outside the grid has no node to start from. The field still has an entry for every
    // node, each unreachable, so sampling gives nothing rather than a false direction.
    const FlowField off = FlowField::compute(g, {-5, 0, 0});
    EXPECT_TRUE(std::ranges::all_of(off.distances, [](auto d) { return d == UNREACHABLE; }));
    EXPECT_FALSE(off.sample(g, centre(2)));
    const FlowField f = FlowField::compute(g, centre(3));
    EXPECT_FALSE(f.sample(g, centre(1))) << "an empty column";
    EXPECT_FALSE(f.sample(g, centre(0))) << "cut off by the empty column";
    EXPECT_TRUE(f.sample(g, centre(2)));
}

// The key names whose spawn or site to go to, and swapped sides turn the colour round. With no
// carrier, or no site to attack, the team heads for the enemy spawn. Once the bomb is planted, the
// planting team decides instead of the carrier, as the case with a blue carrier and a red planter
// shows.
TEST(FlowGoals, TheGoalKeyFollowsTheBombAndTheSides) {
    using game::Team;
    const std::vector<glm::vec3> two{{0, 0, 0}, {20, 0, 0}};
    const std::vector<glm::vec3> three{{0, 0, 0}, {20, 0, 0}, {40, 0, 0}};
    struct Case {
        const char* what;
        Team local;
        bool swapped;
        std::optional<Team> carrier;
        std::optional<Team> planted_by;
        std::size_t sites;
        std::optional<std::size_t> roster_position;
        std::size_t roster_size;
        std::uint32_t round;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"spectator", Team::Spectator, false, Team::Red, {}, 1, {}, 0, 0, {}},
        {"no carrier: red goes for the blue spawn", Team::Red, false, {}, {}, 1, {}, 0, 0, "blue_spawn"},
        {"no carrier: blue goes for the red spawn", Team::Blue, false, {}, {}, 1, {}, 0, 0, "red_spawn"},
        {"no carrier, swapped", Team::Red, true, {}, {}, 1, {}, 0, 0, "red_spawn"},
        {"carrier attacks its one site", Team::Red, false, Team::Red, {}, 1, 0, 1, 0, "bomb_blue_0"},
        {"swapped carrier attacks the red sites", Team::Red, true, Team::Red, {}, 1, 0, 1, 0, "bomb_red_0"},
        {"defender of one site", Team::Blue, false, Team::Red, {}, 1, 0, 1, 0, "bomb_blue_0"},
        {"planted: the site nearest the bomb", Team::Blue, false, Team::Blue, Team::Red, 2, 0, 1, 0, "bomb_blue_1"},
        {"defender spread by roster seat", Team::Blue, false, Team::Red, {}, 3, 1, 5, 1, "bomb_blue_2"},
        {"defender past the sites: hashed", Team::Blue, false, Team::Red, {}, 3, 2, 5, 2, "bomb_blue_2"},
        {"defender outside the roster: hashed", Team::Blue, false, Team::Red, {}, 3, {}, 5, 3, "bomb_blue_2"},
        {"carrier team with no sites", Team::Red, false, Team::Red, {}, 0, 0, 1, 0, "blue_spawn"},
    };
    for (const Case& c : cases) {
        client::nav_field::GoalChoiceInput in;
        in.local_team = c.local;
        in.sides_swapped = c.swapped;
        in.bomb_carrier_team = c.carrier;
        // Derived from the planter, so a case cannot have a planted bomb without a planting team.
        // The bomb's position is set in every case; it lies about 1.4 m from the second marker and
        // 19 m from the first, hence bomb_blue_1.
        in.bomb_planted = c.planted_by.has_value();
        in.planted_by_team = c.planted_by;
        in.bomb_position = {19, 0, 1};
        const auto& markers = c.sites == 3 ? three : two;
        // Both sides get the same positions, so the colour in the key can only come from the team
        // rules. These are views of the vectors above, and a count of 0 gives an empty one.
        in.markers_red = in.markers_blue = std::span(markers).first(c.sites);
        in.red_sites = in.blue_sites = c.sites;
        in.roster_position = c.roster_position;
        in.roster_size = c.roster_size;
        in.round_number = c.round;
        // Always picks site 0 for the attackers, so the expected keys do not depend on how the
        // real callback chooses.
        in.attack_site_index = [](std::size_t) { return std::size_t(0); };
        EXPECT_EQ(client::nav_field::choose_goal_key(in), c.key) << c.what;
    }
}

// A spawn key gives the mean of that side's spawns, here (0+2)/2 and (0+4)/2, and a site key gives
// one marker. A well-formed key with no position behind it returns nothing; a key that cannot be
// understood is fatal. The index may carry a plus sign.
TEST(FlowGoals, ObjectivePositionsAndTheUnknownKeyStop) {
    const std::vector<glm::vec3> red{{0, 0, 0}, {2, 0, 4}}, blue{{10, 0, 0}};
    const std::vector<glm::vec3> markers_red{{5, 1, 5}, {6, 1, 6}}, markers_blue{{-5, 1, -5}};
    const client::nav_field::GoalSites sites{red, blue, markers_red, markers_blue};
    using client::nav_field::bot_objective_pos;
    EXPECT_EQ(bot_objective_pos("red_spawn", sites), glm::vec3(1, 0, 2));
    EXPECT_EQ(bot_objective_pos("blue_spawn", sites), glm::vec3(10, 0, 0));
    EXPECT_EQ(bot_objective_pos("bomb_red_1", sites), glm::vec3(6, 1, 6));
    EXPECT_EQ(bot_objective_pos("bomb_red_+0", sites), glm::vec3(5, 1, 5));
    EXPECT_EQ(bot_objective_pos("bomb_blue_1", sites), std::nullopt);
    EXPECT_EQ(bot_objective_pos("red_spawn", {{}, blue, {}, {}}), std::nullopt);

    // Turns a fatal error into an exception while it is in scope, so the message can be checked
    // without ending the test program.
    quarn::ScopedFatalThrow throws;
    for (const char* key : {"mid", "bomb_red_x"}) {
        try {
            (void)bot_objective_pos(key, sites);
            ADD_FAILURE() << key;
        } catch (const quarn::FatalError& e) {
            EXPECT_EQ(std::string(e.what()), fmt::format("bot_objective_pos: unknown flow goal key '{}'", key));
        }
    }
}

// On both shipped maps, from every start point and from either end of mid,
// the fields lead down to both spawns and both sites: the cover before the
// spawns leaves their paths open.
TEST(NavShippedMaps, BasesAndSitesAreWalkableAndTheFieldsLeadFromSpawnsAndMidToSpawnsAndSites) {
    for (const char* path : {bench_support::EXAMPLE_MAP, "data/maps/harbor/map_baked.glb"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::filesystem::exists(path));
        const auto map = bench_support::load_map(path, "client_tests_nav_field");
        const nav_map::MapSites sites = nav_map::sites_of(map->scene.graph, map->handles);
        // The code below takes the first marker of each side and dereferences the spawn centres
        // unchecked. Both need these lists to be non-empty, so the test has to stop here
        // otherwise.
        ASSERT_FALSE(sites.spawns_red.empty() || sites.spawns_blue.empty() || sites.markers_red.empty() ||
                     sites.markers_blue.empty());
        const auto grid = NavGrid::build(map->scene.graph, sites.build_input());
        ASSERT_TRUE(grid);
        const auto goals = sites.goal_sites();
        const glm::vec3 red_centroid = *client::nav_field::bot_objective_pos("red_spawn", goals);
        const glm::vec3 blue_centroid = *client::nav_field::bot_objective_pos("blue_spawn", goals);
        for (glm::vec3 p : {red_centroid, blue_centroid, sites.markers_red[0], sites.markers_blue[0]})
            EXPECT_TRUE(grid->node_at(p)) << p.x << "," << p.z << " is walkable in the kept region";

        const auto fields = client::nav_field::compute_flow_fields(*grid, goals);
        std::vector<glm::vec3> starts{red_centroid, blue_centroid, {-20, 0, 0}, {20, 0, 0}};
        starts.insert(starts.end(), sites.spawns_red.begin(), sites.spawns_red.end());
        starts.insert(starts.end(), sites.spawns_blue.begin(), sites.spawns_blue.end());
        // Maps each node to its column number, from which the walk gets col by remainder and row
        // by division, without searching the offsets at every step.
        const auto column_of = client::nav_field::node_columns(*grid);
        for (const char* key : {"red_spawn", "blue_spawn", "bomb_red_0", "bomb_blue_0"}) {
            ASSERT_TRUE(fields.contains(key)) << key;
            const FlowField& f = fields.at(key);
            for (glm::vec3 start : starts) {
                SCOPED_TRACE(testing::Message() << key << " from " << start.x << "," << start.z);
                auto at = grid->node_at(start);
                ASSERT_TRUE(at);
                // Step to the neighbour a move reaches with the smallest
                // distance until the goal; each step must descend.
                std::size_t steps = 0;
                // Distances fall strictly, so the walk cannot circle; the step limit is a second
                // bound. The counter rises before the body runs, so a start with no way forward
                // reports being stuck after 1.
                while (at && f.distances[*at] != 0 && steps++ < 10000) {
                    const std::size_t col = column_of[*at] % grid->cols, row = column_of[*at] / grid->cols;
                    std::optional<std::size_t> best;
                    for (std::size_t k = 0; k < 8; ++k) {
                        const auto next = grid->neighbor_column(col, row, client::nav_field::NEIGHBORS[k]);
                        // Applies the grid's own movement rules again instead of following the
                        // stored flow directions, so a field whose distances rely on a forbidden
                        // move is caught.
                        if (!next ||
                            !client::nav_field::diagonal_allowed(*grid, col, row, k, grid->nodes[*at].floor_y))
                            continue;
                        for (std::uint32_t m = grid->column_begin(*next); m < grid->column_end(*next); ++m)
                            if (grid->nodes[m].walkable &&
                                client::nav_field::step_between(*grid, grid->nodes[*at], k, grid->nodes[m].floor_y) &&
                                (!best || f.distances[m] < f.distances[*best]))
                                best = m;
                    }
                    // Also fails for an unreachable start, since none of its neighbours can have a
                    // smaller distance. A failure here ends the whole test, including the
                    // remaining starts, goals and maps.
                    ASSERT_TRUE(best && f.distances[*best] < f.distances[*at]) << "stuck after " << steps;
                    at = best;
                }
                EXPECT_EQ(f.distances[*at], 0u);
            }
        }
    }
}

}  // namespace nav_field_test
