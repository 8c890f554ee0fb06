#pragma once
// A spatial index over triangles: an octree whose leaves list the triangles
// whose bounding boxes touch them. A triangle may sit in several leaves;
// queries report each index once, in ascending order.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/math/bounding_box.hpp"

namespace quarn {

class TriangleOctree {
public:
    using Triangle = std::array<glm::vec3, 3>;

    // Empty: no nodes, every query finds nothing.
    TriangleOctree() = default;
    // A leaf splits while it holds more than `split_threshold` triangles,
    // down to `max_depth` levels below the root.
    explicit TriangleOctree(std::span<const Triangle> triangles, std::size_t split_threshold = 16,
                            std::uint32_t max_depth = 8);

    bool is_empty() const { return nodes_.empty(); }
    // The box around every triangle; empty without triangles.
    BoundingBox bounds() const { return nodes_.empty() ? BoundingBox{} : nodes_[0].bounds; }
    std::size_t node_count() const { return nodes_.size(); }

    // Triangles whose bounding box holds the point (bounds inclusive).
    std::vector<std::uint32_t> point_query(glm::vec3 point) const;
    // Triangles whose bounding box touches the box.
    std::vector<std::uint32_t> box_query(const BoundingBox& box) const;

private:
    struct OctreeNode {
        BoundingBox bounds;
        // Index of the first of eight children; 0 for a leaf.
        std::uint32_t first_child = 0;
        std::vector<std::uint32_t> triangles;
    };

    void split(std::uint32_t node, std::size_t split_threshold, std::uint32_t depth_left);
    template <class Test>
    std::vector<std::uint32_t> query(const Test& touches) const;

    std::vector<OctreeNode> nodes_;
    std::vector<BoundingBox> triangle_bounds_;
};

}  // namespace quarn
