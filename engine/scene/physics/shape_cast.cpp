// Linear shape casts against the world's colliders. The library offers no
// sweep with start-in-contact handling, witnesses on both shapes and a
// status, so the sweep is done here: conservative advancement along the
// motion, each step bounded by the closest-point query of the library's GJK
// (with its EPA for shapes that already overlap).
#include "engine/scene/physics/shape_cast.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/physics_backend.hpp"
#include "engine/scene/physics/rigid_body.hpp"

namespace quarn {

namespace {

// Shapes closer than this count as touching.
constexpr btScalar TOUCH_DISTANCE = 1e-4f;
constexpr int MAX_ITERATIONS = 64;
// Slack on the candidate bounds, so that exactly touching shapes are found.
constexpr btScalar BOUNDS_PAD = 1e-3f;
// A closest-point normal this close to a triangle's plane normal is taken to
// be that face's normal.
constexpr btScalar FACE_NORMAL_COS = 0.99f;

struct Bounds {
    btVector3 lo, hi;

    bool overlaps(const btVector3& olo, const btVector3& ohi) const {
        return lo.x() <= ohi.x() && hi.x() >= olo.x() && lo.y() <= ohi.y() && hi.y() >= olo.y() &&
               lo.z() <= ohi.z() && hi.z() >= olo.z();
    }
    void merge(const Bounds& o) {
        lo.setMin(o.lo);
        hi.setMax(o.hi);
    }
    Bounds moved(const btVector3& d) const { return {lo + d, hi + d}; }
    // The box of this box seen through t.
    Bounds transformed(const btTransform& t) const {
        const btVector3 center = t * ((lo + hi) * btScalar(0.5));
        const btVector3 half = (hi - lo) * btScalar(0.5);
        const btMatrix3x3 abs = t.getBasis().absolute();
        const btVector3 extent(abs[0].dot(half), abs[1].dot(half), abs[2].dot(half));
        return {center - extent, center + extent};
    }
};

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
    std::array<const btDbvtNode*, 64> inline_{};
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

// The swept shape as library convex pieces built on the stack; meshes and
// decompositions are walked piece by piece.
class SweptShape {
public:
    explicit SweptShape(const NativeShape& s) : native_(s) {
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
        }
    }

    // Bounds in the shape's own frame.
    Bounds local_bounds() const {
        btTransform id;
        id.setIdentity();
        Bounds b{btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT),
                 btVector3(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT)};
        if (convex_) {
            convex_->getAabb(local_, b.lo, b.hi);
        } else if (native_.mesh) {
            b = {to_bt(native_.mesh->aabb_min), to_bt(native_.mesh->aabb_max)};
        } else {
            for (const ConvexPart& p : native_.parts) {
                Bounds part;
                p.hull->getAabb(id, part.lo, part.hi);
                b.merge(part);
            }
        }
        return b;
    }

    bool single_piece() const { return convex_ != nullptr; }

    // Each convex piece with its place in the shape's frame.
    template <class F>
    void for_each_piece(F&& f) const {
        btTransform id;
        id.setIdentity();
        if (convex_) {
            f(*convex_, local_);
        } else if (native_.mesh) {
            const TriMeshData& m = *native_.mesh;
            for (const IndexedTriangle& t : m.triangles) {
                btTriangleShape tri(to_bt(m.vertices[t[0]]), to_bt(m.vertices[t[1]]), to_bt(m.vertices[t[2]]));
                tri.setMargin(0.0f);
                f(static_cast<const btConvexShape&>(tri), id);
            }
        } else {
            for (const ConvexPart& p : native_.parts) f(static_cast<const btConvexShape&>(*p.hull), id);
        }
    }

private:
    static btQuaternion shortest_arc(const btVector3& from, const btVector3& to) {
        if (from.dot(to) < -0.999999f) return btQuaternion(btVector3(1, 0, 0), SIMD_PI);
        return shortestArcQuat(from, to);
    }

    const NativeShape& native_;
    std::variant<std::monostate, btSphereShape, btCylinderShape, btConeShape, btBoxShape, btCapsuleShape,
                 btTriangleShape>
        storage_;
    btConvexShape* convex_ = nullptr;
    btTransform local_;
};

struct PairHit {
    btScalar toi = 0.0f;
    // On the swept piece at toi and on the target, world space.
    btVector3 point_a, point_b;
    // Outward normal of the target, towards the swept piece.
    btVector3 normal;
    ShapeCastStatus status = ShapeCastStatus::Failed;
};

class ClosestPoints {
public:
    ClosestPoints(const btConvexShape& a, const btConvexShape& b) : gjk_(&a, &b, &simplex_, &epa_) {
        // The library may flip normals by comparing box centres, which is
        // wrong next to large mesh triangles; the GJK direction is kept.
        gjk_.m_fixContactNormalDirection = 0;
    }

    // A triangle target's unit plane normal (world space) and plane offset;
    // normals near it are replaced by it, on the side where A is.
    void set_face(const btVector3& normal, btScalar offset) {
        face_ = normal;
        face_offset_ = offset;
        has_face_ = true;
    }

    // False when the library gives no answer.
    bool query(const btTransform& ta, const btTransform& tb) {
        btDiscreteCollisionDetectorInterface::ClosestPointInput in;
        in.m_transformA = ta;
        in.m_transformB = tb;
        in.m_maximumDistanceSquared = BT_LARGE_FLOAT;
        btPointCollector out;
        gjk_.getClosestPoints(in, out, nullptr);
        if (!out.m_hasResult) return false;
        const btScalar len = out.m_normalOnBInWorld.length();
        if (!(len > 0.0f) || !std::isfinite(out.m_distance)) return false;
        distance = out.m_distance;
        normal = out.m_normalOnBInWorld / len;
        // Against a flat triangle at touching range the library's axis is
        // noise: it may lean or even face away from A (a floor answering a
        // downward normal to a shape just above it), and a sweep would then
        // see A moving away and miss the floor.
        if (has_face_) {
            const btVector3 side = face_.dot(ta.getOrigin()) >= face_offset_ ? face_ : -face_;
            if (std::fabs(normal.dot(side)) > FACE_NORMAL_COS) normal = side;
        }
        point_b = out.m_pointInWorld;
        point_a = point_b + normal * distance;
        return true;
    }

    btScalar distance = 0.0f;
    btVector3 normal, point_a, point_b;

private:
    btVector3 face_{0, 0, 0};
    btScalar face_offset_ = 0.0f;
    bool has_face_ = false;
    btVoronoiSimplexSolver simplex_;
    btGjkEpaPenetrationDepthSolver epa_;
    btGjkPairDetector gjk_;
};

// A piece that arrives at a target meets a surface facing against its
// motion; at an edge the library's axis may still come out reversed.
PairHit arrival(btScalar t, const ClosestPoints& cp, const btVector3& v, ShapeCastStatus status) {
    const btVector3 normal = cp.normal.dot(v) > 0.0f ? -cp.normal : cp.normal;
    return PairHit{t, cp.point_a, cp.point_b, normal, status};
}

// The earliest time in [0, max_toi] at which piece A, moving by v, touches
// the fixed piece B. A start time above 0 says that the pieces are known to
// stay apart until then.
std::optional<PairHit> sweep_pair(const btConvexShape& a, const btTransform& ta, const btVector3& v,
                                  const btConvexShape& b, const btTransform& tb, btScalar max_toi,
                                  bool stop_at_penetration, btScalar start = 0.0f,
                                  const btVector4* face = nullptr) {
    ClosestPoints cp(a, b);
    if (face) cp.set_face(btVector3(face->x(), face->y(), face->z()), face->w());
    btTransform at = ta;
    at.setOrigin(ta.getOrigin() + v * start);
    if (!cp.query(at, tb)) return PairHit{};
    if (cp.distance <= TOUCH_DISTANCE) {
        if (start > 0.0f) return arrival(start, cp, v, ShapeCastStatus::Converged);
        // In contact at the start: moving out of it is no hit unless asked.
        if (!stop_at_penetration && v.dot(cp.normal) > 0.0f) return std::nullopt;
        return PairHit{0.0f, cp.point_a, cp.point_b, cp.normal, ShapeCastStatus::PenetratingOrWithinTargetDist};
    }
    btScalar t = start;
    for (int i = 0; i < MAX_ITERATIONS; ++i) {
        // The closest points' plane separates the pieces; A cannot cross
        // the gap before it has covered it at its speed along the normal.
        const btScalar closing = -v.dot(cp.normal);
        if (!(closing > 0.0f)) return std::nullopt;
        t += (cp.distance - btScalar(0.5) * TOUCH_DISTANCE) / closing;
        if (!(t <= max_toi)) return std::nullopt;
        at.setOrigin(ta.getOrigin() + v * t);
        if (!cp.query(at, tb)) return PairHit{};
        if (cp.distance <= TOUCH_DISTANCE) return arrival(t, cp, v, ShapeCastStatus::Converged);
    }
    return PairHit{t, cp.point_a, cp.point_b, cp.normal, ShapeCastStatus::OutOfIterations};
}

// Along the triangle's plane normal the swept piece covers an interval. A
// triangle whose plane that interval never reaches within max_toi cannot be
// hit (none); otherwise the piece cannot touch it before the time given.
// The triangle's unit plane normal and offset (n, n . p) come back in `face`
// (w = offset); a degenerate triangle leaves w zero and n zero.
std::optional<btScalar> plane_window(const btConvexShape& a, const btTransform& ta, const btVector3& v,
                                     btScalar max_toi, const btVector3 world_tri[3], btVector4& face) {
    btVector3 n = (world_tri[1] - world_tri[0]).cross(world_tri[2] - world_tri[0]);
    const btScalar len = n.length();
    face = btVector4(0, 0, 0, 0);
    if (!(len > 0.0f)) return btScalar(0);
    n /= len;
    const btScalar plane = n.dot(world_tri[0]);
    face = btVector4(n.x(), n.y(), n.z(), plane);
    const btScalar max = n.dot(ta * a.localGetSupportingVertex(n * ta.getBasis()));
    const btScalar min = n.dot(ta * a.localGetSupportingVertex(-n * ta.getBasis()));
    const btScalar speed = n.dot(v);
    if (min > plane + TOUCH_DISTANCE) {
        // Above the plane: it must come down to it.
        if (!(speed < 0.0f)) return std::nullopt;
        const btScalar t = (min - plane - TOUCH_DISTANCE) / -speed;
        return t <= max_toi ? std::optional<btScalar>(t) : std::nullopt;
    }
    if (max < plane - TOUCH_DISTANCE) {
        if (!(speed > 0.0f)) return std::nullopt;
        const btScalar t = (plane - TOUCH_DISTANCE - max) / speed;
        return t <= max_toi ? std::optional<btScalar>(t) : std::nullopt;
    }
    return btScalar(0);
}

// Slabs around a single convex swept piece along the motion and two axes
// across it: a triangle outside any of them cannot be reached.
struct SweptSlabs {
    btVector3 axis[3];
    btScalar lo[3], hi[3];
    // Extra reach along axis 0 per unit of time.
    btScalar speed = 0.0f;

    static std::optional<SweptSlabs> of(const btConvexShape& a, const btTransform& ta, const btVector3& v) {
        const btScalar speed = v.length();
        if (!(speed > 0.0f)) return std::nullopt;
        SweptSlabs s;
        s.speed = speed;
        s.axis[0] = v / speed;
        btPlaneSpace1(s.axis[0], s.axis[1], s.axis[2]);
        for (int i = 0; i < 3; ++i) {
            const btVector3& n = s.axis[i];
            s.hi[i] = n.dot(ta * a.localGetSupportingVertex(n * ta.getBasis())) + TOUCH_DISTANCE;
            s.lo[i] = n.dot(ta * a.localGetSupportingVertex(-n * ta.getBasis())) - TOUCH_DISTANCE;
        }
        return s;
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

struct CastContext {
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

    std::optional<PairHit> best;
    const ColliderRecord* best_collider = nullptr;

    btScalar limit() const { return best ? best->toi : max_toi; }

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
            offer(sweep_pair(piece, pose * local, velocity, target, target_world, limit(), stop_at_penetration), c);
        });
    }

    void against_mesh(const TriMeshData& mesh, const btTransform& child_world, const ColliderRecord& c) {
        const Bounds local = world_bounds.transformed(child_world.inverse());
        struct Triangles final : btTriangleCallback {
            CastContext* cx;
            const btTransform* world;
            const ColliderRecord* c;
            void processTriangle(btVector3* v, int, int) override {
                const btVector3 w[3] = {*world * v[0], *world * v[1], *world * v[2]};
                if (cx->slabs && !cx->slabs->may_reach(w, cx->limit())) return;
                btTriangleShape tri(v[0], v[1], v[2]);
                tri.setMargin(0.0f);
                cx->swept.for_each_piece([&](const btConvexShape& piece, const btTransform& local) {
                    const btTransform at = cx->pose * local;
                    btVector4 face;
                    const std::optional<btScalar> start = plane_window(piece, at, cx->velocity, cx->limit(), w, face);
                    if (!start) return;
                    const bool flat = face.x() != 0.0f || face.y() != 0.0f || face.z() != 0.0f;
                    cx->offer(sweep_pair(piece, at, cx->velocity, tri, *world, cx->limit(), cx->stop_at_penetration,
                                         *start, flat ? &face : nullptr),
                              *c);
                });
            }
        } cb;
        cb.cx = this;
        cb.world = &child_world;
        cb.c = &c;
        mesh.bvh->processAllTriangles(&cb, local.lo, local.hi);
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

    void child(const BodyRecord& b, int index) {
        const ColliderHandle h = b.colliders[std::size_t(index)];
        const ColliderRecord& c = *backend.collider(h);
        if (!passes(c, h)) return;
        const btTransform world = b.body->getWorldTransform() * b.compound->getChildTransform(index);
        const NativeShape& shape = *c.desc.shape;
        switch (shape.kind) {
            case NativeShapeKind::TriMesh:
            case NativeShapeKind::HeightField:
                against_mesh(*shape.mesh, world, c);
                break;
            case NativeShapeKind::ConvexDecomposition:
                for (const ConvexPart& p : shape.parts) against(*p.hull, world, c);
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
};

}  // namespace

std::optional<ShapeCastResult> PhysicsWorld::cast_shape(const ObjectPool<Node>& nodes, const NativeShape& shape,
                                                        const NativePose& pose, glm::vec3 velocity, float max_toi,
                                                        bool stop_at_penetration,
                                                        const ShapeCastFilter& filter) const {
    if (filter.flags & ~shape_cast_flags::ALL)
        invariant_failed("Shape cast filter flags must only use the bits 0x1f, got {:#x}", filter.flags);
    const PhysicsBackend& backend = *backend_;

    ColliderHandle excluded_collider = ColliderHandle::invalid();
    if (filter.exclude_collider) {
        if (const Node* n = nodes.try_borrow(*filter.exclude_collider))
            if (const Collider* c = n->cast<Collider>(); c && backend.collider(c->native_handle()))
                excluded_collider = c->native_handle();
    }
    RigidBodyHandle excluded_body = RigidBodyHandle::invalid();
    if (filter.exclude_rigid_body) {
        if (const Node* n = nodes.try_borrow(*filter.exclude_rigid_body))
            if (const RigidBody* b = n->cast<RigidBody>(); b && backend.body(b->native_handle()))
                excluded_body = b->native_handle();
    }

    const SweptShape swept(shape);
    const btTransform start(to_bt(glm::normalize(pose.rotation)), to_bt(pose.translation));
    const btVector3 v = to_bt(velocity);
    const btScalar reach = max_toi > 0.0f ? max_toi : 0.0f;
    Bounds bounds = swept.local_bounds().transformed(start);
    bounds.merge(bounds.moved(v * reach));
    bounds.lo -= btVector3(BOUNDS_PAD, BOUNDS_PAD, BOUNDS_PAD);
    bounds.hi += btVector3(BOUNDS_PAD, BOUNDS_PAD, BOUNDS_PAD);

    CastContext cx{backend,  nodes,  swept,           start,         v, max_toi, stop_at_penetration, filter,
                   excluded_collider, excluded_body, bounds, {}, {}, nullptr};
    swept.for_each_piece([&](const btConvexShape& piece, const btTransform& local) {
        if (swept.single_piece()) cx.slabs = SweptSlabs::of(piece, start * local, v);
    });
    for (const btDbvt& set : backend.broadphase_->m_sets) {
        walk_tree(set.m_root, bounds, [&](const btDbvtNode* leaf) {
            const auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
            cx.body(*static_cast<const btCollisionObject*>(proxy->m_clientObject));
        });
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

}  // namespace quarn
