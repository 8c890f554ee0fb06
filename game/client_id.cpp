/*
 * Walks the id once, skipping hyphens and counting hex digits, then checks the count; an empty id
 * fails with zero.
 */
#include "game/client_id.hpp"

#include <cstddef>

namespace game {

bool is_valid_client_id(std::string_view id) {
    std::size_t digits = 0;
    for (const char c : id) {
        if (c == '-') continue;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
        ++digits;
    }
    return digits >= 16 && digits <= 64;
}

}  // namespace game
