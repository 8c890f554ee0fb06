#pragma once
// The one table of key names: the name a key is bound by, and back.
#include <optional>
#include <string_view>

#include "engine/core/os_event.hpp"

namespace quarn {

// "KeyW", "Digit1", "F35", ...
std::string_view key_code_name(KeyCode code);
// The key of exactly that name (case matters), or none.
std::optional<KeyCode> key_code_from_name(std::string_view name);

}  // namespace quarn
