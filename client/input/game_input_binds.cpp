// Key binds: bind events (a bind name and its edge) become held movement
// with its press latch, or one action each. A name bound to two actions
// reaches only the first rule that takes it.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "client/core/game_struct.hpp"
#include "client/input/game_input.hpp"
#include "engine/core/key_names.hpp"
#include "foundation/log/log.hpp"
#include "game/input_trace.hpp"

namespace client::game_input {

// Turns a bind name and its edge into player state, a local action or a server message. Keys,
// mouse buttons and wheel pulses share one name space, and dispatch_bound_input_event compares the
// name with the settings in a fixed order: held movement, then the binds that need both edges,
// then the actions of a press. The first matching rule returns, so the order decides which action
// a doubly bound name gets. The voice volume helpers serve the scoreboard's wheel and drag, which
// both edit the same map of overrides.
std::atomic<std::uint8_t> SPATIAL_PROBE_ACTIVE{0};

std::optional<HeldBind> apply_held_player_input_bind(const GameSettings& settings, std::string_view bind, bool pressed,
                                                     game::player::PlayerInput& target) {
    // The rows hold pointers into settings and target, so the table is valid only during this
    // call. Their order settles duplicates: with forward and jump both on "KeyW", only forward is
    // set.
    const std::array<std::tuple<const std::string*, bool*, HeldBind>, 7> binds = {{
        {&settings.key_forward, &target.forward, HeldBind::Forward},
        {&settings.key_backward, &target.backward, HeldBind::Backward},
        {&settings.key_left, &target.left, HeldBind::Left},
        {&settings.key_right, &target.right, HeldBind::Right},
        {&settings.key_jump, &target.jump, HeldBind::Jump},
        {&settings.key_crouch, &target.crouch, HeldBind::Crouch},
        {&settings.key_walk, &target.walk, HeldBind::Walk},
    }};
    for (const auto& [setting, flag, held] : binds) {
        if (*setting == bind) {
            *flag = pressed;
            return held;
        }
    }
    // An empty result tells the caller that the name is still free for its other rules.
    return std::nullopt;
}

std::string key_bind_name(quarn::KeyCode key) { return std::string(quarn::key_code_name(key)); }

MouseButton to_mouse_button(quarn::MouseButton button, std::uint16_t other) {
    switch (button) {
        case quarn::MouseButton::Left: return {MouseButton::Kind::Left, 0};
        case quarn::MouseButton::Right: return {MouseButton::Kind::Right, 0};
        case quarn::MouseButton::Middle: return {MouseButton::Kind::Middle, 0};
        case quarn::MouseButton::Back: return {MouseButton::Kind::Back, 0};
        case quarn::MouseButton::Forward: return {MouseButton::Kind::Forward, 0};
        case quarn::MouseButton::Other: break;
    }
    // Only this kind keeps the device's button number; the named kinds carry 0.
    return {MouseButton::Kind::Other, other};
}

float normalize_voice_volume(float volume) {
    // The order of the arguments matters for NaN: std::max(0.0f, volume) then returns 0, so the
    // result is still in range.
    const float clamped = std::min(2.0f, std::max(0.0f, volume));
    const float rounded = std::round(clamped * 100.0f) / 100.0f;
    // 1.234 becomes 1.23 and stays, while 1.04 lies close enough to snap to 1.0. The scoreboard's
    // wheel step of 0.1 is wider than this band, so a single notch can still leave 1.0.
    return std::fabs(rounded - 1.0f) <= 0.05f ? 1.0f : rounded;
}

float set_voice_override_volume(std::map<std::string, PlayerVoiceOverride>& overrides, const std::string& client_id,
                                float volume) {
    PlayerVoiceOverride& entry = overrides[client_id];
    entry.volume = normalize_voice_volume(volume);
    // Copied before the erase below, after which entry would refer to a removed element.
    const float result = entry.volume;
    // A muted entry stays even at 1.0, because erasing it would also lose the mute.
    if (!entry.muted && std::fabs(entry.volume - 1.0f) < std::numeric_limits<float>::epsilon()) overrides.erase(client_id);
    return result;
}

}  // namespace client::game_input

namespace client::game_struct {
namespace {

constexpr std::string_view LOG_GAME_INPUT_BINDS = "client::game_input";

// Indexed by the numeric value of WeaponSlot, so the order here must follow that enum.
constexpr std::array<std::string_view, 8> SLOT_NAMES = {"Primary", "Pistol",  "Knife",  "Flashbang",
                                                        "Smoke",   "HE",      "Molotov", "Bomb"};
// Indexed by the numeric value of DebugOverlay, with None first; a new overlay needs its name at
// the matching place.
constexpr std::array<std::string_view, 7> OVERLAY_NAMES = {"None",   "Net",    "Combat", "Perf",
                                                           "Player", "Server", "Input"};

// Only ever sets flags. A key pressed and released again before the input is read leaves its level
// false, and the latch is what still shows the press.
void set_latch(PlayerInputPressLatch& latch, HeldBind held) {
    switch (held) {
        case HeldBind::Forward: latch.forward = true; break;
        case HeldBind::Backward: latch.backward = true; break;
        case HeldBind::Left: latch.left = true; break;
        case HeldBind::Right: latch.right = true; break;
        case HeldBind::Jump: latch.jump = true; break;
        case HeldBind::Crouch: latch.crouch = true; break;
        case HeldBind::Walk: latch.walk = true; break;
    }
}

}  // namespace

void Game::reset_held_input() {
    input = PlayerInput{};
    input_press_latch = PlayerInputPressLatch{};
    // The release of a held key may go to the menu or the console instead:
    // the reload chord, the scoreboard and the microphone would stay held.
    reload_chord.reset();
    tab_held = false;
    // Goes through the same function as a real key release instead of only clearing the flag, so
    // that the end of talking is handled in one place.
    if (ptt_held) push_to_talk_edge(false);
}

// Returns true when the name was an overlay's, which tells the caller that the key is used up.
bool Game::try_toggle_debug_overlay(std::string_view bind) {
    const std::array<std::pair<const std::string*, DebugOverlay>, 6> overlays = {{
        {&settings.key_net_overlay, DebugOverlay::Net},
        {&settings.key_combat_overlay, DebugOverlay::Combat},
        {&settings.key_perf_overlay, DebugOverlay::Perf},
        {&settings.key_player_overlay, DebugOverlay::Player},
        {&settings.key_server_overlay, DebugOverlay::Server},
        {&settings.key_input_overlay, DebugOverlay::Input},
    }};
    for (const auto& [setting, overlay] : overlays) {
        if (*setting != bind) continue;
        // One of these overlays shows at a time: its own key hides it again, and another overlay's
        // key replaces it.
        active_overlay = active_overlay == overlay ? DebugOverlay::None : overlay;
        overlay_dirty = true;
        quarn::log::info(LOG_GAME_INPUT_BINDS, "Overlay: {}", OVERLAY_NAMES[std::size_t(active_overlay)]);
        return true;
    }
    // The area overlay has its own flag, so it can be shown together with any of the overlays
    // above.
    if (settings.key_area_overlay == bind) {
        area_overlay_visible = !area_overlay_visible;
        quarn::log::info(LOG_GAME_INPUT_BINDS, "Area overlay: {} ({} zones)", area_overlay_visible ? "ON" : "OFF", areas.size());
        return true;
    }
    return false;
}

void Game::dispatch_bound_input_event(std::string_view bind, bool pressed) {
    // Held movement, with the latch and the last-pressed record of each pair.
    if (const auto held = game_input::apply_held_player_input_bind(settings, bind, pressed, input)) {
        // Only presses are recorded. The two last-pressed fields keep the newer key of each
        // opposing pair, which the levels alone cannot tell when both are held; a release leaves
        // them as they are.
        if (pressed) {
            set_latch(input_press_latch, *held);
            if (*held == HeldBind::Forward || *held == HeldBind::Backward) socd_fb_last = *held;
            if (*held == HeldBind::Left || *held == HeldBind::Right) socd_lr_last = *held;
        }
        if ((*held == HeldBind::Left || *held == HeldBind::Right) && game::input_trace_enabled() &&
            quarn::log::enabled(quarn::log::Level::Info)) {
            quarn::log::info(LOG_GAME_INPUT_BINDS, "INPUT_TRACE OS_EDGE tick={} {} pressed={} -> level L={} R={}", game_tick,
                             *held == HeldBind::Left ? "LEFT" : "RIGHT", pressed, input.left, input.right);
        }
        return;
    }
    if (settings.key_scoreboard == bind) {
        tab_held = pressed;
        return;
    }
    if (settings.key_ptt == bind) {
        push_to_talk_edge(pressed);
        return;
    }
    if (settings.key_drop == bind) {
        on_drop_key_edge(pressed);
        return;
    }
    // The pickup waits for the release, because the key may also be held as part of a chord. The
    // press clears use_chord_clicked, and the release asks for the pickup only if it is still
    // false and the player is alive and connected.
    if (settings.key_interact == bind) {
        input.use_key = pressed;
        if (pressed) {
            use_chord_clicked = false;
        } else if (!use_chord_clicked && pickup_target && player.state.is_alive && network) {
            request_pickup(*pickup_target, 0);
        }
        return;
    }
    if (settings.key_offhand_modifier == bind) {
        offhand_modifier_held = pressed;
        return;
    }
    if (settings.key_reload == bind) {
        on_reload_key_edge(pressed);
        return;
    }
    // The rules above need the release to end a hold. Those below act once per press, so a new
    // bind that is held must be placed before this line.
    if (!pressed) return;
    if (try_toggle_debug_overlay(bind)) return;

    const std::array<std::pair<const std::string*, WeaponSlot>, 8> slots = {{
        {&settings.key_primary, WeaponSlot::Primary},
        {&settings.key_pistol, WeaponSlot::Pistol},
        {&settings.key_knife, WeaponSlot::Knife},
        {&settings.key_flashbang, WeaponSlot::Flashbang},
        {&settings.key_smoke, WeaponSlot::Smoke},
        {&settings.key_he, WeaponSlot::HE},
        {&settings.key_molotov, WeaponSlot::Molotov},
        {&settings.key_bomb, WeaponSlot::Bomb},
    }};
    for (const auto& [setting, slot] : slots) {
        if (*setting != bind) continue;
        // A grenade being cooked blocks both the switch and the offhand load. The key still counts
        // as used, so no later rule sees it.
        if (cooking_grenade) {
            quarn::log::debug(LOG_GAME_INPUT_BINDS, "Slot switch to {} blocked: grenade cook in progress",
                              SLOT_NAMES[std::size_t(slot)]);
        } else if (offhand_modifier_held) {
            request_load_offhand(slot);
        } else {
            player.weapons.switch_to_slot(slot);
        }
        return;
    }
    if (settings.key_inspect == bind) {
        // Pressing the key again during an inspection does not restart it.
        if (!viewmodel.inspect_active) {
            viewmodel.inspect_active = true;
            viewmodel.inspect_time = 0.0f;
        }
        return;
    }
    if (settings.key_buy_menu == bind) {
        // Outside these two phases the key does nothing here, but it is still taken from the rules
        // below.
        if (game_phase == GamePhase::Warmup || game_phase == GamePhase::BuyPhase) buy_menu_open = !buy_menu_open;
        return;
    }
    const auto open_chat = [&](bool team) {
        // A mouse button bound to chat can get here while the line is already open; without this
        // test it would wipe the text typed so far.
        if (chat_input_active) return;
        chat_input_active = true;
        chat_input_team = team;
        chat_input_buffer.clear();
    };
    if (settings.key_chat == bind && !observer) {
        open_chat(false);
        return;
    }
    if (settings.key_team_chat == bind && !observer) {
        open_chat(true);
        return;
    }
    // The phase is part of the match, so outside warmup the same key can still serve one of the
    // rules below.
    if (settings.key_ready == bind && game_phase == GamePhase::Warmup && !observer) {
        toggle_ready_or_short_consent();
        return;
    }
    if (settings.key_team_switch == bind && !observer) {
        const Team team = local_team == Team::Red ? Team::Blue : Team::Red;
        if (network) send_to_server(messages::ClientMessage::ChangeTeam{team});
        // Changed at once, without waiting for an answer from the server, and also when there is
        // no connection.
        local_team = team;
        quarn::log::info(LOG_GAME_INPUT_BINDS, "Requested team switch to {}", game::player::name(team));
        return;
    }
    if (settings.key_quick_switch == bind) {
        // Blocked for the same reason as a direct slot switch, so the cooking grenade stays in
        // hand.
        if (cooking_grenade) {
            quarn::log::debug(LOG_GAME_INPUT_BINDS, "Quick switch blocked: grenade cook in progress");
        } else {
            player.weapons.quick_switch_to_last();
        }
    }
}

}  // namespace client::game_struct

namespace client::game_struct {

void Game::send_to_server(const messages::ClientMessage& message) {
    // Without a connection the message is silently dropped, so callers need no test of their own
    // unless they do more than send.
    if (network) network->send(message);
}

void Game::send_reliable_to_server(messages::ClientMessage message) {
    if (network) network->send_reliable(std::move(message));
}

}  // namespace client::game_struct
