/*
 * Turns a 64-bit seed into a repeatable stream of 32-bit words and draws floats from it. Seeding
 * expands the seed into the key and marks the buffer as used up, so the next draw refills it by
 * running the block function on successive counter values. Key, counter and buffer position belong
 * together, and `reseed` resets all three.
 */
#include "engine/scene/particle_system/rng.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/log/fatal.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

// `n` must lie in 1 to 31, since a shift by 32 is undefined for a 32-bit word.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline void quarter_round(std::uint32_t* s, int a, int b, int c, int d) {
    s[a] += s[b], s[d] = rotl(s[d] ^ s[a], 16);
    s[c] += s[d], s[b] = rotl(s[b] ^ s[c], 12);
    s[a] += s[b], s[d] = rotl(s[d] ^ s[a], 8);
    s[c] += s[d], s[b] = rotl(s[b] ^ s[c], 7);
}

// "expand 32-byte k"
constexpr std::uint32_t SIGMA[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& state, int rounds) {
    std::array<std::uint32_t, 16> x = state;
    // Each pass mixes the columns, then the diagonals; 12 rounds take six passes, and an odd count
    // rounds up (7 runs 8).
    for (int r = 0; r < rounds; r += 2) {
        quarter_round(x.data(), 0, 4, 8, 12);
        quarter_round(x.data(), 1, 5, 9, 13);
        quarter_round(x.data(), 2, 6, 10, 14);
        quarter_round(x.data(), 3, 7, 11, 15);
        quarter_round(x.data(), 0, 5, 10, 15);
        quarter_round(x.data(), 1, 6, 11, 12);
        quarter_round(x.data(), 2, 7, 8, 13);
        quarter_round(x.data(), 3, 4, 9, 14);
    }
    for (std::size_t i = 0; i < 16; ++i) x[i] += state[i];
    return x;
}

ParticleSystemRng::ParticleSystemRng(std::uint64_t seed) : rng_seed_(seed) { reseed(seed); }

void ParticleSystemRng::reseed(std::uint64_t seed) {
    rng_seed_ = seed;
    // Eight PCG32 steps, each yielding from the state it just made.
    std::uint64_t state = seed;
    for (std::uint32_t& word : key_) {
        state = state * 6364136223846793005ull + 11634580027462260723ull;
        const auto xorshifted = std::uint32_t(((state >> 18) ^ state) >> 27);
        word = std::rotr(xorshifted, int(state >> 59));
    }
    counter_ = 0;
    // Without this, words buffered under the old key would still be handed out.
    next_ = BUFFER_WORDS;
}

void ParticleSystemRng::refill() {
    std::array<std::uint32_t, 16> state{};
    std::memcpy(state.data(), SIGMA, sizeof SIGMA);
    std::memcpy(state.data() + 4, key_.data(), sizeof key_);
    // Words 14 and 15 hold the stream number, 0.
    for (std::size_t block = 0; block < BLOCKS; ++block, ++counter_) {
        // The 64-bit counter spans two words, low half first. The first refill uses counters 0 to
        // 3, the second 4 to 7.
        state[12] = std::uint32_t(counter_);
        state[13] = std::uint32_t(counter_ >> 32);
        const std::array<std::uint32_t, 16> out = chacha_block(state, 12);
        std::memcpy(buffer_.data() + 16 * block, out.data(), sizeof out);
    }
    next_ = 0;
}

void ParticleSystemRng::describe(Describer& d) {
    d.type("ParticleSystemRng");
    d.field("rng_seed", rng_seed_, meta::Setter{[this](std::uint64_t seed) { reseed(seed); }});
}

VisitResult ParticleSystemRng::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // Read into a copy, so a failed visit leaves the running stream untouched.
    std::uint64_t seed = rng_seed_;
    QUARN_VISIT_TRY(v.value("Seed", seed));
    if (v.is_reading()) reseed(seed);
    return {};
}

void NumericRange::describe(Describer& d) {
    d.type("Range");
    d.field("start", start);
    d.field("end", end);
}

float sample_range(const NumericRange& range, ParticleSystemRng& rng) {
    if (range.start == range.end) return range.start;
    const float lo = std::fmin(range.start, range.end);
    const float hi = std::fmax(range.start, range.end);
    // Tests the original bounds because fmin and fmax drop a single NaN. The width can overflow
    // even between finite bounds, as from -3e38 to 3e38.
    if (std::isnan(range.start) || std::isnan(range.end) || std::isinf(hi - lo))
        invariant_failed("sample_range: a sampled range has finite bounds and width, got {} to {}", range.start,
                         range.end);
    for (;;) {
        // The top 23 bits become the mantissa of a float in [1, 2), shifted down to [0, 1). A word
        // of 0x80000000 gives 1.5, so u = 0.5, and a range of 2 to 6 yields 4.
        const float u = std::bit_cast<float>((rng.next_u32() >> 9) | 0x3F800000u) - 1.0f;
        const float r = u * (hi - lo) + lo;
        // Only rounding reaches hi.
        if (r < hi) return r;
    }
}

}  // namespace quarn
