#pragma once
// The records of PhysicsWorld::cast_shape: the filter that selects the
// colliders a swept shape may hit, and the first hit.
#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

#include "engine/scene/physics/interaction_groups.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/util/borrowed_function.hpp"

namespace quarn {

class Collider;

// Bits of ShapeCastFilter::flags; no others may be set.
namespace shape_cast_flags {
// Fixed bodies, and colliders attached to no body.
inline constexpr std::uint32_t EXCLUDE_FIXED = 1;
inline constexpr std::uint32_t EXCLUDE_KINEMATIC = 2;
inline constexpr std::uint32_t EXCLUDE_DYNAMIC = 4;
inline constexpr std::uint32_t EXCLUDE_SENSORS = 8;
inline constexpr std::uint32_t EXCLUDE_SOLIDS = 16;
inline constexpr std::uint32_t ALL = 31;
}  // namespace shape_cast_flags

// Borrowed: it must outlive the cast, and a cast with one allocates nothing.
using ShapeCastPredicate = BorrowedFunction<bool(PoolHandle<Node>, const Collider&)>;

struct ShapeCastFilter {
    // When present, a candidate counts only when it answers true.
    std::optional<ShapeCastPredicate> predicate;
    std::uint32_t flags = 0;
    // When present, candidates must match by the pairwise rule.
    std::optional<InteractionGroups> groups;
    // A collider node whose library collider is ignored.
    std::optional<PoolHandle<Node>> exclude_collider;
    // A rigid-body node whose body, with all its colliders, is ignored.
    std::optional<PoolHandle<Node>> exclude_rigid_body;
};

enum class ShapeCastStatus : std::uint8_t {
    OutOfIterations = 0,
    Converged = 1,
    Failed = 2,
    // Penetrating, or closer than the target distance, at the start.
    PenetratingOrWithinTargetDist = 3,
};

// Stands for "no hit" where a result is kept as a plain record.
inline constexpr std::uint8_t SHAPE_CAST_NO_HIT_STATUS = 4;

struct ShapeCastResult {
    // The collider node hit first.
    PoolHandle<Node> collider;
    // The swept shape has moved by velocity * toi when they first touch.
    float toi = 0.0f;
    // On the hit collider, world space.
    glm::vec3 witness1{0.0f};
    // On the swept shape, in its own frame.
    glm::vec3 witness2{0.0f};
    // Outward unit normal of the hit collider at witness1, world space.
    glm::vec3 normal1{0.0f};
    // Outward unit normal of the swept shape at witness2, its own frame.
    glm::vec3 normal2{0.0f};
    ShapeCastStatus status = ShapeCastStatus::Failed;
};

// The status as a plain record stores it: 0 to 3, or 4 for no hit.
inline std::uint8_t shape_cast_status_code(const std::optional<ShapeCastResult>& result) {
    return result ? std::uint8_t(result->status) : SHAPE_CAST_NO_HIT_STATUS;
}

}  // namespace quarn
