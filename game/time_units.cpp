/*
 * Enforces that seconds are finite and formats both time types for debugging.
 */
#include "game/time_units.hpp"

#include <fmt/core.h>

#include <cmath>

#include "foundation/log/fatal.hpp"
#include "game/float_text.hpp"

namespace game::time_units {

// Refusing NaN as well as infinities keeps any two SecondsF64 values comparable.
SecondsF64::SecondsF64(double seconds) : seconds_(seconds) {
    if (!std::isfinite(seconds)) quarn::stop("SecondsF64::new: non-finite " + display_f64(seconds));
}

std::string debug_string(Tick tick) { return fmt::format("Tick({})", tick.value); }
std::string debug_string(SecondsF64 seconds) { return "SecondsF64(" + debug_f64(seconds.get()) + ")"; }

}  // namespace game::time_units
