/*
 * Follows breakable panes from the loader's lists into the registry, through ray queries, and on
 * to breaking and rebuilding their colliders. The axis and ray tests use made-up handles and
 * boxes, since the registry works from the lists alone. The rebuild tests load a small map,
 * because they need a real scene graph with physics. Whether a pane is alive and whether its
 * collider exists are separate states, and the tests check them separately. After a pane is broken
 * or rebuilt, the map is updated before the next player ray is cast.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/physics/rigid_body.hpp"
#include "foundation/log/fatal.hpp"
#include "game/glass.hpp"
#include "game/scene_util.hpp"
#include "game/tests/map_fixture.hpp"

namespace glass_test {

using game::GlassPane;
using game::GlassRegistry;
using game::LoadedMapHandles;
using game::glass::PaneHit;

// Loader lists for panes of the given world boxes (size, centre).
LoadedMapHandles handles_for(const std::vector<std::pair<glm::vec3, glm::vec3>>& boxes) {
    // Fills the four parallel lists with one entry per box. Collider indices are the mesh indices
    // plus 100, so the first pane has 1 and 101 and a mix-up of the two handles would show.
    LoadedMapHandles h;
    std::uint32_t index = 1;
    for (auto [size, centre] : boxes) {
        h.glass_window_breakable_mesh_handles.push_back({index, 1});
        h.glass_window_breakable_collider_handles.push_back({index + 100, 1});
        h.glass_window_breakable_aabbs.push_back(
            quarn::BoundingBox::from_min_max(centre - size * 0.5f, centre + size * 0.5f));
        // The index moves on only here, after the handles have used it, so the handles and the
        // name of one pane share a number.
        h.glass_window_breakable_raw_names.push_back("glass_window_breakable_" + std::to_string(index++));
    }
    return h;
}

// Returns the text of the fatal stop, or an empty string if the registry was built.
std::string registry_stop(const LoadedMapHandles& h) {
    quarn::ScopedFatalThrow throws;
    try {
        GlassRegistry::from_loaded_handles(h);
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return {};
}

constexpr glm::vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

TEST(GlassRegistryAxes, TheNormalIsTheThinnestAxisAndBasisXTheLongerSide) {
    struct Case {
        glm::vec3 size;
        glm::vec3 normal, basis_x, basis_y;
        glm::vec2 half_extents;
        float thickness;
    };
    // The cases with equal sides fix the choice of basis_x on a tie: Z for a normal along X, and X
    // for a normal along Y or Z. The last box, 0.24 thick with a longest half-extent of 0.5, lies
    // just under the limit of 0.25.
    const Case cases[] = {
        {{2.0f, 1.0f, 0.05f}, Z, X, Y, {1.0f, 0.5f}, 0.05f},   {{1.0f, 2.0f, 0.05f}, Z, Y, X, {1.0f, 0.5f}, 0.05f},
        {{0.04f, 1.5f, 1.5f}, X, Z, Y, {0.75f, 0.75f}, 0.04f}, {{0.04f, 2.0f, 1.0f}, X, Y, Z, {1.0f, 0.5f}, 0.04f},
        {{2.0f, 0.1f, 1.0f}, Y, X, Z, {1.0f, 0.5f}, 0.1f},     {{1.0f, 0.1f, 2.0f}, Y, Z, X, {1.0f, 0.5f}, 0.1f},
        {{1.0f, 0.1f, 1.0f}, Y, X, Z, {0.5f, 0.5f}, 0.1f},     {{1.0f, 1.0f, 0.24f}, Z, X, Y, {0.5f, 0.5f}, 0.24f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<float>{c.size.x, c.size.y, c.size.z}));
        const GlassRegistry r = GlassRegistry::from_loaded_handles(handles_for({{c.size, {1, 2, 3}}}));
        ASSERT_EQ(1u, r.panes.size());
        const GlassPane& p = r.panes[0];
        EXPECT_EQ(c.normal, p.normal);
        EXPECT_EQ(c.basis_x, p.basis_x);
        EXPECT_EQ(c.basis_y, p.basis_y);
        EXPECT_FLOAT_EQ(c.half_extents.x, p.half_extents.x);
        EXPECT_FLOAT_EQ(c.half_extents.y, p.half_extents.y);
        // The thickness is recovered from box corners placed around (1, 2, 3), so rounding can
        // shift it slightly; the axes are picked and not computed, so they are compared exactly.
        EXPECT_NEAR(c.thickness, p.thickness, 1e-6f);
        EXPECT_EQ(glm::vec3(1, 2, 3), p.origin);
        EXPECT_TRUE(p.alive);
        // The id is the position in the lists and starts at 0, while the names made by handles_for
        // start at 1.
        EXPECT_EQ(0, p.id);
        EXPECT_EQ("glass_window_breakable_1", p.raw_name);
        EXPECT_EQ(quarn::PoolHandle<quarn::Node>(1, 1), p.mesh_handle);
        EXPECT_EQ(quarn::PoolHandle<quarn::Collider>(101, 1), p.collider_handle);
    }
    // A map without breakable glass is valid and gives an empty registry.
    EXPECT_TRUE(GlassRegistry::from_loaded_handles({}).panes.empty());
}

TEST(GlassRegistryAxes, BoxesThatAreNotThinPanesStop) {
    struct Case {
        glm::vec3 size;
        std::string numbers;
    };
    // A thickness of 0.25 is exactly half of the half-extent 0.5 and already stops, so the limit
    // itself is excluded. The cube shows the same for a shape with no thin axis at all.
    const Case cases[] = {
        {{1.0f, 1.0f, 0.25f}, "thickness=0.250 m vs longest in-plane half-extent=0.500"},
        {{1.0f, 1.0f, 1.0f}, "thickness=1.000 m vs longest in-plane half-extent=0.500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            "FATAL: glass_window_breakable mesh 'glass_window_breakable_1' has AABB shape that doesn't read as a "
            "thin pane: " +
                c.numbers +
                " m. Glass panes must be flat (thickness < ~50% of longest in-plane half-extent); rebuild the "
                "mesh in Blender as a thin axis-aligned box.",
            registry_stop(handles_for({{c.size, {0, 0, 0}}})));
    }
}

TEST(GlassRegistryAxes, UnequalListsStop) {
    LoadedMapHandles h = handles_for({{{1, 1, 0.04f}, {0, 0, 0}}, {{1, 1, 0.04f}, {2, 0, 0}}});
    // One list becomes shorter and another longer than the two handle lists, so the message has to
    // report each length: 2, 2, 1 and 3.
    h.glass_window_breakable_aabbs.pop_back();
    h.glass_window_breakable_raw_names.push_back("extra");
    EXPECT_EQ(
        "FATAL: glass_window_breakable_* parallel vecs in LoadedMapHandles disagree: mesh_handles=2 "
        "collider_handles=2 aabbs=1 raw_names=3. scene_loader bug.",
        registry_stop(h));
}

TEST(GlassRegistryRays, StandingPanesOnTheRayNearestFirst) {
    // Panes 2 m wide and 1 m high facing z, centred at z = 3, 1 and 5, and
    // one facing x beside them.
    GlassRegistry r = GlassRegistry::from_loaded_handles(handles_for({{{2, 1, 0.04f}, {0, 0, 3}},
                                                                      {{2, 1, 0.04f}, {0, 0, 1}},
                                                                      {{2, 1, 0.04f}, {0, 0, 5}},
                                                                      {{0.04f, 1, 2}, {4, 0, 0}}}));
    struct Case {
        const char* what;
        glm::vec3 origin, direction;
        float max;
        std::vector<PaneHit> hits;
    };
    // A hit is a pane id and a distance measured to the pane's middle plane: from z = -1, pane 1
    // at z = 1 is 2 away, not 1.98. The maximum is inclusive, since a limit of 4 keeps pane 0.
    // Distances count in lengths of the direction vector, so doubling the vector halves them. An
    // edge at x = 1 is still hit, while 1.001 misses.
    const Case cases[] = {
        {"through three", {0, 0, -1}, Z, 100, {{1, 2}, {0, 4}, {2, 6}}},
        {"limited", {0, 0, -1}, Z, 4, {{1, 2}, {0, 4}}},
        {"behind the origin", {0, 0, 4}, Z, 100, {{2, 1}}},
        {"scaled direction", {0, 0, -1}, Z * 2.0f, 100, {{1, 1}, {0, 2}, {2, 3}}},
        {"edge graze", {1, 0, -1}, Z, 100, {{1, 2}, {0, 4}, {2, 6}}},
        {"just past the edge", {1.001f, 0, -1}, Z, 100, {}},
        {"parallel", {0, 0, 0}, X, 100, {{3, 4}}},
        {"along x misses the z panes", {-5, 0, 3.1f}, X, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.hits, r.ray_alive_sorted(c.origin, c.direction, c.max));
    }
    // A broken pane is never returned, collider or not.
    r.panes[0].alive = false;
    // The remaining panes keep their ids when one is broken; the dead pane stays in the list and
    // is only skipped.
    EXPECT_EQ((std::vector<PaneHit>{{1, 2}, {2, 6}}), r.ray_alive_sorted({0, 0, -1}, Z, 100));
}

TEST(GlassRegistryRays, EqualDistancesKeepIdOrder) {
    // The panes share the edge at x = 0, where the ray runs, so both are hit at distance 2 and
    // only the id can decide the order.
    const GlassRegistry r = GlassRegistry::from_loaded_handles(
        handles_for({{{1, 1, 0.04f}, {0.5f, 0, 2}}, {{1, 1, 0.04f}, {-0.5f, 0, 2}}}));
    EXPECT_EQ((std::vector<PaneHit>{{0, 2}, {1, 2}}), r.ray_alive_sorted({0, 0, 0}, Z, 10));
}

// A floor and one breakable door pane.
struct OnePaneMap {
    explicit OnePaneMap(const char* folder) : dir(folder) {
        map_fixture::MapBuilder m;
        m.box("material_concrete_floor", {-9, -1, -9}, {9, 0, 9});
        // The box is 0.04 thick along z and 2 high, which passes the thin-pane check. Its name is
        // what puts it in the loader's breakable lists.
        m.box("glass_window_breakable_door", {0, 0, 2}, {1, 2, 2.04f});
        map = map_fixture::load(m.write(dir.path()));
        registry = GlassRegistry::from_loaded_handles(map->handles);
    }
    // What a player walking into the pane meets.
    bool blocks_player() const {
        // The ray runs along +z at x = 0.5 and one metre above the floor, through the middle of
        // the pane at z = 2. Nothing else stands in its 5 m, so a hit means the pane's collider is
        // there.
        return game::scene_util::raycast_scene_and_get_hit_details_for_player_collision(
                   map->graph(), game::WorldPos{0.5f, 1, 0}, game::WorldVec{0, 0, 1}, 5, std::nullopt)
            .has_value();
    }
    // Members are destroyed in reverse order, so the folder with the map file outlives the map
    // loaded from it.
    map_fixture::TempFolder dir;
    std::unique_ptr<map_fixture::LoadedMap> map;
    GlassRegistry registry;
};

TEST(GlassRebuild, ABrokenPaneGetsANewColliderWithTheLoadParameters) {
    OnePaneMap f("glass_rebuild");
    const auto& map = f.map;
    ASSERT_EQ(1u, f.registry.panes.size());
    GlassPane& pane = f.registry.panes[0];
    auto blocks_player = [&] { return f.blocks_player(); };
    EXPECT_TRUE(blocks_player());

    // The owner breaks it: the pane dies and its collider goes.
    pane.alive = false;
    // This removes the node of the collider by hand and does not go through break_pane, so the
    // rebuild is tested apart from it. The handle is turned into a node handle because the graph
    // removes nodes.
    map->scene.graph.remove_node(pane.collider_handle.transmute<quarn::Node>());
    map->update();
    EXPECT_FALSE(blocks_player());

    // Kept for comparison, because the rebuild writes the handle of the new collider into the
    // pane.
    const auto old_collider = pane.collider_handle;
    game::glass::rebuild_pane_collider(map->scene, pane);
    map->update();
    EXPECT_NE(old_collider, pane.collider_handle);
    // The rebuild restores only the collider; marking the pane alive again is left to the caller.
    EXPECT_FALSE(pane.alive);
    EXPECT_TRUE(blocks_player());

    const quarn::Collider& c = *map->collider(pane.collider_handle);
    EXPECT_EQ("GlassPane_0_collider_round_reset", c.base.name_owned());
    EXPECT_EQ("GlassPane_0_body_round_reset", map->body_of(pane.collider_handle));
    EXPECT_EQ(quarn::RigidBodyType::Static, map->graph()[c.base.parent()].cast<quarn::RigidBody>()->body_type());
    EXPECT_EQ(quarn::InteractionGroups::of(0x10, 0xFFFFFFE5), c.collision_groups());
    EXPECT_EQ(quarn::InteractionGroups::all(), c.solver_groups());
    EXPECT_EQ(0.3f, c.friction());
    EXPECT_FALSE(c.is_sensor());
    // The shape takes its triangles from the pane's mesh node, so that node has to survive the
    // break for a rebuild to work.
    EXPECT_EQ(std::vector<quarn::GeometrySource>{{pane.mesh_handle}}, std::get<quarn::TrimeshShape>(c.shape()).sources);
}

TEST(GlassRebuild, BreakingTakesThePaneBodyAlongSoRebuildsDoNotPileUp) {
    OnePaneMap f("glass_break");
    const auto& map = f.map;
    ASSERT_EQ(1u, f.registry.panes.size());
    GlassPane& pane = f.registry.panes[0];
    auto blocks_player = [&] { return f.blocks_player(); };
    quarn::Graph& graph = map->scene.graph;
    // The counts with the pane intact are the baseline that every rebuild has to return to.
    const std::uint32_t nodes = graph.pool().alive_count();
    const std::size_t bodies = graph.physics().body_count();
    const std::size_t colliders = graph.physics().collider_count();

    // Several rounds of breaking and restoring, each restore colliding
    // after the one update a round start gets.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Nothing here sets the alive flag back, so from the second round on the pane is already
        // marked dead when it is broken. The new collider must go all the same, which means
        // break_pane cannot skip its work because of the flag.
        game::glass::break_pane(map->scene, pane);
        EXPECT_FALSE(pane.alive);
        // The two nodes are the collider and the body that holds it. If the body stayed behind,
        // three rounds would leave three extra bodies in the scene.
        EXPECT_EQ(nodes - 2, graph.pool().alive_count());
        EXPECT_EQ(bodies - 1, graph.physics().body_count());
        EXPECT_EQ(colliders - 1, graph.physics().collider_count());
        // A second break of the same pane finds nothing left to remove.
        game::glass::break_pane(map->scene, pane);
        EXPECT_EQ(nodes - 2, graph.pool().alive_count());
        map->update();
        EXPECT_FALSE(blocks_player());

        game::glass::rebuild_pane_collider(map->scene, pane);
        map->update();
        EXPECT_TRUE(blocks_player());
        EXPECT_EQ(nodes, graph.pool().alive_count());
        EXPECT_EQ(bodies, graph.physics().body_count());
        EXPECT_EQ(colliders, graph.physics().collider_count());
    }
}

}  // namespace glass_test
