#pragma once
// Grenade throws: the throwing hand, the launch state both sides compute
// from the same seed, the physics body of a flying or dropped projectile,
// and the box size of a weapon lying on the ground.
#include <glm/vec3.hpp>

#include <cstdint>
#include <expected>
#include <string>

#include "foundation/pool/pool_handle.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace game::grenade {

// Declaration order is the wire id.
enum class ThrowHand : std::uint8_t { Main, Off };

namespace throw_hand {
// The error is "invalid ThrowHand wire id " and the byte; the receiver
// drops the whole message.
std::expected<ThrowHand, std::string> from_wire_id(std::uint8_t id);
}  // namespace throw_hand

struct GrenadePhysics {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    // Seconds left.
    float fuse_timer = 0.0f;

    // The launch from the eye position along the unit look direction, with
    // the thrower's velocity, the clamped strength (0 to 1), the fuse left,
    // the horizontal unit right vector and seed = (player id << 32) | the
    // client's throw number. Equal inputs give equal bits on both sides.
    static GrenadePhysics throw_grenade(glm::vec3 origin, glm::vec3 direction, glm::vec3 thrower_velocity,
                                        float strength, float fuse, glm::vec3 right, ThrowHand hand,
                                        std::uint64_t seed);

    bool operator==(const GrenadePhysics&) const = default;
};

// The two standard normal numbers of a throw's deviation.
struct NormalPair {
    float u1, u2;
    float g1, g2;
};
NormalPair seeded_normals(std::uint64_t seed);

// A dynamic body with its collider for a flying or dropped grenade or the
// bomb; any other kind is a broken invariant.
quarn::PoolHandle<quarn::Node> spawn_grenade_body(quarn::Graph& graph, weapon::WeaponType kind, glm::vec3 position,
                                                  glm::vec3 velocity);

// Half extents of a dropped firearm's box from its third-person model, as
// (model y, model z, model x). Each model is read once per process. Kinds
// never dropped with a model (knife, grenades, bomb) are a broken invariant.
glm::vec3 dropped_weapon_mesh_half_extents(weapon::WeaponType kind);
// The same from a fresh read of the model, with the same stops.
glm::vec3 read_dropped_weapon_half_extents(weapon::WeaponType kind);

}  // namespace game::grenade
