/*
 * Builds an octree in one flat vector of nodes and answers queries by walking it with an explicit
 * stack. The constructor stores a bounding box per triangle and a root listing all indices, which
 * split() then hands down recursively. Both public queries pass a box test to query(), which
 * prunes nodes with it and then applies it to the stored triangle boxes. The triangles themselves
 * are not kept, so results are candidates by bounding box.
 */
#include "foundation/math/triangle_octree.hpp"

#include <algorithm>

namespace quarn {

TriangleOctree::TriangleOctree(std::span<const Triangle> triangles, std::size_t split_threshold,
                               std::uint32_t max_depth) {
    if (triangles.empty()) return;
    triangle_bounds_.reserve(triangles.size());
    OctreeNode root;
    root.triangles.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        triangle_bounds_.push_back(BoundingBox::from_points(triangles[i]));
        root.bounds.add_box(triangle_bounds_.back());
        root.triangles.push_back(std::uint32_t(i));
    }
    nodes_.push_back(std::move(root));
    split(0, std::max<std::size_t>(split_threshold, 1), max_depth);
}

// Takes an index, not a reference: the push_back calls here and in the recursion may reallocate
// nodes_.
void TriangleOctree::split(std::uint32_t node, std::size_t split_threshold, std::uint32_t depth_left) {
    if (depth_left == 0 || nodes_[node].triangles.size() <= split_threshold) return;
    const BoundingBox parent = nodes_[node].bounds;
    const glm::vec3 center = parent.center();
    std::array<OctreeNode, 8> children;
    bool progress = false;
    for (std::uint32_t octant = 0; octant < 8; ++octant) {
        OctreeNode& child = children[octant];
        for (int axis = 0; axis < 3; ++axis) {
            // Bit `axis` of the octant selects the upper half: octant 5 (binary 101) is high in x
            // and z, low in y.
            const bool high = (octant >> axis) & 1u;
            child.bounds.min[axis] = high ? center[axis] : parent.min[axis];
            child.bounds.max[axis] = high ? parent.max[axis] : center[axis];
        }
        for (std::uint32_t t : nodes_[node].triangles)
            if (child.bounds.is_intersects_box(triangle_bounds_[t])) child.triangles.push_back(t);
        progress |= child.triangles.size() < nodes_[node].triangles.size();
    }
    // Triangles that span every octant would only be copied eight times.
    if (!progress) return;
    // The root holds index 0, so `first` is at least 1 and 0 can mean "leaf". All eight children
    // are appended before any recursion, which keeps them adjacent.
    const auto first = std::uint32_t(nodes_.size());
    for (OctreeNode& child : children) nodes_.push_back(std::move(child));
    nodes_[node].first_child = first;
    nodes_[node].triangles.clear();
    nodes_[node].triangles.shrink_to_fit();
    for (std::uint32_t i = 0; i < 8; ++i) split(first + i, split_threshold, depth_left - 1);
}

template <class Test>
std::vector<std::uint32_t> TriangleOctree::query(const Test& touches) const {
    std::vector<std::uint32_t> found;
    if (nodes_.empty()) return found;
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const OctreeNode& n = nodes_[stack.back()];
        stack.pop_back();
        if (!touches(n.bounds)) continue;
        if (n.first_child != 0) {
            for (std::uint32_t i = 0; i < 8; ++i) stack.push_back(n.first_child + i);
            continue;
        }
        for (std::uint32_t t : n.triangles)
            if (touches(triangle_bounds_[t])) found.push_back(t);
    }
    // A triangle listed in several visited leaves is found several times; sorting brings the
    // copies together for unique().
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<std::uint32_t> TriangleOctree::point_query(glm::vec3 point) const {
    return query([&](const BoundingBox& b) { return b.is_contains_point(point); });
}

std::vector<std::uint32_t> TriangleOctree::box_query(const BoundingBox& box) const {
    return query([&](const BoundingBox& b) { return b.is_intersects_box(box); });
}

}  // namespace quarn
