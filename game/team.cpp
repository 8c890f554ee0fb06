/*
 * Converts teams to and from their names for display and JSON. One table indexed by enum value
 * serves both directions, and the JSON reader uses the same case-sensitive lookup, throwing on
 * what it cannot match.
 */
#include "game/team.hpp"

#include <fmt/core.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "game/json_kind.hpp"

namespace game::player {
namespace {
constexpr std::array<std::string_view, 3> NAMES = {"Spectator", "Red", "Blue"};

Team team_or_throw(std::string_view text) {
    if (auto t = team_from_name(text)) return *t;
    throw std::invalid_argument(fmt::format("unknown variant `{}`, expected one of `Spectator`, `Red`, `Blue`", text));
}
}  // namespace

std::string_view name(Team team) {
    // A value outside the enum, such as 3, gives "?" instead of indexing past the table. That text
    // does not read back as a team.
    auto i = static_cast<std::uint32_t>(team);
    return i < NAMES.size() ? NAMES[i] : std::string_view("?");
}

std::optional<Team> team_from_name(std::string_view text) {
    for (std::uint32_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i] == text) return static_cast<Team>(i);
    }
    return std::nullopt;
}

void to_json(nlohmann::json& j, Team team) { j = std::string(name(team)); }

void from_json(const nlohmann::json& j, Team& team) {
    if (j.is_string()) {
        team = team_or_throw(j.get_ref<const std::string&>());
        return;
    }
    if (j.is_object() && j.size() == 1) {
        auto it = j.begin();
        Team t = team_or_throw(it.key());
        if (!it.value().is_null()) {
            throw std::invalid_argument(fmt::format("invalid type: {}, expected unit variant", json_kind(it.value())));
        }
        // Assigned only after the payload check, so a rejected object leaves the caller's team
        // unchanged.
        team = t;
        return;
    }
    throw std::invalid_argument(fmt::format("invalid type: {}, expected variant identifier", json_kind(j)));
}

}  // namespace game::player
