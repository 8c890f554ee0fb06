// Where the bot looks: the aim source by priority and a critically damped
// chase of its point, disturbed by jitter, overshoot and path drift.
#include <algorithm>
#include <cmath>
#include <limits>

#include "client/bot_brain/bot_brain.hpp"
#include "client/bot_brain/bot_geometry.hpp"
#include "client/bot_brain/bot_view.hpp"

namespace client {
namespace {

using namespace bot_geometry;

constexpr float DAMPING = 0.9011927f;
constexpr float AIM_RATE = 20.0f;

// The new angle and the angular velocity to carry into the next step.
struct Follow {
    float out;
    float vel;
};

// One damped step from `cur` toward `target` with the step limit `limit`.
Follow damped_step(float cur, float target, float vel, float limit, bool wrapped) {
    // The error points from the target to the current angle. For yaw it is wrapped, so the chase
    // takes the short way round.
    float e = cur - target;
    if (wrapped) e = wrap(e);
    const float c = std::clamp(e, -limit, limit);
    // The step chases a point at most limit away, which caps the speed on large turns. From 0
    // toward 1 with limit 0.1 and no velocity, c is -0.1, base is 0.1, and the angle moves only to
    // about 0.0005 while the velocity rises to about 0.19.
    const float base = cur - c;
    // The step is a fixed 1/192 and takes no frame time, so the turning speed depends on how often
    // this is called.
    const float t = (vel + AIM_RATE * c) / 192.0f;
    Follow f{base + (c + t) * DAMPING, (vel - AIM_RATE * t) * DAMPING};
    const float past = f.out - target;
    const float before = target - base;
    if (past != 0.0f && before != 0.0f && std::signbit(past) == std::signbit(before) && std::abs(past) > std::abs(before))
        f = {target, 0.0f};
    return f;
}

// Plain yaw and pitch from the eye toward a point.
std::pair<float, float> angles_to(glm::vec3 from, glm::vec3 point) {
    // Yaw is 0 along +z and grows toward +x, so a point straight along +x gives a quarter turn.
    // Pitch is positive downward, hence the minus on y.
    const glm::vec3 d = point - from;
    return {std::atan2(d.x, d.z), std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z))};
}

}  // namespace

// Disturbs the plain angles, moves each axis one damped step and returns the change in input units
// of 0.002 radians, with yaw negated: a yaw step of 0.01 returns -5. It stores the new velocities,
// so each call advances the chase.
glm::vec2 BotBrain::compute_aim_toward(const BotContext& ctx, glm::vec3 point) {
    const auto [plain_yaw, plain_pitch] = angles_to(bot_view::eye(ctx), point);
    const float k = flinch_timer_sec > 0.0f ? 3.0f : 1.0f;
    // The overshoot fades evenly to nothing over the 0.11 that trigger_aim_overshoot sets; with
    // 0.055 left it counts half.
    const float o = std::min(1.0f, std::max(0.0f, overshoot_timer / 0.11f));
    // Path drift and wall repulsion bend the view only on the move. While holding, working on the
    // bomb or seeing the target they would pull the aim off its point.
    const bool steady = current_action == BotAction::HoldAngle || current_action == BotAction::Plant ||
                        current_action == BotAction::Defuse || (target_id && ctx.target_visible);
    const float drift = steady ? 0.0f : path_drift_current + wall_repulsion_smoothed;
    const float target_yaw = plain_yaw + k * aim_jitter_yaw + o * overshoot_yaw + drift;
    const float target_pitch = plain_pitch + k * aim_jitter_pitch + o * overshoot_pitch;

    const float s = tracking_lag_timer > 0.0f ? 0.35f : 1.0f;
    // The cap of 1.5 is reached at skill 0 already (0.55 * 3.5 = 1.925), so skill shows only while
    // tracking lags: 1.225 at skill 1 against about 0.67 at skill 0.
    const float m = std::min(1.5f, (0.55f + 0.45f * skill) * 3.5f * s);
    const float limit = 0.1f * m;

    const Follow yaw_step = damped_step(ctx.yaw, target_yaw, aim_vel_yaw, limit, true);
    aim_vel_yaw = yaw_step.vel;
    const Follow pitch_step = damped_step(ctx.pitch, target_pitch, aim_vel_pitch, limit, false);
    aim_vel_pitch = pitch_step.vel;
    return {wrap(yaw_step.out - ctx.yaw) / -0.002f, (pitch_step.out - ctx.pitch) / 0.002f};
}

// Takes the first point there is: the smoothed target, the chosen source, then the enemy centroid.
// With none of them the wander turn is returned directly, without damping or jitter.
glm::vec2 BotBrain::compute_aim_delta(const BotContext& ctx) {
    std::optional<glm::vec3> p = smoothed_aim_target;
    if (!p)
        if (const auto src = effective_aim_source(ctx)) p = src->pos;
    if (!p) p = enemy_centroid;
    if (!p) return {wander_yaw_delta / -0.002f, 0.0f};
    float q = 1.0f;
    // Lead and lead error shrink with distance: full up to 10, half at 20, and never below 0.15.
    // Without a living target they apply in full.
    if (const auto h = aim_target_horiz_dist(ctx)) q = std::clamp(10.0f / std::max(*h, 1.0f), 0.15f, 1.0f);
    return compute_aim_toward(ctx, *p + q * (0.08f * target_velocity + lead_error));
}

// The first test that succeeds wins, so the order of the tests is the priority and moving one
// changes behaviour. Positions taken from hits and sounds are raised by 1.55 so that the bot does
// not look at the ground.
std::optional<AimSource> BotBrain::effective_aim_source(const BotContext& ctx) const {
    const glm::vec3 pos(ctx.position);
    const glm::vec3 raise(0.0f, 1.55f, 0.0f);
    if (kill_confirm_timer_sec > 0.0f && kill_confirm_pos) return AimSource{AimSourceKind::KillConfirm, *kill_confirm_pos};
    const auto tp = get_target_pos(ctx);
    if (tp && ctx.target_visible) return AimSource{AimSourceKind::VisibleTarget, *tp};
    // A fresh hit: the newest, a later entry winning a tie.
    const DamageSource* fresh = nullptr;
    for (const DamageSource& s : damage_sources)
        if (ticks_since(tick, s.tick_observed) <= 288 && (!fresh || s.tick_observed >= fresh->tick_observed))
            fresh = &s;
    if (fresh) return AimSource{AimSourceKind::DangerSpot, fresh->pos + raise};
    // The last known point is carried along the target's velocity for at most 0.2 s: at a speed of
    // 5 it moves no more than 1, however long the target stays hidden.
    if (los_lost_timer < 3.0f && last_known_target_pos)
        return AimSource{AimSourceKind::LastKnown,
                         *last_known_target_pos + target_velocity * std::min(los_lost_timer, 0.2f)};
    const SightingEntry* heard = nullptr;
    for (const auto& [id, entry] : sightings)
        if (entry.heard && (!heard || entry.sighting.tick_observed > heard->sighting.tick_observed)) heard = &entry;
    if (heard) return AimSource{AimSourceKind::HeardSighting, heard->sighting.pos + raise};
    const glm::vec2 f = facing(ctx.yaw);
    const DamageSource* ahead = nullptr;
    // Older hits count here without an age limit, but only when near and roughly ahead, so an old
    // hit does not turn the bot around.
    for (const DamageSource& s : damage_sources) {
        const auto to = unit(flat(s.pos - pos));
        if (flat_dist(s.pos, pos) > 30.0f || !to || glm::dot(*to, f) < 0.25f) continue;
        if (!ahead || s.tick_observed > ahead->tick_observed) ahead = &s;
    }
    if (ahead) return AimSource{AimSourceKind::DangerSpot, ahead->pos + raise};
    // An opening: a probe much longer than its neighbours.
    int best_k = -1;
    float best_score = -std::numeric_limits<float>::infinity();
    for (int k = 0; k < 16; ++k) {
        const auto d = bot_view::probe(ctx, k);
        if (!d || *d < 6.0f) continue;
        // The sixteen probes form a ring, and k + 15 is the neighbour before k without going
        // negative. A probe of 12 between 6 and 8 has an excess of 5, which scores 5 straight
        // ahead and 2.5 at a right angle.
        const float excess = *d - (bot_view::probe_or(ctx, k + 15, 10.0f) + bot_view::probe_or(ctx, k + 1, 10.0f)) / 2.0f;
        const float c = glm::dot(probe_dir(ctx.yaw, k), f);
        if (excess < 3.5f || c < -0.37f) continue;
        const float score = (std::max(c, 0.0f) * 0.5f + 0.5f) * excess;
        if (score > best_score) {
            best_score = score;
            best_k = k;
        }
    }
    if (best_k >= 0) {
        const glm::vec2 dir = probe_dir(ctx.yaw, best_k);
        // The point lies 6 out, no farther than the shortest probe accepted above.
        return AimSource{AimSourceKind::Opening, pos + 6.0f * glm::vec3(dir.x, 0.0f, dir.y) + raise};
    }
    const glm::vec3 flow = smoothed_flow_direction;
    if (glm::length(flow) > 0.2f) return AimSource{AimSourceKind::FlowAhead, pos + 10.0f * glm::normalize(flow) + raise};
    if (const auto watch = best_perpendicular_watch(ctx)) return AimSource{AimSourceKind::Watch, *watch};
    if (const auto b = entrance_hold_bearing(ctx))
        return AimSource{AimSourceKind::Watch, pos + glm::vec3(10.0f * std::sin(*b), 1.5f, 10.0f * std::cos(*b))};
    // A living target that is out of sight is used only when nothing else gave a direction.
    if (tp) return AimSource{AimSourceKind::LastKnown, *tp};
    return std::nullopt;
}

std::optional<float> BotBrain::aim_target_horiz_dist(const BotContext& ctx) const {
    if (!target_id) return std::nullopt;
    const auto* p = bot_view::remote(ctx, *target_id);
    if (!p || !p->is_alive) return std::nullopt;
    return flat_dist(glm::vec3(p->position), glm::vec3(ctx.position));
}

float BotBrain::aim_error(const BotContext& ctx) const {
    const auto tp = get_target_pos(ctx);
    // The largest float makes a test against a tolerance fail when there is nothing to aim at.
    if (!tp) return std::numeric_limits<float>::max();
    const auto [yaw, pitch] = angles_to(bot_view::eye(ctx), *tp);
    const float dy = wrap(yaw - ctx.yaw);
    const float dp = pitch - ctx.pitch;
    return std::sqrt(dy * dy + dp * dp);
}

// The allowed angle narrows with distance to keep about the same width at the target: 0.0616 at
// 10. Nearer than about 5.1, or without a living target, it stays at 0.12.
float BotBrain::aim_tolerance(const BotContext& ctx) const {
    const auto h = aim_target_horiz_dist(ctx);
    return h && *h > 0.5f ? std::min(0.12f, 0.616f / *h) : 0.12f;
}

float BotBrain::settle_need(const BotContext& ctx) const {
    const auto h = aim_target_horiz_dist(ctx);
    if (!h) return trigger_pull_base;
    // Adds 0.01 for each unit of distance beyond 10, up to 0.4 at 50.
    return trigger_pull_base + std::min(0.4f, std::max(0.0f, *h - 10.0f) * 0.01f);
}

void BotBrain::trigger_aim_overshoot(const BotContext& ctx) {
    const auto tp = get_target_pos(ctx);
    if (!tp) return;
    const auto [yaw, pitch] = angles_to(bot_view::eye(ctx), *tp);
    // Nine percent of the remaining turn, with the same sign, so the aim is drawn past the target:
    // a turn of 1 radian overshoots by 0.09.
    overshoot_yaw = std::clamp(0.09f * wrap(yaw - ctx.yaw), -0.22f, 0.22f);
    overshoot_pitch = std::clamp(0.09f * (pitch - ctx.pitch), -0.22f, 0.22f);
    overshoot_timer = 0.11f;
}

// Facing a wall within 4, looks along the open side instead. A side needs a probe of at least 7;
// when both have it the longer wins, and a difference below 1 gives no answer, which avoids
// flipping between near-equal sides.
std::optional<glm::vec3> BotBrain::best_perpendicular_watch(const BotContext& ctx) const {
    const auto front = bot_view::probe(ctx, 0);
    if (!front || *front > 4.0f) return std::nullopt;
    const float r = bot_view::probe_or(ctx, 4, ABSENT_PROBE_M);
    const float l = bot_view::probe_or(ctx, 12, ABSENT_PROBE_M);
    const glm::vec2 right = right_of(ctx.yaw);
    glm::vec2 side;
    if (r < 7.0f && l < 7.0f) return std::nullopt;
    if (r < 7.0f) side = -right;
    else if (l < 7.0f) side = right;
    else if (std::abs(r - l) < 1.0f) return std::nullopt;
    else side = r > l ? right : -right;
    return glm::vec3(ctx.position) + 6.0f * glm::vec3(side.x, 0.0f, side.y) + glm::vec3(0.0f, 1.55f, 0.0f);
}

// Picks the direction enemies are likeliest to come from, falling back step by step to the current
// facing, then returns the bearing of the open probe closest to it.
std::optional<float> BotBrain::entrance_hold_bearing(const BotContext& ctx) const {
    const glm::vec3 pos(ctx.position);
    const auto toward = [&](const std::optional<glm::vec3>& p) -> std::optional<glm::vec2> {
        if (!p || flat_dist(*p, pos) <= 0.5f) return std::nullopt;
        return unit(flat(*p - pos));
    };
    std::optional<glm::vec2> u = toward(last_known_target_pos);
    if (!u && ctx.enemy_spawn_dir) {
        const glm::vec2 s = flat(glm::vec3(*ctx.enemy_spawn_dir));
        if (glm::length(s) > 0.1f) u = glm::normalize(s);
    }
    if (!u) u = toward(enemy_centroid);
    if (!u && ctx.objective_pos) u = toward(glm::vec3(*ctx.objective_pos));
    if (!u) u = facing(ctx.yaw);
    int best_k = -1;
    float best = -std::numeric_limits<float>::infinity();
    for (int k = 0; k < 16; ++k) {
        const auto d = bot_view::probe(ctx, k);
        // A missing probe counts as open here, while the search for an opening skips it. If all
        // sixteen are 5 or shorter there is no bearing.
        if (d && *d <= 5.0f) continue;
        const float dot = glm::dot(probe_dir(ctx.yaw, k), *u);
        if (dot > best) {
            best = dot;
            best_k = k;
        }
    }
    if (best_k < 0) return std::nullopt;
    const glm::vec2 dir = probe_dir(ctx.yaw, best_k);
    return std::atan2(dir.x, dir.y);
}

std::optional<float> BotBrain::hold_anchor_bearing(const BotContext& ctx) const {
    if (ctx.objective_pos && glm::distance(glm::vec3(*ctx.objective_pos), glm::vec3(ctx.position)) <= 8.0f &&
        ctx.enemy_spawn_dir) {
        const glm::vec3 s(*ctx.enemy_spawn_dir);
        // A direction with no horizontal part is passed over, since atan2 of two zeros would give
        // a bearing of 0 that means nothing.
        if (std::abs(s.x) >= 1e-6f || std::abs(s.z) >= 1e-6f) return std::atan2(s.x, s.z);
    }
    return entrance_hold_bearing(ctx);
}

}  // namespace client
