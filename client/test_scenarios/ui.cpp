/*
 * Scripts purchases and staged deaths on the deterministic map, as tick counts at 192 per second.
 * Both victims replay victim_frames(): the opener, 2 s of walking forward, then 12 s of idling as
 * a spectator. What the spectator sees therefore depends on whether a teammate is alive, not on
 * the victim's own input.
 */
#include "client/test_scenarios/ui.hpp"

#include "client/test_scenarios/frame_builders.hpp"

namespace client::test_scenarios::ui {
namespace {

using namespace frames;
namespace a = test_input::assertion;

// Walks into the killer's line of fire, then watches as a spectator for 12 s.
Frames victim_frames() { return {playing_opener(), hold(384, {FORWARD}), idle(2304)}; }

}  // namespace

TestScenario buy_weapons() {
    // The first toggle opens the menu and the second closes it, so the two must stay paired around
    // the purchase. Each of the first three weapons gets 19 + 115 = 134 ticks, about 0.7 s.
    return scenario("buy_weapons",
                    "Opens the buy menu, buys the rifle, closes the menu, then shows the primary, the pistol and "
                    "the knife for 0.7 s each and the primary again, for screenshots of the first-person weapon.",
                    maps::DETERMINISTIC, std::nullopt,
                    {idle(38), hold(9, {TOGGLE_BUY_MENU}), idle(19), buy(BUY_RIFLE, 9), idle(9),
                     hold(9, {TOGGLE_BUY_MENU}), idle(57), slot(SLOT_PRIMARY, 19), idle(115), slot(SLOT_PISTOL, 19),
                     idle(115), slot(SLOT_KNIFE, 19), idle(115), slot(SLOT_PRIMARY, 19), idle(1349)},
                    {a::Connected{}});
}

TestScenario buy_rifle_fire() {
    // The rifle is bought and drawn ahead of playing_opener(), so the fire pulses that follow it
    // come from the primary slot.
    Frames f{idle(96), buy(BUY_RIFLE, 38), idle(57), slot(SLOT_PRIMARY, 24), idle(96), playing_opener()};
    // A pulse is 19 ticks held and 19 released, so five take 190 ticks, about 1 s.
    for (int i = 0; i < 5; ++i) append(f, {hold(19, {FIRE}), idle(19)});
    f.push_back(idle(1400));
    return scenario("buy_rifle_fire",
                    "Buys the rifle without opening the buy menu, draws it and, once the round is played, fires "
                    "five pulses: its ammunition goes down.",
                    maps::DETERMINISTIC, std::nullopt, std::move(f), {a::Connected{}, a::AmmoConsumed{}});
}

TestScenario spec_hud_follow_victim() {
    return scenario("spec_hud_follow_victim",
                    "The Red victim of the follow trio: dies to the killer, then follows the live ally as a "
                    "spectator for 12 s of screenshots.",
                    maps::DETERMINISTIC, TestRole::Target, victim_frames(), {a::Connected{}, a::Died{}});
}

TestScenario spec_hud_follow_ally() {
    // The 1 s sidestep fits inside the victim's 2 s walk. The ally has to survive, since a victim
    // without a live teammate roams freely instead of following. The aim drops by 40 units in a
    // single tick.
    Frames f{playing_opener(), hold(192, {RIGHT}), idle(57), look(1, 0.0f, 40.0f)};
    push_pulse_burst(f, 20);
    f.push_back(idle(768));
    return scenario("spec_hud_follow_ally",
                    "The Red ally of the follow trio: steps out of the killer's line of fire, aims down and spends "
                    "pistol ammunition in 20 pulses, then stays alive to be followed.",
                    maps::DETERMINISTIC, std::nullopt, std::move(f), {a::Connected{}, a::AmmoConsumed{}});
}

TestScenario spec_hud_freeroam_victim() {
    // Same frames and assertions as spec_hud_follow_victim; the difference is that no ally run
    // accompanies it.
    return scenario("spec_hud_freeroam_victim",
                    "The Red victim of the free-roam pair: dies with no live teammate and roams freely as a "
                    "spectator for 12 s of screenshots.",
                    maps::DETERMINISTIC, TestRole::Target, victim_frames(), {a::Connected{}, a::Died{}});
}

}  // namespace client::test_scenarios::ui
