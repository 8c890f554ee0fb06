#pragma once
// The rule for the identity text a client keeps across sessions: client and
// server accept the same ids.
#include <string_view>

namespace game {

// Hyphens anywhere are ignored; what remains must be 16 to 64 ASCII hex
// digits of either case.
bool is_valid_client_id(std::string_view id);

}  // namespace game
