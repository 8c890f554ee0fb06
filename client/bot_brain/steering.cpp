// How the bot adjusts its movement keys: around walls and ledges, away from
// teammates and stuck spots, and how it notices that it is stuck.
#include <algorithm>
#include <cmath>

#include "client/bot_brain/bot_brain.hpp"
#include "client/bot_brain/bot_geometry.hpp"
#include "client/bot_brain/bot_roll.hpp"
#include "client/bot_brain/bot_view.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

// Turns probe readings around the bot into changes to its movement keys and keeps the stuck state
// behind them. Probes form a ring of 16 slots, with 0 ahead, 4 right, 8 behind and 12 left.
// plan_movement drops keys that lead into blocked slots and picks a detour, while
// apply_teammate_separation presses keys for spacing and spawn spread. detect_stuck samples
// progress and records a hotspot, which apply_teammate_separation reads on later calls until its
// time runs out.
constexpr std::string_view LOG_STEERING = "client::bot_brain::execution";

using namespace bot_geometry;

std::optional<glm::vec2> goal_direction(const BotContext& ctx) {
    if (!ctx.goal_flow) return std::nullopt;
    const glm::vec2 g = flat(glm::vec3(*ctx.goal_flow));
    // Written as a negated comparison so that a NaN flow is rejected along with one shorter than
    // 0.01, which could not be normalized.
    if (!(g.x * g.x + g.y * g.y > 1e-4f)) return std::nullopt;
    return glm::normalize(g);
}

// A missing probe counts as open, but a slot marked dangerous is blocked at any distance. The mask
// wraps k onto the ring, so 16 reads slot 0.
bool probe_blocked(const BotContext& ctx, int k) {
    k &= 15;
    if (bot_view::danger(ctx, k)) return true;
    const auto d = bot_view::probe(ctx, k);
    if (!d || *d >= 2.5f) return false;
    // Walls close to the goal route are tolerated, or the bot could never pass a tight doorway.
    // With the goal straight ahead, a wall at 1.5 m leaves the slot open, while one at 1.0 m
    // blocks it unless the flow asks for a jump.
    if (const auto g = goal_direction(ctx); g && glm::dot(*g, probe_dir(ctx.yaw, k)) >= 0.8f)
        if (*d >= 1.2f || ctx.goal_flow_action == FlowAction::Jump) return false;
    return true;
}

}  // namespace

void BotBrain::plan_movement(const BotContext& ctx, game::PlayerInput& input) {
    const float l = bot_view::probe_or(ctx, 12, ABSENT_PROBE_M);
    const float r = bot_view::probe_or(ctx, 4, ABSENT_PROBE_M);
    if (input.left && probe_blocked(ctx, 12)) input.left = false;
    if (input.right && probe_blocked(ctx, 4)) input.right = false;

    // Runs on each call, even without forward pressed, so an old detour expires by time and not by
    // use.
    if (plan_commit_hold_ticks > 0) plan_commit_hold_ticks -= 1;
    const bool commit_expired = plan_commit_hold_ticks == 0;
    if (comfort_strafe_hold_ticks > 0) comfort_strafe_hold_ticks -= 1;

    if (input.forward) {
        if (probe_blocked(ctx, 0)) {
            input.forward = false;
            std::optional<int> slot;
            // Keeping the earlier detour while it is open and unexpired stops the bot from
            // flipping between two slots that score nearly the same.
            if (plan_commit_slot && !commit_expired && !probe_blocked(ctx, int(*plan_commit_slot)))
                slot = int(*plan_commit_slot);
            if (!slot) {
                float best = -1.0f;
                for (int k = 0; k < 16; ++k) {
                    if (probe_blocked(ctx, k)) continue;
                    const float c = std::cos(float(k) * PROBE_STEP_RAD);
                    // Reach is weighted by how far the slot turns away from ahead. A 4 m slot near
                    // the front scores 4.0, a 7 m slot at the side 3.5 and a 10 m slot behind 1.0.
                    // Ties keep the lower slot, which favours the right.
                    const float w = c > 0.5f ? 1.0f : c > -0.1f ? 0.5f : 0.1f;
                    const float score = std::min(bot_view::probe_or(ctx, k, 10.0f), 10.0f) * w;
                    if (score > best) {
                        best = score;
                        slot = k;
                    }
                }
                // With each slot blocked, slot 8 is blocked too, so the backward check at the end
                // clears this key again and the bot stands still.
                if (!slot) {
                    input.backward = true;
                    plan_commit_slot.reset();
                } else {
                    plan_commit_slot = std::uint64_t(*slot);
                    plan_commit_hold_ticks = 70;
                }
            }
            if (slot) {
                const float s = std::sin(float(*slot) * PROBE_STEP_RAD);
                const float c = std::cos(float(*slot) * PROBE_STEP_RAD);
                // The 0.3 thresholds let a diagonal slot press two keys: slot 2 gives forward and
                // right, slot 4 only right.
                if (c > 0.3f) input.forward = true;
                if (c < -0.3f) input.backward = true;
                if (s > 0.3f) input.right = true;
                if (s < -0.3f) input.left = true;
                wander_yaw_delta = std::clamp(0.1f * s, -0.12f, 0.12f);
            }
        } else {
            plan_commit_slot.reset();
        }
    }

    const bool drop = ctx.goal_flow_action == FlowAction::Drop;
    const bool jump = ctx.goal_flow_action == FlowAction::Jump;
    if (drop || jump) comfort_strafe_hold_ticks = 0;
    // Pulses the key, two ticks down and two ticks up, instead of holding it.
    if (jump && ctx.is_grounded && input.forward) input.jump = (tick & 2) == 0;
    // Keeps some distance from a wall on one side. With 2 m on the left and 4 m on the right it
    // steps right and holds that choice, so small changes in the readings don't make it weave. A
    // drop skips this, to stay lined up with the ledge.
    if (!drop && input.forward && !input.left && !input.right) {
        if (comfort_strafe_hold_ticks > 0) {
            const int side = comfort_strafe_right ? 4 : 12;
            if (probe_blocked(ctx, side))
                comfort_strafe_hold_ticks = 0;
            else
                (comfort_strafe_right ? input.right : input.left) = true;
        } else if (l < 3.5f && l + 1.0f < r && !probe_blocked(ctx, 4)) {
            input.right = true;
            comfort_strafe_right = true;
            comfort_strafe_hold_ticks = 70;
        } else if (r < 3.5f && r + 1.0f < l && !probe_blocked(ctx, 12)) {
            input.left = true;
            comfort_strafe_right = false;
            comfort_strafe_hold_ticks = 70;
        }
    }

    if (input.backward && probe_blocked(ctx, 8)) {
        input.backward = false;
        if (!probe_blocked(ctx, 4) && l <= r)
            input.right = true;
        else if (!probe_blocked(ctx, 12))
            input.left = true;
    }
}

void BotBrain::apply_teammate_separation(const BotContext& ctx, game::PlayerInput& input) {
    const glm::vec3 pos(ctx.position);
    const glm::vec2 f = facing(ctx.yaw);
    const glm::vec2 r = right_of(ctx.yaw);
    glm::vec2 sum(0.0f);
    for (const auto* p : bot_view::remotes_by_id(ctx)) {
        if (!p->is_alive || p->team != ctx.team) continue;
        const glm::vec2 off = flat(glm::vec3(p->position) - pos);
        const float d2 = glm::dot(off, off);
        // The lower bound avoids dividing by zero when two players share a spot; the upper one is
        // 8 m squared, where the push fades to nothing.
        if (d2 < 1e-4f || d2 > 64.0f) continue;
        const float d = std::sqrt(d2);
        const glm::vec2 u = off / d;
        if (glm::dot(u, f) < -0.1f) continue;
        sum += -(1.0f - d / 8.0f) * u;
    }
    // Smoothing carries over between calls. A teammate 4 m to the right gives -0.5, so the first
    // call moves the value from 0 to -0.09, just past the threshold for stepping left.
    separation_lateral_smoothed += (glm::dot(sum, r) - separation_lateral_smoothed) * 0.18f;
    if (separation_lateral_smoothed > 0.08f && !input.left) input.right = true;
    if (separation_lateral_smoothed < -0.08f && !input.right) input.left = true;

    // A changed life_started_tick marks a new life, so the anchor is taken once per life, at the
    // first position seen here.
    if (spawn_anchor_life != life_started_tick) {
        spawn_anchor = pos;
        spawn_anchor_life = life_started_tick;
    }
    const float t = float(ticks_since(tick, life_started_tick)) / 192.0f;
    if (t <= 5.0f && flat_dist(spawn_anchor, pos) <= 12.0f) {
        const glm::vec2 a = unit(flat(pos - spawn_anchor), 0.001f).value_or(f);
        if (glm::dot(a, f) > 0.2f) input.forward = true;
        // True for the first 720 ticks of a life. Odd and even seeds drift to opposite sides,
        // which fans a group out, until the bot is far enough to its side of the anchor.
        if (1.0f - t / 5.0f > 0.25f) {
            if (personality_seed % 2 == 0 && glm::dot(a, r) < 0.3f) input.right = true;
            if (personality_seed % 2 == 1 && glm::dot(a, r) > -0.3f) input.left = true;
        }
    }

    if (stuck_hotspot_ttl > 0.0f) {
        const float d = flat_dist(stuck_hotspot, pos);
        if (d >= 0.001f && d <= 5.0f) {
            const glm::vec2 a = flat(pos - stuck_hotspot) / d;
            const float side = glm::dot(a, -r);
            if (side > 0.12f) {
                input.right = true;
                input.left = false;
            } else if (side < -0.12f) {
                input.left = true;
                input.right = false;
            }
            // Here a points from the hotspot to the bot, so a value below -0.5 means the bot is
            // facing back towards it.
            if (glm::dot(a, f) < -0.5f) input.forward = false;
        }
    }
}

void BotBrain::detect_stuck(const BotContext& ctx) {
    const glm::vec3 pos(ctx.position);
    bool applies = false;
    switch (current_action) {
        case BotAction::Wander:
        case BotAction::Chase:
        case BotAction::Retreat: applies = true; break;
        case BotAction::Plant: applies = !bot_view::in_bomb_zone(ctx); break;
        case BotAction::Defuse: applies = glm::distance(pos, glm::vec3(ctx.bomb_position)) >= 2.0f; break;
        case BotAction::PickUpBomb: applies = glm::distance(pos, glm::vec3(ctx.dropped_bomb_position)) >= 1.5f; break;
        default: break;
    }
    // An action that may rightly stand still restarts both samples; otherwise the time spent
    // waiting would count as being stuck once movement resumes.
    if (!applies) {
        stuck_sample_pos = stuck_orbit_sample_pos = pos;
        stuck_check_timer = 1.5f;
        stuck_orbit_timer = 3.0f;
        return;
    }
    run_down(stuck_hotspot_ttl);
    bool orbiting = false;
    stuck_orbit_timer -= TICK_SEC;
    // Catches circling that the short check misses: 2.2 m covered in one 1.5 s window passes, but
    // ending within 2.5 m of the 3 s sample does not. The result is local, so it counts only if
    // the short check falls due on the same call.
    if (stuck_orbit_timer <= 0.0f) {
        orbiting = glm::distance(pos, stuck_orbit_sample_pos) < 2.5f;
        stuck_orbit_sample_pos = pos;
        stuck_orbit_timer = 3.0f;
    }
    stuck_check_timer -= TICK_SEC;
    if (stuck_check_timer > 0.0f) return;
    const float moved = glm::distance(pos, stuck_sample_pos);
    if (unstick_timer <= 0.0f && (moved < 2.0f || orbiting)) {
        const std::uint32_t before = stuck_count;
        stuck_count += 1;
        float duration = 1.5f;
        // Getting stuck again within 3 m of a live hotspot doubles the escape time and keeps the
        // old centre; elsewhere the hotspot moves here.
        if (stuck_hotspot_ttl > 0.0f && glm::distance(stuck_hotspot, pos) <= 3.0f)
            duration = 3.0f;
        else
            stuck_hotspot = pos;
        unstick_timer = duration;
        stuck_hotspot_ttl = 4.0f;
        // The base turn is 45 degrees while the earlier count is 0 or 1, and 90 degrees from then
        // on.
        const float b = before <= 1 ? 0.7853982f : 1.5707964f;
        const float turn = b * (1.0f + bot_roll::roll(tick, bot_roll::STUCK_TURN));
        unstick_strafe_right = bot_roll::roll(tick, bot_roll::UNSTICK_SIDE) > 0.5f;
        const bool right_open = bot_view::probe_or(ctx, 4, ABSENT_PROBE_M) > bot_view::probe_or(ctx, 12, ABSENT_PROBE_M);
        // Splits the turn into 288 equal steps, signed towards the side with the longer probe.
        unstick_yaw_delta = right_open ? turn / 288.0f : -turn / 288.0f;
        quarn::log::info(LOG_STEERING, "[BOT] Stuck! dist={:.2f} count={} turn={:.0f}°", moved, stuck_count,
                         turn * 57.29578f);
    } else if (moved >= 2.0f && stuck_count > 0) {
        stuck_count -= 1;
    }
    stuck_sample_pos = pos;
    stuck_check_timer = 1.5f;
}

}  // namespace client
