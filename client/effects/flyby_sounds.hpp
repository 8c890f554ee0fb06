#pragma once
// What a listener hears of another player's shot: the crack or whiz of a
// round passing close, arriving when the round does, and the gunshot
// itself at the speed of sound with its early reflections.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <glm/vec3.hpp>

#include "engine/core/clock.hpp"

namespace quarn {
class Scene;
class ResourceHub;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::shot_presentation {
struct ShotSound;
}

namespace client::flyby_sounds {

inline constexpr float SPEED_OF_SOUND = 343.0f;
inline constexpr float MAX_ALONG = 300.0f;
inline constexpr float WHIZ_RADIUS = 3.5f;
inline constexpr float CRACK_RADIUS = 1.2f;

enum class Tier { Whiz, Crack };
std::string_view tier_name(Tier tier);

// m/s; 0 for a weapon that fires no round.
float muzzle_velocity(std::uint8_t weapon_id);

// The ray that passes closest to the listener, when one does.
struct Candidate {
    Tier tier = Tier::Whiz;
    // Metres along the ray to the point closest to the listener.
    float along = 0.0f;
    float miss = 0.0f;
    glm::vec3 closest{0.0f};
    // Seconds the round takes to get there.
    float delay = 0.0f;
};
// Rays that point away, reach past 300 m or miss by 3.5 m or more (a NaN
// included) are skipped; the smallest miss wins, the first on ties.
std::optional<Candidate> closest_pass(glm::vec3 origin, std::span<const glm::vec3> rays, glm::vec3 listener,
                                      float muzzle_velocity, float supersonic_threshold);

// The gunshot file of a firearm; none for any other id.
std::optional<std::string_view> gunshot_path(std::uint8_t weapon_id);

// The fly-by and the gunshot of each shot, in order.
void play_shot_sounds(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub,
                      std::span<const shot_presentation::ShotSound> shots);

}  // namespace client::flyby_sounds
