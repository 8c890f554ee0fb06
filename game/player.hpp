#pragma once
// One simulated player and one tick of what its owner pressed, and the
// world-blind half of the movement step. Client prediction and the server run
// the same single-precision code, so every constant and every order of
// operations here is binding: changing one desynchronises them.
#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "game/axis.hpp"
#include "game/health.hpp"
#include "game/team.hpp"

namespace game::player {

struct PlayerInput {
    bool forward = false;
    bool backward = false;
    bool left = false;
    bool right = false;
    bool jump = false;
    bool crouch = false;
    bool walk = false;
    bool fire = false;
    bool secondary_fire = false;
    bool reload = false;
    bool use_key = false;
    bool drop_key = false;
    // Times the sensitivity gives radians.
    glm::vec2 mouse_delta{0.0f};
    std::optional<std::uint8_t> weapon_slot{};
    std::optional<std::uint8_t> buy_weapon{};
    std::optional<std::uint8_t> load_offhand{};
    bool offhand_modifier = false;
    std::optional<std::uint8_t> refund_weapon{};
    bool toggle_buy_menu = false;
    bool zoom = false;
};

struct PlayerState {
    // The feet.
    WorldPos position;
    WorldVec velocity;
    // 0 faces +z, positive turns towards +x.
    float yaw = 0.0f;
    // Within [-1.5, 1.5]; positive looks down.
    float pitch = 0.0f;
    bool is_grounded = true;
    bool is_crouching = false;
    // 0 standing, 1 fully crouched.
    float crouch_progress = 0.0f;
    Hp health{Hp::NEW_PLAYER};
    bool is_alive = true;
    Team team = Team::Spectator;
    float respawn_timer = 0.0f;
    bool was_grounded = true;
    float ground_time = 0.0f;
    bool jump_press_consumed = false;
    float air_jump_press_time = 1.0f;
    float time_since_grounded = 0.0f;
    float time_since_last_jump = 1.0f;
    // Horizontal unit normals pointing away from the walls of the last
    // collision pass; they steer the next step's wish.
    std::vector<WorldVec> wall_contact_normals;
    // How far crouching in the air has tucked the feet up.
    float air_feet_lift = 0.0f;

    // Stop the program on non-finite angles: a NaN would spread silently into
    // aim and movement.
    WorldVec forward_vector() const;
    WorldVec right_vector() const;

    // Look, wish, crouch, friction, acceleration, jumping, gravity and
    // integration; the world enters only through `wall_contact_normals`.
    // `weight_mult` is the carried weight's speed factor, in (0, 1].
    void simulate_movement_tick_with_all_options(const PlayerInput& input, float sensitivity, bool invert_y,
                                                 float weight_mult);

    bool operator==(const PlayerState&) const = default;
};

// Standing height; crouching takes off up to AIR_CROUCH_LIFT.
inline constexpr float STANDING_HEIGHT = 1.8f;
// Two units in the last place below 0.6 (0x3F199998).
inline constexpr float AIR_CROUCH_LIFT = 0.5999999f;

inline float player_height(float crouch_progress) { return STANDING_HEIGHT - AIR_CROUCH_LIFT * crouch_progress; }

// IEEE minNum / maxNum: a NaN operand yields the other one (std::min and
// std::max hand back whichever operand their comparison lands on).
inline float min_num(float a, float b) {
    if (a != a) return b;
    if (b != b) return a;
    return b < a ? b : a;
}
inline float max_num(float a, float b) {
    if (a != a) return b;
    if (b != b) return a;
    return a < b ? b : a;
}

}  // namespace game::player

namespace game {
using player::PlayerInput;
using player::PlayerState;
}  // namespace game
