#pragma once
// Damaged copies of a valid file, drawn from a seeded generator so that a
// run is repeatable: bit flips, bytes and 32-bit words set to edge values
// (half of them in the header, where the counts live, and whole header
// fields), truncation, and spans removed or repeated. Shared by the loaders' tests and benchmarks.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace quarn_sound::file_mutator {

using Bytes = std::vector<std::uint8_t>;

class FileMutator {
public:
    // `header_bytes`: where the file keeps its counts.
    FileMutator(std::uint32_t seed, std::size_t header_bytes) : rng_(seed), header_bytes_(header_bytes) {}

    // One to four damages of `base`.
    Bytes next(const Bytes& base) {
        Bytes b = base;
        const int damages = 1 + int(draw(4));
        for (int i = 0; i < damages && !b.empty(); ++i) damage(b);
        return b;
    }

private:
    // mt19937's output is fixed by the standard (a distribution's is not),
    // so the same seed gives the same inputs everywhere.
    std::uint64_t draw(std::uint64_t n) { return n == 0 ? 0 : std::uint64_t(rng_()) % n; }

    std::size_t offset(const Bytes& b) {
        const std::size_t span = draw(2) == 0 ? std::min(header_bytes_, b.size()) : b.size();
        return std::size_t(draw(span));
    }

    // Little- or big-endian, as either kind of header may hold it.
    void put_word(Bytes& b, std::size_t at, std::uint32_t w) {
        const bool big = draw(2) == 0;
        for (std::size_t k = 0; k < 4 && at + k < b.size(); ++k)
            b[at + k] = std::uint8_t(w >> (big ? 24 - 8 * k : 8 * k));
    }

    void damage(Bytes& b) {
        static constexpr std::uint32_t kWords[] = {
            0u,          1u,          2u,          3u,          0x7Fu,       0xFFu,       0x800u,
            0x801u,      0x1F40u,     0x7FFFu,     0xFFFFu,     0x10000u,    0x00100000u, 0x7FFFFFFFu,
            0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x60AD78ECu};
        switch (draw(8)) {
            case 0: b[offset(b)] ^= std::uint8_t(1u << draw(8)); break;
            case 1: b[offset(b)] = std::uint8_t(draw(256)); break;
            case 2: put_word(b, offset(b), kWords[draw(std::size(kWords))]); break;
            case 3:
            case 7: {
                // A whole count field: header words sit on 4-byte boundaries.
                const std::size_t words = std::max<std::size_t>(1, std::min(header_bytes_, b.size()) / 4);
                put_word(b, 4 * std::size_t(draw(words)), kWords[draw(std::size(kWords))]);
                break;
            }
            case 4: b.resize(std::size_t(draw(b.size()))); break;
            case 5: {
                const std::size_t at = offset(b);
                const std::size_t n = std::min<std::size_t>(1 + draw(64), b.size() - at);
                b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
                break;
            }
            default: {
                const std::size_t at = offset(b);
                const std::size_t n = std::min<std::size_t>(1 + draw(64), b.size() - at);
                const Bytes span(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
                b.insert(b.begin() + std::ptrdiff_t(at), span.begin(), span.end());
                break;
            }
        }
    }

    std::mt19937 rng_;
    std::size_t header_bytes_;
};

}  // namespace quarn_sound::file_mutator
