#pragma once
// Seeded randomness of the visual effects: one seed always gives one look,
// on every client.
#include <cstdint>

#include "foundation/util/seed_mix.hpp"

namespace client::effects {

inline constexpr std::uint32_t GOLDEN = 0x9E3779B9u;

// Uniform in [0, 1): the top 24 bits of the mixed (seed ^ salt).
inline float seeded_unit_random(std::uint32_t seed, std::uint32_t salt) {
    return float(quarn::fmix32((seed ^ salt) + GOLDEN) >> 8) * 0x1p-24f;
}

// a + u(seed, salt) * (b - a).
inline float seeded_range(std::uint32_t seed, std::uint32_t salt, float a, float b) {
    return a + seeded_unit_random(seed, salt) * (b - a);
}

// A chained generator: each draw mixes the previous one.
struct ChainedDraws {
    std::uint32_t state = 0;
    std::uint32_t next() { return state = quarn::fmix32(state + GOLDEN); }
    // In [0, 1].
    float fraction() { return float(next()) * 0x1p-32f; }
};

}  // namespace client::effects
