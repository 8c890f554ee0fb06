#pragma once
// Text forms of floats shared by log lines and error texts: the shortest
// digits that read back to the same value, never in exponent form.
#include <string>

namespace game {

// "1.5", "100", "-0", "NaN", "inf", "-inf".
std::string display_f32(float value);
std::string display_f64(double value);
// As display, but a finite whole number keeps a ".0" ("100.0").
std::string debug_f32(float value);
std::string debug_f64(double value);

}  // namespace game
