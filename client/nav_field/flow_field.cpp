/*
 * Turns a navigation grid and a goal point into a field that tells, per node, which way to head
 * and whether to walk, drop or jump. step_between prices one move between two floors; compute
 * spreads those prices outward from the goal's node, then derives directions from the finished
 * distances and marks jumps one node early. sample looks the result up by position. A field's
 * vectors are indexed by node, so sample needs the grid that compute was given. The step rules
 * also decide which floors nav_grid.cpp links, so a change here alters the grid too.
 */
#include "client/nav_field/flow_field.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include <glm/geometric.hpp>

namespace client::nav_field {

namespace {

// Height change, per unit of cell size, that still counts as a walk. nav_grid.cpp repeats it as
// ORTHO_LIMIT, and multiplied by the diagonal factor as DIAG_LIMIT, for a cell size of 1.
constexpr float STEP_LIMIT = 1.19f;
constexpr float DIAGONAL_FACTOR = 1.4142135f;

// Clamps at UNREACHABLE; a wrapped sum would come out small and pass for a short path.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return a > UNREACHABLE - b ? UNREACHABLE : a + b;
}


}  // namespace

std::optional<FlowStep> step_between(const NavGrid& grid, const NavNode& from, std::size_t k, float to_floor_y) {
    const bool diagonal = NEIGHBORS[k].diagonal();
    const float dy = to_floor_y - from.floor_y;
    const float limit = STEP_LIMIT * grid.cell_size * (diagonal ? DIAGONAL_FACTOR : 1.0f);
    // With a cell size of 1 and an orthogonal k, a rise of 0.8 is a Walk for 10 without the riser
    // bit, a Jump for 20 with both bits, and refused with the riser bit alone. Going down, dy is
    // negative, so the riser bit has no effect.
    if ((from.riser_mask >> k) & 1u && dy > 0.48f && dy <= limit) {
        if (!((from.jump_mask >> k) & 1u)) return std::nullopt;
        return FlowStep{FlowAction::Jump, diagonal ? 28u : 20u};
    }
    if (std::abs(dy) <= limit) return FlowStep{FlowAction::Walk, diagonal ? 14u : 10u};
    // The walk test comes first, so this catches only deeper falls: at cell size 1, -1.0 is a Walk
    // and -3.0 a Drop. A rise above the limit ends as none.
    if (dy >= -6.0f && dy < 0.0f) return FlowStep{FlowAction::Drop, diagonal ? 17u : 12u};
    return std::nullopt;
}

bool diagonal_allowed(const NavGrid& grid, std::size_t col, std::size_t row, std::size_t k, float y0) {
    const NeighborOffset offset = NEIGHBORS[k];
    if (!offset.diagonal()) return true;
    const float reach = STEP_LIMIT * grid.cell_size;
    // One passable side column is enough, and a side off the grid is skipped. The reach is the
    // orthogonal limit, although the move itself is diagonal.
    for (NeighborOffset side : {NeighborOffset{offset.dc, 0}, NeighborOffset{0, offset.dr}}) {
        const auto column = grid.neighbor_column(col, row, side);
        if (!column) continue;
        for (std::uint32_t i = grid.column_begin(*column); i < grid.column_end(*column); ++i)
            if (grid.nodes[i].walkable && std::abs(grid.nodes[i].floor_y - y0) <= reach) return true;
    }
    return false;
}

std::uint32_t wall_cost(const NavGrid& grid, const NavNode& node) {
    if (!node.walkable || node.clearance >= 2.5f) return 0;
    // The cost falls linearly from 14 at a clearance of one cell to 0 at 2.5. With cell size 1, a
    // clearance of 1.75 gives t = 0.75 / 1.5 = 0.5 and a cost of 7. The 0.01 keeps the divisor
    // positive for cells of 2.5 or larger.
    const float t = std::clamp((2.5f - node.clearance) / std::max(2.5f - grid.cell_size, 0.01f), 0.0f, 1.0f);
    return std::uint32_t(std::lround(14.0f * t));
}

FlowField FlowField::compute(const NavGrid& grid, glm::vec3 goal) {
    const std::size_t count = grid.nodes.size();
    FlowField field;
    // Filled before the goal lookup, so a goal without a node still yields full-sized vectors, and
    // sample returns none for each node.
    field.distances.assign(count, UNREACHABLE);
    field.flow.assign(count, glm::vec3(0.0f));
    field.actions.assign(count, FlowAction::Walk);
    std::vector<std::uint32_t> walls(count);
    for (std::size_t i = 0; i < count; ++i) walls[i] = wall_cost(grid, grid.nodes[i]);

    const auto goal_node = grid.node_at(goal);
    if (!goal_node) return field;
    const std::vector<std::uint32_t> column_of = node_columns(grid);
    auto& dist = field.distances;

    // Distances, growing outward from the goal: a neighbour m is labelled by
    // the step a bot standing on m takes into the popped node n.
    std::deque<std::uint32_t> queue;
    // The queue is first in, first out, not ordered by cost, so a node is queued again when a
    // cheaper path to it turns up. Labels only ever shrink, which ends the loop, and a node queued
    // twice is read with its newest distance.
    dist[*goal_node] = 0;
    queue.push_back(std::uint32_t(*goal_node));
    while (!queue.empty()) {
        const std::uint32_t n = queue.front();
        queue.pop_front();
        const NavNode& here = grid.nodes[n];
        if (!here.walkable) continue;
        const std::size_t col = column_of[n] % grid.cols;
        const std::size_t row = column_of[n] / grid.cols;
        for (std::size_t k = 0; k < NEIGHBORS.size(); ++k) {
            const auto next = grid.neighbor_column(col, row, NEIGHBORS[k]);
            if (!next) continue;
            const std::size_t ncol = *next % grid.cols;
            const std::size_t nrow = *next / grid.cols;
            std::optional<std::uint32_t> best;
            FlowStep best_step;
            float best_dy = 0.0f;
            for (std::uint32_t m = grid.column_begin(*next); m < grid.column_end(*next); ++m) {
                const NavNode& there = grid.nodes[m];
                // Both tests run from the neighbour's side in the opposite direction, because the
                // bot moves from there to here and steps are not symmetric: a Drop has no matching
                // way up.
                if (!there.walkable || !diagonal_allowed(grid, ncol, nrow, OPPOSITE[k], there.floor_y)) continue;
                const auto step = step_between(grid, there, OPPOSITE[k], here.floor_y);
                if (!step) continue;
                const float dy = std::abs(there.floor_y - here.floor_y);
                // Only the floor nearest in height is relaxed per column; ties go to the cheaper
                // step. With here at 2.0, floors at 1.0 and 3.0 tie, and a Walk down for 10 beats
                // a Jump up for 20.
                if (!best || dy < best_dy || (dy == best_dy && step->cost < best_step.cost)) {
                    best = m;
                    best_step = *step;
                    best_dy = dy;
                }
            }
            if (!best) continue;
            // Entering n pays n's wall cost: next to a goal with distance 0 and wall cost 7, an
            // orthogonal Walk gives 0 + 10 + 7 = 17.
            const std::uint32_t candidate = saturating_add(saturating_add(dist[n], best_step.cost), walls[n]);
            if (candidate < dist[*best]) {
                dist[*best] = candidate;
                queue.push_back(*best);
            }
        }
    }

    // Directions and actions.
    std::vector<std::optional<std::uint32_t>> next_node(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const NavNode& node = grid.nodes[i];
        if (!node.walkable || dist[i] == UNREACHABLE) continue;
        const std::size_t col = column_of[i] % grid.cols;
        const std::size_t row = column_of[i] / grid.cols;
        // The neighbour-distance rule for orthogonal direction k.
        const auto neighbour_distance = [&](std::size_t k) {
            const auto column = grid.neighbor_column(col, row, NEIGHBORS[k]);
            // Using the node's own distance for a missing side keeps UNREACHABLE out of the
            // gradient, where it would swamp the real distances.
            if (!column) return dist[i];
            std::optional<std::uint32_t> closest;
            for (std::uint32_t m = grid.column_begin(*column); m < grid.column_end(*column); ++m) {
                const NavNode& there = grid.nodes[m];
                if (!there.walkable || dist[m] == UNREACHABLE || !step_between(grid, node, k, there.floor_y)) continue;
                if (!closest || std::abs(there.floor_y - node.floor_y) <
                                    std::abs(grid.nodes[*closest].floor_y - node.floor_y))
                    closest = m;
            }
            return closest ? dist[*closest] : dist[i];
        };
        // NEIGHBORS: 0 (-1, 0), 1 (1, 0), 2 (0, -1), 3 (0, 1).
        const double gx = (double(neighbour_distance(1)) - double(neighbour_distance(0))) / (2.0 * grid.cell_size);
        const double gz = (double(neighbour_distance(3)) - double(neighbour_distance(2))) / (2.0 * grid.cell_size);
        const double w = std::sqrt(gx * gx + gz * gz);
        if (w > 1e-6) field.flow[i] = glm::vec3(float(-gx / w), 0.0f, float(-gz / w));

        std::optional<std::uint32_t> best_value;
        for (std::size_t k = 0; k < NEIGHBORS.size(); ++k) {
            const auto column = grid.neighbor_column(col, row, NEIGHBORS[k]);
            if (!column || !diagonal_allowed(grid, col, row, k, node.floor_y)) continue;
            for (std::uint32_t m = grid.column_begin(*column); m < grid.column_end(*column); ++m) {
                const NavNode& there = grid.nodes[m];
                if (!there.walkable || dist[m] == UNREACHABLE) continue;
                const auto step = step_between(grid, node, k, there.floor_y);
                if (!step) continue;
                const std::uint32_t value = saturating_add(dist[m], step->cost);
                // The action comes from the cheapest single step while the direction normally
                // comes from the gradient, so the two can refer to different neighbours. On equal
                // values the lower k wins.
                if (!best_value || value < *best_value) {
                    best_value = value;
                    field.actions[i] = step->action;
                    next_node[i] = m;
                    // Where the gradient cancels out, for example between two equally distant
                    // sides, the direction of the best step stands in for it.
                    if (w <= 1e-6)
                        field.flow[i] = glm::normalize(glm::vec3(float(NEIGHBORS[k].dc), 0.0f, float(NEIGHBORS[k].dr)));
                }
            }
        }
    }

    // Jump anticipation, one step ahead only.
    std::vector<FlowAction> anticipated = field.actions;
    for (std::uint32_t i = 0; i < count; ++i)
        if (next_node[i] && field.actions[*next_node[i]] == FlowAction::Jump && field.actions[i] == FlowAction::Walk)
            anticipated[i] = FlowAction::Jump;
    field.actions = std::move(anticipated);
    return field;
}

std::optional<std::pair<glm::vec3, FlowAction>> FlowField::sample(const NavGrid& grid, glm::vec3 position) const {
    const auto node = grid.node_at(position);
    // The size test covers a field with fewer nodes than the grid, such as a default-constructed
    // one.
    if (!node || *node >= distances.size() || distances[*node] == UNREACHABLE) return std::nullopt;
    const glm::vec3 f = flow[*node];
    if (glm::dot(f, f) < 1e-6f) return std::nullopt;
    return std::pair{f, actions[*node]};
}

}  // namespace client::nav_field
