#pragma once
// The bot brain: perception, strategy and execution for a bot client.
#include <cstdint>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "game/player_id.hpp"

namespace client {

namespace strafe_phase {
struct Moving {
    std::uint32_t ticks_remaining = 0;
    bool go_right = false;
};
struct CounterStrafing {
    std::uint32_t ticks_remaining = 0;
    bool was_right = false;
};
struct Standing {
    std::uint32_t ticks_remaining = 0;
    bool crouching = false;
};
}  // namespace strafe_phase
using StrafePhase = std::variant<strafe_phase::Moving, strafe_phase::CounterStrafing, strafe_phase::Standing>;

enum class GrenadePhase : std::uint8_t { Idle };

// A player who hurt the bot.
struct DamageSource {
    game::PlayerId attacker;
};

struct BotBrain {
    std::uint64_t personality_seed = 0;
    float aggression = 0.0f;
    float reaction_base = 0.0f;
    float reaction_timer = 0.0f;
    float trigger_pull_base = 0.0f;
    float skill = 0.0f;
    float flank_bias = 0.0f;
    glm::vec3 grenade_target_offset{0.0f};
    float aim_height_offset = 0.0f;
    float stuck_check_timer = 0.0f;
    float stuck_orbit_timer = 0.0f;
    std::uint64_t spawn_anchor_life = 0;
    StrafePhase strafe_phase;
    GrenadePhase grenade_phase = GrenadePhase::Idle;
    std::vector<DamageSource> damage_sources;
    std::uint64_t tick = 0;
};

}  // namespace client
