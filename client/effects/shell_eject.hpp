#pragma once
// The spent casing each firearm shot throws out to the shooter's right.
#include <cstdint>
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "foundation/pool/pool_handle.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace client::shell_eject {

struct Shell {
    quarn::PoolHandle<quarn::Node> handle;
    // m/s.
    glm::vec3 velocity{0.0f};
    // rad/s.
    glm::vec3 angular{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 position{0.0f};
    float age = 0.0f;
    bool hit_surface = false;
    game::weapon::WeaponType weapon_type = game::weapon::WeaponType::Pistol;
    bool is_local = false;
};

// None, and no node, for a weapon without casings or a degenerate frame.
// `forward` and `right` need not be unit length.
std::optional<Shell> spawn(quarn::Graph& graph, glm::vec3 position, glm::vec3 forward, glm::vec3 right,
                           game::weapon::WeaponType weapon, std::uint32_t seed, bool is_local);

}  // namespace client::shell_eject
