#pragma once
// The families' own rows of the groups table, each in its own file.
#include <vector>

#include "client/tests/scenario_runs/groups.hpp"

namespace scenario_runs {

void add_movement_groups(std::vector<Group>& g);
void add_weapon_groups(std::vector<Group>& g);
void add_grenade_groups(std::vector<Group>& g);

}  // namespace scenario_runs
