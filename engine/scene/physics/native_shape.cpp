/*
 * Builds the engine's physics shapes and answers three questions about them: which Bullet object
 * represents them, what mass they have at density 1, and where a ray in shape space hits them. The
 * make_ functions validate and fill a NativeShape, whose kind then selects the branch taken by
 * make_instance, unit_mass and cast_local_ray. Meshes, heightfields and convex parts build their
 * heavy Bullet data once in the factory, and Bullet instances made later point into it, so the
 * NativeShape must outlive them. Rays are solved analytically for simple shapes, through the
 * Bullet tree for meshes, and by plane clipping for convex parts. Hit distances are multiples of
 * the direction vector passed in, not necessarily lengths.
 */
#include "engine/scene/physics/native_shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/mat3x3.hpp>

#include "engine/scene/physics/bullet_shapes.hpp"

namespace quarn {

namespace {

constexpr float PI = glm::pi<float>();
// Box and cylinder margins lie inside the shape, so their faces stay exact;
// everything else gets none, so that its surface is the shape itself.
constexpr float INNER_MARGIN = 0.04f;

// Caps the margin at a tenth of the thinnest extent, so a small shape is not swallowed by it: an
// extent of 0.2 gives 0.02, while an extent of 1 gives the full 0.04. A negative extent counts as
// zero.
float inner_margin(float smallest_extent) { return std::min(INNER_MARGIN, 0.1f * std::max(smallest_extent, 0.0f)); }

std::shared_ptr<NativeShape> new_shape(NativeShapeKind kind) {
    auto s = std::make_shared<NativeShape>();
    s->kind = kind;
    return s;
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

glm::mat3 diagonal(float x, float y, float z) {
    glm::mat3 m(0.0f);
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    return m;
}

// The rotation taking +Y onto the unit vector u.
glm::mat3 rotation_from_y(glm::vec3 u) {
    // Uses the half-angle trick: the quaternion (1 + cos, cross product) needs only normalizing to
    // be the wanted rotation, with no trigonometry.
    const glm::vec3 y(0.0f, 1.0f, 0.0f);
    const float c = glm::dot(y, u);
    // Near -Y both 1 + c and the cross product approach zero and cannot be normalized, so a half
    // turn about X is returned instead.
    if (c < -0.999999f) return glm::mat3_cast(glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    const glm::vec3 axis = glm::cross(y, u);
    return glm::mat3_cast(glm::normalize(glm::quat(1.0f + c, axis.x, axis.y, axis.z)));
}

// Mass properties of a closed triangle surface at density 1, from signed
// tetrahedra against a reference point.
UnitMassProperties polyhedron_mass(const std::vector<glm::vec3>& points, const std::vector<IndexedTriangle>& tris) {
    // Triangles must wind counter-clockwise seen from outside for the signed volumes to add up to
    // a positive total. When the total is not positive, the default properties come back, and
    // make_convex_decomposition_shape reads a volume of zero or less as a part to drop.
    UnitMassProperties out;
    if (points.empty() || tris.empty()) return out;
    // Measuring from the average point rather than the origin keeps the numbers small, which
    // limits rounding loss for geometry far from the origin. The offset is added back to the
    // center at the end.
    glm::vec3 ref(0.0f);
    for (const auto& p : points) ref += p;
    ref /= float(points.size());
    // Second moments of the unit corner tetrahedron: 1/60 on the diagonal and 1/120 off it.
    // Mapping them through the edge matrix and its determinant gives those of a tetrahedron of any
    // shape.
    const glm::mat3 canonical(2.0f / 120.0f, 1.0f / 120.0f, 1.0f / 120.0f, 1.0f / 120.0f, 2.0f / 120.0f,
                              1.0f / 120.0f, 1.0f / 120.0f, 1.0f / 120.0f, 2.0f / 120.0f);
    double volume = 0.0;
    glm::dvec3 weighted(0.0);
    glm::mat3 covariance(0.0f);
    for (const auto& t : tris) {
        const glm::vec3 a = points[t[0]] - ref, b = points[t[1]] - ref, c = points[t[2]] - ref;
        const glm::mat3 cols(a, b, c);
        const float det = glm::determinant(cols);
        volume += det / 6.0;
        // A tetrahedron's centroid is (a + b + c) / 4 from the reference and its volume is det /
        // 6, hence the division by 24.
        weighted += glm::dvec3(a + b + c) * double(det / 24.0f);
        covariance += det * (cols * canonical * glm::transpose(cols));
    }
    if (volume <= 0.0) return out;
    const glm::vec3 com = glm::vec3(weighted / volume);
    // Moves the second moments from the reference point to the center of mass; this must come
    // before the trace is taken, since the inertia is built from the shifted values.
    covariance -= float(volume) * glm::outerProduct(com, com);
    const float trace = covariance[0][0] + covariance[1][1] + covariance[2][2];
    out.volume = float(volume);
    out.center = com + ref;
    out.inertia = trace * glm::mat3(1.0f) - covariance;
    return out;
}

// Both vectors are moved into the mesh before Bullet sees them, because Bullet keeps raw pointers
// to their storage. They must not be resized or reassigned while array or bvh exists. The callers
// pass at least one vertex and one triangle, with indices already checked.
std::unique_ptr<TriMeshData> build_mesh(std::vector<glm::vec3> vertices, std::vector<IndexedTriangle> triangles) {
    auto mesh = std::make_unique<TriMeshData>();
    mesh->vertices = std::move(vertices);
    mesh->triangles = std::move(triangles);
    // The box starts inverted so that the first vertex sets both corners. The ray functions use it
    // to clip rays before walking the tree.
    mesh->aabb_min = glm::vec3(std::numeric_limits<float>::max());
    mesh->aabb_max = glm::vec3(std::numeric_limits<float>::lowest());
    for (const auto& v : mesh->vertices) {
        mesh->aabb_min = glm::min(mesh->aabb_min, v);
        mesh->aabb_max = glm::max(mesh->aabb_max, v);
    }
    btIndexedMesh part;
    part.m_numTriangles = int(mesh->triangles.size());
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh->triangles.data());
    part.m_triangleIndexStride = int(sizeof(IndexedTriangle));
    part.m_numVertices = int(mesh->vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh->vertices.data());
    part.m_vertexStride = int(sizeof(glm::vec3));
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    mesh->array = std::make_unique<btTriangleIndexVertexArray>();
    mesh->array->addIndexedMesh(part, PHY_INTEGER);
    // The tree refers to the index array, which in turn refers to the vectors, so they are created
    // in that order. The two flags ask for quantized boxes and for the tree to be built
    // immediately.
    mesh->bvh = std::make_unique<btBvhTriangleMeshShape>(mesh->array.get(), true, true);
    mesh->bvh->setMargin(0.0f);
    return mesh;
}

// Moller-Trumbore test that accepts both sides of the triangle. Returns the ray parameter and the
// unnormalized normal e1 x e2, whose direction follows the winding. There is no upper limit on the
// distance here; callers compare it with their own maximum.
std::optional<std::pair<float, glm::vec3>> ray_triangle(glm::vec3 o, glm::vec3 d, glm::vec3 a, glm::vec3 b,
                                                       glm::vec3 c) {
    const glm::vec3 e1 = b - a, e2 = c - a;
    const glm::vec3 p = glm::cross(d, e2);
    const float det = glm::dot(e1, p);
    // A determinant near zero means the ray runs parallel to the plane or the triangle has no
    // area. This also discards the {0, 0, 0} placeholder triangle of a fully removed heightfield.
    if (std::abs(det) < 1e-12f) return std::nullopt;
    const float inv = 1.0f / det;
    const glm::vec3 s = o - a;
    const float u = glm::dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) return std::nullopt;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f) return std::nullopt;
    const float t = glm::dot(e2, q) * inv;
    if (t < 0.0f) return std::nullopt;
    return std::pair{t, glm::cross(e1, e2)};
}

// Entry and exit of the ray through an axis-aligned box, clipped to [0, max].
std::optional<std::pair<float, float>> ray_aabb(glm::vec3 o, glm::vec3 d, glm::vec3 lo, glm::vec3 hi, float max) {
    float t0 = 0.0f, t1 = max;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces would divide by zero, giving NaN when the origin
        // lies exactly on a face. It either stays between the faces for its whole length or misses
        // the box.
        if (d[i] == 0.0f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return std::nullopt;
            continue;
        }
        float a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return std::nullopt;
    }
    return std::pair{t0, t1};
}

// Receives candidate triangles from Bullet and keeps the nearest hit. The original ray is tested,
// not the clipped one Bullet walks, so distances stay relative to the caller's origin. All fields
// but best must be set before the walk.
struct NearestTriangle final : btTriangleCallback {
    glm::vec3 origin, dir;
    float max_toi;
    std::optional<ShapeRayHit> best;
    std::uint32_t triangle_count = 0;

    void processTriangle(btVector3* tri, int, int index) override {
        ray_mesh_triangle(origin, dir, max_toi, triangle_count, tri, index, best);
    }
};

}  // namespace

void ray_mesh_triangle(glm::vec3 o, glm::vec3 d, float max, std::uint32_t triangle_count, const btVector3* tri,
                       int index, std::optional<ShapeRayHit>& best) {
    auto hit = ray_triangle(o, d, to_glm(tri[0]), to_glm(tri[1]), to_glm(tri[2]));
    if (!hit || hit->first > max) return;
    // On equal distances the hit found first stays, so a ray through a shared edge reports
    // whichever triangle was visited first.
    if (best && best->toi <= hit->first) return;
    glm::vec3 n = hit->second;
    const float len = glm::length(n);
    n = len > 0.0f ? n / len : n;
    bool back = glm::dot(n, d) > 0.0f;
    // The normal is turned to face the ray, and the side that was hit is kept in the face number:
    // with 12 triangles, triangle 3 gives face 3 from the front and face 15 from behind.
    if (back) n = -n;
    best = ShapeRayHit{hit->first, n, FeatureId::face(std::uint32_t(index) + (back ? triangle_count : 0))};
}

// A cheap box test: true means that the ray touches the bounding box within max, not that it hits
// a triangle.
bool ray_reaches_mesh(const TriMeshData& mesh, glm::vec3 o, glm::vec3 d, float max) {
    return !mesh.triangles.empty() && ray_aabb(o, d, mesh.aabb_min, mesh.aabb_max, max).has_value();
}

namespace {

// A mesh is a surface without an interior, so there is no solid option and a start inside a closed
// mesh can hit its triangles from behind.
std::optional<ShapeRayHit> ray_mesh(const TriMeshData& mesh, glm::vec3 o, glm::vec3 d, float max) {
    if (mesh.triangles.empty()) return std::nullopt;
    auto span = ray_aabb(o, d, mesh.aabb_min, mesh.aabb_max, max);
    if (!span) return std::nullopt;
    // The library walks from the clipped start to the clipped end.
    const float pad = 1e-4f * (1.0f + span->second - span->first);
    // The padding gives the walk some length when the box is flat. A unit ray falling from height
    // 5 onto a level floor enters and leaves at 5, so Bullet is given the stretch from 4.9999 to
    // 5.0001. Clamping keeps it within the caller's range.
    const float t0 = std::max(0.0f, span->first - pad), t1 = std::min(max, span->second + pad);
    NearestTriangle cb;
    cb.origin = o;
    cb.dir = d;
    cb.max_toi = max;
    cb.triangle_count = std::uint32_t(mesh.triangles.size());
    mesh.bvh->performRaycast(&cb, to_bt(o + d * t0), to_bt(o + d * t1));
    return cb.best;
}

// Solves a*t^2 + 2*b*t + c = 0, where the halved b removes the usual factors of 4 and 2. From z =
// 5 toward a unit sphere at the origin along -z, b = -5 and c = 24, so disc = 1 and t = 4.
std::optional<ShapeRayHit> ray_sphere(glm::vec3 center, float r, glm::vec3 o, glm::vec3 d, float max, bool solid) {
    const glm::vec3 m = o - center;
    const float b = glm::dot(m, d);
    const float c = glm::dot(m, m) - r * r;
    // A start inside a solid is reported at distance 0 with no normal and an unknown feature. This
    // comes before the zero-direction check, so a ray of no length still finds the solid it starts
    // in.
    if (c <= 0.0f && solid) return ShapeRayHit{0.0f, glm::vec3(0.0f), FeatureId::unknown()};
    const float a = glm::dot(d, d);
    if (a == 0.0f) return std::nullopt;
    const float disc = b * b - a * c;
    if (disc < 0.0f) return std::nullopt;
    const float root = std::sqrt(disc);
    float t = (-b - root) / a;
    // A negative near root with the start inside leaves the far root as the exit point; with the
    // sphere behind the ray both roots are negative and the next line rejects them.
    if (t < 0.0f) t = (-b + root) / a;
    if (t < 0.0f || t > max) return std::nullopt;
    glm::vec3 n = (m + d * t) / (r > 0.0f ? r : 1.0f);
    if (glm::dot(n, n) > 0.0f) n = glm::normalize(n);
    return ShapeRayHit{t, n, FeatureId::face(0)};
}

// Intersects the ranges of t between the three pairs of faces while remembering which axis set
// each bound. A start outside reports the entry, and a start inside a non-solid box reports the
// exit.
std::optional<ShapeRayHit> ray_box(glm::vec3 h, glm::vec3 o, glm::vec3 d, float max, bool solid) {
    const bool inside = std::abs(o.x) <= h.x && std::abs(o.y) <= h.y && std::abs(o.z) <= h.z;
    if (inside && solid) return ShapeRayHit{0.0f, glm::vec3(0.0f), FeatureId::unknown()};
    float t0 = -std::numeric_limits<float>::infinity(), t1 = std::numeric_limits<float>::infinity();
    int axis0 = -1, axis1 = -1;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0.0f) {
            if (std::abs(o[i]) > h[i]) return std::nullopt;
            continue;
        }
        float a = (-h[i] - o[i]) / d[i], b = (h[i] - o[i]) / d[i];
        if (a > b) std::swap(a, b);
        if (a > t0) t0 = a, axis0 = i;
        if (b < t1) t1 = b, axis1 = i;
        if (t0 > t1) return std::nullopt;
    }
    float t = t0;
    int axis = axis0;
    float sign = -1.0f;
    if (inside) t = t1, axis = axis1, sign = 1.0f;
    // The axis stays -1 when no axis has limited the ray, as with a zero direction. A negative t
    // means the box lies behind the start.
    if (axis < 0 || t < 0.0f || t > max) return std::nullopt;
    glm::vec3 n(0.0f);
    // The normal points out of the box for entry and exit alike, since the sign flips with the
    // direction of crossing.
    n[axis] = d[axis] > 0.0f ? sign : -sign;
    // Faces 0 to 2 are +X, +Y and +Z, and 3 to 5 are their negatives. A ray travelling along +X
    // from outside meets normal -X, which is face 3.
    return ShapeRayHit{t, n, FeatureId::face(std::uint32_t(axis + (n[axis] < 0.0f ? 3 : 0)))};
}

// Collects possible hits in any order and keeps the smallest non-negative t, so callers need not
// sort their roots. A NaN t fails both comparisons and is ignored, and a tie keeps the earlier
// offer.
struct Candidate {
    float t = std::numeric_limits<float>::infinity();
    glm::vec3 n{0.0f};
    std::uint32_t face = 0;
    void offer(float t2, glm::vec3 n2, std::uint32_t face2) {
        if (t2 >= 0.0f && t2 < t) t = t2, n = n2, face = face2;
    }
};

std::optional<ShapeRayHit> finish(const Candidate& c, float max) {
    // With a finite max, the infinity left in a Candidate that accepted no offer fails here, so no
    // separate flag is needed.
    if (!(c.t <= max)) return std::nullopt;
    glm::vec3 n = c.n;
    if (glm::dot(n, n) > 0.0f) n = glm::normalize(n);
    return ShapeRayHit{c.t, n, FeatureId::face(c.face)};
}

// The cylinder stands along Y and is centered on the origin. The side is solved as a circle in the
// XZ plane, the caps as planes at +h and -h. Faces are 0 for the side, 1 for the top and 2 for the
// bottom.
std::optional<ShapeRayHit> ray_cylinder(float h, float r, glm::vec3 o, glm::vec3 d, float max, bool solid) {
    if (solid && std::abs(o.y) <= h && o.x * o.x + o.z * o.z <= r * r)
        return ShapeRayHit{0.0f, glm::vec3(0.0f), FeatureId::unknown()};
    Candidate best;
    const float a = d.x * d.x + d.z * d.z;
    // A ray parallel to the axis never crosses the side, and dividing by a would fail; only the
    // caps can be hit.
    if (a > 0.0f) {
        const float b = o.x * d.x + o.z * d.z;
        const float c = o.x * o.x + o.z * o.z - r * r;
        const float disc = b * b - a * c;
        if (disc >= 0.0f) {
            const float root = std::sqrt(disc);
            for (float t : {(-b - root) / a, (-b + root) / a}) {
                const glm::vec3 p = o + d * t;
                if (std::abs(p.y) <= h) best.offer(t, glm::vec3(p.x, 0.0f, p.z), 0);
            }
        }
    }
    if (d.y != 0.0f) {
        for (float side : {1.0f, -1.0f}) {
            const float t = (side * h - o.y) / d.y;
            const glm::vec3 p = o + d * t;
            if (p.x * p.x + p.z * p.z <= r * r) best.offer(t, glm::vec3(0.0f, side, 0.0f), side > 0.0f ? 1 : 2);
        }
    }
    return finish(best, max);
}

// The apex is at y = h and the base disc of radius r at y = -h. Face 0 is the slanted side and
// face 1 the base.
std::optional<ShapeRayHit> ray_cone(float h, float r, glm::vec3 o, glm::vec3 d, float max, bool solid) {
    if (h <= 0.0f) return std::nullopt;
    // The radius at height y is k * (h - y). With h = 1 and r = 1, k is 0.5, so the radius is 0 at
    // the apex, 0.5 at the middle and 1 at the base.
    const float k = r / (2.0f * h);
    const float k2 = k * k;
    const float rim = k * (h - o.y);
    if (solid && std::abs(o.y) <= h && o.x * o.x + o.z * o.z <= rim * rim)
        return ShapeRayHit{0.0f, glm::vec3(0.0f), FeatureId::unknown()};
    Candidate best;
    // Coefficients of x^2 + z^2 = k^2 * (h - y)^2 along the ray, again with a halved b. a is
    // negative for rays steeper than the slope, which swaps the order of the roots; Candidate
    // sorts that out.
    const float a = d.x * d.x + d.z * d.z - k2 * d.y * d.y;
    const float b = o.x * d.x + o.z * d.z + k2 * (h - o.y) * d.y;
    const float c = o.x * o.x + o.z * o.z - k2 * (h - o.y) * (h - o.y);
    auto lateral = [&](float t) {
        const glm::vec3 p = o + d * t;
        // At the apex the surface has no normal; the axis stands in.
        const glm::vec3 n(p.x, k2 * (h - p.y), p.z);
        // The equation describes an endless double cone, so roots below the base or on the
        // mirrored cone above the apex must be discarded by height.
        if (p.y >= -h && p.y <= h) best.offer(t, glm::dot(n, n) > 0.0f ? n : glm::vec3(0, 1, 0), 0);
    };
    if (a != 0.0f) {
        const float disc = b * b - a * c;
        if (disc >= 0.0f) {
            const float root = std::sqrt(disc);
            lateral((-b - root) / a);
            lateral((-b + root) / a);
        }
    } else if (b != 0.0f) {
        // A ray exactly as steep as the slope cancels the square term, leaving 2*b*t + c = 0 with
        // a single root.
        lateral(-c / (2.0f * b));
    }
    if (d.y != 0.0f) {
        const float t = (-h - o.y) / d.y;
        const glm::vec3 p = o + d * t;
        if (p.x * p.x + p.z * p.z <= r * r) best.offer(t, glm::vec3(0.0f, -1.0f, 0.0f), 1);
    }
    return finish(best, max);
}

// Clamping keeps the result between the end points. A segment of zero length yields a, which
// avoids a division by zero.
glm::vec3 closest_on_segment(glm::vec3 p, glm::vec3 a, glm::vec3 b) {
    const glm::vec3 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    const float t = len2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return a + ab * t;
}

std::optional<ShapeRayHit> ray_capsule(glm::vec3 a, glm::vec3 b, float r, glm::vec3 o, glm::vec3 d, float max,
                                       bool solid) {
    const glm::vec3 closest = closest_on_segment(o, a, b);
    if (solid && glm::dot(o - closest, o - closest) <= r * r)
        return ShapeRayHit{0.0f, glm::vec3(0.0f), FeatureId::unknown()};
    Candidate best;
    const glm::vec3 axis = b - a;
    const float len = glm::length(axis);
    if (len > 0.0f) {
        const glm::vec3 u = axis / len;
        const glm::vec3 m = o - a;
        // Removing the parts along the axis reduces the tube to a circle seen end-on. Roots count
        // only where the hit projects between the two ends; the end spheres cover the rest.
        const glm::vec3 dp = d - u * glm::dot(d, u), mp = m - u * glm::dot(m, u);
        const float qa = glm::dot(dp, dp), qb = glm::dot(mp, dp), qc = glm::dot(mp, mp) - r * r;
        const float disc = qb * qb - qa * qc;
        if (qa > 0.0f && disc >= 0.0f) {
            const float root = std::sqrt(disc);
            for (float t : {(-qb - root) / qa, (-qb + root) / qa}) {
                const glm::vec3 p = o + d * t;
                const float s = glm::dot(p - a, u);
                if (s >= 0.0f && s <= len) best.offer(t, p - (a + u * s), 0);
            }
        }
    }
    for (glm::vec3 center : {a, b}) {
        // Solid starts have already returned above, so the spheres are asked for surface hits
        // only. With a equal to b these two tests are all that runs, and the capsule acts as a
        // ball.
        if (auto hit = ray_sphere(center, r, o, d, max, false)) best.offer(hit->toi, hit->normal, 0);
    }
    return finish(best, max);
}

std::optional<ShapeRayHit> ray_segment(glm::vec3 a, glm::vec3 b, glm::vec3 o, glm::vec3 d, float max) {
    // Only a ray that passes exactly through the segment touches it.
    const glm::vec3 e = b - a;
    // n is perpendicular to both ray and segment. It vanishes when they are parallel or either has
    // no length, and such rays are treated as misses.
    const glm::vec3 n = glm::cross(d, e);
    const float n2 = glm::dot(n, n);
    if (n2 == 0.0f) return std::nullopt;
    const glm::vec3 w = a - o;
    // The left side divided by |n| is the distance between the two lines, so this allows a gap of
    // one millionth, growing with the distance to the segment to absorb rounding.
    if (std::abs(glm::dot(w, n)) > 1e-6f * std::sqrt(n2) * (1.0f + glm::length(w))) return std::nullopt;
    const float t = glm::dot(glm::cross(w, e), n) / n2;
    const float s = glm::dot(glm::cross(w, d), n) / n2;
    if (t < 0.0f || t > max || s < 0.0f || s > 1.0f) return std::nullopt;
    // Gives the direction perpendicular to the segment within the plane it shares with the ray,
    // which is then turned against the ray.
    glm::vec3 normal = glm::cross(e, n);
    if (glm::dot(normal, d) > 0.0f) normal = -normal;
    return ShapeRayHit{t, glm::normalize(normal), FeatureId{FeatureId::Kind::Edge, 0}};
}

// Clips the ray against the part's planes, where n.p + w is positive outside. Planes faced by the
// ray raise the entry t0 and the others lower the exit t1; once they cross, the ray misses. The
// last plane to raise t0 is the face that was hit.
std::optional<ShapeRayHit> ray_part(const ConvexPart& part, glm::vec3 o, glm::vec3 d, float max, bool solid,
                                    std::uint32_t face_base) {
    float t0 = 0.0f, t1 = max;
    int enter = -1;
    bool inside = true;
    for (std::size_t i = 0; i < part.planes.size(); ++i) {
        const glm::vec3 n(part.planes[i]);
        const float dist = glm::dot(n, o) + part.planes[i].w;
        const float denom = glm::dot(n, d);
        if (dist > 0.0f) inside = false;
        // A ray parallel to a plane can never cross it, so starting on its outer side is already a
        // miss.
        if (denom == 0.0f) {
            if (dist > 0.0f) return std::nullopt;
            continue;
        }
        const float t = -dist / denom;
        if (denom < 0.0f) {
            if (t > t0) t0 = t, enter = int(i);
        } else if (t < t1) {
            t1 = t;
        }
        if (t0 > t1) return std::nullopt;
    }
    if (inside) {
        if (solid) return ShapeRayHit{0.0f, glm::vec3(0.0f), FeatureId::unknown()};
        return std::nullopt;
    }
    if (enter < 0) return std::nullopt;
    // face_base keeps numbers unique over all parts: if the first part has 6 planes, plane 2 of
    // the second is face 8.
    return ShapeRayHit{t0, glm::vec3(part.planes[std::size_t(enter)]), FeatureId::face(face_base + std::uint32_t(enter))};
}

}  // namespace

// Creates a new Bullet object owned by the caller. Mesh and convex kinds borrow the tree or hulls
// held by this NativeShape, which therefore has to stay alive as long as the instance does.
std::unique_ptr<btCollisionShape> NativeShape::make_instance() const {
    std::unique_ptr<btCollisionShape> shape;
    switch (kind) {
        case NativeShapeKind::Ball:
            shape = std::make_unique<btSphereShape>(radius);
            break;
        case NativeShapeKind::Cylinder:
            shape = std::make_unique<btCylinderShape>(btVector3(radius, half_height, radius));
            break;
        case NativeShapeKind::Cone:
            shape = std::make_unique<btConeShape>(radius, 2.0f * half_height);
            break;
        case NativeShapeKind::Cuboid:
            shape = std::make_unique<btBoxShape>(to_bt(half_extents));
            break;
        case NativeShapeKind::Capsule: {
            const btVector3 centers[2] = {to_bt(a), to_bt(b)};
            const btScalar radii[2] = {radius, radius};
            shape = std::make_unique<btMultiSphereShape>(centers, radii, 2);
            break;
        }
        case NativeShapeKind::Segment: {
            auto hull = std::make_unique<btConvexHullShape>();
            // The false flag postpones the bounding box update; the last point passes true so that
            // it happens once, with both points present.
            hull->addPoint(to_bt(a), false);
            hull->addPoint(to_bt(b), true);
            shape = std::move(hull);
            break;
        }
        case NativeShapeKind::Triangle:
            shape = std::make_unique<btTriangleShape>(to_bt(a), to_bt(b), to_bt(c));
            break;
        case NativeShapeKind::TriMesh:
        case NativeShapeKind::HeightField:
            // The unit-scale wrapper gives each instance its own object and margin while the
            // expensive tree is shared.
            shape = std::make_unique<btScaledBvhTriangleMeshShape>(mesh->bvh.get(), btVector3(1, 1, 1));
            break;
        case NativeShapeKind::ConvexDecomposition: {
            auto compound = std::make_unique<btCompoundShape>(false, int(parts.size()));
            btTransform identity;
            identity.setIdentity();
            // The hull points are already in shape space, so the children need no offset. The
            // compound does not own them.
            for (const auto& part : parts) compound->addChildShape(identity, part.hull.get());
            shape = std::move(compound);
            break;
        }
    }
    // Applied after construction because Bullet's box and cylinder shrink their inner core to
    // match a new margin, keeping the outer size unchanged.
    shape->setMargin(margin);
    return shape;
}

// At density 1 mass equals volume, so callers can scale both volume and inertia by a real density.
// The inertia is taken about the center of mass, not the shape's origin. Segments, triangles,
// meshes and heightfields fall to the default case and keep the default properties.
UnitMassProperties NativeShape::unit_mass() const {
    UnitMassProperties m;
    switch (kind) {
        case NativeShapeKind::Ball: {
            m.volume = 4.0f / 3.0f * PI * radius * radius * radius;
            const float i = 0.4f * m.volume * radius * radius;
            m.inertia = diagonal(i, i, i);
            break;
        }
        case NativeShapeKind::Cylinder: {
            const float height = 2.0f * half_height;
            m.volume = PI * radius * radius * height;
            const float side = m.volume * (3.0f * radius * radius + height * height) / 12.0f;
            m.inertia = diagonal(side, 0.5f * m.volume * radius * radius, side);
            break;
        }
        case NativeShapeKind::Cone: {
            const float height = 2.0f * half_height;
            m.volume = PI * radius * radius * height / 3.0f;
            // A cone's center of mass is a quarter of its height above the base: -h + 2h / 4 = -h
            // / 2.
            m.center = glm::vec3(0.0f, -0.5f * half_height, 0.0f);
            const float side = m.volume * (3.0f / 20.0f * radius * radius + 3.0f / 80.0f * height * height);
            m.inertia = diagonal(side, 0.3f * m.volume * radius * radius, side);
            break;
        }
        case NativeShapeKind::Cuboid: {
            const glm::vec3 e = half_extents;
            m.volume = 8.0f * e.x * e.y * e.z;
            // The usual factor of 1/12 becomes 1/3 because these are half extents. For (1, 2, 3)
            // the volume is 48 and the X moment is 48 * (4 + 9) / 3 = 208.
            m.inertia = diagonal(m.volume * (e.y * e.y + e.z * e.z) / 3.0f, m.volume * (e.x * e.x + e.z * e.z) / 3.0f,
                                 m.volume * (e.x * e.x + e.y * e.y) / 3.0f);
            break;
        }
        case NativeShapeKind::Capsule: {
            const float len = glm::length(b - a);
            const float cyl = PI * radius * radius * len;
            const float sph = 4.0f / 3.0f * PI * radius * radius * radius;
            m.volume = cyl + sph;
            m.center = 0.5f * (a + b);
            const float r2 = radius * radius;
            const float axial = cyl * r2 / 2.0f + 0.4f * sph * r2;
            // The caps are two hemispheres moved len / 2 outward. Their own centroids lie 3/8 of
            // the radius beyond the flat faces, which produces the mixed term in len * radius.
            const float perp = cyl * (len * len / 12.0f + r2 / 4.0f) +
                               sph * (0.4f * r2 + len * len / 4.0f + 3.0f * len * radius / 8.0f);
            const glm::mat3 rot = len > 0.0f ? rotation_from_y((b - a) / len) : glm::mat3(1.0f);
            // The moments were worked out for a capsule along Y and are turned onto the real axis.
            // The two crosswise moments are equal, so any twist about that axis makes no
            // difference.
            m.inertia = rot * diagonal(perp, axial, perp) * glm::transpose(rot);
            break;
        }
        case NativeShapeKind::ConvexDecomposition: {
            // Two passes are needed, since the shared center must be known before the parts'
            // inertias can be moved to it. Volumes are simply added, so space where parts overlap
            // counts more than once.
            for (const auto& part : parts) {
                m.volume += part.mass.volume;
                m.center += part.mass.center * part.mass.volume;
            }
            if (m.volume <= 0.0f) return {};
            m.center /= m.volume;
            for (const auto& part : parts) {
                const glm::vec3 r = part.mass.center - m.center;
                // Parallel axis theorem: a part of volume 1 whose center is 1 away along X adds 0
                // about X and 1 about Y and Z, on top of its own inertia.
                m.inertia += part.mass.inertia +
                             part.mass.volume * (glm::dot(r, r) * glm::mat3(1.0f) - glm::outerProduct(r, r));
            }
            break;
        }
        default:
            break;
    }
    return m;
}

SharedNativeShape make_ball_shape(float radius) {
    auto s = new_shape(NativeShapeKind::Ball);
    s->radius = radius;
    // A sphere's margin is its radius.
    s->margin = radius;
    return s;
}

SharedNativeShape make_cylinder_shape(float half_height, float radius) {
    // Testing the sign bit turns away negative zero as well as negative sizes; the caller gets
    // null.
    if (std::signbit(half_height) || std::signbit(radius)) return nullptr;
    auto s = new_shape(NativeShapeKind::Cylinder);
    s->half_height = half_height;
    s->radius = radius;
    // The margin has to fit inside both the half height and the radius, so the smaller of the two
    // decides it.
    s->margin = inner_margin(std::min(half_height, radius));
    return s;
}

SharedNativeShape make_cone_shape(float half_height, float radius) {
    auto s = new_shape(NativeShapeKind::Cone);
    s->half_height = half_height;
    s->radius = radius;
    return s;
}

SharedNativeShape make_cuboid_shape(glm::vec3 half_extents) {
    auto s = new_shape(NativeShapeKind::Cuboid);
    s->half_extents = half_extents;
    s->margin = inner_margin(std::min({half_extents.x, half_extents.y, half_extents.z}));
    return s;
}

SharedNativeShape make_capsule_shape(glm::vec3 begin, glm::vec3 end, float radius) {
    auto s = new_shape(NativeShapeKind::Capsule);
    s->a = begin;
    s->b = end;
    s->radius = radius;
    // A capsule is the segment thickened by its radius, so the whole radius serves as margin.
    s->margin = radius;
    return s;
}

SharedNativeShape make_segment_shape(glm::vec3 begin, glm::vec3 end) {
    auto s = new_shape(NativeShapeKind::Segment);
    s->a = begin;
    s->b = end;
    return s;
}

SharedNativeShape make_triangle_shape(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    auto s = new_shape(NativeShapeKind::Triangle);
    s->a = a;
    s->b = b;
    s->c = c;
    return s;
}

SharedNativeShape make_trimesh_shape(std::vector<glm::vec3> vertices, std::vector<IndexedTriangle> triangles) {
    if (vertices.empty() || triangles.empty()) return nullptr;
    // Bullet stores these counts as int, and build_mesh casts them without checking.
    if (vertices.size() > std::size_t(std::numeric_limits<int>::max()) ||
        triangles.size() > std::size_t(std::numeric_limits<int>::max()))
        return nullptr;
    for (const auto& v : vertices)
        if (!finite(v)) return nullptr;
    // Bullet follows these indices straight into the vertex array, so one past the end must be
    // stopped here, before the tree is built.
    for (const auto& t : triangles)
        for (std::uint32_t i : t)
            if (i >= vertices.size()) return nullptr;
    auto s = new_shape(NativeShapeKind::TriMesh);
    s->mesh = build_mesh(std::move(vertices), std::move(triangles));
    return s;
}

// Turns the grid into a triangle mesh centered on the origin in X and Z, with columns running
// along X and rows along Z. The samples are kept as well, for native_shape_heightfield. Null is
// returned for fewer than two rows or columns, mismatched array sizes, too many samples or heights
// that are not finite.
SharedNativeShape make_heightfield_shape(HeightfieldData data) {
    if (data.rows < 2 || data.cols < 2) return nullptr;
    const std::size_t samples = std::size_t(data.rows) * data.cols;
    const std::size_t cells = std::size_t(data.rows - 1) * (data.cols - 1);
    if (data.heights.size() != samples) return nullptr;
    if (!data.removed_cells.empty() && data.removed_cells.size() != cells) return nullptr;
    // There are two triangles per cell and fewer cells than samples, so half the int range keeps
    // the triangle count within int too.
    if (samples > std::size_t(std::numeric_limits<int>::max() / 2)) return nullptr;
    for (float h : data.heights)
        if (!std::isfinite(h)) return nullptr;
    std::vector<glm::vec3> vertices;
    vertices.reserve(samples);
    const float fr = float(data.rows - 1), fc = float(data.cols - 1);
    for (std::uint32_t c = 0; c < data.cols; ++c) {
        for (std::uint32_t r = 0; r < data.rows; ++r) {
            vertices.emplace_back((-0.5f + float(c) / fc) * data.scale.x, data.height(r, c) * data.scale.y,
                                  (-0.5f + float(r) / fr) * data.scale.z);
        }
    }
    std::vector<IndexedTriangle> triangles;
    triangles.reserve(cells * 2);
    for (std::uint32_t c = 0; c + 1 < data.cols; ++c) {
        for (std::uint32_t r = 0; r + 1 < data.rows; ++r) {
            if (data.is_removed(r, c)) continue;
            // Vertices are stored column by column. With 3 rows, the cell at row 1, column 0 has
            // p00 = 1, p10 = 2, p01 = 4 and p11 = 5, giving triangles {1, 2, 5} and {1, 5, 4}.
            // With positive scales this winding makes their normals point up. Removed cells add no
            // triangles, so later face numbers move down.
            const std::uint32_t p00 = c * data.rows + r, p10 = p00 + 1;
            const std::uint32_t p01 = p00 + data.rows, p11 = p01 + 1;
            triangles.push_back({p00, p10, p11});
            triangles.push_back({p00, p11, p01});
        }
    }
    auto s = new_shape(NativeShapeKind::HeightField);
    if (triangles.empty()) {
        // Every cell removed: a mesh that touches nothing.
        vertices.assign(1, glm::vec3(0.0f));
        triangles.assign(1, IndexedTriangle{0, 0, 0});
    }
    s->mesh = build_mesh(std::move(vertices), std::move(triangles));
    // Moved last, because the loops above still read heights and removed cells from data.
    s->heightfield = std::move(data);
    return s;
}

// Splits the triangles into connected groups and wraps each one in its convex hull, so dents
// within a group are filled. Groups that give no closed solid with positive volume are skipped,
// and null is returned if none remain.
SharedNativeShape make_convex_decomposition_shape(std::vector<glm::vec3> vertices,
                                                  std::vector<IndexedTriangle> triangles) {
    if (triangles.empty()) return nullptr;
    for (const auto& t : triangles)
        for (std::uint32_t i : t)
            if (i >= vertices.size()) return nullptr;
    for (const auto& v : vertices)
        if (!finite(v)) return nullptr;
    // Triangles that share vertices form one part.
    std::vector<std::uint32_t> parent(vertices.size());
    std::iota(parent.begin(), parent.end(), 0u);
    // Finds a group's representative, shortening the chain on the way so later lookups are quick.
    // Joining goes by index: vertices at the same position with different indices do not connect
    // their triangles.
    auto find = [&](std::uint32_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (const auto& t : triangles) {
        parent[find(t[1])] = find(t[0]);
        parent[find(t[2])] = find(t[0]);
    }
    std::vector<std::vector<std::uint32_t>> groups;
    std::vector<int> group_of(vertices.size(), -1);
    std::vector<bool> used(vertices.size(), false);
    for (const auto& t : triangles)
        for (std::uint32_t i : t) used[i] = true;
    for (std::uint32_t i = 0; i < vertices.size(); ++i) {
        // Vertices that no triangle uses would otherwise each form a group of their own.
        if (!used[i]) continue;
        const std::uint32_t root = find(i);
        if (group_of[root] < 0) {
            group_of[root] = int(groups.size());
            groups.emplace_back();
        }
        groups[std::size_t(group_of[root])].push_back(i);
    }
    auto s = new_shape(NativeShapeKind::ConvexDecomposition);
    for (const auto& group : groups) {
        ConvexPart part;
        auto hull = std::make_unique<btConvexHullShape>();
        for (std::uint32_t i : group) hull->addPoint(to_bt(vertices[i]), false);
        // The points were added without updating the bounds, so this has to be done once by hand.
        hull->recalcLocalAabb();
        hull->setMargin(0.0f);
        if (!hull->initializePolyhedralFeatures()) continue;
        const btConvexPolyhedron* poly = hull->getConvexPolyhedron();
        // Fewer than four faces cannot enclose a volume, as with points lying in one plane.
        if (!poly || poly->m_faces.size() < 4) continue;
        // Bullet may drop points inside the hull, so its own vertex list is copied; the face
        // indices below refer to that list, not to the input vertices.
        for (int v = 0; v < poly->m_vertices.size(); ++v) part.points.push_back(to_glm(poly->m_vertices[v]));
        std::vector<IndexedTriangle> faces;
        for (int f = 0; f < poly->m_faces.size(); ++f) {
            const btFace& face = poly->m_faces[f];
            part.planes.emplace_back(face.m_plane[0], face.m_plane[1], face.m_plane[2], face.m_plane[3]);
            // Splits each convex face into a fan around its first corner: a face with corners 0,
            // 1, 2, 3 becomes {0, 1, 2} and {0, 2, 3}.
            for (int k = 1; k + 1 < face.m_indices.size(); ++k)
                faces.push_back({std::uint32_t(face.m_indices[0]), std::uint32_t(face.m_indices[k]),
                                 std::uint32_t(face.m_indices[k + 1])});
        }
        part.mass = polyhedron_mass(part.points, faces);
        if (part.mass.volume <= 0.0f) continue;
        // poly belongs to the hull, so ownership is handed over only after the planes, points and
        // mass have been copied out.
        part.hull = std::move(hull);
        s->parts.push_back(std::move(part));
    }
    if (s->parts.empty()) return nullptr;
    return s;
}

NativeShapeKind native_shape_kind(const NativeShape& shape) { return shape.kind; }
float native_shape_margin(const NativeShape& shape) { return shape.margin; }

// The span looks directly into the shape's storage and is valid only while the shape lives. Kinds
// without a mesh give an empty span.
std::span<const glm::vec3> native_shape_vertices(const NativeShape& shape) {
    if (!shape.mesh) return {};
    return shape.mesh->vertices;
}

std::span<const IndexedTriangle> native_shape_triangles(const NativeShape& shape) {
    if (!shape.mesh) return {};
    return shape.mesh->triangles;
}

const HeightfieldData* native_shape_heightfield(const NativeShape& shape) {
    return shape.heightfield ? &*shape.heightfield : nullptr;
}

std::size_t native_shape_part_count(const NativeShape& shape) {
    return shape.kind == NativeShapeKind::ConvexDecomposition ? shape.parts.size() : 1;
}

// The ray must already be in shape space. solid matters only for kinds with an interior: a start
// inside then hits at distance 0. Segments, triangles and meshes ignore it.
std::optional<ShapeRayHit> cast_local_ray(const NativeShape& s, glm::vec3 o, glm::vec3 d, float max, bool solid) {
    switch (s.kind) {
        case NativeShapeKind::Ball:
            return ray_sphere(glm::vec3(0.0f), s.radius, o, d, max, solid);
        case NativeShapeKind::Cylinder:
            return ray_cylinder(s.half_height, s.radius, o, d, max, solid);
        case NativeShapeKind::Cone:
            return ray_cone(s.half_height, s.radius, o, d, max, solid);
        case NativeShapeKind::Cuboid:
            return ray_box(s.half_extents, o, d, max, solid);
        case NativeShapeKind::Capsule:
            return ray_capsule(s.a, s.b, s.radius, o, d, max, solid);
        case NativeShapeKind::Segment:
            return ray_segment(s.a, s.b, o, d, max);
        case NativeShapeKind::Triangle: {
            auto hit = ray_triangle(o, d, s.a, s.b, s.c);
            if (!hit || hit->first > max) return std::nullopt;
            glm::vec3 n = glm::normalize(hit->second);
            const bool back = glm::dot(n, d) > 0.0f;
            // Matches the mesh numbering for a single triangle: face 0 is the front and face 1 the
            // back, with the normal turned toward the ray.
            return ShapeRayHit{hit->first, back ? -n : n, FeatureId::face(back ? 1 : 0)};
        }
        case NativeShapeKind::TriMesh:
        case NativeShapeKind::HeightField:
            return ray_mesh(*s.mesh, o, d, max);
        case NativeShapeKind::ConvexDecomposition: {
            std::optional<ShapeRayHit> best;
            std::uint32_t base = 0;
            for (const auto& part : s.parts) {
                auto hit = ray_part(part, o, d, max, solid, base);
                // Advances for every part tested, hit or not, so that a face number depends only
                // on the order of the parts.
                base += std::uint32_t(part.planes.size());
                if (hit && (!best || hit->toi < best->toi)) best = hit;
                // Nothing can be nearer than 0, so the remaining parts need no test.
                if (best && best->toi == 0.0f) break;
            }
            return best;
        }
    }
    return std::nullopt;
}

}  // namespace quarn
