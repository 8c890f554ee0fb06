/*
 * Advances a player by one fixed tick without looking at the world. Input first turns the view,
 * then becomes a horizontal wish direction with the parts pointing into known walls removed.
 * Crouch state and target speed follow, and then either the grounded branch (friction,
 * acceleration, jump) or the airborne one (air control, late jump, gravity) changes the velocity,
 * which finally moves the position. Jump timers and flags carry over between ticks, so a press
 * just before landing or just after leaving the ground can still count.
 */
#include "game/player.hpp"

#include <cmath>
#include <string>

#include "foundation/log/fatal.hpp"
#include "game/float_text.hpp"
#include "game/time_units.hpp"
#include "game/tuning.hpp"

namespace game::player {
namespace {

constexpr float DT = time_units::TICK_DT;
constexpr float RUN_SPEED = 6.0f;
constexpr float WALK_SPEED = 2.65f;
constexpr float CROUCH_SPEED = 1.85f;
constexpr float BHOP_WINDOW = 0.1f;
// Already a velocity change per tick, so it is subtracted without multiplying by DT.
constexpr float GRAVITY_PER_TICK = 0.079375f;
constexpr float PITCH_LIMIT = 1.5f;
constexpr float CROUCH_DOWN_RATE = 8.333334f;
constexpr float CROUCH_UP_RATE = 2.2222223f;
constexpr float MIN_WISH_LENGTH2 = 1e-6f;
constexpr float UNIT_TOLERANCE = 0.01f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (hi < v ? hi : v); }

void check_unit(float length, const char* what) {
    // Written as a negated "within tolerance" so that a NaN length fails too.
    if (!(std::fabs(length - 1.0f) <= UNIT_TOLERANCE)) quarn::invariant_failed("{} not unit: len={}", what, display_f32(length));
}

}  // namespace

WorldVec PlayerState::forward_vector() const {
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) {
        quarn::invariant_failed("forward_vector: yaw={} pitch={} (NaN propagation would silently corrupt aim)",
                                display_f32(yaw), display_f32(pitch));
    }
    const float cp = std::cos(pitch);
    // Yaw 0 and pitch 0 give (0, 0, 1). The y part is negated because positive pitch looks down.
    const WorldVec v{std::sin(yaw) * cp, -std::sin(pitch), std::cos(yaw) * cp};
    check_unit(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), "forward_vector");
    return v;
}

WorldVec PlayerState::right_vector() const {
    if (!std::isfinite(yaw)) {
        quarn::invariant_failed("right_vector: yaw={} (NaN propagation would silently corrupt movement)",
                                display_f32(yaw));
    }
    // Pitch plays no part, so the vector stays horizontal; yaw 0 gives (-1, 0, 0).
    const WorldVec v{-std::cos(yaw), 0.0f, std::sin(yaw)};
    check_unit(std::sqrt(v.x * v.x + v.z * v.z), "right_vector");
    return v;
}

void PlayerState::simulate_movement_tick_with_all_options(const PlayerInput& input, float sensitivity, bool invert_y,
                                                          float weight_mult) {
    if (!(weight_mult > 0.0f && weight_mult <= 1.0f)) {
        quarn::invariant_failed("simulate_movement_tick: weight_mult must be in (0, 1], got {}", display_f32(weight_mult));
    }
    if (!is_alive) {
        // A dead player only counts down to the respawn; the timer can pass below zero.
        respawn_timer -= DT;
        return;
    }

    // Look.
    yaw -= input.mouse_delta.x * sensitivity;
    float d = sensitivity * input.mouse_delta.y;
    if (invert_y) d = -d;
    pitch = clampf(pitch + d, -PITCH_LIMIT, PITCH_LIMIT);
    if (!std::isfinite(yaw)) quarn::invariant_failed("yaw became non-finite after mouse input: {}", display_f32(yaw));
    // A NaN passes the clamp; this is where it is caught.
    if (!(std::fabs(pitch) <= PITCH_LIMIT)) {
        quarn::invariant_failed("pitch out of range after clamp: {}", display_f32(pitch));
    }

    // Wish in the player's frame (a backwards, b left), then in the world.
    float a = float(input.backward) - float(input.forward);
    float b = float(input.left) - float(input.right);
    if (a != 0.0f || b != 0.0f) {
        // Without this a diagonal would be faster than a straight run: forward and left give (-1,
        // 1), scaled to about (-0.707, 0.707). Opposite keys cancel to 0 and skip the division.
        const float len = std::sqrt(a * a + b * b);
        a /= len;
        b /= len;
    }
    const float s = std::sin(yaw);
    const float c = std::cos(yaw);
    check_unit(std::sqrt(s * s + c * c), "forward_horizontal");
    // At yaw 0, forward (a = -1) becomes (0, 1) and left (b = 1) becomes (1, 0) in x and z.
    float wx = b * c - a * s;
    float wz = -a * c - b * s;
    for (const WorldVec& n : wall_contact_normals) {
        // Normals point away from the wall, so a negative k is the part of the wish pushing into
        // it. A wish of (0.6, 0.8) against the normal (-1, 0) gives k = -0.6 and leaves (0, 0.8),
        // a slide along the wall with a shorter wish.
        const float k = wx * n.x + wz * n.z;
        if (k < 0.0f) {
            wx -= k * n.x;
            wz -= k * n.z;
        }
    }

    // Crouch.
    const float target = input.crouch ? 1.0f : 0.0f;
    if (is_grounded) {
        // At these rates a full crouch takes about 0.12 s and standing up about 0.45 s.
        const float rate = target > crouch_progress ? CROUCH_DOWN_RATE : CROUCH_UP_RATE;
        crouch_progress += clampf(target - crouch_progress, -rate * DT, rate * DT);
        crouch_progress = clampf(crouch_progress, 0.0f, 1.0f);
        air_feet_lift = 0.0f;
        is_crouching = crouch_progress >= 0.5f;
    } else {
        // In the air a crouch is instant and raises the feet instead of lowering the head: from
        // standing, the lift is 0.6 and the height drops by 0.6. Releasing takes the same lift
        // back. A player who left the ground already crouched has no lift to give back, so the
        // maximum holds it at 0 and the feet stay put.
        const float lift = max_num(0.0f, (target - crouch_progress) * AIR_CROUCH_LIFT + air_feet_lift);
        position.y += lift - air_feet_lift;
        air_feet_lift = lift;
        crouch_progress = target;
        is_crouching = input.crouch;
    }

    // Crouching slows the player only on the ground; in the air the walk or run speed applies.
    const float speed = (input.crouch && is_grounded ? CROUCH_SPEED : input.walk ? WALK_SPEED : RUN_SPEED) * weight_mult;
    const float wish2 = wx * wx + wz * wz;
    const float wish_len = std::sqrt(wish2);
    // With no wish this is 0/0 and gives NaN; both branches test wish2 before using ux and uz.
    const float ux = wx / wish_len;
    const float uz = wz / wish_len;

    bool grounded_outcome = false;
    if (is_grounded) {
        time_since_grounded = 0.0f;
        // Restarts at 0 on the first grounded tick after a jump or fall, since was_grounded still
        // holds the last tick's outcome.
        ground_time = was_grounded ? ground_time + DT : 0.0f;
        // A press already consumed in the air is not fresh; the key must be released first.
        const bool fresh = input.jump && !jump_press_consumed;
        if (!input.jump) jump_press_consumed = false;
        const float window = BHOP_WINDOW * weight_mult;
        // A press made in the air shortly before landing counts on the landing tick. The window
        // shrinks with weight: 0.1 s at a factor of 1, 0.05 s at 0.5.
        const bool buffered = !was_grounded && air_jump_press_time < window;
        const bool bhop = (ground_time < window && fresh) || buffered;

        // Friction.
        const float s0 = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        float before_accel2 = velocity.x * velocity.x + velocity.z * velocity.z;
        if (s0 > 0.0f) {
            // Below the stop speed, friction acts as if at that speed, so a slow player comes to a
            // full stop instead of decaying ever more slowly.
            const float control = max_num(player::STOP_SPEED_T.value(), s0);
            float friction = player::GROUND_FRICTION_T.value();
            if (bhop) friction *= player::BHOP_FRICTION_MULT_T.value();
            const float s1 = max_num(0.0f, s0 - control * friction * DT);
            const float scale = s1 / s0;
            velocity.x *= scale;
            velocity.z *= scale;
            before_accel2 = s1 * s1;
        }

        // Acceleration.
        float after_accel2 = before_accel2;
        if (wish2 >= MIN_WISH_LENGTH2) {
            const float cur = ux * velocity.x + uz * velocity.z;
            // The speed still missing along the wish direction: a target of 6 with 4 already in
            // that direction leaves at most 2 to add. Sideways speed does not count.
            const float add = wish_len * speed - cur;
            if (add > 0.0f) {
                float accel = player::GROUND_ACCEL_T.value();
                if (cur < 0.0f) accel *= player::REVERSAL_ACCEL_MULT_T.value();
                const float step = min_num(add, accel * speed * DT);
                velocity.x += ux * step;
                velocity.z += uz * step;
                after_accel2 = velocity.x * velocity.x + velocity.z * velocity.z;
            }
        }

        // Acceleration alone never takes a normal tick over the target.
        const float speed2 = speed * speed;
        // A player who was already above the target keeps the excess and loses it to friction
        // alone; a bunny hop skips this cap.
        if (before_accel2 <= speed2 && speed2 < after_accel2 && !bhop) {
            const float scale = speed / std::sqrt(after_accel2);
            velocity.x *= scale;
            velocity.z *= scale;
        }

        if ((fresh || buffered) && time_since_last_jump >= player::MIN_JUMP_INTERVAL_T.value()) {
            velocity.y = player::JUMP_FORCE_T.value();
            is_grounded = false;
            ground_time = 0.0f;
            // A value beyond the window, so the same press cannot trigger another jump.
            if (buffered) air_jump_press_time = 1.0f;
            time_since_last_jump = 0.0f;
        } else {
            grounded_outcome = true;
        }
    } else {
        time_since_grounded += DT;
        if (wish2 > 0.0f && wish2 >= MIN_WISH_LENGTH2) {
            const float cur = ux * velocity.x + uz * velocity.z;
            const float add = player::AIR_CONTROL_T.value() * speed * wish_len - cur;
            if (add > 0.0f) {
                const float step = min_num(add, speed * player::AIR_ACCEL_T.value() * DT);
                velocity.x += ux * step;
                velocity.z += uz * step;
            }
        }
        // A jump shortly after leaving the ground. A ground jump also resets time_since_last_jump,
        // so the interval test spaces this jump from that one too.
        if (time_since_grounded < player::COYOTE_TIME_T.value() && input.jump && !jump_press_consumed &&
            time_since_last_jump >= player::MIN_JUMP_INTERVAL_T.value()) {
            velocity.y = player::JUMP_FORCE_T.value();
            jump_press_consumed = true;
            time_since_grounded = 1.0f;
            time_since_last_jump = 0.0f;
            air_jump_press_time += DT;
        } else if (input.jump && !jump_press_consumed) {
            // Too late for that jump, so the press starts the buffer timer, which the grounded
            // branch compares with its window on landing.
            air_jump_press_time = 0.0f;
            jump_press_consumed = true;
        } else if (input.jump) {
            air_jump_press_time += DT;
        } else {
            air_jump_press_time += DT;
            jump_press_consumed = false;
        }
        velocity.y -= GRAVITY_PER_TICK;
    }

    // The position uses the velocity just updated, not the one from the start of the tick.
    position.x += velocity.x * DT;
    position.y += velocity.y * DT;
    position.z += velocity.z * DT;
    // Stays false on the tick of a jump, although the player began it on the ground.
    was_grounded = grounded_outcome;
    time_since_last_jump += DT;
}

}  // namespace game::player
