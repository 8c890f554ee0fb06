#pragma once
// A navigation mesh: walkable triangles over a vertex list, their
// adjacency graph (one graph vertex per triangle, linked to the triangles
// that share an edge wound the other way) and an octree over them; and the
// scene node that holds one, shared with its clones behind a read/write lock.
#include <cstdint>
#include <expected>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/mesh/triangle_buffer.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/math/astar.hpp"
#include "foundation/math/triangle_octree.hpp"

namespace quarn {

namespace navmesh {

struct Vertex {
    std::size_t triangle_index = 0;
    astar::VertexData data;

    bool operator==(const Vertex&) const = default;
};

}  // namespace navmesh

using NavmeshGraph = astar::Graph<navmesh::Vertex>;

// The graph of the triangles; every index must be below the vertex count.
NavmeshGraph make_graph(std::span<const TriangleDefinition> triangles, std::span<const glm::vec3> vertices);

class Navmesh {
public:
    // No triangles, no vertices, an empty graph.
    Navmesh() = default;
    // Refuses a triangle that names a vertex past the list.
    static std::expected<Navmesh, std::string> make(std::vector<TriangleDefinition> triangles,
                                                    std::vector<glm::vec3> vertices);

    const std::vector<TriangleDefinition>& triangles() const { return triangles_; }
    const std::vector<glm::vec3>& vertices() const { return vertices_; }
    const NavmeshGraph& graph() const { return graph_; }
    const TriangleOctree& octree() const { return octree_; }

    // "Vertices", "Triangles" ({"A", "B", "C"} each). A read with an index
    // past the vertices fails and keeps the navmesh as it was.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    // Triangles and vertices alike (floats compared as floats).
    bool same_geometry(const Navmesh& o) const { return triangles_ == o.triangles_ && vertices_ == o.vertices_; }

private:
    void rebuild();

    TriangleOctree octree_;
    std::vector<TriangleDefinition> triangles_;
    std::vector<glm::vec3> vertices_;
    NavmeshGraph graph_;
};

namespace navmesh {

// A shared handle to one navmesh behind a read/write lock; copies share it.
// A lock not taken within the lock limit stops the program.
class Container {
public:
    Container() : shared_(std::make_shared<Shared>()) {}
    explicit Container(Navmesh navmesh) : shared_(std::make_shared<Shared>(std::move(navmesh))) {}

    class ReadGuard {
    public:
        const Navmesh& operator*() const { return *navmesh_; }
        const Navmesh* operator->() const { return navmesh_; }

    private:
        friend class Container;
        ReadGuard(std::shared_lock<std::shared_timed_mutex> lock, const Navmesh& n) : lock_(std::move(lock)), navmesh_(&n) {}
        std::shared_lock<std::shared_timed_mutex> lock_;
        const Navmesh* navmesh_;
    };
    class WriteGuard {
    public:
        Navmesh& operator*() const { return *navmesh_; }
        Navmesh* operator->() const { return navmesh_; }

    private:
        friend class Container;
        WriteGuard(std::unique_lock<std::shared_timed_mutex> lock, Navmesh& n) : lock_(std::move(lock)), navmesh_(&n) {}
        std::unique_lock<std::shared_timed_mutex> lock_;
        Navmesh* navmesh_;
    };

    ReadGuard read() const;
    WriteGuard write() const;
    bool shares_with(const Container& o) const { return shared_ == o.shared_; }

    void describe(Describer& d);
    // The navmesh record itself, under the write lock.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    // Equal triangles and vertices, each side read under its lock (one lock
    // when both share the navmesh).
    bool operator==(const Container& o) const;

private:
    struct Shared {
        Shared() = default;
        explicit Shared(Navmesh n) : navmesh(std::move(n)) {}
        mutable std::shared_timed_mutex lock;
        Navmesh navmesh;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace navmesh

class NavigationalMesh : public NodeImpl<NavigationalMesh> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::navmesh::NavigationalMesh";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // Unnamed, with an empty navmesh.
    NavigationalMesh() = default;
    // Named "Navmesh": a 2 x 2 square of two triangles.
    static NavigationalMesh make_default_variant();

    void describe(Describer& d);
    VisitResult visit(std::string_view name, FieldVisitor& v) override;
    void debug_draw(SceneDrawingContext& context) override;

    const navmesh::Container& navmesh() const { return *navmesh_; }
    const InheritableFlags& navmesh_flags() const { return navmesh_; }
    void set_navmesh(navmesh::Container container) { navmesh_.set(std::move(container)); }

    Base base;

private:
    InheritableValue<navmesh::Container> navmesh_;
};

}  // namespace quarn
