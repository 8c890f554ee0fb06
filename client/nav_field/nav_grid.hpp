#pragma once
// The bots' navigation grid: 1 m columns over the loaded map, each holding up
// to six stacked floors found by casting rays into the scene.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class Graph;
class Collider;
}  // namespace quarn

namespace client::nav_field {

// One floor in a column.
struct NavNode {
    float floor_y = 0.0f;
    bool walkable = false;
    // Metres to the nearest blocked direction; 0 for unwalkable nodes.
    float clearance = 0.0f;
    // Bit k: the step toward NEIGHBORS[k] rises over a vertical riser.
    std::uint8_t riser_mask = 0;
    // Bit k: that riser can be jumped.
    std::uint8_t jump_mask = 0;
};

struct NeighborOffset {
    int dc = 0;
    int dr = 0;
    constexpr bool diagonal() const { return dc != 0 && dr != 0; }
};

// The order is also the bit number in the riser and jump masks.
inline constexpr std::array<NeighborOffset, 8> NEIGHBORS{{
    {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1},
}};

// Where a node lies: its column and its place from the top of the column.
struct NodeLoc {
    std::size_t col = 0;
    std::size_t row = 0;
    std::size_t level = 0;
    bool operator==(const NodeLoc&) const = default;
};

// What the build reads of the loaded map besides its colliders.
struct NavBuildInput {
    // None when the map has no kill zone.
    std::optional<quarn::PoolHandle<quarn::Collider>> kill_zone;
    // Seed the box when the map has no triangle-mesh collider.
    std::span<const glm::vec3> spawns_red;
    std::span<const glm::vec3> spawns_blue;
    std::span<const glm::vec3> markers_red;
    std::span<const glm::vec3> markers_blue;
};

struct NavGrid {
    float origin_x = 0.0f;
    float origin_z = 0.0f;
    float cell_size = 1.0f;
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    // Column by column (row-major: row * cols + col), highest floor first.
    std::vector<NavNode> nodes;
    // cols * rows + 1 prefix offsets into `nodes`.
    std::vector<std::uint32_t> column_offsets;
    // The grown box the columns were scanned in.
    glm::vec3 box_min{0.0f};
    glm::vec3 box_max{0.0f};

    // Scans the scene; none when there is neither geometry nor a marker to
    // bound it (logged). The graph's transforms must be current.
    static std::optional<NavGrid> build(const quarn::Graph& graph, const NavBuildInput& input);

    // The walkable node a position stands on or over, if any.
    std::optional<std::size_t> node_at(glm::vec3 position) const;

    std::size_t column_count() const { return std::size_t(cols * rows); }
    std::size_t column_index(std::size_t col, std::size_t row) const { return row * std::size_t(cols) + col; }
    // Node indices [first, last) of a column.
    std::uint32_t column_begin(std::size_t column) const { return column_offsets[column]; }
    std::uint32_t column_end(std::size_t column) const { return column_offsets[column + 1]; }
    // The column (col + dc, row + dr) when it lies inside the grid.
    std::optional<std::size_t> neighbor_column(std::size_t col, std::size_t row, NeighborOffset offset) const;
};

// The direction index of the opposite offset.
inline constexpr std::array<std::size_t, 8> OPPOSITE{1, 0, 3, 2, 7, 6, 5, 4};

// Whether a step joins the two floors, from `from` in direction k or back.
bool reachable_either_way(const NavGrid& grid, const NavNode& from, std::size_t k, const NavNode& to);

// The column index of every node.
std::vector<std::uint32_t> node_columns(const NavGrid& grid);

// Column and level of a node index (binary search over the offsets).
NodeLoc node_loc(const NavGrid& grid, std::size_t node);

}  // namespace client::nav_field

namespace client {
using nav_field::NavGrid;
using nav_field::NavNode;
}  // namespace client
