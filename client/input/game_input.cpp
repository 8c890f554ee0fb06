// Window and device events of the game window, routed by the client state:
// raw mouse motion, resize, focus and cursor grab, keys, cursor moves with
// menu hover and the scoreboard's voice drag, the wheel, and mouse buttons.
#include <cmath>
#include <limits>

#include "client/console/console_text.hpp"
#include "client/core/game_struct.hpp"
#include "client/net/log_targets.hpp"
#include "client/test_input/sim_clock.hpp"
#include "client/input/game_input.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/graphics/window.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {
namespace {

constexpr std::string_view LOG_GAME_INPUT = "client::game_input";

using quarn::KeyCode;
using quarn::WindowEvent;

// Playing is outside this set, so an event goes to the menu or to the game, not to both. The
// wheel's switch names three of these states and leaves ServerBrowser to its default branch; a
// state added here needs its own case there.
bool in_menu(GameState s) {
    return s == GameState::MainMenu || s == GameState::SettingsMenu || s == GameState::CrosshairEditor ||
           s == GameState::ServerBrowser;
}

// The player gave up waiting: the connection is dropped (its disconnect
// sent) and the server browser is back.
void cancel_signon(Game& game) {
    quarn::log::info(LOG_GAME_NET, "Sign-on to {} cancelled; back to the server browser", game.config.server_addr);
    game.network.reset();
    game.disconnect_notice.reset();
    game.game_state = GameState::ServerBrowser;
    game.reset_held_input();
    game.input = PlayerInput{};
}

// The typed character: the key text's first character, unless it is a
// control character.
std::optional<char32_t> typed_character(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto c = console::first_code_point(*text);
    // Drops codes below 0x20, DEL and the range up to 0x9F: a text of "\r" starts with 0x0D and
    // gives nothing, while "a" gives 0x61.
    if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return std::nullopt;
    return c;
}

}  // namespace

quarn::GameResult Game::on_os_event(const quarn::OsEvent& event, quarn::PluginContext& context) {
    // On an injected clock each pass of the loop is one frame of its time.
    if (event.as<quarn::OsEvent::AboutToWait>()) test_input::pace_simulated_frame();
    // A window event (exposed, resized, focus) may need the picture again.
    if (event.as<quarn::WindowEvent>() && !event.window<quarn::WindowEvent::RedrawRequested>()) menu_drawn_look.reset();
    // Stays null while the graphics context is in any other state, so route_os_event tests it
    // before each use.
    quarn::Window* window = nullptr;
    if (auto* graphics = std::get_if<quarn::InitializedGraphicsContext>(&context.graphics_context.state))
        window = graphics->window.get();
    quarn::UiContext* ui = nullptr;
    // Takes the first UI context of the pool. With an empty pool ui stays null, and menu hover and
    // menu clicks are skipped.
    for (auto&& [handle, entry] : context.user_interfaces.pairs()) {
        ui = &entry;
        break;
    }
    route_os_event(event, window, ui);
    return {};
}

void Game::release_cursor(quarn::Window& window) {
    (void)window.set_cursor_grab(quarn::CursorGrabMode::None);
    window.set_cursor_visible(true);
    // This flag also gates raw mouse motion: once it is false, moving the freed cursor no longer
    // adds to input.mouse_delta.
    cursor_grabbed = false;
    // Free now: a scoreboard still held would take it back into a grab.
    tab_cursor_unlocked = false;
}

void Game::route_os_event(const quarn::OsEvent& event, quarn::Window* window, quarn::UiContext* ui) {
    // While a test scenario runs, mouse motion, focus changes, Escape and the in-game wheel are
    // ignored here, so that a real device does not disturb the script.
    const bool scripted = config.test_scenario.has_value();

    if (const auto* motion = event.device<quarn::DeviceEvent::MouseMotion>()) {
        if (game_state == GameState::Playing && !console_open && !scripted && cursor_grabbed) {
            // Summed, not assigned, because several motion events can arrive before the input is
            // read: dx of 3 and then 4 leaves 7.
            input.mouse_delta.x += float(motion->dx);
            input.mouse_delta.y += float(motion->dy);
        }
        return;
    }

    if (const auto* resized = event.window<WindowEvent::Resized>()) {
        // A minimised window can report a size of zero, which must not become the stored
        // resolution. Sizes seen outside windowed mode are skipped as well, since they would
        // overwrite the size the user chose for the window.
        if (resized->width != 0 && resized->height != 0 && settings.window_mode == WindowMode::Windowed &&
            !config.background_window && !pending_windowed_resize) {
            const SizePair size{resized->width, resized->height};
            if (settings.resolution != size) settings.resolution = size;
        }
        return;
    }

    if (const auto* focus = event.window<WindowEvent::Focused>()) {
        if (scripted || config.background_window || game_state != GameState::Playing || !window) return;
        if (focus->focused) {
            grab_cursor(*window);
        } else {
            release_cursor(*window);
        }
        return;
    }

    if (const auto* key = event.window<WindowEvent::KeyboardInput>()) {
        const KeyCode* code = key->physical_key.known();
        // A key without a known physical code is dropped even when it carries text.
        if (!code) return;
        const bool pressed = key->state == quarn::ElementState::Pressed;
        const std::optional<char32_t> character = typed_character(key->text);
        // The menus' text fields take keys in the menus only: the start-up name
        // prompt of a first launch straight into a map waits for the menu.
        if (text_input_active && pressed && in_menu(game_state)) {
            process_text_input_for_fields(*code, character);
            return;
        }
        // Spectating pauses too: the dead and observers need the menu as well.
        if (*code == KeyCode::Escape && pressed && game_state == GameState::Playing && !chat_input_active &&
            !console_open && !buy_menu_open && !scripted) {
            game_state = GameState::MainMenu;
            main_menu_confirm.reset();
            main_menu_selection = network ? MainMenuOption::Resume : MainMenuOption::Play;
            reset_held_input();
            if (window) release_cursor(*window);
            return;
        }
        // Returns before the menu branch below; otherwise the same Escape would also reach the
        // server browser that cancel_signon has just switched to.
        if (*code == KeyCode::Escape && pressed && signing_on(game_state) && !scripted) {
            cancel_signon(*this);
            return;
        }
        if (in_menu(game_state)) {
            route_menu_key_input(*code, pressed);
        } else if (game_state == GameState::Playing) {
            process_keyboard_input(*code, pressed, character);
        }
        return;
    }

    if (const auto* moved = event.window<WindowEvent::CursorMoved>()) {
        const float x = float(moved->x);
        const float y = float(moved->y);
        // Stored in every state, before any test, because scoreboard clicks read it while the game
        // is playing.
        cursor_screen_pos = {x, y};
        // While a key bind, a text field or a display change is waiting for the user, moving the
        // mouse must not change the selected row.
        if (in_menu(game_state) && game_state != GameState::SettingsMenu && !waiting_for_keybind &&
            !text_input_active && !pending_display_change && ui) {
            if (const auto action = menu_action_under_cursor(*ui)) {
                if (const auto* row = std::get_if<MainMenuOption>(&*action)) {
                    // The pending confirmation is dropped only when the row changes, so small
                    // movements within one row keep it.
                    if (*row != main_menu_selection) {
                        main_menu_selection = *row;
                        main_menu_confirm.reset();
                    }
                } else if (const auto* row = std::get_if<ServerBrowserOption>(&*action)) {
                    server_browser_selection = *row;
                } else if (const auto* row = std::get_if<CrosshairEditorOption>(&*action)) {
                    crosshair_editor_selection = *row;
                }
            }
        }
        if (voice_drag) {
            // Once set, this stays set even if the cursor comes back, so the release ends a drag
            // and does not toggle the mute.
            if (std::fabs(voice_drag->initial_y - y) > game_input::VOICE_DRAG_THRESHOLD_PX) voice_drag->moved = true;
            // The volume is worked out from where the drag began, not from the last event, so
            // rounding does not add up. Screen y grows downwards: a start at y 400 with volume 1.0
            // gives 1.5 at y 350.
            if (const auto id = peer_client_ids.find(voice_drag->player_id); id != peer_client_ids.end()) {
                game_input::set_voice_override_volume(settings.voice_player_overrides, id->second,
                                                      voice_drag->initial_volume + (voice_drag->initial_y - y) / 100.0f);
            }
        }
        return;
    }

    if (const auto* wheel = event.window<WindowEvent::MouseWheel>()) {
        float steps = 0.0f;
        if (const auto* lines = std::get_if<quarn::MouseScrollDelta::Lines>(&wheel->delta.value)) {
            steps = lines->y;
        } else {
            const auto& pixels = std::get<quarn::MouseScrollDelta::Pixels>(wheel->delta.value);
            // Pixel deltas collect until they make whole notches, and the rest is kept: 7 and then
            // 6 pixels reach 13, which gives one step and leaves 3. Truncating towards zero makes
            // both directions behave alike.
            wheel_pixel_accum_y += float(pixels.y);
            steps = std::trunc(wheel_pixel_accum_y / game_input::WHEEL_PIXELS_PER_STEP);
            wheel_pixel_accum_y -= steps * game_input::WHEEL_PIXELS_PER_STEP;
        }
        if (steps == 0.0f || std::isnan(steps)) return;
        const bool up = steps > 0.0f;
        const std::string name = up ? "MouseWheelUp" : "MouseWheelDown";
        const float rounded = std::round(std::fabs(steps));
        // Converting a float beyond the integer's range is undefined, so huge values are capped
        // first. Line deltas may be fractions: 0.5 rounds to one notch, 0.4 to none.
        const auto count = rounded >= float(std::numeric_limits<std::uint32_t>::max())
                               ? std::numeric_limits<std::uint32_t>::max()
                               : std::uint32_t(rounded);
        if (count == 0) return;

        // Has to come before the in_menu branch, which SettingsMenu would also match. One wheel
        // event binds once, however many notches it holds.
        if (game_state == GameState::SettingsMenu && waiting_for_keybind) {
            apply_keybind(settings_selection, name);
            waiting_for_keybind = false;
            return;
        }
        if (in_menu(game_state)) {
            if (text_input_active) return;
            const KeyCode arrow = up ? KeyCode::ArrowUp : KeyCode::ArrowDown;
            for (std::uint32_t i = 0; i < count; ++i) {
                switch (game_state) {
                    case GameState::MainMenu: process_main_menu_navigation(arrow); break;
                    case GameState::SettingsMenu: process_settings_menu_input(arrow); break;
                    case GameState::CrosshairEditor: process_crosshair_editor_input(arrow); break;
                    default: process_server_browser_input(arrow); break;
                }
            }
            return;
        }
        if (game_state != GameState::Playing || scripted) return;
        // Only a wheel over a scoreboard row is taken here; elsewhere on the scoreboard it goes on
        // to the pulse queue.
        if (tab_held || match_recap_active) {
            if (const auto row = scoreboard_hit_test()) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    const auto id = peer_client_ids.find(*row);
                    if (id == peer_client_ids.end()) continue;
                    auto& overrides = settings.voice_player_overrides;
                    // Looked up again on each notch, because setting the volume can erase the
                    // entry: an unmuted 0.9 raised by 0.1 becomes 1.0 and is removed, and the next
                    // notch then starts from the default of 1.0.
                    const auto current = overrides.find(id->second);
                    const float before = current == overrides.end() ? 1.0f : current->second.volume;
                    const float volume =
                        game_input::set_voice_override_volume(overrides, id->second, before + (up ? 0.1f : -0.1f));
                    quarn::log::info(LOG_GAME_INPUT, "[voice] player {} volume = {:.0f}%", row->value, volume * 100.0f);
                    (void)settings.save();
                }
                return;
            }
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // The size is tested before a pair is added, so with 30 entries waiting one more pair
            // still goes in and this loop stops at 32 at most. The wheel has no release of its
            // own, so each notch queues both edges.
            if (wheel_pulse_queue.size() > game_input::WHEEL_QUEUE_FILL_LIMIT) break;
            wheel_pulse_queue.push_back({name, true});
            wheel_pulse_queue.push_back({name, false});
        }
        return;
    }

    if (const auto* button = event.window<WindowEvent::MouseInput>()) {
        const bool pressed = button->state == quarn::ElementState::Pressed;
        const MouseButton which = game_input::to_mouse_button(button->button, button->other);
        if (game_state == GameState::SettingsMenu && waiting_for_keybind) {
            // Only the press binds. Its release finds waiting_for_keybind cleared and ends in the
            // menu branch, which acts on presses alone.
            if (pressed) {
                apply_keybind(settings_selection, convert_mouse_button_to_string(which));
                waiting_for_keybind = false;
            }
            return;
        }
        if (in_menu(game_state)) {
            if (pressed && which.kind == MouseButton::Kind::Left && ui) menu_click_at_cursor(*ui);
            return;
        }
        // A button release may be dropped while the console is open, because opening it has
        // already cleared the held buttons through reset_held_input.
        if (game_state == GameState::Playing && !console_open) process_mouse_button_input(which, pressed);
    }
}

}  // namespace client::game_struct
