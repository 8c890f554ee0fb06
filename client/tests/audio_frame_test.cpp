// The once-a-frame audio pass on a real scene: the master drive and the
// volume cells, the no-sound mute, ringing reaching the buses, the
// diagnostics' timing and leak guard, the reflection-probe weights, and
// the developer spatial-audio probe.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/core/scene_sound.hpp"
#include "client/audio/occlusion.hpp"
#include "client/audio/sound_class.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "client/tests/support/game_data_io.hpp"
#include "client/tests/support/session_fixture.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "sound/effects/effect.hpp"

namespace client {
namespace {

// Runs the game's per-frame audio pass on a small real scene and reads the results back from the
// live bus graph, the sound nodes and the shared volume cells. The fixture builds the buses and a
// camera first, since the pass and the lookups by name rely on them; a test then changes settings
// or game state and calls `frame()` as often as the smoothing needs. The volume cells outlive a
// test, so the destructor puts them back to their defaults. The reflection-probe test uses no
// fixture and ticks its system on an empty scene.
struct AudioFrame : ::testing::Test {
    client_test_support::Session session{false};
    Game& game = session.game;
    audio_test::AudioScene world;
    // Declared before the hub, which is handed the pool when it is made.
    std::shared_ptr<quarn::AsyncTaskPool> pool = quarn::AsyncTaskPool::create(1, "audio-frame-test").value();
    std::shared_ptr<quarn::ResourceHub> hub =
        std::make_shared<quarn::ResourceHub>(std::make_shared<client_test_support::GameDataIo>(), pool);

    AudioFrame() {
        session.play();
        game_plugin_init::build_scene_buses(world.scene.graph.sound_context().state()->bus_graph);
        game.camera = quarn::PivotBuilder(quarn::BaseBuilder()).build(world.scene.graph);
        world.tick();
    }
    ~AudioFrame() override {
        // The destructor's body runs before the members are destroyed, so loads still under way
        // get up to 30 seconds each while the pool and the scene exist. The outcome does not
        // matter here.
        for (const auto& r : hub->resources()) (void)r.wait_for(std::chrono::seconds(30));
        volume_scales() = VolumeScales{};
    }
    quarn::UiContext ui{glm::vec2(320.0f, 240.0f)};
    void frame(float dt = 1.0f / 60.0f) { game.update_reverb_and_audio_bus(world.scene, dt, ui, *hub); }
    quarn_sound::AudioBus& bus(std::string_view name) {
        auto state = world.scene.graph.sound_context().state();
        // The name must belong to a bus that `build_scene_buses` made, because the result is
        // dereferenced unchecked.
        return *state->bus_graph.bus(state->bus_graph.find_bus(name));
    }
    quarn_sound::AudioBus& root() {
        auto state = world.scene.graph.sound_context().state();
        return *state->bus_graph.bus(state->bus_graph.root);
    }
    // Relies on the limiter being the first effect of the root bus; with another kind in front
    // `std::get` throws.
    quarn_sound::LimiterEffect& limiter() { return std::get<quarn_sound::LimiterEffect>(root().effects.front().kind); }
    float node_gain(quarn::PoolHandle<quarn::Node> h) {
        // The handle must be valid and lead to a sound node, so the tests check a handle before
        // they pass it in.
        return world.scene.graph[h].cast<quarn::sound::Sound>()->gain();
    }
};

TEST_F(AudioFrame, MasterVolumeDrivesTheLimiterAndTheCellsFollowTheSettings) {
    const struct {
        float master;
        // The drive is 1.5 times the master volume, and a negative volume counts as zero: 0.5
        // gives 0.75 and -0.3 gives 0.
        float drive;
    } cases[] = {{0.5f, 0.75f}, {1.0f, 1.5f}, {-0.3f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.master);
        game.settings.master_volume = c.master;
        frame();
        EXPECT_FLOAT_EQ(limiter().input_gain_lin, c.drive);
        // The master volume acts through the limiter's input alone; the gain of the root bus stays
        // at one.
        EXPECT_EQ(root().gain, 1.0f);
    }
    game.settings.combat_volume = -0.5f;
    game.settings.explosion_volume = 1.7f;
    game.settings.reverb_volume = 0.5f;
    frame();
    EXPECT_EQ(volume_scales().combat, 0.0f);
    // The cells cut off values below zero but let 1.7 through, so one is not an upper limit.
    EXPECT_EQ(volume_scales().explosion, 1.7f);
    // The reverb bus read the cell before this frame wrote it.
    EXPECT_FLOAT_EQ(bus("Reverb").gain, 4.5f);
    frame();
    // The second frame picks up the 0.5 that the first one stored, so a reverb setting arrives one
    // frame late.
    EXPECT_FLOAT_EQ(bus("Reverb").gain, 4.5f * 0.5f);
}

TEST_F(AudioFrame, NoSoundMutesTheRootEveryFrame) {
    game.config.no_sound = true;
    game.settings.master_volume = 1.0f;
    for (int i = 0; i < 3; ++i) {
        // Raised again before each frame, so that a mute done only once at the start would fail in
        // the second round.
        root().gain = 1.0f;
        frame();
        EXPECT_EQ(root().gain, 0.0f);
        // The drive still follows the master volume; silence comes from the root gain alone.
        EXPECT_FLOAT_EQ(limiter().input_gain_lin, 1.5f);
    }
}

TEST_F(AudioFrame, RingingDucksAndDarkensTheMixAndPlaysItsTone) {
    game.local_tinnitus_level = 1.0f;
    // Two seconds at 60 frames a second, enough for the smoothed values to come within the
    // tolerances below.
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_NEAR(bus("Gameplay").gain, 0.04f, 1e-4f);
    // A reference into the bus's first effect, read again after the second run of frames.
    const auto& lp = std::get<quarn_sound::LowPassFilterEffect>(bus("Gameplay").effects.front().kind);
    EXPECT_NEAR(lp.cutoff_frequency_hz, 350.0f, 0.5f);
    EXPECT_EQ(bus("Ambient").gain, 0.0f);
    EXPECT_EQ(bus("Reverb").gain, 0.0f);
    ASSERT_TRUE(world.scene.graph.is_valid_handle(game.tinnitus_loop_handle));
    EXPECT_NEAR(node_gain(game.tinnitus_loop_handle), 0.42f, 1e-4f);
    ASSERT_TRUE(world.scene.graph.is_valid_handle(game.wind_loop_handle));
    // The wind loop exists as a node even while it is silent, so its handle can be checked like
    // the tone's.
    EXPECT_EQ(node_gain(game.wind_loop_handle), 0.0f);

    // In free roam nobody is listened through: the ringing fades, the
    // loops stay the same nodes.
    const auto tone = game.tinnitus_loop_handle;
    game.spectator_mode = SpectatorMode::FreeRoam;
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_NEAR(bus("Gameplay").gain, 1.0f, 1e-4f);
    EXPECT_NEAR(lp.cutoff_frequency_hz, 22000.0f, 1.0f);
    // The same handle after the fade shows that the loop was turned down and not removed and
    // spawned again.
    EXPECT_EQ(game.tinnitus_loop_handle, tone);
    EXPECT_NEAR(node_gain(tone), 0.0f, 1e-6f);
}

TEST_F(AudioFrame, DiagnosticsRunOnceASecondAndGuardTheSourcePool) {
    const float dt = 0.3f;
    // The pass tests the timer before adding its step: the fourth frame finds 0.9, which is under
    // a second, and goes on to 1.2. Only the fifth finds a full second and starts over.
    for (float want : {0.3f, 0.6f, 0.9f, 1.2f}) {
        frame(dt);
        EXPECT_NEAR(game.bus_dbg_timer, want, 1e-5f);
    }
    frame(dt);  // reaches a second: restarts from this frame's step
    EXPECT_NEAR(game.bus_dbg_timer, dt, 1e-6f);

    // 128 alive sources only warn; 256 stop the program.
    const auto fill_to = [&](std::size_t n) {
        auto state = world.scene.graph.sound_context().state();
        while (state->sources.alive_count() < n) state->sources.spawn(quarn_sound::SoundSource{});
    };
    fill_to(128);
    // A full second on the timer makes the next frame run the diagnostics; otherwise the new count
    // would go unseen for several frames.
    game.bus_dbg_timer = 1.0f;
    frame(dt);
    EXPECT_NEAR(game.bus_dbg_timer, dt, 1e-6f);
    fill_to(256);
    game.bus_dbg_timer = 1.0f;
    // Turns the fatal stop into an exception for the rest of this scope, so the test can read its
    // text.
    quarn::ScopedFatalThrow fatal;
    try {
        frame(dt);
        ADD_FAILURE() << "no stop at 256 sources";
    } catch (const quarn::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("audio: sound-source pool reached 256 alive sources (cap 256)"),
                  std::string::npos)
            << e.what();
    }
}

hdri_probes::Marker probe(Easing easing, std::size_t index, glm::vec3 centre, float half) {
    hdri_probes::Marker m;
    m.raw_name = "probe" + std::to_string(index);
    m.easing = easing;
    m.probe_index = index;
    // `half` is half the side of the cube: centre 3 and half 4 reach from -1 to 7 on each axis set
    // to 3.
    m.aabb = quarn::BoundingBox{centre - glm::vec3(half), centre + glm::vec3(half)};
    return m;
}

TEST(HdriProbeWeights, TheTwoStrongestProbesAndTheirBlendReachTheScene) {
    using Probes = std::array<std::optional<std::size_t>, 2>;
    const struct {
        const char* what;
        std::vector<hdri_probes::Marker> markers;
        glm::vec3 listener;
        Probes probes;
        // The share of the second probe. With weights 0.75 and 0.25 it is 0.25 / (0.75 + 0.25),
        // and with equal weights 0.5. A probe alone fills both slots and leaves 0.
        float blend;
    } cases[] = {
        {"only the default", {probe(Easing::Default, 7, {0, 0, 0}, 1)}, {50, 0, 0}, {7, 7}, 0.0f},
        {"outside every box: the default", {probe(Easing::Default, 0, {}, 1), probe(Easing::Medium, 2, {}, 4)},
         {50, 0, 0}, {0, 0}, 0.0f},
        // Medium at u = 0.75, Hard at u = 0.5: weights 0.75 and 0.25, over the sum.
        {"between a medium and a hard box",
         {probe(Easing::Default, 0, {}, 1), probe(Easing::Medium, 2, {0, 0, 0}, 4), probe(Easing::Hard, 5, {3, 0, 0}, 4)},
         {1, 0, 0},
         {2, 5},
         0.25f},
        {"equal weights: the smaller index first",
         {probe(Easing::Default, 0, {}, 1), probe(Easing::Medium, 9, {-1, 0, 0}, 4), probe(Easing::Medium, 4, {1, 0, 0}, 4)},
         {0, 0, 0},
         {4, 9},
         0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quarn::Scene scene = quarn::Scene::create();
        // A new scene and system for each case, so the smoothing does not start from the case
        // before.
        HdriProbeSystem s{c.markers};
        // Ten seconds in steps of 0.05, long enough for the blend to settle within the tolerance.
        for (int i = 0; i < 200; ++i) s.tick(scene, c.listener, 0.05f);
        // These are the markers' own `probe_index` values, not their places in the list.
        EXPECT_EQ(scene.active_hdri_probes, c.probes);
        EXPECT_NEAR(scene.hdri_probe_blend, c.blend, 1e-3f);
    }
}

// The probe fires one shot a frame at 1.3 s steps; its layers' lengths.
TEST_F(AudioFrame, TheProbeCyclesItsLayersAndF9StartsItAtOnce) {
    game.process_keyboard_input(quarn::KeyCode::F9, true, std::nullopt);
    ASSERT_TRUE(game.spatial_audio_probe);
    std::vector<std::pair<ProbeMode, int>> runs;
    std::vector<std::string> occlusion_dirs;
    // One full cycle is 6 + 6 + 6 + 12 + 6 = 36 shots; the 37th shows the return to the first
    // layer.
    for (int i = 0; i < 37; ++i) {
        // Read before the call, because the call may itself move on to the next layer.
        const ProbeMode mode = game.spatial_audio_probe->mode;
        // The tiny first step shows that the first shot does not wait for the interval to pass.
        game.run_spatial_audio_probe(world.scene, i == 0 ? 0.001f : 1.3f, *hub);
        // Counts runs of equal modes: a new pair when the mode changes, otherwise one more on the
        // last pair.
        if (runs.empty() || runs.back().first != mode) runs.emplace_back(mode, 0);
        runs.back().second += 1;
        if (mode == ProbeMode::Occlusion) {
            const std::string& s = game.spatial_audio_probe->status;
            // Cuts out the text between "dir: ", which is five characters long, and the three
            // spaces before the bracket, leaving for example "RIGHT NEAR".
            occlusion_dirs.push_back(s.substr(s.find("dir: ") + 5, s.find("   [") - s.find("dir: ") - 5));
        }
    }
    const std::vector<std::pair<ProbeMode, int>> want = {{ProbeMode::DirectOnly, 6},   {ProbeMode::DirectReverb, 6},
                                                         {ProbeMode::ReverbOnly, 6},   {ProbeMode::Occlusion, 12},
                                                         {ProbeMode::AllLayers, 6},    {ProbeMode::DirectOnly, 1}};
    EXPECT_EQ(runs, want);
    // Must hold before entry 11 is read. Near and far take turns, so twelve shots cover six
    // directions.
    ASSERT_EQ(occlusion_dirs.size(), 12u);
    EXPECT_EQ(occlusion_dirs[0], "RIGHT NEAR");
    EXPECT_EQ(occlusion_dirs[1], "RIGHT FAR");
    EXPECT_EQ(occlusion_dirs[11], "DOWN FAR");
    EXPECT_FALSE(game.sound_tracker.tracked[SoundClass::RemoteGunshot].empty());

    // Layer 3 by hand: the dry bus drops, the reverb cell rises.
    game.process_keyboard_input(quarn::KeyCode::Digit3, true, std::nullopt);
    game.run_spatial_audio_probe(world.scene, 0.01f, *hub);
    EXPECT_EQ(game.spatial_audio_probe->mode, ProbeMode::ReverbOnly);
    EXPECT_NE(game.spatial_audio_probe->status.find("[MANUAL"), std::string::npos);
    EXPECT_FLOAT_EQ(bus("Gameplay").gain, 0.03f);
    EXPECT_FLOAT_EQ(volume_scales().reverb, 2.5f);
    game.process_keyboard_input(quarn::KeyCode::F9, true, std::nullopt);
    EXPECT_FALSE(game.spatial_audio_probe);
    // This flag lies outside the probe object, so ending the probe has to clear it as well.
    EXPECT_FALSE(audio::occlusion::occ_bypass);
}

}  // namespace
}  // namespace client
