// What the client's rays find on a small map: a concrete floor, a 1 m
// wooden deck inside a bomb site's sensor box, a metal plate inside the other
// site's box, an invisible step, spawn markers standing above the floor, and
// a remote player drawn where interpolation places him. The outlines come
// from the map load pass, the scorches from the detonation and bomb
// explosion builders, the rest from the per-frame steps that cast; the
// casts that a server message starts are driven by that message.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "client/audio/occlusion.hpp"
#include "client/audio/reverb.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/game_bomb/sky_labels.hpp"
#include "client/effects/effect_lifetimes.hpp"
#include "client/effects/grenade_visuals.hpp"
#include "client/effects/impact_vfx.hpp"
#include "client/effects/shell_eject.hpp"
#include "client/effects/flyby_sounds.hpp"
#include "client/effects/bullet_impacts.hpp"
#include "client/effects/node_writes.hpp"
#include "client/effects/shot_presentation.hpp"
#include "client/presentation/camera_presentation.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/listener.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/shader/shader.hpp"
#include "game/character/assets.hpp"
#include "game/character/character_instance.hpp"
#include "game/protocol/messages_server.hpp"
#include "game/scene_util.hpp"
#include "game/tests/map_fixture.hpp"

namespace surface_casts_test {

namespace fs = std::filesystem;
using NodeHandle = quarn::PoolHandle<quarn::Node>;

// The data folder beside the client binary. Its entries are linked into the working folder, and a
// relative link target would be resolved from inside that "data" folder, so this path has to be
// absolute.
const fs::path kGeneratedData = fs::path(CLIENT_APP_PATH).parent_path() / "data";
constexpr const char* kMapPath = "fixture_maps/casts/map_baked.glb";

// These heights both build the map and state the expected results, so a change here moves the two
// together. They differ from each other and from the floor's 0, which lets a single y value tell
// which surface a ray met.
constexpr float kDeckTop = 1.0f;
constexpr float kPlateTop = 0.1f;
constexpr float kSpawnMarkerHeight = 0.4f;
// The remote player stands on the floor here, inside the site.
const glm::vec3 kRemoteFeet{-2.0f, 0.0f, 2.0f};
// Differs from the client's own id 1 and from the id 9 that the tests give to shooters and
// throwers, so the three are never taken for one another.
const game::PlayerId kRemote{7};

// Each box is given by its lowest and highest corner, and the concrete floor's top is y = 0. Along
// x the layout is the step from -14 to -12, the first site from -4 to 8 with the deck from 2 to 8,
// and the second site from 9 to 17 with the plate from 10 to 16. The tests' coordinates rely on
// these ranges.
void write_map(const fs::path& file) {
    map_fixture::MapBuilder map;
    map.box("material_concrete_floor", {-30, -1, -30}, {30, 0, 30});
    map.box("material_wood_deck", {2, 0, -3}, {8, kDeckTop, 3});
    // The zone stands on the floor and over the deck, 1.6 m tall.
    map.box("bomb_zone_red_site_a", {-4, -0.2f, -4}, {8, 1.6f, 4});
    // Half a metre tall with concrete beneath it. A scorch made over it is expected at the floor's
    // height and not at 0.5, and a footstep on it is expected to sound like concrete.
    map.box("invisible_col_step", {-14, 0, -2}, {-12, 0.5f, 0});
    // The other site over a metal plate, its box as tall.
    map.box("material_metal_plate", {10, 0, -3}, {16, kPlateTop, 3});
    map.box("bomb_zone_blue_site_b", {9, -0.2f, -4}, {17, 1.6f, 4});
    // Two markers for each team: red at x = -20 and -18, blue at x = 20 and 18. The load pass
    // draws one outline for each team, not one for each marker.
    for (int i = 0; i < 2; ++i) {
        const float o = 2.0f * float(i);
        map.pivot_at("spawn_red_" + std::to_string(i + 1), {-20 + o, kSpawnMarkerHeight, 12});
        map.pivot_at("spawn_blue_" + std::to_string(i + 1), {20 - o, kSpawnMarkerHeight, -12});
    }
    fs::create_directories(file.parent_path());
    map.write(file.parent_path(), file.filename().string());
}

// A client game with the fixture map loaded and no server connection. The members are destroyed in
// reverse order, so the game goes before the executor whose engine owns its scene, and the fixture
// goes last.
struct CastsMap {
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    client::Game game;

    // The steps depend on each other: the data links and the map file must exist before the hub is
    // asked for the model, and the scene must exist before it is cleared and filled. The camera is
    // added after the load, as a plain pivot, since these tests need its place and no projection.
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
        // Blocks until the model request is done, so the finishing step below runs at once on a
        // loaded model instead of over several frames.
        game.pending_map_load->wait();
        game.finish_map_load_for_client(executor.engine->scenes, hub(), kMapPath);
        game.camera = quarn::PivotBuilder(quarn::BaseBuilder().with_name("camera")).build(graph());
    }
    quarn::Scene& scene() { return executor.engine->scenes[game.scene]; }
    quarn::Graph& graph() { return scene().graph; }
    quarn::ResourceHub& hub() { return *executor.engine->resource_manager; }
    // Must follow a change to a node's transform or enabled state before the next cast, since the
    // casts go against the physics world and not against the nodes just written.
    void update() { scene().update(quarn::GraphUpdateSwitches{}); }

    // A remote player with his capsule, drawn from one snapshot as the
    // frame's placement draws him.
    void add_remote_player(glm::vec3 feet) {
        // The order matters: the rig goes into the manager first, then its snapshot is stored,
        // then the frame's placement moves the root, and only then does the capsule follow the
        // root.
        game.character_manager.emplace();
        game::character::CharacterInstance rig;
        rig.root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("remote_rig")).build(graph());
        // The capsule starts 50 m below the floor, far from any ray. The check at the end can
        // therefore only pass if the capsule was really carried to the feet.
        std::tie(rig.collider_body, rig.collider) =
            game::character::CharacterInstance::create_player_collider(graph(), glm::vec3(0, -50, 0));
        game.character_manager->characters.emplace(kRemote, std::move(rig));
        client::PlayerSnapshot snapshot;
        snapshot.server_tick = 1000;
        snapshot.position = feet;
        // With one snapshot there is nothing to interpolate between, and its tick 1000 is also the
        // last received one at the current clock time. The player is thus drawn at the given feet
        // position. Later snapshots in these tests use tick 1001 to be newer.
        game.interp_tracks[kRemote].buffer = {snapshot};
        game.last_snapshot_recv = std::tuple(fixture.clock.now(), std::uint64_t(1000));
        game.place_remote_players(fixture.clock.now(), graph());
        // The rig's own update carries its capsule to where it is drawn.
        const auto& rig_placed = game.character_manager->characters.at(kRemote);
        // The position is read back from the drawn root instead of taken from the argument, so the
        // capsule goes where the placement put the player.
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
        // Needs add_remote_player first, as the lookup throws for an unknown id. Only the first
        // site's sensor is disabled. The second site's box stays, so comparisons between the two
        // worlds have to be made around the first site. A handle with no live node is skipped.
        for (const NodeHandle h : {game.bomb_zone_red_collider, game.character_manager->characters.at(kRemote).collider})
            if (quarn::Node* node = graph().try_get(h)) node->base_mut().set_enabled(false);
        update();
    }
};

// The effects' nodes stand at the scene's root: their place is their local one.
glm::vec3 position_of(quarn::Graph& graph, NodeHandle h) { return *graph[h].base().local_transform().position(); }

// Embeds the shader from its text, so no shader file is requested from the hub. The parse result
// is dereferenced directly, which requires the text to be a valid definition.
quarn::ResourceHandle<quarn::ShaderAsset> shadow_shader() {
    return quarn::ResourceHandle<quarn::ShaderAsset>::new_embedded(
        quarn::ShaderAsset(*quarn::ShaderDefinition::from_str(game::character::soft_shadow_shader_text())));
}

// The outlines are expected 0.03 m above the floor. One laid on the sensor box would be at 1.63,
// one on the deck at 1.03, and one at a spawn marker's height at 0.43, so each wrong surface gives
// its own number.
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
    // The floor ends at x = 30, so a zone at x = 100 has nothing under it and the answer is empty
    // rather than a default height.
    EXPECT_FALSE(
        client::game_bomb::ground_under_zone(map.graph(), {100, 5, 100}, {104, 6, 104}, std::nullopt).has_value());
    // The deck's top when the zone's footprint lies on it alone.
    const auto deck = client::game_bomb::ground_under_zone(map.graph(), {3, 1.0f, -2}, {7, 2.5f, 2}, std::nullopt);
    ASSERT_TRUE(deck);
    EXPECT_NEAR(*deck, kDeckTop, 1e-4f);
}

// A patch is expected 0.008 m above the surface and straight under the blast. On the deck that is
// y = 1.008. Over the invisible step it is 0.008, where a ray stopped by the step would give
// 0.508.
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
    // Counts up so that each detonation stands for a different grenade.
    std::uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the single patch expected below can only come from this
        // blast.
        map.game.char_patches.clear();
        // The bomb's patch is made by a direct call of the explosion builder. A grenade's
        // detonation is queued first, and the handler then works through the queue.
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
    // 1.4 m above the feet, within the player's body, so a ray to or from this point has to pass
    // his capsule. The cases capture it and the sun by reference, which holds because they run
    // inside this test.
    const glm::vec3 chest = kRemoteFeet + glm::vec3(0, 1.4f, 0);
    // Points the way the light travels: down and slightly to the side.
    const glm::vec3 sun = glm::normalize(glm::vec3(0.2f, -1.0f, 0.1f));
    struct Case {
        const char* name;
        std::function<Reading(CastsMap&)> read;
    };
    // Each reading flattens a result into floats, so one comparison loop serves them all. The
    // positions are chosen so that a ray which met the sensor box or the capsule would change at
    // least one of the values.
    const Case cases[] = {
        {"occlusion of a sound across the site",
         [](CastsMap& m) {
             // At 1.2 m this line is below the box's 1.6 m top and crosses its side at x = -4.
             // Without the box, nothing solid lies between the two points.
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
             // Inside the box on all three axes: x and z lie within -4 to 4, and y is under 1.6.
             // Rays that counted the sensor would find a small closed room here instead of the
             // open floor.
             const auto t = client::audio::reverb::estimate_room(m.graph(), {-2.5f, 1.2f, -2.5f}, {1, 0, 0},
                                                                 m.game.surface_colliders);
             return Reading{t.wet_l, t.wet_r, t.early_wet_l, t.decay_time, t.pre_delay_samples, t.fc};
         }},
        {"room reverb heard following the remote player",
         [&](CastsMap& m) {
             // The ear is at 1.7 m, just over the box's 1.6 m top and on the player's own axis.
             // This makes his capsule the nearest thing that the rays could wrongly meet.
             const auto t = client::audio::reverb::estimate_room(m.graph(), chest + glm::vec3(0, 0.3f, 0), {1, 0, 0},
                                                                 m.game.surface_colliders);
             return Reading{t.wet_l, t.wet_r, t.early_wet_l, t.decay_time, t.pre_delay_samples, t.fc};
         }},
        {"early reflections of a bomb going off in the site",
         [](CastsMap& m) {
             // Leaves only the sounds of the explosion below in the queue. An additional or lost
             // reflection changes the number of values, and a shifted one changes a position or
             // gain.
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
             // The visibility is read as a fourth value, so a shadow that is hidden in only one of
             // the two worlds also counts as a difference.
             return Reading{at.x, at.y, at.z, float(m.graph()[shadow].base().visibility())};
         }},
        {"a grenade's shadow in the site",
         [&](CastsMap& m) {
             const NodeHandle shadow = client::game_grenade::create_blob_shadow(m.graph(), shadow_shader());
             // The grenade is 1 m up and so already within the 1.6 m box, which tests a ray that
             // starts inside the sensor.
             client::game_grenade::update_grenade_blob_shadow(m.graph(), shadow, {-3, 1.0f, -3}, sun);
             const glm::vec3 at = position_of(m.graph(), shadow);
             return Reading{at.x, at.y, at.z};
         }},
        {"a predicted grenade rolling through the remote player",
         [&](CastsMap& m) {
             m.game.grenades.clear();
             client::Grenade g;
             g.grenade_type = std::uint8_t(game::weapon::WeaponType::HE);
             // Starts 3 m short of the player, at x = -5, and flies at 8 m/s towards him. Thirty
             // steps of 1/60 s would take it up to 4 m if nothing slowed it, so it crosses the
             // site's side at x = -4 and then the player at x = -2.
             g.physics.position = kRemoteFeet + glm::vec3(-3, 1.0f, 0);
             g.physics.velocity = {8, 0, 0};
             m.game.grenades.push_back(g);
             for (int i = 0; i < 30; ++i) client::game_grenade::update_grenade_visuals(m.game, m.graph(), 1.0f / 60.0f);
             const glm::vec3 at = m.game.grenades.front().physics.position;
             return Reading{at.x, at.y, at.z};
         }},
        {"chips of a shot hitting the deck in the site's shade",
         [&](CastsMap& m) {
             // The hit is on the deck at 1 m, with the box's top at 1.6 m between it and the sun.
             // If the box cast a shadow, the chips' base colour would differ from the one in the
             // other world.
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
                 // The reading is the number of the frame in which the casing first hits
                 // something. A capsule in the way would make that earlier. A casing that hits
                 // nothing in 60 frames gives an empty reading, whose size differs from that of a
                 // frame number.
                 client::effect_lifetimes::update_effect_lifetimes(m.game, m.scene(), m.hub(), 1.0f / 60.0f);
                 if (m.game.shells.front().hit_surface) return Reading{float(i)};
             }
             return Reading{};
         }},
    };
    // Both worlds get the remote player, so the character and snapshot state are alike and only
    // the physics world differs. The cases run in the same order in both, so whatever one case
    // leaves behind is there for the next in each world.
    CastsMap with;
    with.add_remote_player(kRemoteFeet);
    CastsMap without;
    without.add_remote_player(kRemoteFeet);
    without.remove_zone_and_player();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading seen = c.read(with), expected = c.read(without);
        // Stops here when the lengths differ, because the loop below indexes both readings with
        // one counter.
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-4f) << "value " << i;
    }
}

// The casts a server message starts, each driven by the message itself
// through the client's dispatch and then the frame step that consumes it.
using game::protocol::messages::PlayerSoundType;
using game::protocol::messages::ServerMessage;
using game::weapon::WeaponType;

// A sound without a buffer gives an empty path, so a prefix check on it fails with a message
// instead of following a null pointer.
std::string sound_path(const quarn::sound::Sound& s) {
    return s.buffer() ? s.buffer()->kind().path().generic_string() : std::string();
}

// A loaded map on which the client has its own id and a remote player already stands in the first
// site, so a message can be dispatched right away.
struct MessageMap : CastsMap {
    MessageMap() {
        game.my_player_id = game::PlayerId{1};
        add_remote_player(kRemoteFeet);
    }
    // Dispatch alone may only record what arrived. The tests follow it with the step that acts on
    // it, such as the sound frame, the detonation handler or the shot presentation.
    void receive(ServerMessage message) { game.dispatch_server_message(std::move(message)); }
    void sound_frame() { game.update_sfx(scene(), 1.0f / 60.0f, hub()); }
    // The last tracked handle is taken as the most recent sound. The result is null when the class
    // has none or when the node is not a sound, so callers check it before use.
    quarn::sound::Sound* newest(client::SoundClass c) {
        const auto& live = game.sound_tracker.tracked[c];
        return live.empty() ? nullptr : graph()[live.back()].cast<quarn::sound::Sound>();
    }
    // Writes the listener's place straight into the sound context, so no listener node is needed.
    // The test that follows a player attaches a real one instead.
    void set_listener(glm::vec3 at) { graph().sound_context().state()->listener.position = at; }
};

TEST(MessageCasts, ARemoteFootstepPlaysTheFloorUnderTheSendersFeet) {
    struct Case {
        const char* name;
        PlayerSoundType kind;
        glm::vec3 feet;
        const char* set;
    };
    // The feet stand exactly on the surface's top. On the deck that is 1 m and on the plate 0.1 m,
    // both below the 1.6 m top of the site around them, so the search for the floor starts inside
    // the sensor box.
    const Case cases[] = {
        {"running on the wooden deck inside a site", PlayerSoundType::Footstep, {5, kDeckTop, 0}, "wood_step"},
        {"walking on the wooden deck", PlayerSoundType::FootstepWalk, {3, kDeckTop, -2}, "wood_step"},
        {"running on the metal plate inside the other site", PlayerSoundType::Footstep, {12, kPlateTop, 1}, "metal_step"},
        {"walking on the metal plate", PlayerSoundType::FootstepWalk, {15, kPlateTop, -2}, "metal_step"},
        {"on the concrete floor in his own capsule", PlayerSoundType::Footstep, kRemoteFeet, "concrete_step"},
        // The invisible wall has no surface of its own.
        {"on the invisible step", PlayerSoundType::Footstep, {-13, 0.5f, -1}, "concrete_step"},
    };
    MessageMap map;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.receive(ServerMessage::PlayerSound{kRemote, c.kind, game::WorldPos(c.feet)});
        map.sound_frame();
        // Running and walking steps are tracked in separate classes, so the lookup has to follow
        // the kind that was sent.
        const auto cls =
            c.kind == PlayerSoundType::Footstep ? client::SoundClass::Footstep : client::SoundClass::FootstepQuiet;
        const quarn::sound::Sound* heard = map.newest(cls);
        ASSERT_NE(heard, nullptr);
        // Only the start of the path is compared, so any recording of the right set passes.
        EXPECT_TRUE(sound_path(*heard).starts_with(std::string("data/sounds/player/footsteps/") + c.set))
            << sound_path(*heard);
        // Heard from the sender's head.
        const glm::vec3 at = *map.graph()[map.game.sound_tracker.tracked[cls].back()].base().local_transform().position();
        EXPECT_NEAR(glm::distance(at, c.feet + glm::vec3(0, client::audio::REMOTE_SOUND_HEIGHT, 0)), 0.0f, 1e-4f);
    }
}

// A remote shot's tracer and impact end on the surface it is aimed at, past
// the sites' boxes and the players' capsules, with that surface's material.
TEST(MessageCasts, ARemoteShotEndsOnTheSurfaceItIsFiredAt) {
    struct Case {
        const char* name;
        glm::vec3 origin, target;
        game::SurfaceMaterial material;
        // Where the casing lands under the muzzle.
        float casing_floor;
    };
    // The first shot drops 2 m over 15 m. It enters the site through the box's top at x = 0.5,
    // where it is 1.6 m up, and is still at 1.4 m above the deck's edge at x = 2, so it lands on
    // top of the deck and not on its side. Its casing falls at x = -10, where there is only floor,
    // which is why the two surfaces in that row differ.
    const Case cases[] = {
        {"down into the deck through the site's box", {-10, 3, 0}, {5, kDeckTop, 0}, game::SurfaceMaterial::Wood, 0.0f},
        {"straight down onto the metal plate", {12, 3, 0}, {12, kPlateTop, 0}, game::SurfaceMaterial::Metal, kPlateTop},
        {"through the remote player onto the floor", kRemoteFeet + glm::vec3(0, 3, 0), kRemoteFeet,
         game::SurfaceMaterial::Concrete, 0.0f},
    };
    MessageMap map;
    // Straight down, so whatever stands over an impact point is also between it and the sun.
    map.game.sun_dir = {0, -1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.game.pending_impact_particles.clear();
        map.game.bullet_tracers.clear();
        // The message carries an origin and a direction but no end point. The direction is
        // normalised, so the end has to be found by the client's own cast.
        map.receive(ServerMessage::WeaponFired{game::PlayerId{9}, std::uint8_t(WeaponType::Rifle),
                                               game::WorldPos(c.origin),
                                               game::WorldVec(glm::normalize(c.target - c.origin)), 7u, 0.0f, 0});
        // Handles the received shot and fills the impact and tracer lists that are checked next.
        // It has to run before the impacts are presented.
        const auto sounds = client::shot_presentation::present_remote_shots(map.game, map.scene());
        ASSERT_EQ(sounds.size(), 1u);
        ASSERT_EQ(map.game.pending_impact_particles.size(), 1u);
        const auto& [end, delay, material, normal] = map.game.pending_impact_particles[0];
        EXPECT_EQ(material, c.material);
        // The tolerance is wider than for placed nodes because the end point is computed along a
        // ray of up to about 15 m.
        EXPECT_NEAR(glm::distance(end, c.target), 0.0f, 1e-3f);
        ASSERT_EQ(map.game.bullet_tracers.size(), 1u);
        EXPECT_NEAR(glm::distance(map.game.bullet_tracers[0].end, c.target), 0.0f, 1e-3f);
        // The impact sounds that surface, its chips lit by the sun above
        // the site's box and the player.
        map.game.scheduled_audio.queue.clear();
        // Cleared together with the audio queue, so the single sound and the single cluster found
        // below both come from this impact.
        map.game.impact_clusters.clear();
        client::bullet_impacts::present_bullet_impacts(map.game, map.scene(), map.hub());
        ASSERT_EQ(map.game.scheduled_audio.queue.size(), 1u);
        const auto& impact = map.game.scheduled_audio.queue[0];
        EXPECT_EQ(impact.tag, "surface_impact");
        EXPECT_TRUE(impact.buffer.kind().path().generic_string().starts_with(
            std::string("data/sounds/impacts/surface/") + std::string(game::surface_material::tag_name(c.material))))
            << impact.buffer.kind().path().generic_string();
        ASSERT_EQ(map.game.impact_clusters.size(), 1u);
        // The style's colour unchanged means that the chips are fully lit. A shadow from the
        // site's box or from the player would have altered it.
        EXPECT_EQ(map.game.impact_clusters[0].base_color, client::impact_vfx::style_for(c.material).color);
        // The casing falls from the muzzle to the floor and clinks there.
        ASSERT_EQ(map.game.shells.size(), 1u);
        // Runs until the casing hits, for at most 240 frames or 4 s. The list is tested for being
        // empty before its front is read, because an effect may reach the end of its life in this
        // step.
        for (int i = 0; i < 240 && !map.game.shells.empty() && !map.game.shells.front().hit_surface; ++i)
            client::effect_lifetimes::update_effect_lifetimes(map.game, map.scene(), map.hub(), 1.0f / 60.0f);
        // The bullet's own impact was found in the scheduled queue, while the casing's clink is a
        // live sound in the tracker, which is where its height can be read.
        const quarn::sound::Sound* clink = map.newest(client::SoundClass::SurfaceImpact);
        ASSERT_NE(clink, nullptr);
        const NodeHandle clink_node = map.game.sound_tracker.tracked[client::SoundClass::SurfaceImpact].back();
        EXPECT_NEAR(position_of(map.graph(), clink_node).y, c.casing_floor, 1e-3f);
        // The nodes are removed before the list is cleared, since the list holds the handles
        // needed to find them. Otherwise the casings of earlier shots would stay in the scene.
        for (auto& shell : map.game.shells) client::effects::remove_if_live(map.graph(), shell.handle);
        map.game.shells.clear();
    }
}

// A round passing a listener inside a site is heard going by; one the deck
// stops before it gets there is not.
TEST(MessageCasts, ARemoteRoundIsHeardPassingUnlessASurfaceStopsIt) {
    struct Case {
        const char* name;
        glm::vec3 origin, listener;
        bool heard;
    };
    // Each round is aimed straight at the listener, so only an obstacle can keep it from being
    // heard. The second passes the player at z = 2 on its way from z = 10 to z = -2. The third
    // flies at 0.5 m, meets the deck's side at x = 2 and stops 8 m short of the listener at x =
    // 10.
    const Case cases[] = {
        {"across the site's box", {-10, 1.2f, -2}, {-1, 1.2f, -2}, true},
        {"through the remote player", kRemoteFeet + glm::vec3(0, 1.2f, 8), kRemoteFeet + glm::vec3(0, 1.2f, -4), true},
        {"into the deck", {-10, 0.5f, 0}, {10, 0.5f, 0}, false},
    };
    MessageMap map;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.game.scheduled_audio.queue.clear();
        map.set_listener(c.listener);
        map.receive(ServerMessage::WeaponFired{game::PlayerId{9}, std::uint8_t(WeaponType::Rifle),
                                               game::WorldPos(c.origin),
                                               game::WorldVec(glm::normalize(c.listener - c.origin)), 7u, 0.0f, 0});
        const auto sounds = client::shot_presentation::present_remote_shots(map.game, map.scene());
        // Takes the list returned by the presentation above, so the flyby is judged on a shot
        // whose end is already known.
        client::flyby_sounds::play_shot_sounds(map.game, map.scene(), map.hub(), sounds);
        bool flyby = false;
        // Either tag counts as passing by. Other sounds of the shot may be in the queue too and
        // are ignored.
        for (const auto& s : map.game.scheduled_audio.queue) flyby |= s.tag == "crack" || s.tag == "whiz";
        EXPECT_EQ(flyby, c.heard);
    }
}

// Detonations and the bomb's blast, each from its message: the scorch, the
// flames and the flash's streaks meet the deck and the floor, never the
// site's box or the remote player.
TEST(MessageCasts, BlastsFromTheirMessagesMarkTheSurfacesUnderThem) {
    MessageMap map;
    std::uint32_t id = 40;
    // Sends the message and then runs the step that consumes it, so that each block below can
    // check the result directly. The id rises with every call, which keeps the grenades apart.
    auto detonate = [&](WeaponType type, glm::vec3 at) {
        map.receive(ServerMessage::GrenadeDetonated{std::uint8_t(type), id++, game::WorldPos(at), game::PlayerId{9}});
        map.game.handle_server_grenade_detonations(map.scene(), map.hub());
    };
    {
        SCOPED_TRACE("HE on the deck inside the site");
        map.game.char_patches.clear();
        detonate(WeaponType::HE, {5, kDeckTop + 0.05f, 0});
        ASSERT_EQ(map.game.char_patches.size(), 1u);
        EXPECT_NEAR(position_of(map.graph(), map.game.char_patches[0].handle).y, kDeckTop + 0.008f, 1e-4f);
    }
    {
        SCOPED_TRACE("the bomb on the metal plate inside the other site");
        map.game.char_patches.clear();
        map.receive(ServerMessage::BombExploded{game::Tick{2000}, game::WorldPos(13, kPlateTop, 0)});
        // The bomb's blast is carried out by the sound frame and not by the grenade handler, so
        // this step is needed before a patch exists.
        map.sound_frame();
        ASSERT_EQ(map.game.char_patches.size(), 1u);
        EXPECT_NEAR(position_of(map.graph(), map.game.char_patches[0].handle).y, kPlateTop + 0.008f, 1e-4f);
    }
    {
        SCOPED_TRACE("a molotov on the deck");
        map.game.fire_zones.clear();
        detonate(WeaponType::Molotov, {5, kDeckTop + 0.05f, 0});
        ASSERT_EQ(map.game.fire_zones.size(), 1u);
        const auto& tiles = map.game.fire_zones[0].tiles;
        ASSERT_FALSE(tiles.empty());
        for (const auto& t : tiles) {
            // On the deck where the deck is, else on the floor.
            const bool over_deck = t.center_x > 2 && t.center_x < 8 && t.center_z > -3 && t.center_z < 3;
            // The same limits as the boxes in write_map. A tile centred at x = 9 lies between deck
            // and plate and is expected on the floor, at 0.
            const bool over_plate = t.center_x > 10 && t.center_x < 16 && t.center_z > -3 && t.center_z < 3;
            EXPECT_NEAR(t.ground_y, over_deck ? kDeckTop : over_plate ? kPlateTop : 0.0f, 1e-3f)
                << t.center_x << ", " << t.center_z;
        }
    }
    {
        SCOPED_TRACE("a flashbang at the remote player's feet");
        map.game.bullet_tracers.clear();
        // 0.3 m beside the player's axis, so streaks towards him start at or within his capsule.
        // One that was stopped there would be shorter than 2.5 m and end above the floor, which
        // fails both halves of the check below.
        const glm::vec3 at = kRemoteFeet + glm::vec3(0.3f, 0.05f, 0);
        detonate(WeaponType::Flashbang, at);
        ASSERT_FALSE(map.game.bullet_tracers.empty());
        for (const auto& streak : map.game.bullet_tracers) {
            // Each streak runs its whole 2.5 m or ends on the floor.
            const float length = glm::distance(streak.start, streak.end);
            EXPECT_TRUE(std::abs(length - 2.5f) < 1e-3f || std::abs(streak.end.y) < 1e-3f)
                << length << " to y " << streak.end.y;
        }
    }
}

// A grenade the server reports, by a dying player's drop or in a snapshot,
// throws its shadow on the surface under it, not on a site's box.
TEST(MessageCasts, AReportedGrenadesShadowLiesOnTheSurfaceUnderIt) {
    MessageMap map;
    // With the light straight down the shadow lies directly below the grenade, so its surface is
    // known from the grenade's x and z.
    map.game.sun_dir = {0, -1, 0};
    map.game.game_state = client::GameState::Playing;
    struct Case {
        const char* name;
        std::function<void(MessageMap&)> report;
        float surface;
    };
    // Both grenades are reported below the 1.6 m top of the site around them, so the search for
    // the surface starts inside a sensor. The second moves at 3 m/s along x. Two frames take it at
    // most 0.1 m from x = 12, well within the plate.
    const Case cases[] = {
        {"dropped cooking on the deck",
         [](MessageMap& m) {
             m.receive(ServerMessage::CookedGrenadeDropped{kRemote, std::uint8_t(WeaponType::HE), 70u,
                                                           game::WorldPos(4, kDeckTop + 0.1f, 1), 1.5f});
         },
         kDeckTop},
        {"in flight over the metal plate",
         [](MessageMap& m) {
             game::protocol::messages::NetworkGrenade g;
             g.id = 71;
             g.grenade_type = std::uint8_t(WeaponType::Smoke);
             g.position = game::WorldPos(12, 1.2f, 0);
             g.velocity = game::WorldVec(3, 1, 0);
             // Tick 1001 is one past the tick recorded for the remote player, so the snapshot
             // counts as new. It lists no players, only the grenade.
             m.receive(ServerMessage::GameState{{}, game::Tick{1001}, {}, {g}, {}, {}});
         },
         kPlateTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The grenade of the case before has two nodes, its model and its shadow. Both are taken
        // out of the graph while the list still holds their handles.
        for (const auto& g : map.game.grenades) {
            client::effects::remove_if_live(map.graph(), g.handle);
            client::effects::remove_if_live(map.graph(), g.shadow_handle);
        }
        map.game.grenades.clear();
        c.report(map);
        ASSERT_EQ(map.game.grenades.size(), 1u);
        // The first frame makes its nodes, the next places them.
        for (int i = 0; i < 2; ++i) client::game_grenade::update_grenade_visuals(map.game, map.graph(), 1.0f / 60.0f);
        const NodeHandle shadow = map.game.grenades[0].shadow_handle;
        ASSERT_TRUE(map.graph().try_get(shadow));
        // The shadow is lifted 0.02 m off its surface: 1.02 on the deck and 0.12 on the plate. On
        // top of the site's box it would be at 1.62.
        EXPECT_NEAR(position_of(map.graph(), shadow).y, c.surface + 0.02f, 1e-4f);
    }
}

// Following a player the snapshots place on the deck inside the site: the
// view is his eyes, and the room heard there is the room without the site's
// box.
TEST(MessageCasts, TheSpectatedPlayersViewComesFromHisSnapshot) {
    const glm::vec3 feet{5, kDeckTop, 0};
    // Plays one snapshot and one camera frame on the given map and returns the ear's place
    // followed by the room's values. Running the same steps on both maps leaves the sensor and the
    // capsule as the only difference.
    auto view = [&](MessageMap& m) {
        const auto listener = m.graph().add_node(quarn::Node::make(quarn::sound::Listener()));
        // The listener is a child of the camera, so its place shows where the camera went.
        m.graph().link_nodes(listener, m.game.camera);
        m.game.game_state = client::GameState::Playing;
        m.game.spectator_mode = client::SpectatorMode::FollowPlayer;
        m.game.spectated_player_id = kRemote;
        game::protocol::messages::NetworkPlayer p;
        p.id = kRemote;
        p.position = game::WorldPos(feet);
        p.health = 100.0f;
        p.is_alive = true;
        m.receive(ServerMessage::GameState{{p}, game::Tick{1001}, {}, {}, {}, {}});
        client::game_camera::update_spectator_camera(m.game, m.graph(), 1.0f / 60.0f);
        // Needed between moving the camera and reading the listener: the scene update passes the
        // camera's new transform on to its child and so to the sound context.
        m.update();
        // A fresh estimator for each map, so no earlier room can affect the result. Its target is
        // read after a single update.
        client::RoomEstimator estimator = client::RoomEstimator::initial();
        client::audio::reverb::update(estimator, m.scene(), m.game.camera, m.game.surface_colliders, 1.0f / 60.0f);
        const glm::vec3 ear = m.graph().sound_context().state()->listener.position;
        const auto& t = estimator.target;
        return std::vector<float>{ear.x, ear.y, ear.z, t.wet_l, t.wet_r, t.early_wet_l, t.decay_time, t.fc};
    };
    MessageMap with;
    MessageMap without;
    without.remove_zone_and_player();
    const std::vector<float> seen = view(with), expected = view(without);
    // The eyes are 1.8 m above the feet, so at y = 2.8 on the deck. That is over the box's 1.6 m
    // top, and rays going down from there would meet the box before the deck if sensors counted.
    EXPECT_NEAR(glm::distance(glm::vec3(seen[0], seen[1], seen[2]), feet + glm::vec3(0, 1.8f, 0)), 0.0f, 1e-4f);
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-4f) << "value " << i;
}

}  // namespace surface_casts_test
