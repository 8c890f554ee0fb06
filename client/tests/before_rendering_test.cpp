// The before-rendering step on a fake clock: frame-time lists, the camera's
// error decay, shader frame counting, rigs drawn between their recorded
// poses one step behind, and the living player's camera between ticks.
#include <gtest/gtest.h>

#include "client/core/before_rendering.hpp"
#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/renderer/color_grade.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"

namespace before_rendering_test {

using namespace std::chrono_literals;
using client::before_rendering::decay_render_error;

// Drives the game's before-rendering step on a clock that the tests move by hand. Each test builds
// a Frames, writes the state the step reads into its game or scene graph, calls frame, and then
// reads the result back from the game, the graph's nodes or the colour-grade getters. State has to
// be in place before frame, since one call runs exactly one step. Time comes from the fixture's
// clock, so a frame without an advance replays the same instant.
struct Frames {
    // Declared first because game is built from it further down; members are initialised in this
    // order and destroyed in reverse, so the game goes before the executor and the fixture.
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    client::Game game = fixture.build(client::ClientConfig{});
    bool running = true;
    float lag = 0.0f;

    Frames() { game.scene = executor.engine->scenes.add(quarn::Scene::create()); }
    quarn::Graph& graph() { return executor.engine->scenes[game.scene].graph; }
    // ASSERT_TRUE returns from this helper alone. After a failed step the calling test still runs
    // on, so later failures in the same test may just be follow-ups.
    void frame(std::chrono::nanoseconds advance = 0ns) {
        fixture.clock.time += advance;
        auto context = executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&running}}, 0.0f, lag);
        ASSERT_TRUE(game.before_rendering(context).has_value());
    }
};

TEST(BeforeRendering, FrameTimesKeepTheirBoundsAndTheColourSettingsPass) {
    Frames f;
    f.game.settings.world_saturation = 0.75f;
    f.game.settings.world_brightness = 1.25f;
    f.game.custom_shaders.emplace();
    // 601 frames overrun both lists, which must drop old entries to stay at 500 and 60. They cover
    // about 5 seconds, and the two counters below must still hold all 601, so neither may restart
    // within that span.
    for (int i = 0; i < 601; ++i) f.frame(std::chrono::nanoseconds(8'333'333));
    EXPECT_EQ(f.game.frame_times.size(), 500u);
    EXPECT_EQ(f.game.frame_time_sparkline.size(), 60u);
    // The newest entry sits at the back, in seconds: 8,333,333 ns is 0.0083333 s.
    EXPECT_NEAR(f.game.frame_times.back(), 0.008333f, 1e-6f);
    EXPECT_EQ(f.game.fps_frame_count, 601u);
    // Counted with no animated material too.
    EXPECT_EQ(f.game.custom_shaders->frame_counter, 601u);
    EXPECT_EQ(quarn::color_grade::world_saturation(), 0.75f);
    EXPECT_EQ(quarn::color_grade::world_brightness(), 1.25f);

    // The same instant again: nothing appended.
    f.frame();
    EXPECT_EQ(f.game.frame_time_sparkline.back(), f.game.frame_times.back());
    EXPECT_EQ(f.game.frame_times.size(), 500u);
}

TEST(BeforeRendering, TheRenderErrorShrinksAt16MetresASecondAndStopsAtZero) {
    struct Case {
        glm::vec3 error;
        float dt;
        glm::vec3 expected;
    };
    // At 16 m/s a 0.01 s frame takes off 0.16 m along the error's own direction, so 0.5 becomes
    // 0.34. The error (0, 0.3, 0.4) is 0.5 long and loses 0.6 and 0.8 of 0.16, which is 0.096 and
    // 0.128. An error shorter than the step ends at zero instead of changing sign, and a NaN frame
    // time must clear the error, not spread into it.
    const Case cases[] = {
        {{0.5f, 0, 0}, 0.01f, {0.34f, 0, 0}},
        {{0.02f, 0, 0}, 0.01f, {0, 0, 0}},
        {{0, 0.3f, 0.4f}, 0.01f, {0, 0.3f - 0.096f, 0.4f - 0.128f}},
        {{0.000005f, 0, 0}, 0.01f, {0, 0, 0}},
        {{0.5f, 0, 0}, NAN, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const glm::vec3 e = decay_render_error(c.error, c.dt);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[i], c.expected[i], 1e-6f) << c.error.x << " " << c.dt;
    }
    Frames f;
    f.game.local_render_error = glm::vec3(0.5f, 0, 0);
    // No time passes in these two frames, so the error must stay exactly as it was set.
    f.frame();
    f.frame(0ns);
    EXPECT_EQ(f.game.local_render_error, glm::vec3(0.5f, 0, 0));
    // Three frames remove 0.48 of the 0.5 m and leave about 0.02; the fourth would take 0.16 and
    // so stops at zero.
    for (int i = 0; i < 3; ++i) f.frame(10ms);
    EXPECT_GT(f.game.local_render_error.x, 0.0f);
    f.frame(10ms);
    EXPECT_EQ(f.game.local_render_error, glm::vec3(0.0f));
}

TEST(BeforeRendering, ARigIsDrawnOneStepBehindBetweenItsRecordedPoses) {
    struct Case {
        std::chrono::nanoseconds frame_after_older;
        float t;
    };
    // One step is 5,208,333 ns, 1/192 s. Drawing runs one step behind, so a frame one step after
    // the older pose shows that pose (t = 0), one and a half steps after gives t = 0.5 and two
    // steps after gives t = 1. At 50 ms t stays at 1: the rig is not carried past its newest pose.
    const Case cases[] = {{5'208'333ns, 0.0f}, {7'812'500ns, 0.5f}, {10'416'667ns, 1.0f}, {50ms, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Frames f;
        const quarn::Instant older = f.fixture.clock.time;
        const auto bone = f.graph().add_node(quarn::PivotBuilder(quarn::BaseBuilder()).build_node());
        game::character::BoneSnapshot s;
        // The snapshot's lists run in parallel: entry i of each pose list belongs to bones[i].
        s.bones = {bone};
        s.prev_pos = {glm::vec3(0, 0, 0)};
        s.curr_pos = {glm::vec3(2, 0, 0)};
        s.prev_scale = {glm::vec3(1)};
        s.curr_scale = {glm::vec3(3)};
        // A quarter turn about Y, stored negated: the short way is still a quarter.
        s.prev_rot = {glm::quat(1, 0, 0, 0)};
        s.curr_rot = {-glm::angleAxis(1.0f, glm::vec3(0, 1, 0))};
        s.prev_time = older;
        s.curr_time = older + 5'208'333ns;
        f.game.character_manager.emplace();
        game::character::CharacterInstance rig;
        rig.bone_snapshot = s;
        f.game.character_manager->characters.emplace(game::PlayerId{1}, std::move(rig));
        f.fixture.clock.time = older + c.frame_after_older;
        f.frame();
        const auto& local = f.graph()[bone].base().local_transform();
        EXPECT_NEAR(local.position()->x, 2.0f * c.t, 1e-5f);
        EXPECT_NEAR(local.scale()->x, 1.0f + 2.0f * c.t, 1e-5f);
        // The two poses are 1 rad apart. A blend that ignored the flipped sign would go the long
        // way round, 2π - 1 rad, and miss the expected 0.5 rad at t = 0.5.
        EXPECT_NEAR(std::abs(glm::angle(*local.rotation())), c.t * 1.0f, 1e-4f);
    }
}

TEST(BeforeRendering, TheLivingPlayersCameraIsPlacedBetweenItsTicksAndOnlyThen) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds since_tick;
        bool alive;
        client::SpectatorMode mode;
        float x;
    };
    // The player goes from x = 0 to x = 2 in a tick of 5,208,333 ns, so half a tick gives 1 and 10
    // ms is held at 2.
    const Case cases[] = {
        {"half a tick", 2'604'167ns, true, client::SpectatorMode::None, 1.0f},
        {"past the tick", 10ms, true, client::SpectatorMode::None, 2.0f},
        {"dead", 10ms, false, client::SpectatorMode::None, -5.0f},
        {"spectating", 10ms, true, client::SpectatorMode::FreeRoam, -5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        // The camera starts at -5, off the player's path from 0 to 2, so a camera left alone can
        // be told from one that was placed.
        f.game.camera = f.graph().add_node(quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
                                                                    quarn::TransformBuilder()
                                                                        .with_local_position(glm::vec3(-5, 0, 0))
                                                                        .build()))
                                               .build_node());
        f.game.prev_player_position = glm::vec3(0.0f);
        f.game.player.state.position = game::WorldPos(glm::vec3(2, 0, 0));
        f.game.player.state.is_alive = c.alive;
        f.game.spectator_mode = c.mode;
        // Taken before the clock moves on, so that since_tick is the time the step sees since the
        // last tick.
        f.game.last_physics_time = f.fixture.clock.time;
        f.fixture.clock.time += c.since_tick;
        f.frame();
        EXPECT_NEAR(f.graph()[f.game.camera].base().local_transform().position()->x, c.x, 1e-4f);
    }
}

}  // namespace before_rendering_test
