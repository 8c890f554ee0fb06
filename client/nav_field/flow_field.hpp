#pragma once
// Flow fields over the navigation grid: per node, the path cost to one goal
// and the way to move toward it.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "client/nav_field/nav_grid.hpp"

namespace client::nav_field {

enum class FlowAction : std::uint8_t { Walk, Drop, Jump };

inline constexpr std::uint32_t UNREACHABLE = std::numeric_limits<std::uint32_t>::max();

// One allowed move between two floors of neighbouring columns.
struct FlowStep {
    FlowAction action = FlowAction::Walk;
    std::uint32_t cost = 0;
    bool operator==(const FlowStep&) const = default;
};

// The step rules: a move from `from` in direction k (index into NEIGHBORS)
// onto a floor at `to_floor_y`; none when no move is allowed.
std::optional<FlowStep> step_between(const NavGrid& grid, const NavNode& from, std::size_t k, float to_floor_y);

// Whether a diagonal direction k may be used from a floor at `y0` in column
// (col, row): a side column holds a walkable floor within reach. Orthogonal
// directions always pass.
bool diagonal_allowed(const NavGrid& grid, std::size_t col, std::size_t row, std::size_t k, float y0);

// Extra cost of entering a node close to walls.
std::uint32_t wall_cost(const NavGrid& grid, const NavNode& node);

struct FlowField {
    // UNREACHABLE for nodes that cannot reach the goal.
    std::vector<std::uint32_t> distances;
    // Unit horizontal directions; zero where there is none.
    std::vector<glm::vec3> flow;
    std::vector<FlowAction> actions;

    static FlowField compute(const NavGrid& grid, glm::vec3 goal);

    // Direction and action at the node under the position; none off the
    // grid, at unreachable nodes and where the flow is zero.
    std::optional<std::pair<glm::vec3, FlowAction>> sample(const NavGrid& grid, glm::vec3 position) const;
};

}  // namespace client::nav_field

namespace client {
using nav_field::FlowAction;
using nav_field::FlowField;
}  // namespace client
