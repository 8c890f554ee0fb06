#pragma once
// A rotation in the plane as a unit complex number: the cosine and the sine
// of its angle.
#include <cmath>

namespace quarn {

struct UnitComplex {
    float re = 1.0f;
    float im = 0.0f;

    static UnitComplex from_angle(float angle) { return {std::cos(angle), std::sin(angle)}; }
    float angle() const { return std::atan2(im, re); }
    bool operator==(const UnitComplex&) const = default;
};

}  // namespace quarn
