#include "client/core/hash_map.hpp"

#include <cstdlib>
#include <random>

namespace client {

std::uint64_t process_hash_key() {
    static const std::uint64_t key = [] {
        // A run on the injected clock must repeat exactly, iteration orders
        // included.
        if (const char* fd = std::getenv("TARVEX_SIM_CLOCK_FD"); fd && *fd) return std::uint64_t{0x9e3779b97f4a7c15ull};
        std::random_device rd;
        return (std::uint64_t(rd()) << 32) ^ rd();
    }();
    return key;
}

}  // namespace client
