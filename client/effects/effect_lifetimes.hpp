#pragma once
// The per-frame life of the short-lived effects: each list is walked once,
// its entries moved, scaled and faded; an entry whose time is up has its
// nodes removed and leaves the list, the others keep their order.
#include <glm/vec3.hpp>

namespace quarn {
class Scene;
class ResourceHub;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::effect_lifetimes {

inline constexpr float BULLET_HOLE_LIFETIME = 15.0f;
inline constexpr float CHAR_PATCH_LIFETIME = 30.0f;
inline constexpr float SHELL_LIFETIME = 1.0f;
inline constexpr float SHOCK_WAVE_LIFETIME = 0.6f;

// Muzzle flashes, tracers, impact clusters, shells with their bounce
// sounds, bullet holes and char patches, in this order.
void update_effect_lifetimes(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub, float dt);
// Run apart, between the smoke clouds and the fire zones.
void update_blast_indicators(game_struct::Game& game, quarn::Scene& scene, float dt);

// The shock wave's radius and alpha factor at an age.
struct ShockWave {
    float radius;
    float alpha;
};
ShockWave shock_wave_at(float age);

}  // namespace client::effect_lifetimes
