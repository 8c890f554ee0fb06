// The whole map load pass on the generated example map, in a working folder
// that links the generated data, on a headless engine.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/effects/glass_shards.hpp"
#include "client/map_load/custom_shaders.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sprite.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/texture/texture.hpp"
#include "game/scene_util.hpp"

namespace map_load_pass_test {

namespace fs = std::filesystem;

// Relative to the working folder, so it resolves once a Loaded has filled `data` there with its
// links.
constexpr const char* kMap = "data/maps/_tests/example_map/map_baked.glb";
// The generated data lies beside the client program, so it is found from that program's own path,
// whatever the working folder is.
const fs::path kGeneratedData = fs::path(CLIENT_APP_PATH).parent_path() / "data";

// One client with its engine, ready to load a map. Member order matters: the fixture is built
// first because the constructor makes relative paths and asks it for the game. Destruction runs
// the other way, so the game goes before the engine whose resources and scene it refers to.
struct Loaded {
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    client::Game game;

    // `own_shaders`: a copy of the shader files the test may edit.
    explicit Loaded(bool own_shaders = false) {
        // A real folder whose entries are linked one by one, not one link for the whole of `data`,
        // so that `shaders` alone can be swapped for a copy while the large rest stays shared.
        fs::create_directory("data");
        // The copy uses no recursive option, so it takes the files directly inside `shaders` and
        // leaves out whatever lies in subfolders. Writing through a link instead would change the
        // generated data for the other tests.
        for (const auto& entry : fs::directory_iterator(kGeneratedData))
            if (own_shaders && entry.path().filename() == "shaders")
                fs::copy(entry.path(), "data/shaders");
            else
                fs::create_directory_symlink(entry.path(), "data" / entry.path().filename());
        client::ClientConfig config;
        config.map_path = kMap;
        // The game is built first and then given its scene: `graph()`, `begin` and `load` all look
        // the scene up through `game.scene`, so none of them may run before this handle is set.
        game = fixture.build(config);
        game.scene = executor.engine->scenes.add(quarn::Scene::create());
    }
    quarn::Graph& graph() { return executor.engine->scenes[game.scene].graph; }
    // First half of a load: drops what the last map left, then requests the model and blocks until
    // the request is done. It leaves `pending_map_load` set, which the finishing half needs and
    // empties.
    void begin(const std::string& path) {
        game.clear_previous_map(executor.engine->scenes[game.scene]);
        game.pending_map_load = executor.engine->resource_manager->request<quarn::Model>(path);
        game.pending_map_load->wait();
    }
    // Both halves in order. Since `begin` clears first, a second call on the same object is a map
    // change, and that is how the tests below make one. The defaulted path is the example map.
    void load(const std::string& path = kMap) {
        begin(path);
        game.finish_map_load_for_client(executor.engine->scenes, *executor.engine->resource_manager, path);
    }
    // Counts the live nodes of type T in the whole graph by walking the pool's slots. A slot can
    // give a none handle, which has to be passed over before the graph is indexed with it.
    template <class T>
    std::size_t count() {
        std::size_t n = 0;
        const auto& pool = graph().pool();
        for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
            const auto h = pool.handle_from_index(i);
            if (!h.is_none() && graph()[h].cast<T>()) ++n;
        }
        return n;
    }
};

// Runs `f` and gives the text of the fatal stop it ends in. The guard turns a stop into an
// exception for as long as it lives, so the test process survives. When `f` returns normally the
// result is empty, which no expected message equals.
std::string stop_message(const std::function<void()>& f) {
    quarn::ScopedFatalThrow throws;
    try {
        f();
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return {};
}

TEST(MapLoadPass, TheExampleMapLoadsWithItsSpawnsSitesLightsAndFoliage) {
    Loaded l;
    // The camera has to exist before the load, because the pass moves it to the player's eye,
    // which is checked further down.
    l.game.camera = quarn::PivotBuilder(quarn::BaseBuilder().with_name("camera")).build(l.graph());
    l.game.player.state.position = glm::vec3(3, 0.5f, -7);
    // A quarter turn in radians, which the log line checked below reports as 90 degrees.
    l.game.player.state.yaw = 1.5708f;
    quarn::log::Capture log;
    l.load();
    EXPECT_FALSE(l.game.pending_map_load.has_value());
    EXPECT_TRUE(l.game.map_loaded);
    EXPECT_EQ(l.game.current_map_path, kMap);
    EXPECT_EQ(l.game.spawns_red.size(), 5u);
    EXPECT_EQ(l.game.spawns_blue.size(), 5u);
    // Red and blue are added up, so the check holds however the map divides its two sites between
    // the teams.
    EXPECT_EQ(l.game.bomb_zone_red_positions.size() + l.game.bomb_zone_blue_positions.size(), 2u);
    EXPECT_EQ(l.game.bomb_zone_red_indicators.size() + l.game.bomb_zone_blue_indicators.size(), 2u);
    EXPECT_EQ(l.game.spawn_markers.size(), 2u);
    EXPECT_EQ(l.game.foliage_materials.size(), 1u);
    EXPECT_FALSE(l.game.map_default_materials.empty());
    EXPECT_EQ(l.count<quarn::DirectionalLight>(), 1u);
    EXPECT_EQ(l.count<quarn::PointLight>(), 2u);
    EXPECT_EQ(l.count<quarn::SpotLight>(), 1u);
    // The stored direction is the one the light travels in, so it has unit length and a clearly
    // negative y.
    EXPECT_NEAR(glm::length(l.game.sun_dir), 1.0f, 1e-5f);
    EXPECT_LT(l.game.sun_dir.y, -0.5f);
    EXPECT_TRUE(l.game.custom_shaders.has_value());
    EXPECT_EQ(l.game.custom_shaders->animated.size(), 1u);
    // The probes and ambience zones of the example map, the match's sounds.
    ASSERT_TRUE(l.game.hdri_probes.has_value());
    EXPECT_EQ(l.game.hdri_probes->markers.size(), 3u);
    EXPECT_EQ(l.executor.engine->scenes[l.game.scene].hdri_probes.size(), 3u);
    EXPECT_FALSE(log.contains("face file; it uses the gray fallback"));
    EXPECT_FALSE(l.game.capture_ibl_state.has_value());
    ASSERT_TRUE(l.game.ambient_sounds.has_value());
    EXPECT_EQ(l.game.ambient_sounds->markers.size(), 2u);
    EXPECT_FALSE(l.game.preloaded_sound_buffers.empty());
    EXPECT_TRUE(log.contains(fmt::format("[PRELOAD] requested {} sound buffers", l.game.preloaded_sound_buffers.size())));
    EXPECT_TRUE(l.game.bomb_beep_track.has_value());
    EXPECT_FALSE(log.contains("No sun_config found"));
    EXPECT_TRUE(log.contains("Map loaded: 5 red spawns, 5 blue spawns"));
    EXPECT_TRUE(log.contains("Initial player yaw 90 deg at [3.0, 0.5, -7.0]"));
    // The eye stands 1.8 above the player's position: 0.5 + 1.8 = 2.3, with x and z unchanged.
    const glm::vec3 eye = *l.graph()[l.game.camera].base().local_transform().position();
    EXPECT_NEAR(eye.x, 3.0f, 1e-5f);
    EXPECT_NEAR(eye.y, 2.3f, 1e-5f);
    EXPECT_NEAR(eye.z, -7.0f, 1e-5f);
    // Sky labels over both sites and both spawn areas, drawn with the font.
    ASSERT_EQ(l.game.sky_labels.size(), 4u);
    for (const client::SkyLabel& label : l.game.sky_labels) {
        const auto* sprite = l.graph()[label.sprite].cast<quarn::Sprite>();
        ASSERT_NE(sprite, nullptr);
        // A sprite could exist with no picture. The texture has to be bound in the material and
        // hold data, and a width of at least 64 shows that text was really drawn into it.
        const auto texture = (*sprite->material).data()->texture("diffuseTexture");
        ASSERT_TRUE(texture && texture->data()) << label.last_text;
        EXPECT_GE(texture->data()->kind().width(), 64u) << label.last_text;
    }
    // Each site and each spawn area is framed: four bars around its box,
    // centred on the site, lying on the ground (y = 0) under its deck and
    // sensor box.
    std::vector<glm::vec3> centres = l.game.bomb_zone_red_positions;
    centres.insert(centres.end(), l.game.bomb_zone_blue_positions.begin(), l.game.bomb_zone_blue_positions.end());
    std::vector<quarn::PoolHandle<quarn::Node>> frames = l.game.bomb_zone_red_indicators;
    frames.insert(frames.end(), l.game.bomb_zone_blue_indicators.begin(), l.game.bomb_zone_blue_indicators.end());
    // Counts pairs of a frame and a site centre that agree within a millimetre in x and z. The
    // frame's middle must also lie at 0.03, so a bar box standing on y = 0 is about 0.06 high,
    // inside the 0.1 limit above.
    std::size_t framed_sites = 0;
    for (const auto h : frames) {
        const auto* mesh = l.graph()[h].cast<quarn::Mesh>();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->base.name_owned(), "plant_zone_outline");
        EXPECT_EQ(mesh->surfaces().size(), 4u);
        const quarn::BoundingBox box = l.graph()[h]->world_bounding_box();
        const glm::vec3 mid = (box.min + box.max) / 2.0f;
        EXPECT_GT(box.max.x - box.min.x, 1.0f);
        EXPECT_GT(box.max.z - box.min.z, 1.0f);
        EXPECT_LT(box.max.y - box.min.y, 0.1f);
        for (const glm::vec3& c : centres)
            if (std::abs(c.x - mid.x) < 1e-3f && std::abs(c.z - mid.z) < 1e-3f && std::abs(mid.y - 0.03f) < 1e-3f)
                ++framed_sites;
    }
    EXPECT_EQ(framed_sites, 2u);
    for (const auto h : l.game.spawn_markers) {
        const auto* mesh = l.graph()[h].cast<quarn::Mesh>();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->surfaces().size(), 4u);
    }
    // The spawn markers are gone; the panes' shadow casters are hidden.
    const auto& pool = l.graph().pool();
    // Walks the finished graph by name, so a marker that was read but left in the scene is found
    // even though no list of the game mentions it.
    for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
        const auto h = pool.handle_from_index(i);
        if (h.is_none()) continue;
        const std::string name = l.graph()[h].base().name_owned();
        EXPECT_FALSE(name.starts_with("spawn_")) << name;
        if (name.starts_with("shadow_blocker_glass_window_breakable")) {
            EXPECT_FALSE(l.graph()[h].base().visibility());
        }
    }
}

TEST(MapLoadPass, ASecondLoadKeepsNothingOfTheFirst) {
    Loaded l;
    l.load();
    // Handles are copied out before the second load, because the game's own members are then
    // refilled with the new map's nodes.
    const auto first_root = l.game.map_root;
    const auto first_outline = l.game.spawn_markers.front();
    std::vector<quarn::PoolHandle<quarn::Node>> first_labels;
    for (const client::SkyLabel& label : l.game.sky_labels) first_labels.push_back(label.sprite);
    ASSERT_FALSE(first_labels.empty());
    // Kept to show that a second load neither adds to the preloaded sounds nor loses some of them.
    const std::size_t preloaded = l.game.preloaded_sound_buffers.size();
    l.load();
    EXPECT_EQ(l.game.preloaded_sound_buffers.size(), preloaded);
    // Handles are tested here, not names: the same map brings nodes of the same names back, so a
    // search by name could not tell an old node from a new one.
    EXPECT_FALSE(l.graph().is_valid_handle(first_root));
    EXPECT_FALSE(l.graph().is_valid_handle(first_outline));
    for (const auto h : first_labels) EXPECT_FALSE(l.graph().is_valid_handle(h));
    // Counts label sprites in the graph itself. One left over from the first map would make this
    // larger than the game's list, which holds the new labels.
    std::size_t sprites = 0;
    for (std::uint32_t i = 0; i < l.graph().pool().record_count(); ++i) {
        const auto h = l.graph().pool().handle_from_index(i);
        if (!h.is_none() && l.graph()[h].base().name_owned() == "sky_label") ++sprites;
    }
    EXPECT_EQ(sprites, l.game.sky_labels.size());
    // The same numbers as after a first load. A list that was appended to instead of cleared would
    // show 10 red spawns here.
    EXPECT_EQ(l.game.spawns_red.size(), 5u);
    EXPECT_EQ(l.game.spawns_blue.size(), 5u);
    EXPECT_EQ(l.game.bomb_zone_red_positions.size() + l.game.bomb_zone_blue_positions.size(), 2u);
    EXPECT_EQ(l.game.spawn_markers.size(), 2u);
    EXPECT_EQ(l.game.foliage_materials.size(), 1u);
    EXPECT_EQ(l.game.ambient_sounds.has_value(), true);
    EXPECT_EQ(l.game.hdri_probes->markers.size(), 3u);
    EXPECT_EQ(l.executor.engine->scenes[l.game.scene].hdri_probes.size(), 3u);
    // The first map's sun and lamps went with it.
    EXPECT_EQ(l.count<quarn::DirectionalLight>(), 1u);
    EXPECT_EQ(l.count<quarn::PointLight>(), 2u);
    EXPECT_EQ(l.count<quarn::SpotLight>(), 1u);
}

// A map reload (the map vote picks the same map) starts in warmup, long
// before the next round start: the last round's smoke and shards must not
// hang over it, and a pane broken in that round must break again.
TEST(MapLoadPass, ANewMapStartsWithoutTheLastRoundsEffectsAndItsPanesBreakAgain) {
    Loaded l;
    l.load();
    // These references are held across the second load. That works because a load replaces the
    // contents of the same scene and keeps the engine's resource hub.
    quarn::Scene& scene = l.executor.engine->scenes[l.game.scene];
    quarn::ResourceHub& hub = *l.executor.engine->resource_manager;
    ASSERT_FALSE(l.game.glass_registry.panes.empty());
    const std::uint16_t pane_id = l.game.glass_registry.panes.front().id;
    // Queues one break of the chosen pane and handles it at once. It is run again after the reload
    // with the same id, which works because the same map numbers its panes the same way.
    const auto shatter = [&] {
        l.game.pending_glass_breaks = {client::PendingGlassBreak{pane_id, glm::vec2(0.0f), glm::vec3(0.0f), 7}};
        client::glass::handle_glass_breaks(l.game, scene, hub);
    };
    shatter();
    ASSERT_FALSE(l.game.glass_shards.empty());
    // One body of a shard, and below one node of the smoke, are remembered so that the graph can
    // be asked after the reload whether they are really gone, not just dropped from the game's
    // lists.
    const auto shard = l.game.glass_shards.front().body;
    // Queued the way a detonation reported by the server is, then turned into a cloud by the
    // handler on the next line.
    l.game.pending_server_detonations.emplace_back(
        5u, std::uint8_t(game::weapon::WeaponType::Smoke), std::array<float, 3>{0.0f, 0.5f, 0.0f});
    l.game.handle_server_grenade_detonations(scene, hub);
    ASSERT_EQ(l.game.smoke_clouds.size(), 1u);
    const auto smoke = l.game.smoke_clouds.front().nodes.front();

    l.load();
    EXPECT_TRUE(l.game.smoke_clouds.empty());
    EXPECT_FALSE(l.graph().is_valid_handle(smoke));
    EXPECT_TRUE(l.game.glass_shards.empty());
    EXPECT_FALSE(l.graph().is_valid_handle(shard));
    EXPECT_TRUE(l.game.scene_shattered_pane_ids.empty());
    shatter();
    EXPECT_FALSE(l.game.glass_shards.empty());
    // The registry was rebuilt by the second load, so this is the new map's pane, broken by the
    // second shatter.
    EXPECT_FALSE(l.game.glass_registry.panes.front().alive);
}

// A map loaded in a window nobody sees keeps no time of its rays; a seen
// one adds each ray's time to the statistics.
TEST(MapLoadPass, OnlyASeenWindowTimesTheMapsRays) {
    // A fresh engine and game for both settings. The flag is set before the load, since the load
    // is where it takes effect on the physics world.
    for (const bool unseen : {false, true}) {
        Loaded l;
        l.game.unseen_window = unseen;
        l.load();
        quarn::PhysicsWorld& physics = l.graph().physics();
        // Set to zero after the load, so that rays cast while loading do not count.
        physics.performance_statistics.total_ray_cast_time = {};
        // Fifty rays, not one, so that the sum is above zero even where a clock reads a single
        // short ray as no time at all.
        for (int i = 0; i < 50; ++i)
            (void)game::scene_util::raycast_scene_and_get_hit_details(
                l.graph(), game::WorldPos(glm::vec3(0.0f, 5.0f, 0.0f)), game::WorldVec(glm::vec3(0.0f, -1.0f, 0.0f)),
                50.0f);
        EXPECT_EQ(physics.performance_statistics.total_ray_cast_time.count() > 0, !unseen) << unseen;
    }
}

// Every client loads the map again at a map change, and the host's own a
// few seconds after its bots connect: a shader file missing or saved broken
// then draws its surfaces with the standard shader, says so once, and the
// next save that loads brings the shader back through the hot reload.
TEST(MapLoadPass, AShaderFileThatDoesNotLoadIsDrawnStandardUntilASaveMendsIt) {
    struct Case {
        const char* stem;
        std::optional<std::string> content;  // none: the file is removed
        bool at_map_change;                  // else at the first load
        std::string line;
    };
    // Broken text, an empty file and a removed one are different cases: an empty file is found and
    // fails in the parser, while a removed one fails in reading. Some expected lines end before
    // the system's or the parser's own words.
    const Case cases[] = {
        {"map_default", "(name: \"MapDefault\", passes: [", false,
         "custom shader 'map_default' failed to parse RON at data/shaders/map_default.ron: A parsing error"},
        {"map_default", std::nullopt, true,
         "custom shader 'map_default' missing. Expected data/shaders/map_default.ron. IO error: No such file"},
        {"puddle", std::nullopt, false, "custom shader 'puddle' missing. Expected data/shaders/puddle.ron. IO error: "},
        {"shadow_blocker", "", true,
         "custom shader 'shadow_blocker' failed to parse RON at data/shaders/shadow_blocker.ron: "},
        {"glass_window", "(", true, "custom shader 'glass_window' failed to parse RON at data/shaders/glass_window.ron: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.stem, c.at_map_change ? "a map change" : "the first load"));
        Loaded l(true);
        const fs::path path = fmt::format("data/shaders/{}.ron", c.stem);
        const std::string own_name = (*client::custom_shaders::try_load_shader_resource(c.stem)).data()->definition().name;
        // With this load the one below is the map change; without it the one below is the first
        // load and meets the bad file at once.
        if (c.at_map_change) l.load();
        // The stream is a temporary, closed at the end of the statement, so the new content is on
        // disk before the load reads it.
        if (c.content)
            std::ofstream(path, std::ios::trunc | std::ios::binary) << *c.content;
        else
            fs::remove(path);

        quarn::ScopedFatalThrow throws;  // a stop fails the case
        // Starts after the earlier load, so the counts of exactly one below belong to the load
        // that met the bad file.
        quarn::log::Capture log;
        l.load();
        EXPECT_TRUE(l.game.map_loaded);
        EXPECT_TRUE(log.contains("Map loaded: 5 red spawns, 5 blue spawns"));
        EXPECT_EQ(log.count("CUSTOM_SHADER: " + c.line), 1u);
        // Counted without the stem, so a second shader falling back in the same load would fail
        // here.
        EXPECT_EQ(log.count("; its surfaces use the standard shader until the file loads"), 1u);
        ASSERT_TRUE(l.game.custom_shaders.has_value());
        ASSERT_TRUE(l.game.custom_shaders->shaders_by_stem.contains(c.stem));
        const quarn::ShaderResource stand_in = l.game.custom_shaders->shaders_by_stem.at(c.stem);
        EXPECT_EQ(stand_in.data()->definition().name, "Standard");
        // The surfaces of the stem draw with it, and only those.
        const auto surfaces_of = [&](const quarn::ShaderResource& shader) {
            std::size_t n = 0;
            const auto& pool = l.graph().pool();
            for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
                const auto h = pool.handle_from_index(i);
                const auto* mesh = h.is_none() ? nullptr : l.graph()[h].cast<quarn::Mesh>();
                if (!mesh) continue;
                for (const quarn::Surface& surface : mesh->surfaces()) {
                    if (!*surface.material) continue;
                    if (auto m = surface.material->data(); m && m->shader() == shader) ++n;
                }
            }
            return n;
        };
        // Must be above zero, or the comparison after the reload would hold with nothing drawn at
        // all.
        const std::size_t drawn = surfaces_of(stand_in);
        EXPECT_GT(drawn, 0u);
        for (const auto& [stem, shader] : l.game.custom_shaders->shaders_by_stem)
            if (stem != c.stem) {
                EXPECT_NE(shader.data()->definition().name, "Standard") << stem;
            }

        // Saved again whole: the watcher's reload puts the file's shader into
        // the same resource, which the same surfaces still hold.
        fs::copy_file(kGeneratedData / "shaders" / path.filename(), path, fs::copy_options::overwrite_existing);
        quarn::log::Capture reload;
        // Called directly, in place of waiting for the file watcher. It gives the number of cached
        // shaders reloaded and of map materials rebuilt, and both must cover their whole list, not
        // just the stem that was broken.
        const auto [custom, rebuilt] = l.game.reload_shaders();
        EXPECT_EQ(custom, l.game.custom_shaders->shaders_by_stem.size());
        EXPECT_EQ(rebuilt, l.game.map_default_materials.size());
        EXPECT_EQ(reload.count("SHADER_RELOAD: "), 0u);
        // The handle taken before the mending now shows the file's own shader, which proves that
        // the content was replaced inside the resource.
        EXPECT_EQ(stand_in.data()->definition().name, own_name);
        EXPECT_EQ(surfaces_of(stand_in), drawn);
        for (const quarn::MaterialResource& material : l.game.map_default_materials)
            EXPECT_EQ(material.data()->shader().data()->definition().name, "MapDefault");
    }
}

TEST(MapLoadPass, TheTwoDriverChecksStopTheProgram) {
    Loaded l;
    // No `begin` ran, so there is no pending model and the pass stops before it touches the scene.
    EXPECT_EQ(stop_message([&] {
                  l.game.finish_map_load_for_client(l.executor.engine->scenes, *l.executor.engine->resource_manager,
                                                    kMap);
              }),
              fmt::format("FATAL: finish_map_load_for_client called for '{}' with no pending_map_load — caller "
                          "skipped begin_map_load_for_client",
                          kMap));
    EXPECT_FALSE(l.game.map_loaded);

    // Copied straight into the working folder, so the path is a bare file name and its parent is
    // empty.
    fs::copy_file(fs::path(kGeneratedData) / "maps/_tests/example_map/map_baked.glb", "map_baked.glb");
    l.begin("map_baked.glb");
    EXPECT_EQ(stop_message([&] {
                  l.game.finish_map_load_for_client(l.executor.engine->scenes, *l.executor.engine->resource_manager,
                                                    "map_baked.glb");
              }),
              "FATAL: map path 'map_baked.glb' has no parent directory; expected `data/maps/<name>/map_baked.glb` "
              "layout");
    // Steps 1 to 19 ran.
    EXPECT_EQ(l.game.spawns_red.size(), 5u);
    // The stop comes late: the spawns are already read, but the flag that marks a finished load is
    // not yet set.
    EXPECT_FALSE(l.game.map_loaded);
}

}  // namespace map_load_pass_test
