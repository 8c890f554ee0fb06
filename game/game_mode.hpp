#pragma once
// Competitive or casual play. Declaration order is the wire index.
#include <cstdint>
#include <string_view>

namespace game::game_mode {

enum class GameMode : std::uint32_t { Comp, Casual };

constexpr std::uint32_t wire_variant_count(GameMode) { return 2; }

constexpr std::string_view name(GameMode mode) { return mode == GameMode::Comp ? "Comp" : "Casual"; }

}  // namespace game::game_mode

namespace game {
using game_mode::GameMode;
}
