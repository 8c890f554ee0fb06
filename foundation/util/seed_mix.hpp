#pragma once
// The two published integer mixers that seeded randomness is built on. Client
// and server derive the same numbers from the same seeds, so each exists once.
#include <cstdint>

namespace quarn {

// The MurmurHash3 32-bit finalizer (wrapping arithmetic).
constexpr std::uint32_t fmix32(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// The SplitMix64 finaliser alone: a value mixed without a state step
// (wrapping arithmetic).
constexpr std::uint64_t splitmix64_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// One SplitMix64 draw: the state advances by the golden-ratio step and the
// new state is mixed into the output.
constexpr std::uint64_t splitmix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    return splitmix64_mix(state);
}

}  // namespace quarn
