#pragma once
// Movement spread and shotgun pellets. Both come from the shot's 32-bit seed
// through a stateless hash in single precision, so the predicting client and
// the resolving server derive the same directions bit for bit.
#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

#include "game/weapon/weapon_def.hpp"

namespace game::weapon::spread {

// The client flips this bit of the shot seed for an off-hand shot.
inline constexpr std::uint32_t OFFHAND_SEED_FLIP = 0x80000000u;

// A draw in [0, 1) with 24 significant bits.
float unit_draw(std::uint32_t x);
// A draw in [-1, 1).
float signed_draw(std::uint32_t x);

// Radians of movement spread for a shooter moving horizontally at this speed:
// none at or below the floor tunable, the weapon's maximum at or above the
// ceiling. A ceiling at or below the floor makes it a step at the floor.
float movement_spread_radians(float horizontal_speed, WeaponType kind);

// The direction perturbed uniformly inside the cone of half-angle `angle`;
// an angle of 0 or less returns the direction unchanged.
glm::vec3 apply_movement_spread(glm::vec3 direction, float angle, std::uint32_t seed);

// Exactly `count` pellet directions on a jittered sunflower spiral filling a
// cone of the base tunable plus `extra_cone` (negative or NaN counts as 0).
std::vector<glm::vec3> shotgun_pellet_directions(glm::vec3 direction, std::uint8_t count, std::uint32_t seed,
                                                 float extra_cone);

// Pellets per shotgun shot from the tunable, rounded.
std::uint8_t shotgun_pellet_count();

}  // namespace game::weapon::spread
