#pragma once
// The state of one biquad filter channel: coefficients (a0 normalised to 1)
// and the two history values of the transposed direct form II. The default
// passes samples through unchanged.
#include <cmath>

namespace quarn_sound {

struct Biquad {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float prev1 = 0.0f;
    float prev2 = 0.0f;

    float feed(float x) {
        const float y = b0 * x + prev1;
        prev1 = b1 * x - a1 * y + prev2;
        prev2 = b2 * x - a2 * y;
        return y;
    }
    // Zero in, zero out, and the history stays zero.
    bool at_rest() const {
        return prev1 == 0.0f && prev2 == 0.0f && std::isfinite(b0) && std::isfinite(b1) && std::isfinite(b2) &&
               std::isfinite(a1) && std::isfinite(a2);
    }
    // New coefficients; the history stays.
    void set_coefficients(const Biquad& c) {
        b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    }

    template <class D>
    void describe(D& d) {
        d.type("quarn_sound::dsp::filters::Biquad");
        d.field("b0", b0);
        d.field("b1", b1);
        d.field("b2", b2);
        d.field("a1", a1);
        d.field("a2", a2);
        d.field("prev1", prev1);
        d.field("prev2", prev2);
    }

    bool operator==(const Biquad&) const = default;
};

}  // namespace quarn_sound
