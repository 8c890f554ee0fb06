#pragma once
// The per-frame life of smoke clouds (and the short particle bursts kept
// beside them) and of molotov fire zones: growth, turning, the end fade,
// the burning tick under the local player, and removal with their nodes.
#include <cstdint>

#include <glm/vec3.hpp>

namespace quarn {
class Scene;
class ResourceHub;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::smoke_fire_updates {

inline constexpr float FIRE_BURN_AGE = 7.0f;
inline constexpr float FIRE_FADE_TIME = 0.8f;
inline constexpr float FIRE_TICK_INTERVAL = 0.5f;

// The volumes of smoke walls that went off while nobody saw the window.
void restore_smoke_walls(game_struct::Game& game, quarn::Scene& scene);
void update_smoke_clouds(game_struct::Game& game, quarn::Scene& scene, float dt);
void update_fire_zones(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub, float dt);

// The end fade of a zone at an age: horizontal and vertical scale factors
// and the alpha, with the fade share f (0 until the burn ends).
struct FireFade {
    float f;
    float horizontal;
    float vertical;
    std::uint8_t alpha;
};
FireFade fire_fade_at(float age);

}  // namespace client::smoke_fire_updates
