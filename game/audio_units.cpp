/*
 * Formats a gain as debug text, wrapping the number from debug_f32.
 */
#include "game/audio_units.hpp"

#include "game/float_text.hpp"

namespace game::audio_units {

std::string debug_string(LinearGain gain) { return "LinearGain(" + debug_f32(gain.value) + ")"; }

}  // namespace game::audio_units
