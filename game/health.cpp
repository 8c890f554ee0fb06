/*
 * Validates hit points and damage on construction, so later arithmetic can rely on finite,
 * non-negative operands.
 */
#include "game/health.hpp"

#include <cmath>

#include "foundation/log/fatal.hpp"
#include "game/float_text.hpp"

namespace game::health {
namespace {
// isfinite refuses NaN and both infinities; -0.0 passes, since it is not below zero.
bool finite_non_negative(float x) { return std::isfinite(x) && !(x < 0.0f); }
}  // namespace

Damage::Damage(float amount) : value_(amount) {
    if (!finite_non_negative(amount)) {
        quarn::stop("Damage::new: must be finite and non-negative, got " + display_f32(amount));
    }
}

Hp::Hp(float hit_points) : value_(hit_points) {
    if (!finite_non_negative(hit_points)) {
        quarn::stop("Hp::new: must be finite and non-negative, got " + display_f32(hit_points));
    }
}

Hp Hp::apply(Damage damage) const {
    float left = value_ - damage.get();
    // Clamped before construction because Hp stops on a negative value: 30 - 45 gives 0.
    return Hp(left > 0.0f ? left : 0.0f);
}

std::string debug_string(Hp hp) { return "Hp(" + debug_f32(hp.get()) + ")"; }
std::string debug_string(Damage damage) { return "Damage(" + debug_f32(damage.get()) + ")"; }

}  // namespace game::health
