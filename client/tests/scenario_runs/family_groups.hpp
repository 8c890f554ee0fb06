#pragma once
// The families' own rows of the groups table, each in its own file.
#include <string>
#include <string_view>
#include <vector>

#include "client/tests/scenario_runs/groups.hpp"

namespace scenario_runs {

inline constexpr game::Team RED = game::Team::Red;
inline constexpr game::Team BLUE = game::Team::Blue;

inline std::vector<std::string> screenshots(const char* seconds) { return {"--screenshot-interval", seconds}; }

// Marks the row `name` already added as failing the way it was measured.
inline void known_as_played(std::vector<Group>& g, std::string_view name, std::string_view scenario,
                            std::string_view reason) {
    for (Group& group : g)
        if (group.name == name) group.known_failure = KnownFailure{scenario, 1, reason};
}

void add_movement_groups(std::vector<Group>& g);
void add_weapon_groups(std::vector<Group>& g);
void add_grenade_groups(std::vector<Group>& g);

}  // namespace scenario_runs
