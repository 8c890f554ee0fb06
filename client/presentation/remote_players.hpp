#pragma once
// Presentation state of the other players: snapshot buffers, animation,
// outlines and ragdolls.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "client/ragdoll/ragdoll.hpp"
#include "client/remote/player_outline.hpp"
#include "engine/core/clock.hpp"
#include "game/character/character_instance.hpp"

namespace client {

struct PlayerSnapshot {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 velocity{0.0f};
    std::int8_t intent_x = 0;
    std::int8_t intent_z = 0;
    std::uint64_t server_tick = 0;
    bool operator==(const PlayerSnapshot&) const = default;
};

struct InterpTrack {
    // At most 64, increasing server_tick.
    std::vector<PlayerSnapshot> buffer;
    // Drawn time and position.
    std::optional<std::pair<quarn::Instant, glm::vec3>> rendered;
};

struct RemoteAnimState {
    glm::vec3 smoothed_velocity{0.0f};
    glm::vec3 prev_render_position{0.0f};
    bool has_prev_position = false;
    bool smoothed_grounded = true;
    // Animation state changes since the last diagnostics window.
    std::uint32_t transitions_this_window = 0;
    // Seconds the snapshots' grounded flag has disagreed with the debounced one.
    float grounded_mismatch_accum = 0.0f;
    game::character::AnimationState last_state = game::character::AnimationState::Idle;
    // Seconds of landing still to show.
    float landing_until_dt = 0.0f;
};

}  // namespace client
