// The settings menu: its lines, each row's adjustment, bind names, side
// effects, and the keys with key capture, display confirmation and the
// shared text field.
#include <gtest/gtest.h>

#include <atomic>

#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_audio.hpp"
#include "client/ui/settings_menu.hpp"
#include "foundation/log/log.hpp"

namespace settings_menu_test {

using client::SettingsOption;
using quarn::KeyCode;
namespace menu = client::settings_menu;
using O = SettingsOption;

// Drives the settings menu without a window or a sound device: a test puts a game into the menu
// state, selects a row, sends keys or calls the adjust and reset functions directly, then reads
// back the generated text lines, the settings and the log. Selection, pending prompts and
// side-effect flags all live in the one Game object, so the steps inside a test depend on their
// order. Tests that walk a table of unrelated cases build a fresh MenuGame for each case instead.
// Typed text takes a second path, process_text_input_for_fields, which serves the name field here
// and the address field of the server browser.
struct MenuGame {
    game_test_support::GameFixture fixture;
    // The game keeps a raw pointer to this host, so host is declared before game: members are
    // destroyed in reverse order, and the game goes first.
    fake_audio::FakeHost host;
    client::Game game;

    MenuGame() {
        client::ClientConfig config;
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
        game.services.audio_host = &host;
        game.game_state = client::GameState::SettingsMenu;
        // With the text field closed and no forced name entry, a test that wants the field opens
        // it itself, by Enter on the row or by setting these flags.
        game.text_input_active = game.editing_player_name = game.force_name_entry = false;
    }
    // The lines are generated anew on each call, so the result shows the state at that moment and
    // has to be fetched again after a change.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : menu::generate_settings_menu_lines(game)) out.push_back(l.text);
        return out;
    }
    // The text of one row's line.
    std::string row(SettingsOption r) const {
        // Rows are found by their action, not by position or label, so headings and spacers, which
        // carry no matching action, are passed over.
        for (const auto& l : menu::generate_settings_menu_lines(game))
            if (l.action && *l.action == client::MenuAction{r}) return l.text;
        // No real row begins like this, so an absent row fails the text comparison with a readable
        // message.
        return "<missing>";
    }
    // Calls the menu's key handler directly, one key after another, so each key sees the state the
    // one before it left behind, such as a capture in progress or an open prompt.
    void keys(std::initializer_list<KeyCode> ks) {
        for (KeyCode k : ks) game.process_settings_menu_input(k);
    }
};

// Inheriting from MenuGame lets the test bodies use game, host, row and keys by their plain names.
// GoogleTest builds a new object for each test, so no setting carries over between tests.
struct Menu : ::testing::Test, MenuGame {};

TEST_F(Menu, DefaultLinesInDisplayOrder) {
    const auto t = texts();
    // This must be an ASSERT: the iterator ranges and the fixed index below would run past the end
    // of a shorter list.
    ASSERT_EQ(t.size(), 107u);
    const std::vector<std::string> first(t.begin(), t.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::string>{"SETTINGS", "", "--- PROFILE ---", "  Player Name [ Player ]",
                                               "  Rank Display < AUTO >"}));
    const std::vector<std::string> last(t.end() - 6, t.end());
    EXPECT_EQ(last, (std::vector<std::string>{"", std::string(33, '-'), "  BACK", "",
                                              "[Up/Down] Navigate [Left/Right] Adjust [Enter] Edit/Rebind [R] Reset",
                                              ""}));
    // The turn distance falls as sensitivity rises: 52.0 cm at 1.00 becomes 26.0 cm at 2.00. This
    // row is also the one selected at the start, hence the marker.
    EXPECT_EQ(t[8], "> Mouse Sensitivity < 2.00 > (26.0 cm/360 @ 800 DPI)");
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& s) { return s.starts_with(">"); }), 1);
    // Bind rows pad the label to 21 columns so that the brackets line up: 12 letters and 9 spaces
    // here, 4 letters and 17 spaces for Jump.
    EXPECT_EQ(row(O::KeyPtt), "  Push-to-Talk" + std::string(9, ' ') + "[ F ]");
    EXPECT_EQ(row(O::MasterVolume), "  Master Volume < 50% >");
    EXPECT_EQ(row(O::ViewmodelMuzzleLift), "  Gun Muzzle Up Angle < -2.9\u00b0 >");
    EXPECT_EQ(row(O::ViewmodelInwardTilt), "  Gun Inward Angle < 0.0\u00b0 >");
    EXPECT_EQ(row(O::VoiceLevelTarget), "  Target Loudness < -24 dB >");
    // Every row once, and Back last.
    EXPECT_EQ(menu::SETTINGS_ROW_ORDER.back(), O::Back);
    // row_position has to be the inverse of SETTINGS_ROW_ORDER: looking up the position of an
    // option and reading the table there must give the same option back.
    for (std::size_t i = 0; i < client::SETTINGS_OPTION_COUNT; ++i)
        EXPECT_EQ(menu::SETTINGS_ROW_ORDER[menu::row_position(SettingsOption(i))], SettingsOption(i));
}

TEST_F(Menu, AdjustmentsStepWithinBoundsAndCycle) {
    struct Case {
        const char* what;
        SettingsOption row;
        // A plain function pointer is enough because the setup lambdas capture nothing; they
        // change the game they are handed.
        void (*setup)(client::Game&);
        std::int32_t steps;
        const char* shown;
    };
    using G = client::Game;
    // Values outside a range are pulled back into it, so a HUD scale of 3.0 ends at 2.00 even when
    // stepping down. The large DPI value fits an unsigned 32-bit field but not a signed one, and
    // must still end at the ceiling. A value missing from its list acts like a listed one:
    // 1280x1024 steps as 1280x720 would, and 75 fps steps as 1000 would, to 60 on the right and
    // 500 on the left.
    const Case cases[] = {
        {"volume floor", O::MasterVolume, [](G& g) { g.settings.master_volume = 0.0f; }, -1, " Master Volume < 0% >"},
        {"volume ceiling", O::MasterVolume, [](G& g) { g.settings.master_volume = 5.0f; }, 1,
         " Master Volume < 500% >"},
        {"explosions stop at 100", O::ExplosionVolume, [](G&) {}, -1, " Explosions < 100% >"},
        {"combat stops at 50", O::CombatVolume, [](G& g) { g.settings.combat_volume = 0.5f; }, -1,
         " Combat (tied) < 50% >"},
        {"clamped from outside", O::HudScale, [](G& g) { g.settings.hud_scale = 3.0f; }, -1, " HUD Scale < 2.00 >"},
        {"sensitivity 1.00 down", O::MouseSensitivity, [](G& g) { g.settings.mouse_sensitivity = 1.0f; }, -1,
         " Mouse Sensitivity < 0.95 > (54.7 cm/360 @ 800 DPI)"},
        {"sensitivity 0.99 up", O::MouseSensitivity, [](G& g) { g.settings.mouse_sensitivity = 0.99f; }, 1,
         " Mouse Sensitivity < 1.00 > (52.0 cm/360 @ 800 DPI)"},
        {"sensitivity 5.00 down", O::MouseSensitivity, [](G& g) { g.settings.mouse_sensitivity = 5.0f; }, -1,
         " Mouse Sensitivity < 4.90 > (10.6 cm/360 @ 800 DPI)"},
        {"dpi floor", O::MouseDpi, [](G& g) { g.settings.mouse_dpi = 100; }, -1, " Mouse DPI < 100 >"},
        {"dpi far out of range", O::MouseDpi, [](G& g) { g.settings.mouse_dpi = 4'000'000'000u; }, 1,
         " Mouse DPI < 25600 >"},
        {"channel ceiling", O::AllyOutlineG, [](G& g) { g.settings.ally_outline_color[1] = 253; }, 1,
         " Ally Outline G < 255 >"},
        {"resolution off the list, right", O::Resolution, [](G& g) { g.settings.resolution = {1280, 1024}; }, 1,
         " Resolution < 1366x768 >"},
        {"resolution off the list, left", O::Resolution, [](G& g) { g.settings.resolution = {1280, 1024}; }, -1,
         " Resolution < 3840x2160 >"},
        {"resolution wraps", O::Resolution, [](G& g) { g.settings.resolution = {1280, 720}; }, -1,
         " Resolution < 3840x2160 >"},
        {"fps off the list, right", O::FpsCap, [](G& g) { g.settings.fps_cap = 75; }, 1, " FPS Cap < 60 >"},
        {"fps off the list, left", O::FpsCap, [](G& g) { g.settings.fps_cap = 75; }, -1, " FPS Cap < 500 >"},
        {"window mode wraps", O::WindowMode, [](G& g) { g.settings.window_mode = client::WindowMode::Exclusive; }, 1,
         " Window Mode < WINDOWED >"},
        {"vsync wraps back", O::Vsync, [](G&) {}, -1, " V-Sync < ADAPTIVE >"},
        {"toggle ignores direction", O::InvertY, [](G&) {}, -1, " Invert Y Axis [ ON ]"},
        {"no devices", O::AudioOutputDevice, [](G&) {}, 1, " Output Device [ (system default) ]"},
        {"key rows do not adjust", O::KeyJump, [](G& g) { g.settings.key_jump = "KeyJ"; }, 1, " Jump"},
    };
    for (const Case& c : cases) {
        // A fresh game per case keeps one case's setup from reaching the next.
        MenuGame m;
        m.game.settings_selection = c.row;
        c.setup(m.game);
        menu::adjust_setting_value(m.game, c.steps);
        // Only the start of the line is compared; the leading marker also proves that the adjusted
        // row is still the selected one.
        EXPECT_TRUE(m.row(c.row).starts_with(std::string(">") + c.shown)) << c.what << ": " << m.row(c.row);
    }
    MenuGame m;
    // The stored index counts from 0 and the text from 1. Index 3 lies beyond the two cached
    // monitors, so the row shows 4 as disconnected instead of reading past the cache.
    m.game.settings.monitor_index = 3;
    m.game.monitors_cache.resize(2);
    EXPECT_EQ(m.row(O::Monitor), "  Monitor < 4 (disconnected) >");
    m.game.monitors_cache[1] = client::MonitorInfo{"Wide", 2560, 1440};
    m.game.settings.monitor_index = 1;
    EXPECT_EQ(m.row(O::Monitor), "  Monitor < 2: Wide (2560x1440) >");
}

TEST_F(Menu, DevicesAreListedAnewAndCutToForty) {
    game.settings_selection = O::AudioOutputDevice;
    // A saved device that is no longer present is stepped from as if it were the system default,
    // so one step right gives the first real device.
    game.settings.audio_output_device = "Gone";
    host.add_output("First");
    host.add_output("Second");
    menu::adjust_setting_value(game, 1);
    EXPECT_EQ(game.settings.audio_output_device, "First");
    // Added between two adjustments to show that the list is read again each time. From First, one
    // step left reaches the system default and the next wraps to the new last entry, Third.
    host.add_output("Third");
    menu::adjust_setting_value(game, -1);
    menu::adjust_setting_value(game, -1);
    EXPECT_EQ(game.settings.audio_output_device, "Third");

    const std::string forty(40, 'x');
    EXPECT_EQ(menu::shorten_device_text(forty), forty);
    // 41 characters are one too many: 37 are kept and three dots bring the result back to exactly
    // 40.
    EXPECT_EQ(menu::shorten_device_text(forty + "y"), std::string(37, 'x') + "...");
    // Counted in characters, not bytes.
    std::string accented;
    // Each of these letters takes two bytes in UTF-8, so the text is 80 bytes long yet still
    // within the limit of 40.
    for (int i = 0; i < 40; ++i) accented += "\u00e9";
    EXPECT_EQ(menu::shorten_device_text(accented), accented);
}

TEST(SettingsBinds, DisplayText) {
    // Letter and digit binds lose their prefix, and some keys have a display name of their own.
    // Names without either are shown unchanged, which keeps Numpad0 distinct from Digit0, shown as
    // 0.
    const std::pair<const char*, const char*> cases[] = {
        {"KeyW", "W"},           {"Digit0", "0"},         {"Space", "SPACE"},        {"ControlRight", "CTRL"},
        {"MouseLeft", "M1"},     {"MouseForward", "M5"},  {"MouseButton7", "M7"},    {"MouseWheelDown", "WHEEL DOWN"},
        {"ArrowUp", "ArrowUp"},  {"F1", "F1"},            {"Escape", "ESC"},         {"Numpad0", "Numpad0"},
    };
    for (const auto& [bind, shown] : cases) EXPECT_EQ(menu::bind_display_text(bind), shown) << bind;
}

TEST_F(Menu, SideEffectsOfAdjustAndReset) {
    quarn::log::Capture log;
    // The test and the game share this atomic, so a value stored through the game's handle is
    // visible here. It starts at 0, which neither expected value equals.
    auto cap = std::make_shared<std::atomic<std::uint32_t>>(0);
    game.fps_cap_handle = cap;
    game.voice_capture.emplace();
    game.voice_capture->gain_milli = std::make_shared<std::atomic<std::uint32_t>>(0);

    game.settings_selection = O::FpsCap;
    menu::adjust_setting_value(game, 1);  // 1000 wraps to 60
    EXPECT_EQ(cap->load(), 60u);
    menu::reset_setting_to_default(game);
    EXPECT_EQ(cap->load(), 1000u);

    game.settings_selection = O::VoiceInputGain;
    menu::adjust_setting_value(game, 1);
    // The gain is handed over in thousandths: one step up from the default gives 1.1, stored as
    // 1100.
    EXPECT_EQ(game.voice_capture->gain_milli->load(), 1100u);

    game.settings_selection = O::Vsync;
    menu::adjust_setting_value(game, 1);
    EXPECT_TRUE(game.pending_settings_apply);
    game.settings_selection = O::HudScale;
    menu::adjust_setting_value(game, 1);
    EXPECT_TRUE(game.hud_pending_rebuild);

    game.settings_selection = O::AudioOutputDevice;
    menu::adjust_setting_value(game, 1);
    menu::reset_setting_to_default(game);
    // No engine is wired in this test, so the restart only logs this message. Two lines prove that
    // adjusting and resetting each asked for a restart.
    EXPECT_EQ(log.count("restart_audio_output called before plugin_init wired the engine"), 2u);

    game.settings_selection = O::VoiceInputDevice;
    menu::adjust_setting_value(game, 1);
    // Changing the input device drops the running capture, so the gain check above has to come
    // first.
    EXPECT_FALSE(game.voice_capture.has_value());

    // Resolution, then window mode, then monitor: the values from before the first.
    game.monitors_cache.resize(1);
    // Three display changes in a row share one pending record. If each change overwrote it,
    // cancelling would restore a half-changed state instead of the one the player started from.
    for (const SettingsOption r : {O::Resolution, O::WindowMode, O::Monitor}) {
        game.settings_selection = r;
        menu::adjust_setting_value(game, 1);
    }
    ASSERT_TRUE(game.pending_display_change);
    EXPECT_EQ(game.pending_display_change->orig_resolution, (client::SizePair{1920, 1080}));
    EXPECT_EQ(game.pending_display_change->orig_window_mode, client::WindowMode::Windowed);
    EXPECT_EQ(game.pending_display_change->orig_monitor_index, std::nullopt);
    EXPECT_EQ(texts()[texts().size() - 5], "Apply 2560x1440 borderless? [Enter] Yes [Esc] No");
    // Adjusting and resetting touch only the settings in memory.
    EXPECT_EQ(log.count("Saved settings to"), 0u);
}

TEST_F(Menu, KeyCaptureBindsAnyKeyButEscape) {
    quarn::log::Capture log;
    game.settings_selection = O::KeyJump;
    // Enter on a key row starts a capture, shown as three dots, and the next key becomes the bind.
    keys({KeyCode::Enter});
    EXPECT_EQ(row(O::KeyJump), "> Jump" + std::string(17, ' ') + "[ ... ]");
    keys({KeyCode::KeyF});
    // F already belongs to push-to-talk. The new bind is accepted and the old one stays, so two
    // actions may share a key.
    EXPECT_EQ(game.settings.key_jump, "KeyF");
    EXPECT_EQ(game.settings.key_ptt, "KeyF");
    EXPECT_EQ(log.count("Rebound KeyJump to KeyF"), 1u);
    // During a capture Escape cancels, so the bind stays KeyF.
    keys({KeyCode::Enter, KeyCode::Escape});
    EXPECT_EQ(game.settings.key_jump, "KeyF");
    EXPECT_FALSE(game.waiting_for_keybind);
    // Space starts a capture just as Enter does. The Enter that follows is then taken as the bind,
    // not as a command.
    keys({KeyCode::Space, KeyCode::Enter});
    EXPECT_EQ(row(O::KeyJump), "> Jump" + std::string(17, ' ') + "[ ENTER ]");
    // The capture ended with the previous key, so R is a command again and restores the default
    // bind.
    keys({KeyCode::KeyR});
    EXPECT_EQ(game.settings.key_jump, "Space");
    // Only key rows take a bind.
    const client::GameSettings before = game.settings;
    game.apply_keybind(O::MasterVolume, "KeyQ");
    EXPECT_EQ(game.settings, before);
}

TEST_F(Menu, DisplayChangesAwaitConfirmation) {
    quarn::log::Capture log;
    game.settings_selection = O::WindowMode;
    keys({KeyCode::Enter});
    EXPECT_EQ(game.settings.window_mode, client::WindowMode::Borderless);
    // While the prompt is open, navigation and reset are ignored; otherwise the selection or the
    // value could change beneath the question being asked.
    keys({KeyCode::ArrowDown, KeyCode::PageUp, KeyCode::KeyR});
    EXPECT_EQ(game.settings_selection, O::WindowMode);
    EXPECT_EQ(game.settings.window_mode, client::WindowMode::Borderless);
    // Enter now answers the prompt instead of stepping the window mode again.
    keys({KeyCode::Enter});
    EXPECT_FALSE(game.pending_display_change);
    EXPECT_TRUE(game.pending_settings_apply);
    EXPECT_EQ(log.count("Applied display change: 1920x1080 mode=BORDERLESS monitor=None"), 1u);

    // Written directly, so no prompt opens; this becomes the value that cancelling has to bring
    // back.
    game.settings.resolution = {2560, 1440};
    game.settings_selection = O::Resolution;
    // A reset changes the display as much as an adjustment does, so it asks for confirmation too.
    keys({KeyCode::KeyR});
    EXPECT_EQ(game.settings.resolution, (client::SizePair{1920, 1080}));
    ASSERT_TRUE(game.pending_display_change);
    keys({KeyCode::Escape});
    EXPECT_EQ(game.settings.resolution, (client::SizePair{2560, 1440}));
    EXPECT_FALSE(game.pending_display_change);
    // The prompt used up the Escape; without a prompt the same key leaves the menu.
    EXPECT_EQ(game.game_state, client::GameState::SettingsMenu);
}

TEST_F(Menu, NavigationAndLeavingSaveOnce) {
    quarn::log::Capture log;
    struct Case {
        SettingsOption from;
        KeyCode key;
        SettingsOption to;
    };
    // Arrows wrap between the first and the last row, while the page keys stop at the ends: PageUp
    // from position 3 gives the first row, not one near the bottom.
    const Case cases[] = {
        {O::PlayerName, KeyCode::ArrowUp, O::Back},
        {O::Back, KeyCode::ArrowDown, O::PlayerName},
        {menu::SETTINGS_ROW_ORDER[70], KeyCode::PageDown, O::Back},
        {menu::SETTINGS_ROW_ORDER[3], KeyCode::PageUp, O::PlayerName},
        {O::CrosshairEditor, KeyCode::ArrowDown, O::Resolution},
    };
    for (const Case& c : cases) {
        game.settings_selection = c.from;
        keys({c.key});
        EXPECT_EQ(game.settings_selection, c.to) << int(c.from);
    }
    game.settings_selection = O::MasterVolume;
    // Three changes in a row write nothing; the single save comes when Escape leaves the menu.
    keys({KeyCode::ArrowLeft, KeyCode::ArrowRight, KeyCode::KeyR});
    EXPECT_EQ(log.count("Saved settings to"), 0u);
    keys({KeyCode::Escape});
    EXPECT_EQ(log.count("Saved settings to"), 1u);
    EXPECT_EQ(game.game_state, client::GameState::MainMenu);

    game.game_state = client::GameState::SettingsMenu;
    game.settings_selection = O::CrosshairEditor;
    // Set to a different entry beforehand, so the check below proves that opening the editor moves
    // its selection to the first choice, Slot.
    game.crosshair_editor_selection = client::CrosshairEditorOption::Back;
    keys({KeyCode::Enter});
    EXPECT_EQ(game.game_state, client::GameState::CrosshairEditor);
    EXPECT_EQ(game.crosshair_editor_selection, client::CrosshairEditorOption::Slot);
}

TEST_F(Menu, TextFieldBytesAndEndings) {
    game.settings_selection = O::PlayerName;
    keys({KeyCode::Enter});
    ASSERT_TRUE(game.text_input_active);
    EXPECT_EQ(game.text_input_buffer, "Player");
    game.text_input_buffer.clear();
    // The field stops taking letters at 64 bytes, so the last six of the 70 are dropped.
    for (int i = 0; i < 70; ++i) game.process_text_input_for_fields(KeyCode::KeyA, U'a');
    EXPECT_EQ(game.text_input_buffer, std::string(64, 'a'));
    game.text_input_buffer = std::string(63, 'a');
    // The length is tested before a character is added: 63 bytes is below 64, so the three-byte
    // euro sign goes in whole and gives 66. The next letter is then refused.
    game.process_text_input_for_fields(KeyCode::KeyA, U'\u20ac');
    EXPECT_EQ(game.text_input_buffer.size(), 66u);
    game.process_text_input_for_fields(KeyCode::KeyA, U'b');
    EXPECT_EQ(game.text_input_buffer.size(), 66u);
    game.text_input_buffer = "x\u00e9";
    // Backspace removes the whole two-byte letter; taking off one byte would leave invalid UTF-8.
    game.process_text_input_for_fields(KeyCode::Backspace, std::nullopt);
    EXPECT_EQ(game.text_input_buffer, "x");
    EXPECT_EQ(row(O::PlayerName), "> Player Name [ x_ ]");
    // Escape throws the edited buffer away and closes the field.
    game.process_text_input_for_fields(KeyCode::Escape, std::nullopt);
    EXPECT_EQ(game.settings.player_name, "Player");
    EXPECT_FALSE(game.text_input_active);

    keys({KeyCode::Enter});
    // Confirming an empty field keeps the old name.
    game.text_input_buffer.clear();
    game.process_text_input_for_fields(KeyCode::Enter, std::nullopt);
    EXPECT_EQ(game.settings.player_name, "Player");
    // Opening the field again loads the current name into the buffer, so typing z extends Player
    // to Playerz.
    keys({KeyCode::Enter});
    game.process_text_input_for_fields(KeyCode::KeyZ, U'z');
    game.process_text_input_for_fields(KeyCode::Enter, std::nullopt);
    EXPECT_EQ(game.settings.player_name, "Playerz");

    // The start-up prompt: no leaving by arrows; Escape keeps the name and saves.
    quarn::log::Capture log;
    game.text_input_active = game.editing_player_name = game.force_name_entry = true;
    game.process_text_input_for_fields(KeyCode::ArrowUp, std::nullopt);
    EXPECT_TRUE(game.text_input_active);
    game.process_text_input_for_fields(KeyCode::Escape, std::nullopt);
    EXPECT_FALSE(game.force_name_entry);
    EXPECT_EQ(log.count("Saved settings to"), 1u);
    EXPECT_EQ(game.settings.player_name, "Playerz");
}

TEST_F(Menu, AnEmptyAddressFieldConnectsToTheLastAddress) {
    game.game_state = client::GameState::ServerBrowser;
    game.text_input_active = true;
    // This flag tells the shared handler which field is being edited; when it is false, Enter
    // submits the server address.
    game.editing_player_name = false;
    game.process_text_input_for_fields(KeyCode::Enter, std::nullopt);
    EXPECT_EQ(game.game_state, client::GameState::Handshaking);
    EXPECT_EQ(game.config.server_addr, "127.0.0.1:27015");
}

}  // namespace settings_menu_test
