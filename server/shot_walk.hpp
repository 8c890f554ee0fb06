#pragma once
// The damage arithmetic of one shot pellet: how much of a bullet's power is
// left after the walls it crossed, the shotgun's fall-off, the thrown
// utility items it passed and the bodies it already went through, per
// player hit, and what it does to the utility items on its way.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/character/hitbox.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/scene_util.hpp"

namespace server::shot_walk {

using game::character::hitbox::PlayerHit;
using game::protocol::messages::Hitbox;

inline constexpr float SHOTGUN_ZERO_DAMAGE_RANGE = 30.0f;
inline constexpr float UTILITY_RADIUS_SQUARED = 0.0144f;

float hitbox_multiplier(Hitbox hitbox);

// Product of the retentions of the crossed surfaces entered before t,
// clamped to [0, 1]; 1 without a list.
float retention_at(const game::scene_util::WallbangEntries* entries, float t);

// 1 within the full-damage range (and for every weapon but the shotgun),
// then linear down to 0 at 30 m.
float range_falloff(bool shotgun, float t, float full_range);

// Where the ray first meets a utility item's sphere (0 from inside).
std::optional<float> utility_hit_distance(glm::vec3 eye, glm::vec3 direction, glm::vec3 centre);

struct Pellet {
    glm::vec3 eye{0.0f};
    glm::vec3 direction{0.0f};
    // Where a surface the bullet cannot pass stops it.
    float wall_distance = 0.0f;
    // Null for a weapon that does not penetrate.
    const game::scene_util::WallbangEntries* entries = nullptr;
    float base_damage = 0.0f;
    bool shotgun = false;
    float full_damage_range = 0.0f;
    // What each body passed through leaves for the next one; firearms only.
    std::optional<float> body_penetration;
};

struct PelletHit {
    PlayerHit hit;
    float damage = 0.0f;
    float hitbox_mult = 1.0f;
    float falloff = 1.0f;
    float retention = 1.0f;
    float utility = 1.0f;
    float body = 1.0f;
};

// The players' hits must be nearest first and within the wall distance.
// Adds to `utility_damage` (parallel to `utility_centres`) what each item
// the pellet meets before the wall takes.
std::vector<PelletHit> walk_pellet(const Pellet& pellet, std::span<const PlayerHit> hits,
                                   std::span<const glm::vec3> utility_centres, std::span<float> utility_damage);

}  // namespace server::shot_walk
