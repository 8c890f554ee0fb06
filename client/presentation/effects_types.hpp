#pragma once
// Visual effects, grenades and glass of the per-frame presentation.
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "client/effects/impact_vfx.hpp"
#include "client/effects/shell_eject.hpp"
#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "game/grenade.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Node;
class MaterialAsset;
}  // namespace quarn

namespace client {

// A weapon lying on the ground, by its drop id.
struct GroundGun {
    std::uint32_t id = 0;
    game::weapon::WeaponType weapon_type = game::weapon::WeaponType::Pistol;
    // Root of the shown model.
    quarn::PoolHandle<quarn::Node> handle{};
    std::uint16_t ammo = 0;
    std::uint16_t reserve = 0;
    glm::vec3 position{0.0f};
    // A change means the server saw the weapon hit.
    std::uint8_t last_seen_impact_count = 0;
};
// A flash's mesh and light, following `follow_node` (when live) until
// `duration` has passed.
struct MuzzleFlash {
    quarn::PoolHandle<quarn::Node> mesh_handle{};
    quarn::PoolHandle<quarn::Node> light_handle{};
    // Seconds.
    float age = 0.0f;
    float duration = 0.0f;
    quarn::PoolHandle<quarn::Node> follow_node{};
};
struct FlashParams {
    float length_scale = 1.0f;
    float width_scale = 1.0f;
    // Seconds.
    float lifetime = 0.0f;
    bool operator==(const FlashParams&) const = default;
};
// A dark mark pressed onto a surface; it shrinks and fades before it goes.
struct BulletHole {
    quarn::PoolHandle<quarn::Node> handle{};
    // Its own, so that it fades alone.
    quarn::ResourceHandle<quarn::MaterialAsset> material{};
    quarn::Color base_color{};
    glm::vec3 full_scale{0.0f};
    float age = 0.0f;
};
// A scorch mark on the ground under an explosion.
struct CharPatch {
    quarn::PoolHandle<quarn::Node> handle{};
    quarn::ResourceHandle<quarn::MaterialAsset> material{};
    quarn::Color base_color{};
    glm::vec3 full_scale{0.0f};
    float age = 0.0f;
};
// A streak whose base travels from `start` to `end` in `duration` seconds.
struct BulletTracer {
    quarn::PoolHandle<quarn::Node> node;
    glm::vec3 start{0.0f};
    glm::vec3 end{0.0f};
    float elapsed = 0.0f;
    float duration = 0.0f;
};
using ImpactCluster = impact_vfx::ImpactCluster;
// A grenade shown in flight; `id` is the server's, absent for the local
// player's own throw until a snapshot claims it.
struct Grenade {
    game::grenade::GrenadePhysics physics{};
    std::uint8_t grenade_type = 0;
    quarn::PoolHandle<quarn::Node> handle{};
    quarn::PoolHandle<quarn::Node> shadow_handle{};
    float bounce_cooldown = 0.0f;
    std::optional<std::uint32_t> id{};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t last_seen_bounce_count = 0;
};
// One of a cloud's puff groups, turned about its tilted axis each frame.
struct SmokeRotor {
    quarn::PoolHandle<quarn::Node> handle;
    glm::vec3 axis{0.0f, 1.0f, 0.0f};
    // Radians per second.
    float angular_speed = 0.0f;
    // Radians.
    float phase = 0.0f;
};
// A material whose alpha a smoke cloud fades, with its starting colour.
using FadeMaterial = std::tuple<quarn::ResourceHandle<quarn::MaterialAsset>, quarn::Color>;
// What a smoke volume is made of; a smoke cloud keeps all of it.
struct SmokeVolume {
    std::vector<quarn::PoolHandle<quarn::Node>> nodes;
    std::vector<SmokeRotor> rotors;
    std::vector<FadeMaterial> fade_materials;
};
// A cloud aged by the effects update and removed, with all its nodes,
// after `lifetime`.
struct SmokeCloud {
    std::vector<quarn::PoolHandle<quarn::Node>> nodes;
    std::vector<SmokeRotor> rotors;
    std::vector<FadeMaterial> fade_materials;
    glm::vec3 position{0.0f};
    // Seconds left.
    float lifetime = 0.0f;
    float age = 0.0f;
    float bloom_duration = 0.0f;
    float bloom_start_scale = 0.0f;
    // Metres.
    float overlay_radius = 0.0f;
    float final_scale = 0.0f;
    float fade_alpha_start_age = 0.0f;
    bool is_smoke_wall = false;
    std::optional<quarn::Color> overlay_tint;
};
// One burning ground patch of a fire zone, grown from `bloom_delay` on.
struct FireTile {
    float center_x = 0.0f;
    float center_z = 0.0f;
    float ground_y = 0.0f;
    quarn::PoolHandle<quarn::Node> handle{};
    // Zone age (seconds) at which it starts to grow.
    float bloom_delay = 0.0f;
    // Radians per second, signed; its flames turn at it.
    float rotation_speed = 0.0f;
    quarn::ResourceHandle<quarn::MaterialAsset> material{};
};
// A cluster of flame blocks above a tile that bobs and turns.
struct FlameBatch {
    quarn::PoolHandle<quarn::Node> handle{};
    float base_y = 0.0f;
    // Metres.
    float amplitude = 0.0f;
    // Radians per second.
    float frequency = 0.0f;
    float phase = 0.0f;
    std::size_t tile_idx = 0;
    quarn::ResourceHandle<quarn::MaterialAsset> material{};
    quarn::Color base_color{};
};
// A burning molotov.
struct FireZone {
    glm::vec3 position{0.0f};
    // Seconds left.
    float lifetime = 0.0f;
    std::vector<FireTile> tiles{};
    std::vector<FlameBatch> flame_batches{};
    float spawn_timer = 0.0f;
    // Seconds since the last damage tick.
    float damage_timer = 0.0f;
    // The fire loop; none without its sound file.
    quarn::PoolHandle<quarn::Node> ambient_sound{};
    float age = 0.0f;
    // Seconds a tile takes to grow to full size.
    float bloom_duration = 0.0f;
};
// How a blast shell grows: grenades linearly, the bomb as a shock wave.
enum class BlastCurve : std::uint8_t { Linear, BombShockWave };
// A translucent shell that grows to the blast's radius and fades.
struct BlastIndicator {
    quarn::PoolHandle<quarn::Node> node{};
    quarn::ResourceHandle<quarn::MaterialAsset> material{};
    float age = 0.0f;
    // Seconds; a shock wave keeps its own.
    float duration = 0.0f;
    // Metres.
    float target_radius = 0.0f;
    float peak_alpha = 0.0f;
    BlastCurve curve = BlastCurve::Linear;
};
struct PendingGlassBreak {
    std::uint16_t pane_id = 0;
    glm::vec2 impact_local_xy{0.0f};
    glm::vec3 impact_velocity{0.0f};
    std::uint32_t seed = 0;
    bool operator==(const PendingGlassBreak&) const = default;
};
// A piece of a broken pane: its body (collider and mesh are children).
struct GlassShard {
    quarn::PoolHandle<quarn::Node> body;
    quarn::PoolHandle<quarn::Node> mesh;
    // Seconds since it was thrown.
    float age = 0.0f;
};

}  // namespace client
