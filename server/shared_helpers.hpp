#pragma once
// Small helpers several of the server's files use.
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "game/time_units.hpp"
#include "game/weapon/weapon_def.hpp"

namespace server {

inline constexpr float DT = game::time_units::TICK_DT;
inline constexpr double TICKS_PER_SECOND = 192.0;
// Eye height standing, and what crouching and the head's top take off it.
inline constexpr float EYE_HEIGHT = 1.8f;
inline constexpr float EYE_CROUCH_DROP = 0.6f;
inline constexpr float EYE_BELOW_TOP = 0.1f;
// What a thrown grenade or the bomb does to a player it strikes.
inline constexpr float HEAD_STRIKE_DAMAGE = 25.0f;
inline constexpr float BODY_STRIKE_DAMAGE = 5.0f;
// An HE grenade's reach and the push it gives at its centre.
inline constexpr float HE_RADIUS = 15.0f;
inline constexpr float HE_PUSH = 12.0f;
// Shared by the round end and the match flow.
inline constexpr std::uint32_t OVERTIME_TARGET = 2;
inline constexpr float CASUAL_WARMUP_SECS = 30.0f;
inline constexpr float MAP_VOTE_DELAY_SECS = 20.0f;
// Spreads the shot or detonation seed over the panes of one window.
inline constexpr std::uint32_t GLASS_SEED_MULTIPLIER = 2654435761u;

inline bool is_grenade(game::weapon::WeaponType t) {
    return t >= game::weapon::WeaponType::Flashbang && t <= game::weapon::WeaponType::HE;
}
inline std::uint8_t tag(game::weapon::WeaponType t) { return static_cast<std::uint8_t>(t); }

// A position as the logs write it.
inline std::string bracketed(glm::vec3 v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }

inline const quarn::RigidBody* rigid_body(const quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    const quarn::Node* node = graph.try_get(h);
    return node ? node->cast<quarn::RigidBody>() : nullptr;
}

}  // namespace server
