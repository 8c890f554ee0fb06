// The audio family: each row as its table builds it, the computed walk times
// and panel turns, and when the fly-by pairs walk and fire.
#include <gtest/gtest.h>

#include <limits>

#include "client/test_scenarios/audio.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_audio_catalogue_test {

namespace audio = client::test_scenarios::audio;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

// Checks the audio scenarios against fixed figures, from whole rows down to single frames. The
// helpers that turn seconds into ticks and panel positions into mouse turns are tested on their
// own, then again through the scenarios whose frames carry their results. The fly-by test adds up
// frame durations to find when a key is first held. Frames are picked by index in several places,
// so inserting one early in a scenario shifts what these tests look at.
constexpr std::string_view DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";
constexpr std::string_view REVERB = "data/maps/_tests/test_reverb/map.glb";

TEST(AudioCatalogue, EveryRowBuildsItsTable) {
    // The fly-by pairs and the reverb tour have one row per role, while the runs with nullopt have
    // none. The values go in by position.
    const CatalogueRow rows[] = {
        {96, "bullet_flyby_crack_shooter", DETERMINISTIC, TestRole::Shooter, 1920, 0xaae28f259060ea49ull, false},
        {97, "bullet_flyby_crack_target", DETERMINISTIC, TestRole::Target, 1920, 0xf28c304bc754043aull, false},
        {98, "bullet_flyby_whiz_only_shooter", DETERMINISTIC, TestRole::Shooter, 1920, 0x62d25e8d6ada708aull, false},
        {99, "bullet_flyby_whiz_only_target", DETERMINISTIC, TestRole::Target, 1920, 0xe98b11f60de4f5aeull, false},
        {100, "bullet_flyby_behind_shooter", DETERMINISTIC, TestRole::Shooter, 1920, 0x9c316b5a5853c2b9ull, false},
        {101, "bullet_flyby_behind_target", DETERMINISTIC, TestRole::Target, 1920, 0x267b0d1328c001eeull, false},
        {104, "surface_impact_sounds", DETERMINISTIC, std::nullopt, 1949, 0xb147bed9eafb09b5ull, false},
        {274, "ambient_zone_blend", DETERMINISTIC, std::nullopt, 2341, 0xce929652d3c8d75dull, false},
        {276, "reverb_tour", REVERB, TestRole::Target, 9652, 0xf1009eaa5692e547ull, false},
        {277, "reverb_tour_shooter", REVERB, TestRole::Shooter, 11232, 0x679743c91244e320ull, false},
        {278, "spatial_audio_test", REVERB, std::nullopt, 16070, 0x01f574d5a611cc52ull, false},
    };
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

TEST(AudioCatalogue, FrameCountsMatchTheTables) {
    struct Case {
        client::TestScenario (*make)();
        std::size_t frames;
    };
    // The counts also back the indexing further down: 62 frames leave room for the thirteen
    // panels, whose last shot is frame 59.
    const Case cases[] = {
        {&audio::bullet_flyby_crack_shooter, 11}, {&audio::bullet_flyby_crack_target, 4},
        {&audio::bullet_flyby_whiz_only_shooter, 11}, {&audio::bullet_flyby_whiz_only_target, 4},
        {&audio::bullet_flyby_behind_shooter, 28}, {&audio::bullet_flyby_behind_target, 1},
        {&audio::surface_impact_sounds, 62}, {&audio::ambient_zone_blend, 16},
        {&audio::reverb_tour, 56}, {&audio::reverb_tour_shooter, 205},
        {&audio::spatial_audio_test, 3},
    };
    for (const Case& c : cases) {
        const client::TestScenario s = c.make();
        EXPECT_EQ(s.frames.size(), c.frames) << s.name;
    }
}

TEST(AudioCatalogue, SecondsBecomeTicksCutTowardZero) {
    struct Case {
        float seconds;
        std::uint32_t ticks;
    };
    // The rate is 192 ticks a second: 1.3 s gives 249.6 and is cut to 249, 1.7 s gives 326.4 and
    // is cut to 326. Negative and NaN input gives 0. 3.0e7 s would be 5.76e9 ticks, more than 32
    // bits hold, so it stops at the maximum.
    const Case cases[] = {
        {1.3f, 249}, {1.7f, 326}, {1.0f, 192}, {0.0f, 0}, {-2.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {3.0e7f, std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(audio::ticks_from_seconds(c.seconds), c.ticks) << c.seconds;
    // The tour's first two walks are those of 1.3 s and 1.7 s.
    const client::TestScenario tour = audio::reverb_tour();
    // at() throws if the tour gets too short, where plain indexing would read past the end.
    EXPECT_EQ(tour.frames.at(7).duration_ticks, 249u);
    EXPECT_TRUE(tour.frames.at(7).input.forward);
    EXPECT_EQ(tour.frames.at(15).duration_ticks, 326u);
    EXPECT_TRUE(tour.frames.at(15).input.forward);
}

// The first raw difference wraps round to a large turn the other way.
TEST(AudioCatalogue, PanelTurnsAreTheWrappedSinglePrecisionDeltas) {
    // At 0.002 radians a unit the first turn is about -3.03 radians, just inside half a turn. The
    // others are small positive steps that grow from panel to panel.
    const float expected[13] = {-1515.4677f, 3.2257435f, 3.6231277f, 4.0982366f, 4.6727657f,
                                5.3761597f,  6.2496657f, 7.3524113f, 8.771062f,  10.636686f,
                                13.154863f,  16.660452f, 21.725475f};
    const auto turns = audio::impact_panel_turns();
    const client::TestScenario s = audio::surface_impact_sounds();
    for (std::size_t i = 0; i < 13; ++i) {
        // The match is exact, so doing the sum in double or in another order may change the last
        // digit and fail here.
        EXPECT_EQ(turns[i], expected[i]) << i;
        // Four frames belong to each panel, starting at frame 9: the aim comes first and the shot
        // two frames later. Panel 0 aims in frame 9 and fires in frame 11; panel 12 uses 57 and
        // 59.
        const auto& aim = s.frames.at(9 + 4 * i);
        EXPECT_EQ(aim.duration_ticks, 1u);
        EXPECT_EQ(aim.input.mouse_delta, glm::vec2(expected[i], 0.0f)) << i;
        EXPECT_TRUE(s.frames.at(9 + 4 * i + 2).input.fire);
    }
}

// Ticks from each client's own start: no frame of the pairs waits.
TEST(AudioCatalogue, FlybyPairsWalkAndFireOnTheirTicks) {
    // Gives the start tick and length of the first frame holding the key, the start being the sum
    // of the durations before it.
    const auto first_tick = [](const client::TestScenario& s, bool game::PlayerInput::*key) {
        std::uint32_t tick = 0;
        for (const auto& f : s.frames) {
            if (f.input.*key) return std::pair{tick, f.duration_ticks};
            tick += f.duration_ticks;
        }
        // A key that is never held gives length 0, which matches none of the expected pairs. The
        // 0u keeps both returns the same pair type, as the lambda's deduced return type requires.
        return std::pair{tick, 0u};
    };
    using P = std::pair<std::uint32_t, std::uint32_t>;
    for (auto make : {&audio::bullet_flyby_crack_shooter, &audio::bullet_flyby_whiz_only_shooter}) {
        const client::TestScenario s = make();
        // The walk covers ticks 728 to 1111, so the shooter has stood still for 58 ticks when fire
        // begins at 1170.
        EXPECT_EQ(first_tick(s, &game::PlayerInput::forward), (P{728, 384})) << s.name;
        EXPECT_EQ(first_tick(s, &game::PlayerInput::fire), (P{1170, 384})) << s.name;
    }
    for (auto make : {&audio::bullet_flyby_crack_target, &audio::bullet_flyby_whiz_only_target}) {
        const client::TestScenario s = make();
        // If both clients start together, the target sets off 47 ticks before the shooter and has
        // stopped by tick 1065, 105 ticks before the first shot.
        EXPECT_EQ(first_tick(s, &game::PlayerInput::forward), (P{681, 384})) << s.name;
    }
    const client::TestScenario behind = audio::bullet_flyby_behind_shooter();
    EXPECT_EQ(first_tick(behind, &game::PlayerInput::fire), (P{814, 288}));
    float turned = 0.0f;
    // Adds up the turn over all frames, weighting each delta by its ticks, so it may be spread
    // over several frames as long as the sum is exactly 1600.
    for (const auto& f : behind.frames) turned += f.input.mouse_delta.x * static_cast<float>(f.duration_ticks);
    EXPECT_EQ(turned, 1600.0f);
    // A phase wait would take time that the tick sums above don't count, and the two clients'
    // timings would no longer line up.
    for (auto make : {&audio::bullet_flyby_crack_shooter, &audio::bullet_flyby_crack_target, &audio::bullet_flyby_behind_shooter,
                      &audio::bullet_flyby_behind_target})
        for (const auto& f : make().frames) EXPECT_FALSE(f.wait_for_playing_phase || f.wait_for_buy_phase);
}

}  // namespace scenario_audio_catalogue_test
