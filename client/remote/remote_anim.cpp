// The animation of the other players' rigs: a state chosen from the
// replicated record with hysteresis, a debounced grounded flag and a landing
// hold, then each rig's per-frame blend.
#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "client/core/animation_pass.hpp"
#include "client/core/game_struct.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {
namespace {

constexpr std::string_view LOG_REMOTE_ANIM = "client::game_remote_char";
// Seconds the replicated grounded flag must disagree with the smoothed one before the change is
// accepted, which hides brief flickers on steps and slopes.
constexpr float kGroundedDebounce = 0.15f;
constexpr float kLandingHold = 0.15f;

using game::character::to_string;

}  // namespace

// Picks one state per call from the player's record and the memory kept under its id. The order
// matters: the grounded flag is debounced first, then a state is chosen by priority, then a recent
// landing may override it, and finally the change is logged and stored for the next call's
// thresholds.
AnimationState Game::update_remote_anim_state(PlayerId id, const NetworkPlayer& player, float dt) {
    auto [it, made] = remote_anim_states.try_emplace(id);
    RemoteAnimState& s = it->second;
    // Seeding from the record keeps a newly seen player from appearing to land, since the grounded
    // flag starts out in agreement.
    if (made) {
        s.smoothed_velocity = player.velocity;
        s.smoothed_grounded = player.is_grounded;
        s.last_state = player.is_alive ? AnimationState::Idle : AnimationState::Dead;
    }

    // Taken before the debounce can flip the flag, so the landing test below can detect the change
    // from air to ground.
    const bool was_grounded = s.smoothed_grounded;
    if (player.is_grounded != s.smoothed_grounded) {
        // At dt = 0.04 the flag flips on the fourth mismatching call, when the sum reaches 0.16. A
        // single matching call resets the count.
        s.grounded_mismatch_accum += dt;
        if (s.grounded_mismatch_accum >= kGroundedDebounce) {
            s.smoothed_grounded = player.is_grounded;
            s.grounded_mismatch_accum = 0.0f;
        }
    } else {
        s.grounded_mismatch_accum = 0.0f;
    }

    const glm::vec3 v = s.smoothed_velocity;
    const float v_h = std::hypot(v.x, v.z);
    const float v_y = v.y;
    const float intent2 = float(player.intent_x) * float(player.intent_x) + float(player.intent_z) * float(player.intent_z);
    const bool moving_intent = intent2 > 0.0f;
    // The end tick is exclusive: with an end of 100 the throw still counts at tick 99 but not at
    // 100. Reloading instead counts for as long as its end tick is nonzero.
    const bool throwing = latest_server_tick < player.throw_end_tick.value;
    const bool knifing = latest_server_tick < player.knife_attack_end_tick.value;
    const bool reloading = player.reload_end_tick.value != 0;
    const bool planting = bomb_state.planter_id == id;
    const bool defusing = bomb_state.defuser_id == id;
    const bool g = s.smoothed_grounded;

    // The first match wins, so death beats everything and bomb work beats attacks. Reloading needs
    // the ground; in the air the jump or fall is shown instead.
    AnimationState state;
    if (!player.is_alive) state = AnimationState::Dead;
    else if (planting) state = AnimationState::Planting;
    else if (defusing) state = AnimationState::Defusing;
    else if (throwing) state = AnimationState::Throwing;
    else if (knifing) state = AnimationState::KnifeAttacking;
    else if (reloading && g) state = AnimationState::Reloading;
    else if (!g) state = v_y > 0.5f ? AnimationState::Jumping : AnimationState::Falling;
    else if (player.is_crouching) {
        // The threshold is lower while already crouch-walking. Without intent, a speed of 0.4
        // keeps the walk going but does not start it.
        const float t = s.last_state == AnimationState::CrouchWalking ? 0.35f : 0.5f;
        state = moving_intent || v_h > t ? AnimationState::CrouchWalking : AnimationState::CrouchIdle;
    } else if (s.last_state == AnimationState::Running) {
        // Running starts above 5.0 but ends only at 3.5 or below with intent, or 4.2 without. At
        // speed 4 with intent a runner keeps running while a walker keeps walking, so speeds near
        // one limit do not make the state flicker.
        if (moving_intent) state = v_h > 3.5f ? AnimationState::Running : AnimationState::Walking;
        else state = v_h > 4.2f ? AnimationState::Running : v_h > 0.35f ? AnimationState::Walking : AnimationState::Idle;
    } else if (s.last_state == AnimationState::Walking) {
        state = v_h > 5.0f ? AnimationState::Running
                : moving_intent || v_h > 0.35f ? AnimationState::Walking
                                               : AnimationState::Idle;
    } else {
        state = v_h > 5.0f ? AnimationState::Running
                : moving_intent || v_h > 0.5f ? AnimationState::Walking
                                              : AnimationState::Idle;
    }

    const bool dead = state == AnimationState::Dead;
    // Starts the hold on the call where the debounced flag turns grounded. The time is reduced in
    // that same call, so at dt = 0.04 the landing lasts four calls: 0.11, 0.07, 0.03, 0.
    if (g && !dead && !was_grounded) s.landing_until_dt = kLandingHold;
    if (g && !dead && s.landing_until_dt > 0.0f && player.is_alive) {
        s.landing_until_dt = std::max(0.0f, s.landing_until_dt - dt);
        // Landing replaces even attacks and reloading, but planting and defusing stay visible
        // while the timer runs down.
        if (state != AnimationState::Planting && state != AnimationState::Defusing) state = AnimationState::Landing;
    } else {
        s.landing_until_dt = std::max(0.0f, s.landing_until_dt - dt);
    }

    if (state != s.last_state) {
        // The counter stops at its maximum instead of wrapping to zero.
        if (s.transitions_this_window < std::numeric_limits<std::uint32_t>::max()) ++s.transitions_this_window;
        quarn::log::info(LOG_REMOTE_ANIM,
                         "[ANIMSTATE] pid={} {}->{} v_h={:.2f} v_y={:.2f} intent={:.2f} crouch={} grounded={} "
                         "reload={} throw={} knife={}",
                         id.value, to_string(s.last_state), to_string(state), v_h, v_y, std::sqrt(intent2),
                         player.is_crouching, s.smoothed_grounded, reloading, throwing, knifing);
        // Landing is stored as well, so the call after the hold uses the general thresholds and
        // needs more than 5.0 to run again.
        s.last_state = state;
    }
    return state;
}

void Game::drive_remote_animation(quarn::Graph& graph, float dt) {
    for (auto& [_, rig] : character_manager->characters) {
        // Every rig is updated whether or not it is seen; only what happens to its pose afterwards
        // differs.
        rig.update_animation(graph, dt);
        // Nothing the bot decides reads a rig's pose: it waits for a frame.
        if (unseen_window) rig.hold_pose(graph, dt);
        // Seen again: the machine catches up before this step runs it.
        else if (rig.held_pose) rig.pose_held(graph, false);
    }
}

// Completes a postponed pose when a frame needs it, and does nothing for a rig that holds none.
// The pose is laid first, then the weapon pullback and procedural layers go on top, and the
// transforms are refreshed last so they include all of it.
void Game::pose_held_rig(quarn::Graph& graph, PlayerId id, CharacterInstance& rig) {
    if (!rig.held_pose) return;
    // Copied out first, so the later steps do not depend on held_pose surviving the pose_held
    // call.
    const float seconds = rig.held_pose->seconds;
    rig.pose_held(graph, true);
    // The elapsed time becomes a blend factor that is full after 0.05 seconds: 0.02 gives 0.4, and
    // anything longer is capped at 1.
    update_remote_weapon_pullback(graph, id, std::min(seconds / 0.05f, 1.0f));
    animation_pass::lay_procedural_layers(graph, rig, seconds);
    if (const quarn::Node* root = graph.try_get(rig.root)) {
        rig.update_team_tint(graph, game::WorldPos(root->base().global_position()), settings.player_saturation,
                             settings.player_brightness);
        graph.update_global_transform_recursively(rig.root);
    }
}

}  // namespace client::game_struct
