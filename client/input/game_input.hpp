#pragma once
// Input helpers shared by the event routing, the key binds and the local
// tick: held movement binds, bind names of keys and buttons, and the voice
// volume of the scoreboard's drag and wheel.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/held_input.hpp"
#include "client/settings/game_settings.hpp"
#include "engine/core/os_event.hpp"
#include "game/player.hpp"

namespace client::game_input {

// Wheel notches wait here for the local tick; pulses are queued only while
// it holds at most this many entries.
inline constexpr std::size_t WHEEL_QUEUE_FILL_LIMIT = 30;
// Pixels of a pixel-wheel device per notch.
inline constexpr float WHEEL_PIXELS_PER_STEP = 10.0f;
// A scoreboard press moves into a drag beyond this many pixels.
inline constexpr float VOICE_DRAG_THRESHOLD_PX = 4.0f;

// Raised by the per-frame presentation while the spatial-audio probe runs;
// cleared when the probe is removed.
extern std::atomic<std::uint8_t> SPATIAL_PROBE_ACTIVE;

// The first movement bind (forward, backward, left, right, jump, crouch,
// walk) whose setting equals `bind` takes the pressed state in `target`.
std::optional<HeldBind> apply_held_player_input_bind(const GameSettings& settings, std::string_view bind, bool pressed,
                                                     game::player::PlayerInput& target);

// The bind name of a key: "KeyW", "F1", ...
std::string key_bind_name(quarn::KeyCode key);
MouseButton to_mouse_button(quarn::MouseButton button, std::uint16_t other);

// Clamped to [0, 2], rounded half away from zero to two decimals, and
// exactly 1.0 within 0.05 of it.
float normalize_voice_volume(float volume);
// Sets the volume of a client id's override (inserting one at 1.0,
// unmuted), normalised; an unmuted override back at 1.0 is removed.
// Returns the normalised volume.
float set_voice_override_volume(std::map<std::string, PlayerVoiceOverride>& overrides, const std::string& client_id,
                                float volume);

}  // namespace client::game_input
