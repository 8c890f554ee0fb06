#pragma once
// The first-person weapon model of one hand.
#include <optional>

#include <glm/vec3.hpp>

#include "foundation/pool/pool_handle.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Node;
}

namespace client {

struct Viewmodel {
    quarn::PoolHandle<quarn::Node> pivot;
    quarn::PoolHandle<quarn::Node> model;
    quarn::PoolHandle<quarn::Node> muzzle;
    float switch_progress = 1.0f;
    std::optional<game::weapon::WeaponType> current_weapon;
    // The off hand's model.
    bool mirrored = false;
    bool inspect_active = false;
    float inspect_time = 0.0f;
    // Kick of the last shot, fading to 0.
    float recoil_progress = 0.0f;
    glm::vec3 recoil_offset{0.0f};
    bool slash_active = false;
    float slash_time = 0.0f;
    // The walk-bob phase, radians; footsteps fall on its zero crossings.
    float bob_phase = 0.0f;
};

}  // namespace client
