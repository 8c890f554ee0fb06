#pragma once
// How the friction or restitution coefficients of two touching colliders
// combine; of two different rules the one with the larger index applies.
#include <cstdint>
#include <string_view>

#include "foundation/visit/visit_field.hpp"

namespace quarn {

enum class CoefficientCombineRule : std::uint32_t { Average, Min, Multiply, Max, ClampedSum };

template <>
struct EnumInfo<CoefficientCombineRule> {
    static constexpr std::string_view name = "CoefficientCombineRule";
    static constexpr std::uint32_t count = 5;
};

// The combined coefficient of a contact between two colliders.
float combine_coefficients(float a, CoefficientCombineRule rule_a, float b, CoefficientCombineRule rule_b);

}  // namespace quarn
