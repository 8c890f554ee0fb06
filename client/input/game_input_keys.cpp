// In-game keys and buttons that do not go through the user's binds: the
// spatial-audio probe, shader reload, map-vote digits, the console, the
// chat line, the buy menu, spectator controls, scoreboard clicks with the
// voice drag, the fire buttons and the sniper zoom. The rest is dispatched
// by bind name.
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>

#include "client/audio/occlusion.hpp"
#include "client/console/console.hpp"
#include "client/console/console_text.hpp"
#include "client/core/game_struct.hpp"
#include "client/input/game_input.hpp"
#include "engine/core/clock.hpp"
#include "foundation/log/log.hpp"
#include "game/weapon/buy_codes.hpp"

namespace client::game_struct {
namespace {

// Passes in-game keys through a chain of modes, where each mode may take the key before the next
// one sees it: probe, shader reload, map vote, console, spectating, chat, buy menu, and last the
// user's binds. Mouse buttons take a similar path through scoreboard, spectator camera and fire.
// The order is what keeps a typed letter or a vote digit from also moving the player or switching
// weapons. Several modes still handle releases, so that a key held when the mode began does not
// stay held.
constexpr std::string_view LOG_GAME_INPUT_KEYS = "client::game_input";
constexpr char32_t BACKQUOTE = U'`';
// Counts bytes and is tested before the append: a buffer of 99 bytes still takes one more
// character, so a four-byte one can bring it to 103.
constexpr std::size_t CHAT_MAX_BYTES_BEFORE_APPEND = 99;
constexpr float PROBE_BEACON_SECONDS = 1.3f;

using quarn::KeyCode;

std::optional<std::uint32_t> digit_of(KeyCode key) {
    const auto k = std::uint32_t(key);
    // Relies on Digit0 to Digit9 having consecutive values in the enum.
    if (k >= std::uint32_t(KeyCode::Digit0) && k <= std::uint32_t(KeyCode::Digit9))
        return k - std::uint32_t(KeyCode::Digit0);
    return std::nullopt;
}

// Digit N picks row N - 1, and the probe's test for digits up to 5 relies on there being five
// rows; change both together.
constexpr std::array<std::pair<ProbeMode, std::string_view>, 5> PROBE_LAYERS = {{
    {ProbeMode::DirectOnly, "DIRECT ONLY (dry HRTF)"},
    {ProbeMode::DirectReverb, "DIRECT + REVERB"},
    {ProbeMode::ReverbOnly, "REVERB ONLY (bus soloed)"},
    {ProbeMode::Occlusion, "OCCLUSION (near vs far)"},
    {ProbeMode::AllLayers, "ALL LAYERS"},
}};

// A digit buys the menu row that shows it: digit N is buy slot N, 0 is 10
// (1, the starting pistol, buys nothing).
std::optional<WeaponType> buy_digit_kind(std::uint32_t digit) {
    return game::weapon::kind_of_buy_code(std::uint8_t(digit == 0 ? 10 : digit));
}

template <class Hit>
bool inside(const Hit& hit, float px, float py) {
    const auto [x, y, w, h] = hit;
    // Left and top edges count, right and bottom do not, so boxes that touch never both match: x
    // 10 with width 20 takes 10 up to just below 30.
    return x <= px && px < x + w && y <= py && py < y + h;
}

}  // namespace

void Game::process_keyboard_input(KeyCode key, bool pressed, std::optional<char32_t> character) {
    // Developer probe.
    if (key == KeyCode::F9 && pressed) {
        if (spatial_audio_probe) {
            spatial_audio_probe.reset();
            // The bypass is stored outside the probe object, so removing the probe does not reset
            // it by itself.
            audio::occlusion::occ_bypass = false;
            quarn::log::info(LOG_GAME_INPUT_KEYS, "SPATIAL_AUDIO probe OFF");
        } else {
            SpatialAudioProbe probe;
            probe.warmup = 0.0f;
            spatial_audio_probe = probe;
            quarn::log::info(LOG_GAME_INPUT_KEYS, "SPATIAL_AUDIO probe ON");
        }
        return;
    }
    if (spatial_audio_probe && pressed) {
        // While the probe runs, digits 0 to 5 are its own and reach neither the vote nor the
        // weapon slots; 6 to 9 pass on as usual.
        if (const auto digit = digit_of(key); digit && *digit <= 5) {
            SpatialAudioProbe& p = *spatial_audio_probe;
            // The counters start over for each choice, so a layer is not entered halfway through
            // the previous one's sequence.
            p.far_phase = false;
            p.beacons_fired = 0;
            p.dir_index = 0;
            p.beacon_timer = PROBE_BEACON_SECONDS;
            if (*digit == 0) {
                p.manual = false;
                quarn::log::info(LOG_GAME_INPUT_KEYS, "SPATIAL_AUDIO auto-cycle resumed");
            } else {
                p.manual = true;
                p.mode = PROBE_LAYERS[*digit - 1].first;
                quarn::log::info(LOG_GAME_INPUT_KEYS, "SPATIAL_AUDIO manual mode -> {}", PROBE_LAYERS[*digit - 1].second);
            }
            return;
        }
    }
    // Placed after the probe keys, which therefore keep working during a test scenario; all keys
    // below are left to the script.
    if (config.test_scenario) return;

    // Shader reload while this process hosts the map.
    if (key == KeyCode::F10 && pressed && config.host_map) {
        const quarn::Instant started = services.clock->now();
        const auto [custom, map_default] = reload_shaders();
        const auto took = quarn::elapsed_since(started, services.clock->now());
        quarn::log::info(LOG_GAME_INPUT_KEYS, "SHADER_RELOAD: {} custom + {} map_default in {:.1f} ms", custom, map_default,
                         std::chrono::duration<double, std::milli>(took).count());
        return;
    }

    // Map vote digits; a release skips the console step unless it is open.
    bool console_step = true;
    if (map_vote_active && !match_recap_active) {
        if (pressed) {
            if (const auto digit = digit_of(key); digit && !observer) {
                // Key 1 is index 0 and key 9 is index 8, while 0 stands for the tenth map, index
                // 9.
                const std::uint8_t index = *digit == 0 ? 9 : std::uint8_t(*digit - 1);
                // A digit beyond the list casts nothing, yet the return below still takes it, so
                // it does not switch weapons during the vote.
                if (index < map_vote_maps.size()) {
                    // The same digit casts and withdraws. The local set changes first, and the
                    // server is told which of the two it was.
                    const bool cast = !my_map_vote.contains(index);
                    if (cast) {
                        my_map_vote.insert(index);
                    } else {
                        my_map_vote.erase(index);
                    }
                    if (network) send_to_server(messages::ClientMessage::MapVote{index, cast});
                    quarn::log::info(LOG_GAME_INPUT_KEYS, "{} map vote for index {} ({})", cast ? "Cast" : "Withdrew", index,
                                     map_vote_maps[index]);
                }
                return;
            }
        } else if (console_open) {
            // Releases are dropped here as in the console step below.
            return;
        } else {
            console_step = false;
        }
    }

    // The console.
    if (console_step && key == KeyCode::Backquote && pressed) {
        console_open = !console_open;
        console_input.clear();
        console_suggest_sel = 0;
        reset_held_input();
        // The greeting is printed only into an empty log, so reopening the console does not repeat
        // it.
        if (console_open && console_log.empty())
            console_println("dev console \u2014 `help`, or `list grenade` to see grenade knobs. Backtick closes.");
        return;
    }
    if (console_step && console_open) {
        // Safe to ignore for keys held earlier, because opening the console has already reset the
        // held input.
        if (!pressed) return;
        switch (key) {
            case KeyCode::Backspace:
                console::pop_code_point(console_input);
                console_history_pos.reset();
                console_suggest_sel = 0;
                return;
            case KeyCode::Enter:
                // With suggestions on show, Enter completes the line and does not run it; a line
                // runs once it has no suggestions left.
                if (!console_suggestions(console_input).empty()) {
                    console_accept_suggestion();
                } else {
                    // Moves the text out before the command runs, so the input is already empty by
                    // then and the command works on its own string.
                    std::string line = std::exchange(console_input, std::string{});
                    console_push_history(line);
                    console_history_pos.reset();
                    execute_console_command(line);
                }
                return;
            case KeyCode::Tab: console_accept_suggestion(); return;
            case KeyCode::ArrowUp: console_suggest_move(-1); return;
            case KeyCode::ArrowDown: console_suggest_move(1); return;
            case KeyCode::Escape:
                console_open = false;
                console_input.clear();
                reset_held_input();
                return;
            default:
                // The backquote is refused as text even when another key types it. The limit
                // counts code points, so an accented letter is one character whatever its length
                // in bytes.
                if (character && *character != BACKQUOTE &&
                    console::code_point_count(console_input) < console::CONSOLE_INPUT_CHARS) {
                    console::append_utf8(console_input, *character);
                    console_history_pos.reset();
                    console_suggest_sel = 0;
                }
                return;
        }
    }

    // Tracked before the spectator, chat and buy menu steps, whose early returns would otherwise
    // miss a change of the key.
    if (key == KeyCode::ShiftLeft || key == KeyCode::ShiftRight) shift_held = pressed;
    const std::string name = game_input::key_bind_name(key);

    // Spectating.
    if (spectator_mode != SpectatorMode::None) {
        // DeathCam is left out: in that mode the movement keys do not steer and the jump key does
        // not change the camera.
        const bool camera = spectator_mode == SpectatorMode::FollowPlayer || spectator_mode == SpectatorMode::FreeRoam;
        if (pressed) {
            if (name == settings.key_ready && game_phase == GamePhase::Warmup && !observer) {
                toggle_ready_or_short_consent();
                return;
            }
            if (camera && name == settings.key_jump) {
                toggle_free_cam_mode();
                return;
            }
            // For an observer the reload key switches the director. Turning it on picks a target
            // at once, or roams freely if there is none; turning it off leaves the camera where it
            // is.
            if (observer && name == settings.key_reload) {
                director_auto = !director_auto;
                if (director_auto) {
                    director_dwell_timer = DIRECTOR_DWELL_SECONDS;
                    if (const auto target = director_pick_target()) {
                        spectated_player_id = *target;
                        spectator_mode = SpectatorMode::FollowPlayer;
                    } else {
                        spectated_player_id.reset();
                        spectator_mode = SpectatorMode::FreeRoam;
                    }
                }
                quarn::log::info(LOG_GAME_INPUT_KEYS, "Camera director: {}", director_auto ? "AUTO" : "MANUAL");
                return;
            }
            if (try_toggle_debug_overlay(name)) return;
        } else {
            // Done in every spectator mode, DeathCam included, so that a movement key held at the
            // moment of death is let go.
            game_input::apply_held_player_input_bind(settings, name, false, input);
            // A chord key let go while dead would stay held into the next
            // life and turn every click into a chord.
            if (name == settings.key_interact) input.use_key = false;
            if (name == settings.key_drop) input.drop_key = false;
            if (name == settings.key_reload) reload_chord.reset();
            // A spectator does not talk, but lets go of a key held at death.
            if (name == settings.key_ptt && ptt_held) push_to_talk_edge(false);
        }
        bool movement = false;
        if (camera) movement = game_input::apply_held_player_input_bind(settings, name, pressed, input).has_value();
        // This is the Tab key itself, not the scoreboard bind. If Tab is bound to movement, a
        // steering camera takes it first.
        if (key == KeyCode::Tab && !movement) tab_held = pressed;
        // Nothing below runs while spectating, so chat, the buy menu and weapon binds stay out of
        // reach.
        return;
    }

    // The chat line.
    if (chat_input_active) {
        // Presses are text only, but releases still go to the binds; otherwise a movement key held
        // when the chat opened would keep the player walking.
        if (!pressed) {
            dispatch_bound_input_event(name, false);
            return;
        }
        switch (key) {
            case KeyCode::Backspace: console::pop_code_point(chat_input_buffer); return;
            case KeyCode::Enter:
                // An empty line just closes the chat. The text goes out reliably, unlike most of
                // the game's small requests here.
                if (!chat_input_buffer.empty() && network)
                    send_reliable_to_server(messages::ClientMessage::Chat{chat_input_buffer, chat_input_team});
                chat_input_active = false;
                chat_input_buffer.clear();
                return;
            case KeyCode::Escape:
                chat_input_active = false;
                chat_input_buffer.clear();
                return;
            default:
                if (character && chat_input_buffer.size() <= CHAT_MAX_BYTES_BEFORE_APPEND)
                    console::append_utf8(chat_input_buffer, *character);
                return;
        }
    }

    // The buy menu.
    if (buy_menu_open && pressed) {
        // Every digit press is taken while the menu is open, even when nothing can be bought, so
        // it does not also switch the weapon slot. With the scoreboard, the recap or a map vote on
        // screen, no purchase is made.
        if (const auto digit = digit_of(key)) {
            if (!tab_held && !match_recap_active && !map_vote_active && !config.permanent_scoreboard) {
                if (const auto kind = buy_digit_kind(*digit)) {
                    if (shift_held) {
                        refund_weapon(*kind);
                    } else {
                        buy_weapon(*kind);
                    }
                }
            }
            return;
        }
        // Must return before the dispatch below: with the buy menu bound to B, the same press
        // would toggle it open again. Other keys pass on, so the player can still move.
        if (key == KeyCode::KeyB || key == KeyCode::Escape) {
            buy_menu_open = false;
            return;
        }
    }

    dispatch_bound_input_event(name, pressed);
}

void Game::process_mouse_button_input(MouseButton button, bool pressed) {
    if (config.test_scenario) return;
    const bool left = button.kind == MouseButton::Kind::Left;
    const bool right = button.kind == MouseButton::Kind::Right;
    const auto [px, py] = cursor_screen_pos;

    if (left && (tab_held || match_recap_active)) {
        if (pressed) {
            // The mute, report and kick boxes are tested before the rows, so a click on a button
            // lying inside a row is not taken as the start of a volume drag.
            for (const auto& [player_id, x, y, w, h] : scoreboard_mute_hits) {
                if (inside(std::tuple{x, y, w, h}, px, py)) return toggle_player_mute(player_id);
            }
            for (const auto& [player_id, reason, x, y, w, h] : scoreboard_report_hits) {
                // Report kinds: 1 cheating, 2 toxic.
                if (inside(std::tuple{x, y, w, h}, px, py)) return send_player_report(player_id, reason == 2 ? ReportReason::Toxic : ReportReason::Cheating);
            }
            for (const auto& [player_id, x, y, w, h] : scoreboard_kick_hits) {
                if (inside(std::tuple{x, y, w, h}, px, py)) return toggle_kick_vote(player_id);
            }
            for (const auto& [player_id, x, y, w, h] : scoreboard_row_hits) {
                if (!inside(std::tuple{x, y, w, h}, px, py)) continue;
                float volume = 1.0f;
                if (const auto id = peer_client_ids.find(player_id); id != peer_client_ids.end()) {
                    if (const auto o = settings.voice_player_overrides.find(id->second);
                        o != settings.voice_player_overrides.end())
                        volume = o->second.volume;
                }
                // A press on a row decides nothing yet. The release turns it into a saved volume
                // if the cursor moved far enough, or into a mute toggle if not.
                voice_drag = VoiceDragState{player_id, py, volume, false};
                return;
            }
        } else {
            // The drag is cleared before it is judged. A release without a drag falls through, so
            // a fire button held when the scoreboard opened is still let go below.
            if (auto drag = std::exchange(voice_drag, std::nullopt)) {
                if (drag->moved) {
                    (void)settings.save();
                } else {
                    toggle_player_mute(drag->player_id);
                }
                return;
            }
        }
    }

    if (spectator_mode == SpectatorMode::FollowPlayer && pressed && (left || right)) {
        // Choosing a player by hand takes the camera away from the director.
        if (observer) director_auto = false;
        cycle_spectated_player(left);
        return;
    }
    if (spectator_mode == SpectatorMode::DeathCam || spectator_mode == SpectatorMode::FreeRoam) {
        // Only releases count here: a button held at death is let go, and new clicks fire nothing.
        if (!pressed) {
            if (left) input.fire = false;
            if (right) input.secondary_fire = false;
        }
        return;
    }

    if (left) {
        // A chord may claim a press, which then neither fires nor reaches the binds. On a release
        // handle_chord_click is not called, so fire is always cleared.
        if (!(pressed && handle_chord_click(true))) {
            input.fire = pressed;
            if (pressed) input_press_latch.fire = true;
        } else {
            return;
        }
    } else if (right) {
        if (!pressed) {
            input.secondary_fire = false;
        } else if (handle_chord_click(false)) {
            return;
        } else {
            input.secondary_fire = true;
            input_press_latch.secondary_fire = true;
            const auto& weapons = player.weapons;
            // Zoom belongs to the weapon in the current slot, so it is skipped while an offhand
            // weapon is held.
            const bool offhand_free = !weapons.offhand || !weapons.offhand_held;
            const auto* current = weapons.slot_weapon(weapons.current_slot);
            if (offhand_free && current && current->type() == WeaponType::Sniper) {
                is_zoomed = !is_zoomed;
                // A manual toggle cancels a running unscope timer, so that it does not act on the
                // new zoom state later.
                sniper_unscope_timer.reset();
                quarn::log::info(LOG_GAME_INPUT_KEYS, "Sniper zoom: {}", is_zoomed ? "ON" : "OFF");
                pending_zoom_sound = true;
                if (network) send_to_server(messages::ClientMessage::PlaySound{PlayerSoundType::Zoom});
            }
        }
    }
    // The left and right buttons get here after their fixed role, so a bind on them works in
    // addition to firing.
    dispatch_bound_input_event(convert_mouse_button_to_string(button), pressed);
}

}  // namespace client::game_struct
