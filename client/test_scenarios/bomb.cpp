#include "client/test_scenarios/bomb.hpp"

#include "client/test_scenarios/frame_builders.hpp"

namespace client::test_scenarios::bomb {
namespace {

using namespace frames;
namespace a = test_input::assertion;

// Red draws the bomb and walks 10 s into bomb_zone_blue.
Frames carry_to_site() {
    return {playing_opener(), slot(SLOT_BOMB, 24), idle(48), hold(1920, {FORWARD})};
}

TestScenario bomb_scenario(const char* name, const char* description, std::optional<TestRole> role, Frames f,
                           std::vector<TestAssertion> checks) {
    return scenario(name, description, maps::DETERMINISTIC, role, std::move(f), std::move(checks));
}

}  // namespace

TestScenario bomb_plant() {
    Frames f = carry_to_site();
    append(f, {look(57, -0.02f, 0.0f, {LEFT}), hold(672, {FIRE}), hold(1152, {BACKWARD})});
    return bomb_scenario("bomb_plant",
                         "Red carries the bomb into bomb_zone_blue, sidesteps left, holds fire 3.5 s to plant and "
                         "backs away.",
                         TestRole::Shooter, std::move(f), {a::Connected{}, a::BombPlanted{}});
}

TestScenario bomb_plant_walking() {
    // The walk ends at x 30, in the zone just short of the defuser waiting off the lane.
    Frames f{playing_opener(), slot(SLOT_BOMB, 24), idle(48), hold(1637, {FORWARD})};
    append(f, {idle(38), hold(672, {FORWARD, FIRE}), hold(1152, {BACKWARD})});
    return bomb_scenario("bomb_plant_walking",
                         "The planter holds forward with fire: the stand-still lock keeps it in place and the plant "
                         "completes.",
                         TestRole::Shooter, std::move(f), {a::Connected{}, a::BombPlanted{}});
}

TestScenario bomb_plant_smoked() {
    // Down the open lane a defender hits a planter long before the zone. A
    // smoke lobbed in the buy phase (its lock clears fire, not the off button)
    // stands 4 m ahead when play begins; the planter waits in it for 10 s
    // while the defender roams, then walks to the zone and plants.
    constexpr std::uint8_t BUY_SMOKE = 8, SLOT_SMOKE = 6;
    InputFrame lob = idle(9);
    lob.input.secondary_fire = true;
    Frames f{wait_buy(19), buy(BUY_SMOKE, 19), slot(SLOT_SMOKE, 57), idle(57), lob, idle(19), slot(SLOT_BOMB, 24),
             playing_opener(), hold(96, {FORWARD}), idle(1920), hold(1560, {FORWARD}), idle(38), hold(672, {FIRE}),
             idle(3072)};
    return bomb_scenario("bomb_plant_smoked",
                         "Red lobs a smoke into the lane in the buy phase, waits in the cloud, then walks into "
                         "bomb_zone_blue and plants.",
                         TestRole::Shooter, std::move(f), {a::Connected{}, a::BombPlanted{}});
}

TestScenario bomb_defuse() {
    return bomb_scenario("bomb_defuse",
                         "Blue waits 16 s from its own start while Red plants, steps to the bomb and holds fire 6 s "
                         "to defuse.",
                         TestRole::Target,
                         // The planter's walk ends against this player on its start and plants 2 m to its
                         // right: a step aside brings the bomb within reach, ahead of it.
                         {idle(3104), slot(SLOT_PRIMARY, 24), idle(24), hold(6, {FORWARD}), hold(25, {RIGHT}),
                          hold(1152, {FIRE}), idle(192)},
                         {a::Connected{}, a::BombDefused{}});
}

TestScenario bomb_defuse_walking() {
    return bomb_scenario("bomb_defuse_walking",
                         "Blue waits at the site for the plant, then defuses holding forward: the lock keeps it in "
                         "place and the defuse completes.",
                         TestRole::Target,
                         // It waits 1 m off the planter's lane, clear of its walk, with the bomb ahead in reach.
                         {playing_opener(), slot(SLOT_PRIMARY, 24), idle(24), hold(163, {FORWARD}), hold(16, {RIGHT}),
                          idle(2547), hold(1152, {FORWARD, FIRE}), idle(192)},
                         {a::Connected{}, a::BombDefused{}});
}

TestScenario bomb_idle() {
    return bomb_scenario("bomb_idle", "An opponent that does nothing, so a round starts for its partner.",
                         std::nullopt, {idle(9024)}, {a::Connected{}});
}

TestScenario bomb_zone_marker() {
    return bomb_scenario("bomb_zone_marker",
                         "In warmup, from the map load on, both plant zones show their outline with the beacon "
                         "centred above.",
                         std::nullopt, {idle(2304)}, {a::Connected{}, a::SiteMarkersCentered{2}});
}

TestScenario bomb_kill_after_plant_attacker() {
    Frames f = carry_to_site();
    append(f, {hold(672, {FIRE}), slot(SLOT_PRIMARY, 24), idle(48)});
    push_pulse_burst(f, 15);
    f.push_back(idle(1536));
    return bomb_scenario("bomb_kill_after_plant_attacker",
                         "Red plants, then kills the lone defender: the round ends on that kill, not on the bomb's "
                         "timer, and a second round starts.",
                         TestRole::Shooter, std::move(f),
                         {a::Connected{}, a::BombPlanted{}, a::GotKill{}, a::RoundEndedByElimination{},
                          a::MinRoundsPlayed{2}});
}

TestScenario bomb_kill_after_plant_target() {
    return bomb_scenario("bomb_kill_after_plant_target", "The idle Blue defender, killed after the plant.",
                         TestRole::Target, {idle(6720)}, {a::Connected{}, a::Died{}});
}

}  // namespace client::test_scenarios::bomb
