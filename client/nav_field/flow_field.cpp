#include "client/nav_field/flow_field.hpp"

namespace client::nav_field {

std::optional<FlowStep> step_between(const NavGrid&, const NavNode&, std::size_t, float) { return std::nullopt; }
bool diagonal_allowed(const NavGrid&, std::size_t, std::size_t, std::size_t, float) { return false; }
std::uint32_t wall_cost(const NavGrid&, const NavNode&) { return 0; }
FlowField FlowField::compute(const NavGrid&, glm::vec3) { return {}; }
std::optional<std::pair<glm::vec3, FlowAction>> FlowField::sample(const NavGrid&, glm::vec3) const {
    return std::nullopt;
}

}  // namespace client::nav_field
