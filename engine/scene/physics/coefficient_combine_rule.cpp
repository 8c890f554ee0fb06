/*
 * Reduces two contact coefficients to one, under whichever of the two rules is declared later in
 * the enum.
 */
#include "engine/scene/physics/coefficient_combine_rule.hpp"

#include <algorithm>

namespace quarn {

float combine_coefficients(float a, CoefficientCombineRule rule_a, float b, CoefficientCombineRule rule_b) {
    switch (std::max(rule_a, rule_b)) {
        case CoefficientCombineRule::Average:
            return (a + b) * 0.5f;
        case CoefficientCombineRule::Min:
            return std::min(a, b);
        case CoefficientCombineRule::Multiply:
            return a * b;
        case CoefficientCombineRule::Max:
            return std::max(a, b);
        case CoefficientCombineRule::ClampedSum:
            return std::clamp(a + b, 0.0f, 1.0f);
    }
    // Reached only by a value outside the enum, which is treated as Average.
    return (a + b) * 0.5f;
}

}  // namespace quarn
