// What the client's rays find on a small map: a floor, a 1 m deck inside a
// bomb site's sensor box, an invisible step, spawn markers standing above
// the floor, and a remote player drawn where interpolation places him. The
// outlines come from the map load pass, the scorches from the detonation
// and bomb explosion builders, the rest from the per-frame steps that cast.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "client/audio/occlusion.hpp"
#include "client/audio/reverb.hpp"
#include "client/core/game_struct.hpp"
#include "client/game_bomb/sky_labels.hpp"
#include "client/effects/effect_lifetimes.hpp"
#include "client/effects/grenade_visuals.hpp"
#include "client/effects/impact_vfx.hpp"
#include "client/effects/shell_eject.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/shader/shader.hpp"
#include "game/character/assets.hpp"
#include "game/character/character_instance.hpp"
#include "game/scene_util.hpp"
#include "game/tests/map_fixture.hpp"

namespace surface_casts_test {

namespace fs = std::filesystem;
using NodeHandle = quarn::PoolHandle<quarn::Node>;

const fs::path kGeneratedData = fs::path(CLIENT_APP_PATH).parent_path() / "data";
constexpr const char* kMapPath = "fixture_maps/casts/map_baked.glb";

constexpr float kDeckTop = 1.0f;
constexpr float kSpawnMarkerHeight = 0.4f;
// The remote player stands on the floor here, inside the site.
const glm::vec3 kRemoteFeet{-2.0f, 0.0f, 2.0f};
const game::PlayerId kRemote{7};

void write_map(const fs::path& file) {
    map_fixture::MapBuilder map;
    map.box("material_concrete_floor", {-30, -1, -30}, {30, 0, 30});
    map.box("material_wood_deck", {2, 0, -3}, {8, kDeckTop, 3});
    // The zone stands on the floor and over the deck, 1.6 m tall.
    map.box("bomb_zone_red_site_a", {-4, -0.2f, -4}, {8, 1.6f, 4});
    map.box("invisible_col_step", {-14, 0, -2}, {-12, 0.5f, 0});
    for (int i = 0; i < 2; ++i) {
        const float o = 2.0f * float(i);
        map.pivot_at("spawn_red_" + std::to_string(i + 1), {-20 + o, kSpawnMarkerHeight, 12});
        map.pivot_at("spawn_blue_" + std::to_string(i + 1), {20 - o, kSpawnMarkerHeight, -12});
    }
    fs::create_directories(file.parent_path());
    map.write(file.parent_path(), file.filename().string());
}

struct CastsMap {
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    client::Game game;

    CastsMap() {
        fs::create_directory("data");
        for (const auto& entry : fs::directory_iterator(kGeneratedData))
            fs::create_directory_symlink(entry.path(), "data" / entry.path().filename());
        write_map(kMapPath);
        client::ClientConfig config;
        config.map_path = kMapPath;
        game = fixture.build(config);
        game.scene = executor.engine->scenes.add(quarn::Scene::create());
        game.clear_previous_map(scene());
        game.pending_map_load = hub().request<quarn::Model>(kMapPath);
        game.pending_map_load->wait();
        game.finish_map_load_for_client(executor.engine->scenes, hub(), kMapPath);
        game.camera = quarn::PivotBuilder(quarn::BaseBuilder().with_name("camera")).build(graph());
    }
    quarn::Scene& scene() { return executor.engine->scenes[game.scene]; }
    quarn::Graph& graph() { return scene().graph; }
    quarn::ResourceHub& hub() { return *executor.engine->resource_manager; }
    void update() { scene().update(quarn::GraphUpdateSwitches{}); }

    // A remote player with his capsule, drawn from one snapshot as the
    // frame's placement draws him.
    void add_remote_player(glm::vec3 feet) {
        game.character_manager.emplace();
        game::character::CharacterInstance rig;
        rig.root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("remote_rig")).build(graph());
        std::tie(rig.collider_body, rig.collider) =
            game::character::CharacterInstance::create_player_collider(graph(), glm::vec3(0, -50, 0));
        game.character_manager->characters.emplace(kRemote, std::move(rig));
        client::PlayerSnapshot snapshot;
        snapshot.server_tick = 1000;
        snapshot.position = feet;
        game.interp_tracks[kRemote].buffer = {snapshot};
        game.last_snapshot_recv = std::tuple(fixture.clock.now(), std::uint64_t(1000));
        game.place_remote_players(fixture.clock.now(), graph());
        // The rig's own update carries its capsule to where it is drawn.
        const auto& rig_placed = game.character_manager->characters.at(kRemote);
        rig_placed.update_transform(graph(), game::WorldPos(*graph()[rig_placed.root].base().local_transform().position()),
                                    rig_placed.body_yaw);
        update();
        // His capsule stands where he is drawn.
        const auto capsule = game.character_manager->characters.at(kRemote).collider.transmute<quarn::Collider>();
        EXPECT_TRUE(game::scene_util::raycast_scene_hits_collider(graph(), feet + glm::vec3(0, 3, 0),
                                                                  glm::vec3(0, -1, 0), 1.0f, capsule));
    }
    // The zone's sensor and the remote player's capsule taken out of the
    // physics world: what a cast that passes them should see anyway.
    void remove_zone_and_player() {
        for (const NodeHandle h : {game.bomb_zone_red_collider, game.character_manager->characters.at(kRemote).collider})
            if (quarn::Node* node = graph().try_get(h)) node->base_mut().set_enabled(false);
        update();
    }
};

// The effects' nodes stand at the scene's root: their place is their local one.
glm::vec3 position_of(quarn::Graph& graph, NodeHandle h) { return *graph[h].base().local_transform().position(); }

quarn::ResourceHandle<quarn::ShaderAsset> shadow_shader() {
    return quarn::ResourceHandle<quarn::ShaderAsset>::new_embedded(
        quarn::ShaderAsset(*quarn::ShaderDefinition::from_str(game::character::soft_shadow_shader_text())));
}

TEST(SurfaceCasts, ZoneOutlinesLieOnTheFloorAfterTheMapLoad) {
    CastsMap map;
    ASSERT_EQ(map.game.bomb_zone_red_indicators.size(), 1u);
    ASSERT_EQ(map.game.spawn_markers.size(), 2u);
    struct Case {
        const char* name;
        NodeHandle outline;
        float floor;
    };
    const Case cases[] = {
        // The sensor box's top is 1.6 m up and the deck inside it 1 m.
        {"bomb site over a deck", map.game.bomb_zone_red_indicators[0], 0.0f},
        // The markers stand above the floor.
        {"red spawn area", map.game.spawn_markers[0], 0.0f},
        {"blue spawn area", map.game.spawn_markers[1], 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec3 at = *map.graph()[c.outline].base().local_transform().position();
        EXPECT_NEAR(at.y - c.floor, 0.03f, 1e-4f);
    }
}

TEST(SurfaceCasts, TheGroundUnderAZoneFootprintIsFoundOnlyWithinReach) {
    CastsMap map;
    EXPECT_FALSE(
        client::game_bomb::ground_under_zone(map.graph(), {100, 5, 100}, {104, 6, 104}, std::nullopt).has_value());
    // The deck's top when the zone's footprint lies on it alone.
    const auto deck = client::game_bomb::ground_under_zone(map.graph(), {3, 1.0f, -2}, {7, 2.5f, 2}, std::nullopt);
    ASSERT_TRUE(deck);
    EXPECT_NEAR(*deck, kDeckTop, 1e-4f);
}

TEST(SurfaceCasts, ScorchPatchesLieOnTheSurfaceUnderTheBlast) {
    struct Case {
        const char* name;
        bool bomb;
        glm::vec3 blast;
        float surface;
    };
    const Case cases[] = {
        {"HE on the deck inside the site", false, {5, kDeckTop + 0.05f, 0}, kDeckTop},
        {"HE on the floor inside the site", false, {-3, 0.05f, -3}, 0.0f},
        {"HE at the remote player's feet", false, kRemoteFeet + glm::vec3(0.1f, 0.05f, 0), 0.0f},
        {"HE over the invisible step", false, {-13, 0.6f, -1}, 0.0f},
        {"bomb on the deck", true, {4, kDeckTop, 1}, kDeckTop},
    };
    CastsMap map;
    map.add_remote_player(kRemoteFeet);
    std::uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.game.char_patches.clear();
        if (c.bomb) {
            map.game.spawn_bomb_explosion(map.scene(), map.hub(), c.blast);
        } else {
            map.game.pending_server_detonations.emplace_back(
                id++, std::uint8_t(game::weapon::WeaponType::HE), std::array<float, 3>{c.blast.x, c.blast.y, c.blast.z});
            map.game.handle_server_grenade_detonations(map.scene(), map.hub());
        }
        ASSERT_EQ(map.game.char_patches.size(), 1u);
        const glm::vec3 at = position_of(map.graph(), map.game.char_patches[0].handle);
        EXPECT_NEAR(at.y, c.surface + 0.008f, 1e-4f);
        EXPECT_NEAR(at.x, c.blast.x, 1e-4f);
        EXPECT_NEAR(at.z, c.blast.z, 1e-4f);
    }
}

// Each case runs a frame step that casts and reads what came of it; the
// answers with the zone and the remote player in the world must be those
// without them.
TEST(SurfaceCasts, ZonesAndPlayersAreNothingTheEffectAndSoundRaysMeet) {
    using Reading = std::vector<float>;
    const glm::vec3 chest = kRemoteFeet + glm::vec3(0, 1.4f, 0);
    const glm::vec3 sun = glm::normalize(glm::vec3(0.2f, -1.0f, 0.1f));
    struct Case {
        const char* name;
        std::function<Reading(CastsMap&)> read;
    };
    const Case cases[] = {
        {"occlusion of a sound across the site",
         [](CastsMap& m) {
             const auto p = client::audio::occlusion::compute_occlusion_params(m.scene(), {-10, 1.2f, 0}, {-3, 1.2f, -1},
                                                                               false);
             return Reading{p.cutoff_hz, p.gain};
         }},
        {"occlusion of the remote player's own voice",
         [&](CastsMap& m) {
             const auto p = client::audio::occlusion::compute_occlusion_params(m.scene(), {-12, 1.7f, 8}, chest, false);
             return Reading{p.cutoff_hz, p.gain};
         }},
        {"room reverb heard inside the site",
         [](CastsMap& m) {
             const auto t = client::audio::reverb::estimate_room(m.graph(), {-2.5f, 1.2f, -2.5f}, {1, 0, 0},
                                                                 m.game.surface_colliders);
             return Reading{t.wet_l, t.wet_r, t.early_wet_l, t.decay_time, t.pre_delay_samples, t.fc};
         }},
        {"room reverb heard following the remote player",
         [&](CastsMap& m) {
             const auto t = client::audio::reverb::estimate_room(m.graph(), chest + glm::vec3(0, 0.3f, 0), {1, 0, 0},
                                                                 m.game.surface_colliders);
             return Reading{t.wet_l, t.wet_r, t.early_wet_l, t.decay_time, t.pre_delay_samples, t.fc};
         }},
        {"early reflections of a bomb going off in the site",
         [](CastsMap& m) {
             m.game.scheduled_audio.queue.clear();
             m.game.spawn_bomb_explosion(m.scene(), m.hub(), {-3, 0.05f, -3});
             Reading r;
             for (const auto& s : m.game.scheduled_audio.queue) r.insert(r.end(), {s.position.x, s.position.y, s.position.z, s.gain});
             return r;
         }},
        {"a grenade's shadow over the remote player",
         [&](CastsMap& m) {
             const NodeHandle shadow = client::game_grenade::create_blob_shadow(m.graph(), shadow_shader());
             client::game_grenade::update_grenade_blob_shadow(m.graph(), shadow, kRemoteFeet + glm::vec3(0, 3, 0), sun);
             const glm::vec3 at = position_of(m.graph(), shadow);
             return Reading{at.x, at.y, at.z, float(m.graph()[shadow].base().visibility())};
         }},
        {"a grenade's shadow in the site",
         [&](CastsMap& m) {
             const NodeHandle shadow = client::game_grenade::create_blob_shadow(m.graph(), shadow_shader());
             client::game_grenade::update_grenade_blob_shadow(m.graph(), shadow, {-3, 1.0f, -3}, sun);
             const glm::vec3 at = position_of(m.graph(), shadow);
             return Reading{at.x, at.y, at.z};
         }},
        {"a predicted grenade rolling through the remote player",
         [&](CastsMap& m) {
             m.game.grenades.clear();
             client::Grenade g;
             g.grenade_type = std::uint8_t(game::weapon::WeaponType::HE);
             g.physics.position = kRemoteFeet + glm::vec3(-3, 1.0f, 0);
             g.physics.velocity = {8, 0, 0};
             m.game.grenades.push_back(g);
             for (int i = 0; i < 30; ++i) client::game_grenade::update_grenade_visuals(m.game, m.graph(), 1.0f / 60.0f);
             const glm::vec3 at = m.game.grenades.front().physics.position;
             return Reading{at.x, at.y, at.z};
         }},
        {"chips of a shot hitting the deck in the site's shade",
         [&](CastsMap& m) {
             const auto chips = client::impact_vfx::spawn(m.graph(), {5, kDeckTop, -1}, {0, 1, 0},
                                                          client::impact_vfx::style_for(game::SurfaceMaterial::Wood),
                                                          1, sun, {});
             return Reading{float(chips.base_color.r), float(chips.base_color.g), float(chips.base_color.b)};
         }},
        {"a casing the remote player throws onto the floor",
         [&](CastsMap& m) {
             m.game.shells.clear();
             client::shell_eject::Shell shell;
             shell.handle = quarn::PivotBuilder(quarn::BaseBuilder()).build(m.graph());
             shell.position = chest + glm::vec3(0.2f, 0, 0);
             shell.velocity = {1.5f, 1.0f, 0};
             shell.weapon_type = game::weapon::WeaponType::Rifle;
             m.game.shells.push_back(shell);
             // The frame of its one clink.
             for (int i = 0; i < 60; ++i) {
                 client::effect_lifetimes::update_effect_lifetimes(m.game, m.scene(), m.hub(), 1.0f / 60.0f);
                 if (m.game.shells.front().hit_surface) return Reading{float(i)};
             }
             return Reading{};
         }},
    };
    CastsMap with;
    with.add_remote_player(kRemoteFeet);
    CastsMap without;
    without.add_remote_player(kRemoteFeet);
    without.remove_zone_and_player();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading seen = c.read(with), expected = c.read(without);
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-4f) << "value " << i;
    }
}

}  // namespace surface_casts_test
