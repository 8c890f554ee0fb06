#include "client/nav_field/nav_grid.hpp"

namespace client::nav_field {

std::optional<NavGrid> NavGrid::build(const quarn::Graph&, const NavBuildInput&) { return std::nullopt; }

std::optional<std::size_t> NavGrid::node_at(glm::vec3) const { return std::nullopt; }

std::optional<std::size_t> NavGrid::neighbor_column(std::size_t, std::size_t, NeighborOffset) const {
    return std::nullopt;
}

NodeLoc node_loc(const NavGrid&, std::size_t) { return {}; }

}  // namespace client::nav_field
