#pragma once
// Many small queries in one place, such as a player's collision pass: the
// world's trees are walked once for a box, and each query then looks only
// at what was found there. Answers equal the world's own, ties included; a
// query reaching outside the box goes to the world. Valid until a body,
// collider or shape of the world changes. Queries keep set-up work for the
// next ones, and gathers keep each mesh's walk (for a somewhat wider box,
// known by the shape and its place) for the next gathers nearby, so one
// instance serves one thread at a time.
#include <memory>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/physics/physics_world.hpp"
#include "engine/scene/physics/shape_cast.hpp"

namespace quarn {

class NearbyColliders {
public:
    NearbyColliders();
    ~NearbyColliders();
    NearbyColliders(const NearbyColliders&) = delete;
    NearbyColliders& operator=(const NearbyColliders&) = delete;

    // Replaces what was gathered; the storage is kept for the next box.
    void gather(const PhysicsWorld& world, glm::vec3 lo, glm::vec3 hi);

    // As PhysicsWorld::cast_ray and cast_shape of the gathered world.
    void cast_ray(const RayCastOptions& options, std::vector<Intersection>& out) const;
    // As PhysicsWorld::cast_ray_any and cast_ray_nearest of the gathered world.
    bool cast_ray_any(const RayCastOptions& options, BorrowedFunction<bool(const Intersection&)> counts) const;
    std::optional<Intersection> cast_ray_nearest(const RayCastOptions& options,
                                                 BorrowedFunction<bool(const Intersection&)> counts) const;
    std::optional<ShapeCastResult> cast_shape(const ObjectPool<Node>& nodes, const NativeShape& shape,
                                              const NativePose& pose, glm::vec3 velocity, float max_toi,
                                              bool stop_at_penetration, const ShapeCastFilter& filter) const;
    // False only when no gathered collider but `except`'s (a collider node)
    // reaches into the box, so that no query within it can meet one. A box
    // the gather does not hold gets true.
    bool may_reach_into(glm::vec3 lo, glm::vec3 hi, std::optional<PoolHandle<Node>> except) const;

    struct Found;
    class SlabSetups;
    class MeshTriangles;

private:
    const PhysicsWorld* world_ = nullptr;
    std::unique_ptr<Found> found_;
    std::unique_ptr<SlabSetups> setups_;
    std::unique_ptr<MeshTriangles> meshes_;
};

}  // namespace quarn
