// The brain's clock, per-life reset and perception: targets, sightings,
// sounds, danger spots, reaction time, flinch and hesitation.
#include <glm/ext/quaternion_float.hpp>
#include <glm/gtx/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/bot_brain/bot_brain.hpp"
#include "client/bot_brain/bot_geometry.hpp"
#include "client/bot_brain/bot_roll.hpp"
#include "client/bot_brain/bot_view.hpp"
#include "client/core/test_player_setup.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

constexpr std::string_view LOG_PERCEPTION = "client::bot_brain::perception";

using namespace bot_geometry;
using bot_view::NetworkPlayer;

// The cosine of about 50 degrees, so the cone is about 100 degrees wide in all.
constexpr float VIEW_CONE_DOT = 0.6442177f;
// At 192 ticks per second a sighting lasts 4 seconds and a damage source 18.
constexpr std::uint64_t SIGHTING_LIFE_TICKS = 768;
constexpr std::uint64_t DAMAGE_SOURCE_LIFE_TICKS = 3456;
constexpr std::size_t MAX_DAMAGE_SOURCES = 4;

// The horizontal forward direction of a remote player's body rotation.
glm::vec2 body_forward(const NetworkPlayer& p) {
    // A body pointing straight up or down has no horizontal direction and falls back to +z.
    const glm::vec3 f = glm::rotate(p.rotation, glm::vec3(0.0f, 0.0f, 1.0f));
    return unit(flat(f)).value_or(glm::vec2(0.0f, 1.0f));
}

// Whether `p` faces the point within the given dot product.
bool faces(const NetworkPlayer& p, glm::vec3 point, float min_dot) {
    // A player standing exactly at the point has no direction to it and counts as not facing it.
    const auto to = unit(flat(point - glm::vec3(p.position)));
    return to && glm::dot(body_forward(p), *to) >= min_dot;
}

std::string optional_id(const std::optional<game::PlayerId>& id) {
    return id ? std::to_string(id->value) : std::string("None");
}

}  // namespace

float bot_roll::roll(std::uint64_t x, std::uint64_t k) { return test_player_setup::trait_roll(x, k); }

const char* action_name(BotAction action) {
    switch (action) {
        case BotAction::Wander: return "Wander";
        case BotAction::Chase: return "Chase";
        case BotAction::Engage: return "Engage";
        case BotAction::ThrowFlash: return "ThrowFlash";
        case BotAction::ThrowSmoke: return "ThrowSmoke";
        case BotAction::ThrowMolotov: return "ThrowMolotov";
        case BotAction::ThrowHE: return "ThrowHE";
        case BotAction::Retreat: return "Retreat";
        case BotAction::FleeHazard: return "FleeHazard";
        case BotAction::Reload: return "Reload";
        case BotAction::HoldAngle: return "HoldAngle";
        case BotAction::Plant: return "Plant";
        case BotAction::Defuse: return "Defuse";
        case BotAction::PickUpBomb: return "PickUpBomb";
    }
    return "?";
}

// Called from think on each dead tick, so the state a bot starts its life with comes from the last
// dead tick. The tick count and the personality seed are kept, which lets rolls differ between
// lives.
void BotBrain::reset_for_new_life() {
    stuck_check_timer = 1.5f;
    stuck_orbit_sample_pos = glm::vec3(0.0f);
    stuck_orbit_timer = 3.0f;
    unstick_timer = 0.0f;
    stuck_count = 0;
    last_known_target_pos.reset();
    los_lost_timer = 0.0f;
    target_stationary_timer = 0.0f;
    last_target_sample_pos.reset();
    bought_this_round = false;
    buy_planned = false;
    buy_queue.clear();
    buy_cooldown_ticks = 0;
    grenade_phase = grenade_phase::Idle{};
    fire_pattern = {};
    current_action = BotAction::Wander;
    action_commitment_timer = 0.0f;
    last_grenade_tick.reset();
    smoothed_aim_target.reset();
    aim_vel_yaw = aim_vel_pitch = 0.0f;
    seen_enemies.clear();
    sightings.clear();
    was_dead_last_tick.clear();
    respawn_observed_tick.clear();
    // Draws one grenade offset of up to 2.5 m on x and z, which stays fixed for the life that
    // follows. A roll of 0.9 gives 0.4 * 5 = 2 m.
    const std::uint64_t x = tick + personality_seed;
    grenade_target_offset = glm::vec3((bot_roll::roll(x, bot_roll::GRENADE_OFFSET_X) - 0.5f) * 5.0f, 0.0f,
                                      (bot_roll::roll(x, bot_roll::GRENADE_OFFSET_Z) - 0.5f) * 5.0f);
    // From vel_sample_timer through wander_saturation_sec.
    vel_sample_timer = 0.0f;
    last_sampled_target_pos.reset();
    last_sampled_target_id.reset();
    target_velocity = glm::vec3(0.0f);
    tracking_lag_timer = 0.0f;
    lead_error = glm::vec3(0.0f);
    lead_error_refresh_timer = overshoot_yaw = overshoot_pitch = overshoot_timer = 0.0f;
    path_drift_target = path_drift_current = path_drift_refresh_timer = wall_repulsion_smoothed = 0.0f;
    comfort_strafe_hold_ticks = 0;
    comfort_strafe_right = false;
    plan_commit_hold_ticks = 0;
    plan_commit_slot.reset();
    separation_lateral_smoothed = 0.0f;
    unstick_strafe_right = false;
    retreat_strafe_hold_ticks = 0;
    retreat_strafe_right = false;
    damage_sources.clear();
    reactive_jink_cooldown_ticks = 0;
    standing_elapsed_ticks = 0;
    wander_saturation_sec = 0.0f;
    // think has already advanced the tick when it calls this, so the value equals the tick of the
    // first living think.
    life_started_tick = tick;
    // From hold_scan_current_offset through aim_settled_sec.
    hold_scan_current_offset = hold_scan_target_offset = hold_scan_refresh_timer = 0.0f;
    hold_anchor_yaw.reset();
    flinch_timer_sec = flinch_cooldown_sec = hesitation_timer_sec = 0.0f;
    smoothed_flow_direction = glm::vec3(0.0f);
    was_firing_last_tick = false;
    kill_confirm_timer_sec = 0.0f;
    kill_confirm_pos.reset();
    aim_settled_sec = 0.0f;
    stuck_hotspot_ttl = 0.0f;
    primary_known_dry = false;
}

// Gives the aimed-at point on the target, not its feet, and nothing when the target is unset, gone
// from the table or dead. Crouching lowers the height by a third: 1.55 becomes about 1.03.
std::optional<glm::vec3> BotBrain::get_target_pos(const BotContext& ctx) const {
    if (!target_id) return std::nullopt;
    const NetworkPlayer* p = bot_view::remote(ctx, *target_id);
    if (!p || !p->is_alive) return std::nullopt;
    const float scale = p->is_crouching ? 2.0f / 3.0f : 1.0f;
    return glm::vec3(p->position) + glm::vec3(0.0f, aim_height_offset * scale, 0.0f);
}

// Counts sightings younger than 145 ticks, about 0.75 seconds, and enemy sounds up to 1.5 seconds
// old. Sightings need no team check because they are stored only for enemies.
bool BotBrain::threat_within(const BotContext& ctx, float radius) const {
    const glm::vec3 pos(ctx.position);
    for (const auto& [id, entry] : sightings)
        if (ticks_since(tick, entry.sighting.tick_observed) < 145 && glm::distance(entry.sighting.pos, pos) <= radius)
            return true;
    for (const auto& heard : ctx.heard_sounds) {
        if (heard.age_seconds > 1.5f || glm::distance(glm::vec3(heard.position), pos) > radius) continue;
        const NetworkPlayer* p = bot_view::remote(ctx, heard.player);
        if (p && bot_view::is_enemy_team(ctx, p->team)) return true;
    }
    return false;
}

void BotBrain::record_damage(game::PlayerId, glm::vec3 attacker_position) {
    // A hit from within 3 m of a known spot, measured flat, moves that spot and renews its time
    // instead of adding another.
    auto near = std::find_if(damage_sources.begin(), damage_sources.end(), [&](const DamageSource& s) {
        return flat_dist(s.pos, attacker_position) <= 3.0f;
    });
    if (near != damage_sources.end()) {
        *near = DamageSource{attacker_position, tick};
    } else {
        // At four spots the front entry makes room, so the list never grows beyond
        // MAX_DAMAGE_SOURCES.
        if (damage_sources.size() >= MAX_DAMAGE_SOURCES) damage_sources.erase(damage_sources.begin());
        damage_sources.push_back(DamageSource{attacker_position, tick});
    }
    quarn::log::info(LOG_PERCEPTION, "[BOT] Danger-spot recorded at ({:.1f},{:.1f},{:.1f}), tracking {} total",
                     attacker_position.x, attacker_position.y, attacker_position.z, damage_sources.size());
    // The cooldown outlasts the flinch, so a rapid series of hits cannot hold the bot in one
    // endless flinch. Setting the jitter timer to zero forces a new jitter target at the next
    // track_target_motion.
    if (flinch_cooldown_sec <= 0.0f) {
        flinch_timer_sec = 0.22f;
        flinch_cooldown_sec = 0.5f;
        aim_jitter_refresh_timer = 0.0f;
        quarn::log::info(LOG_PERCEPTION, "[BOT] Flinch triggered — hit registered");
    }
    // Being hit ends the linger on a downed target at once.
    kill_confirm_timer_sec = 0.0f;
    kill_confirm_pos.reset();
}

// Runs one tick of the brain. The steps form a list of priorities: death, buying, blindness,
// unsticking and a running throw can each end the tick early, and only then come perception,
// strategy and execution.
game::PlayerInput BotBrain::think(const BotContext& ctx) {
    const auto finish = [this](game::PlayerInput in) {
        // Each way out of think passes through finish, so the tick advances exactly once per call
        // and the mouse movement is always clamped. The counter stays at its maximum instead of
        // wrapping.
        tick = tick == std::numeric_limits<std::uint64_t>::max() ? tick : tick + 1;
        in.mouse_delta = glm::clamp(in.mouse_delta, glm::vec2(-MOUSE_CLAMP), glm::vec2(MOUSE_CLAMP));
        return in;
    };

    // 1: dead.
    if (!ctx.alive) {
        // The order matters: finish advances the tick first, so the reset rolls and stamps the new
        // life with the new value.
        game::PlayerInput idle = finish({});
        reset_for_new_life();
        return idle;
    }
    // 2: buying.
    if (ctx.buy_phase)
        if (auto bought = buy_step(ctx)) return finish(*bought);
    // 3: blinded.
    if (ctx.flash_amount > 0.35f) {
        // Set again on each blinded tick, so the 0.55 seconds begin only once the flash has faded.
        // The timers further down also wait, because this path returns before them.
        reaction_timer = 0.55f;
        fire_pattern = {};
        game::PlayerInput crouched;
        crouched.crouch = true;
        return finish(crouched);
    }
    // 4: a primary known to be dry.
    if (ctx.weapon_slot == 1) primary_known_dry = ctx.reserve_ammo == 0 && ctx.magazine_ammo == 0;

    const auto remotes = bot_view::remotes_by_id(ctx);
    // 5: the enemy centroid.
    glm::vec3 sum(0.0f);
    int enemies = 0;
    for (const NetworkPlayer* p : remotes) {
        if (!p->is_alive || !bot_view::is_enemy_team(ctx, p->team)) continue;
        sum += glm::vec3(p->position) + glm::vec3(0.0f, 1.55f, 0.0f);
        ++enemies;
    }
    // With no living enemy in the table the last centroid is kept, which also avoids a division by
    // zero.
    if (enemies > 0) enemy_centroid = sum / float(enemies);

    // 6: heard sounds become sightings unless one by eye is as recent.
    for (const auto& heard : ctx.heard_sounds) {
        const NetworkPlayer* p = bot_view::remote(ctx, heard.player);
        if (!p || !bot_view::is_enemy_team(ctx, p->team)) continue;
        // An age of 0.5 seconds is 96 ticks, so at tick 1000 the sound is dated 904. The checks
        // keep a negative age, or a sound older than the counter, from wrapping the unsigned
        // value.
        const auto back = std::uint64_t(std::max(0.0f, std::round(heard.age_seconds * 192.0f)));
        const std::uint64_t when = tick >= back ? tick - back : 0;
        const auto it = sightings.find(heard.player);
        // A record from the same tick or later wins, so a sound cannot overwrite fresher knowledge
        // of that player. The stored kind is what marks an entry as heard.
        if (it != sightings.end() && it->second.sighting.tick_observed >= when) continue;
        sightings[heard.player] = SightingEntry{Sighting{glm::vec3(heard.position), when}, heard.kind};
    }
    // 7: forgetting.
    std::erase_if(sightings, [&](const auto& kv) {
        return ticks_since(tick, kv.second.sighting.tick_observed) > SIGHTING_LIFE_TICKS;
    });
    std::erase_if(damage_sources, [&](const DamageSource& s) {
        return ticks_since(tick, s.tick_observed) > DAMAGE_SOURCE_LIFE_TICKS;
    });
    // 8: stuck detection.
    detect_stuck(ctx);
    // 9: timers, then a running unstick.
    if (reactive_jink_cooldown_ticks > 0) reactive_jink_cooldown_ticks -= 1;
    run_down(flinch_timer_sec);
    run_down(flinch_cooldown_sec);
    run_down(hesitation_timer_sec);
    // The overshoot for a new target is held back in perceive while the linger runs. It is
    // triggered here when the time is up, provided there is a target.
    if (kill_confirm_timer_sec > 0.0f) {
        run_down(kill_confirm_timer_sec);
        if (kill_confirm_timer_sec <= 0.0f) {
            kill_confirm_pos.reset();
            if (target_id) trigger_aim_overshoot(ctx);
        }
    }
    // Without a flow the goal is zero, so the smoothed direction fades out. A factor of one tick
    // length per tick makes the change take about a second.
    const glm::vec3 flow_goal = ctx.goal_flow ? glm::vec3(*ctx.goal_flow) : glm::vec3(0.0f);
    smoothed_flow_direction += (flow_goal - smoothed_flow_direction) * TICK_SEC;
    // While unsticking, the bot backs off to the stored side and turns, and perception waits. A
    // yaw delta of 0.1 becomes 0.1 / 0.002 = 50 before the clamp.
    if (unstick_timer > 0.0f) {
        run_down(unstick_timer);
        game::PlayerInput back;
        back.backward = true;
        back.right = unstick_strafe_right;
        back.left = !unstick_strafe_right;
        back.mouse_delta = glm::vec2(std::clamp(unstick_yaw_delta / 0.002f, -MOUSE_CLAMP, MOUSE_CLAMP), 0.0f);
        return finish(back);
    }
    // 10: a throw in progress owns the tick.
    if (!std::holds_alternative<grenade_phase::Idle>(grenade_phase)) return finish(grenade_step(ctx));
    // 11-12: perception, then target motion and aim state.
    perceive(ctx);
    // Needs the target and the sight state that perceive has just set, and must run before
    // update_action and execute_action, which act on the result.
    track_target_motion(ctx);
    if (tick % 192 == 0) {
        const glm::vec3 p(ctx.position);
        quarn::log::debug(LOG_PERCEPTION, "[BOT] tick={} team={} pos=({:.1f},{:.1f},{:.1f}) target={} state={} stuck={}", tick,
                          game::player::name(ctx.team), p.x, p.y, p.z, optional_id(target_id),
                          action_name(current_action), stuck_count);
    }
    // 13: strategy and execution.
    update_action(ctx);
    game::PlayerInput out = execute_action(ctx);
    // 14.
    was_firing_last_tick = out.fire;
    return finish(out);
}

// Updates who is seen, picks the target and then tracks its line of sight. The order counts: the
// kill confirm reads the old target's memory before the choice of a new target clears it.
void BotBrain::perceive(const BotContext& ctx) {
    const glm::vec3 pos(ctx.position);
    const glm::vec2 f = facing(ctx.yaw);
    // Takes over the players found dead in the previous perceive. A moved-from set has no
    // guaranteed content, so it is cleared before it is filled again.
    const std::set<game::PlayerId> dead_before = std::move(was_dead_last_tick);
    was_dead_last_tick.clear();
    for (const NetworkPlayer* p : bot_view::remotes_by_id(ctx)) {
        const bool enemy = bot_view::is_enemy_team(ctx, p->team);
        if (p->is_alive && enemy) {
            // Dead last time and alive now means a respawn, and the tick is kept for the reaction
            // delay below.
            if (dead_before.contains(p->id)) respawn_observed_tick[p->id] = tick;
            const auto to = unit(flat(glm::vec3(p->position) - pos));
            // An enemy directly above or below has no horizontal direction and counts as inside
            // the cone.
            const bool in_cone = !to || glm::dot(*to, f) >= VIEW_CONE_DOT;
            if (in_cone && bot_view::visible(ctx, p->id)) {
                // Once seen, an enemy stays a candidate out of sight too, until it dies, changes
                // team or leaves the table. The empty heard kind turns a sound record into one by
                // eye.
                seen_enemies.insert(p->id);
                sightings[p->id] = SightingEntry{Sighting{glm::vec3(p->position), tick}, std::nullopt};
            }
            continue;
        }
        seen_enemies.erase(p->id);
        respawn_observed_tick.erase(p->id);
        if (!p->is_alive && enemy) was_dead_last_tick.insert(p->id);
        // Starts only if the downed target was in sight within the last second and its place is
        // still known. The dead player has just left seen_enemies, so the choice below replaces or
        // clears target_id and the linger starts once per death.
        if (target_id == p->id && !p->is_alive && kill_confirm_timer_sec <= 0.0f && los_lost_timer < 1.0f &&
            last_known_target_pos) {
            // Skill shortens the linger: with a roll of 0.5 it is 0.35 seconds at skill 0 and 0.14
            // at skill 1. The roll varies it by up to 15 percent.
            const float linger = (0.35f - 0.21f * skill) *
                                 (0.85f + 0.3f * bot_roll::roll(tick + personality_seed, bot_roll::KILL_CONFIRM_LINGER));
            kill_confirm_timer_sec = linger;
            kill_confirm_pos = last_known_target_pos;
            quarn::log::info(LOG_PERCEPTION, "[BOT] Kill confirm — lingering {:.2f}s on downed target {}", linger, p->id.value);
        }
    }

    // Target choice: the lowest score among the enemies seen.
    std::optional<game::PlayerId> winner;
    float best = std::numeric_limits<float>::infinity();
    for (auto it = seen_enemies.begin(); it != seen_enemies.end();) {
        const NetworkPlayer* p = bot_view::remote(ctx, *it);
        // Erasing returns the next element, so the loop goes on without touching a removed one.
        // This also ensures that the winner is still in the table.
        if (!p) {
            it = seen_enemies.erase(it);
            continue;
        }
        // The score is a distance with bonuses. A visible current target at 20 m scores 20, and
        // another enemy at 10 m scores 40, so the bot stays with its target. If that enemy is
        // visible and faces the bot, it scores 15 and takes over.
        float score = glm::distance(glm::vec3(p->position), pos);
        if (!(target_id == p->id && ctx.target_visible)) score += 30.0f;
        if (bot_view::visible(ctx, p->id) && faces(*p, pos, 0.9f)) score -= 25.0f;
        if (score < best) {
            best = score;
            winner = p->id;
        }
        ++it;
    }
    if (winner && winner != target_id) {
        const NetworkPlayer* p = bot_view::remote(ctx, *winner);
        // An enemy behind the bot costs 0.1 seconds more, and one in front with a sighting on
        // record 0.08 less. With a base of 0.3 that makes 0.4 or 0.22.
        float surprise = 0.0f;
        const auto to = unit(flat(glm::vec3(p->position) - pos));
        if (to && glm::dot(*to, f) < 0.0f)
            surprise = 0.1f;
        else if (sightings.contains(*winner))
            surprise = -0.08f;
        float respawn = 0.0f;
        if (auto seen = respawn_observed_tick.find(*winner); seen != respawn_observed_tick.end()) {
            // A target that came back less than 1.5 seconds ago adds a full second. The entry is
            // erased after use, so the delay applies once per respawn.
            if (ticks_since(tick, seen->second) < 288) respawn = 1.0f;
            respawn_observed_tick.erase(seen);
        }
        reaction_timer = reaction_base + surprise + respawn;
        // This memory belonged to the former target and must not steer the aim at the new one.
        last_known_target_pos.reset();
        los_lost_timer = 0.0f;
        target_stationary_timer = 0.0f;
        fire_pattern.shots_since_engaged = 0;
        quarn::log::info(LOG_PERCEPTION, "[BOT] New target: player {} at score {:.1f}, reaction={:.2f}s (surprise={:.2f} respawn={:.1f})",
                         winner->value, best, reaction_timer, surprise, respawn);
        target_id = winner;
        if (kill_confirm_timer_sec <= 0.0f) trigger_aim_overshoot(ctx);
    } else if (!winner) {
        target_id.reset();
    }

    // Line of sight.
    if (ctx.target_visible) {
        if (!had_los_to_target) {
            // Regaining sight costs at least 0.25 seconds, but does not shorten a longer reaction:
            // 0.4 stays 0.4 and 0 becomes 0.25.
            reaction_timer = std::max(reaction_timer, 0.25f);
            fire_pattern = {};
            hesitation_timer_sec = 0.0f;
            if (kill_confirm_timer_sec <= 0.0f) trigger_aim_overshoot(ctx);
        }
        if (const auto tp = get_target_pos(ctx)) {
            last_known_target_pos = tp;
            los_lost_timer = 0.0f;
        }
    } else if (last_known_target_pos) {
        // Applies only on the tick when sight is lost, and only if the bot was firing on its last
        // full tick.
        if (had_los_to_target && was_firing_last_tick) {
            hesitation_timer_sec = 0.16f;
            quarn::log::info(LOG_PERCEPTION, "[BOT] Hesitation — target dropped LOS mid-fire");
        }
        los_lost_timer += TICK_SEC;
        // The last known place is forgotten after 3 seconds without sight.
        if (los_lost_timer > 3.0f) last_known_target_pos.reset();
    }
    // Must stay at the end, since the tests above compare the old value with the new one to find
    // the tick of change.
    had_los_to_target = ctx.target_visible;
}

// Feeds the aim: target velocity, lead error, drift, jitter, aim height and the smoothed aim
// point. At the end it counts how long the aim has been settled, and a single tick off target
// restarts that count from zero.
void BotBrain::track_target_motion(const BotContext& ctx) {
    const glm::vec3 pos(ctx.position);
    const NetworkPlayer* target = target_id ? bot_view::remote(ctx, *target_id) : nullptr;
    if (target && !target->is_alive) target = nullptr;
    const std::optional<glm::vec3> tp = get_target_pos(ctx);

    // Stillness and velocity samples.
    if (tp) {
        if (last_target_sample_pos && glm::distance(*tp, *last_target_sample_pos) <= 1.0f)
            target_stationary_timer += TICK_SEC;
        else
            target_stationary_timer = 0.0f;
        last_target_sample_pos = tp;
    }
    vel_sample_timer -= TICK_SEC;
    if (vel_sample_timer <= 0.0f) {
        vel_sample_timer = 0.08f;
        // Velocity needs two samples of the same player, so it is zero for the first sample after
        // a target change. A move of 0.4 m in 0.08 seconds gives 5 m/s. A change above 3.5 m/s
        // starts a short tracking lag.
        if (target && last_sampled_target_id == target->id && last_sampled_target_pos) {
            const glm::vec3 v = (glm::vec3(target->position) - *last_sampled_target_pos) / 0.08f;
            if (glm::length(v - target_velocity) > 3.5f) tracking_lag_timer = 0.18f;
            target_velocity = v;
        } else {
            target_velocity = glm::vec3(0.0f);
        }
        if (target) {
            last_sampled_target_pos = glm::vec3(target->position);
            last_sampled_target_id = target->id;
        } else {
            last_sampled_target_pos.reset();
            last_sampled_target_id.reset();
        }
    }
    run_down(tracking_lag_timer);
    run_down(overshoot_timer);

    // Lead error.
    lead_error_refresh_timer -= TICK_SEC;
    if (lead_error_refresh_timer <= 0.0f) {
        lead_error_refresh_timer = 0.28f;
        // The largest error shrinks with skill, from 0.4 at skill 0 to 0.12 at skill 1. The
        // vertical part is 0.3 of the horizontal one.
        const float a = (1.0f - 0.7f * skill) * 0.4f;
        lead_error = glm::vec3((bot_roll::roll(tick, bot_roll::LEAD_X) - 0.5f) * 2.0f * a,
                               (bot_roll::roll(tick, bot_roll::LEAD_Y) - 0.5f) * 2.0f * a * 0.3f,
                               (bot_roll::roll(tick, bot_roll::LEAD_Z) - 0.5f) * 2.0f * a);
    }

    // Wall term and path drift.
    float wall = 0.0f;
    const auto d0 = bot_view::probe(ctx, 0);
    if (!(target_id && ctx.target_visible) && d0 && *d0 < 4.0f) {
        const float d2 = bot_view::probe_or(ctx, 2, ABSENT_PROBE_M);
        const float d14 = bot_view::probe_or(ctx, 14, ABSENT_PROBE_M);
        // Grows as slot 0 gets shorter and takes its sign from the longer of slots 2 and 14. With
        // readings of 2, 5 and 3 it is 0.6 * 0.5 * 0.5 = 0.15. A visible target switches the term
        // off.
        wall = 0.6f * std::min(1.0f, (4.0f - *d0) / 4.0f) * std::clamp((d2 - d14) / 4.0f, -1.0f, 1.0f);
    }
    wall_repulsion_smoothed += (wall - wall_repulsion_smoothed) * 6.5f / 192.0f;
    path_drift_refresh_timer -= TICK_SEC;
    if (path_drift_refresh_timer <= 0.0f) {
        const std::uint64_t x = tick + personality_seed;
        // The drift stays within 0.12 either way and gets a new goal every 0.6 to 1.2 seconds; the
        // current value eases toward it below.
        path_drift_target = (bot_roll::roll(x, bot_roll::DRIFT_TARGET) - 0.5f) * 0.24f;
        path_drift_refresh_timer = 0.6f + 0.6f * bot_roll::roll(x, bot_roll::DRIFT_REFRESH);
    }
    path_drift_current += (path_drift_target - path_drift_current) * 2.0f / 192.0f;

    // Aim jitter.
    aim_jitter_refresh_timer -= TICK_SEC;
    if (aim_jitter_refresh_timer <= 0.0f) {
        aim_jitter_refresh_timer = 0.35f;
        // Jitter is smaller before the first shot of an engagement than after it, and low health
        // doubles it.
        const float base = fire_pattern.shots_since_engaged == 0 ? 0.035f : 0.055f;
        const float wounded = ctx.health < 40.0f ? 2.0f : 1.0f;
        const bool heard = std::any_of(sightings.begin(), sightings.end(),
                                       [](const auto& kv) { return kv.second.heard.has_value(); });
        const glm::vec2 f = facing(ctx.yaw);
        const bool danger = std::any_of(damage_sources.begin(), damage_sources.end(), [&](const DamageSource& s) {
            if (ticks_since(tick, s.tick_observed) <= 288) return true;
            const auto to = unit(flat(s.pos - pos));
            return flat_dist(s.pos, pos) <= 30.0f && to && glm::dot(*to, f) >= 0.25f;
        });
        const bool remembered = (target_id && ctx.target_visible) || last_known_target_pos.has_value();
        // With no target in sight, no memory, no sound and no danger, the jitter falls to a tenth,
        // so a calm bot holds its view steady.
        const float threat = remembered || heard || danger ? 1.0f : 0.1f;
        // Full strength up to 10 m, half at 20 m, and never below 0.15 however far the target is.
        const float distance = target ? std::clamp(10.0f / std::max(flat_dist(glm::vec3(target->position), pos), 1.0f),
                                                   0.15f, 1.0f)
                                      : 1.0f;
        // At skill 0.5 and full health, before the first shot at a target 20 m away, this is 0.035
        // * 1.375 * 0.5, about 0.024, so the jitter stays within about 0.012 either way.
        const float scale = base * wounded * (1.0f + 0.75f * (1.0f - skill)) * threat * distance;
        aim_jitter_target_yaw = (bot_roll::roll(tick, bot_roll::JITTER_YAW) - 0.5f) * scale;
        aim_jitter_target_pitch = (bot_roll::roll(tick, bot_roll::JITTER_PITCH) - 0.5f) * scale;
    }
    aim_jitter_yaw += (aim_jitter_target_yaw - aim_jitter_yaw) * 5.0f / 192.0f;
    aim_jitter_pitch += (aim_jitter_target_pitch - aim_jitter_pitch) * 5.0f / 192.0f;

    // Aim height.
    if (target_id) {
        // A new target gets its own height at once; otherwise it is rolled again every 0.8
        // seconds. One roll in four aims lower, at 1.25, and get_target_pos applies the result.
        aim_height_refresh_timer -= TICK_SEC;
        if (aim_height_target_id != target_id || aim_height_refresh_timer <= 0.0f) {
            aim_height_offset = bot_roll::roll(tick, bot_roll::AIM_HEIGHT) < 0.25f ? 1.25f : 1.55f;
            aim_height_refresh_timer = 0.8f;
            aim_height_target_id = target_id;
        }
    }

    // Smoothed aim target, flank-turned for guesses.
    std::optional<glm::vec3> p;
    bool turned = false;
    if (const auto src = effective_aim_source(ctx)) {
        p = src->pos;
        // Only guessed places are turned by the flank bias below. Other aim sources are used as
        // they are.
        turned = src->kind == AimSourceKind::LastKnown || src->kind == AimSourceKind::HeardSighting;
    } else if (enemy_centroid) {
        p = enemy_centroid;
        turned = true;
    }
    if (!p) {
        // Dropping the old point makes the next one start exactly on its source instead of sliding
        // over from a stale place.
        smoothed_aim_target.reset();
    } else {
        if (turned) {
            // Rotates the guess around the bot on the ground plane, which keeps its distance. With
            // a bias of 0.2, a point 10 m along +z moves to about (-1.99, 9.80).
            const float dx = p->x - pos.x;
            const float dz = p->z - pos.z;
            const float c = std::cos(flank_bias);
            const float s = std::sin(flank_bias);
            p->x = pos.x + dx * c - dz * s;
            p->z = pos.z + dx * s + dz * c;
        }
        // Each tick closes about 2 percent of the gap, so half of it is gone after about 33 ticks.
        smoothed_aim_target =
            smoothed_aim_target ? *smoothed_aim_target + (*p - *smoothed_aim_target) * 0.02061784f : *p;
    }

    // Aim settling.
    if (target_id && ctx.target_visible && reaction_timer <= 0.0f && flinch_timer_sec <= 0.0f &&
        hesitation_timer_sec <= 0.0f && aim_error(ctx) < aim_tolerance(ctx))
        aim_settled_sec += TICK_SEC;
    else
        aim_settled_sec = 0.0f;
}

}  // namespace client
