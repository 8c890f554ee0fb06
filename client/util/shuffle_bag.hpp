#pragma once
// A picker among n variations that never repeats its previous pick: a
// seeded counter through a 32-bit hash finalizer, so two clients started
// alike pick alike.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/util/seed_mix.hpp"

namespace client::shuffle_bag {

// `N` is a size parameter kept for the record's form; the number of
// variations is given at each pick.
template <std::size_t N>
struct ShuffleBag {
    std::uint32_t rng = 0;
    // Absent before the first pick.
    std::optional<std::uint8_t> last;

    static ShuffleBag seeded(std::uint32_t seed) { return ShuffleBag{seed, std::nullopt}; }

    // An index below `n` (2 to 6), never the previous one.
    std::size_t pick(std::size_t n);

    bool operator==(const ShuffleBag&) const = default;
};

template <std::size_t N>
std::size_t ShuffleBag<N>::pick(std::size_t n) {
    rng = quarn::fmix32(rng + 0x9E3779B9u);
    std::size_t chosen;
    if (!last) {
        chosen = rng % n;
    } else {
        const std::size_t k = rng % (n - 1);
        chosen = k >= *last ? k + 1 : k;
    }
    last = std::uint8_t(chosen);
    return chosen;
}

template <std::size_t N>
std::string debug_string(const ShuffleBag<N>& bag) {
    std::string out = "ShuffleBag { last: ";
    out += bag.last ? "Some(" + std::to_string(unsigned(*bag.last)) + ")" : std::string("None");
    out += ", rng: " + std::to_string(bag.rng) + " }";
    return out;
}

}  // namespace client::shuffle_bag

namespace client {
using shuffle_bag::ShuffleBag;
}  // namespace client
