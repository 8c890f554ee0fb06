// The per-frame presentation step's order and guards, watched through a
// recorder derived from the real steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/presentation/presentation_step.hpp"
#include "client/tests/support/presentation_frame.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/fatal.hpp"

namespace client {
namespace {

using Steps = std::vector<std::string>;

// Each step noted by its number, then run as the game runs it.
class RecordingSteps final : public presentation::GameFrameSteps {
public:
    using GameFrameSteps::GameFrameSteps;
    // The numbers in the order the steps began. The recorder lives for one frame, so nothing from
    // an earlier frame is in here.
    Steps calls;

// The number is noted before the real step runs, so a step called from within another comes after
// its caller in the list. That is how 6, called inside 5, still shows up as 5, 6; noting it
// afterwards would turn the two round.
#define RECORD(number, name)          \
    void name() override {            \
        calls.push_back(#number);     \
        GameFrameSteps::name();       \
    }
    RECORD(2, area_callout_and_overlay)
    RECORD(3, audio_update)
    RECORD(4, character_visibility)
    RECORD(5, camera_and_viewmodels)
    RECORD(6, developer_hooks)
    RECORD(7, field_of_view)
    RECORD(8, round_visual_reset)
    RECORD(9, server_grenade_detonations)
    RECORD(10, breakable_glass)
    RECORD(11, grenades_in_flight)
    RECORD(12, dropped_bomb_and_beacon)
    RECORD(13, sky_labels)
    RECORD(14, ground_weapons)
    RECORD(15, smoke_blasts_and_fire)
    RECORD(16, remote_players)
    RECORD(17, effect_lifetimes)
    RECORD(18, local_shots)
    RECORD(19, remote_shots_and_impacts)
    RECORD(20, frame_statistics)
    RECORD(21, renderer_statistics)
    RECORD(22, developer_overlay)
#undef RECORD
};

// Both ends are included: numbers(20, 22) gives "20", "21", "22", and numbers(2, 5, {4}) gives
// "2", "3", "5".
Steps numbers(int from, int to, std::initializer_list<int> skip = {}) {
    Steps out;
    for (int i = from; i <= to; ++i)
        if (std::find(skip.begin(), skip.end(), i) == skip.end()) out.push_back(std::to_string(i));
    return out;
}

// Builds a new context and recorder for each run, while the game state is shared, so a second run
// in the same test sees what the first one changed.
struct PresentationStep : presentation_test::PresentationFrame, ::testing::Test {
    Steps run(float dt = 1.0f / 60.0f) {
        auto c = context(dt);
        RecordingSteps steps(game, c);
        presentation::run_frame_steps(steps);
        return steps.calls;
    }
};

TEST_F(PresentationStep, StepsRunInTheirOrderWithTheirGuards) {
    const struct {
        const char* what;
        bool alive;
        SpectatorMode mode;
        bool round_reset;
        // Two guards explain the differences: 6 needs a living player, and 8 needs a pending round
        // reset. The spectating case has the reset without the life, so 8 is there and 6 is not.
        Steps want;
    } cases[] = {
        {"alive: the developer hooks inside the camera step", true, SpectatorMode::None, false,
         numbers(2, 22, {8})},
        {"a new round: its reset before the detonations", true, SpectatorMode::None, true, numbers(2, 22)},
        {"dead: no living branch", false, SpectatorMode::None, false, numbers(2, 22, {6, 8})},
        {"spectating", false, SpectatorMode::FreeRoam, true, numbers(2, 22, {6})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game.player.state.is_alive = c.alive;
        game.spectator_mode = c.mode;
        // Set anew for every case, true or false, so the outcome does not hang on what the
        // previous run left in the flag.
        game.pending_clear_round_visuals = c.round_reset;
        EXPECT_EQ(run(), c.want);
    }
}

TEST_F(PresentationStep, WithoutASceneOnlyTheStatisticsAndOverlayRun) {
    // An empty handle means there is no scene yet, which is an ordinary state: the frame goes on
    // with the steps that need none. A handle to a removed scene is treated differently in the
    // next test.
    game.scene = {};
    game.area_overlay_visible = true;
    // With the overlay switched on and an area present, a callout step that ran by mistake would
    // have something to work with.
    game.areas = {areas::Area{"mid", quarn::BoundingBox::from_min_max(glm::vec3(-1), glm::vec3(1)), 8.0f}};
    EXPECT_EQ(run(), numbers(20, 22));
    EXPECT_EQ(game.current_area, std::nullopt);
    EXPECT_TRUE(game.area_overlay_handles.empty());
}

TEST_F(PresentationStep, AStaleSceneOrNoUserInterfaceStops) {
    // Turns a fatal error into an exception for the length of this test, so that it can be caught
    // here instead of ending the process.
    quarn::ScopedFatalThrow throws;
    const auto scene = game.scene;
    // The game keeps its handle while the scene behind it goes, so the handle is set but stale.
    session.executor.engine->scenes.remove(scene);
    EXPECT_THROW(run(), quarn::FatalError);

    // A live scene again, so that the next stop can come from the missing user interface alone.
    game.scene = session.executor.engine->scenes.add(quarn::Scene::create());
    auto& interfaces = session.executor.engine->user_interfaces;
    // Walks every record slot and frees those in use; a slot without an interface gives a none
    // handle and is skipped.
    for (std::uint32_t i = 0; i < interfaces.record_count(); ++i)
        if (const auto h = interfaces.handle_from_index(i); !h.is_none()) interfaces.free(h);
    // Written out by hand because the message is checked too: a stop for another reason must not
    // pass.
    try {
        run();
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("The container must have at least one user interface."),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace client
