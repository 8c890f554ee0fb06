// The diagnostic text of the scripted-run records, on one line and laid out
// over several.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/test_input/test_input_player.hpp"

namespace harness_debug_text_test {

namespace ta = client::test_input::assertion;
using client::debug_text;
using client::TestAssertion;

TEST(HarnessDebugText, AssertionsByTheirShapeOnOneLine) {
    // `text` is the exact expected output, compared as a whole, so spacing and field order count
    // too.
    struct Case {
        TestAssertion assertion;
        const char* text;
    };
    // The rows cover the shapes an assertion can print in: a bare name without fields, parentheses
    // around unnamed values, and braces around named ones. Whole floats keep a decimal (50.0), and
    // others show enough digits to tell them apart, so 5.3999996 is not rounded to 5.4. Strings
    // are quoted while enum values such as Red are not.
    const Case cases[] = {
        {ta::SpeedAboveBase{}, "SpeedAboveBase"},
        {ta::MinDamage{50.0f}, "MinDamage(50.0)"},
        {ta::MinSpeed{5.3999996f}, "MinSpeed(5.3999996)"},
        {ta::AtPosition{{1, 2, 3}, 0.5f}, "AtPosition { pos: [1.0, 2.0, 3.0], tolerance: 0.5 }"},
        {ta::FinalSpeed{5.988f, 0.1f}, "FinalSpeed { expected: 5.988, tolerance: 0.1 }"},
        {ta::OffhandBecame{"BigPistol"}, "OffhandBecame(\"BigPistol\")"},
        {ta::GroundGunsSeen{{"Rifle", "SMG"}}, "GroundGunsSeen([\"Rifle\", \"SMG\"])"},
        {ta::TeamIs{game::Team::Red}, "TeamIs(Red)"},
        {ta::SidesSwapped{true}, "SidesSwapped(true)"},
        {ta::SawBanAnnounceReason{game::protocol::messages::BanAnnounceReason::ChatSpam},
         "SawBanAnnounceReason(ChatSpam)"},
        {ta::OffhandFiredWeapon{1}, "OffhandFiredWeapon(1)"},
        {ta::TraversedWaypoints{{{"door", {8, 0, 0.4f}, 1.5f}}},
         "TraversedWaypoints([Waypoint { label: \"door\", pos: [8.0, 0.0, 0.4], tolerance: 1.5 }])"},
        {ta::PoseMatrixCovered{}, "PoseMatrixCovered([])"},
    };
    // The second argument selects the layout: false for one line, true for several.
    for (const Case& c : cases) EXPECT_EQ(debug_text(c.assertion, false), c.text);
}

TEST(HarnessDebugText, NestedValuesOverSeveralLinesEachEndingWithAComma) {
    // A value in parentheses moves to a line of its own, four spaces deeper and with a comma after
    // it, even when it is the only one.
    EXPECT_EQ(debug_text(TestAssertion(ta::MinDamage{50.0f}), true), "MinDamage(\n    50.0,\n)");
    // With nothing to nest, both layouts give the same text.
    EXPECT_EQ(debug_text(TestAssertion(ta::SpeedAboveBase{}), true), "SpeedAboveBase");
    // Nesting adds four spaces per level: `pos` stands at 4, its numbers at 8. The last element
    // has its comma as well, but the outermost closing brace has none.
    EXPECT_EQ(debug_text(TestAssertion(ta::AtPosition{{1, 2, 3}, 0.5f}), true),
              "AtPosition {\n"
              "    pos: [\n"
              "        1.0,\n"
              "        2.0,\n"
              "        3.0,\n"
              "    ],\n"
              "    tolerance: 0.5,\n"
              "}");
    // A list inside parentheses takes a level of its own, so ExpectedPose starts at 8 spaces and
    // its fields at 12.
    EXPECT_EQ(debug_text(TestAssertion(ta::PoseMatrixCovered{{{"crouch_left", true, client::PitchBucket::Down, -45.0f,
                                                                10.0f}}}),
                         true),
              "PoseMatrixCovered(\n"
              "    [\n"
              "        ExpectedPose {\n"
              "            label: \"crouch_left\",\n"
              "            crouch: true,\n"
              "            pitch: Down,\n"
              "            yaw_off_deg: -45.0,\n"
              "            yaw_tol_deg: 10.0,\n"
              "        },\n"
              "    ],\n"
              ")");
    EXPECT_EQ(debug_text(client::test_input::PoseSample{12, -0.5f, 90.0f, true,
                                                         game::character::AnimationState::CrouchWalking},
                         false),
              "PoseSample { tick: 12, aim_pitch: -0.5, body_yaw_deg: 90.0, is_crouching: true, anim_state: CrouchWalking }");
    // An enum value on its own prints as its bare name, without the type.
    EXPECT_EQ(debug_text(client::PitchBucket::Level), "Level");
}

TEST(HarnessDebugText, AFrameCarriesItsInputAndItsEscapedChatPair) {
    client::test_input::InputFrame f;
    f.input.forward = true;
    f.input.mouse_delta = {16.35f, 0.0f};
    // An optional that is set prints as Some(4), while the unset ones print as None and are still
    // listed.
    f.input.buy_weapon = 4;
    f.duration_ticks = 19;
    f.team_switch = game::Team::Blue;
    // Holds a quote, a backslash and a line break, the characters that must be escaped. A raw line
    // break would split the one-line record in two.
    f.chat = std::pair(std::string("gg \"all\"\\\n"), false);
    EXPECT_EQ(debug_text(f, false),
              "InputFrame { input: PlayerInput { forward: true, backward: false, left: false, right: false, jump: false, "
              "crouch: false, walk: false, fire: false, secondary_fire: false, reload: false, use_key: false, "
              "drop_key: false, mouse_delta: (16.35, 0.0), weapon_slot: None, buy_weapon: Some(4), load_offhand: None, "
              "offhand_modifier: false, refund_weapon: None, toggle_buy_menu: false, zoom: false }, duration_ticks: 19, "
              "wait_for_buy_phase: false, wait_for_playing_phase: false, team_switch: Some(Blue), set_ready: None, "
              "set_short_consent: None, report_first_enemy: None, chat: Some((\"gg \\\"all\\\"\\\\\\n\", false)), "
              "kick_vote_first_enemy: false, screenshot: None }");
    const std::string multi = debug_text(f, true);
    // Some and the pair inside it each add a level, which puts the chat text at 12 spaces. The
    // line break within the text stays escaped in this layout too. The leading \n in the pattern
    // fixes the indentation, since a deeper line would not match.
    EXPECT_NE(multi.find("\n    chat: Some(\n        (\n            \"gg \\\"all\\\"\\\\\\n\",\n            false,\n"
                         "        ),\n    ),\n"),
              std::string::npos)
        << multi;
    EXPECT_NE(multi.find("\n    input: PlayerInput {\n        forward: true,\n"), std::string::npos) << multi;
    EXPECT_NE(multi.find("\n        mouse_delta: (\n            16.35,\n            0.0,\n        ),\n"), std::string::npos)
        << multi;
}

TEST(HarnessDebugText, AScenarioWithoutChecksShowsAnEmptyList) {
    client::TestScenario s;
    s.name = "walk";
    s.description = "walks";
    s.map = "data/maps/_tests/test_deterministic/map_baked.glb";
    // Assigned as a plain role but held as an optional, so it prints as Some(Target).
    s.role = client::TestRole::Target;
    EXPECT_EQ(debug_text(s, false),
              "TestScenario { name: \"walk\", description: \"walks\", frames: [], assertions: [], role: Some(Target), "
              "map: \"data/maps/_tests/test_deterministic/map_baked.glb\", is_bot: false }");
    // An empty list stays as [] on its line in this layout too, while Some(Target) is spread over
    // three.
    EXPECT_EQ(debug_text(s, true),
              "TestScenario {\n"
              "    name: \"walk\",\n"
              "    description: \"walks\",\n"
              "    frames: [],\n"
              "    assertions: [],\n"
              "    role: Some(\n"
              "        Target,\n"
              "    ),\n"
              "    map: \"data/maps/_tests/test_deterministic/map_baked.glb\",\n"
              "    is_bot: false,\n"
              "}");
}

TEST(HarnessDebugText, APlayerWithoutScenarioListsItsOtherFieldsMapsInKeyOrder) {
    client::TestInputPlayer p;
    // Indexing creates a default observation for the player. Id 9 goes in before 2, and "b" before
    // "a" below, so output in insertion order would fail the checks at the end.
    p.remote_observations[game::PlayerId{9}];
    p.remote_observations[game::PlayerId{2}];
    p.pose_capture_done = {"b", "a"};
    const std::string multi = debug_text(p, true);
    std::vector<std::string> fields;
    std::size_t at = 0;
    // Steps past the line break and four spaces, which leaves `at` on the first character of the
    // line's content. There a top-level field shows a lower-case letter, a deeper line another
    // space and a closing line its bracket. For "\n    scenario: None," it lands on the s, and the
    // name runs up to the colon.
    while ((at = multi.find("\n    ", at)) != std::string::npos) {
        at += 5;
        // Field lines, not the closing brackets of multi-line values.
        if (std::islower(static_cast<unsigned char>(multi[at]))) fields.push_back(multi.substr(at, multi.find(':', at) - at));
    }
    // Adding or removing a field of TestInputPlayer's text changes this count. It is an ASSERT
    // because front() and back() need a list that is not empty.
    ASSERT_EQ(fields.size(), 102u);
    EXPECT_EQ(fields.front(), "scenario");
    EXPECT_EQ(fields.back(), "kick_tally_ever_nonzero");
    EXPECT_NE(multi.find("\n    scenario: None,\n"), std::string::npos);
    EXPECT_TRUE(multi.ends_with("\n    kick_tally_ever_nonzero: false,\n}"));

    const std::string line = debug_text(p, false);
    EXPECT_TRUE(line.starts_with("TestInputPlayer { scenario: None, frame_index: 0, ticks_in_frame: 0, current_tick: 0, "
                                 "bot_brain: None, max_speed_observed: 0.0, "))
        << line;
    // The search includes the start of the observation's value, so it finds the map entry and not
    // some other mention of the id.
    const auto two = line.find("PlayerId(2): RemoteObservation { first: [0.0, 0.0, 0.0]");
    const auto nine = line.find("PlayerId(9): RemoteObservation");
    EXPECT_NE(two, std::string::npos) << line;
    EXPECT_LT(two, nine);
    EXPECT_NE(line.find("pose_capture_done: {\"a\", \"b\"}"), std::string::npos) << line;
    EXPECT_NE(line.find("local_team: Spectator"), std::string::npos);
}

TEST(HarnessDebugText, TheClientRecordShowsTheWholeHarness) {
    client::Game g;
    // The tick number differs from its default, so finding 42 in the text shows that this very
    // player was printed.
    g.test_player.emplace().current_tick = 42;
    const std::string text = g.debug_string();
    // The pattern stops after current_tick, so later fields can change without touching this test.
    EXPECT_NE(text.find("test_player: Some(TestInputPlayer { scenario: None, frame_index: 0, ticks_in_frame: 0, "
                        "current_tick: 42,"),
              std::string::npos);
}

}  // namespace harness_debug_text_test
