/*
 * Builds a quadtree over a grid of heights, turns its nodes into boxes and picks the nodes to draw
 * for an observer. make_quad_tree checks its input, starts the recursion at pixel 1 so that the
 * margin stays outside, and notes the height map's modification counter so that a caller can tell
 * when the tree is stale. level_ranges gives one radius per level; select takes these radii, walks
 * down from the root and lets a child take over a quadrant of its parent. select and debug_draw
 * both rely on aabb, whose empty result marks a node without a usable box.
 */
#include "engine/scene/terrain/quad_tree.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "engine/scene/debug_drawing.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

QuadTreeNode QuadTreeNode::make(std::span<const float> heights, glm::uvec2 height_map_size, glm::uvec2 position,
                                glm::uvec2 size, glm::uvec2 block_size, std::uint32_t level) {
    // Summed in 64 bits: two large 32-bit values could wrap round and slip past the bounds checks
    // that the leaf scan depends on.
    const std::uint64_t sum_x = std::uint64_t(position.x) + size.x;
    const std::uint64_t sum_y = std::uint64_t(position.y) + size.y;
    if (sum_x > height_map_size.x)
        invariant_failed("position.x({}) + node_size.x({}) = {} > {} (height_map_size.x)", position.x, size.x, sum_x,
                         height_map_size.x);
    if (sum_y > height_map_size.y)
        invariant_failed("position.y({}) + node_size.y({}) = {} > {} (height_map_size.y)", position.y, size.y, sum_y,
                         height_map_size.y);
    QuadTreeNode node;
    node.size = size;
    node.position = position;
    node.level = level;
    // A node splits while it exceeds the block on either axis and has at least 3 vertices on both,
    // the fewest that two halves with a shared middle need. With a block of 33, a root of 257
    // splits into 129, 65 and then 33, which gives levels 0 to 3.
    if (size.x >= 3 && size.y >= 3 && (block_size.x < size.x || block_size.y < size.y)) {
        // Neighbouring quadrants share the vertex line at hx and hz, so no gap opens between them.
        // For size 257, hx is 128: the low half has 129 vertices and the high half 257 - 128 =
        // 129. For size 6, hx is 2 and the halves have 3 and 4.
        const std::uint32_t hx = (size.x - 1) / 2, hz = (size.y - 1) / 2;
        const std::array<std::pair<glm::uvec2, glm::uvec2>, 4> quadrants{{
            {{position.x, position.y}, {hx + 1, hz + 1}},
            {{position.x + hx, position.y}, {size.x - hx, hz + 1}},
            {{position.x + hx, position.y + hz}, {size.x - hx, size.y - hz}},
            {{position.x, position.y + hz}, {hx + 1, size.y - hz}},
        }};
        node.leafs.reserve(4);
        // The children cover exactly the parent's vertices, so their heights
        // bound it: each height is scanned once, at the leaves.
        for (const auto& [p, s] : quadrants) {
            node.leafs.push_back(make(heights, height_map_size, p, s, block_size, level + 1));
            node.min_height = std::min(node.min_height, node.leafs.back().min_height);
            node.max_height = std::max(node.max_height, node.leafs.back().max_height);
        }
        return node;
    }
    // min_height and max_height start at opposite extremes, so the first height scanned replaces
    // both.
    for (std::uint32_t z = position.y; z < position.y + size.y; ++z) {
        const float* row = heights.data() + std::size_t(z) * height_map_size.x;
        for (std::uint32_t x = position.x; x < position.x + size.x; ++x) {
            node.min_height = std::min(node.min_height, row[x]);
            node.max_height = std::max(node.max_height, row[x]);
        }
    }
    return node;
}

// Only ever raises `deepest`, so the caller must set it to a starting value first.
void QuadTreeNode::max_level(std::uint32_t& deepest) const {
    deepest = std::max(deepest, level);
    for (const QuadTreeNode& child : leafs) child.max_level(deepest);
}

BoundingBox QuadTreeNode::aabb(const glm::mat4& transform, glm::uvec2 height_map_size, glm::vec2 physical) const {
    if (size.x == 0 || size.y == 0) {
        EngineLog::err("Invalid Terrain quad tree node size");
        return BoundingBox{};
    }
    if (height_map_size.x < 3 || height_map_size.y < 3) {
        EngineLog::err("Invalid Terrain height texture size");
        return BoundingBox{};
    }
    // Pixel 0 is the margin, and the unsigned `position - 1` below would wrap for it.
    if (position.x == 0 || position.y == 0) {
        EngineLog::err("Invalid Terrain quad tree node position");
        return BoundingBox{};
    }
    // Maps inner vertices to 0..physical. A map of 259 has 257 inner vertices and thus 256 steps:
    // the root, at position 1 with size 257, runs from 0 / 256 to (1 + 257 - 2) / 256 = 1.
    const float w = float(height_map_size.x - 3), h = float(height_map_size.y - 3);
    const glm::vec3 min(float(position.x - 1) / w * physical.x, min_height, float(position.y - 1) / h * physical.y);
    const glm::vec3 max(float(position.x + size.x - 2) / w * physical.x, max_height,
                        float(position.y + size.y - 2) / h * physical.y);
    return BoundingBox::from_min_max(min, max).transform(transform);
}

namespace {
// Tests whether a sphere round p touches the box, comparing squares to avoid a root. For a box of
// 0..10 on each axis and p = (13, 5, 14), d2 is 9 + 16 = 25, so a radius of 5 just counts.
bool within_range(const BoundingBox& box, glm::vec3 p, float radius) {
    float d2 = 0.0f;
    bool inside = true;
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < box.min[axis]) d2 += (box.min[axis] - p[axis]) * (box.min[axis] - p[axis]), inside = false;
        else if (p[axis] > box.max[axis]) d2 += (p[axis] - box.max[axis]) * (p[axis] - box.max[axis]), inside = false;
    }
    return radius * radius >= d2 || inside;
}
}  // namespace

// Returns true if this node was appended and so covers its area. On false (out of range, culled or
// no box) the caller keeps that quadrant active in its own entry.
bool QuadTreeNode::select(const glm::mat4& transform, glm::uvec2 height_map_size, glm::vec2 physical_size,
                          const ViewFrustum* frustum, glm::vec3 observer, std::span<const float> ranges,
                          std::vector<QuadTreeSelection>& selection) const {
    if (level >= ranges.size()) return false;
    const BoundingBox box = aabb(transform, height_map_size, physical_size);
    // The empty box of a broken node is never chosen.
    if (box.is_empty()) return false;
    if (frustum && !frustum->is_intersects_aabb(box)) return false;
    if (!within_range(box, observer, ranges[level])) return false;
    QuadTreeSelection entry{{true, true, true, true}, position, size};
    // The first test keeps ranges[level + 1] in bounds. The children are tried only if this node's
    // whole box reaches into the next range; each child then tests its own box.
    if (level + 1 < ranges.size() && is_branch() && within_range(box, observer, ranges[level + 1])) {
        for (std::size_t q = 0; q < 4; ++q)
            entry.active_quadrants[q] =
                !leafs[q].select(transform, height_map_size, physical_size, frustum, observer, ranges, selection);
    }
    selection.push_back(entry);
    return true;
}

void QuadTreeNode::debug_draw(const glm::mat4& transform, glm::uvec2 height_map_size, glm::vec2 physical_size,
                              SceneDrawingContext& context) const {
    const BoundingBox box = aabb(transform, height_map_size, physical_size);
    if (!box.is_empty()) {
        // Starting only from the corner whose bit is clear gives each edge once.
        const std::array<glm::vec3, 8> c = box.corners();
        // Corner bits: 1 = X, 2 = Y, 4 = Z; an edge joins corners one bit apart.
        for (int a = 0; a < 8; ++a)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(a & bit)) context.lines.push_back({c[a], c[a | bit], Color{255, 0, 0, 255}});
    }
    for (const QuadTreeNode& child : leafs) child.debug_draw(transform, height_map_size, physical_size, context);
}

std::string QuadTreeNode::debug_text() const {
    std::string kind = "Leaf";
    if (is_branch()) {
        kind = "Branch { leafs: [";
        for (std::size_t i = 0; i < leafs.size(); ++i) kind += (i ? ", " : "") + leafs[i].debug_text();
        kind += "] }";
    }
    return fmt::format("QuadTreeNode {{ size: ({}, {}), position: ({}, {}), kind: {}, level: {}, min_height: {}, "
                       "max_height: {} }}",
                       size.x, size.y, position.x, position.y, kind, level, min_height, max_height);
}

std::string QuadTree::debug_text() const {
    return fmt::format("QuadTree {{ root: {}, max_level: {}, height_mod_count: {} }}", root.debug_text(), max_level,
                       height_mod_count);
}

QuadTree make_quad_tree(std::span<const float> heights, glm::uvec2 height_map_size, glm::uvec2 block_size,
                        std::uint64_t height_mod_count) {
    QuadTree tree;
    // Set before the early return, so that even an empty tree carries the counter it was built
    // for.
    tree.height_mod_count = height_mod_count;
    // Sizes below 3 come only from broken data: an empty root, never drawn.
    if (height_map_size.x < 3 || height_map_size.y < 3 ||
        heights.size() < std::size_t(height_map_size.x) * height_map_size.y) {
        tree.root.position = glm::uvec2(1);
        return tree;
    }
    // Leaves one margin pixel on each side: a map of 259 gives a root at 1 with size 257.
    tree.root = QuadTreeNode::make(heights, height_map_size, glm::uvec2(1), height_map_size - 2u, block_size, 0);
    tree.root.max_level(tree.max_level);
    return tree;
}

QuadTree make_quad_tree(const std::optional<TextureResource>& height_map, glm::uvec2 height_map_size,
                        glm::uvec2 block_size) {
    const std::size_t count = std::size_t(height_map_size.x) * height_map_size.y;
    if (height_map && *height_map) {
        auto data = height_map->data();
        if (data && data->pixel_kind() == TexturePixelKind::R32F &&
            data->kind() == TextureKind::rectangle(height_map_size.x, height_map_size.y) &&
            data->first_mip_level_data().size() >= count * 4) {
            // Texture storage comes from operator new: aligned for floats.
            const auto* heights = reinterpret_cast<const float*>(data->first_mip_level_data().data());
            return make_quad_tree(std::span<const float>(heights, count), height_map_size, block_size,
                                  data->modifications_counter());
        }
    }
    return make_quad_tree(std::vector<float>(count, 0.0f), height_map_size, block_size, 0);
}

std::vector<float> level_ranges(std::uint32_t max_level, float z_far) {
    std::vector<float> ranges(std::size_t(max_level) + 1);
    // A single level would make the division below 0 / 0.
    if (max_level == 0) {
        ranges[0] = z_far;
        return ranges;
    }
    for (std::uint32_t i = 0; i <= max_level; ++i) {
        // For max_level 2 and z_far 100, t is 1, 0.5 and 0, giving ranges of 100, 12.5 and 0. With
        // 0, the finest level is reached only where the observer is inside or on the box.
        const float t = float(max_level - i) / float(max_level);
        ranges[i] = z_far * t * t * t;
    }
    return ranges;
}

}  // namespace quarn
