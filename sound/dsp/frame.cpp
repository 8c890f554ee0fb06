/*
 * Tests for NaN first, so its sign never shows in the text.
 */
#include "sound/dsp/frame.hpp"

#include <fmt/format.h>

#include <cmath>

namespace quarn_sound {

std::string sample_text(float x) {
    if (std::isnan(x)) return "NaN";
    return fmt::format("{}", x);
}

}  // namespace quarn_sound
