/*
 * Samples the scene with rays into a grid of columns, each listing its floors from top to bottom,
 * and decides which floors a bot can use. build runs the stages in a fixed order: size the box,
 * scan the columns, mark risers, keep only the largest connected region, then measure how far each
 * floor lies from an obstructed edge. Stages after the scan change node values but never add or
 * remove nodes, so node indices stay valid. The step rules come from flow_field.cpp, which in turn
 * reads the masks and clearance written here.
 */
#include "client/nav_field/nav_grid.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <variant>

#include "client/nav_field/flow_field.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/bounding_box.hpp"
#include "game/scene_util.hpp"

namespace client::nav_field {

namespace {

constexpr std::string_view NAV_TARGET = "client::nav_field";
constexpr std::string_view LOG_NAV_GRID_TICK = "client::game_tick_loop";
// Caps the floors stored per column, walkable or not. The capacity check in build relies on it to
// keep node indices within 32 bits.
constexpr std::size_t MAX_FLOORS = 6;
// Both limits are step_between's walk limits for a cell size of 1: 1.19, and 1.19 * 1.4142135 =
// 1.682914. If they drift apart, risers are marked for other steps than step_between tests.
constexpr float ORTHO_LIMIT = 1.19f;
constexpr float DIAG_LIMIT = 1.682914f;
// Has to match the 0.48 in step_between, which ignores the riser bit for smaller rises.
constexpr float MIN_RISER = 0.48f;
// A riser above this height, up to the limits above, gets a riser bit but no jump bit, and
// step_between then refuses the way up.
constexpr float MAX_JUMP = 1.0047539f;
constexpr glm::vec3 DOWN{0.0f, -1.0f, 0.0f};
constexpr glm::vec3 UP{0.0f, 1.0f, 0.0f};

// Tallies for the log lines at the end of build; no stage bases a decision on them.
struct BuildCounts {
    std::size_t no_floor = 0;
    std::size_t no_headroom = 0;
    std::size_t wall_adjacent = 0;
    std::size_t in_kill = 0;
    std::size_t non_floor_hits = 0;
    std::size_t walkable_before_prune = 0;
    std::size_t multilayer_columns = 0;
    std::size_t riser_edges = 0;
    std::size_t jump_edges = 0;
    std::size_t largest_component = 0;
    std::size_t components_removed = 0;
    std::size_t walkable = 0;
};

std::optional<game::scene_util::SceneRayHit> cast(const quarn::Graph& graph, glm::vec3 from, glm::vec3 dir,
                                                  float length) {
    return game::scene_util::raycast_scene_and_get_hit_details(graph, game::WorldPos(from), game::WorldVec(dir),
                                                               length);
}

// Rejects NaN and infinite extents as well as an empty box, because build turns the extents into
// column counts.
bool finite_box(const quarn::BoundingBox& box) {
    if (box.is_empty()) return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(box.min[i]) || !std::isfinite(box.max[i])) return false;
    return true;
}

// The union of the world boxes of every solid triangle-mesh collider's sources.
quarn::BoundingBox geometry_box(const quarn::Graph& graph) {
    quarn::BoundingBox box;
    for (const auto& [handle, node] : graph.pool().pairs()) {
        const auto* collider = node.cast<quarn::Collider>();
        // Sensors and shapes other than triangle meshes add nothing to the extents. If that leaves
        // no usable box, build falls back to marker_box.
        if (!collider || collider->is_sensor()) continue;
        const auto* mesh = std::get_if<quarn::TrimeshShape>(&collider->shape());
        if (!mesh) continue;
        for (const quarn::GeometrySource& source : mesh->sources)
            if (const quarn::Node* src = graph.try_get(source.handle)) box.add_box((*src)->world_bounding_box());
    }
    return box;
}

quarn::BoundingBox marker_box(const NavBuildInput& input) {
    quarn::BoundingBox box;
    for (auto list : {input.spawns_red, input.spawns_blue, input.markers_red, input.markers_blue})
        for (glm::vec3 p : list) box.add_point(p);
    return box;
}

// Whether the floor at height h in the column centred at (x, z) may be stood
// on; counts the first failed test.
bool classify_floor(const quarn::Graph& graph, const NavBuildInput& input, float x, float h, float z,
                    BuildCounts& counts) {
    // Starts 0.1 above the floor so as not to hit the floor itself, and needs free space up to h +
    // 1.8.
    if (cast(graph, {x, h + 0.1f, z}, UP, 1.7f)) {
        ++counts.no_headroom;
        return false;
    }
    // 1 / sqrt(2), which gives the diagonal directions unit length and so the same reach as the
    // straight ones.
    static constexpr float D = 0.7071068f;
    static constexpr std::array<glm::vec3, 8> WALL_DIRS{{
        {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {D, 0, D}, {D, 0, -D}, {-D, 0, D}, {-D, 0, -D},
    }};
    // Eight rays at 0.9 above the floor keep the cell centre at least 0.45 away from walls in
    // those directions. Obstacles that stay below that height are not seen here.
    for (glm::vec3 dir : WALL_DIRS)
        if (cast(graph, {x, h + 0.9f, z}, dir, 0.45f)) {
            ++counts.wall_adjacent;
            return false;
        }
    // The ray runs from h + 1.9 down to h - 0.2, so it covers the standing space and a zone
    // surface lying slightly below the floor. A kill zone whose node is no longer in the graph is
    // skipped.
    if (input.kill_zone && graph.try_get(input.kill_zone->transmute<quarn::Node>()) &&
        game::scene_util::raycast_scene_hits_collider(graph, game::WorldPos(x, h + 1.9f, z), game::WorldVec(DOWN),
                                                      2.1f, *input.kill_zone)) {
        ++counts.in_kill;
        return false;
    }
    return true;
}

// Fills nodes column by column in row-major order. column_offsets gets one entry more than there
// are columns, and column c owns the nodes from entry c up to entry c + 1; the lookups below
// depend on this layout.
void scan_columns(const quarn::Graph& graph, const NavBuildInput& input, NavGrid& grid, BuildCounts& counts) {
    const float bottom = grid.box_min.y - 0.5f;
    grid.column_offsets.push_back(0);
    for (std::uint64_t row = 0; row < grid.rows; ++row) {
        for (std::uint64_t col = 0; col < grid.cols; ++col) {
            // Steps in whole units, which fits the cell size of 1 that build sets; cell_centre
            // scales by cell_size instead.
            const float x = grid.origin_x + float(col) + 0.5f;
            const float z = grid.origin_z + float(row) + 0.5f;
            std::size_t floors = 0;
            float y = grid.box_max.y + 0.5f;
            // Each ray restarts just under the last hit. From y = 10.5, a hit at distance 2.5
            // gives h = 8.0 and the next start 7.95. y drops by at least 0.05 per turn, so the
            // loop ends even when only non-floor surfaces, which do not count towards MAX_FLOORS,
            // are hit.
            while (floors < MAX_FLOORS) {
                const auto hit = cast(graph, {x, y, z}, DOWN, y - bottom);
                if (!hit) break;
                const float h = y - hit->distance;
                // For a unit normal, 0.5 means a slope of 60 degrees; steeper surfaces and
                // undersides are passed through and not stored.
                if (hit->normal.y < 0.5f) {
                    ++counts.non_floor_hits;
                } else {
                    const bool walkable = classify_floor(graph, input, x, h, z, counts);
                    if (walkable) ++counts.walkable_before_prune;
                    // Unwalkable floors are stored too, flagged as such. Clearance and both masks
                    // start at zero and are filled by later stages.
                    grid.nodes.push_back(NavNode{h, walkable, 0.0f, 0, 0});
                    ++floors;
                }
                y = h - 0.05f;
                if (y <= bottom) break;
            }
            if (floors == 0) ++counts.no_floor;
            if (floors >= 2) ++counts.multilayer_columns;
            // Pushed for columns without floors as well, which gives them an empty range and keeps
            // the offsets aligned with the column numbers.
            grid.column_offsets.push_back(std::uint32_t(grid.nodes.size()));
        }
    }
}

glm::vec2 cell_centre(const NavGrid& grid, std::size_t col, std::size_t row) {
    return {grid.origin_x + (float(col) + 0.5f) * grid.cell_size, grid.origin_z + (float(row) + 0.5f) * grid.cell_size};
}

// Has to run before keep_largest_region and compute_clearance, as both go through step_between,
// which reads these masks.
void mark_risers(const quarn::Graph& graph, NavGrid& grid, BuildCounts& counts) {
    for (std::size_t row = 0; row < grid.rows; ++row)
        for (std::size_t col = 0; col < grid.cols; ++col) {
            const std::size_t column = grid.column_index(col, row);
            const glm::vec2 centre = cell_centre(grid, col, row);
            for (std::uint32_t i = grid.column_begin(column); i < grid.column_end(column); ++i) {
                NavNode& node = grid.nodes[i];
                if (!node.walkable) continue;
                const float y0 = node.floor_y;
                for (std::size_t k = 0; k < NEIGHBORS.size(); ++k) {
                    const auto next = grid.neighbor_column(col, row, NEIGHBORS[k]);
                    if (!next) continue;
                    const float limit = NEIGHBORS[k].diagonal() ? DIAG_LIMIT : ORTHO_LIMIT;
                    std::optional<float> best;
                    for (std::uint32_t j = grid.column_begin(*next); j < grid.column_end(*next); ++j) {
                        const NavNode& other = grid.nodes[j];
                        const float dy = other.floor_y - y0;
                        // Picks the lowest walkable floor that is a real step up yet within the
                        // limit, so one bit per direction describes the nearest rise only.
                        if (other.walkable && dy > MIN_RISER && dy <= limit && (!best || other.floor_y < *best))
                            best = other.floor_y;
                    }
                    if (!best) continue;
                    // neighbor_column has already returned a column, so adding the offsets cannot
                    // leave the grid here.
                    const glm::vec2 far = cell_centre(grid, col + NEIGHBORS[k].dc, row + NEIGHBORS[k].dr);
                    const glm::vec2 mid = (centre + far) * 0.5f;
                    const float top = *best + 0.5f;
                    // Tells a slope from a step by the ground height halfway between the centres.
                    // From 0.0 to 1.0, a ramp lies near 0.5 there and is left as a Walk, while a
                    // step lies at 0.0 or 1.0, off by 0.5, and becomes a riser. For rises up to
                    // 0.5, ground level with either floor is within 0.25 too and passes as a
                    // slope. No hit at all counts as a riser.
                    if (const auto ramp = cast(graph, {mid.x, top, mid.y}, DOWN, *best - y0 + 0.8f))
                        if (std::abs(top - ramp->distance - (y0 + *best) * 0.5f) <= 0.25f) continue;
                    const float dy = *best - y0;
                    node.riser_mask |= std::uint8_t(1u << k);
                    ++counts.riser_edges;
                    // Jumping needs the usual headroom raised by the height gained: for dy = 0.8
                    // the ray above the start cell is 2.5 long. If something blocks it, the riser
                    // bit stays set alone and closes the way up.
                    if (dy <= MAX_JUMP && !cast(graph, {centre.x, y0 + 0.1f, centre.y}, UP, dy + 1.7f)) {
                        node.jump_mask |= std::uint8_t(1u << k);
                        ++counts.jump_edges;
                    }
                }
            }
        }
}

// Calls visit(neighbour node, orthogonal) for every walkable node joined to
// `node` by a step in either direction.
template <class F>
void for_each_link(const NavGrid& grid, std::span<const std::uint32_t> column_of, std::uint32_t node, F&& visit) {
    const std::size_t column = column_of[node];
    const std::size_t col = column % grid.cols;
    const std::size_t row = column / grid.cols;
    const NavNode& from = grid.nodes[node];
    for (std::size_t k = 0; k < NEIGHBORS.size(); ++k) {
        const auto next = grid.neighbor_column(col, row, NEIGHBORS[k]);
        if (!next || !diagonal_allowed(grid, col, row, k, from.floor_y)) continue;
        for (std::uint32_t j = grid.column_begin(*next); j < grid.column_end(*next); ++j) {
            const NavNode& to = grid.nodes[j];
            if (to.walkable && reachable_either_way(grid, from, k, to)) visit(j, !NEIGHBORS[k].diagonal());
        }
    }
}


// Flood-fills the walkable floors into regions and makes all but the largest unwalkable. Links
// count in either direction, so a ledge that can only be dropped from stays in the region; whether
// a goal can be reached from a given floor is settled later by FlowField::compute.
void keep_largest_region(NavGrid& grid, std::span<const std::uint32_t> column_of, BuildCounts& counts) {
    constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> label(grid.nodes.size(), NONE);
    std::vector<std::size_t> sizes;
    std::deque<std::uint32_t> queue;
    for (std::uint32_t seed = 0; seed < grid.nodes.size(); ++seed) {
        if (!grid.nodes[seed].walkable || label[seed] != NONE) continue;
        const auto id = std::uint32_t(sizes.size());
        sizes.push_back(0);
        // Labelled when queued rather than when popped, so a node enters the queue once and is
        // counted once.
        label[seed] = id;
        queue.push_back(seed);
        while (!queue.empty()) {
            const std::uint32_t n = queue.front();
            queue.pop_front();
            ++sizes[id];
            for_each_link(grid, column_of, n, [&](std::uint32_t m, bool) {
                if (label[m] == NONE) {
                    label[m] = id;
                    queue.push_back(m);
                }
            });
        }
    }
    std::optional<std::uint32_t> keep;
    // With >= the later of two equally large regions wins. Without walkable floors keep stays
    // empty, and the loop below changes nothing.
    for (std::uint32_t id = 0; id < sizes.size(); ++id)
        if (!keep || sizes[id] >= sizes[*keep]) keep = id;
    counts.largest_component = keep ? sizes[*keep] : 0;
    for (std::uint32_t i = 0; i < grid.nodes.size(); ++i) {
        if (!grid.nodes[i].walkable) continue;
        if (label[i] != keep) {
            grid.nodes[i].walkable = false;
            // Counts the floors made unwalkable, not the regions.
            ++counts.components_removed;
        } else {
            ++counts.walkable;
        }
    }
}

// Spreads distances inward from floors that border something impassable, with 10 per orthogonal
// and 14 per diagonal link. It has to follow the pruning, since removed floors count as obstacles
// here.
void compute_clearance(NavGrid& grid, std::span<const std::uint32_t> column_of) {
    constexpr std::uint32_t FAR = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> dist(grid.nodes.size(), FAR);
    std::deque<std::uint32_t> queue;
    for (std::uint32_t i = 0; i < grid.nodes.size(); ++i) {
        const NavNode& node = grid.nodes[i];
        if (!node.walkable) continue;
        const std::size_t col = column_of[i] % grid.cols;
        const std::size_t row = column_of[i] / grid.cols;
        bool ortho_blocked = false;
        bool diag_blocked = false;
        // A direction is blocked when it leaves the grid or its column has no walkable floor
        // linked to this one in either direction.
        for (std::size_t k = 0; k < NEIGHBORS.size(); ++k) {
            bool open = false;
            if (const auto next = grid.neighbor_column(col, row, NEIGHBORS[k]))
                for (std::uint32_t j = grid.column_begin(*next); j < grid.column_end(*next) && !open; ++j)
                    open = grid.nodes[j].walkable && reachable_either_way(grid, node, k, grid.nodes[j]);
            if (!open) (NEIGHBORS[k].diagonal() ? diag_blocked : ortho_blocked) = true;
        }
        if (ortho_blocked || diag_blocked) {
            // The border floor starts one step away from the obstacle: 10 if an orthogonal side is
            // blocked, 14 if only diagonals are. Along a straight wall the rows get 10, 20, 30,
            // which become clearances of 1.0, 2.0 and 3.0.
            dist[i] = ortho_blocked ? 10 : 14;
            queue.push_back(i);
        }
    }
    while (!queue.empty()) {
        const std::uint32_t n = queue.front();
        queue.pop_front();
        for_each_link(grid, column_of, n, [&](std::uint32_t m, bool orthogonal) {
            const std::uint32_t d = dist[n] + (orthogonal ? 10u : 14u);
            // As in FlowField::compute, a node may be queued again whenever its distance shrinks,
            // so the mixed seeds of 10 and 14 need no sorting.
            if (d < dist[m]) {
                dist[m] = d;
                queue.push_back(m);
            }
        });
    }
    // A floor that no border reaches gets 2.5, the clearance from which wall_cost charges nothing.
    for (std::uint32_t i = 0; i < grid.nodes.size(); ++i)
        if (grid.nodes[i].walkable) grid.nodes[i].clearance = dist[i] == FAR ? 2.5f : float(dist[i]) / 10.0f;
}

}  // namespace

// A 3.0 high ledge cannot be climbed but can be dropped from, so the pair counts as linked. The
// reverse test needs OPPOSITE[k] because the masks belong to the node being left.
bool reachable_either_way(const NavGrid& grid, const NavNode& from, std::size_t k, const NavNode& to) {
    return step_between(grid, from, k, to.floor_y) || step_between(grid, to, OPPOSITE[k], from.floor_y);
}

std::optional<NavGrid> NavGrid::build(const quarn::Graph& graph, const NavBuildInput& input) {
    const auto started = std::chrono::steady_clock::now();
    quarn::BoundingBox box = geometry_box(graph);
    // Scene geometry sets the extents; spawns and markers are the fallback, and without either
    // there is no grid.
    if (!finite_box(box)) box = marker_box(input);
    if (!finite_box(box)) {
        quarn::log::warn(LOG_NAV_GRID_TICK, "Nav grid skipped: no spawn / bomb markers to seed AABB");
        return std::nullopt;
    }
    // The margin also gives a flat or point-sized marker box some volume: a single marker at the
    // origin becomes 4 by 6 by 4, which makes 4 by 4 columns.
    box.min -= glm::vec3(2.0f, 3.0f, 2.0f);
    box.max += glm::vec3(2.0f, 3.0f, 2.0f);

    NavGrid grid;
    grid.origin_x = box.min.x;
    grid.origin_z = box.min.z;
    grid.cell_size = 1.0f;
    // At least one column each way, which keeps the divisions by cols and rows defined.
    grid.cols = std::uint64_t(std::max(1.0f, std::ceil(box.max.x - box.min.x)));
    grid.rows = std::uint64_t(std::max(1.0f, std::ceil(box.max.z - box.min.z)));
    grid.box_min = box.min;
    grid.box_max = box.max;
    // The division comes first so that the product in the second test cannot wrap. That test
    // leaves room for MAX_FLOORS nodes in each column, since offsets and node indices are 32-bit.
    if (grid.cols > std::numeric_limits<std::uint32_t>::max() / grid.rows ||
        grid.cols * grid.rows >= std::numeric_limits<std::uint32_t>::max() / MAX_FLOORS)
        quarn::stop(fmt::format("NavGrid: capacity overflow for {}x{} columns", grid.cols, grid.rows));
    grid.column_offsets.reserve(grid.cols * grid.rows + 1);

    BuildCounts counts;
    scan_columns(graph, input, grid, counts);
    mark_risers(graph, grid, counts);
    // Taken once and shared by both stages below; it stays valid because pruning only clears the
    // walkable flag and does not erase nodes.
    const std::vector<std::uint32_t> column_of = node_columns(grid);
    keep_largest_region(grid, column_of, counts);
    compute_clearance(grid, column_of);

    quarn::log::info(NAV_TARGET,
                     "NavGrid sample stats: cols={}×{} columns={} multilayer_columns={} nodes={} "
                     "walkable_nodes_before_prune={} walkable_nodes={} largest_component={} components_removed={} "
                     "riser_edges={} jump_edges={} no_floor={} no_headroom={} wall_adjacent={} in_kill={} "
                     "non_floor_hits={}",
                     grid.cols, grid.rows, grid.column_count(), counts.multilayer_columns, grid.nodes.size(),
                     counts.walkable_before_prune, counts.walkable, counts.largest_component,
                     counts.components_removed, counts.riser_edges, counts.jump_edges, counts.no_floor,
                     counts.no_headroom, counts.wall_adjacent, counts.in_kill, counts.non_floor_hits);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    quarn::log::info(LOG_NAV_GRID_TICK, "Nav grid built in {} ms: {}×{} cells, {} walkable, AABB xz=[{},{}]–[{},{}] y=[{},{}]",
                     ms, grid.cols, grid.rows, counts.walkable, box.min.x, box.min.z, box.max.x, box.max.z, box.min.y,
                     box.max.y);
    return grid;
}

// Prefers the highest walkable floor no more than 0.5 above the position, else the lowest one
// above that. With floors at 0.0 and 3.0, y = 2.6 finds 3.0 and y = 2.4 finds 0.0. A column
// without walkable floors gives none.
std::optional<std::size_t> NavGrid::node_at(glm::vec3 position) const {
    const float dx = position.x - origin_x;
    const float dz = position.z - origin_z;
    // Negative offsets have to be refused here, because cell would turn them into 0 and so into
    // the first column.
    if (dx < 0.0f || dz < 0.0f) return std::nullopt;
    // Saturating float-to-integer, NaN to 0.
    const auto cell = [&](float d) -> std::uint64_t {
        const float v = d / cell_size;
        if (!(v >= 0.0f)) return 0;
        // Converting a float that does not fit the integer type is undefined behaviour, so large
        // values are capped first and then fail the range test below.
        if (v >= 4294967295.0f) return 4294967295u;
        return std::uint64_t(v);
    };
    const std::uint64_t col = cell(dx);
    const std::uint64_t row = cell(dz);
    if (col >= cols || row >= rows) return std::nullopt;
    const std::size_t column = column_index(std::size_t(col), std::size_t(row));
    std::optional<std::size_t> below;
    std::optional<std::size_t> above;
    for (std::uint32_t i = column_begin(column); i < column_end(column); ++i) {
        const NavNode& node = nodes[i];
        if (!node.walkable) continue;
        if (node.floor_y <= position.y + 0.5f) {
            if (!below || node.floor_y > nodes[*below].floor_y) below = i;
        } else if (!above || node.floor_y < nodes[*above].floor_y) {
            above = i;
        }
    }
    return below ? below : above;
}

std::optional<std::size_t> NavGrid::neighbor_column(std::size_t col, std::size_t row, NeighborOffset offset) const {
    // Signed arithmetic makes a step left from column 0 come out as -1, which the range test
    // rejects.
    const auto c = std::int64_t(col) + offset.dc;
    const auto r = std::int64_t(row) + offset.dr;
    if (c < 0 || r < 0 || std::uint64_t(c) >= cols || std::uint64_t(r) >= rows) return std::nullopt;
    return column_index(std::size_t(c), std::size_t(r));
}

// Inverts column_offsets for all nodes at once. Callers split the result into col by % cols and
// row by / cols.
std::vector<std::uint32_t> node_columns(const NavGrid& grid) {
    std::vector<std::uint32_t> column_of(grid.nodes.size());
    for (std::size_t c = 0; c < grid.column_count(); ++c)
        for (std::uint32_t i = grid.column_begin(c); i < grid.column_end(c); ++i) column_of[i] = std::uint32_t(c);
    return column_of;
}

NodeLoc node_loc(const NavGrid& grid, std::size_t node) {
    // Finds the first offset above the node and steps back one, which also skips empty columns.
    // With offsets 0, 2, 2, 5, node 2 stops at the 5 and lands in column 2 as its floor 0, not in
    // the empty column 1. The node must exist: index 5 would land past the last column.
    const auto it = std::upper_bound(grid.column_offsets.begin(), grid.column_offsets.end(), std::uint32_t(node));
    const auto column = std::size_t(it - grid.column_offsets.begin()) - 1;
    return {column % std::size_t(grid.cols), column / std::size_t(grid.cols), node - grid.column_offsets[column]};
}

}  // namespace client::nav_field
