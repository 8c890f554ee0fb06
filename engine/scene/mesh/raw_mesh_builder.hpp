#pragma once
// Turns a stream of triangle corners, each a full vertex, into an indexed
// mesh: a corner equal to one seen before reuses its index. Equality is by
// value (0.0 == -0.0, NaN equals nothing) while the hash sees raw bytes, so a
// vertex is merged only when both agree: signed zeros stay apart and a vertex
// with a NaN is never merged.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/scene/mesh/triangle_buffer.hpp"
#include "engine/scene/mesh/vertex.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

template <class T>
std::uint64_t raw_vertex_hash(const T& vertex) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &vertex, sizeof(T));
    FxHasher h;
    h.write_bytes(bytes, sizeof(T));
    return h.finish();
}

template <class T>
struct IndexedStorage {
    T vertex;
    std::uint32_t index = 0;
    std::uint64_t hash = 0;

    bool operator==(const IndexedStorage& o) const { return vertex == o.vertex; }
};

template <class T>
struct RawMesh {
    std::vector<T> vertices;
    std::vector<TriangleDefinition> triangles;
};

template <class T>
class RawMeshBuilder {
public:
    // True when the vertex was new and got the next index.
    bool insert(const T& vertex) {
        IndexedStorage<T> entry{vertex, std::uint32_t(vertices_.size()), raw_vertex_hash(vertex)};
        auto [it, fresh] = vertices_.insert(std::move(entry));
        indices_.push_back(it->index);
        return fresh;
    }

    // Vertices in index order; consecutive index triples, a trailing one or
    // two indices dropped.
    RawMesh<T> build() && {
        std::vector<const IndexedStorage<T>*> sorted;
        sorted.reserve(vertices_.size());
        for (const IndexedStorage<T>& e : vertices_) sorted.push_back(&e);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->index < b->index; });
        RawMesh<T> mesh;
        mesh.vertices.reserve(sorted.size());
        for (const IndexedStorage<T>* e : sorted) mesh.vertices.push_back(e->vertex);
        mesh.triangles.reserve(indices_.size() / 3);
        for (std::size_t i = 0; i + 2 < indices_.size(); i += 3)
            mesh.triangles.push_back({{indices_[i], indices_[i + 1], indices_[i + 2]}});
        return mesh;
    }

private:
    struct EntryHash {
        std::size_t operator()(const IndexedStorage<T>& e) const { return std::size_t(e.hash); }
    };
    struct EntryEqual {
        bool operator()(const IndexedStorage<T>& a, const IndexedStorage<T>& b) const {
            return a.hash == b.hash && a.vertex == b.vertex;
        }
    };

    std::unordered_set<IndexedStorage<T>, EntryHash, EntryEqual> vertices_;
    std::vector<std::uint32_t> indices_;
};

}  // namespace quarn
