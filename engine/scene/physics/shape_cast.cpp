// Linear shape casts against the world's colliders. The library offers no
// sweep with start-in-contact handling, witnesses on both shapes and a
// status, so the sweep is done here: candidates from the library's trees,
// each pair swept by triangle_sweep.
#include "engine/scene/physics/shape_cast.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <variant>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <LinearMath/btAabbUtil2.h>

#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/nearby_colliders.hpp"
#include "engine/scene/physics/physics_backend.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/physics/triangle_sweep.hpp"

namespace quarn {

namespace {

using triangle_sweep::PairHit;
using triangle_sweep::TOUCH_DISTANCE;
using triangle_sweep::UprightCylinderSweep;
// Slack on the candidate bounds, so that exactly touching shapes are found.
constexpr btScalar BOUNDS_PAD = 1e-3f;
// Slack on a gathered triangle's world box. A query's own box already covers
// all it can touch; this only has to swallow the rounding of world corners
// taken through another transform, far below it.
constexpr btScalar CULL_PAD = 1e-3f;

#if defined(__SSE2__)
// The three axes at once. The library's own vector code is scalar here: the
// lanes below take its products and sums in its order, so give its bits.
// The fourth lane is padding and never read back.
__m128 lanes(const btVector3& v) { return _mm_loadu_ps(&v.x()); }
btVector3 from_lanes(__m128 v) {
    btVector3 out;
    _mm_storeu_ps(out.m_floats, v);
    return out;
}
#endif

struct Bounds {
    btVector3 lo, hi;

    bool overlaps(const btVector3& olo, const btVector3& ohi) const {
#if defined(__SSE2__)
        // As the comparisons one by one, a NaN included: each must hold.
        const __m128 ok = _mm_and_ps(_mm_cmple_ps(lanes(lo), lanes(ohi)), _mm_cmpge_ps(lanes(hi), lanes(olo)));
        return (_mm_movemask_ps(ok) & 7) == 7;
#else
        return lo.x() <= ohi.x() && hi.x() >= olo.x() && lo.y() <= ohi.y() && hi.y() >= olo.y() &&
               lo.z() <= ohi.z() && hi.z() >= olo.z();
#endif
    }
    void merge(const Bounds& o) {
        lo.setMin(o.lo);
        hi.setMax(o.hi);
    }
    Bounds moved(const btVector3& d) const { return {lo + d, hi + d}; }
    // The box of this box seen through t.
    Bounds transformed(const btTransform& t) const {
#if defined(__SSE2__)
        // Column by column: lane i sums row i's products in the order of
        // the library's dot product, then adds the origin.
        const btMatrix3x3& m = t.getBasis();
        __m128 col0 = lanes(m[0]), col1 = lanes(m[1]), col2 = lanes(m[2]), col3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(col0, col1, col2, col3);
        const __m128 half_lanes = _mm_set1_ps(0.5f);
        const __m128 c = _mm_mul_ps(_mm_add_ps(lanes(lo), lanes(hi)), half_lanes);
        const __m128 h = _mm_mul_ps(_mm_sub_ps(lanes(hi), lanes(lo)), half_lanes);
        const __m128 cx = _mm_shuffle_ps(c, c, 0x00), cy = _mm_shuffle_ps(c, c, 0x55), cz = _mm_shuffle_ps(c, c, 0xaa);
        const __m128 hx = _mm_shuffle_ps(h, h, 0x00), hy = _mm_shuffle_ps(h, h, 0x55), hz = _mm_shuffle_ps(h, h, 0xaa);
        const __m128 center = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(col0, cx), _mm_mul_ps(col1, cy)), _mm_mul_ps(col2, cz)),
            lanes(t.getOrigin()));
        const __m128 sign = _mm_set1_ps(-0.0f);
        const __m128 extent = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_andnot_ps(sign, col0), hx), _mm_mul_ps(_mm_andnot_ps(sign, col1), hy)),
            _mm_mul_ps(_mm_andnot_ps(sign, col2), hz));
        return {from_lanes(_mm_sub_ps(center, extent)), from_lanes(_mm_add_ps(center, extent))};
#else
        const btVector3 center = t * ((lo + hi) * btScalar(0.5));
        const btVector3 half = (hi - lo) * btScalar(0.5);
        const btMatrix3x3 abs = t.getBasis().absolute();
        const btVector3 extent(abs[0].dot(half), abs[1].dot(half), abs[2].dot(half));
        return {center - extent, center + extent};
#endif
    }
};

// A transform by its bits: what was worked out from one serves another
// with the same bits.
using Place = std::array<std::uint32_t, 12>;

Place place_of(const btTransform& t) {
    Place p;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p[std::size_t(r * 3 + c)] = std::bit_cast<std::uint32_t>(t.getBasis()[r][c]);
    for (int c = 0; c < 3; ++c) p[std::size_t(9 + c)] = std::bit_cast<std::uint32_t>(t.getOrigin()[c]);
    return p;
}

bool same_place(const Place& a, const Place& b) {
    std::uint32_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
    return diff == 0;
}

// Depth-first walk over a library tree without allocating for usual depths.
class NodeStack {
public:
    void push(const btDbvtNode* n) {
        if (size_ < inline_.size()) inline_[size_++] = n;
        else spill_.push_back(n);
    }
    const btDbvtNode* pop() {
        if (!spill_.empty()) {
            const btDbvtNode* n = spill_.back();
            spill_.pop_back();
            return n;
        }
        return inline_[--size_];
    }
    bool empty() const { return size_ == 0 && spill_.empty(); }

private:
    // Left unset: only pushed entries are read.
    std::array<const btDbvtNode*, 64> inline_;
    std::size_t size_ = 0;
    std::vector<const btDbvtNode*> spill_;
};

template <class F>
void walk_tree(const btDbvtNode* root, const Bounds& box, F&& on_leaf) {
    if (!root) return;
    NodeStack stack;
    stack.push(root);
    while (!stack.empty()) {
        const btDbvtNode* n = stack.pop();
        if (!box.overlaps(n->volume.Mins(), n->volume.Maxs())) continue;
        if (n->isleaf()) {
            on_leaf(n);
        } else {
            stack.push(n->childs[1]);
            stack.push(n->childs[0]);
        }
    }
}

}  // namespace

// What one gather found, in the order the world's walks meet it.
struct NearbyColliders::Found {
    // A leaf of a mesh's tree: its quantized box, the triangle as the
    // mesh's own walk hands it over, and the same corners in world space.
    struct Triangle {
        // Not cleared first: a gather writes every field.
        Triangle() {}  // NOLINT(modernize-use-equals-default)

        unsigned short qmin[3], qmax[3];
        int index = 0;
        btVector3 local[3];
        btVector3 world[3];
        // The leaf's box in mesh space, never smaller than the triangle.
        btVector3 lo, hi;
        // The world corners' box grown by CULL_PAD: a query that misses it
        // cannot touch the triangle.
        btVector3 world_lo, world_hi;
    };
    // A ray origin turned into a frame, as the ray walk turns it, kept with
    // the bits of the world origin it came from.
    struct RayFrom {
        bool known = false;
        std::array<std::uint32_t, 3> world{};
        glm::vec3 local{0.0f};

        static std::array<std::uint32_t, 3> key(const glm::vec3& o) {
            return {std::bit_cast<std::uint32_t>(o.x), std::bit_cast<std::uint32_t>(o.y),
                    std::bit_cast<std::uint32_t>(o.z)};
        }
        template <class F>
        const glm::vec3& of(const std::array<std::uint32_t, 3>& k, F&& turn) {
            if (!known || world[0] != k[0] || world[1] != k[1] || world[2] != k[2]) {
                local = turn();
                world = k;
                known = true;
            }
            return local;
        }
    };
    // A run of a mesh's gathered triangles, in their order, with boxes
    // over theirs: a query that misses a run's box misses each triangle's,
    // so the run is passed over whole and the rest meet the same order.
    struct Run {
        // Over the triangles' world_lo and world_hi, and their lo and hi.
        btVector3 world_lo, world_hi, lo, hi;
        std::size_t first = 0, end = 0;
    };
    static constexpr std::size_t RUN_LENGTH = 8;
    struct Mesh {
        ColliderHandle collider;
        const TriMeshData* data = nullptr;
        const btOptimizedBvh* bvh = nullptr;
        std::size_t first = 0, count = 0;
        // Over its triangles' world_lo and world_hi.
        btVector3 world_lo, world_hi;
        std::size_t first_run = 0, run_count = 0;
    };
    // Transforms are kept as the casts compute them, so they give the same
    // bits.
    struct Child {
        // The transforms are not cleared first: a gather writes them all.
        Child() {}  // NOLINT(modernize-use-equals-default)

        int index = 0;
        const ColliderRecord* record = nullptr;
        // Its leaf's box in the body's child tree, copied so that a query
        // reads it with the rest; unset for a body without a tree.
        btVector3 leaf_lo, leaf_hi;
        // Into meshes, or -1 when no triangles were gathered for it.
        int mesh = -1;
        // Body times child, its inverse, and the child's own inverse.
        btTransform world, world_inverse, own_inverse;
        // The last ray's origin in its shape's frame, known by the bits of
        // the world origin: a tick asks its rays from a few places.
        mutable RayFrom ray_from{};
    };
    struct Body {
        // Its broadphase leaf's box.
        btVector3 leaf_lo, leaf_hi;
        const BodyRecord* record = nullptr;
        RigidBodyHandle handle;
        btTransform inverse;
        std::size_t first_child = 0, child_count = 0;
        bool tree = false;
        // When every gathered child is a gathered mesh: the union of their
        // world boxes, outside which the body has nothing to touch.
        bool meshes_only = false;
        btVector3 world_lo, world_hi;
        // The last ray's origin in the body's frame.
        mutable RayFrom ray_from{};
    };

    // A body's transforms as the last gather that met it worked them out,
    // kept with the bits they came from: most bodies never move, and a
    // gather meets the same ones tick after tick.
    struct Frames {
        struct Of {
            bool known = false;
            Place own{};
            btTransform world, world_inverse, own_inverse;
        };
        std::uint32_t generation = 0xFFFF'FFFFu;
        Place world{};
        btTransform inverse;
        std::vector<Of> children;

        // Forgets all when the body is another or has moved.
        void meet(RigidBodyHandle h, const btTransform& body_world) {
            const Place place = place_of(body_world);
            if (generation == h.generation && same_place(world, place)) return;
            generation = h.generation;
            world = place;
            inverse = body_world.inverse();
            for (Of& c : children) c.known = false;
        }
        const Of& child(int index, const btTransform& body_world, const btTransform& own) {
            if (std::size_t(index) >= children.size()) children.resize(std::size_t(index) + 1);
            Of& c = children[std::size_t(index)];
            const Place place = place_of(own);
            if (c.known && same_place(c.own, place)) return c;
            c.known = true;
            c.own = place;
            c.world = body_world * own;
            c.world_inverse = c.world.inverse();
            c.own_inverse = own.inverse();
            return c;
        }
    };
    // By body index; a body beyond is worked out afresh each time.
    static constexpr std::uint32_t FRAMES_KEPT = 4096;
    std::vector<Frames> frames;

    // Queries within it are answered from here.
    btVector3 lo, hi;
    // The bodies of each broadphase set in turn, each set in the order of
    // a walk that takes child 0 first.
    std::vector<Body> bodies;
    std::array<std::size_t, 3> set_begin{};
    std::vector<Child> children;
    std::vector<Mesh> meshes;
    // The meshes' triangles, kept by MeshTriangles: a gather points at
    // them rather than copying them.
    std::vector<const Triangle*> triangles;
    std::vector<Run> runs;

    // Runs over the mesh's triangles. A corner that is not a number could
    // fall out of a box's union, so a run whose boxes do not sum to a
    // finite value gets a box nothing misses.
    void add_runs(Mesh& mesh) {
        mesh.first_run = runs.size();
        const std::size_t end = mesh.first + mesh.count;
        // One run: the mesh's own box, and no box of its own in mesh space.
        if (mesh.count <= RUN_LENGTH) {
            const btScalar inf = std::numeric_limits<btScalar>::infinity();
            if (mesh.count > 0)
                runs.push_back({mesh.world_lo, mesh.world_hi, btVector3(-inf, -inf, -inf), btVector3(inf, inf, inf),
                                mesh.first, end});
            mesh.run_count = runs.size() - mesh.first_run;
            return;
        }
        for (std::size_t at = mesh.first; at < end; at += RUN_LENGTH) {
            Run& r = runs.emplace_back();
            r.first = at;
            r.end = std::min(end, at + RUN_LENGTH);
            const Triangle& t0 = *triangles[at];
            r.world_lo = t0.world_lo, r.world_hi = t0.world_hi, r.lo = t0.lo, r.hi = t0.hi;
            btVector3 sum(0, 0, 0);
            for (std::size_t i = at; i < r.end; ++i) {
                const Triangle& t = *triangles[i];
                r.world_lo.setMin(t.world_lo);
                r.world_hi.setMax(t.world_hi);
                r.lo.setMin(t.lo);
                r.hi.setMax(t.hi);
                sum += (t.world_lo + t.world_hi) + (t.lo + t.hi);
            }
            if (!(std::isfinite(sum.x()) && std::isfinite(sum.y()) && std::isfinite(sum.z()))) {
                const btScalar inf = std::numeric_limits<btScalar>::infinity();
                const btVector3 all(inf, inf, inf);
                r.world_lo = r.lo = -all;
                r.world_hi = r.hi = all;
            }
        }
        mesh.run_count = runs.size() - mesh.first_run;
    }

    bool holds(const btVector3& blo, const btVector3& bhi) const {
        return lo.x() <= blo.x() && lo.y() <= blo.y() && lo.z() <= blo.z() && bhi.x() <= hi.x() &&
               bhi.y() <= hi.y() && bhi.z() <= hi.z();
    }
    int mesh_of(ColliderHandle h) const {
        for (std::size_t i = 0; i < meshes.size(); ++i)
            if (meshes[i].collider == h) return int(i);
        return -1;
    }
    const Mesh* mesh(const Child& c) const { return c.mesh >= 0 ? &meshes[std::size_t(c.mesh)] : nullptr; }
};

namespace {

using Found = NearbyColliders::Found;

// The swept shape as library convex pieces built on the stack; meshes and
// decompositions are walked piece by piece.
class SweptShape {
public:
    explicit SweptShape(const NativeShape& s) : native_(&s), kind_(s.kind) {
        local_.setIdentity();
        switch (s.kind) {
            case NativeShapeKind::Ball:
                convex_ = &storage_.emplace<btSphereShape>(s.radius);
                break;
            case NativeShapeKind::Cylinder:
                convex_ = &storage_.emplace<btCylinderShape>(btVector3(s.radius, s.half_height, s.radius));
                break;
            case NativeShapeKind::Cone:
                convex_ = &storage_.emplace<btConeShape>(s.radius, 2.0f * s.half_height);
                break;
            case NativeShapeKind::Cuboid:
                convex_ = &storage_.emplace<btBoxShape>(to_bt(s.half_extents));
                break;
            case NativeShapeKind::Capsule:
            case NativeShapeKind::Segment: {
                // A capsule along Y about the middle, turned onto a-b; a
                // segment is a capsule of radius 0.
                const btVector3 a = to_bt(s.a), b = to_bt(s.b);
                const btVector3 axis = b - a;
                const btScalar len = axis.length();
                const btScalar radius = s.kind == NativeShapeKind::Capsule ? s.radius : 0.0f;
                convex_ = &storage_.emplace<btCapsuleShape>(radius, len);
                local_.setOrigin((a + b) * btScalar(0.5));
                if (len > 0.0f) local_.setRotation(shortest_arc(btVector3(0, 1, 0), axis / len));
                break;
            }
            case NativeShapeKind::Triangle:
                convex_ = &storage_.emplace<btTriangleShape>(to_bt(s.a), to_bt(s.b), to_bt(s.c));
                break;
            case NativeShapeKind::TriMesh:
            case NativeShapeKind::HeightField:
            case NativeShapeKind::ConvexDecomposition:
                break;
        }
        if (convex_) {
            if (s.kind != NativeShapeKind::Capsule && s.kind != NativeShapeKind::Segment) convex_->setMargin(s.margin);
            // One piece of its own: the native shape is not needed again, so
            // the swept shape may outlive it.
            native_ = nullptr;
        }
        bounds_ = compute_local_bounds();
    }
    SweptShape(const SweptShape&) = delete;
    SweptShape& operator=(const SweptShape&) = delete;

    // Bounds in the shape's own frame.
    const Bounds& local_bounds() const { return bounds_; }

    bool single_piece() const { return convex_ != nullptr; }
    // The one piece and its place in the shape's frame; only for a
    // single_piece() shape.
    const btConvexShape& piece() const { return *convex_; }
    const btTransform& piece_local() const { return local_; }
    const btCylinderShape* cylinder() const {
        return kind_ == NativeShapeKind::Cylinder ? static_cast<const btCylinderShape*>(convex_) : nullptr;
    }

    // Each convex piece with its place in the shape's frame.
    template <class F>
    void for_each_piece(F&& f) const {
        btTransform id;
        id.setIdentity();
        if (convex_) {
            f(*convex_, local_);
        } else if (native_->mesh) {
            const TriMeshData& m = *native_->mesh;
            for (const IndexedTriangle& t : m.triangles) {
                btTriangleShape tri(to_bt(m.vertices[t[0]]), to_bt(m.vertices[t[1]]), to_bt(m.vertices[t[2]]));
                tri.setMargin(0.0f);
                f(static_cast<const btConvexShape&>(tri), id);
            }
        } else {
            for (const ConvexPart& p : native_->parts) f(static_cast<const btConvexShape&>(*p.hull), id);
        }
    }

private:
    static btQuaternion shortest_arc(const btVector3& from, const btVector3& to) {
        if (from.dot(to) < -0.999999f) return btQuaternion(btVector3(1, 0, 0), SIMD_PI);
        return shortestArcQuat(from, to);
    }

    Bounds compute_local_bounds() const {
        btTransform id;
        id.setIdentity();
        Bounds b{btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT),
                 btVector3(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT)};
        if (convex_) {
            convex_->getAabb(local_, b.lo, b.hi);
        } else if (native_->mesh) {
            b = {to_bt(native_->mesh->aabb_min), to_bt(native_->mesh->aabb_max)};
        } else {
            for (const ConvexPart& p : native_->parts) {
                Bounds part;
                p.hull->getAabb(id, part.lo, part.hi);
                b.merge(part);
            }
        }
        return b;
    }

    // Null once the shape is one library piece of its own.
    const NativeShape* native_;
    NativeShapeKind kind_;
    Bounds bounds_;
    std::variant<std::monostate, btSphereShape, btCylinderShape, btConeShape, btBoxShape, btCapsuleShape,
                 btTriangleShape>
        storage_;
    btConvexShape* convex_ = nullptr;
    btTransform local_;
};

// Slabs around a single convex swept piece along the motion and two axes
// across it: a triangle outside any of them cannot be reached.
struct SweptSlabs {
    btVector3 axis[3];
    btScalar lo[3], hi[3];
    // Extra reach along axis 0 per unit of time.
    btScalar speed = 0.0f;

    // What does not depend on where the piece starts: the axes, and the
    // piece's own support points along them.
    struct Setup {
        bool moving = false;
        btScalar speed = 0.0f;
        btVector3 axis[3];
        btVector3 support_hi[3], support_lo[3];
        // The support points turned by the basis, before the piece's place
        // is added: what a transform does first.
        btVector3 turned_hi[3], turned_lo[3];

        static Setup of(const btConvexShape& a, const btMatrix3x3& basis, const btVector3& v) {
            Setup s;
            s.speed = v.length();
            if (!(s.speed > 0.0f)) return s;
            s.moving = true;
            s.axis[0] = v / s.speed;
            btPlaneSpace1(s.axis[0], s.axis[1], s.axis[2]);
            for (int i = 0; i < 3; ++i) {
                const btVector3& n = s.axis[i];
                s.support_hi[i] = a.localGetSupportingVertex(n * basis);
                s.support_lo[i] = a.localGetSupportingVertex(-n * basis);
                s.turned_hi[i] = s.support_hi[i].dot3(basis[0], basis[1], basis[2]);
                s.turned_lo[i] = s.support_lo[i].dot3(basis[0], basis[1], basis[2]);
            }
            return s;
        }
    };

    // Written in place: the record is large to copy for every cast.
    static void place(const Setup& setup, const btVector3& origin, std::optional<SweptSlabs>& out) {
        if (!setup.moving) {
            out.reset();
            return;
        }
        SweptSlabs& s = out.emplace();
        s.speed = setup.speed;
        for (int i = 0; i < 3; ++i) {
            const btVector3& n = setup.axis[i];
            s.axis[i] = n;
            s.hi[i] = n.dot(setup.turned_hi[i] + origin) + TOUCH_DISTANCE;
            s.lo[i] = n.dot(setup.turned_lo[i] + origin) - TOUCH_DISTANCE;
        }
    }

    // The segment a-b grown by a ball of `radius`: a capsule.
    bool may_reach(const btVector3& a, const btVector3& b, btScalar radius, btScalar max_toi) const {
        for (int i = 0; i < 3; ++i) {
            const btScalar pa = axis[i].dot(a), pb = axis[i].dot(b);
            const btScalar reach = i == 0 ? speed * max_toi : btScalar(0);
            if (std::max(pa, pb) + radius < lo[i] || std::min(pa, pb) - radius > hi[i] + reach) return false;
        }
        return true;
    }

    bool may_reach(const btVector3 tri[3], btScalar max_toi) const {
        for (int i = 0; i < 3; ++i) {
            const btScalar p0 = axis[i].dot(tri[0]), p1 = axis[i].dot(tri[1]), p2 = axis[i].dot(tri[2]);
            const btScalar reach = i == 0 ? speed * max_toi : btScalar(0);
            if (std::max({p0, p1, p2}) < lo[i] || std::min({p0, p1, p2}) > hi[i] + reach) return false;
        }
        return true;
    }
};

}  // namespace

namespace {

// The native handles behind the last excluded nodes, kept until the next
// gather: a node's native handle changes only with the world. Known by the
// handle and the node it leads to now.
struct ExcludedNatives {
    PoolHandle<Node> collider_handle;
    const Node* collider_node = nullptr;
    ColliderHandle collider = ColliderHandle::invalid();
    PoolHandle<Node> body_handle;
    const Node* body_node = nullptr;
    RigidBodyHandle body = RigidBodyHandle::invalid();
};

}  // namespace

// Recent swept shapes, each with its recent slab set-ups. A player's tick
// sweeps the same shapes along the same few directions again and again; each
// key holds every bit its entry is built from, so a hit gives the very same
// values.
class NearbyColliders::SlabSetups {
public:
    class Shape {
    public:
        const SweptShape& swept() const { return *swept_; }

        // What a cast's start transform gives that depends on its rotation
        // alone, worked out as the transforms themselves do, so the same
        // bits come out.
        struct Turn {
            // Of the normalised rotation.
            btMatrix3x3 basis;
            // The piece's frame: that basis times the piece's own, and the
            // piece's origin turned.
            btMatrix3x3 piece_basis;
            btVector3 piece_offset;
            // The shape's local bounds turned: their centre and half extent.
            btVector3 center, extent;
        };
        const Turn& turn(const glm::quat& rotation) {
            const std::array<std::uint32_t, 4> k{
                std::bit_cast<std::uint32_t>(rotation.x), std::bit_cast<std::uint32_t>(rotation.y),
                std::bit_cast<std::uint32_t>(rotation.z), std::bit_cast<std::uint32_t>(rotation.w)};
            if (turn_key_ && *turn_key_ == k) return turn_;
            turn_key_ = k;
            const btTransform start(to_bt(glm::normalize(rotation)));
            const btTransform& local = swept_->piece_local();
            const btTransform ta = start * local;
            turn_.basis = start.getBasis();
            turn_.piece_basis = ta.getBasis();
            turn_.piece_offset = local.getOrigin().dot3(start.getBasis()[0], start.getBasis()[1], start.getBasis()[2]);
            const Bounds& b = swept_->local_bounds();
            turn_.center = ((b.lo + b.hi) * btScalar(0.5)).dot3(start.getBasis()[0], start.getBasis()[1],
                                                               start.getBasis()[2]);
            const btVector3 half = (b.hi - b.lo) * btScalar(0.5);
            const btMatrix3x3 abs = start.getBasis().absolute();
            turn_.extent = btVector3(abs[0].dot(half), abs[1].dot(half), abs[2].dot(half));
            return turn_;
        }

        // The set-up of the swept piece turned by rotation (the basis given)
        // and moving by v. The last search's neighbour is tried first: the
        // tick asks its directions in the same order each time.
        const SweptSlabs::Setup& slabs(const glm::quat& rotation, const glm::vec3& v, const btMatrix3x3& basis) {
            const Key k{std::bit_cast<std::uint32_t>(rotation.x), std::bit_cast<std::uint32_t>(rotation.y),
                        std::bit_cast<std::uint32_t>(rotation.z), std::bit_cast<std::uint32_t>(rotation.w),
                        std::bit_cast<std::uint32_t>(v.x),        std::bit_cast<std::uint32_t>(v.y),
                        std::bit_cast<std::uint32_t>(v.z)};
            // cursor_ is at most used_, so one wrap is enough.
            for (std::size_t n = 0; n < used_; ++n) {
                std::size_t i = cursor_ + n;
                if (i >= used_) i -= used_;
                if (entries_[i].key == k) {
                    cursor_ = i + 1;
                    return entries_[i].setup;
                }
            }
            // The oldest makes way.
            const std::size_t i = used_ < entries_.size() ? used_++ : next_++ % entries_.size();
            cursor_ = i + 1;
            Entry& e = entries_[i];
            e.key = k;
            e.setup = SweptSlabs::Setup::of(swept_->piece(), basis, to_bt(v));
            return e.setup;
        }

    private:
        friend class SlabSetups;
        using Key = std::array<std::uint32_t, 7>;
        struct Entry {
            Key key{};
            SweptSlabs::Setup setup;
        };
        void reset(const NativeShape& shape) {
            swept_.emplace(shape);
            used_ = next_ = cursor_ = 0;
            turn_key_.reset();
        }

        std::optional<SweptShape> swept_;
        std::optional<std::array<std::uint32_t, 4>> turn_key_;
        Turn turn_;
        // Sixteen wall probes, two discs, with room for rays of other uses.
        std::array<Entry, 24> entries_;
        std::size_t used_ = 0, next_ = 0, cursor_ = 0;
    };

    // The swept shape built from these very bits, for a shape of one convex
    // piece; null for others, which are built for each cast.
    Shape* shape(const NativeShape& shape) {
        if (!one_piece(shape.kind)) return nullptr;
        const ShapeKey k = shape_key_of(shape);
        if (keys_[last_] == k && shapes_[last_].swept_) return &shapes_[last_];
        for (std::size_t i = 0; i < shapes_.size(); ++i)
            if (keys_[i] == k && shapes_[i].swept_) return &shapes_[last_ = i];
        // The oldest makes way.
        last_ = next_++ % shapes_.size();
        keys_[last_] = k;
        shapes_[last_].reset(shape);
        return &shapes_[last_];
    }

private:
    static bool one_piece(NativeShapeKind kind) {
        return kind != NativeShapeKind::TriMesh && kind != NativeShapeKind::HeightField &&
               kind != NativeShapeKind::ConvexDecomposition;
    }
    // Every field a swept piece is built from.
    using ShapeKey = std::array<std::uint32_t, 16>;
    static ShapeKey shape_key_of(const NativeShape& shape) {
        const float values[] = {shape.radius,         shape.half_height, shape.half_extents.x, shape.half_extents.y,
                                shape.half_extents.z, shape.a.x,         shape.a.y,            shape.a.z,
                                shape.b.x,            shape.b.y,         shape.b.z,            shape.c.x,
                                shape.c.y,            shape.c.z,         shape.margin};
        static_assert(std::size(values) + 1 == std::tuple_size_v<ShapeKey>);
        ShapeKey k;
        k[0] = std::uint32_t(shape.kind);
        for (std::size_t i = 0; i < std::size(values); ++i) k[i + 1] = std::bit_cast<std::uint32_t>(values[i]);
        return k;
    }

public:
    ExcludedNatives& excluded() { return excluded_; }
    void forget_excluded() { excluded_ = {}; }

private:
    ExcludedNatives excluded_;
    // Ten players crouching at once, and the foot disc.
    std::array<ShapeKey, 16> keys_{};
    std::array<Shape, 16> shapes_;
    std::size_t last_ = 0, next_ = 0;
};

namespace {

struct CastContext {
    // Written out so that the optional members start empty without the
    // whole record being cleared first, once per cast.
    CastContext(const PhysicsBackend& backend, const ObjectPool<Node>& nodes, const SweptShape& swept,
                const btTransform& pose, const btVector3& velocity, btScalar max_toi, bool stop_at_penetration,
                const ShapeCastFilter& filter, ColliderHandle excluded_collider, RigidBodyHandle excluded_body,
                const Bounds& world_bounds)
        : backend(backend),
          nodes(nodes),
          swept(swept),
          pose(pose),
          velocity(velocity),
          max_toi(max_toi),
          stop_at_penetration(stop_at_penetration),
          filter(filter),
          excluded_collider(excluded_collider),
          excluded_body(excluded_body),
          world_bounds(world_bounds) {}

    const PhysicsBackend& backend;
    const ObjectPool<Node>& nodes;
    const SweptShape& swept;
    btTransform pose;
    btVector3 velocity;
    btScalar max_toi;
    bool stop_at_penetration;
    const ShapeCastFilter& filter;
    ColliderHandle excluded_collider;
    RigidBodyHandle excluded_body;
    Bounds world_bounds;
    // Only for a swept shape of one convex piece.
    std::optional<SweptSlabs> slabs;
    // Only for an upright cylinder moving straight across or along its axis.
    std::optional<UprightCylinderSweep> cylinder;

    std::optional<PairHit> best;
    const ColliderRecord* best_collider = nullptr;
    // Meshes gathered beforehand, when the cast is within their box.
    const Found* found = nullptr;

    btScalar limit() const { return best ? best->toi : max_toi; }
    // A hit at the start cannot be beaten.
    bool settled() const { return best && best->toi <= 0.0f; }

    void offer(const std::optional<PairHit>& hit, const ColliderRecord& c) {
        // A sweep that failed says nothing about this piece.
        if (!hit || hit->status == ShapeCastStatus::Failed) return;
        if (best ? hit->toi < best->toi : hit->toi <= max_toi) {
            best = hit;
            best_collider = &c;
        }
    }

    void against(const btConvexShape& target, const btTransform& target_world, const ColliderRecord& c) {
        swept.for_each_piece([&](const btConvexShape& piece, const btTransform& local) {
            offer(triangle_sweep::sweep_pair(piece, pose * local, velocity, target, target_world, limit(),
                                             stop_at_penetration),
                  c);
        });
    }

    // A capsule is a segment grown by a ball, which the cylinder's closed
    // form takes as it takes a triangle.
    void against_capsule(const btConvexShape& target, const btTransform& target_world, const NativeShape& shape,
                         const ColliderRecord& c) {
        btScalar not_before = 0.0f;
        const btVector3 a = target_world * to_bt(shape.a), b = target_world * to_bt(shape.b);
        if (slabs && !slabs->may_reach(a, b, shape.radius, limit())) return;
        if (cylinder) {
            if (auto start = cylinder->touching_upright_capsule(a, b, shape.radius)) {
                // As the general sweep takes a touch at the start.
                if (!stop_at_penetration && velocity.dot(start->normal) > 0.0f) return;
                return offer(start, c);
            }
            // Whether the motion leaves such an overlap is the general
            // sweep's to tell; contact that stops the cast needs no more.
            if (stop_at_penetration)
                if (auto through = cylinder->capsule_through_core(a, b, shape.radius)) return offer(through, c);
            const UprightCylinderSweep::Outcome fast = cylinder->against_capsule(a, b, limit(), shape.radius);
            if (fast.kind == UprightCylinderSweep::Outcome::Kind::Miss) return;
            if (fast.kind == UprightCylinderSweep::Outcome::Kind::Hit) return offer(fast.hit, c);
            not_before = fast.not_before;
        }
        swept.for_each_piece([&](const btConvexShape& piece, const btTransform& local) {
            offer(triangle_sweep::sweep_pair(piece, pose * local, velocity, target, target_world, limit(),
                                             stop_at_penetration, not_before),
                  c);
        });
    }

    void against_mesh(const TriMeshData& mesh, const btTransform& child_world, const ColliderRecord& c) {
        const Bounds local = world_bounds.transformed(child_world.inverse());
        struct Triangles final : btTriangleCallback {
            CastContext* cx;
            const btTransform* world;
            const ColliderRecord* c;
            void processTriangle(btVector3* v, int, int) override {
                if (cx->settled()) return;
                const btVector3 w[3] = {*world * v[0], *world * v[1], *world * v[2]};
                cx->triangle(v, w, *world, *c);
            }
        } cb;
        cb.cx = this;
        cb.world = &child_world;
        cb.c = &c;
        mesh.bvh->processAllTriangles(&cb, local.lo, local.hi);
    }

    // The triangle v (mesh space), w (world space) of a mesh placed by
    // child_world.
    void triangle(const btVector3* v, const btVector3 w[3], const btTransform& child_world, const ColliderRecord& c) {
        if (slabs && !slabs->may_reach(w, limit())) return;
        btScalar not_before = 0.0f;
        if (cylinder) {
            using Kind = UprightCylinderSweep::Outcome::Kind;
            const UprightCylinderSweep::Outcome fast = cylinder->against(w, limit());
            if (fast.kind == Kind::Miss) return;
            if (fast.kind == Kind::Hit || (fast.kind == Kind::Touching && stop_at_penetration))
                return offer(fast.hit, c);
            not_before = fast.not_before;
        }
        btTriangleShape tri(v[0], v[1], v[2]);
        tri.setMargin(0.0f);
        swept.for_each_piece([&](const btConvexShape& piece, const btTransform& local) {
            offer(triangle_sweep::sweep_triangle(piece, pose * local, velocity, tri, child_world, w, limit(),
                                                 stop_at_penetration, not_before),
                  c);
        });
    }

    // The gathered leaves the mesh's own walk would meet for this cast.
    void against_found_mesh(const Found::Mesh& mesh, const Found::Child& fc, const ColliderRecord& c) {
        const btTransform& child_world = fc.world;
        // The cast's box in mesh space, as the mesh's own walk takes it;
        // worked out only once a triangle lies near the cast.
        bool quantized = false;
        unsigned short qlo[3], qhi[3];
        const Found::Run* runs = found->runs.data() + mesh.first_run;
        for (const Found::Run* run = runs; run != runs + mesh.run_count; ++run) {
            if (settled()) return;
            if (!world_bounds.overlaps(run->world_lo, run->world_hi)) continue;
            for (std::size_t i = run->first; i < run->end; ++i) {
                if (settled()) return;
                const Found::Triangle& t = *found->triangles[i];
                if (!world_bounds.overlaps(t.world_lo, t.world_hi)) continue;
                if (!quantized) {
                    const Bounds local = world_bounds.transformed(fc.world_inverse);
                    mesh.bvh->quantizeWithClamp(qlo, local.lo, 0);
                    mesh.bvh->quantizeWithClamp(qhi, local.hi, 1);
                    quantized = true;
                }
                if (!testQuantizedAabbAgainstQuantizedAabb(qlo, qhi, t.qmin, t.qmax)) continue;
                triangle(t.local, t.world, child_world, c);
            }
        }
    }

    bool passes(const ColliderRecord& c, ColliderHandle h) const {
        const std::uint32_t flags = filter.flags;
        if (c.desc.is_sensor ? (flags & shape_cast_flags::EXCLUDE_SENSORS) : (flags & shape_cast_flags::EXCLUDE_SOLIDS))
            return false;
        if (filter.groups && !filter.groups->test(c.desc.collision_groups)) return false;
        if (h == excluded_collider) return false;
        if (!filter.predicate) return true;
        const PoolHandle<Node> node = c.desc.user_data.node();
        if (const std::optional<PoolError> error = nodes.check(node)) {
            // A node taken out of the pool for a while is still alive; it
            // just cannot be shown to the predicate now.
            if (error->kind == PoolErrorKind::TakenOut) return false;
            invariant_failed("A shape cast candidate must lead back to a live Collider node: {}", error->describe());
        }
        const Collider* collider = nodes.borrow(node).cast<Collider>();
        if (!collider)
            invariant_failed("A shape cast candidate must lead back to a Collider node: node {}:{} is not one",
                             node.index, node.generation);
        return (*filter.predicate)(node, *collider);
    }

    bool body_passes(const BodyRecord& b, RigidBodyHandle h) const {
        if (h == excluded_body) return false;
        const std::uint32_t flags = filter.flags;
        switch (b.desc.kind) {
            case NativeBodyKind::Fixed:
                return !(flags & shape_cast_flags::EXCLUDE_FIXED);
            case NativeBodyKind::KinematicPositionBased:
            case NativeBodyKind::KinematicVelocityBased:
                return !(flags & shape_cast_flags::EXCLUDE_KINEMATIC);
            case NativeBodyKind::Dynamic:
                return !(flags & shape_cast_flags::EXCLUDE_DYNAMIC);
        }
        return true;
    }

    // fc: what a gather found of this child, if anything.
    void child(const BodyRecord& b, int index, const Found::Child* fc = nullptr) {
        const ColliderHandle h = b.colliders[std::size_t(index)];
        const ColliderRecord& c = fc ? *fc->record : *backend.collider(h);
        // The predicate still sees every candidate.
        if (!passes(c, h) || settled()) return;
        // A gathered child's transform is read where it lies.
        btTransform own;
        if (!fc) own = b.body->getWorldTransform() * b.compound->getChildTransform(index);
        const btTransform& world = fc ? fc->world : own;
        const NativeShape& shape = *c.desc.shape;
        switch (shape.kind) {
            case NativeShapeKind::TriMesh:
            case NativeShapeKind::HeightField:
                if (const Found::Mesh* m = fc ? found->mesh(*fc) : nullptr) against_found_mesh(*m, *fc, c);
                else against_mesh(*shape.mesh, world, c);
                break;
            case NativeShapeKind::ConvexDecomposition:
                for (const ConvexPart& p : shape.parts) against(*p.hull, world, c);
                break;
            case NativeShapeKind::Capsule:
                against_capsule(*static_cast<const btConvexShape*>(c.instance.get()), world, shape, c);
                break;
            default:
                against(*static_cast<const btConvexShape*>(c.instance.get()), world, c);
                break;
        }
    }

    void body(const btCollisionObject& object) {
        const RigidBodyHandle h{std::uint32_t(object.getUserIndex()), std::uint32_t(object.getUserIndex2())};
        const BodyRecord* b = backend.body(h);
        if (!b || b->colliders.empty() || !body_passes(*b, h)) return;
        if (const btDbvt* tree = b->compound->getDynamicAabbTree()) {
            const Bounds local = world_bounds.transformed(b->body->getWorldTransform().inverse());
            walk_tree(tree->m_root, local, [&](const btDbvtNode* n) { child(*b, n->dataAsInt); });
        } else {
            for (int i = 0; i < b->compound->getNumChildShapes(); ++i) child(*b, i);
        }
    }

    // A gathered mesh none of whose triangles this cast can reach. Without
    // a predicate nobody sees the candidate, so it may be passed over.
    bool out_of_reach(const Found::Child& ch) const {
        const Found::Mesh* m = found->mesh(ch);
        return m && !filter.predicate && !world_bounds.overlaps(m->world_lo, m->world_hi);
    }

    // As body(), over what a gather found.
    void found_body(const Found::Body& fb) {
        if (!filter.predicate && fb.meshes_only && !world_bounds.overlaps(fb.world_lo, fb.world_hi)) return;
        const BodyRecord& b = *fb.record;
        if (!body_passes(b, fb.handle)) return;
        const Found::Child* first = found->children.data() + fb.first_child;
        if (fb.tree) {
            std::optional<Bounds> local;
            for (const Found::Child* ch = first; ch != first + fb.child_count; ++ch) {
                // As passes() would: a player's own capsule is within reach
                // of each of their sweeps, and the only child of its body.
                if (out_of_reach(*ch) || b.colliders[std::size_t(ch->index)] == excluded_collider) continue;
                if (!local) local = world_bounds.transformed(fb.inverse);
                if (local->overlaps(ch->leaf_lo, ch->leaf_hi)) child(b, ch->index, ch);
            }
        } else {
            for (const Found::Child* ch = first; ch != first + fb.child_count; ++ch)
                if (!out_of_reach(*ch)) child(b, ch->index, ch);
        }
    }
};

std::optional<ShapeCastResult> cast_shape_in(const PhysicsBackend& backend, const Found* found,
                                             NearbyColliders::SlabSetups* setups, const ObjectPool<Node>& nodes,
                                             const NativeShape& shape, const NativePose& pose, glm::vec3 velocity,
                                             float max_toi, bool stop_at_penetration, const ShapeCastFilter& filter);

// The box of a ray from o along the unit direction d for max.
[[gnu::always_inline]] inline Bounds ray_bounds(const btVector3& o, const btVector3& d, btScalar max) {
    Bounds b{o, o};
    const btVector3 end = o + d * max;
    b.lo.setMin(end);
    b.hi.setMax(end);
    return b;
}

// Slack when gathering, so that boxes turned into a body's or a mesh's
// frame still cover every query within the gathered box.
constexpr btScalar GATHER_PAD = 0.05f;
// Slack on a ray's box against a leaf's, far above rounding.
constexpr btScalar RAY_PAD = 1e-3f;

// The cast of a swept shape built beforehand; kept holds its set-ups, if any.
std::optional<ShapeCastResult> cast_swept(const PhysicsBackend& backend, const Found* found,
                                          NearbyColliders::SlabSetups::Shape* kept, const SweptShape& swept,
                                          const ObjectPool<Node>& nodes, const NativePose& pose, glm::vec3 velocity,
                                          float max_toi, bool stop_at_penetration, const ShapeCastFilter& filter,
                                          ColliderHandle excluded_collider, RigidBodyHandle excluded_body) {
    const NearbyColliders::SlabSetups::Shape::Turn* turn = kept ? &kept->turn(pose.rotation) : nullptr;
    const btTransform start = turn ? btTransform(turn->basis, to_bt(pose.translation))
                                   : btTransform(to_bt(glm::normalize(pose.rotation)), to_bt(pose.translation));
    const btVector3 v = to_bt(velocity);
    const btScalar reach = max_toi > 0.0f ? max_toi : 0.0f;
    Bounds bounds;
    if (turn) {
        const btVector3 center = turn->center + start.getOrigin();
        bounds = {center - turn->extent, center + turn->extent};
    } else {
        bounds = swept.local_bounds().transformed(start);
    }
    bounds.merge(bounds.moved(v * reach));
    bounds.lo -= btVector3(BOUNDS_PAD, BOUNDS_PAD, BOUNDS_PAD);
    bounds.hi += btVector3(BOUNDS_PAD, BOUNDS_PAD, BOUNDS_PAD);

    CastContext cx(backend, nodes, swept, start, v, max_toi, stop_at_penetration, filter, excluded_collider,
                   excluded_body, bounds);
    if (turn) {
        // A kept shape is one piece.
        SweptSlabs::place(kept->slabs(pose.rotation, velocity, turn->piece_basis),
                          turn->piece_offset + start.getOrigin(), cx.slabs);
    } else if (swept.single_piece()) {
        const btTransform ta = start * swept.piece_local();
        SweptSlabs::place(SweptSlabs::Setup::of(swept.piece(), ta.getBasis(), v), ta.getOrigin(), cx.slabs);
    }
    if (const btCylinderShape* cylinder = swept.cylinder()) cx.cylinder = UprightCylinderSweep::of(*cylinder, start, v);
    if (found && found->holds(bounds.lo, bounds.hi)) {
        cx.found = found;
        for (const Found::Body& fb : found->bodies)
            if (bounds.overlaps(fb.leaf_lo, fb.leaf_hi)) cx.found_body(fb);
    } else {
        for (const btDbvt& set : backend.tree_sets()) {
            walk_tree(set.m_root, bounds, [&](const btDbvtNode* leaf) {
                const auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
                cx.body(*static_cast<const btCollisionObject*>(proxy->m_clientObject));
            });
        }
    }
    if (!cx.best) return std::nullopt;

    const PairHit& hit = *cx.best;
    const btTransform at(start.getBasis(), start.getOrigin() + v * hit.toi);
    const btMatrix3x3 to_local = start.getBasis().transpose();
    ShapeCastResult r;
    r.collider = cx.best_collider->desc.user_data.node();
    r.toi = hit.toi;
    r.witness1 = to_glm(hit.point_b);
    r.witness2 = to_glm(at.invXform(hit.point_a));
    r.normal1 = glm::normalize(to_glm(hit.normal));
    r.normal2 = glm::normalize(to_glm(to_local * -hit.normal));
    r.status = hit.status;
    return r;
}

std::optional<ShapeCastResult> cast_shape_in(const PhysicsBackend& backend, const Found* found,
                                             NearbyColliders::SlabSetups* setups, const ObjectPool<Node>& nodes,
                                             const NativeShape& shape, const NativePose& pose, glm::vec3 velocity,
                                             float max_toi, bool stop_at_penetration, const ShapeCastFilter& filter) {
    if (filter.flags & ~shape_cast_flags::ALL)
        invariant_failed("Shape cast filter flags must only use the bits 0x1f, got {:#x}", filter.flags);

    ExcludedNatives* known = setups ? &setups->excluded() : nullptr;
    ColliderHandle excluded_collider = ColliderHandle::invalid();
    if (filter.exclude_collider) {
        if (const Node* n = nodes.try_borrow(*filter.exclude_collider)) {
            if (known && known->collider_node == n && known->collider_handle == *filter.exclude_collider) {
                excluded_collider = known->collider;
            } else {
                if (const Collider* c = n->cast<Collider>(); c && backend.collider(c->native_handle()))
                    excluded_collider = c->native_handle();
                if (known) {
                    known->collider_handle = *filter.exclude_collider;
                    known->collider_node = n;
                    known->collider = excluded_collider;
                }
            }
        }
    }
    RigidBodyHandle excluded_body = RigidBodyHandle::invalid();
    if (filter.exclude_rigid_body) {
        if (const Node* n = nodes.try_borrow(*filter.exclude_rigid_body)) {
            if (known && known->body_node == n && known->body_handle == *filter.exclude_rigid_body) {
                excluded_body = known->body;
            } else {
                if (const RigidBody* b = n->cast<RigidBody>(); b && backend.body(b->native_handle()))
                    excluded_body = b->native_handle();
                if (known) {
                    known->body_handle = *filter.exclude_rigid_body;
                    known->body_node = n;
                    known->body = excluded_body;
                }
            }
        }
    }

    // Built here only when not kept: a swept shape is large to set up.
    if (NearbyColliders::SlabSetups::Shape* kept = setups ? setups->shape(shape) : nullptr)
        return cast_swept(backend, found, kept, kept->swept(), nodes, pose, velocity, max_toi, stop_at_penetration,
                          filter, excluded_collider, excluded_body);
    const SweptShape own(shape);
    return cast_swept(backend, found, nullptr, own, nodes, pose, velocity, max_toi, stop_at_penetration, filter,
                      excluded_collider, excluded_body);
}

}  // namespace

std::optional<ShapeCastResult> PhysicsWorld::cast_shape(const ObjectPool<Node>& nodes, const NativeShape& shape,
                                                        const NativePose& pose, glm::vec3 velocity, float max_toi,
                                                        bool stop_at_penetration,
                                                        const ShapeCastFilter& filter) const {
    return cast_shape_in(*backend_, nullptr, nullptr, nodes, shape, pose, velocity, max_toi, stop_at_penetration,
                         filter);
}


// The triangles a mesh's walk met for a box a little wider than the gather
// asked for, kept for the gathers after it: a player moves a few
// centimetres a tick, so the next boxes around it mostly lie within, and
// the walk need not be repeated. Every triangle the walk for a smaller box
// meets is among them, in the same order. An entry is known by its shape,
// held weakly so that a shape freed and another made at its address are
// never taken for each other (shapes do not change once made), and by the
// bits of the mesh's world transform.
class NearbyColliders::MeshTriangles {
public:
    MeshTriangles() {
        for (std::vector<std::uint8_t>& b : buckets_) b.reserve(ENTRIES);
    }

    // A gather starts: what it is handed stays put until the next one.
    void begin_gather() {
        gather_start_ = clock_;
        spill_used_ = 0;
    }

    const std::vector<Found::Triangle>& walked(const SharedNativeShape& shape, const TriMeshData& data,
                                               const btOptimizedBvh& bvh, const btTransform& child_world,
                                               const btTransform& child_inverse, const Bounds& box) {
        const Place place = place_of(child_world);
        ++clock_;
        std::vector<std::uint8_t>& bucket = buckets_[bucket_of(shape.get())];
        for (auto at = bucket.begin(); at != bucket.end(); ++at) {
            const std::uint8_t i = *at;
            if (keys_[i].raw != shape.get() || !within(box, keys_[i].box)) continue;
            Entry& e = entries_[i];
            if (same_place(e.place, place) && !e.shape.owner_before(shape) && !shape.owner_before(e.shape)) {
                e.used = clock_;
                // Most recent first: a player's next gather is likely to
                // come back to it before the walks others left.
                std::rotate(bucket.begin(), at, at + 1);
                return e.triangles;
            }
        }
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < entries_.size(); ++i)
            if (entries_[i].used < entries_[oldest].used) oldest = i;
        // The gather points at every entry it was handed: when even the
        // oldest was one, this mesh is walked into storage of this gather's
        // own.
        if (entries_[oldest].used > gather_start_) {
            if (spill_used_ == spill_.size()) spill_.emplace_back();
            std::vector<Found::Triangle>& own = spill_[spill_used_++];
            walk(data, bvh, child_world, kept_box(box).transformed(child_inverse), own);
            return own;
        }
        Entry& e = entries_[oldest];
        Key& k = keys_[oldest];
        // Moved to the bucket of its new shape.
        std::vector<std::uint8_t>& old_bucket = buckets_[bucket_of(k.raw)];
        if (const auto at = std::find(old_bucket.begin(), old_bucket.end(), std::uint8_t(oldest));
            at != old_bucket.end())
            old_bucket.erase(at);
        bucket.insert(bucket.begin(), std::uint8_t(oldest));
        e.shape = shape;
        e.place = place;
        e.used = clock_;
        k.raw = shape.get();
        k.box = kept_box(box);
        walk(data, bvh, child_world, k.box.transformed(child_inverse), e.triangles);
        return e.triangles;
    }

private:
    // Room around the asked box: some sixteen ticks of running.
    static constexpr btScalar KEPT_MARGIN = 0.5f;
    struct Entry {
        std::weak_ptr<const NativeShape> shape;
        Place place{};
        std::uint64_t used = 0;
        std::vector<Found::Triangle> triangles;
    };
    // What a search looks at first, side by side: the shape's address and
    // the box walked.
    struct Key {
        const NativeShape* raw = nullptr;
        Bounds box{};
    };

    static Bounds kept_box(const Bounds& box) {
        return {box.lo - btVector3(KEPT_MARGIN, KEPT_MARGIN, KEPT_MARGIN),
                box.hi + btVector3(KEPT_MARGIN, KEPT_MARGIN, KEPT_MARGIN)};
    }
    static std::size_t bucket_of(const NativeShape* raw) {
        return (std::uintptr_t(raw) >> 4) % BUCKETS;
    }
    static bool within(const Bounds& inner, const Bounds& outer) {
        return outer.lo.x() <= inner.lo.x() && outer.lo.y() <= inner.lo.y() && outer.lo.z() <= inner.lo.z() &&
               inner.hi.x() <= outer.hi.x() && inner.hi.y() <= outer.hi.y() && inner.hi.z() <= outer.hi.z();
    }

    // The mesh's own walk over its quantized tree for `local` (mesh space).
    static void walk(const TriMeshData& data, const btOptimizedBvh& bvh, const btTransform& child_world,
                     const Bounds& local, std::vector<Found::Triangle>& out) {
        out.clear();
        const auto& nodes = const_cast<btOptimizedBvh&>(bvh).getQuantizedNodeArray();
        if (nodes.size() == 0) return;
        unsigned short qlo[3], qhi[3];
        bvh.quantizeWithClamp(qlo, local.lo, 0);
        bvh.quantizeWithClamp(qhi, local.hi, 1);
        const btVector3 scaling = data.array->getScaling();
        const int end = nodes[0].isLeafNode() ? 1 : nodes[0].getEscapeIndex();
        for (int i = 0; i < end;) {
            const btQuantizedBvhNode& n = nodes[i];
            const bool overlap =
                testQuantizedAabbAgainstQuantizedAabb(qlo, qhi, n.m_quantizedAabbMin, n.m_quantizedAabbMax);
            if (!n.isLeafNode()) {
                i += overlap ? 1 : n.getEscapeIndex();
                continue;
            }
            ++i;
            if (!overlap) continue;
            Found::Triangle& t = out.emplace_back();
            std::copy(n.m_quantizedAabbMin, n.m_quantizedAabbMin + 3, t.qmin);
            std::copy(n.m_quantizedAabbMax, n.m_quantizedAabbMax + 3, t.qmax);
            t.index = n.getTriangleIndex();
            const IndexedTriangle& corners = data.triangles[std::size_t(t.index)];
            for (int k = 0; k < 3; ++k) {
                const glm::vec3& p = data.vertices[corners[std::size_t(k)]];
                t.local[k] = btVector3(p.x * scaling.getX(), p.y * scaling.getY(), p.z * scaling.getZ());
            }
            for (int k = 0; k < 3; ++k) t.world[k] = child_world * t.local[k];
            t.lo = bvh.unQuantize(t.qmin);
            t.hi = bvh.unQuantize(t.qmax);
            for (int k = 0; k < 3; ++k) {
                t.lo.setMin(t.local[k]);
                t.hi.setMax(t.local[k]);
            }
            t.world_lo = t.world[0];
            t.world_hi = t.world[0];
            for (int k = 1; k < 3; ++k) {
                t.world_lo.setMin(t.world[k]);
                t.world_hi.setMax(t.world[k]);
            }
            t.world_lo -= btVector3(CULL_PAD, CULL_PAD, CULL_PAD);
            t.world_hi += btVector3(CULL_PAD, CULL_PAD, CULL_PAD);
        }
    }

    // Ten players with the few meshes around each.
    static constexpr std::size_t ENTRIES = 96;
    static constexpr std::size_t BUCKETS = 16;
    std::array<Entry, ENTRIES> entries_;
    std::array<Key, ENTRIES> keys_{};
    // The entries of each shape address's bucket, the last used first; an
    // unused entry is in none.
    std::array<std::vector<std::uint8_t>, BUCKETS> buckets_;
    std::uint64_t clock_ = 0;
    // The clock when the current gather started.
    std::uint64_t gather_start_ = 0;
    // Walks of a gather that meets more meshes than are kept; moving the
    // outer vector leaves each walk's triangles where they are.
    std::vector<std::vector<Found::Triangle>> spill_;
    std::size_t spill_used_ = 0;
};

NearbyColliders::NearbyColliders()
    : found_(std::make_unique<Found>()),
      setups_(std::make_unique<SlabSetups>()),
      meshes_(std::make_unique<MeshTriangles>()) {}
NearbyColliders::~NearbyColliders() = default;

void NearbyColliders::gather(const PhysicsWorld& world, glm::vec3 lo, glm::vec3 hi) {
    world_ = &world;
    setups_->forget_excluded();
    meshes_->begin_gather();
    Found& f = *found_;
    f.lo = to_bt(lo);
    f.hi = to_bt(hi);
    f.bodies.clear();
    f.children.clear();
    f.meshes.clear();
    f.triangles.clear();
    f.runs.clear();
    const PhysicsBackend& backend = *world.backend_;
    const Bounds wide{f.lo - btVector3(GATHER_PAD, GATHER_PAD, GATHER_PAD),
                      f.hi + btVector3(GATHER_PAD, GATHER_PAD, GATHER_PAD)};

    // The mesh's index in f.meshes, or -1.
    auto add_mesh = [&](ColliderHandle h, const SharedNativeShape& shape, const TriMeshData& data,
                        const btTransform& child_world, const btTransform& child_inverse) -> int {
        if (const int known = f.mesh_of(h); known >= 0) return known;
        if (!data.bvh) return -1;
        const btOptimizedBvh* bvh = data.bvh->getOptimizedBvh();
        // Only the quantized tree's walk is repeated here; others go on
        // walking the mesh.
        if (!bvh || !const_cast<btOptimizedBvh*>(bvh)->isQuantized()) return -1;
        Found::Mesh mesh{h,
                         &data,
                         bvh,
                         f.triangles.size(),
                         0,
                         btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT),
                         btVector3(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT)};
        // Those the walk for this box meets, in its order, and more; a
        // triangle whose box misses this one serves no query within it.
        for (const Found::Triangle& t : meshes_->walked(shape, data, *bvh, child_world, child_inverse, wide)) {
            if (!wide.overlaps(t.world_lo, t.world_hi)) continue;
            f.triangles.push_back(&t);
            mesh.world_lo.setMin(t.world_lo);
            mesh.world_hi.setMax(t.world_hi);
        }
        mesh.count = f.triangles.size() - mesh.first;
        f.add_runs(mesh);
        f.meshes.push_back(mesh);
        return int(f.meshes.size() - 1);
    };

    std::size_t set_index = 0;
    for (const btDbvt& set : backend.tree_sets()) {
        f.set_begin[set_index++] = f.bodies.size();
        walk_tree(set.m_root, wide, [&](const btDbvtNode* leaf) {
            const auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
            const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            const RigidBodyHandle h{std::uint32_t(object->getUserIndex()), std::uint32_t(object->getUserIndex2())};
            const BodyRecord* b = backend.body(h);
            if (!b || b->colliders.empty()) return;
            const btTransform& body_world = b->body->getWorldTransform();
            Found::Frames* frames = nullptr;
            if (h.index < Found::FRAMES_KEPT) {
                if (h.index >= f.frames.size()) f.frames.resize(h.index + 1);
                frames = &f.frames[h.index];
                frames->meet(h, body_world);
            }
            Found::Body fb{leaf->volume.Mins(), leaf->volume.Maxs(), b, h,
                           frames ? frames->inverse : body_world.inverse(), f.children.size(), 0, false, false, {},
                           {}};
            auto add_child = [&](int index, const btDbvtNode* child_leaf) {
                const ColliderRecord& c = *backend.collider(b->colliders[std::size_t(index)]);
                const NativeShape& shape = *c.desc.shape;
                Found::Child& ch = f.children.emplace_back();
                ch.index = index;
                ch.record = &c;
                if (child_leaf) {
                    ch.leaf_lo = child_leaf->volume.Mins();
                    ch.leaf_hi = child_leaf->volume.Maxs();
                }
                const btTransform& own = b->compound->getChildTransform(index);
                if (frames) {
                    const Found::Frames::Of& known = frames->child(index, body_world, own);
                    ch.world = known.world;
                    ch.world_inverse = known.world_inverse;
                    ch.own_inverse = known.own_inverse;
                } else {
                    ch.world = body_world * own;
                    ch.world_inverse = ch.world.inverse();
                    ch.own_inverse = own.inverse();
                }
                if ((shape.kind == NativeShapeKind::TriMesh || shape.kind == NativeShapeKind::HeightField) &&
                    shape.mesh)
                    ch.mesh = add_mesh(b->colliders[std::size_t(index)], c.desc.shape, *shape.mesh, ch.world,
                                       ch.world_inverse);
            };
            if (const btDbvt* tree = b->compound->getDynamicAabbTree()) {
                fb.tree = true;
                walk_tree(tree->m_root, wide.transformed(fb.inverse),
                          [&](const btDbvtNode* n) { add_child(n->dataAsInt, n); });
            } else {
                for (int i = 0; i < b->compound->getNumChildShapes(); ++i) add_child(i, nullptr);
            }
            fb.child_count = f.children.size() - fb.first_child;
            fb.meshes_only = true;
            fb.world_lo = btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
            fb.world_hi = -fb.world_lo;
            for (std::size_t i = fb.first_child; i < f.children.size(); ++i) {
                const Found::Mesh* m = f.mesh(f.children[i]);
                if (!m) {
                    fb.meshes_only = false;
                    break;
                }
                fb.world_lo.setMin(m->world_lo);
                fb.world_hi.setMax(m->world_hi);
            }
            f.bodies.push_back(fb);
        });
    }
    for (; set_index < f.set_begin.size(); ++set_index) f.set_begin[set_index] = f.bodies.size();
}

std::optional<ShapeCastResult> NearbyColliders::cast_shape(const ObjectPool<Node>& nodes, const NativeShape& shape,
                                                           const NativePose& pose, glm::vec3 velocity, float max_toi,
                                                           bool stop_at_penetration,
                                                           const ShapeCastFilter& filter) const {
    if (!world_) invariant_failed("NearbyColliders must gather before it is asked");
    return cast_shape_in(*world_->backend_, found_.get(), setups_.get(), nodes, shape, pose, velocity, max_toi,
                         stop_at_penetration, filter);
}

bool NearbyColliders::may_reach_into(glm::vec3 lo, glm::vec3 hi, std::optional<PoolHandle<Node>> except) const {
    if (!world_) invariant_failed("NearbyColliders must gather before it is asked");
    const Found& f = *found_;
    const Bounds box{to_bt(lo), to_bt(hi)};
    if (!f.holds(box.lo, box.hi)) return true;
    // The boxes the queries themselves cull by: a body's broadphase leaf,
    // and a gathered mesh's triangles.
    for (const Found::Body& fb : f.bodies) {
        if (!box.overlaps(fb.leaf_lo, fb.leaf_hi)) continue;
        const Found::Child* first = f.children.data() + fb.first_child;
        for (const Found::Child* ch = first; ch != first + fb.child_count; ++ch) {
            if (except && ch->record->desc.user_data.node() == *except) continue;
            const Found::Mesh* m = f.mesh(*ch);
            if (!m) return true;
            if (!box.overlaps(m->world_lo, m->world_hi)) continue;
            const Found::Run* runs = f.runs.data() + m->first_run;
            for (const Found::Run* run = runs; run != runs + m->run_count; ++run) {
                if (!box.overlaps(run->world_lo, run->world_hi)) continue;
                for (std::size_t i = run->first; i < run->end; ++i)
                    if (box.overlaps(f.triangles[i]->world_lo, f.triangles[i]->world_hi)) return true;
            }
        }
    }
    return false;
}

namespace {

// The gathered world's ray walk in the world's own order: each collider the
// ray touches goes to on_hit, which ends the walk by returning true. Only
// for a ray within the gathered box.
template <class OnHit>
void walk_gathered_ray(const Found& f, const RayCastOptions& options, glm::vec3 origin, glm::vec3 dir, float max,
                       const Bounds& world_reach, OnHit&& on_hit) {
    const auto from = Found::RayFrom::key(origin);
    // True ends the walk.
    auto on_child = [&](const BodyRecord& b, const Found::Child& ch, const btTransform& t, glm::vec3 lo,
                        glm::vec3 ld) -> bool {
        // None of the mesh's gathered triangles is near the ray: found
        // before the ray is turned into the mesh's frame.
        const Found::Run* near_run = nullptr;
        if (const Found::Mesh* m = f.mesh(ch)) {
            if (!world_reach.overlaps(m->world_lo, m->world_hi)) return false;
            const Found::Run* runs = f.runs.data() + m->first_run;
            for (const Found::Run* run = runs; run != runs + m->run_count && !near_run; ++run)
                if (world_reach.overlaps(run->world_lo, run->world_hi)) near_run = run;
            if (!near_run) return false;
        }
        const int child = ch.index;
        const ColliderRecord& c = *ch.record;
        if (!options.groups.test(c.desc.collision_groups)) return false;
        if (options.exclude_collider && c.desc.user_data.node() == *options.exclude_collider) return false;
        if (options.only_collider && c.desc.user_data.node() != *options.only_collider) return false;
        const btTransform& ct = b.compound->getChildTransform(child);
        const btTransform& cinv = ch.own_inverse;
        const glm::vec3 so = ch.ray_from.of(from, [&] { return to_glm(cinv * to_bt(lo)); });
        const glm::vec3 sd = to_glm(cinv.getBasis() * to_bt(ld));
        std::optional<ShapeRayHit> hit;
        if (const Found::Mesh* mesh = f.mesh(ch)) {
            // The mesh's box test comes after the triangles, on a hit
            // only: the answer is the same, and most rays find none.
            {
                const Bounds reach = ray_bounds(to_bt(so), to_bt(sd), max);
                const btVector3 lo_pad = reach.lo - btVector3(RAY_PAD, RAY_PAD, RAY_PAD);
                const btVector3 hi_pad = reach.hi + btVector3(RAY_PAD, RAY_PAD, RAY_PAD);
                const auto count = std::uint32_t(mesh->data->triangles.size());
                const Found::Run* runs_end = f.runs.data() + mesh->first_run + mesh->run_count;
                for (const Found::Run* run = near_run; run != runs_end; ++run) {
                    if (!world_reach.overlaps(run->world_lo, run->world_hi)) continue;
                    if (!TestAabbAgainstAabb2(lo_pad, hi_pad, run->lo, run->hi)) continue;
                    for (std::size_t i = run->first; i < run->end; ++i) {
                        const Found::Triangle& tri = *f.triangles[i];
                        if (!world_reach.overlaps(tri.world_lo, tri.world_hi)) continue;
                        if (!TestAabbAgainstAabb2(lo_pad, hi_pad, tri.lo, tri.hi)) continue;
                        ray_mesh_triangle(so, sd, max, count, tri.local, tri.index, hit);
                    }
                }
                if (hit && !ray_reaches_mesh(*mesh->data, so, sd, max)) hit.reset();
            }
        } else {
            hit = cast_local_ray(*c.desc.shape, so, sd, max, true);
        }
        if (!hit) return false;
        const glm::vec3 normal = to_glm(t.getBasis() * (ct.getBasis() * to_bt(hit->normal)));
        return on_hit(Intersection{c.desc.user_data.node(), normal, origin + dir * hit->toi, hit->feature, hit->toi});
    };
    // The world's ray walk takes child 1 first: each set's bodies, and each
    // body's children, backwards.
    const PhysicsBackend::RaySlabs world_ray(origin, dir, max);
    for (std::size_t set = 0; set + 1 < f.set_begin.size(); ++set) {
        for (std::size_t i = f.set_begin[set + 1]; i-- > f.set_begin[set];) {
            const Found::Body& fb = f.bodies[i];
            if (fb.meshes_only && !world_reach.overlaps(fb.world_lo, fb.world_hi)) continue;
            if (!world_ray.hits(to_glm(fb.leaf_lo), to_glm(fb.leaf_hi))) continue;
            const BodyRecord& b = *fb.record;
            const btTransform& t = b.body->getWorldTransform();
            const btTransform& inv = fb.inverse;
            const glm::vec3 lo = fb.ray_from.of(from, [&] { return to_glm(inv * to_bt(origin)); });
            const glm::vec3 ld = to_glm(inv.getBasis() * to_bt(dir));
            const Found::Child* first = f.children.data() + fb.first_child;
            if (fb.tree) {
                const PhysicsBackend::RaySlabs local_ray(lo, ld, max);
                for (const Found::Child* ch = first + fb.child_count; ch-- != first;)
                    if (local_ray.hits(to_glm(ch->leaf_lo), to_glm(ch->leaf_hi)) && on_child(b, *ch, t, lo, ld))
                        return;
            } else {
                for (const Found::Child* ch = first; ch != first + fb.child_count; ++ch)
                    if (on_child(b, *ch, t, lo, ld)) return;
            }
        }
    }
}

// A ray of the options as the gathered world's queries take it.
struct GatheredRay {
    glm::vec3 origin, dir;
    float max;
    Bounds world_reach;

    explicit GatheredRay(const RayCastOptions& options) : origin(options.ray_origin), max(options.max_len) {
        dir = options.ray_direction;
        const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        dir = len > 1.1920929e-7f ? dir / len : glm::vec3(0.0f);
        world_reach = ray_bounds(to_bt(origin), to_bt(dir), max);
    }
    // Whether the gathered world answers it; otherwise the world does.
    bool within(const Found& f) const { return max >= 0.0f && f.holds(world_reach.lo, world_reach.hi); }
};

// Adds the time since start to the world's ray statistics, when it keeps them.
void add_gathered_ray_time(const PhysicsWorld& world, bool timed, std::chrono::steady_clock::time_point start) {
    if (!timed) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    if (elapsed.count() > 0) world.performance_statistics.total_ray_cast_time += elapsed;
}

}  // namespace

void NearbyColliders::cast_ray(const RayCastOptions& options, std::vector<Intersection>& out) const {
    if (!world_) invariant_failed("NearbyColliders must gather before it is asked");
    const Found& f = *found_;
    const GatheredRay ray(options);
    if (!ray.within(f)) return world_->cast_ray(options, out);
    const bool timed = world_->time_ray_casts;
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    out.clear();
    walk_gathered_ray(f, options, ray.origin, ray.dir, ray.max, ray.world_reach, [&](Intersection&& hit) {
        out.push_back(hit);
        return false;
    });
    if (options.sort_results) world_->backend_->sort_hits(out);
    add_gathered_ray_time(*world_, timed, start);
}

bool NearbyColliders::cast_ray_any(const RayCastOptions& options,
                                   BorrowedFunction<bool(const Intersection&)> counts) const {
    if (!world_) invariant_failed("NearbyColliders must gather before it is asked");
    const Found& f = *found_;
    const GatheredRay ray(options);
    if (!ray.within(f)) return world_->cast_ray_any(options, counts);
    const bool timed = world_->time_ray_casts;
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    bool found = false;
    walk_gathered_ray(f, options, ray.origin, ray.dir, ray.max, ray.world_reach,
                      [&](Intersection&& hit) { return found = counts(hit); });
    add_gathered_ray_time(*world_, timed, start);
    return found;
}

std::optional<Intersection> NearbyColliders::cast_ray_nearest(
    const RayCastOptions& options, BorrowedFunction<bool(const Intersection&)> counts) const {
    if (!world_) invariant_failed("NearbyColliders must gather before it is asked");
    const Found& f = *found_;
    const GatheredRay ray(options);
    if (!ray.within(f)) return world_->cast_ray_nearest(options, counts);
    const bool timed = world_->time_ray_casts;
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    std::optional<Intersection> best;
    bool unordered = false;
    walk_gathered_ray(f, options, ray.origin, ray.dir, ray.max, ray.world_reach, [&](Intersection&& hit) {
        if (std::isnan(hit.toi)) return unordered = true;
        if ((!best || hit.toi < best->toi) && counts(hit)) best = hit;
        return false;
    });
    add_gathered_ray_time(*world_, timed, start);
    if (!unordered) return best;
    // As the world does: the full list, sorted.
    RayCastOptions sorted = options;
    sorted.sort_results = true;
    std::vector<Intersection>& hits = world_->backend_->unordered_hits_;
    cast_ray(sorted, hits);
    for (const Intersection& hit : hits)
        if (counts(hit)) return hit;
    return std::nullopt;
}

}  // namespace quarn
