#pragma once
// The level-of-detail tree of a terrain chunk: every node covers a
// rectangle of height-map vertices and knows its lowest and highest height.
// Quadrant order everywhere: 0 low X low Z, 1 high X low Z, 2 high X high
// Z, 3 low X high Z.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/terrain/height_map.hpp"
#include "foundation/math/bounding_box.hpp"
#include "foundation/math/view_frustum.hpp"

namespace quarn {

struct SceneDrawingContext;

struct QuadTreeSelection {
    std::array<bool, 4> active_quadrants{};
    glm::uvec2 position{0};
    glm::uvec2 size{0};

    bool operator==(const QuadTreeSelection&) const = default;
};

struct QuadTreeNode {
    // Vertices covered along X and Z.
    glm::uvec2 size{0};
    // Height-map pixel of the first vertex (the margin is pixel 0).
    glm::uvec2 position{0};
    // Empty for a leaf, four children in quadrant order for a branch.
    std::vector<QuadTreeNode> leafs;
    std::uint32_t level = 0;
    float min_height = 3.4028235e38f;
    float max_height = -3.4028235e38f;

    // `heights` has height_map_size.x x height_map_size.y values.
    static QuadTreeNode make(std::span<const float> heights, glm::uvec2 height_map_size, glm::uvec2 position,
                             glm::uvec2 size, glm::uvec2 block_size, std::uint32_t level);

    bool is_branch() const { return !leafs.empty(); }
    // Raises `level` to the deepest level of the subtree.
    void max_level(std::uint32_t& level) const;
    // The node's box carried by the chunk transform; empty (and logged) for
    // a node or height map that cannot have one.
    BoundingBox aabb(const glm::mat4& transform, glm::uvec2 height_map_size, glm::vec2 physical_size) const;
    // Appends the chosen nodes, children before their parent.
    bool select(const glm::mat4& transform, glm::uvec2 height_map_size, glm::vec2 physical_size,
                const ViewFrustum* frustum, glm::vec3 observer, std::span<const float> ranges,
                std::vector<QuadTreeSelection>& selection) const;
    // The twelve box edges of every node, parents first, in red.
    void debug_draw(const glm::mat4& transform, glm::uvec2 height_map_size, glm::vec2 physical_size,
                    SceneDrawingContext& context) const;

    std::string debug_text() const;
};

struct QuadTree {
    QuadTreeNode root;
    std::uint32_t max_level = 0;
    // The height map's modification counter when the tree was built.
    std::uint64_t height_mod_count = 0;

    std::string debug_text() const;
};

// The tree over a chunk's height map; a map that is not a loaded R32F
// texture of that size counts as flat.
QuadTree make_quad_tree(const std::optional<TextureResource>& height_map, glm::uvec2 height_map_size,
                        glm::uvec2 block_size);
// The tree over given heights (what new chunks start with).
QuadTree make_quad_tree(std::span<const float> heights, glm::uvec2 height_map_size, glm::uvec2 block_size,
                        std::uint64_t height_mod_count);

// Distance limits per level: far x ((M - i) / M)^3, root first, the finest
// 0. A tree of one level gets the far distance.
std::vector<float> level_ranges(std::uint32_t max_level, float z_far);

}  // namespace quarn
