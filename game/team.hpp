#pragma once
// The team a player is on. Declaration order is the wire index.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace game::player {

enum class Team : std::uint32_t { Spectator, Red, Blue };

constexpr std::uint32_t wire_variant_count(Team) { return 3; }

// "Spectator", "Red", "Blue" (debug and JSON forms).
std::string_view name(Team team);
std::optional<Team> team_from_name(std::string_view name);

// JSON: the bare variant name. The reader also takes {"Red": null}; any other
// name or kind throws std::invalid_argument.
void to_json(nlohmann::json& j, Team team);
void from_json(const nlohmann::json& j, Team& team);

}  // namespace game::player

namespace game {
using player::Team;
}
