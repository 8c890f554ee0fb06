#include "client/tests/scenario_runs/family_groups.hpp"

namespace scenario_runs {

void add_movement_groups(std::vector<Group>& g) { (void)g; }

}  // namespace scenario_runs
