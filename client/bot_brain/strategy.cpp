// Utility scoring of the bot's actions, their commitment, and purchases.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "client/bot_brain/bot_brain.hpp"
#include "client/bot_brain/bot_geometry.hpp"
#include "client/bot_brain/bot_roll.hpp"
#include "client/bot_brain/bot_view.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

// Chooses what the bot does next and what it buys. update_action ages the current commitment and,
// when a new decision is due, calls evaluate_actions, which takes the raw values from
// action_scores, favours the current action, sorts them and picks one. The choice then sets the
// next commitment time and the hold anchor. buy_step works apart from this: it plans a shopping
// list once and then hands out one purchase at a time as player input.
constexpr std::string_view LOG_STRATEGY = "client::bot_brain::strategy";

using namespace bot_geometry;
using game::weapon::WeaponType;

struct Ranges {
    float near_m;
    float far_m;
};

// Engage weakens between near_m and far_m, and a visible target at far_m or beyond becomes worth
// chasing. An unknown weapon is treated like a rifle.
Ranges weapon_ranges(std::optional<WeaponType> type) {
    if (!type) return {30.0f, 50.0f};
    switch (*type) {
        case WeaponType::Pistol:
        case WeaponType::BigPistol: return {20.0f, 35.0f};
        case WeaponType::SMG: return {14.0f, 25.0f};
        case WeaponType::Shotgun: return {8.0f, 14.0f};
        case WeaponType::Rifle: return {30.0f, 50.0f};
        case WeaponType::Sniper: return {60.0f, 80.0f};
        default: return {30.0f, 50.0f};
    }
}

std::uint32_t buy_slot_price(std::uint8_t slot) {
    static constexpr std::array<std::uint32_t, 9> PRICES{700, 1250, 2700, 4750, 1050, 200, 300, 400, 300};
    // The table starts at slot 2, so slot 4 reads index 2 and costs 2700. The check has to come
    // before the index, which would otherwise wrap for slots 0 and 1.
    if (slot < 2 || slot > 10) quarn::invariant_failed("no weapon def for buy slot {}", slot);
    return PRICES[slot - 2];
}

// Whether the danger spots call for caution: one near ahead or one fresh.
bool danger_spot_alert(const BotBrain& b, const BotContext& ctx) {
    const glm::vec3 pos(ctx.position);
    const glm::vec2 f = facing(ctx.yaw);
    return std::any_of(b.damage_sources.begin(), b.damage_sources.end(), [&](const DamageSource& s) {
        // A source seen in the last 288 ticks counts at any distance and in any direction. Older
        // ones must lie within 30 m and roughly 75 degrees of the facing; standing exactly on one
        // gives no direction and doesn't count.
        if (ticks_since(b.tick, s.tick_observed) <= 288) return true;
        const auto to = unit(flat(s.pos - pos));
        return flat_dist(s.pos, pos) <= 30.0f && to && glm::dot(*to, f) >= 0.25f;
    });
}

// Lets update_action break a commitment as soon as the objective is gone, for instance when a
// teammate picks up the bomb first.
bool objective_action_invalid(BotAction a, const BotContext& ctx) {
    switch (a) {
        case BotAction::Plant: return !ctx.carrying_bomb || ctx.bomb_planted || !ctx.round_live;
        case BotAction::Defuse:
            return !ctx.bomb_planted || !ctx.round_live || (ctx.planted_by_team && *ctx.planted_by_team == ctx.team);
        case BotAction::PickUpBomb:
            return !ctx.bomb_dropped || ctx.carrying_bomb || ctx.bomb_planted || !ctx.round_live;
        default: return false;
    }
}

}  // namespace

// Changes no state, and scores an action 0 when its conditions fail. Ramps with a negative divisor
// run backwards: (hp - 0.55) / -0.35 goes from 0 at 55% health to 1 at 20%.
ActionScores BotBrain::action_scores(const BotContext& ctx) const {
    const glm::vec3 pos(ctx.position);
    const auto tp = get_target_pos(ctx);
    const bool tgt = tp.has_value();
    const bool vis = ctx.target_visible;
    // Infinity stands for no target, so distance terms below must be guarded by tgt or tolerate
    // it.
    const float d = tp ? glm::distance(pos, *tp) : std::numeric_limits<float>::infinity();
    const float hp = ctx.health / 100.0f;
    int n = 0;
    for (const auto* p : bot_view::remotes_by_id(ctx))
        if (p->is_alive && bot_view::is_enemy_team(ctx, p->team)) ++n;
    const float lost = los_lost_timer;
    const bool known = last_known_target_pos.has_value();
    const float late = ctx.round_live ? std::clamp(1.0f - ctx.round_time_left / 100.0f, 0.0f, 1.0f) : 0.0f;
    const float urgency = ctx.bomb_planted ? std::clamp(1.0f - ctx.bomb_time_left / 35.0f, 0.0f, 1.0f) : 0.0f;
    const float w = ctx.objective_boost ? 1.3f : 1.0f;
    const float adv = float(ctx.alive_teammates) - float(ctx.alive_enemies);
    const float life = float(ticks_since(tick, life_started_tick)) / 192.0f;
    // A small bonus for a bot that has not thrown for 11520 ticks. Throws are allowed again after
    // 5760, so between the two they compete without it.
    const float g = !last_grenade_tick || ticks_since(tick, *last_grenade_tick) >= 11520 ? 0.1f : 0.0f;
    const auto front = bot_view::probe(ctx, 0);
    const bool grenades_ok =
        (!front || *front >= 3.5f) && !(last_grenade_tick && ticks_since(tick, *last_grenade_tick) < 5760);
    const bool ammo_flags = (ctx.weapon_slot == 1 || ctx.weapon_slot == 2) && ctx.reserve_ammo > 0;
    const bool empty = ammo_flags && ctx.magazine_ammo == 0;
    // Compares by multiplication to avoid integer division: 15 of 30 rounds counts as half, 16
    // does not.
    const bool half = ammo_flags && ctx.magazine_capacity >= 2 * ctx.magazine_ammo;
    const Ranges r = weapon_ranges(ctx.weapon_type);
    const float visf = vis ? 1.0f : 0.0f;
    // Adds the bonus only to a throw that already has a reason, so the bonus alone can't trigger
    // one.
    const auto plus_g = [&](float s) { return s > 0.0f ? s + g : s; };

    ActionScores scores{};
    std::size_t count = 0;
    // The order of these calls matters, because evaluate_actions sorts stably and equal scores
    // keep it. ActionScores needs room for each call, as the index is not checked.
    const auto add = [&](BotAction a, float s) { scores[count++] = {a, s}; };

    // Engage.
    float engage = 0.0f;
    // An empty magazine still allows engaging when the bot has a primary, but a reload in progress
    // rules it out.
    if ((ctx.magazine_ammo > 0 && tgt && vis && !ctx.reloading) ||
        (ctx.magazine_ammo == 0 && tgt && vis && !ctx.reloading && ctx.has_primary)) {
        float k = 0.9f;
        if (d >= r.near_m)
            k = r.far_m == r.near_m ? 0.5f : (1.0f - smooth((d - r.near_m) / (r.far_m - r.near_m))) * 0.4f + 0.5f;
        engage = 2.0f * (1.0f - smooth((d - 2.0f) / 13.0f)) + k;
    }
    add(BotAction::Engage, engage);
    // Chase.
    float chase = 0.0f;
    // A visible target is chased only from beyond weapon range. A hidden one is worth 0.6 if there
    // is a last known position to go to, otherwise 0.3.
    if (tgt && vis) chase = d >= r.far_m ? 0.45f : 0.0f;
    else if (tgt) chase = known ? 0.6f : 0.3f;
    add(BotAction::Chase, chase);
    // Throws.
    float flash = 0.0f;
    // Meant for a target that has just slipped out of sight. With aggression 0.5 and the bonus
    // active the score is 0.05 + 0.55 + 0.1 = 0.70.
    if (tgt && !vis && d > 8.0f && ctx.owns_flashbang && grenades_ok && lost > 0.2f && lost < 2.5f && known)
        flash = std::max(0.0f, 0.1f * aggression + 0.55f + g);
    add(BotAction::ThrowFlash, flash);
    float he = 0.0f;
    if (tgt && ctx.owns_he && grenades_ok && d > 8.0f) {
        // The crowd term takes n - 1.5, which is negative for a single enemy, 0.5 for two and 1.5
        // for three.
        const float seen = visf * (1.0f - smooth((d - 20.0f) / 10.0f)) * 0.75f * smooth(float(n) - 1.5f);
        // For a hidden target the value builds over the first 0.35 s and fades between 1.5 and 2.5
        // s, as the last known position goes stale.
        const float unseen = !vis && known ? smooth(lost / 0.35f) * (1.0f - smooth(lost - 1.5f)) *
                                                 (1.0f - smooth((d - 18.0f) * 0.125f)) * 0.5f
                                           : 0.0f;
        he = plus_g(std::max(seen, unseen));
    }
    add(BotAction::ThrowHE, he);
    float molotov = 0.0f;
    if (tgt && ctx.owns_molotov && grenades_ok && d > 6.0f) {
        // Against a visible target this depends on how long it has stood still, ramping between 3
        // and 6 on the timer; against a hidden one it depends on how fresh the last known position
        // is.
        if (vis)
            molotov = (1.0f - smooth((d - 24.0f) / 10.0f)) *
                      (smooth((target_stationary_timer - 4.0f) * 0.25f) * 0.15f + 0.65f) *
                      smooth((target_stationary_timer - 3.0f) / 3.0f);
        else if (known)
            molotov = smooth(lost / 0.35f) * (1.0f - smooth(lost - 1.0f)) * (1.0f - smooth((d - 15.0f) / 7.0f)) * 0.5f;
        molotov = plus_g(molotov);
    }
    add(BotAction::ThrowMolotov, molotov);
    float smoke = 0.0f;
    if (tgt && ctx.owns_smoke && grenades_ok) {
        // Two separate reasons for smoke, of which the stronger counts: low health with the enemy
        // not too close, or several enemies at long range.
        const float hurt = visf * smooth((hp - 0.5f) / -0.3f) * 0.7f * smooth((d - 8.0f) * 0.125f);
        const float crowd = visf * smooth(float(n) - 1.5f) * 0.55f * smooth((d - 18.0f) / 10.0f);
        smoke = plus_g(std::max(hurt, crowd));
    }
    add(BotAction::ThrowSmoke, smoke);
    // Retreat.
    const float retreat =
        (1.0f - 0.4f * aggression) *
        std::min(0.85f, 0.8f * smooth((hp - 0.55f) / -0.35f) + (n > 1 ? 0.35f * smooth((hp - 0.7f) / -0.35f) : 0.0f));
    add(BotAction::Retreat, retreat);
    // Reload.
    float reload = 0.0f;
    if (empty && !ctx.reloading) {
        reload = 1.3f;
    } else if (half && !empty && !ctx.reloading) {
        // The fuller the magazine, the lower the score. With a target in view the factor drops to
        // 0.45 up close and recovers to about 0.8 by 25 m.
        const float fill = float(ctx.magazine_ammo) / float(std::max(ctx.magazine_capacity, 1u));
        reload = (smooth((fill - 0.6f) / -0.55f) * 0.45f + 0.55f) *
                 (vis ? smooth((d - 10.0f) / 15.0f) * 0.35f + 0.45f : 0.79999995f);
    }
    add(BotAction::Reload, reload);
    // HoldAngle and Wander.
    float l = 0.0f;
    if (tgt && !vis && lost > 0.0f && lost < 1.5f) l = smooth((d - 35.0f) / -20.0f) * 0.5f;
    if (!vis) {
        if (std::any_of(sightings.begin(), sightings.end(), [](const auto& kv) { return kv.second.heard.has_value(); }))
            l = std::max(l, 0.55f);
        if (danger_spot_alert(*this, ctx)) l = std::max(l, 0.42f);
    }
    float wander = tgt ? 0.05f : 0.3f;
    // After 4 s of wandering, a pause becomes possible, with a chance that grows until 10 s.
    if (!tgt && wander_saturation_sec >= 4.0f &&
        bot_roll::roll(tick + personality_seed, bot_roll::WANDER_SATURATION) < smooth((wander_saturation_sec - 4.0f) / 6.0f))
        l = std::max(l, 0.38f);
    float hold = (1.0f - 0.3f * aggression) * (life < 1.5f && !vis ? std::max(l, 0.45f) : l);
    const bool near = ctx.objective_pos && glm::distance(glm::vec3(*ctx.objective_pos), pos) <= 8.0f;
    // Away from the objective with no bomb to handle, holding is cut by 30% and wandering raised
    // to 0.5, so that idle bots keep moving instead of settling in a random spot.
    if (!ctx.carrying_bomb && !ctx.bomb_planted && ctx.round_live && ctx.alive && life >= 1.5f && !near) {
        hold *= 0.7f;
        wander = tgt ? 0.05f : 0.5f;
    }
    if (ctx.team_planted_bomb && ctx.bomb_planted && ctx.round_live && ctx.alive) {
        // The ramp runs from 0 at 15 m from the planted bomb to 1 at 6 m. Without a target, the
        // far half drops holding altogether and makes wandering at least 0.7, while the near half
        // favours holding.
        const float s = smooth((glm::distance(pos, glm::vec3(ctx.bomb_position)) - 15.0f) / -9.0f);
        hold += 0.5f * s;
        if (!tgt) {
            if (s >= 0.5f) {
                wander = std::min(wander, 0.1f);
            } else {
                wander = std::max(wander, 0.7f);
                hold = 0.0f;
            }
        }
    }
    // late passes 0.7 once less than 30 s remain; being ahead in numbers then makes waiting worth
    // more.
    if (late > 0.7f && ctx.alive && ctx.round_live && !ctx.team_planted_bomb && !ctx.bomb_planted && adv >= 1.0f)
        hold += 0.4f;
    if (ctx.round_live && ctx.alive && near && !tgt && !ctx.carrying_bomb) {
        hold += 0.5f;
        wander = std::min(wander, 0.1f);
    }
    // Counts groups of nearby walls around the bot. Walls in slots 2-3 and 13-14 give two edges, a
    // gap worth holding; one unbroken stretch gives a single edge, and being fully enclosed gives
    // none. Those two cases scale hold to 35%, bonuses included, which is why this comes last.
    // Open ground is left alone.
    if (!near && !bot_view::in_bomb_zone(ctx)) {
        int close = 0;
        int edges = 0;
        for (int k = 0; k < 16; ++k) {
            const auto pk = bot_view::probe(ctx, k);
            const auto pn = bot_view::probe(ctx, k + 1);
            const bool ck = pk && *pk <= 5.0f;
            const bool cn = pn && *pn <= 5.0f;
            close += ck ? 1 : 0;
            edges += ck && !cn ? 1 : 0;
        }
        if (close > 0 && edges < 2) hold *= 0.35f;
    }
    add(BotAction::HoldAngle, hold);
    add(BotAction::Wander, wander);
    // The bomb.
    float plant = 0.0f;
    // Being outnumbered raises the score and being ahead lowers it, by 0.2 at most. Outside the
    // zone, with half the round term used up (late 0.5), even numbers and no boost, it is 0.4 +
    // 2.0 = 2.4.
    if (ctx.carrying_bomb && ctx.alive && ctx.round_live && !ctx.bomb_planted && !ctx.plant_targets.empty())
        plant = std::clamp(-0.1f * adv, -0.2f, 0.2f) +
                (bot_view::in_bomb_zone(ctx) ? late * w + 2.5f : late * w * 0.8f + 2.0f);
    add(BotAction::Plant, plant);
    float defuse = 0.0f;
    // A plant by an unknown team scores 0, since the bot can't tell whether the bomb is its own
    // side's.
    if (ctx.bomb_planted && ctx.round_live && ctx.alive && !ctx.carrying_bomb && ctx.planted_by_team &&
        *ctx.planted_by_team != ctx.team)
        defuse = urgency * w + (glm::distance(pos, glm::vec3(ctx.bomb_position)) < 2.0f ? 2.6f : 1.5f);
    add(BotAction::Defuse, defuse);
    const float pick_up =
        !ctx.carrying_bomb && !ctx.bomb_planted && ctx.bomb_dropped && ctx.round_live && ctx.alive ? 2.4f : 0.0f;
    add(BotAction::PickUpBomb, pick_up);
    return scores;
}

BotAction BotBrain::evaluate_actions(const BotContext& ctx) {
    // A hazard bypasses scoring entirely; FleeHazard has no entry in the score list.
    if (ctx.hazard) return BotAction::FleeHazard;
    ActionScores scores = action_scores(ctx);
    const std::size_t count = scores.size();
    // Stickiness, order, the occasional second pick.
    for (std::size_t i = 0; i < count; ++i)
        if (scores[i].first == current_action) {
            // Prevents flapping between close scores: a current action at 0.60 becomes 0.75 and
            // beats a rival at 0.70. One at or below 0.05 gets no help, so an action whose reason
            // has gone can't linger.
            if (scores[i].second > 0.05f) scores[i].second += 0.15f;
            break;
        }
    std::stable_sort(scores.begin(), scores.begin() + count,
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (tick % 192 == 0 && quarn::log::enabled(quarn::log::Level::Debug)) {
        std::string top;
        const auto tp = get_target_pos(ctx);
        for (std::size_t i = 0; i < 3; ++i)
            top += fmt::format("{}{}={:.2f}", i ? ", " : "", action_name(scores[i].first), scores[i].second);
        quarn::log::debug(LOG_STRATEGY, "[BOT] tick={} hp={:.0f} ammo={} target={} dist={:.1f} los={} scores=[{}]", tick,
                          ctx.health, ctx.magazine_ammo, target_id ? std::to_string(target_id->value) : "None",
                          tp ? glm::distance(glm::vec3(ctx.position), *tp) : std::numeric_limits<float>::infinity(),
                          ctx.target_visible, top);
    }
    // Now and then the runner-up is taken, which makes the bot less predictable; the 0.1 floor
    // keeps out picks with almost no basis.
    if (scores[1].second > 0.1f && bot_roll::roll(tick, bot_roll::SUBOPTIMAL_PICK) < 0.1f) {
        quarn::log::info(LOG_STRATEGY, "[BOT] Suboptimal pick: {} ({:.2f}) instead of {} ({:.2f})",
                         action_name(scores[1].first), scores[1].second, action_name(scores[0].first),
                         scores[0].second);
        return scores[1].first;
    }
    return scores[0].first;
}

void BotBrain::update_action(const BotContext& ctx) {
    const glm::vec3 pos(ctx.position);
    const bool at_objective = (current_action == BotAction::Plant && bot_view::in_bomb_zone(ctx)) ||
                              (current_action == BotAction::Defuse &&
                               glm::distance(pos, glm::vec3(ctx.bomb_position)) < 2.0f);
    // While planting or defusing in place the timer is frozen, and below a visible target doesn't
    // force a new decision either. Only a lost objective, a hazard or an already expired timer can
    // interrupt.
    if (!at_objective) run_down(action_commitment_timer);
    // Due both when a hazard appears and when the one being fled from is gone, so fleeing doesn't
    // outlast its cause.
    const bool hazard_due = current_action == BotAction::FleeHazard ? !ctx.hazard : ctx.hazard.has_value();
    const bool due = (target_id && ctx.target_visible && !at_objective) ||
                     objective_action_invalid(current_action, ctx) || hazard_due || action_commitment_timer <= 0.0f;
    if (!due) return;

    const BotAction old = current_action;
    const BotAction chosen = evaluate_actions(ctx);
    if (chosen != old) quarn::log::info(LOG_STRATEGY, "[BOT] Action: {} → {}", action_name(old), action_name(chosen));
    switch (chosen) {
        case BotAction::HoldAngle: {
            const float r = bot_roll::roll(tick + personality_seed, bot_roll::HOLD_COMMITMENT);
            // Squaring favours short holds: a roll of 0.5 gives about 2.0 s, not the 2.85 s of a
            // linear scale.
            action_commitment_timer = 1.2f + 3.3f * r * r;
            break;
        }
        case BotAction::Plant: action_commitment_timer = 4.0f; break;
        case BotAction::Defuse: action_commitment_timer = 6.0f; break;
        case BotAction::PickUpBomb: action_commitment_timer = 3.0f; break;
        default: action_commitment_timer = 0.6f; break;
    }
    // The anchor is set only on entry. Choosing HoldAngle again renews the commitment but keeps
    // the anchor, so the view doesn't jump.
    if (chosen == BotAction::HoldAngle && old != BotAction::HoldAngle) {
        hold_anchor_yaw = hold_anchor_bearing(ctx).value_or(ctx.yaw);
        hold_scan_refresh_timer = 0.0f;
        quarn::log::info(LOG_STRATEGY, "[BOT] Entering HoldAngle — anchor yaw {:.2f} (arrival yaw {:.2f})", *hold_anchor_yaw,
                         ctx.yaw);
    } else if (chosen != BotAction::HoldAngle && old == BotAction::HoldAngle) {
        hold_anchor_yaw.reset();
    }
    current_action = chosen;
    if (chosen != BotAction::Wander) wander_saturation_sec = 0.0f;
}

// An input in the result means the bot is still shopping or must stay put, and the caller should
// use it as is; nullopt means normal play can go on.
std::optional<game::PlayerInput> BotBrain::buy_step(const BotContext& ctx) {
    if (!buy_planned) {
        buy_planned = true;
        std::uint32_t m = ctx.money;
        // r1 varies with the tick, whereas r2 and r3 depend on the seed alone and give each bot a
        // lasting taste in weapons.
        const float r1 = bot_roll::roll(tick + personality_seed, bot_roll::BUY_R1);
        const float r2 = bot_roll::roll(personality_seed, bot_roll::BUY_R2);
        const float r3 = bot_roll::roll(personality_seed, bot_roll::BUY_R3);
        std::vector<std::uint8_t> plan;
        bool saving = false;
        if (!ctx.has_primary) {
            std::optional<std::uint8_t> gun;
            // The limits lie above the prices to leave change: slot 5 costs 4750 and keeps at
            // least 500, slot 4 costs 2700 and keeps at least 300.
            if (r1 < 0.8f && m > 5249 && r2 < 0.25f)
                gun = 5;
            else if (m > 2999)
                gun = 4;
            else if (m < 1250) {
                if (r1 < 0.5f && m >= 700 && !ctx.has_big_pistol) gun = 2;
            } else if (r1 < 0.4f)
                gun = r3 >= 0.4f ? 3 : 6;
            else if (r1 < 0.67f)
                gun = r3 >= 0.4f ? 6 : 3;
            else
                saving = true;
            if (gun) {
                // The min keeps the unsigned balance from wrapping below zero.
                m -= std::min(m, buy_slot_price(*gun));
                plan.push_back(*gun);
            }
        }
        if (!saving) {
            const std::array<std::pair<std::uint8_t, bool>, 4> utility{
                std::pair<std::uint8_t, bool>{7, ctx.owns_flashbang},
                {8, ctx.owns_smoke},
                {9, ctx.owns_molotov},
                {10, ctx.owns_he}};
            // The seed rotates the buying order so that bots differ. With 800 left and a start of
            // 2, slot 9 takes 400 and slot 10 takes 300, and the remaining 100 buys nothing more.
            const std::size_t start = personality_seed % 4;
            for (std::size_t i = 0; i < 4; ++i) {
                const auto [slot, owned] = utility[(start + i) % 4];
                const std::uint32_t price = buy_slot_price(slot);
                if (owned || m < price) continue;
                plan.push_back(slot);
                m -= price;
            }
        }
        buy_queue = std::move(plan);
    }
    if (!buy_queue.empty()) {
        bought_this_round = true;
        // Sends 16 blank inputs between purchases; the queue stays untouched and the bot stands
        // still meanwhile.
        if (buy_cooldown_ticks > 0) {
            buy_cooldown_ticks -= 1;
            return game::PlayerInput{};
        }
        game::PlayerInput purchase;
        purchase.buy_weapon = buy_queue.front();
        buy_queue.erase(buy_queue.begin());
        buy_cooldown_ticks = 16;
        return purchase;
    }
    // With the list done, the bot still sends blank input until movement is allowed.
    if (!ctx.buy_phase_can_move) return game::PlayerInput{};
    return std::nullopt;
}

}  // namespace client
