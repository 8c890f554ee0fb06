#pragma once
// The particle systems' own random generator: ChaCha with 12 rounds keyed
// from a 64-bit seed, read as a stream of 32-bit words, so a system started
// from the same seed draws the same particles on every machine.
#include <array>
#include <cstdint>

#include "foundation/reflect/describe.hpp"

namespace quarn {

// The ChaCha block function over a state given word by word: `rounds`
// rounds (two per double round), then the input added back.
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& state, int rounds);

class ParticleSystemRng {
public:
    static constexpr std::uint64_t DEFAULT_SEED = 0xDEADBEEF;

    explicit ParticleSystemRng(std::uint64_t seed = DEFAULT_SEED);

    std::uint64_t seed() const { return rng_seed_; }
    // Restarts the stream from the first word of the seed's key.
    void reseed(std::uint64_t seed);
    std::uint32_t next_u32() {
        if (next_ == BUFFER_WORDS) refill();
        return buffer_[next_++];
    }

    // Reflection shows the seed only; setting it reseeds.
    void describe(Describer& d);
    // Region {"Seed"}; reading restarts the stream from the stored seed.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    bool operator==(const ParticleSystemRng& o) const {
        return rng_seed_ == o.rng_seed_ && counter_ == o.counter_ && next_ == o.next_;
    }

private:
    static constexpr std::size_t BLOCKS = 4;
    static constexpr std::size_t BUFFER_WORDS = 16 * BLOCKS;

    void refill();

    std::uint64_t rng_seed_;
    std::array<std::uint32_t, 8> key_{};
    // The block counter of the next refill.
    std::uint64_t counter_ = 0;
    std::array<std::uint32_t, BUFFER_WORDS> buffer_{};
    std::size_t next_ = BUFFER_WORDS;
};

// A start and an end; either may be the larger.
struct NumericRange {
    float start = 0.0f;
    float end = 0.0f;

    void describe(Describer& d);
    bool operator==(const NumericRange&) const = default;
};

// A value between the bounds, from [lo, hi) in steps of the f32 mantissa;
// equal bounds give that value without drawing. A NaN bound or an infinite
// width is a broken invariant.
float sample_range(const NumericRange& range, ParticleSystemRng& rng);

}  // namespace quarn
