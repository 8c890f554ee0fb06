// Building the client's state from the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>

#include "client/core/game_struct.hpp"
#include "client/core/test_player_setup.hpp"
#include "client/tests/game_test_support.hpp"
#include "foundation/log/log.hpp"

namespace game_construction_test {

using client::ClientConfig;
using client::Game;
using client::GameState;
using client::WindowMode;
using client_test_support::write_text;
using game_test_support::GameFixture;

// One row of the start-up table: the four flags pick which inputs exist, and the last two members
// are what the built state must show. The rows are filled by position, so a new member has to go
// into the rows at the same place.
struct Launch {
    const char* what;
    bool map = false;
    bool host_map = false;
    bool scenario = false;
    bool settings_file = false;
    GameState state;
    bool name_entry;
};

// A map, a map to host or a scenario each lead to Handshaking, and without them the client waits
// at the main menu. Name entry follows a different rule: a settings file, a hosted map or a
// scenario turns it off, but a plain --map does not. The last row shows that a scenario still
// suppresses the prompt when --map is given with it.
TEST(GameConstruction, FirstStateAndNameEntry) {
    const Launch launches[] = {
        {"nothing", false, false, false, false, GameState::MainMenu, true},
        {"nothing, settings saved", false, false, false, true, GameState::MainMenu, false},
        {"--map", true, false, false, false, GameState::Handshaking, true},
        {"--host-map", false, true, false, false, GameState::Handshaking, false},
        {"a scenario", false, false, true, false, GameState::Handshaking, false},
        {"a scenario and --map", true, false, true, false, GameState::Handshaking, false},
    };
    for (const Launch& l : launches) {
        SCOPED_TRACE(l.what);
        // The fixture is made anew for each row, before any file is written. The second row leaves
        // a settings.json behind, and the --map row after it expects the name prompt, which needs
        // that file to be gone.
        GameFixture f;
        // The directory exists in every row, so whether a shader watcher appears below depends on
        // host_map and not on a missing folder.
        std::filesystem::create_directories("data/shaders");
        // An empty object is enough. The file holds no name, so it is the presence of saved
        // settings that turns the prompt off.
        if (l.settings_file) write_text("settings.json", "{}");
        ClientConfig c;
        if (l.map) c.map_path = "maps/x.glb";
        if (l.host_map) c.host_map = std::filesystem::path("maps/x.blend");
        if (l.scenario) c.test_scenario = "bot_ai";
        // Construction can print to stdout, as a scenario does with its announcement. The capture
        // keeps that out of the test output, and its text is dropped here.
        testing::internal::CaptureStdout();
        const Game g = f.build(c);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(l.state, g.game_state);
        // The three flags have to agree. The prompt is a text field, it edits the player name, and
        // it is forced, so a state with just one or two of them set would be a half-open prompt.
        EXPECT_EQ(l.name_entry, g.text_input_active);
        EXPECT_EQ(l.name_entry, g.editing_player_name);
        EXPECT_EQ(l.name_entry, g.force_name_entry);
        EXPECT_EQ(l.host_map, bool(g.shader_watcher));
        EXPECT_EQ(l.scenario, bool(g.test_player));
    }
}

// Checks how the saved window mode, the saved monitor and the fullscreen flag combine. The flag
// wins over the file: a saved Exclusive on monitor 1 becomes Borderless with no monitor. Without
// the flag the saved values stand, and the mode decides whether they still have to be applied once
// the client runs.
TEST(GameConstruction, WindowModeOverrides) {
    struct Case {
        const char* settings;
        bool fullscreen;
        WindowMode mode;
        bool monitor;
        bool pending_apply;
    };
    const Case cases[] = {
        {R"({"window_mode": "Exclusive", "monitor_index": 1})", true, WindowMode::Borderless, false, false},
        {R"({"window_mode": "Exclusive"})", false, WindowMode::Exclusive, false, true},
        {R"({"window_mode": "Borderless", "monitor_index": 1})", false, WindowMode::Borderless, true, true},
        {R"({"window_mode": "Borderless"})", false, WindowMode::Borderless, false, false},
        {R"({"window_mode": "Windowed", "monitor_index": 0})", false, WindowMode::Windowed, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.settings);
        GameFixture f;
        write_text("settings.json", k.settings);
        ClientConfig c;
        c.fullscreen = k.fullscreen;
        // The volume override is set in every row, so it is tested beside each window mode. The
        // value is above 1 to show that it is taken as given, and its digits are easy to find in
        // the file afterwards.
        c.master_volume_override = 1.7f;
        const Game g = f.build(c);
        EXPECT_EQ(k.mode, g.settings.window_mode);
        // Presence is what counts here, not the index: the Windowed row saves monitor 0, and that
        // must still read as a chosen monitor.
        EXPECT_EQ(k.monitor, g.settings.monitor_index.has_value());
        // Pending is expected for Exclusive and for Borderless on a saved monitor. Borderless
        // without a monitor and Windowed leave nothing to apply, and the Windowed row shows that a
        // saved monitor alone does not change that.
        EXPECT_EQ(k.pending_apply, g.pending_settings_apply);
        // Unclamped, and only in memory.
        EXPECT_EQ(1.7f, g.settings.master_volume);
        EXPECT_EQ(std::string::npos, client_test_support::read_text("settings.json").find("1.7"));
    }
}

// Preset names match without regard to case, and the log shows the upper-case form. A space is not
// taken for an underscore, so "classic green" is unknown and the warning repeats the text as
// typed, followed by the names that would work.
TEST(GameConstruction, CrosshairPresetByName) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"classic_green", "[CROSSHAIR] Applying preset override: CLASSIC_GREEN"},
        {"Classic_Green", "[CROSSHAIR] Applying preset override: CLASSIC_GREEN"},
        {"CLASSIC_GREEN", "[CROSSHAIR] Applying preset override: CLASSIC_GREEN"},
        {"x_with_dot", "[CROSSHAIR] Applying preset override: X_WITH_DOT"},
        {"classic green",
         "[CROSSHAIR] Unknown preset: classic green (available: CLASSIC_GREEN, TINY_CYAN_DOT, T_SHAPE_WHITE, "
         "DYNAMIC_YELLOW, SNIPER_DOT_RING, X_WITH_DOT, RING_PLUS_DOT)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        GameFixture f;
        ClientConfig c;
        c.crosshair_preset = k.text;
        // The capture has to be open before the build, because the line is logged during
        // construction.
        quarn::log::Capture logs;
        (void)f.build(c);
        // The count matches part of a message, so the full text checks the wording, and the bare
        // tag after it checks that no second crosshair line was logged.
        EXPECT_EQ(1u, logs.count(k.line));
        // One line in all, at its level.
        EXPECT_EQ(1u, logs.count("[CROSSHAIR]"));
        // The expected level is read off the expected text, so a row needs no extra member: a line
        // with "Unknown" must be a warning, any other an info line.
        const bool unknown = std::string_view(k.line).find("Unknown") != std::string_view::npos;
        for (const auto& r : logs.records()) {
            // Other parts of construction may log too, so records without the tag are passed over.
            if (r.message.starts_with("[CROSSHAIR]")) {
                EXPECT_EQ(unknown ? quarn::log::Level::Warn : quarn::log::Level::Info, r.level);
            }
        }
    }
}

// An absent override and an override of zero are different things. With none the player starts
// with 800 and nothing is logged; with 0 the player has no money and the log says so. Testing the
// number instead of the optional would turn the second case into the first.
TEST(GameConstruction, StartingMoney) {
    struct Case {
        std::optional<std::uint32_t> given;
        std::uint32_t money;
        // Null means that no override line may appear.
        const char* line;
    };
    const Case cases[] = {
        {std::nullopt, 800, nullptr},
        {0u, 0, "[TEST] Starting money override: $0"},
        {16000u, 16000, "[TEST] Starting money override: $16000"},
    };
    for (const Case& k : cases) {
        GameFixture f;
        ClientConfig c;
        c.starting_money = k.given;
        quarn::log::Capture logs;
        const Game g = f.build(c);
        EXPECT_EQ(k.money, g.player.weapons.money);
        // Counting by the common prefix also catches a line with a wrong amount in the row that
        // expects none.
        EXPECT_EQ(k.line ? 1u : 0u, logs.count("[TEST] Starting money override"));
        if (k.line) {
            EXPECT_EQ(1u, logs.count(k.line)) << k.line;
        }
    }
}

// The same scenario is built twice, with and without a map on the command line. The given map must
// end up in the config without the log line that announces the scenario's map; without one, the
// scenario's own path fills the config and is logged once.
TEST(GameConstruction, CommandLineMapBeatsTheScenarioSilently) {
    {
        GameFixture f;
        ClientConfig c;
        c.test_scenario = "bot_ai";
        c.map_path = "maps/mine.glb";
        quarn::log::Capture logs;
        // Two outputs are watched at once: the map choice goes to the log, while the scenario
        // announcement is printed to stdout.
        testing::internal::CaptureStdout();
        const Game g = f.build(c);
        // Reading the text also ends the capture. GoogleTest allows one stdout capture at a time,
        // so the second block could not start its own if this one were still open.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ("maps/mine.glb", g.config.map_path);
        EXPECT_EQ(0u, logs.count("[TEST] Using map from scenario"));
        // The announcement shows the scenario's own map.
        EXPECT_NE(std::string::npos, out.find("[TEST] Map: data/maps/_tests/test_deterministic/map_baked.glb\n"));
    }
    {
        GameFixture f;
        ClientConfig c;
        c.test_scenario = "bot_ai";
        quarn::log::Capture logs;
        testing::internal::CaptureStdout();
        const Game g = f.build(c);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ("data/maps/_tests/test_deterministic/map_baked.glb", g.config.map_path);
        EXPECT_EQ(1u, logs.count("[TEST] Using map from scenario: data/maps/_tests/test_deterministic/map_baked.glb"));
    }
}

TEST(GameConstructionDeathTest, UnknownScenarioEndsWithStatusOne) {
    // In this style the child process starts the test binary again and runs this test from its
    // top, instead of forking in the middle of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GameFixture f;
    ClientConfig c;
    // Names are compared byte for byte.
    c.test_scenario = "BOT_AI";
    // The statement runs in the child, and its stderr is matched against a pattern anchored at
    // both ends, so one extra line would fail the test. That is why the log level is raised to
    // Error first; the change stays in the child.
    EXPECT_EXIT(
        {
            quarn::log::set_level(quarn::log::Level::Error);
            (void)f.build(c);
        },
        testing::ExitedWithCode(1),
        "^\\[TEST\\] Unknown scenario: BOT_AI\n\\[TEST\\] Use --list-scenarios to see available scenarios\n$");
}

// A script shorter than the minimum idles out the rest instead of being
// refused: its own steps are kept and the whole reaches the minimum.
TEST(GameConstruction, AScriptUnderTheMinimumIdlesUpToIt) {
    GameFixture f;
    ClientConfig c;
    c.test_scenario = "walk_forward";
    const Game g = f.build(c);
    // These are assertions and not expectations because the next lines dereference both optionals.
    ASSERT_TRUE(g.test_player.has_value());
    ASSERT_TRUE(g.test_player->scenario.has_value());
    // Equality, not at least: the padding has to stop exactly at the minimum.
    EXPECT_EQ(g.test_player->scenario->duration_ticks(), client::test_player_setup::MIN_SCENARIO_TICKS);
    EXPECT_EQ(g.game_state, GameState::Handshaking);
}

// The idle that brings a short script up to the minimum is not the script's
// end: speed, stance and ground are read as its own last tick left them.
TEST(GameConstruction, AScriptsEndStateIsItsOwnLastTickNotTheIdles) {
    GameFixture f;
    ClientConfig c;
    c.test_scenario = "walk_forward";
    // The game is not const here, because the test plays the script through by hand.
    Game g = f.build(c);
    ASSERT_TRUE(g.test_player.has_value());
    client::TestInputPlayer& h = *g.test_player;
    ASSERT_TRUE(h.scenario->trailing_idle_frame.has_value());
    const std::size_t idle = *h.scenario->trailing_idle_frame;
    // The idle is a single frame at the end of the list, however many ticks it covers, so one
    // index is enough to separate the script from its padding.
    EXPECT_EQ(idle + 1, h.scenario->frames.size());
    g.game_phase = client::GamePhase::Playing;
    std::uint32_t ticks = 0;
    // The second condition is a guard: if the script never reported its end, the loop would stop
    // at twice the minimum and the tick count below would fail instead of the test hanging.
    while (!h.steps_done() && ticks < 2 * client::test_player_setup::MIN_SCENARIO_TICKS) {
        // Read before the tick runs, so that the tick is credited to the frame it began in even if
        // the tick moves the script on.
        const bool idling = h.frame_index >= idle;
        (void)g.scripted_tick_input();
        ++ticks;
        // What the tick's recorder writes once the tick has run.
        h.last_speed = idling ? 0.0f : 4.8f;
        h.write_tick_state(!idling, !idling, 12);
        // Checked after every tick: the end speed must follow the script while it runs and then
        // hold at 4.8 through the idle ticks that record 0.
        EXPECT_EQ(h.end_speed(), 4.8f) << ticks;
    }
    // The exact count also shows that the loop ended because the steps were done and not at the
    // guard.
    EXPECT_EQ(ticks, client::test_player_setup::MIN_SCENARIO_TICKS);
    // The live values now describe the idle, while the end values still describe the script. The
    // two sets were given opposite values so that a mix-up shows.
    EXPECT_EQ(h.last_speed, 0.0f);
    EXPECT_FALSE(h.is_crouching);
    EXPECT_EQ(h.end_speed(), 4.8f);
    EXPECT_TRUE(h.end_crouching());
    EXPECT_TRUE(h.end_grounded());
}

TEST(GameConstruction, LocalPlayerAndCareer) {
    GameFixture f;
    write_text("stats.json", R"({"player_name": "Ann", "updated_unix": 5})"
                             "\n");
    const Game g = f.build(ClientConfig{});
    EXPECT_EQ("Ann", g.local_stats.player_name);
    // The working copies of ranks, career and weapons must start equal to the loaded record.
    EXPECT_EQ(g.local_stats.ranks, g.my_ranks);
    EXPECT_EQ(g.local_stats.career, g.my_career);
    EXPECT_EQ(g.local_stats.weapons, g.my_weapons);

    const auto& s = g.player.state;
    EXPECT_EQ(std::numbers::pi_v<float>, s.yaw);
    EXPECT_EQ(100.0f, s.health.get());
    EXPECT_EQ(1.0f, s.air_jump_press_time);
    // The time counters start at 1, not 0, since a zero would say that the player had touched the
    // ground or jumped this instant.
    EXPECT_EQ(1.0f, s.time_since_grounded);
    EXPECT_EQ(1.0f, s.time_since_last_jump);
    EXPECT_TRUE(s.is_alive);
    EXPECT_FALSE(s.is_grounded);
    EXPECT_FALSE(s.was_grounded);
    EXPECT_EQ(game::Team::Spectator, s.team);
    const auto& w = g.player.weapons;
    EXPECT_EQ(game::weapon::WeaponType::Knife, w.knife.type());
    EXPECT_EQ(0u, w.knife.ammo);
    EXPECT_EQ(0u, w.knife.reserve);
    // The pistol is optional, so the test stops here instead of dereferencing an empty one.
    ASSERT_TRUE(w.pistol);
    EXPECT_EQ(game::weapon::WeaponType::Pistol, w.pistol->type());
    EXPECT_EQ(12u, w.pistol->ammo);
    EXPECT_EQ(48u, w.pistol->reserve);
    EXPECT_TRUE(w.pistol->chamber_loaded);
    EXPECT_EQ(game::weapon::WeaponSlot::Pistol, w.current_slot);
    // One check for three empty members: the player starts with no primary, no offhand and no
    // earlier slot to switch back to.
    EXPECT_FALSE(w.primary || w.offhand || w.previous_slot);
    EXPECT_EQ(800u, w.money);
}

TEST(GameConstruction, UnreadableCareerRecordStartsEmpty) {
    GameFixture f;
    // The object is complete and the stray character comes after it. A reader that stopped at the
    // closing brace would accept the name, so this checks that trailing text spoils the whole
    // record.
    write_text("stats.json", R"({"player_name": "Ann"}x)");
    quarn::log::Capture logs;
    const Game g = f.build(ClientConfig{});
    EXPECT_EQ(client::LocalStats{}, g.local_stats);
    // The text ends at the opening bracket, which leaves the parser's own reason free to change.
    EXPECT_EQ(1u, logs.count("stats.json at stats.json is unreadable ("));
}

TEST(GameConstruction, FixedFirstValues) {
    GameFixture f;
    const Game g = f.build(ClientConfig{});
    EXPECT_EQ("127.0.0.1:27015", g.direct_connect_address);
    EXPECT_EQ(0.5f, g.client_ready_resend_timer);
    EXPECT_EQ(glm::vec3(0, -1, 0), g.sun_dir);
    EXPECT_EQ(1.0f, g.bomb_beep_phase);
    EXPECT_EQ(15.0f, g.phase_timer);
    EXPECT_EQ(12u, g.mr_rounds);
    EXPECT_EQ(5u, g.team_size);
    EXPECT_EQ(-10.0f, g.last_probe_time);
    EXPECT_EQ(glm::vec3(0, 5, 0), g.free_cam_position);
    EXPECT_EQ(90.0f, g.current_h_fov);
    EXPECT_TRUE(g.director_auto);
    EXPECT_TRUE(g.test_confirmed_has_pistol);
    EXPECT_EQ(-1, g.hrtf_lr_right_slot);
    EXPECT_EQ(-1, g.hrtf_lr_left_slot);
    EXPECT_EQ(game::GameMode::Casual, g.mode);
    EXPECT_EQ(GameState::MainMenu, g.settings_return_state);
    EXPECT_EQ(0.35f, g.tinnitus_accumulator.threshold);
    EXPECT_EQ(0.04f, g.tinnitus_accumulator.max_duck);
    EXPECT_EQ(350.0f, g.tinnitus_accumulator.min_cutoff_hz);
    // Current and target start out the same, so there is no difference to blend away at first.
    for (const auto* p : {&g.room_estimator.current, &g.room_estimator.target}) {
        EXPECT_EQ(0.05f, p->wet_l);
        EXPECT_EQ(0.05f, p->early_wet_r);
        EXPECT_EQ(0.3f, p->decay_time);
        EXPECT_EQ(0.18f, p->fc);
        EXPECT_EQ(441.0f, p->pre_delay_samples);
    }
    EXPECT_EQ(1.0f, g.viewmodel.switch_progress);
    EXPECT_EQ(1.0f, g.offhand_viewmodel.switch_progress);
    EXPECT_FALSE(g.viewmodel.current_weapon);
    EXPECT_EQ(&f.clock, g.services.clock);
    EXPECT_EQ(&f.wall, g.services.wall_clock);
    // The last log times start at the fixture clock's time and not at zero.
    EXPECT_EQ(f.clock.time, g.voice_decoder.last_log);
    EXPECT_EQ(f.clock.time, g.voice_playback.last_log);
    // Tests the outer value and then what it holds, in that order, so the second is not reached
    // when the first is empty.
    ASSERT_TRUE(g.probe_socket && *g.probe_socket);
    EXPECT_TRUE(g.blast_indicator_shader.is_ok());
    EXPECT_TRUE(g.blast_indicator_surface.is_ok());
    EXPECT_NE(g.blast_indicator_shader.resource_uuid(), g.blast_indicator_surface.resource_uuid());
    // From here on the checks are for reserved room. They use at least, because a container may
    // reserve more than it was asked for.
    EXPECT_GE(g.seen_event_ids.capacity(), 256u);
    EXPECT_GE(g.frame_times.capacity(), 500u);
    EXPECT_GE(g.predicted_states.capacity(), 512u);
    EXPECT_GE(g.input_backup_ring.capacity(), 16u);
    EXPECT_GE(g.frame_time_sparkline.capacity(), 64u);
    EXPECT_GE(g.ping_history.capacity(), 32u);
    EXPECT_GE(g.combat_log.capacity(), 12u);
    EXPECT_GE(g.scratch_ids.capacity(), 16u);
    EXPECT_GE(g.scratch_remote_samples.capacity(), 16u);
    EXPECT_GE(g.scratch_input_batch.capacity(), 16u);
    EXPECT_FALSE(g.network);
    EXPECT_EQ(client::GameState::MainMenu, g.game_state);
}

TEST(GameConstruction, ThirtyThreeSeededPickers) {
    // Built without the fixture or a config, so the seeds must come from the default construction
    // of the game itself.
    const Game g;
    struct Case {
        // A reference, so the row looks at the game's own picker; the game has to outlive the
        // table.
        const client::ShuffleBag<2>& bag;
        std::uint32_t seed;
    };
    const Case cases[] = {
        {g.chest_impact_rr, 0xC4E57A01},          {g.limb_impact_rr, 0x11B05A02},
        {g.head_impact_rr, 0xEAD05A03},           {g.surface_impact_rr_concrete, 0x5051FACE},
        {g.surface_impact_rr_dirt, 0xD127FACE},   {g.surface_impact_rr_wood, 0x600DFACE},
        {g.surface_impact_rr_glass, 0x91A5FACE},  {g.surface_impact_rr_metal, 0xBEEFFACE},
        {g.surface_impact_rr_steel, 0x57EE1FAC},  {g.surface_impact_rr_tile, 0x71E5FACE},
        {g.surface_impact_rr_carpet, 0xCA99E701}, {g.surface_impact_rr_sand, 0x5A71DEAD},
        {g.surface_impact_rr_mud, 0x14D5FACE},    {g.surface_impact_rr_grass, 0x61A55702},
        {g.surface_impact_rr_foliage, 0xF01A6E03}, {g.surface_impact_rr_cardboard, 0xCA3D80A8},
        {g.shell_hit_rr_small, 0x5A115E11},       {g.shell_hit_rr_rifle, 0x21F15E11},
        {g.shell_hit_rr_sniper, 0x5A1B5E11},      {g.shell_hit_rr_shotgun, 0x50365E11},
        {g.hit_confirm_rr, 0x4170C055},           {g.took_body_hit_rr, 0xB0D971D5},
        {g.took_head_hit_rr, 0xEAD971D5},         {g.took_limb_hit_rr, 0x11B971D5},
        {g.remote_footstep_index, 0xF0075751},    {g.footstep_index, 0xF0075752},
        {g.land_index, 0x1A8D1A8D},               {g.crack_rr, 0xC2ACC001},
        {g.whiz_rr, 0xBEE5BEE5},                  {g.flashbang_rr, 0xF1A5F1A5},
        {g.he_rr, 0x4E604E60},                    {g.molotov_rr, 0x70707070},
        {g.knife_swing_rr, 0x4B4E1FE5},
    };
    // The row count is fixed at compile time, so a picker dropped from the table by accident stops
    // the build.
    static_assert(std::size(cases) == 33);
    for (const Case& k : cases) {
        // The generator state equals the seed only before the first draw, and the empty last pick
        // shows the same: construction must not use a picker.
        EXPECT_EQ(k.seed, k.bag.rng);
        EXPECT_FALSE(k.bag.last);
    }
}

}  // namespace game_construction_test
