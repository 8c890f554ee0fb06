// Test nodes that offer collision geometry, shared by the physics tests.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/collision_geometry.hpp"

namespace quarn::physics_test {

// A node that offers mesh geometry, as mesh nodes do.
class TestMesh : public NodeImpl<TestMesh>, public CollisionMeshSource {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_test::TestMesh";
    static Uuid type_uuid() { return Uuid::from_literal("6f1d3a52-3c1e-4f7a-9a55-2a8a3f0f1c01"); }

    void describe(Describer& d) {
        d.type(TYPE_NAME);
        d.field("base", base, meta::Transient{});
    }
    const void* query_component_ref(std::type_index type) const override {
        if (type == typeid(CollisionMeshSource)) return static_cast<const CollisionMeshSource*>(this);
        return NodeImpl::query_component_ref(type);
    }

    std::size_t surface_count() const override { return 1; }
    SourceDataState read_surface(std::size_t,
                                 const std::function<void(const SurfaceGeometryReader&)>& read) const override {
        struct Reader final : SurfaceGeometryReader {
            const TestMesh* m;
            std::size_t vertex_count() const override { return m->positions.size(); }
            std::optional<glm::vec3> position(std::uint32_t v) const override {
                if (v >= m->positions.size()) return std::nullopt;
                return m->positions[v];
            }
            std::size_t triangle_count() const override { return m->triangles.size(); }
            IndexedTriangle triangle(std::size_t t) const override { return m->triangles[t]; }
        } reader;
        reader.m = this;
        if (state == SourceDataState::Loaded) read(reader);
        return state;
    }

    Base base;
    SourceDataState state = SourceDataState::Loaded;
    // A 20 x 20 floor at y = 0 around the origin.
    std::vector<glm::vec3> positions{{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
    std::vector<IndexedTriangle> triangles{{0, 2, 1}, {0, 3, 2}};
};

// A box as twelve triangles, wound outward or inward: a sweep may meet
// either side of a map's faces.
inline TestMesh box_mesh(glm::vec3 lo, glm::vec3 hi, bool inward) {
    TestMesh m;
    m.positions.clear();
    for (int i = 0; i < 8; ++i) m.positions.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    m.triangles = {{0, 1, 3}, {0, 3, 2}, {4, 7, 5}, {4, 6, 7}, {0, 4, 5}, {0, 5, 1},
                   {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    if (inward)
        for (IndexedTriangle& t : m.triangles) std::swap(t[1], t[2]);
    return m;
}

}  // namespace quarn::physics_test
