// Aim telemetry of the recorded match: shots and hits by spray and movement
// state, reaction times from sight to first damage, view samples for flicks,
// where views rest relative to enemies coming into or out of sight, speed,
// and input patterns. Everything lands in the shooter's AimAccum; nothing is
// kept while no match is recorded.
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/scene_util.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;

constexpr std::size_t POSE_SAMPLES_KEPT = 16;
constexpr std::uint32_t SPRAY_FROM_SHOT = 4;
constexpr float SPRAY_GAP_TICKS = 288.0f;
constexpr float MIN_FIRE_RATE = 0.1f;
constexpr float SET_SPEED = 1.7f;
constexpr std::uint64_t FAST_STOP_LOOKBACK_TICKS = 19;
constexpr float FAST_STOP_SPEED = 4.0f;
constexpr float SPEEDY_SPEED = 6.9f;
constexpr double MAX_TTD_MS = 2000.0;
constexpr float OFF_ANGLE_DEGREES = 5.0f;
// Views this close to an enemy behind a wall count as aiming at it.
constexpr float WALL_AIM_DEGREES = 3.0f;
constexpr std::uint64_t QUICK_REPEEK_TICKS = 192;
// Enemies farther than this are not tracked.
constexpr float SIGHT_RANGE = 80.0f;

float degrees_between(glm::vec3 a, glm::vec3 b) {
    const float c = std::clamp(glm::dot(a, b), -1.0f, 1.0f);
    return std::acos(c) * 180.0f / std::numbers::pi_v<float>;
}

float horizontal_speed(const game::PlayerState& s) { return std::hypot(s.velocity.x, s.velocity.z); }

// -1 left alone, 1 right alone, 0 neither or both.
int strafe_of(const game::PlayerInput& input) {
    if (input.left == input.right) return 0;
    return input.left ? -1 : 1;
}

float wrapped(float radians) {
    constexpr float PI = std::numbers::pi_v<float>;
    return std::remainder(radians, 2.0f * PI);
}

}  // namespace

void GameServer::stats_count_shot(PlayerId shooter, const game::weapon::WeaponDef& weapon, float speed) {
    stats_maybe_open_match();
    RoundAccum* round = stats_round_accum_of(shooter);
    AimAccum* aim = stats_aim_accum_of(shooter);
    if (!round || !aim) return;
    round->weapon_fired[static_cast<std::uint8_t>(weapon.weapon_type)] += 1;

    const std::uint64_t now = game_state.tick;
    SprayState& spray = stats_recorder.spray[shooter];
    const auto gap = static_cast<std::uint64_t>(std::ceil(SPRAY_GAP_TICKS / std::max(weapon.fire_rate, MIN_FIRE_RATE)));
    spray.shots = spray.shots > 0 && now >= spray.last_shot_tick && now - spray.last_shot_tick <= gap ? spray.shots + 1 : 1;
    spray.last_shot_tick = now;
    if (spray.shots >= SPRAY_FROM_SHOT) aim->shots_spray += 1;

    if (speed < SET_SPEED) {
        aim->shots_set += 1;
        const auto history = stats_recorder.pose_history.find(shooter);
        if (history != stats_recorder.pose_history.end()) {
            for (auto it = history->second.rbegin(); it != history->second.rend(); ++it) {
                if (now < it->tick || now - it->tick < FAST_STOP_LOOKBACK_TICKS) continue;
                if (it->speed > FAST_STOP_SPEED) aim->fast_stop_shots += 1;
                break;
            }
        }
    }
}

void GameServer::stats_count_enemy_damage(PlayerId attacker, PlayerId victim, const msg::KillType& kind, float damage,
                                          msg::Hitbox hitbox) {
    RoundAccum* round = stats_round_accum_of(attacker);
    if (!round) return;
    round->damage += damage;
    if (std::holds_alternative<msg::KillType::Grenade>(kind)) {
        round->utility_damage += damage;
        return;
    }
    const auto* weapon = std::get_if<msg::KillType::Weapon>(&kind);
    if (!weapon) return;
    round->weapon_hits[weapon->weapon_id] += 1;
    round->weapon_damage[weapon->weapon_id] += damage;

    AimAccum& aim = *stats_aim_accum_of(attacker);
    switch (hitbox) {
        case msg::Hitbox::Head: aim.hits_head += 1; break;
        case msg::Hitbox::Chest:
        case msg::Hitbox::Stomach: aim.hits_body += 1; break;
        default: aim.hits_limb += 1; break;
    }
    const std::uint64_t now = game_state.tick;
    if (const auto spray = stats_recorder.spray.find(attacker);
        spray != stats_recorder.spray.end() && spray->second.last_shot_tick == now &&
        spray->second.shots >= SPRAY_FROM_SHOT)
        aim.hits_spray += 1;

    EngageState& engage = stats_recorder.engagements[{attacker, victim}];
    if (engage.damaged) return;
    engage.damaged = true;
    engage.first_damage_tick = now;
    if (!engage.visible) return;
    const double ms = static_cast<double>(now > engage.exposed_tick ? now - engage.exposed_tick : 0) /
                      TICKS_PER_SECOND * 1000.0;
    if (ms > MAX_TTD_MS) return;
    aim.ttd_ms_sum += ms;
    aim.ttd_ms_sumsq += ms * ms;
    aim.ttd_samples += 1;
    if (engage.offangle_deg >= OFF_ANGLE_DEGREES) {
        aim.ttd_offangle_ms_sum += ms;
        aim.ttd_offangle_ms_sumsq += ms * ms;
        aim.ttd_offangle_samples += 1;
    }
}

void GameServer::stats_count_wallbang_kill(PlayerId attacker) {
    if (AimAccum* aim = stats_aim_accum_of(attacker)) aim->wallbang_kills += 1;
}

void GameServer::stats_watch_input(PlayerId player, const game::PlayerInput& input, bool grounded, float yaw) {
    if (!stats_recorder.match_open) return;
    InputWatch& w = stats_recorder.input_watch[player];
    const int strafe = strafe_of(input);
    if (strafe != 0) {
        if (w.last_strafe != 0 && strafe != w.last_strafe) {
            w.strafe_flips += 1;
            if (w.previous_frame_strafe == w.last_strafe) w.perfect_strafe_flips += 1;
        }
        w.last_strafe = strafe;
    }
    w.previous_frame_strafe = strafe;

    if (input.jump && !w.last_jump && grounded) {
        w.bhop_jumps += 1;
        if (!w.last_grounded) w.perfect_bhop_jumps += 1;
    }
    w.last_jump = input.jump;
    w.last_grounded = grounded;

    if (w.last_yaw) {
        const float step = wrapped(yaw - *w.last_yaw);
        if (step != 0.0f) {
            w.yaw_move_frames += 1;
            if (step == w.last_yaw_step) w.yaw_repeat_frames += 1;
        }
        w.last_yaw_step = step;
    }
    w.last_yaw = yaw;
}

void GameServer::stats_aim_tick() {
    StatsRecorder& r = stats_recorder;
    const std::uint64_t now = game_state.tick;
    for (const auto& [id, sp] : server_players) {
        const auto* p = game_state.get_player(id);
        if (!p || !p->is_alive || p->team == Team::Spectator) continue;
        const float speed = horizontal_speed(sp.state);
        auto& history = r.pose_history[id];
        history.push_back(aim_telemetry::PoseSample{now, sp.state.yaw, sp.state.pitch, speed});
        while (history.size() > POSE_SAMPLES_KEPT) history.pop_front();
        if (AimAccum* aim = stats_aim_accum_of(id)) {
            aim->peak_speed = std::max(aim->peak_speed, speed);
            if (speed > SPEEDY_SPEED) aim->speedy_ticks += 1;
        }
    }
    for (const auto& [attacker, sp] : server_players) {
        const auto* a = game_state.get_player(attacker);
        AimAccum* aim = stats_aim_accum_of(attacker);
        if (!a || !a->is_alive || !aim) continue;
        const auto eye = eye_point_of(attacker);
        if (!eye || !std::isfinite(sp.state.yaw) || !std::isfinite(sp.state.pitch)) continue;
        const glm::vec3 view = sp.state.forward_vector();
        for (const auto& [target, t] : game_state.players) {
            if (target == attacker || !t.is_alive || t.team == a->team || t.team == Team::Spectator) continue;
            const auto target_eye = eye_point_of(target);
            if (!target_eye) continue;
            const glm::vec3 to_target = *target_eye - *eye;
            const float distance = glm::length(to_target);
            if (!(distance > 0.01f) || distance > SIGHT_RANGE) continue;
            const glm::vec3 direction = to_target / distance;
            const bool visible = !game::scene_util::raycast_scene_blocked(scene.graph, game::WorldPos(*eye),
                                                                          game::WorldVec(direction), distance);
            const float off = degrees_between(view, direction);
            EngageState& e = r.engagements[{attacker, target}];
            if (visible && !e.visible) {
                aim->exposures += 1;
                if (e.hidden_tick && now - *e.hidden_tick <= QUICK_REPEEK_TICKS) aim->quick_repeeks += 1;
                aim->crosshair_deg_sum += off;
                aim->crosshair_samples += 1;
                if (e.hidden_off_deg) {
                    aim->preaim_deg_sum += *e.hidden_off_deg;
                    aim->preaim_samples += 1;
                }
                e.exposed_tick = now;
                e.offangle_deg = off;
                // A damage taken before the first sample belongs to this sighting.
                if (e.hidden_off_deg) e.damaged = false;
            } else if (!visible) {
                if (e.visible) e.hidden_tick = now;
                e.hidden_off_deg = off;
                aim->occluded_ticks += 1;
                if (off < WALL_AIM_DEGREES) aim->wallaim_ticks += 1;
            }
            e.visible = visible;
        }
    }
}

}  // namespace server
