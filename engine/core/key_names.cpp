/*
 * Translates between key codes and names through one table built from key_codes.def.
 */
#include "engine/core/key_names.hpp"

#include <array>
#include <cstdint>

namespace quarn {
namespace {

// The `KeyCode` enum expands the same list, so a code's number is its index here.
constexpr std::array<std::string_view, KEY_CODE_COUNT> NAMES = {
#define KEY_CODE(name) #name,
#include "engine/core/key_codes.def"
#undef KEY_CODE
};

}  // namespace

std::string_view key_code_name(KeyCode code) {
    const auto i = static_cast<std::size_t>(code);
    return i < NAMES.size() ? NAMES[i] : std::string_view{};
}

std::optional<KeyCode> key_code_from_name(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i] == name) return static_cast<KeyCode>(i);
    }
    return std::nullopt;
}

}  // namespace quarn
