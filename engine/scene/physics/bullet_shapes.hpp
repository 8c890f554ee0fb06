#pragma once
// The library side of native shapes. Included only by the physics .cpp
// files: the library's headers are heavy.
#include <memory>
#include <optional>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <glm/mat3x3.hpp>

#include "engine/scene/physics/native_shape.hpp"

namespace quarn {

inline btVector3 to_bt(glm::vec3 v) { return {v.x, v.y, v.z}; }
inline glm::vec3 to_glm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion to_bt(glm::quat q) { return {q.x, q.y, q.z, q.w}; }
inline glm::quat to_glm(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

// Volume, centre and inertia tensor (about the centre) at density 1.
struct UnitMassProperties {
    float volume = 0.0f;
    glm::vec3 center{0.0f};
    glm::mat3 inertia{0.0f};
};

struct ConvexPart {
    std::vector<glm::vec3> points;
    // Outward unit normal and offset: inside where dot(n, p) + w <= 0.
    std::vector<glm::vec4> planes;
    std::unique_ptr<btConvexHullShape> hull;
    UnitMassProperties mass;
};

struct TriMeshData {
    std::vector<glm::vec3> vertices;
    std::vector<IndexedTriangle> triangles;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> bvh;
    glm::vec3 aabb_min{0.0f};
    glm::vec3 aabb_max{0.0f};
};

struct NativeShape {
    NativeShapeKind kind = NativeShapeKind::Ball;
    float radius = 0.0f;
    float half_height = 0.0f;
    glm::vec3 half_extents{0.0f};
    glm::vec3 a{0.0f}, b{0.0f}, c{0.0f};
    float margin = 0.0f;
    std::unique_ptr<TriMeshData> mesh;
    std::optional<HeightfieldData> heightfield;
    std::vector<ConvexPart> parts;

    // A library shape of its own for one collider.
    std::unique_ptr<btCollisionShape> make_instance() const;
    UnitMassProperties unit_mass() const;
};

// One triangle of a mesh ray cast (mesh space, unit direction): kept in
// `best` only when strictly nearer, so the first of equal hits stays.
void ray_mesh_triangle(glm::vec3 origin, glm::vec3 dir, float max_toi, std::uint32_t triangle_count,
                       const btVector3* tri, int index, std::optional<ShapeRayHit>& best);
// False where the mesh ray cast looks at no triangle.
bool ray_reaches_mesh(const TriMeshData& mesh, glm::vec3 origin, glm::vec3 dir, float max_toi);

}  // namespace quarn
