// The client's pass over a loaded map, step by step on small graphs and
// small documents, then whole on maps written for the test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "client/map_load/custom_shaders.hpp"
#include "client/map_load/glb_lights.hpp"
#include "client/map_load/map_lights.hpp"
#include "client/map_load/map_materials.hpp"
#include "client/map_load/map_sites.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"

namespace map_load_test {

namespace fs = std::filesystem;
using client::glb_lights::LightInfo;
using client::glb_lights::LightKind;
using NodeHandle = quarn::PoolHandle<quarn::Node>;

// Gives the text of the fatal stop that `f` runs into, or an empty string when it returns
// normally. The guard makes a stop throw only while this function runs, so stops elsewhere in a
// test keep their usual effect unless that test sets its own guard.
std::string stop_message(const std::function<void()>& f) {
    quarn::ScopedFatalThrow throws;
    try {
        f();
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return {};
}

// Compares component by component. The default tolerance is wide enough for expected values
// written with four digits, such as 0.7071.
void expect_near(glm::vec3 got, glm::vec3 want, float eps = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// The position and rotation are local. Code that reads world positions needs the graph's
// hierarchical data updated after the pivots are added. The default quaternion is written w first,
// so it is no rotation.
NodeHandle add_pivot(quarn::Graph& graph, const std::string& name, glm::vec3 at = glm::vec3(0),
                     glm::quat rotation = glm::quat(1, 0, 0, 0)) {
    return quarn::PivotBuilder(quarn::BaseBuilder().with_name(name).with_local_transform(
                                   quarn::TransformBuilder().with_local_position(at).with_local_rotation(rotation).build()))
        .build(graph);
}

// Takes the surfaces by value and moves them on; the materials in them are handles, so several
// meshes can still share one.
NodeHandle add_mesh(quarn::Graph& graph, const std::string& name, std::vector<quarn::Surface> surfaces) {
    return quarn::MeshBuilder(quarn::BaseBuilder().with_name(name)).with_surfaces(std::move(surfaces)).build(graph);
}

// A surface of its own geometry drawn with `material`.
quarn::Surface surface_with(quarn::MaterialResource material) {
    // A default surface is made just for its geometry, whose handle goes into the result. Two
    // calls with one material therefore share the material and nothing else.
    quarn::Surface s;
    return quarn::Surface(*s.data, std::move(material));
}

// Stands for a material as the model loader leaves it: the engine's standard shader with its two
// factors set. The conversion tests look for these factors afterwards.
quarn::MaterialResource gltf_like(float metallic, float roughness) {
    quarn::MaterialAsset m(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)m.set_property("properties", "metallicFactor", metallic);
    (void)m.set_property("properties", "roughnessFactor", roughness);
    return quarn::MaterialResource::new_embedded(std::move(m));
}

// ---- punctual lights

struct LightCase {
    const char* what;
    datagen::LightDesc light;
    glm::vec3 scale{1};
    const char* extras = nullptr;
    float range;
    glm::vec3 direction;
    float sun_angle;
};

TEST(GlbLights, RecordsTakeRangesDirectionsAndSunAnglesFromTheDocument) {
    using Type = datagen::LightDesc::Type;
    // The range is 15 when absent and never above it: 40 becomes 15, while 5 stays. A node aims
    // along -Z, but with zero scale that axis has no length and straight down is used. The sun
    // angle may be an integer, so 0 is taken as 0; text is ignored and leaves the default of
    // 0.00918.
    const std::vector<LightCase> cases = {
        {"no range", {.name = "a"}, glm::vec3(1), nullptr, 15.0f, {0, 0, -1}, 0.00918f},
        {"range 40", {.name = "b", .range = 40.0f}, glm::vec3(1), nullptr, 15.0f, {0, 0, -1}, 0.00918f},
        {"range 5", {.name = "c", .range = 5.0f}, glm::vec3(1), nullptr, 5.0f, {0, 0, -1}, 0.00918f},
        {"zero scale", {.name = "d", .type = Type::Spot}, glm::vec3(0), nullptr, 15.0f, {0, -1, 0}, 0.00918f},
        {"integer angle", {.name = "e", .type = Type::Directional}, glm::vec3(1), R"({"sun_angle": 0})", 15.0f,
         {0, 0, -1}, 0.0f},
        {"text angle", {.name = "f", .type = Type::Directional}, glm::vec3(1), R"({"sun_angle": "x"})", 15.0f,
         {0, 0, -1}, 0.00918f},
        {"float angle", {.name = "g", .type = Type::Directional}, glm::vec3(1), R"({"sun_angle": 0.25})", 15.0f,
         {0, 0, -1}, 0.25f},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.what);
        datagen::GltfDocument doc;
        // The lamp hangs under a moved parent, so a reader that took the local position would
        // fail: (1, 2, 3) plus (0, 1, 0) gives the expected (1, 3, 3).
        datagen::NodeDesc parent("parent");
        parent.translation = {1, 2, 3};
        const int p = doc.add_node(parent);
        datagen::NodeDesc n("lamp");
        n.translation = {0, 1, 0};
        n.scale = c.scale;
        n.light = doc.add_light(c.light);
        if (c.extras) n.extras_json = c.extras;
        doc.add_child(p, doc.add_node(n));
        doc.add_scene_root(p);
        auto lights = client::glb_lights::read_lights(doc.to_glb());
        ASSERT_TRUE(lights.has_value()) << lights.error();
        ASSERT_EQ(lights->size(), 1u);
        const LightInfo& l = lights->front();
        // The record takes the node's name, not the name of the light it refers to.
        EXPECT_EQ(l.name, "lamp");
        EXPECT_FLOAT_EQ(l.range, c.range);
        expect_near(l.position, {1, 3, 3});
        expect_near(l.direction, c.direction);
        EXPECT_FLOAT_EQ(l.sun_angle, c.sun_angle);
    }
}

TEST(GlbLights, ALightReferenceOutsideTheListIsRefusedAndTheWalkIsDepthFirst) {
    datagen::GltfDocument doc;
    const int light = doc.add_light({.name = "l"});
    datagen::NodeDesc root("root"), child("child"), sibling("sibling");
    // Three nodes refer to one light and give three records, so the result counts nodes, not
    // entries of the light list.
    root.light = child.light = sibling.light = light;
    const int r = doc.add_node(root);
    doc.add_child(r, doc.add_node(child));
    doc.add_scene_root(r);
    doc.add_scene_root(doc.add_node(sibling));
    auto lights = client::glb_lights::read_lights(doc.to_glb());
    ASSERT_TRUE(lights.has_value());
    std::vector<std::string> names;
    for (const LightInfo& l : *lights) names.push_back(l.name);
    // `child` comes before `sibling`, the second scene root. A walk level by level would give
    // root, sibling, child.
    EXPECT_EQ(names, (std::vector<std::string>{"root", "child", "sibling"}));

    datagen::GltfDocument bad;
    datagen::NodeDesc dangling("dangling");
    // Index 3 in a list of one. The whole read fails with an error; the node is not quietly
    // skipped.
    dangling.light = 3;
    bad.add_light({.name = "only"});
    bad.add_scene_root(bad.add_node(dangling));
    EXPECT_FALSE(client::glb_lights::read_lights(bad.to_glb()).has_value());
}

TEST(GlbLights, TheFirstDirectionalLightIsTheSunAndLaterOnesAreWarnedAbout) {
    std::vector<LightInfo> lights(3);
    lights[0] = {.name = "lamp", .kind = LightKind::Point};
    // The colour is out of range on both sides on purpose, to show the conversion to bytes, and
    // the light stands second, behind a point lamp that must not be taken for the sun.
    lights[1] = {.name = "sun", .kind = LightKind::Directional, .direction = {0, -1, 0}, .color = {1.2f, -0.1f, 0.5f},
                 .intensity = 683.0f};
    lights[2] = {.name = "moon", .kind = LightKind::Directional};
    quarn::log::Capture log;
    const auto sun = client::glb_lights::choose_sun(lights);
    ASSERT_TRUE(sun.has_value());
    // Channels are clamped and then cut to bytes: 1.2 gives 255, -0.1 gives 0, and 0.5 x 255 =
    // 127.5 gives 127, not 128. The intensity is divided by 683, so 683 becomes 1.
    EXPECT_EQ(sun->color, (std::array<std::uint8_t, 3>{255, 0, 127}));
    EXPECT_FLOAT_EQ(sun->intensity, 1.0f);
    EXPECT_EQ(log.count("multiple directional lights"), 1u);
    EXPECT_TRUE(log.contains("ignoring 'moon'"));
    // The first entry alone is the point lamp, so there is no sun to choose.
    EXPECT_FALSE(client::glb_lights::choose_sun(std::span(lights).first(1)).has_value());
}

// A file that cannot be parsed is logged and gives an empty list, so the map load can go on
// without lamps. The count line is still written, with 0.
TEST(GlbLights, AnUnreadableMapLosesOnlyItsLights) {
    game_test_support::InTempFolder folder;
    std::ofstream("broken.glb") << "not a document";
    quarn::log::Capture log;
    EXPECT_TRUE(client::glb_lights::read_map_lights("broken.glb").empty());
    EXPECT_TRUE(log.contains("[GLB-LIGHTS] failed to re-open broken.glb"));
    EXPECT_TRUE(log.contains("[MAP] 0 KHR_lights_punctual lights found in broken.glb"));
}

// ---- spawns, sites and labels

TEST(MapSites, SpawnMarkersAreReadByLowerCasedNameWithTheirYaw) {
    quarn::Graph graph;
    add_pivot(graph, "map_root");
    const auto yawed = [](float yaw) { return glm::angleAxis(yaw, glm::vec3(0, 1, 0)); };
    // The names cover the matching rule: letter case does not matter, and `red` may stand inside a
    // word, so `spawn_shred` is a red spawn. `spawn_blue_area_x` gives no spawn although it names
    // a team, and `spawn_green` names neither.
    add_pivot(graph, "SpawnRed.001", {1, 0, 2});
    add_pivot(graph, "spawn_blue_area_x", {9, 9, 9});
    add_pivot(graph, "spawn_shred", {3, 0, 0}, yawed(0.02f));
    add_pivot(graph, "spawn_blue_1", {4, 0, 0}, yawed(0.005f));
    add_pivot(graph, "spawn_green", {5, 0, 0});
    // Spawn positions are read in world space, which is not valid until this has run.
    graph.update_hierarchical_data_recursively(graph.root());
    std::vector<client::map_sites::SpawnPoint> red, blue;
    quarn::log::Capture log;
    client::map_sites::collect_spawns(graph, graph.root(), red, blue);
    // Siblings are met last first.
    ASSERT_EQ(red.size(), 2u);
    ASSERT_EQ(blue.size(), 1u);
    expect_near(std::get<0>(red[0]), {3, 0, 0});
    // A yaw of 0.02 is kept, while the 0.005 of `spawn_blue_1` counts as not turned and is
    // replaced by its team's default: a quarter turn to one side for red, to the other for blue.
    EXPECT_NEAR(std::get<1>(red[0]), 0.02f, 1e-5f);
    expect_near(std::get<0>(red[1]), {1, 0, 2});
    EXPECT_FLOAT_EQ(std::get<1>(red[1]), 1.5707964f);
    EXPECT_FLOAT_EQ(std::get<1>(blue[0]), -1.5707964f);
    EXPECT_TRUE(log.contains("Found red spawn: SpawnRed.001 at [1.0, 0.0, 2.0] yaw=90 deg"));
    EXPECT_TRUE(log.contains("Found blue spawn: spawn_blue_1 at [4.0, 0.0, 0.0] yaw=-90 deg"));
}

TEST(MapSites, SitesAreLetteredInSortedOrderAndSpawnAreasFramedFlat) {
    // Two of the points differ only in the sign of a zero. The order goes by x first and then,
    // where x and y agree, by z, with -0 before +0.
    std::vector<glm::vec3> red = {{10, 0, 0}, {-5, 0, 3}, {-5, 0, -0.0f}, {-5, 0, 0.0f}};
    client::map_sites::sort_sites(red);
    expect_near(red[0], {-5, 0, 0});
    // The sign bit has to be asked, because -0 and +0 compare equal and a plain comparison could
    // not tell the two points apart.
    EXPECT_TRUE(std::signbit(red[0].z));
    EXPECT_FALSE(std::signbit(red[1].z));
    expect_near(red[2], {-5, 0, 3});
    expect_near(red[3], {10, 0, 0});

    const std::vector<glm::vec3> two_red = {{-5, 0, 0}, {10, 0, 0}}, one_blue = {{20, 0, 0}};
    const std::vector<client::map_sites::SpawnPoint> spawns = {{{0, 1, 0}, 0.f}, {{4, 2, 0}, 0.f}, {{8, 3, 0}, 0.f}};
    // The letters run on from red to blue, so the blue site is C, not A. The spawn area gets a
    // label with no letter, and the empty fourth list gets no label: 2 + 1 + 1 = 4.
    const auto plans = client::map_sites::plan_labels(two_red, one_blue, spawns, {});
    ASSERT_EQ(plans.size(), 4u);
    EXPECT_EQ(plans[0].text, "BOMB SITE A");
    expect_near(plans[0].base, {-5, 0, 0});
    EXPECT_EQ(plans[1].letter, 'B');
    EXPECT_EQ(plans[2].text, "BOMB SITE C");
    EXPECT_TRUE(plans[2].is_blue);
    EXPECT_TRUE(plans[3].is_spawn);
    EXPECT_FALSE(plans[3].letter.has_value());
    // x is the middle of the spawns at 0, 4 and 8; the label hangs high above them.
    expect_near(plans[3].position(), {4, 31, 0});

    // The spawns' box is widened by 3 in x and z, so 0 to 8 becomes -3 to 11 and the single z of 0
    // becomes -3 to 3. In y it is flat at the lowest spawn, 1. With no spawns there is no box at
    // all.
    const auto box = client::map_sites::spawn_area(spawns);
    ASSERT_TRUE(box.has_value());
    expect_near(box->min, {-3, 1, -3});
    expect_near(box->max, {11, 1, 3});
    EXPECT_FALSE(client::map_sites::spawn_area({}).has_value());
}

// ---- custom shaders

// data/shaders in a working folder of the test's own, with small shaders.
struct ShaderFolder {
    game_test_support::InTempFolder folder;
    ShaderFolder() { fs::create_directories("data/shaders"); }
    // Writes the smallest shader the parser accepts. Stem and name are given separately, so a test
    // can tell from the loaded name which file was read. The stream closes at the end of the
    // statement, so the file is complete on return.
    void write(const std::string& stem, const std::string& name) {
        std::ofstream(fmt::format("data/shaders/{}.ron", stem))
            << fmt::format(R"((name: "{}", resources: [], passes: []))", name);
    }
};

TEST(CustomShaders, NodeNamesGiveTheirStems) {
    // The stem is what follows the marker, in lower case. A suffix of a dot and three digits is
    // cut: `Lava.001` gives `lava`, but `a.12` stays whole. What follows the earlier marker is
    // kept, even another marker. Nothing after the marker means no stem, yet `.123` alone is cut
    // down to an empty one.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Shader_Bake_Lava.001", "lava"},
        {"shader_bake_lava", "lava"},
        {"wall_shader_no_shadow_Water_shader_bake_x", "water_shader_bake_x"},
        {"shader_dynamic_", std::nullopt},
        {"shader_dynamic_.123", ""},
        {"shader_dynamic_a.12", "a.12"},
        {"plain_wall", std::nullopt},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(client::custom_shaders::stem_of_node_name(name), stem) << name;
}

TEST(CustomShaders, MeshesGetOneShaderPerStemAndAMaterialPerSurface) {
    ShaderFolder shaders;
    shaders.write("lava", "Lava");
    quarn::Graph graph;
    // One material on all four surfaces, so the test can show that the pass gives every surface a
    // new one instead of changing it in place.
    const auto shared = gltf_like(0.5f, 0.5f);
    const NodeHandle a = add_mesh(graph, "Shader_Bake_Lava.001", {surface_with(shared), surface_with(shared),
                                                                   surface_with(shared)});
    const NodeHandle b = add_mesh(graph, "shader_bake_lava", {surface_with(shared)});
    quarn::log::Capture log;
    const auto applied = client::custom_shaders::apply_to_map(graph, graph.root(), quarn::Instant{});
    // Both node names give the stem `lava`, so the file is compiled once for the two meshes.
    EXPECT_EQ(log.count("CUSTOM_SHADER: 'lava' compiled"), 1u);
    EXPECT_EQ(applied.cache.shaders_by_stem.size(), 1u);
    // Three surfaces on the first mesh and one on the second. Each has its own material in the
    // list of animated ones, which is why the two compared below differ.
    EXPECT_EQ(applied.system.animated.size(), 4u);
    const auto* mesh = graph[a].cast<quarn::Mesh>();
    EXPECT_EQ(mesh->render_path(), quarn::RenderPath::Forward);
    EXPECT_NE(mesh->surfaces()[0].material->resource_uuid(), mesh->surfaces()[1].material->resource_uuid());
    auto made = mesh->surfaces()[0].material->data();
    EXPECT_EQ(made->shader().data()->definition().name, "Lava");
    // The old bindings come along.
    ASSERT_NE(made->property("properties", "metallicFactor"), nullptr);
    // Materials are separate, but the shader resource is one and the same for the whole stem.
    EXPECT_EQ(graph[b].cast<quarn::Mesh>()->surfaces()[0].material->data()->shader(), made->shader());
}

TEST(CustomShaders, ContentErrorsOfTheMapStopTheProgram) {
    ShaderFolder shaders;
    // The file exists, so the first case stops because its node is not a mesh and not because a
    // shader is missing.
    shaders.write("water", "Water");
    struct Case {
        const char* node;
        bool mesh;
        const char* message;
    };
    // A stem becomes part of a file path, so one with a separator in it is refused before it could
    // lead out of the shader folder. The message shows the stem in lower case and the node name as
    // it was written.
    const std::vector<Case> cases = {
        {"shader_dynamic_water", false,
         "FATAL: node matched shader_* substring but is not a Mesh: node name 'shader_dynamic_water'"},
        {"Shader_Bake_../../Secret", true,
         "FATAL: custom shader stem '../../secret' from node 'Shader_Bake_../../Secret' is not a plain file name"},
        {"shader_bake_a/b", true, "FATAL: custom shader stem 'a/b' from node 'shader_bake_a/b' is not a plain file name"},
    };
    for (const Case& c : cases) {
        // A new graph for every case, since a stop leaves the pass half done and the node that
        // caused it would still be there for the next one.
        quarn::Graph graph;
        if (c.mesh)
            add_mesh(graph, c.node, {quarn::Surface()});
        else
            add_pivot(graph, c.node);
        const std::string message =
            stop_message([&] { client::custom_shaders::apply_to_map(graph, graph.root(), quarn::Instant{}); });
        EXPECT_TRUE(message.starts_with(c.message)) << message;
    }
}

// A shader file is edited while the game runs: one missing or saved broken
// gives its meshes the standard shader, with one line per stem, and the
// stand-in is cached where the hot reload finds it.
TEST(CustomShaders, AFileThatDoesNotLoadGivesItsMeshesTheStandardShader) {
    ShaderFolder shaders;
    shaders.write("water", "Water");
    // Opening the stream creates the file and leaves it empty, which makes this a parse failure,
    // unlike the stem that has no file.
    std::ofstream("data/shaders/empty.ron");
    quarn::Graph graph;
    const NodeHandle missing_a = add_mesh(graph, "shader_bake_missing", {surface_with(gltf_like(0.5f, 0.5f))});
    const NodeHandle missing_b = add_mesh(graph, "shader_bake_missing.001", {quarn::Surface()});
    const NodeHandle empty = add_mesh(graph, "shader_bake_empty", {quarn::Surface()});
    const NodeHandle water = add_mesh(graph, "shader_bake_water", {quarn::Surface()});
    // If a bad file still stopped the program, the stop would be thrown here and fail the test
    // instead of ending the whole test run.
    quarn::ScopedFatalThrow throws;
    quarn::log::Capture log;
    const auto applied = client::custom_shaders::apply_to_map(graph, graph.root(), quarn::Instant{});
    EXPECT_EQ(log.count("CUSTOM_SHADER: custom shader 'missing' missing. Expected data/shaders/missing.ron. IO error: "
                        "No such file or directory; its surfaces use the standard shader until the file loads"),
              1u);
    EXPECT_EQ(log.count("CUSTOM_SHADER: custom shader 'empty' failed to parse RON at data/shaders/empty.ron: "), 1u);
    EXPECT_EQ(log.count("until the file loads"), 2u);
    EXPECT_EQ(log.count("CUSTOM_SHADER: 'water' compiled"), 1u);
    EXPECT_EQ(log.count("compiled"), 1u);
    const auto shader_of = [&](NodeHandle h) { return graph[h].cast<quarn::Mesh>()->surfaces()[0].material->data()->shader(); };
    for (const auto& [h, name] : {std::pair{missing_a, "Standard"}, {missing_b, "Standard"}, {empty, "Standard"},
                                  {water, "Water"}})
        EXPECT_EQ(shader_of(h).data()->definition().name, name);
    EXPECT_EQ(shader_of(missing_a), shader_of(missing_b));
    EXPECT_NE(shader_of(missing_a), shader_of(empty));
    // Not the engine's own resource: a mended file goes into the stand-in.
    EXPECT_NE(shader_of(empty).resource_uuid(), quarn::built_ins::standard_shader().resource_uuid());
    EXPECT_EQ(applied.cache.shaders_by_stem.size(), 3u);
    EXPECT_EQ(applied.cache.shaders_by_stem.at("missing"), shader_of(missing_a));
    // The old bindings come along, as with the file's own shader.
    EXPECT_NE(graph[missing_a].cast<quarn::Mesh>()->surfaces()[0].material->data()->property("properties",
                                                                                             "metallicFactor"),
              nullptr);
}

TEST(CustomShaders, TheCacheLoadsEachStemOnceAndTellsLetterCasesApart) {
    ShaderFolder shaders;
    shaders.write("map_default", "A");
    // This is a second file only where the file system tells letter cases apart; elsewhere it
    // would overwrite the first.
    shaders.write("Map_Default", "B");
    client::custom_shaders::ShaderCache system;
    quarn::log::Capture log;
    const auto first = system.get_or_load_shader("map_default");
    // With the file gone, the second request can succeed only from the cache.
    fs::remove("data/shaders/map_default.ron");
    EXPECT_EQ(system.get_or_load_shader("map_default"), first);
    EXPECT_EQ(log.count("CUSTOM_SHADER: 'map_default' compiled (registered for hot reload)"), 1u);
    // The cache key is the stem as given. Lower-casing happens where node names are read, not
    // here.
    EXPECT_EQ(system.get_or_load_shader("Map_Default").data()->definition().name, "B");
    EXPECT_EQ(system.shaders_by_stem.size(), 2u);
}

// ---- sun and lamps

TEST(MapSun, TheSunNodeTurnsItsUpAxisAgainstTheLight) {
    struct Case {
        std::optional<glm::vec3> direction;
        glm::vec3 stored;
        const char* logged;
    };
    // The stored direction is normalised: (1, -1, 0) becomes (0.7071, -0.7071, 0), and the node's
    // up axis is its opposite, (-0.707, 0.707, 0). The second log line shows the configured vector
    // before that, still with length 2. Without a configuration the light falls straight down.
    const std::vector<Case> cases = {
        {glm::vec3(1, -1, 0), {0.7071f, -0.7071f, 0}, "Sun emit_direction (node.up) = (-0.707, 0.707, 0.000) expected (-0.707, 0.707, 0.000)"},
        {glm::vec3(0, -2, 0), {0, -1, 0}, "Creating sun light: dir=(0.000,-2.000,0.000)"},
        {std::nullopt, {0, -1, 0}, "No sun_config found in map, using default directional light"},
    };
    for (const Case& c : cases) {
        quarn::Graph graph;
        std::optional<client::glb_lights::SunConfig> config;
        if (c.direction) config = client::glb_lights::SunConfig{*c.direction, {10, 20, 30}, 1.5f};
        quarn::log::Capture log;
        const auto sun = client::map_lights::create_sun(graph, config);
        expect_near(sun.dir, c.stored);
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    }
    quarn::Graph graph;
    // A zero vector cannot be brought to unit length, so the check after normalising stops the
    // load instead of letting a useless direction reach the light.
    const std::string message = stop_message([&] {
        client::map_lights::create_sun(graph, client::glb_lights::SunConfig{glm::vec3(0), {1, 1, 1}, 1.0f});
    });
    EXPECT_TRUE(message.starts_with("sun_dir not unit after normalize")) << message;
    EXPECT_TRUE(message.find("map sun_config produced a degenerate vector") != std::string::npos);
}

TEST(MapLamps, PointAndSpotLightsTakeTheEngineScaleAndAimDownTheirNegativeY) {
    // Pins the conversion from the document's intensity to the engine's. The log line below shows
    // the same value rounded to 1.84.
    EXPECT_FLOAT_EQ(client::map_lights::runtime_intensity(100.0f), 1.8398786f);
    // A spot light shines along its local -Y, so turning that axis must give the wanted direction.
    // Down needs no turn at all, and up is the exact opposite, where the axis to turn about is not
    // determined by the two vectors and needs a choice.
    const struct {
        glm::vec3 direction;
        glm::vec3 minus_y;
    } aims[] = {{{0, -1, 0}, {0, -1, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 0, -1}}};
    for (const auto& a : aims)
        expect_near(client::map_lights::spot_rotation(a.direction) * glm::vec3(0, -1, 0), a.minus_y);

    quarn::Graph graph;
    std::vector<LightInfo> lights(3);
    lights[0] = {.name = "sun", .kind = LightKind::Directional};
    lights[1] = {.name = "bulb", .kind = LightKind::Point, .position = {1, 2, 3}, .intensity = 100.0f};
    // The inner angle is larger than the outer on purpose. The document gives half angles and the
    // engine takes full ones: 2 x 0.5 = 1 radian, or 57.3 degrees, and 2 x 0.3 = 0.6, or 34.4
    // degrees.
    lights[2] = {.name = "cone", .kind = LightKind::Spot, .inner_cone_angle = 0.5f, .outer_cone_angle = 0.3f,
                 .intensity = 100.0f, .range = 7.0f};
    quarn::log::Capture log;
    const auto counts = client::map_lights::create_lamps(graph, lights);
    // The directional entry is passed over and not counted; the sun is made elsewhere.
    EXPECT_EQ(counts.points, 1u);
    EXPECT_EQ(counts.spots, 1u);
    EXPECT_TRUE(log.contains("runtime=1.84, range=15.00 m"));
    EXPECT_TRUE(log.contains("hotspot=57.3° outer=34.4°"));
    EXPECT_TRUE(log.contains("[MAP] runtime lights instantiated: 1 point, 1 spot"));
    for (std::uint32_t i = 0; i < graph.pool().record_count(); ++i) {
        const NodeHandle h = graph.pool().handle_from_index(i);
        if (const auto* spot = h.is_none() ? nullptr : graph[h].cast<quarn::SpotLight>()) {
            EXPECT_FLOAT_EQ(*spot->hotspot_cone_angle, 1.0f);
            // The difference of outer and inner would be 0.6 - 1.0 = -0.4, which is held at zero.
            EXPECT_FLOAT_EQ(*spot->falloff_angle_delta, 0.0f);
        }
    }

    // With no lamp to make, the summary line is left out altogether.
    quarn::Graph only_sun;
    quarn::log::Capture quiet;
    EXPECT_EQ(client::map_lights::create_lamps(only_sun, std::span(lights).first(1)).points, 0u);
    EXPECT_FALSE(quiet.contains("runtime lights instantiated"));
}

// ---- map materials

TEST(MapMaterials, TheMadeMetallicRoughnessPixelCarriesTheFactors) {
    // Green carries roughness and blue metallic, as glTF lays them out. Roughness is held between
    // 0.3 and 1: 0.1 gives 0.3 x 255 = 76.5, rounded to 77, and 1.5 gives 255. Metallic is held
    // between 0 and 0.5: 0.2 gives 51, while 0.8 and 1 both give 128.
    const struct {
        float metallic, roughness;
        std::array<std::uint8_t, 4> pixel;
    } cases[] = {
        {0.2f, 0.1f, {128, 77, 51, 255}},
        {0.8f, 0.5f, {128, 128, 128, 255}},
        {0.0f, 1.5f, {128, 255, 0, 255}},
        {1.0f, 1.0f, {128, 255, 128, 255}},
        {-1.0f, 0.5f, {128, 128, 0, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client::map_materials::metallic_roughness_pixel(c.metallic, c.roughness), c.pixel)
            << c.metallic << " " << c.roughness;
}

TEST(MapMaterials, SharedMaterialsAreConvertedOnceAndTakeTheMapDefaultVocabulary) {
    ShaderFolder shaders;
    shaders.write("map_default", "MapDefault");
    const auto map_default = client::custom_shaders::load_shader_resource("map_default");
    quarn::Graph graph;
    // Three sources: two with factors that have to be limited, and a third that gets textures of
    // its own below. The braces there end the access to its data before the conversion starts.
    std::vector<quarn::MaterialResource> olds = {gltf_like(0.2f, 0.1f), gltf_like(0.8f, 1.5f), gltf_like(1, 1)};
    {
        auto emissive = olds[2].data();
        auto texture = quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(
            *quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(1, 1), quarn::TexturePixelKind::RGBA8,
                                             {1, 2, 3, 4}));
        (void)emissive->bind_texture("emissionTexture", texture);
        (void)emissive->bind_texture("metallicRoughnessTexture", texture);
    }
    std::vector<NodeHandle> meshes;
    // Fifty meshes take turns with the three materials, so meshes 0 and 3 share the first one and
    // must share its converted material too.
    for (int i = 0; i < 50; ++i)
        meshes.push_back(add_mesh(graph, fmt::format("material_concrete_{}", i), {surface_with(olds[i % 3])}));
    // The list may hold nodes that are not meshes. This one is passed over: 51 go in and 50 are
    // counted.
    meshes.push_back(add_pivot(graph, "not_a_mesh"));
    quarn::log::Capture log;
    const auto done = client::map_materials::convert_to_map_default(graph, meshes, map_default, {0, 1, 0}, {1, 2, 3});
    EXPECT_EQ(done.meshes, 50u);
    EXPECT_EQ(done.materials.size(), 3u);
    EXPECT_TRUE(log.contains("Map mesh conversion: 50 meshes → Deferred/map_default (3 unique materials)"));
    EXPECT_EQ(graph[meshes[0]].cast<quarn::Mesh>()->surfaces()[0].material->resource_uuid(),
              graph[meshes[3]].cast<quarn::Mesh>()->surfaces()[0].material->resource_uuid());
    EXPECT_FALSE(*graph[meshes[0]].base().cast_shadows());

    // Copies the bytes out, because the view is borrowed from the texture's data. An unbound slot
    // gives an empty optional, which differs from a texture with no bytes.
    const auto pixel_of = [](const quarn::MaterialAsset& m, std::string_view slot) {
        auto t = m.texture(slot);
        if (!t) return std::optional<std::vector<std::uint8_t>>();
        const auto bytes = t->data()->data();
        return std::optional(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    };
    {
        // Made from the factors 0.2 and 0.1. They now sit in the made pixel, after its limits, so
        // the material's own factor is set to 1. The normal map is a flat one.
        auto made = graph[meshes[0]].cast<quarn::Mesh>()->surfaces()[0].material->data();
        EXPECT_EQ(pixel_of(*made, "metallicRoughnessTexture"), (std::vector<std::uint8_t>{128, 77, 51, 255}));
        EXPECT_EQ(pixel_of(*made, "normalTexture"), (std::vector<std::uint8_t>{128, 128, 255, 255}));
        EXPECT_EQ(*made->property("properties", "specStrength"), quarn::MaterialValue(1.0f));
        EXPECT_EQ(*made->property("properties", "metallicFactor"), quarn::MaterialValue(1.0f));
        EXPECT_EQ(*made->property("properties", "sunDirection"), quarn::MaterialValue(glm::vec3(0, 1, 0)));
    }
    {
        // Made from 0.8 and 1.5, both limited: blue stops at 128 and green at 255.
        auto made = graph[meshes[1]].cast<quarn::Mesh>()->surfaces()[0].material->data();
        EXPECT_EQ(pixel_of(*made, "metallicRoughnessTexture"), (std::vector<std::uint8_t>{128, 255, 128, 255}));
    }
    {
        // Its own texture: its factors, no normal map, the emission as light map.
        auto made = graph[meshes[2]].cast<quarn::Mesh>()->surfaces()[0].material->data();
        EXPECT_FALSE(made->texture("normalTexture").has_value());
        EXPECT_FALSE(made->texture("emissionTexture").has_value());
        EXPECT_TRUE(made->texture("lightmapTexture").has_value());
        EXPECT_EQ(*made->property("properties", "specStrength"), quarn::MaterialValue(0.0f));
    }
}

TEST(MapMaterials, ACollisionMeshWithACustomShaderKeepsIt) {
    ShaderFolder shaders;
    shaders.write("map_default", "MapDefault");
    quarn::Graph graph;
    const auto own = gltf_like(1, 1);
    // The name asks for both treatments, a surface kind and a custom shader. It counts among the
    // handled meshes, but its material is left as it is, so 2 meshes give 1 new material.
    const NodeHandle puddle = add_mesh(graph, "material_mud_Shader_No_Shadow_Puddle", {surface_with(own)});
    const NodeHandle wall = add_mesh(graph, "material_concrete_wall", {surface_with(own)});
    const std::vector<NodeHandle> list = {puddle, wall};
    const auto done = client::map_materials::convert_to_map_default(
        graph, list, client::custom_shaders::load_shader_resource("map_default"), {0, 1, 0}, {1, 1, 1});
    EXPECT_EQ(done.meshes, 2u);
    EXPECT_EQ(done.materials.size(), 1u);
    EXPECT_EQ(*graph[puddle].cast<quarn::Mesh>()->surfaces()[0].material, own);
    // The wall used the same source material, so a new one has to be made for it. Changing the
    // shared one in place would have changed the puddle as well.
    EXPECT_NE(*graph[wall].cast<quarn::Mesh>()->surfaces()[0].material, own);
}

TEST(MapMaterials, ShadowBlockersMatchTheirNameWithCaseRespected) {
    ShaderFolder shaders;
    shaders.write("shadow_blocker", "ShadowBlocker");
    quarn::Graph graph;
    // Two surfaces, to show that a blocker's surfaces share one material, unlike those of a mesh
    // with a custom shader.
    const NodeHandle wall = add_mesh(graph, "shadow_blocker_wall", {quarn::Surface(), quarn::Surface()});
    const NodeHandle other = add_mesh(graph, "Shadow_Blocker_wall", {quarn::Surface()});
    quarn::log::Capture log;
    EXPECT_EQ(client::map_materials::configure_shadow_blockers(
                  graph, graph.root(), client::custom_shaders::load_shader_resource("shadow_blocker")),
              1u);
    const auto* mesh = graph[wall].cast<quarn::Mesh>();
    EXPECT_EQ(mesh->surfaces()[0].material->resource_uuid(), mesh->surfaces()[1].material->resource_uuid());
    EXPECT_TRUE(*mesh->base.cast_shadows());
    EXPECT_EQ(mesh->render_path(), quarn::RenderPath::Forward);
    // The name differs only in its capitals, so the mesh is not matched and keeps the deferred
    // path it was built with.
    EXPECT_EQ(graph[other].cast<quarn::Mesh>()->render_path(), quarn::RenderPath::Deferred);
}

TEST(MapMaterials, TheSunIsPushedOnceIntoEveryMaterialThatDeclaresIt) {
    quarn::Graph graph;
    // Builds a material that has the named properties, all zero, so a value found later must come
    // from the push.
    const auto with = [](std::vector<std::string> names) {
        quarn::MaterialAsset m(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
        for (const auto& n : names) (void)m.set_property("properties", n, glm::vec3(0));
        return quarn::MaterialResource::new_embedded(std::move(m));
    };
    // Forty meshes share this material, so counting by mesh would give 40. By material there is 1
    // direction, and 2 colours with the `colour_only` mesh.
    const auto shared = with({"sunDirection", "sunColor"});
    for (int i = 0; i < 40; ++i) add_mesh(graph, "m", {surface_with(shared)});
    add_mesh(graph, "colour_only", {surface_with(with({"sunColor"}))});
    // Has neither property set by the test and must add nothing to the counts.
    add_mesh(graph, "plain", {quarn::Surface()});
    const client::map_lights::Sun sun;
    quarn::log::Capture log;
    const auto counts = client::map_materials::push_sun(graph, sun.material_direction(), sun.material_color());
    EXPECT_EQ(counts.directions, 1u);
    EXPECT_EQ(counts.colors, 2u);
    expect_near(sun.material_direction(), {0, 1, 0});
    expect_near(sun.material_color(), {1.976f, 1.655f, 1.506f});
    // Read through the handle kept from before the push, which shows that the shared resource
    // itself was written and not a copy on some mesh.
    EXPECT_EQ(*shared.data()->property("properties", "sunDirection"), quarn::MaterialValue(glm::vec3(0, 1, 0)));
    EXPECT_TRUE(log.contains("Sun push: 1 materials took sunDirection="));
}

}  // namespace map_load_test
