#pragma once
// Sign-on helpers that stand on their own.
#include <array>
#include <cstdint>
#include <string>

#include "client/core/vec_deque.hpp"

namespace client::game_init {

// The first four bytes as eight lower-case hex digits.
std::string hex_short(const std::array<std::uint8_t, 32>& digest);

// Whether a reliable envelope's number is new; a new number is remembered
// among the last 256 (the oldest forgotten).
bool accept_reliable_seq(VecDeque<std::uint32_t>& seen, std::uint32_t seq);

}  // namespace client::game_init
