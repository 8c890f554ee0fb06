// What the world does to the predicted local player after its movement:
// wall impacts, landings and fall damage, kill zones. The server applies its
// own damage; these keep the prediction and the presentation in step.
#include <algorithm>
#include <cmath>

#include "client/core/game_struct.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"
#include "foundation/log/fatal.hpp"
#include "engine/scene/graph/graph.hpp"
#include "game/scene_util.hpp"

namespace client::game_struct {

namespace {

// Turns the result of the movement step into damage, sounds and the grounded flag. Wall impacts
// compare pre_collision_velocity with the velocity left after the move, so both must belong to the
// same tick. Landings and jumps are found by comparing is_grounded with was_grounded_last_frame,
// which is updated last. Sounds and the landing dip are left in pending fields instead of being
// played here.
constexpr std::string_view LOG_HAZARDS = "client::game_tick_loop";
constexpr float IMPACT_THRESHOLD = 12.0f;
constexpr float IMPACT_LOG_THRESHOLD = 1.0f;
// One eighth, so the ramp runs from 0 at an impact of 12 to its full value at 20.
constexpr float IMPACT_RAMP = 0.125f;
constexpr float LAND_SOUND_SPEED = 2.5f;
constexpr float LAND_SOUND_GAP = 0.15f;
constexpr float RESPAWN_DELAY = 3.0f;

float horizontal_length(glm::vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }

float weight_impact_damage_scale(float total_kg) {
    if (!std::isfinite(total_kg) || total_kg < 0.0f)
        quarn::stop(fmt::format("weight_impact_damage_scale: total_kg must be finite and non-negative, got {}",
                                total_kg));
    // The first kilogram is free and each further one adds 3 percent: 11 kg gives 1.3. The result
    // is at least 1, which the damage formula insists on.
    return 1.0f + 0.03f * std::max(total_kg - 1.0f, 0.0f);
}

// Needs an impact above the threshold: the ramp is squared, so an impact of 8 would give -0.5 and
// come out as 25 damage. With scale 1, an impact of 16 gives 0.5 squared, or 25, and 20 or more
// gives 100. At scale 1.3 the 25 becomes 32.5.
float calculate_wall_impact_damage(float impact, float weight_scale) {
    if (!std::isfinite(weight_scale) || weight_scale < 1.0f)
        quarn::stop(fmt::format("calculate_wall_impact_damage: weight_scale must be >= 1.0, got {}", weight_scale));
    const float ramp = std::min((impact - IMPACT_THRESHOLD) * IMPACT_RAMP, 1.0f);
    return std::min(weight_scale * ramp * ramp * 100.0f, 100.0f);
}

float carried_kg(const game::weapon::WeaponInventory& w) {
    float total = w.knife.def().weight_kg;
    if (w.pistol) total += w.pistol->def().weight_kg;
    if (w.primary) total += w.primary->def().weight_kg;
    if (w.offhand) total += w.offhand->def().weight_kg;
    for (const auto& u : w.utility) total += u.def().weight_kg;
    return total;
}

}  // namespace

void Game::apply_wall_impact() {
    const glm::vec3 pre = pre_collision_velocity;
    const glm::vec3 post = player.state.velocity;
    // Length of the change in horizontal velocity, not the loss of speed: turning from (10, 0) to
    // (0, 10) counts as about 14.1. Vertical change is left out, so a straight landing is no wall
    // impact.
    const float impact = std::hypot(pre.x - post.x, pre.z - post.z);
    if (impact > IMPACT_LOG_THRESHOLD)
        quarn::log::info(LOG_HAZARDS, "Collision: impact={:.1f}, pre_speed={:.1f}, post_speed={:.1f}", impact,
                         horizontal_length(pre), horizontal_length(post));
    if (impact <= IMPACT_THRESHOLD) return;
    const float damage = calculate_wall_impact_damage(impact, weight_impact_damage_scale(carried_kg(player.weapons)));
    // Written as a negation so that a NaN, which also passes the threshold test above, ends here
    // instead of reaching the health.
    if (!(damage > 0.0f)) return;
    game::PlayerState& s = player.state;
    if (s.is_alive) {
        s.health = game::Hp(std::max(s.health.get() - damage, 0.0f));
        if (s.health.get() <= 0.0f) {
            s.is_alive = false;
            s.respawn_timer = RESPAWN_DELAY;
        }
    }
    pending_impact_sound = true;
    if (network) network->send(messages::ClientMessage::PlaySound{PlayerSoundType::Impact});
    quarn::log::info(LOG_HAZARDS, "Wall collision damage: {:.1f}", damage);
    if (test_player) record_event(*test_player, test_event::CollisionDamage{damage});
}

void Game::log_tick_debug_line(const PlayerInput& tick_input) const {
    // Once a second at 192 ticks a second, tick 0 included.
    if (game_tick % 192 != 0) return;
    const glm::vec3 p = player.state.position;
    quarn::log::info(LOG_HAZARDS, "Tick {}: pos=[{:.1f}, {:.1f}, {:.1f}] forward={} walk={} crouch={} fire={}", game_tick,
                     p.x, p.y, p.z, tick_input.forward, tick_input.walk, tick_input.crouch, tick_input.fire);
}

void Game::apply_landing_and_kill_zone(float fall_damage, const quarn::Graph& graph) {
    game::PlayerState& s = player.state;
    if (s.is_grounded && !was_grounded_last_frame) {
        // The speed from before the collision, as the current velocity may already have lost its
        // fall.
        const float vy = pre_collision_velocity.y;
        if (vy < -LAND_SOUND_SPEED) {
            // The gap holds back a repeated sound but not the dip. A landing at -6 stores 6, since
            // both fields take a positive fall speed.
            if (elapsed_time - last_land_sound_time > LAND_SOUND_GAP) pending_land_sound = -vy;
            pending_land_dip_fall_speed = -vy;
        }
        if (fall_damage > 0.0f) {
            quarn::log::info(LOG_HAZARDS, "Fall damage: {:.1f}", fall_damage);
            pending_impact_sound = true;
            if (network) network->send(messages::ClientMessage::PlaySound{PlayerSoundType::Impact});
            // Sets the landing sound even when the gap above held it back.
            pending_land_sound = -vy;
            if (test_player) record_event(*test_player, test_event::CollisionDamage{fall_damage});
        }
    }

    // The handle may outlive its collider, so it is looked up in the graph before the ray is cast.
    if (kill_zone_collider.is_some() && graph.try_get(kill_zone_collider)) {
        // The ray starts 1.9 above the feet and runs 2.1 down, so it ends 0.2 below them.
        const game::WorldPos from{s.position.x, s.position.y + 1.8f + 0.1f, s.position.z};
        if (game::scene_util::raycast_scene_hits_collider(graph, from, game::WorldVec{0.0f, -1.0f, 0.0f}, 2.1f,
                                                          kill_zone_collider.transmute<quarn::Collider>())) {
            quarn::log::info(LOG_HAZARDS, "Player hit kill zone! Instant death.");
            s.health = game::Hp(0.0f);
        }
    }

    if (s.is_grounded) {
        was_grounded_last_frame = true;
        // Removes leftover fall speed on the ground and keeps upward speed.
        if (s.velocity.y < 0.0f) s.velocity.y = 0.0f;
    } else {
        // Leaving the ground while rising counts as a jump; walking off a ledge does not. The old
        // flag has to be read before it is cleared.
        if (was_grounded_last_frame && s.velocity.y > 0.0f) pending_jump_sound = true;
        was_grounded_last_frame = false;
    }
}

}  // namespace client::game_struct
