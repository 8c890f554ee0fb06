#pragma once
// Which model file shows each weapon kind in a third-person hand, and how it
// sits there. Also sizes the box of a weapon lying on the ground.
#include <glm/vec3.hpp>

#include <optional>
#include <string_view>

#include "game/weapon/weapon_def.hpp"

namespace game::character {

struct ThirdPersonModel {
    std::string_view path;
    float scale;
    // About the model root's own x axis, radians.
    float rotation_x;
    // Relative to the hand bone, metres.
    glm::vec3 position;
};

// None for the grenades and the bomb, which have no model file.
std::optional<ThirdPersonModel> third_person_model(weapon::WeaponType kind);

}  // namespace game::character
