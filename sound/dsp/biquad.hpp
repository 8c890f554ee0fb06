#pragma once
// The state of one biquad filter channel: coefficients (a0 normalised to 1)
// and the two history values of the transposed direct form II. The default
// passes samples through unchanged.
namespace quarn_sound {

struct Biquad {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float prev1 = 0.0f;
    float prev2 = 0.0f;

    bool operator==(const Biquad&) const = default;
};

}  // namespace quarn_sound
