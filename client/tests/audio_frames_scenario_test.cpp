// Six hundred frames of the client's audio on the generated example map:
// the listener walks from the map out into the sky while every kind of
// sound request comes in; nothing stops, the graph keeps its sources
// bounded, and the reverb inside differs from the reverb in the open.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/scene_sound.hpp"
#include "client/audio/reverb.hpp"
#include "client/tests/support/game_data_io.hpp"
#include "client/tests/support/session_fixture.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"
#include "sound/buffer/sound_buffer_loader.hpp"

namespace client {
namespace {

using game::protocol::messages::Hitbox;
using game::protocol::messages::PlayerSoundType;
using game::weapon::WeaponType;

// The map loads from the build's bin folder; the session then moves to a
// folder of its own.
struct ScenarioAudioFrames : ::testing::Test {
    // Members are set up in the order written here, and that order is needed: the folder first,
    // then the map that loads from it, and only then the session with its own folder.
    client_test_support::InBinFolder folder;
    std::unique_ptr<bench_support::LoadedMap> map = bench_support::load_example_map("client_tests_audio_frames");
    client_test_support::Session session{false};
    Game& game = session.game;
    // Refers into the loaded map, so `map` has to stay alive and unchanged for as long as the
    // scene is used.
    quarn::Scene& scene = map->scene;
    std::shared_ptr<quarn::AsyncTaskPool> pool = quarn::AsyncTaskPool::create(1, "audio-frames").value();
    std::shared_ptr<quarn::ResourceHub> hub =
        std::make_shared<quarn::ResourceHub>(std::make_shared<client_test_support::GameDataIo>(), pool);

    ScenarioAudioFrames() {
        // Added before the first frame, so that the hub can already decode sound files when the
        // requests begin.
        hub->add_loader(std::make_shared<quarn_sound::SoundBufferLoader>());
        session.play();
        // The map's scene comes without the game's buses, which the audio pass needs from its
        // first frame on.
        game_plugin_init::build_scene_buses(scene.graph.sound_context().state()->bus_graph);
        game.camera = quarn::PivotBuilder(quarn::BaseBuilder()).build(scene.graph);
        for (const auto& [collider, material] : map->handles.collider_materials)
            game.surface_colliders[collider.transmute<quarn::Collider>()] = material;
        // The test sets the player walking on the ground once and leaves it so. During the run it
        // changes only the listener and the bob phase, also when the listener is high in the sky.
        game.player.state.is_grounded = true;
        game.player.state.velocity = game::WorldVec(6.0f, 0.0f, 0.0f);
    }
    ~ScenarioAudioFrames() override {
        // Done before the members go, so that loads still running do not outlast the scene they
        // were asked for.
        for (const auto& r : hub->resources()) (void)r.wait_for(std::chrono::seconds(60));
        volume_scales() = VolumeScales{};
    }

    // The most enclosed of a few ear-height points of the map.
    glm::vec3 most_enclosed() {
        glm::vec3 best(0.0f);
        // Below any sum of wet levels that is zero or more, so the first point is taken even if it
        // has no reverb at all.
        float best_wet = -1.0f;
        for (float x = -40.0f; x <= 40.0f; x += 8.0f)
            for (float z = -30.0f; z <= 30.0f; z += 6.0f) {
                // Eleven steps in x and eleven in z give 121 points. The steps are whole numbers,
                // so the float loops hit both ends exactly.
                const glm::vec3 p(x, 1.7f, z);
                const auto t = audio::reverb::estimate_room(scene.graph, p, {1, 0, 0}, game.surface_colliders);
                // The comma makes both assignments part of the `if`. On a tie the earlier point
                // stays.
                if (t.wet_l + t.wet_r > best_wet) best_wet = t.wet_l + t.wet_r, best = p;
            }
        return best;
    }

    void request_everything(int frame, glm::vec3 at) {
        // The bomb requests take their position as a plain array and not as a vector.
        const std::array<float, 3> a{at.x, at.y, at.z};
        // The requests go round every twelve frames, so over 600 frames each case comes up 50
        // times.
        switch (frame % 12) {
            case 0: game.pending_weapon_sound = std::tuple("data/sounds/weapons/rifle_a-1.ogg", WeaponType::Rifle); break;
            case 1: game.pending_dryfire_sound = WeaponType::Pistol; break;
            case 2:
                game.pending_zoom_sound = true;
                game.pending_jump_sound = true;
                break;
            case 3:
                game.pending_grenade_bounces.push_back(at + glm::vec3(2, 0, 0));
                game.pending_ground_gun_impacts.push_back(at + glm::vec3(0, 0, 2));
                break;
            case 4: game.pending_land_sound = 9.0f; break;
            case 5:
                // One request for each value from 0 to 12 of the sound type, all in a single
                // frame; the last argument is true for the even ones.
                for (std::uint32_t k = 0; k < 13; ++k)
                    game.pending_remote_player_sounds.emplace_back(at + glm::vec3(3, 0, 0), PlayerSoundType(k),
                                                                   std::uint8_t(k % 10), k % 2 == 0);
                break;
            case 6:
                game.pending_impact_sound = true;
                game.pending_hit_confirm_sound = true;
                game.pending_headshot_sound = true;
                break;
            case 7:
                game.pending_took_hit_sound = Hitbox::Chest;
                game.pending_kill_confirm_sound = true;
                break;
            case 8:
                game.pending_bomb_plant_start_sound = a;
                game.pending_bomb_defuse_start_sound = a;
                break;
            case 9:
                game.pending_bomb_plant_sound = true;
                game.pending_bomb_defuse_sound = a;
                break;
            case 10: game.pending_grenade_sounds.emplace_back(at + glm::vec3(1, 0, 1), WeaponType::HE); break;
            case 11:
                // Holds on frames 11, 131, 251, 371 and 491, so there are five explosions and not
                // fifty. It can hold at all because 120 is a multiple of 12.
                if (frame % 120 == 11) game.pending_bomb_explode_sound = a;
                break;
        }
    }
};

TEST_F(ScenarioAudioFrames, SixHundredFramesWalkingOutOfTheMapUnderEveryRequest) {
    // Found before the first frame, so that the indoor half stands at the point with the most
    // reverb the search came across.
    const glm::vec3 inside = most_enclosed();
    const glm::vec3 sky = inside + glm::vec3(0.0f, 400.0f, 0.0f);
    // Starts the spatial probe, so that its shots come on top of the requests during the run.
    game.process_keyboard_input(quarn::KeyCode::F9, true, std::nullopt);
    const float dt = 1.0f / 60.0f;
    ReverbParams indoor{}, outdoor{};
    quarn::UiContext ui(glm::vec2(320.0f, 240.0f));
    for (int i = 0; i < 600; ++i) {
        // The first half inside, then up and out.
        const float t = std::clamp((float(i) - 300.0f) / 200.0f, 0.0f, 1.0f);
        // Frame 300 is still at the start, frame 400 is 200 units up, and from frame 500 on the
        // listener stays at 400. The last hundred frames let the room estimate settle.
        const glm::vec3 at = inside + (sky - inside) * t;
        // Set before the pass, so that the requests, the room estimate and the listener agree on
        // one place within the frame.
        scene.graph.sound_context().state()->listener.position = at;
        game.viewmodel.bob_phase += 0.2f;
        request_everything(i, at);
        game.update_reverb_and_audio_bus(scene, dt, ui, *hub);
        game.run_spatial_audio_probe(scene, dt, *hub);
        game.update_sfx(scene, dt, *hub);
        // Comes last, so that sounds spawned by the calls above are updated in the same frame.
        scene.graph.update({1.0f, 1.0f}, dt, quarn::GraphUpdateSwitches{});
        // Taken on the last frame of the first half, before the listener begins to rise.
        if (i == 299) indoor = game.room_estimator.current;
        if (i == 599) outdoor = game.room_estimator.current;
    }
    EXPECT_GT(indoor.wet_l + indoor.wet_r, 0.05f);
    // Nothing is near enough to reflect at this height, so the wet level must fall to nothing and
    // not just become smaller.
    EXPECT_NEAR(outdoor.wet_l, 0.0f, 1e-4f);
    EXPECT_NEAR(outdoor.wet_r, 0.0f, 1e-4f);
    EXPECT_GT(indoor.decay_time, outdoor.decay_time);
    // The wait before the reverb is shorter indoors than in the open.
    EXPECT_LT(indoor.pre_delay_samples, outdoor.pre_delay_samples);
    // The count at which the audio diagnostics begin to warn; sources that never ended would pile
    // up over 600 frames and pass it.
    EXPECT_LT(scene.graph.sound_context().state()->sources.alive_count(), 128u);
}

}  // namespace
}  // namespace client
