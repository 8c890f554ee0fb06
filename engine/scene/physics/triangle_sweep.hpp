#pragma once
// The pair sweeps behind PhysicsWorld::cast_shape: a swept convex piece
// against one fixed convex piece or one mesh triangle. Library types in the
// signatures, so only the shape cast and its tests include this.
#include <optional>

#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <LinearMath/btTransform.h>

#include "engine/scene/physics/shape_cast.hpp"

namespace quarn::triangle_sweep {

// Shapes closer than this count as touching.
inline constexpr btScalar TOUCH_DISTANCE = 1e-4f;

struct PairHit {
    btScalar toi = 0.0f;
    // On the swept piece at toi and on the target, world space.
    btVector3 point_a, point_b;
    // Outward normal of the target, towards the swept piece.
    btVector3 normal;
    ShapeCastStatus status = ShapeCastStatus::Failed;
};

// The earliest time in [0, max_toi] at which piece A, moving by v, touches
// the fixed piece B, by conservative advancement on the library's GJK. A
// start time above 0 says that the pieces are known to stay apart until
// then. `face` is a triangle target's unit plane normal with its offset in w.
std::optional<PairHit> sweep_pair(const btConvexShape& a, const btTransform& ta, const btVector3& v,
                                  const btConvexShape& b, const btTransform& tb, btScalar max_toi,
                                  bool stop_at_penetration, btScalar start = 0.0f, const btVector4* face = nullptr);

// sweep_pair against a mesh triangle: `tri` in its mesh's frame, placed by
// tri_world, `world_tri` the same corners in world space. Starts no earlier
// than `not_before`, a time before which the two are known to stay apart.
std::optional<PairHit> sweep_triangle(const btConvexShape& a, const btTransform& ta, const btVector3& v,
                                      const btTriangleShape& tri, const btTransform& tri_world,
                                      const btVector3 world_tri[3], btScalar max_toi, bool stop_at_penetration,
                                      btScalar not_before = 0.0f);

// An upright cylinder moving straight across or straight up or down meets a
// triangle where its straight side or its flat end does, and that time has a
// closed form; only a first touch on the rounded rims, or a touch at the
// start, needs the general sweep.
class UprightCylinderSweep {
public:
    // None unless the piece keeps its axis vertical and the motion is
    // purely horizontal or purely vertical.
    static std::optional<UprightCylinderSweep> of(const btCylinderShape& cylinder, const btTransform& pose,
                                                  const btVector3& v);

    struct Outcome {
        // Touching: a triangle sunk into the straight side at the start,
        // deeper than the general sweep's error could doubt. Its hit is the
        // start contact, with the face's normal on the cylinder's side; a
        // cast that is not stopped by contact still needs the general sweep
        // to tell whether the motion leaves it.
        enum class Kind { Miss, Hit, General, Touching } kind = Kind::Miss;
        PairHit hit;
        // For General: the two stay apart until then.
        btScalar not_before = 0.0f;
    };
    // `rounding` grows the triangle by a ball: a segment (a, b, b) so
    // grown is a capsule.
    Outcome against(const btVector3 world_tri[3], btScalar max_toi, btScalar rounding = 0.0f) const;
    // against() of the segment (a, b, b) grown by `radius`, bit for bit,
    // and cheaper where a-b stands upright and the motion is sideways.
    Outcome against_capsule(const btVector3& a, const btVector3& b, btScalar max_toi, btScalar radius) const;
    // Players crowd: the contact at the start with an upright capsule (the
    // segment a-b grown by `radius`), in closed form. None when they are
    // apart, or where the closed form has no single normal.
    std::optional<PairHit> touching_upright_capsule(const btVector3& a, const btVector3& b, btScalar radius) const;
    // The start contact with an upright capsule whose axis runs through the
    // core, where touching_upright_capsule has no single normal: the normal
    // is taken across from the capsule's axis, or against the motion where
    // the axes meet. None for any other capsule.
    std::optional<PairHit> capsule_through_core(const btVector3& a, const btVector3& b, btScalar radius) const;

private:
    // The touch inside the triangle's face, where the rounded core's
    // farthest point towards the plane arrives; Miss when even the plane is
    // out of reach; General when the touch is on an edge or a corner.
    Outcome on_face(const btVector3 world_tri[3], btScalar max_toi) const;
    Outcome across(const btVector3 world_tri[3], btScalar max_toi, btScalar rounding) const;
    Outcome along_axis(const btVector3 world_tri[3], btScalar max_toi, btScalar rounding) const;
    // The outcome of a touch at time t of the triangle's point p, the
    // direction n leading from p to the cylinder's core.
    Outcome touch(const btVector3 world_tri[3], btScalar t, const btVector3& p, btVector3 n,
                  btScalar rounding) const;
    // touch() where the straight side, moving sideways, meets the point p
    // (relative to the start centre) at time t.
    Outcome side_touch(const btVector3 world_tri[3], double t, double px, double py, double pz,
                       btScalar rounding) const;
    Outcome sunk_in(const btVector3 world_tri[3]) const;
    // A General outcome's start, moved back from the touching range.
    Outcome backed_off(Outcome out) const;

    btVector3 center_, v_;
    // The core without its rounding margin, and the margin.
    btScalar core_radius_ = 0.0f, core_half_ = 0.0f, margin_ = 0.0f;
    bool vertical_ = false;
};

}  // namespace quarn::triangle_sweep
