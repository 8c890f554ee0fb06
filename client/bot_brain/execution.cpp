// Carrying out the chosen action: keys, aim and steering per action, the
// fight footwork and burst timing, the scanning hold and the bomb.
#include <algorithm>
#include <cmath>

#include "client/bot_brain/bot_brain.hpp"
#include "client/bot_brain/bot_geometry.hpp"
#include "client/bot_brain/bot_roll.hpp"
#include "client/bot_brain/bot_view.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/names.hpp"

namespace client {
namespace {

constexpr std::string_view LOG_EXECUTION = "client::bot_brain::execution";

using namespace bot_geometry;
using game::weapon::WeaponType;

struct Bands {
    float too_close;
    float too_far;
};

// An absent type, or one without a case, gets the same bands as a rifle.
Bands engage_bands(std::optional<WeaponType> type) {
    if (!type) return {5.2f, 31.5f};
    switch (*type) {
        case WeaponType::Pistol:
        case WeaponType::BigPistol: return {3.2f, 21.5f};
        case WeaponType::SMG: return {2.2f, 15.5f};
        case WeaponType::Shotgun: return {1.2f, 9.5f};
        case WeaponType::Rifle: return {5.2f, 31.5f};
        case WeaponType::Sniper: return {17.2f, 61.5f};
        default: return {5.2f, 31.5f};
    }
}

// Nothing is requested during a switch or when the wanted slot is already in hand. A primary
// marked dry in think counts as no primary, so slot 2 is asked for.
void choose_weapon(const BotBrain& b, const BotContext& ctx, game::PlayerInput& in) {
    if (ctx.switching) return;
    const std::uint8_t want = ctx.has_primary && !b.primary_known_dry ? 1 : 2;
    if (want != ctx.weapon_slot) in.weapon_slot = want;
}

// A remembered target or a threat within 12 m is enough. Otherwise this looks for a blocked front
// with an opening in slot 4 or 12: a front probe of 1.2 with slot 4 at 8.0 gives true. A side
// without a reading counts as open, but a front without a reading does not count as blocked.
bool cautious(const BotBrain& b, const BotContext& ctx) {
    if (b.last_known_target_pos || b.threat_within(ctx, 12.0f)) return true;
    const auto front = bot_view::probe(ctx, 0);
    const auto side_open = [&](int k) {
        const auto d = bot_view::probe(ctx, k);
        return !d || *d >= 7.0f;
    };
    return front && *front <= 1.5f && (side_open(4) || side_open(12));
}

void apply_caution(const BotBrain& b, const BotContext& ctx, game::PlayerInput& in) {
    in.walk = true;
    if (b.threat_within(ctx, 6.0f)) in.crouch = true;
}

// Toward the goal, or along the smoothed flow while the goal is far.
glm::vec3 flow_aim_point(const BotBrain& b, const BotContext& ctx, glm::vec3 goal) {
    const glm::vec3 pos(ctx.position);
    // The length check also keeps normalize away from a near-zero vector, which
    // smoothed_flow_direction becomes when think has no flow to ease toward. The point lies 10 m
    // along the flow, so the aim stays steady instead of chasing a point at the bot's feet.
    if (glm::distance(goal, pos) > 6.0f && glm::length(b.smoothed_flow_direction) > 0.2f)
        return pos + 10.0f * glm::normalize(b.smoothed_flow_direction) + glm::vec3(0.0f, 1.55f, 0.0f);
    return goal;
}

// One step of a burst: the button goes down at most once every 4 ticks.
void burst_step(FirePattern& pattern, game::PlayerInput& in) {
    // The cooldown of 3 is spent by the next three calls, so with a call on every tick the button
    // goes down on calls 1, 5, 9 and so on. It moves only when this is called, so it stands still
    // while the fire gate is closed.
    if (pattern.intra_cooldown > 0) {
        pattern.intra_cooldown -= 1;
        return;
    }
    pattern.shots_since_engaged += 1;
    pattern.intra_cooldown = 3;
    in.fire = true;
}

}  // namespace

// Runs after update_action has settled current_action, and builds the whole input for the tick
// from an empty one. Timers and phases that belong to one action are advanced inside its case, so
// they stand still while another action is chosen.
game::PlayerInput BotBrain::execute_action(const BotContext& ctx) {
    game::PlayerInput in;
    const glm::vec3 pos(ctx.position);
    // The saturation clock measures one unbroken spell of wandering, so any other action puts it
    // back to zero.
    if (current_action != BotAction::Wander) wander_saturation_sec = 0.0f;
    const auto tp = get_target_pos(ctx);

    // The fire gate shared by Engage and HoldAngle.
    const auto gate_open = [&] {
        // All conditions must hold on the same tick. The reaction timer is counted down in the
        // Engage and HoldAngle cases, while think runs down flinch and hesitation, and
        // track_target_motion builds up aim_settled_sec.
        return reaction_timer <= 0.0f && ctx.target_visible && aim_error(ctx) < aim_tolerance(ctx) &&
               aim_settled_sec >= settle_need(ctx) && !ctx.switching && !ctx.reloading && ctx.magazine_ammo > 0 &&
               flinch_timer_sec <= 0.0f && hesitation_timer_sec <= 0.0f;
    };

    switch (current_action) {
        case BotAction::Wander: {
            wander_saturation_sec += TICK_SEC;
            in.forward = true;
            // While cautious, the wander timer is left as it is, so the next turn comes only after
            // that much calm wandering.
            if (cautious(*this, ctx)) {
                apply_caution(*this, ctx, in);
                wander_yaw_delta = 0.0f;
            } else {
                wander_timer -= TICK_SEC;
                if (wander_timer <= 0.0f) {
                    // Adding the seed makes bots on the same tick roll from different inputs. The
                    // timer falls between 0.5 and 2 seconds and the yaw change within 0.075 either
                    // way; a yaw roll of 0.8 gives 0.3 * 0.15 = 0.045.
                    const std::uint64_t x = tick + personality_seed;
                    wander_timer = 0.5f + 1.5f * bot_roll::roll(x, bot_roll::WANDER_TIMER);
                    wander_yaw_delta = (bot_roll::roll(x, bot_roll::WANDER_YAW) - 0.5f) * 0.15f;
                }
            }
            in.mouse_delta = compute_aim_delta(ctx);
            apply_teammate_separation(ctx, in);
            // Comes last so that it works on the keys and the mouse movement already chosen.
            plan_movement(ctx, in);
            break;
        }
        case BotAction::Chase: {
            in.forward = true;
            if (cautious(*this, ctx)) apply_caution(*this, ctx, in);
            wander_yaw_delta = 0.0f;
            choose_weapon(*this, ctx, in);
            in.mouse_delta = compute_aim_delta(ctx);
            apply_teammate_separation(ctx, in);
            plan_movement(ctx, in);
            break;
        }
        // Footwork is a cycle: Standing either renews itself or turns into Moving, Moving ends in
        // a short CounterStrafing, and that leads back to Standing. The phase is advanced first,
        // and the keys, the distance keeping and the shooting then follow the new phase on the
        // same tick.
        case BotAction::Engage: {
            in.walk = true;
            choose_weapon(*this, ctx, in);
            // Footwork.
            if (auto* st = std::get_if<strafe_phase::Standing>(&strafe_phase)) {
                // Counts the whole time spent standing, across renewed stands, and stops at the
                // maximum instead of wrapping to zero. Only the two other phases reset it.
                if (standing_elapsed_ticks < UINT32_MAX) standing_elapsed_ticks += 1;
                const auto* t = target_id ? bot_view::remote(ctx, *target_id) : nullptr;
                bool jinked = false;
                // A jink needs more than 27 ticks of standing, so a bot that has just stopped does
                // not break away at once.
                if (standing_elapsed_ticks > 27 && reactive_jink_cooldown_ticks == 0 && t && t->is_alive &&
                    ctx.target_visible) {
                    const glm::quat q = t->rotation;
                    const glm::vec3 fwd3 = q * glm::vec3(0.0f, 0.0f, 1.0f);
                    const auto big_f = unit(flat(fwd3));
                    const auto to_me = unit(flat(pos - glm::vec3(t->position)));
                    // Compares where the target's body points with the direction from it to this
                    // bot, both flattened. A dot product of 0.99 allows about 8 degrees of error.
                    // If either vector has no horizontal part there is no jink.
                    if (big_f && to_me && glm::dot(*big_f, *to_me) >= 0.99f) {
                        // The sign of this 2D cross product tells to which side the target's
                        // facing leans. With f = (0, 1) and a target facing of (0.1, -0.995), c is
                        // -0.1 and the bot goes right. Below 0.05 the two are nearly in line and a
                        // roll decides.
                        const glm::vec2 f = facing(ctx.yaw);
                        const float c = f.x * big_f->y - f.y * big_f->x;
                        const bool go_right =
                            std::abs(c) < 0.05f ? bot_roll::roll(tick, bot_roll::JINK_SIDE) > 0.5f : c < 0.0f;
                        // Assigning a new phase ends the Standing state that st points to, so
                        // jinked must keep the countdown below from touching it. The move lasts 12
                        // to 28 ticks.
                        strafe_phase =
                            strafe_phase::Moving{12 + std::uint32_t(17.0f * bot_roll::roll(tick, bot_roll::JINK_TICKS)),
                                                 go_right};
                        // At 192 ticks per second this allows about one jink a second. The
                        // countdown runs in think, whatever the action.
                        reactive_jink_cooldown_ticks = 192;
                        quarn::log::info(LOG_EXECUTION, "[BOT] Reactive jink — target aimed at me, breaking angle {}",
                                         go_right ? "right" : "left");
                        jinked = true;
                    }
                }
                if (!jinked) {
                    // Counts down to 1, not 0, so the tick that finds 1 is the one that picks the
                    // next phase.
                    if (st->ticks_remaining > 1) {
                        st->ticks_remaining -= 1;
                    } else if (bot_roll::roll(tick, bot_roll::STAND_CHOICE) < 0.8f) {
                        // Four times out of five the bot stays put for another 380 to 760 ticks,
                        // roughly 2 to 4 seconds, with a one in ten chance of crouching. Each
                        // decision uses its own constant, so one tick can feed several rolls.
                        strafe_phase = strafe_phase::Standing{
                            380 + std::uint32_t(381.0f * bot_roll::roll(tick, bot_roll::STAND_TICKS)),
                            bot_roll::roll(tick, bot_roll::STAND_CROUCH) < 0.1f};
                    } else {
                        strafe_phase = strafe_phase::Moving{
                            12 + std::uint32_t(17.0f * bot_roll::roll(tick, bot_roll::MOVE_TICKS)),
                            bot_roll::roll(tick, bot_roll::MOVE_SIDE) > 0.5f};
                    }
                }
            } else if (auto* mv = std::get_if<strafe_phase::Moving>(&strafe_phase)) {
                // Leaving the standing phase restarts the count that a reactive jink depends on.
                standing_elapsed_ticks = 0;
                if (mv->ticks_remaining > 1)
                    mv->ticks_remaining -= 1;
                else
                    strafe_phase = strafe_phase::CounterStrafing{3, mv->go_right};
            } else if (auto* cs = std::get_if<strafe_phase::CounterStrafing>(&strafe_phase)) {
                standing_elapsed_ticks = 0;
                // The counter strafe holds the key opposite to the move for 3 ticks before the
                // next stand begins.
                if (cs->ticks_remaining > 1) {
                    cs->ticks_remaining -= 1;
                } else {
                    strafe_phase = strafe_phase::Standing{
                        380 + std::uint32_t(381.0f * bot_roll::roll(tick, bot_roll::COUNTER_STAND_TICKS)),
                        bot_roll::roll(tick, bot_roll::COUNTER_STAND_CROUCH) < 0.1f};
                    // A fresh stand starts a fresh burst, so the shot count and the cooldown from
                    // before the move do not carry over.
                    fire_pattern = {};
                }
            }
            // Read again here because the block above may have changed the phase. Moving presses
            // its own side, CounterStrafing the opposite one, and what remains must be Standing.
            const bool standing = std::holds_alternative<strafe_phase::Standing>(strafe_phase);
            if (const auto* mv = std::get_if<strafe_phase::Moving>(&strafe_phase))
                (mv->go_right ? in.right : in.left) = true;
            else if (const auto* cs = std::get_if<strafe_phase::CounterStrafing>(&strafe_phase))
                (cs->was_right ? in.left : in.right) = true;
            else if (std::get<strafe_phase::Standing>(strafe_phase).crouching)
                in.crouch = true;
            // Distance keeping.
            const float d = tp ? glm::distance(pos, *tp) : 0.0f;
            // Forward and backward are used only between stands, so a standing bot keeps still for
            // its shots.
            if (!standing) {
                // With an SMG, a visible target at 18 m is beyond 15.5 and draws the bot forward,
                // and one at 2 m is inside 2.2 and pushes it back. In between, it only strafes. A
                // target out of sight means forward at any distance.
                const Bands bands = engage_bands(ctx.weapon_type);
                if (!ctx.target_visible || d > bands.too_far)
                    in.forward = true;
                else if (d < std::max(bands.too_close, 0.0f))
                    in.backward = true;
            }
            reaction_timer -= TICK_SEC;
            // Within 5 m the bot may shoot in any footwork phase; farther away it must be
            // standing.
            const bool close = tp && d <= 5.0f;
            bool fired_step = false;
            if ((standing || close) && gate_open()) {
                burst_step(fire_pattern, in);
                fired_step = true;
            }
            // Only lost sight or a running reaction timer clears the burst. A gate closed by aim,
            // flinch or an empty magazine leaves the shot count alone, and track_target_motion
            // uses that count to size the aim jitter.
            if (!fired_step && (!ctx.target_visible || reaction_timer > 0.0f)) fire_pattern = {};
            in.mouse_delta = compute_aim_delta(ctx);
            plan_movement(ctx, in);
            break;
        }
        // The throw cases leave at once, since action_throw_grenade builds its own input. From the
        // next tick on, think hands control to grenade_step until the throw is over.
        case BotAction::ThrowFlash: return action_throw_grenade(ctx, 5);
        case BotAction::ThrowSmoke: return action_throw_grenade(ctx, 6);
        case BotAction::ThrowMolotov: return action_throw_grenade(ctx, 8);
        case BotAction::ThrowHE: return action_throw_grenade(ctx, 7);
        case BotAction::Retreat: {
            in.backward = true;
            in.crouch = ctx.target_visible;
            if (threat_within(ctx, 12.0f) || target_id) in.walk = true;
            // Once a side is chosen it is kept for 70 ticks without looking at the probes again,
            // which stops the bot from flickering between left and right. Slot 12 is tested first
            // and so wins when both slots read under 3 m.
            if (retreat_strafe_hold_ticks > 0) {
                retreat_strafe_hold_ticks -= 1;
                (retreat_strafe_right ? in.right : in.left) = true;
            } else if (bot_view::probe_or(ctx, 12, ABSENT_PROBE_M) < 3.0f) {
                in.left = true;
                retreat_strafe_right = false;
                retreat_strafe_hold_ticks = 70;
            } else if (bot_view::probe_or(ctx, 4, ABSENT_PROBE_M) < 3.0f) {
                in.right = true;
                retreat_strafe_right = true;
                retreat_strafe_hold_ticks = 70;
            }
            in.mouse_delta = compute_aim_delta(ctx);
            apply_teammate_separation(ctx, in);
            plan_movement(ctx, in);
            break;
        }
        case BotAction::FleeHazard: {
            if (ctx.hazard) {
                // Splits the flattened hazard direction into a forward and a sideways part and
                // presses a key for each part beyond 0.3. With along at 0.8 and side at 0.6 the
                // bot runs forward and right together.
                const glm::vec2 h = flat(glm::vec3(ctx.hazard->direction));
                const glm::vec2 f = facing(ctx.yaw);
                const glm::vec2 r = right_of(ctx.yaw);
                const float along = glm::dot(h, f);
                const float side = glm::dot(h, r);
                if (along > 0.3f) in.forward = true;
                if (along < -0.3f) in.backward = true;
                if (side > 0.3f) in.right = true;
                if (side < -0.3f) in.left = true;
                // A direction that is mostly vertical can be too short once flattened to pass any
                // threshold, so the bot runs forward instead of standing still.
                if (!in.forward && !in.backward && !in.left && !in.right) in.forward = true;
                in.mouse_delta = compute_aim_toward(ctx, pos + 10.0f * glm::vec3(h.x, 0.0f, h.y) +
                                                             glm::vec3(0.0f, 1.7f, 0.0f));
            }
            apply_teammate_separation(ctx, in);
            plan_movement(ctx, in);
            break;
        }
        case BotAction::Reload: {
            in.reload = true;
            // Backs away while reloading only if the target is alive and within 15 m; without a
            // target position it keeps its place.
            if (tp && glm::distance(*tp, pos) <= 15.0f) in.backward = true;
            in.mouse_delta = compute_aim_delta(ctx);
            plan_movement(ctx, in);
            break;
        }
        case BotAction::HoldAngle: {
            hold_angle_crouch_timer -= TICK_SEC;
            // The stance is rolled again every 0.8 seconds with even odds and kept in between, so
            // the crouch key does not flicker from tick to tick.
            if (hold_angle_crouch_timer <= 0.0f) {
                hold_angle_crouch = bot_roll::roll(tick, bot_roll::HOLD_CROUCH) < 0.5f;
                hold_angle_crouch_timer = 0.8f;
            }
            in.crouch = hold_angle_crouch;
            reaction_timer -= TICK_SEC;
            hold_scan_refresh_timer -= TICK_SEC;
            if (hold_scan_refresh_timer <= 0.0f) {
                // Gives an offset of up to 0.35 radians to either side of the anchor yaw, renewed
                // every 2.5 seconds.
                hold_scan_target_offset = (bot_roll::roll(tick + personality_seed, bot_roll::HOLD_SCAN) - 0.5f) * 0.7f;
                hold_scan_refresh_timer = 2.5f;
            }
            // Each tick closes 0.625 percent of the remaining gap, so the view sweeps slowly
            // instead of jumping: from 0 toward 0.35, the first step is about 0.0022.
            hold_scan_current_offset += (hold_scan_target_offset - hold_scan_current_offset) * 0.0062500006f;
            // There are three ways to aim here: at a visible target once the reaction time is
            // over, along the scan when nothing is known, and by the normal aim in all other
            // cases. This case sets no movement keys.
            if (reaction_timer <= 0.0f && ctx.target_visible) {
                if (gate_open()) burst_step(fire_pattern, in);
                in.mouse_delta = compute_aim_delta(ctx);
            } else if (!ctx.target_visible && !last_known_target_pos) {
                const bool heard = std::any_of(sightings.begin(), sightings.end(),
                                               [](const auto& kv) { return kv.second.heard.has_value(); });
                const glm::vec2 f = facing(ctx.yaw);
                // Damage from the last 288 ticks, 1.5 seconds, counts from any direction. Older
                // spots count only within 30 m and roughly in front, where a dot product of 0.25
                // is about 75 degrees off the view. The jitter code in track_target_motion uses
                // the same test.
                const bool danger = std::any_of(damage_sources.begin(), damage_sources.end(), [&](const DamageSource& s) {
                    if (ticks_since(tick, s.tick_observed) <= 288) return true;
                    const auto to = unit(flat(s.pos - pos));
                    return flat_dist(s.pos, pos) <= 30.0f && to && glm::dot(*to, f) >= 0.25f;
                });
                if (heard || danger || !hold_anchor_yaw) {
                    in.mouse_delta = compute_aim_delta(ctx);
                } else {
                    // Yaw 0 looks along +z, so x takes the sine and z the cosine. The point is 10
                    // m out and 1.55 m above the bot's position.
                    const float a = *hold_anchor_yaw + hold_scan_current_offset;
                    in.mouse_delta =
                        compute_aim_toward(ctx, pos + glm::vec3(10.0f * std::sin(a), 1.55f, 10.0f * std::cos(a)));
                }
            } else {
                in.mouse_delta = compute_aim_delta(ctx);
            }
            break;
        }
        case BotAction::Plant: {
            wander_yaw_delta = 0.0f;
            // Outside the zone the bot walks toward the nearest plant target; inside it stops
            // steering and plants.
            if (!bot_view::in_bomb_zone(ctx)) {
                choose_weapon(*this, ctx, in);
                in.forward = true;
                if (!ctx.plant_targets.empty()) {
                    const glm::vec3* goal = nullptr;
                    float best = 0.0f;
                    for (const auto& t : ctx.plant_targets) {
                        const float d = flat_dist(glm::vec3(t), pos);
                        // The null check takes the first target whatever its distance. On equal
                        // distances the earlier one stays.
                        if (!goal || d < best) {
                            goal = &t;
                            best = d;
                        }
                    }
                    in.mouse_delta = compute_aim_toward(ctx, flow_aim_point(*this, ctx, *goal));
                } else {
                    in.mouse_delta = compute_aim_delta(ctx);
                }
                apply_teammate_separation(ctx, in);
                plan_movement(ctx, in);
            } else {
                // The slot is requested again on each tick until it is in hand or a switch is
                // under way, while fire and crouch are already held.
                if (ctx.weapon_slot != 4 && !ctx.switching) in.weapon_slot = 4;
                in.fire = true;
                in.crouch = true;
                apply_teammate_separation(ctx, in);
                in.mouse_delta = glm::vec2(0.0f);
            }
            break;
        }
        case BotAction::Defuse: {
            wander_yaw_delta = 0.0f;
            // The yaw goes straight into the defuse geometry test, so a value that is not finite
            // is reported here first.
            if (!std::isfinite(ctx.yaw)) quarn::invariant_failed("bot defuse with a non-finite yaw: {}", ctx.yaw);
            const glm::vec3 bomb(ctx.bomb_position);
            // Defusing means holding fire and crouch while aiming at the bomb. No forward key is
            // set here, unlike in the approach below.
            if (game::protocol::messages::is_within_defuse_geometry(game::WorldPos(ctx.position), ctx.yaw,
                                                                  game::WorldPos(ctx.bomb_position))) {
                in.mouse_delta = compute_aim_toward(ctx, bomb);
                in.fire = true;
                in.crouch = true;
                apply_teammate_separation(ctx, in);
            } else {
                in.forward = true;
                if (glm::distance(bomb, pos) >= 2.0f) {
                    in.mouse_delta = compute_aim_toward(ctx, flow_aim_point(*this, ctx, bomb));
                    apply_teammate_separation(ctx, in);
                    plan_movement(ctx, in);
                } else {
                    // Within 2 m the bot heads straight for the bomb without flow or
                    // plan_movement, until the geometry test accepts its position and yaw.
                    in.mouse_delta = compute_aim_toward(ctx, bomb);
                    apply_teammate_separation(ctx, in);
                }
            }
            break;
        }
        case BotAction::PickUpBomb: {
            in.forward = true;
            wander_yaw_delta = 0.0f;
            // Aims straight at the dropped bomb, without the flow that Plant and Defuse use over
            // longer distances.
            in.mouse_delta = compute_aim_toward(ctx, glm::vec3(ctx.dropped_bomb_position));
            apply_teammate_separation(ctx, in);
            plan_movement(ctx, in);
            break;
        }
    }
    return in;
}

}  // namespace client
