// The bot's throw sequence: switch to the grenade, aim at a planned point,
// throw long or short, switch back to a gun.
#include <fmt/core.h>

#include "client/bot_brain/bot_brain.hpp"
#include "client/bot_brain/bot_view.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

constexpr std::string_view START_TARGET = "client::bot_brain::strategy";
constexpr std::string_view THROW_TARGET = "client::bot_brain::execution";
// At 192 ticks per second, switching and recovering take about 0.22 seconds each and aiming about
// 0.08.
constexpr std::uint32_t SWITCH_TICKS = 42;
constexpr std::uint32_t AIM_TICKS = 15;
constexpr std::uint32_t RECOVER_TICKS = 42;
constexpr float SHORT_THROW_M = 15.0f;

struct Plan {
    glm::vec3 point;
    bool short_throw;
};

// Turns the current aim source into a throw point, or gives nothing when there is no source. The
// slots match the calls in execute_action: 5 flash, 6 smoke, 7 HE and 8 molotov.
std::optional<Plan> plan_throw(const BotBrain& b, const BotContext& ctx, std::uint8_t slot) {
    const auto src = b.effective_aim_source(ctx);
    if (!src) return std::nullopt;
    const glm::vec3 p = src->pos;
    const glm::vec3 pos(ctx.position);
    glm::vec3 point = p;
    switch (slot) {
        case 5: point = p + glm::vec3(0.0f, 2.5f, 0.0f); break;
        // Halfway between bot and source on the ground plane, at the source's height: a source at
        // x = 10 and a bot at x = 2 give x = 6.
        case 6: point = glm::vec3((p.x + pos.x) / 2.0f, p.y, (p.z + pos.z) / 2.0f); break;
        // Aims for the middle of the enemy group, or at the source if no centroid has been worked
        // out yet.
        case 7: point = b.enemy_centroid.value_or(p) - glm::vec3(0.0f, 0.5f, 0.0f); break;
        case 8: point = p - glm::vec3(0.0f, 1.0f, 0.0f); break;
        default: break;
    }
    // The offset is drawn at the per-life reset and stays within 2.5 m on x and z. It is added
    // before the distance is measured, so it can tip a throw between short and long.
    point += b.grenade_target_offset;
    return Plan{point, glm::distance(pos, point) < SHORT_THROW_M};
}

}  // namespace

// The plan made here serves only the log line. grenade_step plans again after the switch, when bot
// and target may have moved.
game::PlayerInput BotBrain::action_throw_grenade(const BotContext& ctx, std::uint8_t slot) {
    const auto plan = plan_throw(*this, ctx, slot);
    quarn::log::info(START_TARGET, "[BOT] Starting grenade throw: slot={} target={} short={}", slot,
                     plan ? fmt::format("Some(({:.2f}, {:.2f}, {:.2f}))", plan->point.x, plan->point.y, plan->point.z)
                          : std::string("None"),
                     plan && plan->short_throw);
    grenade_phase = grenade_phase::Switching{slot, SWITCH_TICKS};
    game::PlayerInput out;
    out.weapon_slot = slot;
    return out;
}

// Called from think on each tick in which the phase is not Idle, and it replaces perception and
// strategy for that tick. The phases run Switching, Aiming, Throwing, Recovering, Idle.
game::PlayerInput BotBrain::grenade_step(const BotContext& ctx) {
    game::PlayerInput out;
    if (auto* s = std::get_if<grenade_phase::Switching>(&grenade_phase)) {
        if (s->ticks_remaining > 1) {
            s->ticks_remaining -= 1;
        } else {
            const glm::vec3 pos(ctx.position);
            const auto plan = plan_throw(*this, ctx, s->slot);
            // Without a source the throw goes 10 m along +z and 2 m up, a distance of about 10.2 m
            // and therefore a short throw.
            const glm::vec3 point = plan ? plan->point : pos + glm::vec3(0.0f, 2.0f, 10.0f);
            grenade_phase = grenade_phase::Aiming{point, AIM_TICKS, glm::distance(pos, point) < SHORT_THROW_M};
        }
    } else if (auto* a = std::get_if<grenade_phase::Aiming>(&grenade_phase)) {
        // The point was fixed when aiming began. It must be read before the phase changes, because
        // the assignment below ends the state that a points to.
        out.mouse_delta = compute_aim_toward(ctx, a->target_pos);
        if (a->ticks_remaining > 1)
            a->ticks_remaining -= 1;
        else
            grenade_phase = grenade_phase::Throwing{a->short_throw};
    } else if (auto* t = std::get_if<grenade_phase::Throwing>(&grenade_phase)) {
        // Short throws use secondary fire and long ones primary fire. Both reads of t must come
        // before Recovering replaces the phase.
        quarn::log::info(THROW_TARGET, "[BOT] Grenade thrown! short={}", t->short_throw);
        (t->short_throw ? out.secondary_fire : out.fire) = true;
        last_grenade_tick = tick;
        grenade_phase = grenade_phase::Recovering{RECOVER_TICKS};
    } else if (auto* r = std::get_if<grenade_phase::Recovering>(&grenade_phase)) {
        // True only on the first recovery tick, so the gun is requested once, by the same rule as
        // choose_weapon.
        if (r->ticks_remaining == RECOVER_TICKS) {
            r->ticks_remaining -= 1;
            out.weapon_slot = ctx.has_primary && !primary_known_dry ? 1 : 2;
        } else if (r->ticks_remaining > 1) {
            r->ticks_remaining -= 1;
        } else {
            grenade_phase = grenade_phase::Idle{};
            // Ends any commitment left over from the throw action as the sequence closes.
            action_commitment_timer = 0.0f;
        }
    }
    return out;
}

}  // namespace client
