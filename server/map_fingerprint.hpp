#pragma once
// The map identity clients must match: the map file's size and SHA-256.
#include <array>
#include <cstdint>
#include <string>

namespace server {

struct Fingerprint {
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> sha256{};
};

// Reads the whole file; a file that cannot be read stops the program with
// "FATAL: cannot read map '<path>' for sha256 fingerprint: ...".
Fingerprint fingerprint_map(const std::string& path);

}  // namespace server
