#pragma once
// Where bullets hit this frame: chips in the surface's colour, a dark hole
// pressed onto it and the hit's sound, heard after the round's flight and
// the sound's way back; player hits spray blood, head hits sparks too.
#include <cstdint>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "client/effects/impact_vfx.hpp"
#include "foundation/math/color.hpp"
#include "game/surface_material.hpp"

namespace quarn {
class Scene;
class ResourceHub;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::bullet_impacts {

inline constexpr glm::vec3 HOLE_SCALE{0.035f, 0.002f, 0.035f};
inline constexpr float HOLE_LIFT = 0.008f;

extern const impact_vfx::ImpactStyle BLOOD_SPRAY;
extern const impact_vfx::ImpactStyle HEAD_HIT_SPARKS;

quarn::Color hole_colour(game::SurfaceMaterial material);
// Variants of the material's impact sound.
std::size_t impact_sound_count(game::SurfaceMaterial material);
// "data/sounds/impacts/surface/<material>_impact_bullet<variant + 1>.ogg".
std::string impact_sound_path(game::SurfaceMaterial material, std::size_t variant);

// +Y turned onto the unit normal, then rolled about +Y by an angle hashed
// from the position.
glm::quat hole_rotation(glm::vec3 normal, glm::vec3 position);

// Empties `pending_impact_particles`, then `pending_blood_vfx`.
void present_bullet_impacts(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub);
// For a window nobody sees: both queues emptied with their test events,
// nothing built, nothing heard.
void drop_bullet_impacts(game_struct::Game& game);

}  // namespace client::bullet_impacts
