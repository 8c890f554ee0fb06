// Window and input events on a windowless client record: routing by state,
// key binds with held input, and the in-game keys and buttons.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>

#include "client/core/game_struct.hpp"
#include "client/input/game_input.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_audio.hpp"
#include "client/tests/support/fake_server.hpp"
#include "client/tests/support/fake_window.hpp"
#include "foundation/log/log.hpp"
#include "game/input_trace.hpp"

namespace game_input_test {

using client::GameState;
using client::HeldBind;
using client::SpectatorMode;
using quarn::ElementState;
using quarn::KeyCode;
using quarn::OsEvent;
using quarn::WindowEvent;
using game::protocol::messages::ClientMessage;

// The text is what the key types and is separate from the key itself. Without it the event can
// drive binds but adds nothing to a text field, which is why the fixture has both tap and type.
OsEvent key_event(KeyCode k, bool pressed, std::optional<std::string> text = std::nullopt) {
    return {WindowEvent{WindowEvent::KeyboardInput{quarn::PhysicalKey::code(k),
                                                   pressed ? ElementState::Pressed : ElementState::Released,
                                                   std::move(text), false}}};
}
// A wheel reports either whole lines or pixels depending on the device, and the two take different
// paths to wheel steps. Both helpers leave the horizontal part at zero.
OsEvent lines(float y) { return {WindowEvent{WindowEvent::MouseWheel{{quarn::MouseScrollDelta::Lines{0.0f, y}}}}}; }
OsEvent pixels(double y) { return {WindowEvent{WindowEvent::MouseWheel{{quarn::MouseScrollDelta::Pixels{0.0, y}}}}}; }
OsEvent motion(double dx, double dy) { return {quarn::DeviceEvent{quarn::DeviceEvent::MouseMotion{dx, dy}}}; }
OsEvent cursor(double x, double y) { return {WindowEvent{WindowEvent::CursorMoved{x, y}}}; }
OsEvent button(quarn::MouseButton b, bool pressed) {
    return {WindowEvent{WindowEvent::MouseInput{b, 0, pressed ? ElementState::Pressed : ElementState::Released}}};
}
OsEvent resized(std::uint32_t w, std::uint32_t h) { return {WindowEvent{WindowEvent::Resized{w, h}}}; }

// A game made by default construction, with the fixture's services put in and the state set
// straight to Playing. This skips the command line and the handshake, so a test starts with
// in-game keys live and no connection until it calls connect.
struct InputFixture : game_test_support::GameFixture {
    client::Game game;
    InputFixture() {
        game.services = services();
        game.game_state = GameState::Playing;
    }
    // The null pointers stand for no window, so events sent this way change the game record alone.
    // Tests that look at cursor grabs call route_os_event themselves with a fake window.
    void send(const OsEvent& e) { game.route_os_event(e, nullptr, nullptr); }
    void tap(KeyCode k, bool pressed) { send(key_event(k, pressed)); }
    void type(KeyCode k, std::string text) { send(key_event(k, true, std::move(text))); }
    // A connection to a fake server on loopback; its Connect is read away.
    void connect() {
        // The server has to exist first, because the request needs its address.
        server.emplace();
        client::ConnectRequest request;
        request.server_address = server->address();
        request.player_name = "me";
        game.network = client::NetworkClient::connect(request).value();
        (void)server->receive();
    }
    // What reached the server since the last look, reliable envelopes opened.
    std::vector<ClientMessage> sent() {
        std::vector<ClientMessage> out;
        if (!server) return out;  // nothing can have been sent before connect()
        // Receiving also empties the queue, so a later call returns just the newer messages. Tests
        // rely on this when they expect nothing after an earlier check.
        for (ClientMessage& m : server->receive()) {
            if (auto* r = std::get_if<ClientMessage::Reliable>(&m)) {
                // The inner message is taken out so that tests can compare with the plain message
                // and need not care which ones travel in a reliable envelope.
                out.push_back(*r->inner);
            } else {
                out.push_back(std::move(m));
            }
        }
        return out;
    }
    std::optional<client_test_support::FakeServer> server;
    // Scoreboard rows carry player ids, while voice overrides are kept under the client id string.
    // This entry is the link between them.
    void add_peer(std::uint32_t id, std::string client_id) { game.peer_client_ids[game::PlayerId{id}] = client_id; }
};

// --- Held movement, latch and last-pressed pairs -----------------------------

TEST(GameInputBinds, TapBetweenTicksLatchesAndReleases) {
    // Press and release both arrive before a tick runs. The held flag is already false by then, so
    // without the latch the tap would be lost; the latch keeps it until a tick can read it.
    InputFixture f;
    f.tap(KeyCode::KeyW, true);
    f.tap(KeyCode::KeyW, false);
    EXPECT_TRUE(f.game.input_press_latch.forward);
    EXPECT_FALSE(f.game.input.forward);
    EXPECT_EQ(f.game.socd_fb_last, HeldBind::Forward);
}

TEST(GameInputBinds, LastPressedOfEachPairIsRecordedOnPressesOnly) {
    InputFixture f;
    f.tap(KeyCode::KeyA, true);
    f.tap(KeyCode::KeyD, true);
    EXPECT_EQ(f.game.socd_lr_last, HeldBind::Right);
    EXPECT_TRUE(f.game.input.left);
    EXPECT_TRUE(f.game.input.right);
    f.tap(KeyCode::KeyD, false);
    // Releasing D does not hand the pair back to A, even though A is still down. The record says
    // which of the two was pressed last, and the held flags say what is down now.
    EXPECT_EQ(f.game.socd_lr_last, HeldBind::Right);
    EXPECT_TRUE(f.game.input.left);
    EXPECT_FALSE(f.game.input.right);
    f.tap(KeyCode::KeyS, true);
    f.tap(KeyCode::KeyW, true);
    EXPECT_EQ(f.game.socd_fb_last, HeldBind::Forward);
}

TEST(GameInputBinds, AKeyBoundTwiceReachesOnlyTheFirstRule) {
    InputFixture f;
    // Jump is already on Space, so the key now has two binds. The jump rule is checked first and
    // ends the search, which leaves reload untouched.
    f.game.settings.key_reload = "Space";
    f.tap(KeyCode::Space, true);
    EXPECT_TRUE(f.game.input.jump);
    EXPECT_TRUE(f.game.input_press_latch.jump);
    EXPECT_FALSE(f.game.input.reload);
}

TEST(GameInputBinds, HeldBindMatchesInOrder) {
    client::GameSettings s;
    game::player::PlayerInput in;
    EXPECT_EQ(client::game_input::apply_held_player_input_bind(s, "ShiftLeft", true, in), HeldBind::Walk);
    EXPECT_TRUE(in.walk);
    // No value means that the name is not a held bind, and the caller can go on to look for
    // another action.
    EXPECT_EQ(client::game_input::apply_held_player_input_bind(s, "KeyR", true, in), std::nullopt);
    // Binds are compared as names, so a wheel direction can stand where a key name would.
    s.key_jump = "MouseWheelDown";
    EXPECT_EQ(client::game_input::apply_held_player_input_bind(s, "MouseWheelDown", true, in), HeldBind::Jump);
    EXPECT_TRUE(in.jump);
}

// An overlay key turns its own overlay on and off, and pressing another overlay's key replaces the
// open one instead of adding to it. The release at the end must do nothing, or an overlay would
// vanish as soon as the key came up.
TEST(GameInputBinds, OverlaysOneAtATime) {
    InputFixture f;
    f.game.dispatch_bound_input_event("F4", true);
    EXPECT_EQ(f.game.active_overlay, client::DebugOverlay::Net);
    f.game.dispatch_bound_input_event("F4", true);
    EXPECT_EQ(f.game.active_overlay, client::DebugOverlay::None);
    f.game.dispatch_bound_input_event("F4", true);
    f.game.dispatch_bound_input_event("F5", true);
    EXPECT_EQ(f.game.active_overlay, client::DebugOverlay::Combat);
    EXPECT_TRUE(f.game.overlay_dirty);
    f.game.dispatch_bound_input_event("F5", false);
    EXPECT_EQ(f.game.active_overlay, client::DebugOverlay::Combat);
}

// The same bind can act or be ignored depending on the round phase and on whether the client is an
// observer. Each row checks the chat, the buy menu and the team together, so an action that leaks
// into another part of the state shows as well. A Spectator who switches team goes to Red.
TEST(GameInputBinds, ActionsByPhaseAndRole) {
    struct Case {
        const char* what;
        const char* bind;
        client::GamePhase phase;
        bool observer;
        bool chat_open_after;
        bool buy_open_after;
        game::Team team_after;
    };
    using client::GamePhase;
    using game::Team;
    const Case cases[] = {
        {"chat", "KeyT", GamePhase::Playing, false, true, false, Team::Spectator},
        {"observer chat", "KeyT", GamePhase::Playing, true, false, false, Team::Spectator},
        {"observer team chat", "KeyU", GamePhase::Playing, true, false, false, Team::Spectator},
        {"buy menu in buy phase", "KeyB", GamePhase::BuyPhase, false, false, true, Team::Spectator},
        {"buy menu mid-round", "KeyB", GamePhase::Playing, false, false, false, Team::Spectator},
        {"team switch", "F2", GamePhase::Playing, false, false, false, Team::Red},
        {"observer team switch", "F2", GamePhase::Playing, true, false, false, Team::Spectator},
        {"ready outside warmup", "F1", GamePhase::Playing, false, false, false, Team::Spectator},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputFixture f;
        f.game.game_phase = c.phase;
        f.game.observer = c.observer;
        // The bind is dispatched by name, past the event routing, so the rows test the action and
        // not the way a key reaches it.
        f.game.dispatch_bound_input_event(c.bind, true);
        EXPECT_EQ(f.game.chat_input_active, c.chat_open_after);
        EXPECT_EQ(f.game.buy_menu_open, c.buy_open_after);
        EXPECT_EQ(f.game.local_team, c.team_after);
    }
}

// The interact key acts on release, because while it is down it can form a chord with a click. A
// plain press and release sends the pickup; if a click used the key in between, the release must
// send nothing.
TEST(GameInputBinds, InteractReleasePicksUpUnlessAChordTookIt) {
    InputFixture f;
    f.connect();
    f.game.pickup_target = 7;
    f.tap(KeyCode::KeyE, true);
    EXPECT_TRUE(f.game.input.use_key);
    f.tap(KeyCode::KeyE, false);
    EXPECT_FALSE(f.game.input.use_key);
    EXPECT_EQ(f.sent(), (std::vector<ClientMessage>{ClientMessage::PickupWeapon{7, 0}}));
    f.tap(KeyCode::KeyE, true);
    // Set between press and release, which is where a click during the hold would set it.
    f.game.use_chord_clicked = true;
    f.tap(KeyCode::KeyE, false);
    EXPECT_TRUE(f.sent().empty());
}

TEST(GameInputBinds, TeamSwitchIsSentWhenConnected) {
    InputFixture f;
    f.connect();
    // Starting from Red the switch goes to Blue. The local team changes at once and the same
    // choice is sent to the server.
    f.game.local_team = game::Team::Red;
    f.tap(KeyCode::F2, true);
    EXPECT_EQ(f.game.local_team, game::Team::Blue);
    EXPECT_EQ(f.sent(), (std::vector<ClientMessage>{ClientMessage::ChangeTeam{game::Team::Blue}}));
}

TEST(GameInputBinds, PushToTalkFollowsTheKeyWhenNoMicrophoneOpens) {
    InputFixture f;
    // A host that was given no devices, so opening the microphone fails.
    fake_audio::FakeHost no_devices;
    f.game.services.audio_host = &no_devices;
    quarn::log::Capture capture;
    f.tap(KeyCode::KeyF, true);
    EXPECT_TRUE(f.game.ptt_held);
    // The failure is confined to the capture. The encoder is still created, the held flag still
    // follows the key, and the reason is logged as text.
    EXPECT_FALSE(f.game.voice_capture.has_value());
    EXPECT_TRUE(f.game.voice_encoder.has_value());
    EXPECT_TRUE(capture.contains("voice capture failed: "));
    f.tap(KeyCode::KeyF, false);
    EXPECT_FALSE(f.game.ptt_held);
}

TEST(GameInputBinds, TraceOnlyWhenTheVariableIsExactlyOne) {
    ::setenv("TARVEX_INPUT_TRACE", "true", 1);
    // The value is "true", not "1", and must leave the trace off. The key press below then checks
    // the same thing through the log.
    EXPECT_FALSE(game::input_trace_enabled());
    InputFixture f;
    quarn::log::Capture capture;
    f.tap(KeyCode::KeyA, true);
    EXPECT_FALSE(capture.contains("INPUT_TRACE"));
}

// --- Routing ------------------------------------------------------------------

TEST(GameInputRouting, PixelWheelKeepsItsRemainder) {
    InputFixture f;
    f.send(pixels(4));
    f.send(pixels(4));
    EXPECT_TRUE(f.game.wheel_pulse_queue.empty());
    f.send(pixels(4));
    // The pixels add up to 4, 8 and 12, and a step takes 10. The third event therefore gives one
    // step, queued as a press and a release, and leaves 2 behind.
    ASSERT_EQ(f.game.wheel_pulse_queue.size(), 2u);
    EXPECT_EQ(f.game.wheel_pulse_queue[0], std::tuple(std::string("MouseWheelUp"), true));
    EXPECT_EQ(f.game.wheel_pulse_queue[1], std::tuple(std::string("MouseWheelUp"), false));
    EXPECT_FLOAT_EQ(f.game.wheel_pixel_accum_y, 2.0f);
    f.send(pixels(-25));
    // The remainder counts against the new direction: 2 - 25 is -23, which makes two steps down
    // and leaves -3. Dropping the remainder on a change of direction would give -5.
    EXPECT_FLOAT_EQ(f.game.wheel_pixel_accum_y, -3.0f);
}

// Lines are rounded to whole steps and a step queues two entries, press and release. So 0.3 gives
// nothing and -2.6 gives three steps down, or 6 entries. The 20 lines stop at 16 steps, or 32
// entries, so one large event cannot flood the queue.
TEST(GameInputRouting, LineWheelRoundsItsSteps) {
    struct Case {
        float y;
        std::size_t entries;
        const char* name;
    };
    const Case cases[] = {{0.3f, 0, ""}, {-2.6f, 6, "MouseWheelDown"}, {1.0f, 2, "MouseWheelUp"}, {20.0f, 32, "MouseWheelUp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        InputFixture f;
        f.send(lines(c.y));
        ASSERT_EQ(f.game.wheel_pulse_queue.size(), c.entries);
        // An empty queue has no first entry to name.
        if (c.entries) {
            EXPECT_EQ(std::get<0>(f.game.wheel_pulse_queue[0]), c.name);
        }
    }
}

TEST(GameInputRouting, WheelIgnoredWhileScripted) {
    InputFixture f;
    // A set scenario marks the run as scripted, and wheel input from outside must not mix with the
    // script.
    f.game.config.test_scenario = "x";
    f.send(lines(1));
    EXPECT_TRUE(f.game.wheel_pulse_queue.empty());
}

TEST(GameInputRouting, EscapePausesWithNothingOpenAlsoWhileSpectating) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*set)(client::Game&);
        bool pauses;
    };
    const Case cases[] = {
        {"nothing open", [](client::Game&) {}, true},
        {"buy menu", [](client::Game& g) { g.buy_menu_open = true; }, false},
        {"chat", [](client::Game& g) { g.chat_input_active = true; }, false},
        {"console", [](client::Game& g) { g.console_open = true; }, false},
        {"dead, on the death camera", [](client::Game& g) { g.spectator_mode = SpectatorMode::DeathCam; }, true},
        {"dead, following a player", [](client::Game& g) { g.spectator_mode = SpectatorMode::FollowPlayer; }, true},
        {"free camera", [](client::Game& g) { g.spectator_mode = SpectatorMode::FreeRoam; }, true},
        {"observer",
         [](client::Game& g) {
             g.observer = true;
             g.spectator_mode = SpectatorMode::FollowPlayer;
         },
         true},
        {"scripted", [](client::Game& g) { g.config.test_scenario = "x"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputFixture f;
        c.set(f.game);
        // A movement key is held first, so a row that pauses can show that both the held flag and
        // the latch are cleared. Otherwise the player could keep walking, as the release would
        // arrive while the menu has the keys.
        f.tap(KeyCode::KeyW, true);
        f.game.cursor_grabbed = true;
        f.tap(KeyCode::Escape, true);
        // Both sides are booleans, so a row that must not pause fails if it does, and the other
        // way round.
        EXPECT_EQ(f.game.game_state == GameState::MainMenu, c.pauses);
        if (c.pauses) {
            EXPECT_FALSE(f.game.input.forward);
            EXPECT_FALSE(f.game.input_press_latch.forward);
            // With no connection there is no match to return to, so the menu starts on Play. The
            // connected case below starts on Resume.
            EXPECT_EQ(f.game.main_menu_selection, client::MainMenuOption::Play);
        }
    }
    InputFixture connected;
    connected.connect();
    connected.tap(KeyCode::Escape, true);
    EXPECT_EQ(connected.game.main_menu_selection, client::MainMenuOption::Resume);
    // RESUME goes back to the same view.
    for (const SpectatorMode mode : {SpectatorMode::DeathCam, SpectatorMode::FollowPlayer, SpectatorMode::FreeRoam}) {
        InputFixture watching;
        watching.connect();
        watching.game.spectator_mode = mode;
        watching.game.spectated_player_id = game::PlayerId{4};
        watching.tap(KeyCode::Escape, true);
        // These two stop the test early, because Enter acts on whatever is selected and would
        // otherwise test another menu entry.
        ASSERT_EQ(watching.game.game_state, GameState::MainMenu);
        ASSERT_EQ(watching.game.main_menu_selection, client::MainMenuOption::Resume);
        watching.tap(KeyCode::Enter, true);
        EXPECT_EQ(watching.game.game_state, GameState::Playing);
        EXPECT_EQ(watching.game.spectator_mode, mode);
        EXPECT_EQ(watching.game.spectated_player_id, game::PlayerId{4});
    }
    InputFixture buying;
    buying.game.buy_menu_open = true;
    buying.tap(KeyCode::Escape, true);
    // With a menu open Escape closes that menu, and the table above shows that the same press does
    // not pause.
    EXPECT_FALSE(buying.game.buy_menu_open);
}

// Raw motion turns the view only when the game is in play, the cursor is grabbed and the console
// is closed. One row fulfils the three conditions, and the other rows break one at a time, so a
// failing row names the missing check.
TEST(GameInputRouting, RawMotionOnlyWhileGrabbedInPlay) {
    struct Case {
        const char* what;
        GameState state;
        bool grabbed;
        bool console;
        bool counts;
    };
    const Case cases[] = {
        {"grabbed", GameState::Playing, true, false, true},
        {"not grabbed", GameState::Playing, false, false, false},
        {"console open", GameState::Playing, true, true, false},
        {"main menu", GameState::MainMenu, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputFixture f;
        f.game.game_state = c.state;
        f.game.cursor_grabbed = c.grabbed;
        f.game.console_open = c.console;
        f.send(motion(3.0, -2.0));
        // The delta passes through with its sign and size unchanged; sensitivity is not applied at
        // this point.
        EXPECT_EQ(f.game.input.mouse_delta.x, c.counts ? 3.0f : 0.0f);
        EXPECT_EQ(f.game.input.mouse_delta.y, c.counts ? -2.0f : 0.0f);
    }
}

TEST(GameInputRouting, FocusGrabsAndReleasesOnlyInPlay) {
    InputFixture f;
    client_test_support::FakeWindow window;
    const OsEvent lost{WindowEvent{WindowEvent::Focused{false}}};
    const OsEvent gained{WindowEvent{WindowEvent::Focused{true}}};
    f.game.game_state = GameState::MainMenu;
    // The flag is set although the menu is showing, so that a focus handler without a state check
    // would release the cursor and be noticed.
    f.game.cursor_grabbed = true;
    f.game.route_os_event(lost, &window, nullptr);
    EXPECT_TRUE(window.grabs.empty());
    EXPECT_TRUE(f.game.cursor_grabbed);

    f.game.game_state = GameState::Playing;
    f.game.route_os_event(lost, &window, nullptr);
    EXPECT_EQ(window.grabs, std::vector{quarn::CursorGrabMode::None});
    EXPECT_EQ(window.cursor_visible, std::vector{true});
    EXPECT_FALSE(f.game.cursor_grabbed);

    window.grabs.clear();
    // The fake window now refuses to lock the cursor. The game tries Locked first and then settles
    // for Confined, and that still counts as grabbed.
    window.refused_grabs[quarn::CursorGrabMode::Locked] = true;
    f.game.route_os_event(gained, &window, nullptr);
    EXPECT_EQ(window.grabs, (std::vector{quarn::CursorGrabMode::Locked, quarn::CursorGrabMode::Confined}));
    EXPECT_TRUE(f.game.cursor_grabbed);

    // Escape pauses and lets the cursor go.
    window.grabs.clear();
    f.game.route_os_event(key_event(KeyCode::Escape, true), &window, nullptr);
    // Comparing the whole list also shows that the cursor was let go just once.
    EXPECT_EQ(window.grabs, std::vector{quarn::CursorGrabMode::None});
    EXPECT_FALSE(f.game.cursor_grabbed);
}

TEST(GameInputRouting, ResizeRemembersOnlyRealWindowedSizes) {
    InputFixture f;
    f.game.settings.window_mode = client::WindowMode::Windowed;
    // An empty size is not a real window size and must not replace the stored one, which is still
    // the default 1920x1080.
    f.send(resized(0, 0));
    EXPECT_EQ(f.game.settings.resolution, (client::SizePair{1920, 1080}));
    f.send(resized(800, 600));
    EXPECT_EQ(f.game.settings.resolution, (client::SizePair{800, 600}));
    f.game.settings.window_mode = client::WindowMode::Borderless;
    // The mode is Borderless now, so this size is not the user's windowed choice. Storing it would
    // lose the 800x600 to go back to.
    f.send(resized(640, 480));
    EXPECT_EQ(f.game.settings.resolution, (client::SizePair{800, 600}));
}

// A first launch straight into a map opens the name prompt for the menu;
// in play the keys move the player, and back at the menu the prompt takes
// them again.
TEST(GameInputRouting, TheStartUpNamePromptWaitsForTheMenu) {
    InputFixture f;
    // The three flags that construction sets together when it asks for a name; here they are set
    // while the game is already in play.
    f.game.text_input_active = f.game.editing_player_name = f.game.force_name_entry = true;
    f.type(KeyCode::KeyW, "w");
    EXPECT_TRUE(f.game.input.forward);
    EXPECT_EQ(f.game.text_input_buffer, "");
    // Released again before the state changes, so that the last check below can blame a true
    // forward flag on the typed key alone.
    f.tap(KeyCode::KeyW, false);
    f.tap(KeyCode::Enter, true);
    // Enter in play must not confirm the prompt, or an empty name could be accepted before the
    // player has seen the field.
    EXPECT_TRUE(f.game.force_name_entry);
    f.game.game_state = GameState::MainMenu;
    f.type(KeyCode::KeyW, "w");
    EXPECT_EQ(f.game.text_input_buffer, "w");
    EXPECT_FALSE(f.game.input.forward);
}

TEST(GameInputRouting, ControlCharactersAreNotTyped) {
    // Besides tab and newline this has delete, which lies above the printable ASCII range, and
    // U+0085, a control character that takes two bytes in UTF-8. A test on single bytes below a
    // space would let both through.
    for (const char* text : {"\t", "\n", "\x7f", "\xc2\x85"}) {
        InputFixture f;
        f.game.console_open = true;
        f.type(KeyCode::KeyA, text);
        EXPECT_EQ(f.game.console_input, "") << int(text[0]);
    }
    InputFixture f;
    f.game.console_open = true;
    f.type(KeyCode::KeyA, "\xc3\xa9x");
    // One key press adds one character, so the x is dropped. The character that stays is two bytes
    // long and has to be kept whole.
    EXPECT_EQ(f.game.console_input, "\xc3\xa9");
}

// The drag over a scoreboard row: a press starts it, cursor moves set the
// volume, and the release saves or toggles mute.
TEST(GameInputRouting, VoiceDragVolumes) {
    struct Case {
        double dy;
        bool moved;
        std::optional<float> stored;
    };
    // A pixel upward adds 0.01 to a volume of 1, and movement counts as a drag from 5 pixels on.
    // At -5 the result 1.05 snaps back to 1, which is the default, so the drag has moved but
    // stores nothing. At -6 it is 1.06 and is stored; at 97 down it is 0.03.
    const Case cases[] = {{-3, false, std::nullopt}, {-5, true, std::nullopt}, {-6, true, 1.06f}, {-50, true, 1.5f}, {97, true, 0.03f},
                          {4, false, std::nullopt},   {-4, false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy);
        InputFixture f;
        f.add_peer(3, "peer");
        f.game.tab_held = true;
        f.game.cursor_screen_pos = {50.0f, 100.0f};
        // The row covers x from 0 to 200 and y from 90 to 110, so the cursor at (50, 100) is on
        // it.
        f.game.scoreboard_row_hits.push_back({game::PlayerId{3}, 0.0f, 90.0f, 200.0f, 20.0f});
        f.send(button(quarn::MouseButton::Left, true));
        ASSERT_TRUE(f.game.voice_drag.has_value());
        f.send(cursor(50, 100 + c.dy));
        EXPECT_EQ(f.game.voice_drag->moved, c.moved);
        // A reference into the settings, so the checks after the release see the map as it is
        // then.
        const auto& overrides = f.game.settings.voice_player_overrides;
        if (c.stored) {
            ASSERT_EQ(overrides.count("peer"), 1u);
            EXPECT_FLOAT_EQ(overrides.at("peer").volume, *c.stored);
        } else {
            EXPECT_EQ(overrides.count("peer"), 0u);
        }
        f.send(button(quarn::MouseButton::Left, false));
        EXPECT_FALSE(f.game.voice_drag.has_value());
        // A click without a move toggles mute instead.
        EXPECT_EQ(overrides.count("peer") && overrides.at("peer").muted, !c.moved);
    }
}

TEST(GameInputRouting, VoiceVolumeNormalisation) {
    struct Case {
        float in;
        float out;
    };
    // The value is held between 0 and 2, pulled to exactly 1 when it is within 0.05 of it, and
    // otherwise rounded to two decimals. So 0.955 and 1.05 both become 1, while 1.06 is just
    // outside and stays; 0.125 rounds up to 0.13.
    const Case cases[] = {{2.5f, 2.0f}, {-1.0f, 0.0f}, {0.955f, 1.0f}, {1.05f, 1.0f}, {1.06f, 1.06f}, {0.034f, 0.03f}, {0.125f, 0.13f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(client::game_input::normalize_voice_volume(c.in), c.out) << c.in;
}

TEST(GameInputRouting, WheelStepsStopAtTheTop) {
    std::map<std::string, client::PlayerVoiceOverride> overrides{{"peer", {false, 1.95f}}};
    // 1.95 + 0.1 would be 2.05 and is cut to 2. The next call asks for 2.1 and must stay there, so
    // repeated steps cannot build up an excess.
    EXPECT_FLOAT_EQ(client::game_input::set_voice_override_volume(overrides, "peer", 1.95f + 0.1f), 2.0f);
    EXPECT_FLOAT_EQ(client::game_input::set_voice_override_volume(overrides, "peer", 2.0f + 0.1f), 2.0f);
    EXPECT_FLOAT_EQ(overrides.at("peer").volume, 2.0f);
    EXPECT_FLOAT_EQ(client::game_input::set_voice_override_volume(overrides, "peer", 1.04f), 1.0f);
    // 1.04 snaps to 1, and an unmuted player at volume 1 needs no override, so the entry is
    // removed instead of stored as a default.
    EXPECT_TRUE(overrides.empty());
}

TEST(GameInputRouting, DragOfAMutedPlayerKeepsItsOverride) {
    InputFixture f;
    f.add_peer(3, "peer");
    // Muted and at half volume, so the drag starts from 0.5 and not from 1.
    f.game.settings.voice_player_overrides["peer"] = {true, 0.5f};
    f.game.tab_held = true;
    f.game.cursor_screen_pos = {5.0f, 5.0f};
    f.game.scoreboard_row_hits.push_back({game::PlayerId{3}, 0.0f, 0.0f, 10.0f, 10.0f});
    f.send(button(quarn::MouseButton::Left, true));
    EXPECT_FLOAT_EQ(f.game.voice_drag->initial_volume, 0.5f);
    // From y 5 to -45 is 50 pixels up, which adds 0.5. The position is outside the window, and a
    // drag must go on there.
    f.send(cursor(5, -45));
    EXPECT_FLOAT_EQ(f.game.settings.voice_player_overrides.at("peer").volume, 1.0f);
    // The volume is back at the default, which would remove the entry of an unmuted player. Here
    // the entry also holds the mute, so it has to stay.
    EXPECT_TRUE(f.game.settings.voice_player_overrides.at("peer").muted);
}

// --- In-game keys -------------------------------------------------------------

TEST(GameInputKeys, MapVoteDigits) {
    InputFixture f;
    f.game.map_vote_active = true;
    f.game.map_vote_maps = {"a", "b", "c"};
    // The fourth digit has no map among three and must be ignored instead of storing an index past
    // the end.
    f.tap(KeyCode::Digit4, true);
    EXPECT_TRUE(f.game.my_map_vote.empty());
    f.tap(KeyCode::Digit1, true);
    // Votes are stored as zero-based indices, so digit 1 is map 0. The same digit again takes the
    // vote back.
    EXPECT_TRUE(f.game.my_map_vote.contains(0));
    f.tap(KeyCode::Digit1, true);
    EXPECT_TRUE(f.game.my_map_vote.empty());
    f.game.map_vote_maps.resize(10, "m");
    f.connect();
    // Digit 0 stands for the tenth map, index 9, which exists now that the list has been filled up
    // to ten.
    f.tap(KeyCode::Digit0, true);
    EXPECT_TRUE(f.game.my_map_vote.contains(9));
    EXPECT_EQ(f.sent(), (std::vector<ClientMessage>{ClientMessage::MapVote{9, true}}));
}

TEST(GameInputKeys, ConsoleOpensClearsInputAndTakesKeys) {
    InputFixture f;
    f.tap(KeyCode::KeyW, true);
    // The key that opens the console brings its own text with it. That backtick must not land in
    // the input line, and the check for "h" further down would show it.
    f.type(KeyCode::Backquote, "`");
    EXPECT_TRUE(f.game.console_open);
    EXPECT_FALSE(f.game.input.forward);
    EXPECT_FALSE(f.game.input_press_latch.forward);
    ASSERT_EQ(f.game.console_log.size(), 1u);
    EXPECT_EQ(f.game.console_log[0], "dev console \u2014 `help`, or `list grenade` to see grenade knobs. Backtick closes.");
    // Releases are ignored while it is open.
    f.tap(KeyCode::KeyW, false);
    f.type(KeyCode::KeyH, "h");
    f.type(KeyCode::KeyE, "e");
    f.type(KeyCode::Backspace, "\b");
    // Backspace arrives with a control character as its text. It removes the e and its own text is
    // not typed.
    EXPECT_EQ(f.game.console_input, "h");
    f.tap(KeyCode::Escape, true);
    EXPECT_FALSE(f.game.console_open);
    EXPECT_EQ(f.game.console_input, "");
    // Escape was used up by closing the console, so the same press must not pause the game as
    // well.
    EXPECT_EQ(f.game.game_state, GameState::Playing);
}

TEST(GameInputKeys, ConsoleInputLimitAndEnterWithSuggestions) {
    InputFixture f;
    f.game.console_open = true;
    // One more than the limit, so the last character has to be refused.
    for (int i = 0; i < 201; ++i) f.type(KeyCode::KeyX, "x");
    EXPECT_EQ(f.game.console_input.size(), 200u);
    f.game.console_input = "help";
    f.tap(KeyCode::Enter, true);
    // The first Enter takes the suggestion and adds a space, without running anything; the log is
    // still empty. The second Enter runs the line, and the history keeps it without the trailing
    // space.
    EXPECT_EQ(f.game.console_input, "help ");
    EXPECT_TRUE(f.game.console_log.empty());
    f.tap(KeyCode::Enter, true);
    EXPECT_EQ(f.game.console_input, "");
    EXPECT_EQ(f.game.console_history, std::vector<std::string>{"help"});
    EXPECT_EQ(f.game.console_log.size(), 3u);
}

TEST(GameInputKeys, ChatLine) {
    InputFixture f;
    f.tap(KeyCode::KeyW, true);
    f.tap(KeyCode::KeyT, true);
    ASSERT_TRUE(f.game.chat_input_active);
    f.type(KeyCode::KeyH, "h");
    f.type(KeyCode::KeyI, "i");
    // The T that opened the line is not part of the text.
    EXPECT_EQ(f.game.chat_input_buffer, "hi");
    // A release reaches the binds.
    f.tap(KeyCode::KeyW, false);
    // W went down before the chat opened. If its release were swallowed by the text field, the
    // player would walk on until the key was pressed again.
    EXPECT_FALSE(f.game.input.forward);
    // One short of the limit: the first b fits and makes 100, the second is dropped, and the sent
    // message ends in a single b.
    f.game.chat_input_buffer = std::string(99, 'a');
    f.type(KeyCode::KeyB, "b");
    f.type(KeyCode::KeyB, "b");
    EXPECT_EQ(f.game.chat_input_buffer.size(), 100u);
    f.connect();
    f.tap(KeyCode::Enter, true);
    EXPECT_FALSE(f.game.chat_input_active);
    EXPECT_EQ(f.game.chat_input_buffer, "");
    EXPECT_EQ(f.sent(), (std::vector<ClientMessage>{ClientMessage::Chat{std::string(99, 'a') + "b", false}}));
    // An empty line closes without sending.
    f.tap(KeyCode::KeyU, true);
    EXPECT_TRUE(f.game.chat_input_team);
    f.tap(KeyCode::Enter, true);
    EXPECT_FALSE(f.game.chat_input_active);
    EXPECT_TRUE(f.sent().empty());
}

TEST(GameInputKeys, BuyMenuKeys) {
    InputFixture f;
    f.game.buy_menu_open = true;
    // The bind is moved to P, yet B still closes an open menu. It is a fixed key there, whatever
    // the settings say.
    f.game.settings.key_buy_menu = "KeyP";
    f.tap(KeyCode::KeyB, true);
    EXPECT_FALSE(f.game.buy_menu_open);
    f.game.buy_menu_open = true;
    f.tap(KeyCode::ShiftLeft, true);
    EXPECT_TRUE(f.game.shift_held);
    f.connect();
    // Shift with a digit refunds instead of buying, and the slot has to be listed as refundable.
    // The two conditions are set up separately from the buy case below.
    f.game.my_refundable_slots = {5};
    f.tap(KeyCode::Digit5, true);
    // The digit is taken: the bomb slot bind is not reached.
    EXPECT_EQ(f.game.player.weapons.current_slot, game::weapon::WeaponSlot::Knife);
    EXPECT_TRUE(f.game.buy_menu_open);
    EXPECT_EQ(f.sent(), (std::vector<ClientMessage>{ClientMessage::RefundWeapon{5}}));
    // Letting go of shift turns the digits back into purchases.
    f.tap(KeyCode::ShiftLeft, false);
    f.tap(KeyCode::Digit7, true);
    f.tap(KeyCode::Digit1, true);
    // Digit7 is a flashbang (code 7); Digit1, the pistol, is never bought.
    EXPECT_EQ(f.sent(), (std::vector<ClientMessage>{(ClientMessage::BuyWeapon{7, false})}));
    // With the scoreboard held open, a digit must not buy anything, even though the menu is still
    // open.
    f.game.tab_held = true;
    f.tap(KeyCode::Digit6, true);
    EXPECT_TRUE(f.sent().empty());
}

TEST(GameInputKeys, SpectatorKeysAndDirector) {
    InputFixture f;
    f.game.spectator_mode = SpectatorMode::FollowPlayer;
    f.game.observer = true;
    quarn::log::Capture capture;
    // The director starts out automatic, so the first R switches to manual and the second switches
    // back, which also sets the dwell timer to 8 seconds. The observer ends in the free camera.
    f.tap(KeyCode::KeyR, true);
    EXPECT_FALSE(f.game.director_auto);
    EXPECT_TRUE(capture.contains("Camera director: MANUAL"));
    f.tap(KeyCode::KeyR, true);
    EXPECT_TRUE(f.game.director_auto);
    EXPECT_FLOAT_EQ(f.game.director_dwell_timer, 8.0f);
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FreeRoam);
    f.tap(KeyCode::KeyW, true);
    EXPECT_TRUE(f.game.input.forward);
    f.tap(KeyCode::Tab, true);
    EXPECT_TRUE(f.game.tab_held);
    // Observers cannot chat, and that must also hold when the key comes through the normal
    // routing.
    f.tap(KeyCode::KeyT, true);
    EXPECT_FALSE(f.game.chat_input_active);
}

TEST(GameInputKeys, SpectatorClicks) {
    InputFixture f;
    f.game.spectator_mode = SpectatorMode::FollowPlayer;
    f.game.observer = true;
    // For an observer following a player, a click is a camera command: it takes over from the
    // director and must not reach the fire flag.
    f.send(button(quarn::MouseButton::Left, true));
    EXPECT_FALSE(f.game.input.fire);
    EXPECT_FALSE(f.game.director_auto);
    f.game.spectator_mode = SpectatorMode::FreeRoam;
    // Set by hand so that the release has something to clear. If releases were ignored in the free
    // camera, a button held when that mode began would leave the flag stuck.
    f.game.input.fire = true;
    f.send(button(quarn::MouseButton::Left, true));
    EXPECT_TRUE(f.game.input.fire);
    f.send(button(quarn::MouseButton::Left, false));
    EXPECT_FALSE(f.game.input.fire);
}

TEST(GameInputKeys, ScoreboardHitsInOrder) {
    InputFixture f;
    f.add_peer(1, "one");
    f.game.tab_held = true;
    // Exactly the top left corner of the mute box, which counts as inside.
    f.game.cursor_screen_pos = {10.0f, 10.0f};
    // Mute first: a row under the same point is not reached.
    f.game.scoreboard_mute_hits.push_back({game::PlayerId{1}, 10.0f, 10.0f, 5.0f, 5.0f});
    f.game.scoreboard_row_hits.push_back({game::PlayerId{1}, 0.0f, 0.0f, 100.0f, 100.0f});
    f.send(button(quarn::MouseButton::Left, true));
    EXPECT_TRUE(f.game.settings.voice_player_overrides.at("one").muted);
    EXPECT_FALSE(f.game.voice_drag.has_value());
    // Half-open: the right and bottom edges are outside.
    f.game.cursor_screen_pos = {15.0f, 12.0f};
    f.send(button(quarn::MouseButton::Left, true));
    EXPECT_TRUE(f.game.voice_drag.has_value());
}

TEST(GameInputKeys, FireAndSniperZoom) {
    InputFixture f;
    f.send(button(quarn::MouseButton::Left, true));
    EXPECT_TRUE(f.game.input.fire);
    f.send(button(quarn::MouseButton::Left, false));
    EXPECT_FALSE(f.game.input.fire);

    auto& weapons = f.game.player.weapons;
    weapons.primary = game::weapon::Weapon(game::weapon::WeaponType::Sniper);
    // Right-click zooms because the weapon in hand is the sniper, so both the weapon and the slot
    // have to be set.
    weapons.current_slot = game::weapon::WeaponSlot::Primary;
    f.send(button(quarn::MouseButton::Right, true));
    EXPECT_TRUE(f.game.input.secondary_fire);
    EXPECT_TRUE(f.game.is_zoomed);
    EXPECT_TRUE(f.game.pending_zoom_sound);
    // There is no connection yet, so the zoom works locally and nothing is sent.
    EXPECT_TRUE(f.sent().empty());
    f.connect();
    f.send(button(quarn::MouseButton::Right, false));
    f.send(button(quarn::MouseButton::Right, true));
    // Zoom toggles on a press and does not depend on holding: the release before it changed
    // nothing, and this second press turns it off. Leaving the zoom sends its sound too, once.
    EXPECT_FALSE(f.game.is_zoomed);
    EXPECT_EQ(f.sent(), (std::vector<ClientMessage>{ClientMessage::PlaySound{game::protocol::messages::PlayerSoundType::Zoom}}));
    f.send(button(quarn::MouseButton::Right, false));
    EXPECT_FALSE(f.game.input.secondary_fire);

    weapons.offhand = game::weapon::Weapon(game::weapon::WeaponType::Pistol);
    // The sniper is still the primary and still selected, but with an offhand weapon held the
    // right button belongs to that weapon. It fires, and neither zoom nor its sound may follow.
    weapons.offhand_held = true;
    f.send(button(quarn::MouseButton::Right, true));
    EXPECT_TRUE(f.game.input.secondary_fire);
    EXPECT_FALSE(f.game.is_zoomed);
    EXPECT_TRUE(f.sent().empty());
}

// The reload key works only for a client that hosts a map. The first press, without one, must not
// even log; the second, with host_map set, does the reload although no map has been loaded.
TEST(GameInputKeys, ShaderReloadOnlyWhenHosting) {
    InputFixture f;
    quarn::log::Capture capture;
    f.tap(KeyCode::F10, true);
    EXPECT_FALSE(capture.contains("SHADER_RELOAD"));
    f.game.config.host_map = "map.blend";
    // Before any map the reload still reads the map-wide shader's file.
    std::filesystem::create_directories("data/shaders");
    // The shader file is copied from beside the application into the working directory, because
    // the reload looks it up by a relative path.
    std::filesystem::copy_file(std::filesystem::path(CLIENT_APP_PATH).parent_path() / "data/shaders/map_default.ron",
                               "data/shaders/map_default.ron");
    f.tap(KeyCode::F10, true);
    // Both counts are zero because no loaded map has materials to rebuild. The line still has to
    // appear, as it tells the user that the key was taken.
    EXPECT_TRUE(capture.contains("SHADER_RELOAD: 0 custom + 0 map_default in 0.0 ms"));
}

// A scripted run must give the same result each time, so keys and clicks from outside are dropped.
// The audio probe is the exception: F9 starts and stops it, and while it runs a digit picks its
// mode.
TEST(GameInputKeys, ScriptedRunsIgnoreAllButTheProbe) {
    InputFixture f;
    f.game.config.test_scenario = "x";
    f.tap(KeyCode::KeyW, true);
    f.send(button(quarn::MouseButton::Left, true));
    EXPECT_FALSE(f.game.input.forward);
    EXPECT_FALSE(f.game.input.fire);
    f.tap(KeyCode::F9, true);
    ASSERT_TRUE(f.game.spatial_audio_probe.has_value());
    EXPECT_FLOAT_EQ(f.game.spatial_audio_probe->warmup, 0.0f);
    EXPECT_FLOAT_EQ(f.game.spatial_audio_probe->beacon_timer, 1.3f);
    f.tap(KeyCode::Digit3, true);
    // Choosing a mode by digit also switches the probe to manual, so the choice is recorded as the
    // user's.
    EXPECT_TRUE(f.game.spatial_audio_probe->manual);
    EXPECT_EQ(f.game.spatial_audio_probe->mode, client::ProbeMode::ReverbOnly);
    f.tap(KeyCode::F9, true);
    EXPECT_FALSE(f.game.spatial_audio_probe.has_value());
}

}  // namespace game_input_test
