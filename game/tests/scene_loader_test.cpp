/*
 * Builds small maps in temporary folders, loads them through the scene loader and compares the
 * resulting record, scene graph, log and stop messages with expected tables. The helpers turn node
 * handles back into names, so that a row can state in text which lists hold a node and which body
 * its collider hangs under. Expected orders depend on the order in which boxes are added, because
 * the loader's walk takes later siblings first; adding or moving a box can therefore change pane
 * ids and callout order. The last test covers the search for the data folder, which changes the
 * working directory of the whole process and so has to be undone after each row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/resource/model.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/scene_loader.hpp"
#include "game/tests/map_fixture.hpp"

namespace scene_loader_test {

namespace fs = std::filesystem;
using game::LoadedMapHandles;
using game::SurfaceMaterial;
using game::scene_loader::ColliderHandle;
using game::scene_loader::NodeHandle;
using map_fixture::LoadedMap;
using map_fixture::MapBuilder;
using map_fixture::TempFolder;

// A pane 1 m wide and 4 cm thick, facing z.
void pane(MapBuilder& m, const std::string& name, float x, std::optional<int> parent = std::nullopt) {
    // For x = 6 this spans (6, 1, 5) to (7, 2, 5.04). The bounding box checks and the logged aabb
    // text rely on these numbers.
    m.box(name, {x, 1.0f, 5.0f}, {x + 1.0f, 2.0f, 5.04f}, parent);
}

// Every node-name role of the loader in one map, written into the folder.
std::string classification_map(const fs::path& folder) {
    // The order of the calls below is part of the fixture: pane numbers, callout order and several
    // log lines follow from it. A new box also changes the totals in the "collected" line and the
    // untagged count that three tests share.
    MapBuilder m;
    pane(m, "Glass_Window_Breakable_03.001", 0.0f);
    m.box("glass_window_breakable_shadow_blocker_1", {2, 1, 5}, {3, 2, 5.04f});
    m.box("Bomb_Zone_Red_A", {0, 0, 0}, {1, 1, 1});
    m.box("bomb_zone_red_spawn", {2, 0, 0}, {3, 1, 1});
    // A pivot carries no mesh. This one still lands in the spawn list, whereas the "kill_zone"
    // pivot lands in no list and gets no collider.
    m.pivot("spawn_red_1");
    m.pivot("kill_zone");
    m.box("area_spawn_hall", {-5, 0, -5}, {-1, 3, -1});
    m.box("Area_Long_A", {1, 0, 2}, {3, 2.5f, 4});
    // In UTF-8 this letter takes two bytes and its lower-case form three, so an offset found in a
    // Unicode-lowercased copy would be two bytes too far in the stored name. The expected callout
    // "Mid" catches such a shift.
    m.box("ȺȺ_Area_Mid", {-1, 0, -1}, {1, 3, 1});
    m.box("shader_dynamic_water", {-9, -1, -9}, {9, 0, 9});
    m.box("shader_no_col_x", {4, 0, 4}, {5, 1, 5});
    m.box("wall_no_col", {6, 0, 4}, {7, 1, 5});
    m.box("SpeedRamp", {6, 0, 6}, {8, 1, 8});
    m.box("material_wood_crate", {-8, 0, 6}, {-7, 1, 7});
    // Added last, so the walk reaches this subtree first: its second pane becomes number 0, its
    // first number 1, and the top-level pane added at the start number 2.
    const int panes = m.pivot("Panes");
    pane(m, "glass_window_breakable_first", 4.0f, panes);
    pane(m, "glass_window_breakable_second", 6.0f, panes);
    return m.write(folder);
}

// The lists of the record that hold the node, by short names.
std::string lists_holding(const LoadedMapHandles& h, NodeHandle node) {
    // The result names lists in the order of this table, not in the order the loader filled them.
    // A node in both lists reads "spawn red_zone", so reordering the rows breaks expected strings.
    const std::pair<const char*, const std::vector<NodeHandle>*> lists[] = {
        {"spawn", &h.spawn_nodes},
        {"collision", &h.collision_meshes},
        {"kill_zone", &h.kill_zone_meshes},
        {"red_zone", &h.bomb_zone_red_meshes},
        {"blue_zone", &h.bomb_zone_blue_meshes},
        {"marker", &h.bomb_markers},
        {"invisible", &h.invisible_col_meshes},
        {"sky", &h.sky_dome_meshes},
        {"no_col", &h.no_col_meshes},
        {"area", &h.area_nodes},
        {"wallbang", &h.wallbang_meshes},
        {"glass", &h.glass_window_breakable_mesh_handles},
    };
    std::string out;
    for (auto [name, list] : lists)
        if (std::find(list->begin(), list->end(), node) != list->end())
            out += std::string(out.empty() ? "" : " ") + name;
    // Empty means that none of the listed vectors holds the node, which is itself an expected
    // answer for some names.
    return out;
}

// The body of the collider whose triangle mesh uses the node, or empty.
std::string collider_body_using(const LoadedMap& map, NodeHandle mesh) {
    // Scans the whole node pool, since the record has no map from a mesh to its collider. The
    // first match wins, so a second collider built from the same mesh would go unnoticed here.
    for (const auto& [h, node] : map.graph().pool().pairs()) {
        const quarn::Collider* c = node.cast<quarn::Collider>();
        if (!c) continue;
        // Null for a collider of another shape, which is then skipped by the test below.
        const auto* shape = std::get_if<quarn::TrimeshShape>(&c->shape());
        if (shape && std::find(shape->sources.begin(), shape->sources.end(), quarn::GeometrySource{mesh}) !=
                         shape->sources.end())
            return map.name_of(node.base().parent());
    }
    return {};
}

// Joins the mesh names with spaces in source order, so a collider merged from several meshes shows
// all of them. std::get throws if the shape is no triangle mesh, which fails the calling test
// instead of giving an empty name.
std::string source_names(const LoadedMap& map, const quarn::Collider& c) {
    std::string out;
    for (const quarn::GeometrySource& s : std::get<quarn::TrimeshShape>(c.shape()).sources)
        out += (out.empty() ? "" : " ") + map.name_of(s.handle);
    return out;
}

// Keeps the order of static_bodies, so a comparison checks creation order as well as names.
std::vector<std::string> body_names(const LoadedMap& map) {
    std::vector<std::string> names;
    for (NodeHandle b : map.handles.static_bodies) names.push_back(map.name_of(b));
    return names;
}

TEST(MapLoadClassification, NodesTakeTheirRolesByName) {
    TempFolder dir("classification");
    const auto map = map_fixture::load(classification_map(dir.path()));
    const LoadedMapHandles& h = map->handles;

    // An empty collider_body says that no triangle mesh collider uses the node; an empty lists
    // says that it has no role in the record.
    struct Case {
        const char* name;
        std::string lists;
        std::string collider_body;
    };
    // Roles can overlap or exclude each other: "bomb_zone_red_spawn" is both spawn and red zone,
    // while "area_spawn_hall" is an area alone although its name contains "spawn". Matching
    // ignores case, as "Bomb_Zone_Red_A" shows.
    const Case cases[] = {
        {"Glass_Window_Breakable_03.001", "glass", "GlassPane_2_body"},
        {"glass_window_breakable_shadow_blocker_1", "", ""},
        {"Bomb_Zone_Red_A", "red_zone", "BombZoneRedCollision"},
        {"bomb_zone_red_spawn", "spawn red_zone", "BombZoneRedCollision"},
        {"spawn_red_1", "spawn", ""},
        {"kill_zone", "", ""},
        {"area_spawn_hall", "area", ""},
        {"Area_Long_A", "area", ""},
        {"ȺȺ_Area_Mid", "area", ""},
        {"shader_dynamic_water", "collision", "MapCollision_concrete"},
        {"shader_no_col_x", "", ""},
        {"wall_no_col", "no_col", ""},
        {"SpeedRamp", "collision", "MapCollision_concrete"},
        {"material_wood_crate", "collision", "MapCollision_wood"},
        {"glass_window_breakable_first", "glass", "GlassPane_1_body"},
        {"glass_window_breakable_second", "glass", "GlassPane_0_body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeHandle node = map->find(c.name);
        // Must stop here on a missing node: a none handle would be found in no list, and the rows
        // that expect empty strings would pass without testing anything.
        ASSERT_TRUE(node.is_some());
        EXPECT_EQ(c.lists, lists_holding(h, node));
        EXPECT_EQ(c.collider_body, collider_body_using(*map, node));
    }

    // Pane ids follow the walk: the later sibling first; names as stored.
    EXPECT_EQ((std::vector<std::string>{"glass_window_breakable_second", "glass_window_breakable_first",
                                        "Glass_Window_Breakable_03.001"}),
              h.glass_window_breakable_raw_names);
    // Boxes and names share an index. Entry 0 belongs to "glass_window_breakable_second", the pane
    // placed at x = 6.
    EXPECT_EQ(3u, h.glass_window_breakable_aabbs.size());
    EXPECT_EQ(glm::vec3(6, 1, 5), h.glass_window_breakable_aabbs[0].min);
    EXPECT_EQ(glm::vec3(7, 2, 5.04f), h.glass_window_breakable_aabbs[0].max);

    // Callouts keep case and underscores; markers are hidden, not removed.
    std::vector<std::string> callouts;
    for (const auto& a : h.area_callouts) callouts.push_back(a.callout);
    // The callout is what follows "area_" in the stored name, so the letters before it in the
    // third marker vanish. The order is the reverse of the order in which the markers were added.
    EXPECT_EQ((std::vector<std::string>{"Mid", "Long_A", "spawn_hall"}), callouts);
    // Callouts and their boxes sit in one entry; index 1 is "Area_Long_A", whose box starts at (1,
    // 0, 2).
    EXPECT_EQ(glm::vec3(1, 0, 2), h.area_callouts[1].aabb.min);
    for (NodeHandle a : h.area_nodes) EXPECT_FALSE(map->graph()[a].base().visibility());

    // The two are "shader_dynamic_water" and "SpeedRamp"; the crate has its wood tag.
    EXPECT_EQ(2u, h.untagged_collision_mesh_count);
    EXPECT_EQ(map->find("map.glb"), h.map_root);
}

TEST(MapLoadClassification, NetcodeTestMapsLoseTheirTestMeshes) {
    struct Case {
        const char* folder;
        bool removed;
        std::size_t untagged;
    };
    // Both rows load the same content, so the folder name alone decides. Under the second,
    // "SpeedRamp" goes and the untagged count drops from 2 to 1.
    const Case cases[] = {{"plain_map", false, 2}, {"maps_test_netcode_lag", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        TempFolder dir(c.folder);
        // Has to exist before the load, or the removal message would be written before anything
        // records it.
        quarn::log::Capture log;
        const auto map = map_fixture::load(classification_map(dir.path()));
        EXPECT_EQ(c.removed, map->find("SpeedRamp").is_none());
        EXPECT_EQ(c.removed, log.contains("scene_loader: removing netcode-irrelevant mesh: SpeedRamp"));
        EXPECT_EQ(c.untagged, map->handles.untagged_collision_mesh_count);
        // The extra one is the tagged wood crate, which stays in both maps: 3 meshes in the first,
        // 2 in the second.
        EXPECT_EQ(c.untagged + 1, map->handles.collision_meshes.size());
    }
}

TEST(MapLoadClassification, LogsTheLoadLineByLine) {
    TempFolder dir("log_lines");
    // Kept in a variable because the first expected line quotes the same path the loader was
    // given.
    const std::string path = classification_map(dir.path());
    quarn::log::Capture log;
    const auto map = map_fixture::load(path);
    const LoadedMapHandles& h = map->handles;

    using quarn::log::Level;
    const std::string untagged_tail =
        "' to pick a specific footstep + impact bank (tags: concrete, dirt, wood, glass, metal, steel, tile, carpet, "
        "sand, mud, grass, foliage, cardboard).";
    // Each text must equal a whole message, but the order of the lines and any further lines are
    // not checked. The area line shows its callout with a space, "Long A", where the record keeps
    // "Long_A". Of the totals, 3 collision meshes are the water, the ramp and the crate, and 2
    // spawns are the pivot and the red zone box that also has "spawn" in its name.
    const std::pair<Level, std::string> expected[] = {
        {Level::Info, "scene_loader: instantiated map '" + path + "'"},
        {Level::Info,
         "scene_loader: area 'Area_Long_A' → callout='Long A' aabb_min=[1.00,0.00,2.00] aabb_max=[3.00,2.50,4.00]"},
        {Level::Warn,
         "scene_loader: untagged collision mesh 'SpeedRamp' — defaulting to concrete. Rename in Blender to "
         "e.g. 'material_concrete_SpeedRamp" +
             untagged_tail},
        {Level::Info,
         "scene_loader: collected 3 collision meshes (0 invisible_col, 2 untagged), 0 kill-zone, 2 red-zone, 0 "
         "blue-zone, 0 bomb-marker, 0 sky-dome, 2 spawn, 3 area-callout"},
        {Level::Info, "scene_loader: built MapCollision_concrete with 2 mesh(es)"},
        {Level::Warn,
         "scene_loader: map has 2 untagged collision mesh(es) defaulting to concrete. Rename each one in Blender with "
         "a `material_<tag>_` prefix so its footsteps and bullet-impacts match the surface (see per-mesh warnings "
         "above)."},
        {Level::Info,
         "scene_loader: built bomb_zone_red collider " +
             fmt::format("[Idx: {}; Gen: {}]", h.bomb_zone_red_collider.index, h.bomb_zone_red_collider.generation)},
        {Level::Info, "scene_loader: built GlassPane_0 (glass_window_breakable_second) — collider=" +
                          game::scene_loader::handle_text(h.glass_window_breakable_collider_handles[0]) +
                          " aabb_min=[6.00,1.00,5.00] aabb_max=[7.00,2.00,5.04]"},
        {Level::Info, "scene_loader: collected 3 glass_window_breakable pane(s)"},
    };
    const std::vector<quarn::log::Record> records = log.records();
    for (const auto& [level, text] : expected) {
        auto it = std::find_if(records.begin(), records.end(),
                               [&](const quarn::log::Record& r) { return r.message == text; });
        // Stops before the end iterator could be dereferenced below, and prints the text that was
        // not found.
        ASSERT_NE(records.end(), it) << text;
        EXPECT_EQ(level, it->level) << text;
        EXPECT_EQ("game::scene_loader", it->target);
    }
}

TEST(MapLoadColliders, EveryKindIsBuiltInOrderWithItsParameters) {
    // The boxes are added in an order that differs from the expected body order: wood before
    // concrete, and softness 50 before 15. Passing therefore shows that the loader groups and
    // orders them itself.
    MapBuilder m;
    m.box("material_wood_floor", {-9, -1, -9}, {9, 0, 9});
    m.box("plain_wall", {-9, 0, 9}, {9, 3, 10});
    m.box("material_wood_a_wallbang_50", {0, 0, 0}, {1, 2, 0.1f});
    m.box("material_wood_b_wallbang_15", {0, 0, 1}, {1, 2, 1.1f});
    m.box("material_metal_c_wallbang_15", {0, 0, 2}, {1, 2, 2.1f});
    m.box("invisible_col_x", {-9, 3, 9}, {9, 9, 10});
    m.box("kill_zone_x", {-9, -9, -9}, {9, -8, 9});
    m.box("bomb_zone_red_x", {2, 0, 2}, {4, 2, 4});
    m.box("bomb_zone_blue_x", {-4, 0, -4}, {-2, 2, -2});
    pane(m, "glass_window_breakable_p", 3.0f);
    pane(m, "glass_window_breakable_q", 5.0f);
    TempFolder dir("colliders");
    const auto map = map_fixture::load(m.write(dir.path()));
    const LoadedMapHandles& h = map->handles;

    constexpr std::uint32_t ALL = 0xFFFFFFFF;
    // The optional fields tell "no entry" from a value: an empty material or softness requires the
    // collider to be absent from that map, not present with a default.
    struct Case {
        const char* body;
        const char* collider;
        const char* sources;
        bool sensor;
        float friction;
        std::uint32_t memberships, filter;
        std::optional<SurfaceMaterial> material;
        std::optional<std::uint16_t> softness;
    };
    // Row i describes static_bodies[i]. Wallbang meshes split by material and softness, so wood
    // gives one body for 15 and another for 50, and metal its own for 15. Pane 0 is "q", added
    // after "p". The panes' filter lacks their own membership bit 0x10.
    const Case cases[] = {
        {"MapCollision_concrete", "", "plain_wall", false, 0.5f, ALL, ALL, SurfaceMaterial::Concrete, {}},
        {"MapCollision_wood", "", "material_wood_floor", false, 0.5f, ALL, ALL, SurfaceMaterial::Wood, {}},
        {"Wallbang_wood_15", "", "material_wood_b_wallbang_15", false, 0.5f, ALL, ALL, SurfaceMaterial::Wood, 15},
        {"Wallbang_wood_50", "", "material_wood_a_wallbang_50", false, 0.5f, ALL, ALL, SurfaceMaterial::Wood, 50},
        {"Wallbang_metal_15", "", "material_metal_c_wallbang_15", false, 0.5f, ALL, ALL, SurfaceMaterial::Metal, 15},
        {"InvisibleCollision", "", "invisible_col_x", false, 0.5f, ALL, ALL, {}, {}},
        {"KillZoneCollision", "", "kill_zone_x", true, 0.0f, ALL, ALL, {}, {}},
        {"BombZoneRedCollision", "", "bomb_zone_red_x", true, 0.0f, ALL, ALL, {}, {}},
        {"BombZoneBlueCollision", "", "bomb_zone_blue_x", true, 0.0f, ALL, ALL, {}, {}},
        {"GlassPane_0_body", "GlassPane_0_collider", "glass_window_breakable_q", false, 0.3f, 0x10, 0xFFFFFFE5, {}, {}},
        {"GlassPane_1_body", "GlassPane_1_collider", "glass_window_breakable_p", false, 0.3f, 0x10, 0xFFFFFFE5, {}, {}},
    };
    // Guards the indexing in the loop, which would otherwise read past the end when a body is
    // missing.
    ASSERT_EQ(std::size(cases), h.static_bodies.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.body);
        const quarn::Node& body = map->graph()[h.static_bodies[i]];
        EXPECT_EQ(c.body, body.base().name_owned());
        ASSERT_EQ(quarn::RigidBodyType::Static, body.cast<quarn::RigidBody>()->body_type());
        EXPECT_EQ(map->graph().root(), body.base().parent());
        // One collider per body is required before child 0 is taken as the collider to examine.
        ASSERT_EQ(1u, body.base().children().size());
        const ColliderHandle handle = body.base().children()[0].transmute<quarn::Collider>();
        const quarn::Collider& collider = *map->collider(handle);
        EXPECT_EQ(c.collider, collider.base.name_owned());
        EXPECT_EQ(c.sources, source_names(*map, collider));
        EXPECT_EQ(c.sensor, collider.is_sensor());
        EXPECT_EQ(c.friction, collider.friction());
        EXPECT_EQ(0.0f, collider.restitution());
        EXPECT_EQ(std::nullopt, collider.density());
        EXPECT_EQ(quarn::InteractionGroups::of(c.memberships, c.filter), collider.collision_groups());
        EXPECT_EQ(quarn::InteractionGroups::all(), collider.solver_groups());
        const auto material = h.collider_materials.find(handle);
        // A missing key becomes nullopt, so one comparison covers both a wrong value and an entry
        // that should not exist.
        EXPECT_EQ(c.material, material == h.collider_materials.end() ? std::nullopt : std::optional(material->second));
        const auto softness = h.wallbang_softness.find(handle);
        EXPECT_EQ(c.softness, softness == h.wallbang_softness.end() ? std::nullopt : std::optional(softness->second));
    }
    EXPECT_EQ(h.static_bodies[0], h.concrete_body);
    EXPECT_EQ("InvisibleCollision", map->body_of(h.invisible_collider));
    ASSERT_EQ(1u, h.kill_zone_colliders.size());
    EXPECT_EQ("KillZoneCollision", map->body_of(h.kill_zone_colliders[0]));
    EXPECT_EQ("BombZoneRedCollision", map->body_of(h.bomb_zone_red_collider));
    EXPECT_EQ("BombZoneBlueCollision", map->body_of(h.bomb_zone_blue_collider));
    ASSERT_EQ(2u, h.glass_window_breakable_collider_handles.size());
    // Ties the index in the handle list to the number in the body's name; a shifted list would
    // pair a pane id with another pane's collider.
    for (std::size_t n = 0; n < 2; ++n)
        EXPECT_EQ(fmt::format("GlassPane_{}_body", n), map->body_of(h.glass_window_breakable_collider_handles[n]));
    EXPECT_EQ(3u, h.wallbang_meshes.size());
    EXPECT_EQ(6u, h.collision_meshes.size());
    // That one is "plain_wall"; the floor and the wallbang meshes carry material tags.
    EXPECT_EQ(1u, h.untagged_collision_mesh_count);
}

TEST(MapLoadColliders, UntaggedGeometryAloneIsOneConcreteColliderAndTheRestStaysNone) {
    MapBuilder m;
    // Neither name has a tag or a role, so both meshes fall back to concrete and share one body.
    m.box("floor", {-9, -1, -9}, {9, 0, 9});
    m.box("wall", {-9, 0, 9}, {9, 3, 10});
    TempFolder dir("untagged");
    quarn::log::Capture log;
    const auto map = map_fixture::load(m.write(dir.path()));
    const LoadedMapHandles& h = map->handles;

    EXPECT_EQ(std::vector<std::string>{"MapCollision_concrete"}, body_names(*map));
    EXPECT_EQ(h.static_bodies[0], h.concrete_body);
    // Needed before begin() is dereferenced, and it also shows that two meshes made a single
    // collider.
    ASSERT_EQ(1u, h.collider_materials.size());
    EXPECT_EQ(SurfaceMaterial::Concrete, h.collider_materials.begin()->second);
    EXPECT_EQ("MapCollision_concrete", map->body_of(h.collider_materials.begin()->first));
    EXPECT_TRUE(log.contains("scene_loader: map has 2 untagged collision mesh(es) defaulting to concrete."));
    // Kinds the map lacks leave a none handle or an empty container, so code that uses these
    // handles has to test them first.
    EXPECT_TRUE(h.bomb_zone_red_collider.is_none());
    EXPECT_TRUE(h.bomb_zone_blue_collider.is_none());
    EXPECT_TRUE(h.invisible_collider.is_none());
    EXPECT_TRUE(h.kill_zone_colliders.empty());
    EXPECT_TRUE(h.wallbang_softness.empty());
    EXPECT_TRUE(h.glass_window_breakable_mesh_handles.empty());
    EXPECT_TRUE(h.glass_window_breakable_collider_handles.empty());
}

TEST(MapLoadFailures, ContentErrorsStopWithMessagesNamingTheNode) {
    struct Case {
        const char* node;
        std::string text;
    };
    // In "area_.001" the numeric suffix does not count as a callout, so nothing remains after
    // "area_". The messages quote the node name as stored, including the suffix and the capital in
    // "Area_". Softness 0 lies just below the lowest accepted value, 1.
    const Case cases[] = {
        {"area_.001",
         "FATAL: area marker 'area_.001' has empty callout (just 'area_' with nothing after). Rename it in Blender to "
         "area_<callout>, e.g. area_Bathroom or area_Long_A."},
        {"Area_",
         "FATAL: area marker 'Area_' has empty callout (just 'area_' with nothing after). Rename it in "
         "Blender to area_<callout>, e.g. area_Bathroom or area_Long_A."},
        {"material_wood_door_wallbang_0",
         "FATAL: wallbang mesh 'material_wood_door_wallbang_0': softness 0 out of range [1, 9999]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        MapBuilder m;
        // A valid floor leaves the second box as the one cause of the stop.
        m.box("material_concrete_floor", {-9, -1, -9}, {9, 0, 9});
        m.box(c.node, {0, 0, 0}, {1, 1, 1});
        TempFolder dir("content_error");
        EXPECT_EQ(c.text, map_fixture::load_stop_text(m.write(dir.path())));
    }
}

TEST(MapLoadFailures, UnreadableOrUnfinishedMapsStop) {
    TempFolder dir("unreadable");
    const std::string broken = (dir.path() / "broken.glb").string();
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the load. The other path is never created.
    std::ofstream(broken) << "not a binary glTF";
    const std::string missing = (dir.path() / "missing.glb").string();
    for (const std::string& path : {broken, missing}) {
        SCOPED_TRACE(path);
        const std::string text = map_fixture::load_stop_text(path);
        // Compares the start alone, since the two paths fail for different reasons and the detail
        // inside the parentheses may differ.
        EXPECT_TRUE(text.starts_with("FATAL: failed to load map '" + path + "': LoadError(")) << text;
    }

    // Nothing ever completes this pending handle. The call has to refuse it at once, as waiting
    // for it would hang the test.
    quarn::Scene scene = quarn::Scene::create();
    const auto pending = quarn::ResourceHandle<quarn::Model>(quarn::UntypedResourceHandle::new_pending(
        quarn::Uuid::from_literal("0b7d7e0c-3f6e-4c55-9d3a-3a8e8f1b2c01"),
        quarn::ResourceKind::external("data/maps/x/map.glb"), quarn::Model::static_type_uuid()));
    // Has to be alive during the call, so that a fatal stop arrives as a FatalError that can be
    // caught.
    quarn::ScopedFatalThrow throws;
    try {
        game::scene_loader::finish_map_load(scene, pending, "data/maps/x/map.glb");
        // Reached when the call returns normally; without it a missing stop would let the test
        // pass.
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_EQ(std::string("FATAL: scene_loader::finish_map_load called on still-loading map 'data/maps/x/map.glb' "
                              "— caller must poll Resource::is_loading() to false first"),
                  e.what());
    }
}

TEST(MapLoadFailures, MorePanesThanIdsStopInsteadOfWrapping) {
    // Built in memory: a file of that many nodes takes long to import.
    quarn::Scene prefab = quarn::Scene::create();
    // The bound is inclusive, giving 65,537 nodes numbered 0 to 65,536. Ids run from 0 to 65,535,
    // so the last pane is one too many and would wrap to 0 in 16 bits.
    for (int i = 0; i <= 65'536; ++i)
        quarn::MeshBuilder(quarn::BaseBuilder().with_name(fmt::format("glass_window_breakable_{}", i)))
            .build(prefab.graph);
    // Serves as a name for the resource and the message; the model below is already complete in
    // memory and no such file is written.
    const std::string path = "data/maps/many_panes/map.glb";
    const auto model =
        quarn::ResourceHandle<quarn::Model>::new_ok(quarn::Uuid::new_v4(), quarn::ResourceKind::external(path),
                                                    quarn::Model(quarn::NodeMappingMode::UseNames, std::move(prefab)));
    // Separate from the prefab, which has been moved into the model by now.
    quarn::Scene scene = quarn::Scene::create();
    quarn::ScopedFatalThrow throws;
    try {
        game::scene_loader::finish_map_load(scene, model, path);
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_EQ("FATAL: map '" + path +
                      "' has 65537 glass_window_breakable panes, more than the 65536 that pane ids can number. Merge "
                      "panes or turn some into plain glass in Blender.",
                  std::string(e.what()));
    }
}

// Restores the working directory.
class WorkingDirectory {
public:
    // Reads the folder at construction, so the object must be created before the directory is
    // changed. The working directory belongs to the process, not to a thread or a test, so a
    // change left behind would affect later tests that use relative paths.
    WorkingDirectory() : saved_(fs::current_path()) {}
    ~WorkingDirectory() { fs::current_path(saved_); }
    // A copy would restore the directory a second time, at a moment set by its own lifetime.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path saved_;
};

TEST(DataRoot, FindsTheGeneratedDataBesideTheExecutableOrHere) {
    // Makes a folder count as holding the game's data: the soldier file is what the search looks
    // for, and four bytes of content are enough here.
    const auto make_game_data = [](const fs::path& folder) {
        fs::create_directories(folder / "data/characters");
        std::ofstream(folder / "data/characters/soldier.glb") << "glTF";
    };
    TempFolder game("game_folder");
    make_game_data(game.path());
    // A source checkout: a data/ folder of its own without the generated data.
    TempFolder checkout("checkout");
    fs::create_directories(checkout.path() / "data/shaders");
    TempFolder elsewhere("elsewhere");
    make_game_data(elsewhere.path());
    // Neither executable is created. The paths serve for the folder they lie in.
    const fs::path exe_in_game = game.path() / "client";
    const fs::path exe_in_checkout = checkout.path() / "client";
    // The error message shows folders quoted and escaped; the debug format produces the same form,
    // also for paths with special characters.
    const std::string checkout_text = fmt::format("{:?}", checkout.path().string());

    struct Case {
        const char* what;
        fs::path cwd;
        std::expected<fs::path, std::string> exe;
        fs::path cwd_after;
        std::string error;
    };
    // Game data in the current folder wins even if the executable has some too (fourth row);
    // otherwise the executable's folder is taken, as in the first row. In the last row both places
    // are the checkout, so its path appears twice in the message.
    const Case cases[] = {
        {"checkout's own data/ is passed over for the executable's", checkout.path(), exe_in_game, game.path(), ""},
        {"already in the game's folder", game.path(), exe_in_game, game.path(), ""},
        {"executable without data, game data here", elsewhere.path(), exe_in_checkout, elsewhere.path(), ""},
        {"game data here and beside the executable", elsewhere.path(), exe_in_game, elsewhere.path(), ""},
        {"no executable path, game data here", elsewhere.path(), std::unexpected("gone"), elsewhere.path(), ""},
        {"executable without a folder", elsewhere.path(), fs::path("/"), elsewhere.path(), ""},
        {"game data nowhere",
         checkout.path(),
         exe_in_checkout,
         {},
         "the game's data (data/characters/soldier.glb) is neither beside the executable in " + checkout_text +
             " nor in " + checkout_text + ": build it with 'bash scripts/run' or run the client from its build folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the directory changes and destroyed at the end of each pass, so every
        // row starts from the original folder and the process has left the temporary folders
        // before they are destroyed.
        WorkingDirectory restore;
        fs::current_path(c.cwd);
        const std::expected<void, std::string> entered = game::scene_loader::chdir_to_data_root(c.exe);
        // Success maps to an empty string, so one comparison covers both outcomes and error() is
        // read only when there is an error.
        EXPECT_EQ(c.error, entered ? std::string() : entered.error());
        if (c.error.empty()) {
            // Compares the folders themselves rather than their spelling, so a temporary path that
            // runs through a symbolic link still matches. The failing row has an empty cwd_after,
            // which names no folder to compare, hence the condition.
            EXPECT_TRUE(fs::equivalent(c.cwd_after, fs::current_path()));
        }
    }
}

}  // namespace scene_loader_test
