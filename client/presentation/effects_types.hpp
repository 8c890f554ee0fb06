#pragma once
// Visual effects, grenades and glass of the per-frame presentation.
#include <array>
#include <cstdint>
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/pool/pool_handle.hpp"
#include "game/grenade.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Node;
}

namespace client {

// A weapon lying on the ground, by its drop id.
struct GroundGun {
    std::uint32_t id = 0;
    game::weapon::WeaponType weapon_type = game::weapon::WeaponType::Pistol;
    glm::vec3 position{0.0f};
};
struct MuzzleFlash {};
struct FlashParams {
    float length_scale = 1.0f;
    float width_scale = 1.0f;
    // Seconds.
    float lifetime = 0.0f;
    bool operator==(const FlashParams&) const = default;
};
struct BulletHole {};
struct CharPatch {};
struct BulletTracer {};
struct ImpactCluster {};
// A grenade shown in flight; `id` is the server's, absent for the local
// player's own throw until a snapshot claims it.
struct Grenade {
    game::grenade::GrenadePhysics physics;
    std::uint8_t grenade_type = 0;
    quarn::PoolHandle<quarn::Node> handle;
    quarn::PoolHandle<quarn::Node> shadow_handle;
    float bounce_cooldown = 0.0f;
    std::optional<std::uint32_t> id;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t last_seen_bounce_count = 0;
};
struct SmokeCloud {};
struct FireZone {};
struct BlastIndicator {};
struct PendingGlassBreak {
    std::uint16_t pane_id = 0;
    glm::vec2 impact_local_xy{0.0f};
    glm::vec3 impact_velocity{0.0f};
    std::uint32_t seed = 0;
    bool operator==(const PendingGlassBreak&) const = default;
};
struct GlassShard {};

namespace shell_eject {
struct Shell {};
}  // namespace shell_eject

}  // namespace client
