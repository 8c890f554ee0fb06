#include "client/nav_field/flow_goals.hpp"

namespace client::nav_field {

std::string spawn_goal_key(bool red) { return red ? "red_spawn" : "blue_spawn"; }
std::string site_goal_key(bool red, std::size_t index) {
    return (red ? "bomb_red_" : "bomb_blue_") + std::to_string(index);
}
std::optional<glm::vec3> bot_objective_pos(std::string_view, const GoalSites&) { return std::nullopt; }
HashMap<std::string, FlowField> compute_flow_fields(const NavGrid&, const GoalSites&) { return {}; }
bool side_flag(game::Team team, bool sides_swapped) { return (team == game::Team::Blue) != sides_swapped; }
std::optional<std::string> enemy_spawn_key(game::Team, bool) { return std::nullopt; }
std::optional<std::string> choose_goal_key(const GoalChoiceInput&) { return std::nullopt; }

}  // namespace client::nav_field
