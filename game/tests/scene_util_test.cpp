/*
 * Checks the scene queries of game::scene_util on maps made of a few axis-aligned boxes, so that
 * expected distances can be read off the box coordinates. A test adds named boxes to a MapBuilder,
 * load writes and loads them, and the query runs on the graph of the loaded map. Hits are collider
 * handles, which the helpers turn into body names so that a hit and a miss compare as strings. A
 * test that edits the graph after loading updates the map before it queries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/physics/rigid_body.hpp"
#include "game/scene_util.hpp"
#include "game/tests/map_fixture.hpp"

namespace scene_util_test {

using game::WorldPos;
using game::WorldVec;
using game::scene_loader::ColliderHandle;
using map_fixture::LoadedMap;
using map_fixture::MapBuilder;
using map_fixture::TempFolder;
namespace su = game::scene_util;

// With the eye at z 0 and looking along +z, the expected distance to a box is the z of its near
// face: a wall starting at z 10 is hit at 10.
const WorldPos kEye{0.0f, 1.0f, 0.0f};
const WorldVec kAhead{0.0f, 0.0f, 1.0f};

std::unique_ptr<LoadedMap> load(const MapBuilder& m) {
    TempFolder dir("scene_util");
    return map_fixture::load(m.write(dir.path()));
}

// The name of the body a hit collider hangs under, or "none".
std::string body_hit(const LoadedMap& map, const std::optional<su::SceneRayHit>& hit) {
    return hit ? map.body_of(hit->collider) : "none";
}

// Relies on the body existing under that exact name and on the collider being its first child.
ColliderHandle collider_of_body(const LoadedMap& map, const std::string& body) {
    return map.graph()[map.find(body)].base().children().at(0).transmute<quarn::Collider>();
}

// A static box collider of the given memberships across the lane x = x.
quarn::PoolHandle<quarn::Node> add_blocker(quarn::Graph& graph, std::uint32_t memberships, float x) {
    // Height 1 puts the box at eye level and z 3 puts it before the wall at z 10, so a ray that
    // ignores the blocker still ends on a body with another name.
    const quarn::Transform at = quarn::TransformBuilder().with_local_position({x, 1.0f, 3.0f}).build();
    const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("Blocker").with_local_transform(at))
                          .with_body_type(quarn::RigidBodyType::Static)
                          .build(graph);
    // The filter half has every bit set, so the memberships alone vary between blockers.
    const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("BlockerCollider"))
                              .with_shape(quarn::CuboidShape{{1.0f, 1.0f, 0.1f}})
                              .with_collision_groups(quarn::InteractionGroups::of(memberships, 0xFFFFFFFF))
                              .build(graph);
    graph.link_nodes(collider, body);
    return body;
}

// Along +z the eye faces the glass at 2, the sensor zone from 4 to 6 and the wall at 10. The plain
// ray must report 10, passing both, while the player ray stops at 2 unless the pane is excluded.
TEST(SceneRays, FirstHitsSkipSensorsAndFollowTheirFilters) {
    MapBuilder m;
    m.box("material_concrete_floor", {-20, -1, -20}, {20, 0, 20});
    m.box("material_metal_wall", {-20, 0, 10}, {20, 5, 11});
    m.box("bomb_zone_red_site", {-2, 0, 4}, {2, 3, 6});
    m.box("glass_window_breakable_w", {-1, 0.5f, 2}, {1, 2.5f, 2.04f});
    const auto map = load(m);
    const ColliderHandle glass = map->handles.glass_window_breakable_collider_handles.at(0);

    struct Case {
        const char* what;
        bool player;
        WorldVec direction;
        float max;
        std::optional<ColliderHandle> exclude;
        std::string body;
        float distance;
    };
    // A direction of length 3 still yields distance 10, so distances are in world units and not in
    // multiples of the direction. A direction of length 0.009 or 0 yields no hit.
    const Case cases[] = {
        {"through the zone and the glass to the wall", false, kAhead, 50, {}, "MapCollision_metal", 10},
        {"scaled direction", false, WorldVec{0, 0, 3}, 50, {}, "MapCollision_metal", 10},
        {"short of the wall", false, kAhead, 9.5f, {}, "none", 0},
        {"players meet the glass", true, kAhead, 50, {}, "GlassPane_0_body", 2},
        {"glass excluded", true, kAhead, 50, glass, "MapCollision_metal", 10},
        {"down to the floor", false, WorldVec{0, -1, 0}, 50, {}, "MapCollision_concrete", 1},
        {"direction too short", false, WorldVec{0, 0, 0.009f}, 50, {}, "none", 0},
        {"zero direction", true, WorldVec{0, 0, 0}, 50, {}, "none", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The exclusion reaches the player query alone, so a row that sets it needs player to be
        // true.
        const auto hit = c.player ? su::raycast_scene_and_get_hit_details_for_player_collision(
                                        map->graph(), kEye, c.direction, c.max, c.exclude)
                                  : su::raycast_scene_and_get_hit_details(map->graph(), kEye, c.direction, c.max);
        EXPECT_EQ(c.body, body_hit(*map, hit));
        if (!c.player) {
            EXPECT_EQ(hit.has_value(), su::raycast_scene_blocked(map->graph(), kEye, c.direction, c.max));
        }
        if (hit) {
            EXPECT_NEAR(c.distance, hit->distance, 1e-4f);
            EXPECT_NEAR(1.0f, glm::length(glm::vec3(hit->normal)), 1e-4f);
        }
    }

    // The collider test sees sensors and glass, and only the named collider.
    struct Touch {
        ColliderHandle collider;
        WorldVec direction;
        bool touched;
    };
    // The wall counts as touched although the glass and the zone lie before it, so nearer
    // colliders do not block this query. Facing away or a direction of length 0.009 gives false.
    const Touch touches[] = {
        {map->handles.bomb_zone_red_collider, kAhead, true},
        {glass, kAhead, true},
        {collider_of_body(*map, "MapCollision_metal"), kAhead, true},
        {collider_of_body(*map, "MapCollision_metal"), WorldVec{0, 0, -1}, false},
        {map->handles.bomb_zone_red_collider, WorldVec{0, 0, 0.009f}, false},
    };
    for (const Touch& t : touches)
        EXPECT_EQ(t.touched, su::raycast_scene_hits_collider(map->graph(), kEye, t.direction, 50, t.collider))
            << map->body_of(t.collider);
}

TEST(SceneRays, CollisionGroupsDecideWhichQueriesSeeACollider) {
    MapBuilder m;
    m.box("material_concrete_wall", {-20, 0, 10}, {20, 5, 11});
    const auto map = load(m);
    struct Case {
        const char* who;
        std::uint32_t memberships;
        bool scene_ray, player_ray, collider_test;
    };
    // Among these rows the plain ray sees just the collider with all bits set, the player ray also
    // sees 0x4 and 0x10, and the test against a named collider finds it whatever its memberships.
    const Case cases[] = {
        {"ragdoll limb", 0x2, false, false, true},      {"player capsule", 0x4, false, true, true},
        {"grenade", 0x8, false, false, true},           {"glass", 0x10, false, true, true},
        {"map geometry", 0xFFFFFFFF, true, true, true},
    };
    // One lane per case, 3 m apart, each blocker across its own lane.
    std::vector<quarn::PoolHandle<quarn::Node>> blockers;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        blockers.push_back(add_blocker(map->scene.graph, cases[i].memberships, 3.0f * float(i)));
    map->update();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.who);
        const WorldPos eye{3.0f * float(i), 1.0f, 0.0f};
        const auto collider = map->graph()[blockers[i]].base().children()[0].transmute<quarn::Collider>();
        EXPECT_EQ(c.scene_ray ? "Blocker" : "MapCollision_concrete",
                  body_hit(*map, su::raycast_scene_and_get_hit_details(map->graph(), eye, kAhead, 50)));
        EXPECT_EQ(c.player_ray ? "Blocker" : "MapCollision_concrete",
                  body_hit(*map, su::raycast_scene_and_get_hit_details_for_player_collision(map->graph(), eye, kAhead,
                                                                                            50, std::nullopt)));
        EXPECT_EQ(c.collider_test, su::raycast_scene_hits_collider(map->graph(), eye, kAhead, 50, collider));
    }
}

// The walk must record one entry per penetrated wall with that wall's own retention, while the
// remaining power is the product of them. It ends at a wall without softness, at the eighth entry,
// or when too little power is left; in the last two cases the stopping wall is also the last
// entry.
TEST(SceneRays, WallbangWalkMultipliesRetentionsUntilSomethingStopsIt) {
    struct Entry {
        std::string body;
        float retention;
    };
    struct Case {
        const char* what;
        std::vector<std::string> walls;  // 2 m apart from z = 2
        float factor;
        bool with_softness;
        std::vector<Entry> entries;
        std::string stop;
        float power;
    };
    // The numbers differ so that each wall gets a body name of its own, and values above 100 still
    // retain 1.0. Wall 107 is the eighth, so the walk must stop there and never reach 108.
    std::vector<std::string> nine;
    std::vector<Entry> eight;
    for (int i = 0; i < 9; ++i) {
        nine.push_back("material_wood_w" + std::to_string(i) + "_wallbang_" + std::to_string(100 + i));
        if (i < 8) eight.push_back({"Wallbang_wood_" + std::to_string(100 + i), 1.0f});
    }
    // A retention is the number in the name divided by 100, times the factor, capped at 1: 50 with
    // factor 0.5 gives 0.25, and 400 gives 1. Numbers 10 and 4 give 0.1 and 0.04, a product of
    // 0.004, at which the walk stops before the concrete.
    const Case cases[] = {
        {"soft wall then concrete",
         {"material_wood_door_wallbang_100", "material_concrete_wall"},
         1.0f,
         true,
         {{"Wallbang_wood_100", 1.0f}},
         "MapCollision_concrete",
         1.0f},
        {"half factor", {"material_wood_door_wallbang_50"}, 0.5f, true, {{"Wallbang_wood_50", 0.25f}}, "none", 0.25f},
        {"clamped",
         {"material_cardboard_box_wallbang_400"},
         1.0f,
         true,
         {{"Wallbang_cardboard_400", 1.0f}},
         "none",
         1.0f},
        {"eight entries at most", nine, 1.0f, true, eight, "Wallbang_wood_107", 1.0f},
        {"power runs out",
         {"material_wood_a_wallbang_10", "material_wood_b_wallbang_4", "material_concrete_wall"},
         1.0f,
         true,
         {{"Wallbang_wood_10", 0.1f}, {"Wallbang_wood_4", 0.04f}},
         "Wallbang_wood_4",
         0.1f * 0.04f},
        {"sensors are no walls",
         {"material_wood_door_wallbang_100", "bomb_zone_blue_b", "material_metal_wall"},
         1.0f,
         true,
         {{"Wallbang_wood_100", 1.0f}},
         "MapCollision_metal",
         1.0f},
        {"no softness map", {"material_wood_door_wallbang_100"}, 1.0f, false, {}, "Wallbang_wood_100", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapBuilder m;
        for (std::size_t i = 0; i < c.walls.size(); ++i) {
            const float z = 2.0f * float(i + 1);
            m.box(c.walls[i], {-2, 0, z}, {2, 3, z + 0.1f});
        }
        const auto map = load(m);
        // An empty map leaves the wood wall without softness, so it must stop the walk at full
        // power although its name carries 100.
        const su::SoftnessMap none;
        const su::WallbangWalk walk = su::raycast_scene_walk_wallbangs(
            map->graph(), kEye, kAhead, 100, c.with_softness ? map->handles.wallbang_softness : none, c.factor);
        ASSERT_EQ(c.entries.size(), walk.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(c.entries[i].body, map->body_of(walk.entries[i].collider));
            EXPECT_FLOAT_EQ(c.entries[i].retention, walk.entries[i].retention);
            // Distances count from the eye, not from the previous wall: entry 1 is expected at 4.
            // This holds because no row puts a sensor ahead of a recorded wall.
            EXPECT_NEAR(2.0f * float(i + 1), walk.entries[i].distance, 1e-4f);
            EXPECT_EQ(WorldVec(0, 0, -1), walk.entries[i].normal);
        }
        EXPECT_EQ(c.stop, body_hit(*map, walk.stop_hit));
        EXPECT_FLOAT_EQ(c.power, walk.remaining_power);

        const su::WallbangWalk still = su::raycast_scene_walk_wallbangs(map->graph(), kEye, WorldVec{0, 0, 0.009f}, 100,
                                                                        map->handles.wallbang_softness, c.factor);
        EXPECT_TRUE(still.entries.empty());
        EXPECT_FALSE(still.stop_hit);
        EXPECT_EQ(1.0f, still.remaining_power);
    }
}

TEST(SceneZones, APlayerStandsOnAZoneFromItsTopToHalfAMetreAbove) {
    MapBuilder m;
    m.box("material_concrete_floor", {-20, -1, -20}, {20, 0, 20});
    m.box("bomb_zone_blue_site", {-2, -0.5f, -2}, {2, 1, 2});
    const auto map = load(m);
    const ColliderHandle zone = map->handles.bomb_zone_blue_collider;
    struct Case {
        WorldPos position;
        bool on_zone;
    };
    // The zone's top is at y 1, so 1.4 lies 0.4 above it and counts, while 1.6 lies 0.6 above and
    // does not. Height 0 is inside the box and counts too; x 3 is beside it.
    const Case cases[] = {
        {{0, 1.4f, 0}, true},
        {{0, 1.6f, 0}, false},
        {{0, 0, 0}, true},
        {{3, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.on_zone, su::check_if_position_on_zone_collider(map->graph(), c.position, zone))
            << c.position.x << " " << c.position.y;
    // The handle now refers to a removed node, and the query must answer false even for a position
    // within the former zone.
    map->scene.graph.remove_node(zone.transmute<quarn::Node>());
    map->update();
    EXPECT_FALSE(su::check_if_position_on_zone_collider(map->graph(), WorldPos{0, 1, 0}, zone));
}

TEST(SceneMolotov, FlamesSpreadOverTheGroundTheCentreCanSee) {
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, glm::vec3, glm::vec3>> boxes;
        std::size_t tiles;
        std::vector<glm::vec2> present, absent;  // (x, z) of ring points
    };
    const auto floor =
        std::make_tuple(std::string("material_concrete_floor"), glm::vec3(-20, -1, -20), glm::vec3(20, 0, 20));
    // The second of six points on the ring of radius 1.3, 60 degrees from +x: about (0.65, 1.126).
    const float c60 = 1.3f * std::cos(1.0471976f), s60 = 1.3f * std::sin(1.0471976f);
    // On open floor the 19 tiles are the centre, the six points at 1.3 and twelve further out. The
    // corridor walls at 0.9 cut off points such as z 1.126, so points at 4.3 and 5.1, absent on
    // open floor, are used instead. The pillar costs two tiles, and the drop to -3.2 beyond x 2
    // costs three.
    const Case cases[] = {
        {"open floor: three rings", {floor}, 19, {{0, 0}, {1.3f, 0}, {c60, s60}, {-3.5f, 0}}, {{4.3f, 0}, {5.1f, 0}}},
        {"corridor: the outer rings fill in",
         {floor,
          {"material_concrete_wall_n", {-20, 0, 0.9f}, {20, 3, 1.1f}},
          {"material_concrete_wall_s", {-20, 0, -1.1f}, {20, 3, -0.9f}}},
         9,
         {{1.3f, 0}, {3.5f, 0}, {4.3f, 0}, {5.1f, 0}, {-5.1f, 0}},
         {{c60, s60}}},
        {"a pillar hides the points behind it",
         {floor, {"material_concrete_pillar", {0.7f, 0, -0.1f}, {0.9f, 2, 0.1f}}},
         17,
         {{-1.3f, 0}},
         {{1.3f, 0}, {3.5f, 0}}},
        {"ground too far below",
         {{"material_concrete_upper", {-20, -1, -20}, {2, 0, 20}},
          {"material_concrete_lower", {2, -4, -20}, {20, -3.2f, 20}}},
         16,
         {{1.3f, 0}},
         {{3.5f, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapBuilder m;
        for (const auto& [name, lo, hi] : c.boxes) m.box(name, lo, hi);
        const auto map = load(m);
        const std::vector<WorldPos> tiles = su::compute_molotov_fire_tiles(map->graph(), WorldPos{0, 0, 0});
        EXPECT_EQ(c.tiles, tiles.size());
        EXPECT_LE(tiles.size(), 24u);
        // Compares x and z alone, with p.y standing for z; the height is checked separately below.
        auto has = [&](glm::vec2 p) {
            for (const WorldPos& t : tiles)
                if (std::abs(t.x - p.x) < 1e-4f && std::abs(t.z - p.y) < 1e-4f) return true;
            return false;
        };
        for (glm::vec2 p : c.present) EXPECT_TRUE(has(p)) << p.x << " " << p.y;
        for (glm::vec2 p : c.absent) EXPECT_FALSE(has(p)) << p.x << " " << p.y;
        for (const WorldPos& t : tiles) EXPECT_NEAR(0.0f, t.y, 1e-4f);
        // The centre first, then ring by ring from +x towards +z.
        ASSERT_FALSE(tiles.empty());
        EXPECT_NEAR(0.0f, glm::length(glm::vec2(tiles[0].x, tiles[0].z)), 1e-6f);
        // Only the open floor row yields 19 tiles; in the others, missing points would shift the
        // indices.
        if (c.tiles == 19)
            for (int l = 0; l < 6; ++l) {
                EXPECT_NEAR(1.3f * std::cos(float(l) * 6.2831855f / 6.0f), tiles[1 + l].x, 1e-4f);
                EXPECT_NEAR(1.3f * std::sin(float(l) * 6.2831855f / 6.0f), tiles[1 + l].z, 1e-4f);
            }
    }
}

}  // namespace scene_util_test
