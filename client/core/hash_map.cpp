#include "client/core/hash_map.hpp"

#include <random>

namespace client {

std::uint64_t process_hash_key() {
    static const std::uint64_t key = [] {
        std::random_device rd;
        return (std::uint64_t(rd()) << 32) ^ rd();
    }();
    return key;
}

}  // namespace client
