#pragma once
// Audio gain as a linear amplitude factor (not decibels); 1.0 leaves a sound
// unchanged.
#include <compare>
#include <string>

namespace game::audio_units {

struct LinearGain {
    float value = 1.0f;
    auto operator<=>(const LinearGain&) const = default;
};

std::string debug_string(LinearGain gain);

}  // namespace game::audio_units

namespace game {
using audio_units::LinearGain;
}
