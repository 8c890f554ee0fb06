#pragma once
// A path-search graph: vertices with a position, neighbour indices and a
// cost factor, searched with A* up to an iteration limit.
#include <algorithm>
#include <cstddef>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace quarn::astar {

struct VertexData {
    glm::vec3 position{0.0f};
    // Graph-vertex indices, no duplicates.
    std::vector<std::uint32_t> neighbours;
    // Scales the cost of stepping onto this vertex.
    float g_penalty = 1.0f;

    bool operator==(const VertexData&) const = default;
};

// The search data of a graph vertex: the vertex itself, or its `data`.
inline const VertexData& data_of(const VertexData& v) { return v; }
template <class V>
    requires requires(const V& v) {
        { v.data } -> std::convertible_to<const VertexData&>;
    }
const VertexData& data_of(const V& v) {
    return v.data;
}

template <class V>
struct Graph {
    std::vector<V> vertices;
    std::size_t max_search_iterations = 1000;

    bool operator==(const Graph&) const = default;
};

enum class PathKind {
    // The path reaches the goal.
    Full,
    // The goal was not reached (unreachable, or the iteration limit ran
    // out): the path ends at the explored vertex nearest to the goal.
    Partial,
};

enum class PathError {
    // The graph has no vertices.
    Empty,
    // A start or goal index past the vertices.
    OutOfBounds,
};

// Fills `path` with vertex indices from `from` to the end vertex, both
// included. Stepping from a to b costs |b - a| x b's g_penalty; the estimate
// to the goal is the straight distance. Each vertex taken from the open set
// counts as one iteration.
template <class V>
std::expected<PathKind, PathError> build_path(const Graph<V>& graph, std::size_t from, std::size_t to,
                                              std::vector<std::uint32_t>& path) {
    path.clear();
    const std::size_t n = graph.vertices.size();
    if (n == 0) return std::unexpected(PathError::Empty);
    if (from >= n || to >= n) return std::unexpected(PathError::OutOfBounds);

    constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
    const glm::vec3 goal = data_of(graph.vertices[to]).position;
    std::vector<float> g(n, std::numeric_limits<float>::infinity());
    std::vector<std::uint32_t> parent(n, NONE);
    std::vector<bool> closed(n, false);
    using Entry = std::pair<float, std::uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;

    g[from] = 0.0f;
    open.emplace(glm::distance(data_of(graph.vertices[from]).position, goal), std::uint32_t(from));
    std::uint32_t best = std::uint32_t(from);
    float best_h = std::numeric_limits<float>::infinity();
    bool reached = false;
    std::size_t iterations = 0;
    while (!open.empty() && iterations < graph.max_search_iterations) {
        const std::uint32_t current = open.top().second;
        open.pop();
        if (closed[current]) continue;
        closed[current] = true;
        ++iterations;
        const VertexData& cv = data_of(graph.vertices[current]);
        const float h = glm::distance(cv.position, goal);
        if (h < best_h) best_h = h, best = current;
        if (current == to) {
            reached = true;
            break;
        }
        for (std::uint32_t next : cv.neighbours) {
            if (next >= n || closed[next]) continue;
            const VertexData& nv = data_of(graph.vertices[next]);
            const float tentative = g[current] + glm::distance(cv.position, nv.position) * nv.g_penalty;
            if (tentative < g[next]) {
                g[next] = tentative;
                parent[next] = current;
                open.emplace(tentative + glm::distance(nv.position, goal), next);
            }
        }
    }
    const std::uint32_t end = reached ? std::uint32_t(to) : best;
    for (std::uint32_t v = end; v != NONE; v = parent[v]) path.push_back(v);
    std::reverse(path.begin(), path.end());
    return reached ? PathKind::Full : PathKind::Partial;
}

}  // namespace quarn::astar
