// Grenades cooked in either hand and thrown on release or cooked off in the
// hand, and the bomb thrown after its windup. The throw itself is the shared
// launch rule, so the server, given the same seed, throws the same grenade.
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/core/game_struct.hpp"
#include "foundation/log/log.hpp"
#include "game/grenade.hpp"
#include "game/time_units.hpp"
#include "game/tuning.hpp"

namespace client::game_struct {

namespace {

// Advances a grenade cook in each hand by one tick per call and turns its end into a throw. The
// main hand's cook sits in cooking_grenade and the off hand's in offhand_cook; an empty optional
// means that hand is not cooking. A cook ends by death, by reaching its fuse or by release, and
// the last two go through execute_grenade_throw, which builds the physics, tells the server and
// adds the local grenade. Both hands draw from one throw counter, so the main hand running first
// settles the numbering when both throw on the same tick.
constexpr std::string_view LOG_GRENADE_ACTIONS = "client::game_grenade";
constexpr std::string_view THROW_SOUND = "data/sounds/grenades/throw.ogg";
constexpr std::string_view PIN_SOUND = "data/sounds/grenades/pinpull.ogg";
using messages::ClientMessage;
using game::time_units::TICK_DT;

// The bomb counts as a utility item but has its own throw message, so it is excluded wherever a
// real grenade is required.
bool is_grenade(WeaponType kind) { return game::weapon::is_utility(kind) && kind != WeaponType::Bomb; }

float fuse_of(WeaponType kind) {
    // Seconds from the start of the cook: at 192 ticks a second, 3.5 s is 672 ticks and 1.5 s is
    // 288.
    return kind == WeaponType::HE || kind == WeaponType::Molotov ? 3.5f : 1.5f;
}

// The cook is a single-precision sum of ticks, which falls a hair short of
// 3.5 s on the 672nd: the fuse is reached on the tick whose count it is.
bool fuse_reached(float cook_elapsed, float fuse) { return cook_elapsed >= fuse - TICK_DT / 2.0f; }

std::string_view throw_name(WeaponType kind) {
    switch (kind) {
        case WeaponType::Flashbang: return "Flashbang";
        case WeaponType::Smoke: return "Smoke";
        case WeaponType::Molotov: return "Molotov";
        case WeaponType::HE: return "HE Grenade";
        default: return "Grenade";
    }
}

}  // namespace

// The eye of a throw: 1.7 m standing, 1.1 m crouched.
static glm::vec3 throw_eye(const game::PlayerState& s) {
    return glm::vec3(s.position) + glm::vec3(0.0f, 1.8f - 0.5999999f * s.crouch_progress - 0.1f, 0.0f);
}

// What leaves the main hand: one utility item of the selected kind; the
// selection falls back to the best gun, else the knife.
static void release_main_hand_utility(game::weapon::WeaponInventory& inv) {
    // The item is looked up through the selected slot, so the erase has to come before the switch
    // below. One match is erased: with two smokes carried, the second stays in the inventory
    // although the selection moves to a gun or the knife.
    if (const auto kind = game::weapon::utility_kind_of(inv.current_slot)) {
        const auto it = std::ranges::find_if(inv.utility, [&](const auto& w) { return w.type() == *kind; });
        if (it != inv.utility.end()) inv.utility.erase(it);
    }
    inv.switch_to_slot(inv.primary ? WeaponSlot::Primary : inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife);
}

void Game::run_grenade_and_bomb_actions(const PlayerInput& tick_input, const quarn::Graph*) {
    run_main_hand_cook(tick_input);
    run_offhand_cook(tick_input);
}

// Moves an existing cook forward and does nothing without one. Each call adds a full TICK_DT, so
// it must run once per tick or the fuse drifts from the tick count.
void Game::run_main_hand_cook(const PlayerInput& in) {
    if (!cooking_grenade) return;
    if (!player.state.is_alive) {
        // Death cancels the cook without a throw, and the item is not taken from the inventory
        // here.
        cooking_grenade.reset();
        return;
    }
    CookingGrenade& cook = *cooking_grenade;
    cook.cook_elapsed += TICK_DT;
    // The latches remember a button after it is let go, because on the release tick neither button
    // is down and the strength could not be told from the input.
    if (in.fire) cook.fire_latched = true;
    if (in.secondary_fire) cook.secondary_latched = true;
    // A copy, because cooking_grenade is reset before the throw, which would leave the reference
    // dangling.
    const CookingGrenade c = cook;
    // The bomb has no fuse here: it is thrown on the first tick with both buttons up.
    // execute_bomb_throw removes the item itself, so this branch returns before the removal at the
    // end, which would otherwise run twice.
    if (c.grenade_type == WeaponType::Bomb) {
        if (in.fire || in.secondary_fire) return;
        cooking_grenade.reset();
        execute_bomb_throw();
        return;
    }
    const float fuse = fuse_of(c.grenade_type);
    const glm::vec3 forward = player.state.forward_vector();
    // Tested before the buttons, so holding on cannot outlast the fuse. A cook-off starts at the
    // player's feet instead of the eye, with zero strength and zero fuse, and plays no throw
    // sound.
    if (fuse_reached(c.cook_elapsed, fuse)) {
        quarn::log::info(LOG_GRENADE_ACTIONS, "{} cooked off in hand!", game::weapon::debug_name(c.grenade_type));
        cooking_grenade.reset();
        execute_grenade_throw(c.grenade_type, player.state.position, forward, 0.0f, 0.0f, 0);
    } else if (in.fire || in.secondary_fire) {
        return;
    } else {
        namespace g = game::grenade;
        // Fire alone throws hard, secondary alone soft, both medium. They need not overlap: fire
        // held throughout with secondary tapped for one tick still gives medium.
        const float strength = !c.secondary_latched ? g::GRENADE_THROW_STRENGTH_HARD_T.value()
                               : c.fire_latched     ? g::GRENADE_THROW_STRENGTH_MEDIUM_T.value()
                                                    : g::GRENADE_THROW_STRENGTH_SOFT_T.value();
        cooking_grenade.reset();
        pending_delayed_2d_sounds.emplace_back(0.0f, THROW_SOUND, SoundClass::Reload);
        send_to_server(ClientMessage::PlaySound{PlayerSoundType::GrenadeThrow});
        // The time cooked comes off the fuse: an HE grenade held for 384 ticks, 2.0 s, leaves with
        // 1.5 s to go.
        execute_grenade_throw(c.grenade_type, throw_eye(player.state), forward, strength,
                              std::max(fuse - c.cook_elapsed, 0.0f), 0);
    }
    // Reached after a throw and after a cook-off alike; a grenade still held has returned above.
    release_main_hand_utility(player.weapons);
}

void Game::run_offhand_cook(const PlayerInput& in) {
    auto& inv = player.weapons;
    if (!offhand_cook) {
        // While one of these keys is in play a click means a drop, pickup or reload choice, so it
        // must not pull a pin as well.
        const bool chord = in.drop_key || in.use_key || reload_chord.has_value();
        if (!inv.offhand || !is_grenade(inv.offhand->type()) || !inv.offhand_held || !in.fire || chord) return;
        const WeaponType kind = inv.offhand->type();
        pending_delayed_2d_sounds.emplace_back(0.0f, PIN_SOUND, SoundClass::Reload);
        send_to_server(ClientMessage::PlaySound{PlayerSoundType::PinPull});
        send_to_server(ClientMessage::StartCookGrenade{static_cast<std::uint8_t>(kind)});
        // Fire is latched and secondary is not, but the off-hand throw reads neither latch, as its
        // strength is fixed.
        offhand_cook = CookingGrenade{kind, 0.0f, true, false};
        quarn::log::info(LOG_GRENADE_ACTIONS, "Started OFFHAND cook of {} (kamikaze grip)", game::weapon::debug_name(kind));
        // As in the main hand, the cook counts from the tick after the pull.
        return;
    }
    if (!player.state.is_alive) {
        offhand_cook.reset();
        return;
    }
    offhand_cook->cook_elapsed += TICK_DT;
    const CookingGrenade c = *offhand_cook;
    const float fuse = fuse_of(c.grenade_type);
    const glm::vec3 forward = player.state.forward_vector();
    if (fuse_reached(c.cook_elapsed, fuse)) {
        quarn::log::info(LOG_GRENADE_ACTIONS, "OFFHAND {} cooked off in hand!", game::weapon::debug_name(c.grenade_type));
        offhand_cook.reset();
        // The off hand holds a single item, so emptying it uses up the grenade; the main selection
        // is untouched.
        inv.offhand.reset();
        execute_grenade_throw(c.grenade_type, player.state.position, forward, 0.0f, 0.0f, 1);
        return;
    }
    // Secondary fire does not hold an off-hand cook; letting go of fire releases it.
    if (in.fire) return;
    offhand_cook.reset();
    inv.offhand.reset();
    pending_delayed_2d_sounds.emplace_back(0.0f, THROW_SOUND, SoundClass::Reload);
    send_to_server(ClientMessage::PlaySound{PlayerSoundType::GrenadeThrow});
    execute_grenade_throw(c.grenade_type, throw_eye(player.state), forward,
                          game::grenade::GRENADE_THROW_STRENGTH_SOFT_T.value(), std::max(fuse - c.cook_elapsed, 0.0f),
                          1);
}

void Game::execute_grenade_throw(WeaponType kind, glm::vec3 origin, glm::vec3 direction, float strength, float fuse,
                                 std::uint8_t hand) {
    const std::uint32_t seq = grenade_throw_seq;
    // Advanced on every throw, so two throws by one player get different seeds even with the same
    // aim and hand.
    grenade_throw_seq += 1;
    const game::PlayerState& s = player.state;
    const glm::vec3 right = s.right_vector();
    // The player id fills the high 32 bits and the sequence the low ones: id 3 with sequence 5
    // gives 12884901893. The id is widened before the shift, since shifting a 32-bit value by 32
    // is undefined. Without an id the high half is 0.
    const std::uint64_t seed = (std::uint64_t{my_player_id ? my_player_id->value : 0u} << 32) | seq;
    const game::grenade::GrenadePhysics physics = game::grenade::GrenadePhysics::throw_grenade(
        origin, direction, s.velocity, strength, fuse, right,
        hand == 1 ? game::grenade::ThrowHand::Off : game::grenade::ThrowHand::Main, seed);

    const glm::vec3 v = physics.velocity;
    quarn::log::info(LOG_GRENADE_ACTIONS, "Throwing {} with strength {}% (fuse {:.2f}s remaining)", game::weapon::debug_name(kind),
                     strength * 100.0f, fuse);
    quarn::log::info(LOG_GRENADE_ACTIONS, " Eye position: ({:.2f}, {:.2f}, {:.2f})", origin.x, origin.y, origin.z);
    quarn::log::info(LOG_GRENADE_ACTIONS, " Look direction: ({:.2f}, {:.2f}, {:.2f})", direction.x, direction.y, direction.z);
    quarn::log::info(LOG_GRENADE_ACTIONS, " Initial velocity: ({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z);
    quarn::log::info(LOG_GRENADE_ACTIONS, " Player yaw: {:.2f} rad ({:.2f} deg)", s.yaw, s.yaw * 180.0f / std::numbers::pi_v<float>);

    // Origin, direction and fuse are not in the message; seq is, since the seed depends on it.
    if (is_grenade(kind))
        send_to_server(ClientMessage::ThrowGrenade{static_cast<std::uint8_t>(kind), strength, seq, hand});
    Grenade grenade;
    grenade.physics = physics;
    grenade.grenade_type = static_cast<std::uint8_t>(kind);
    // The grenade appears locally at once, without waiting for a reply.
    grenades.push_back(grenade);
    quarn::log::info(LOG_GRENADE_ACTIONS, "Threw {}!", throw_name(kind));
}

void Game::execute_bomb_throw() {
    // Five copies leave in the same tick by send_to_server, not the reliable send, so the receiver
    // may see the request more than once. No local grenade is added for the bomb.
    for (int i = 0; i < 5; ++i) send_to_server(ClientMessage::ThrowBomb{});
    send_to_server(ClientMessage::PlaySound{PlayerSoundType::GrenadeThrow});
    pending_delayed_2d_sounds.emplace_back(0.0f, THROW_SOUND, SoundClass::Reload);
    release_main_hand_utility(player.weapons);
}

}  // namespace client::game_struct
