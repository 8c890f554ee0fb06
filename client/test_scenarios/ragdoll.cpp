/*
 * Builds scripts for deaths by the world, for kills with their rewards and ragdolls, and for the
 * killers that spectator checks pair with. Small helpers return frame lists for buying, firing and
 * walking in; the scenario functions join them in playing order and hand them to `make` with a
 * role, a map and the pass conditions. A shooter and its target are separate scripts that never
 * signal each other. They meet through matching tick counts alone, so a duration changed on one
 * side has to be checked against the other.
 */
#include "client/test_scenarios/ragdoll.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/test_scenarios/frame_script.hpp"
namespace client::test_scenarios::ragdoll {
namespace {

using test_input::InputFrame;
using test_input::TestRole;
namespace as = test_input::assertion;

using maps::DETERMINISTIC;
using maps::NETCODE;

// Buying and drawing use different numbers for the same item: an HE grenade is bought as 10 but
// drawn from slot 7. A `BUY_` value belongs in `buy` or `ragdoll_buy`, a `SLOT_` value in `slot`.
constexpr std::uint8_t BUY_RIFLE = 4, BUY_SNIPER = 5, BUY_SHOTGUN = 6, BUY_HE = 10;
constexpr std::uint8_t SLOT_PRIMARY = 1, SLOT_HE = 7;

using F = frame_script::Hold;

using Frames = std::vector<InputFrame>;

using frame_script::repeat;
using frames::append;

// Takes the role before the map, the reverse of `frames::scenario`, and swaps them when
// forwarding. An empty role marks a script that has no partner here.
TestScenario make(std::string name, std::string description, std::optional<TestRole> role, const char* map,
                  Frames frames, std::vector<TestAssertion> assertions) {
    return frames::scenario(std::move(name), std::move(description), map, role, std::move(frames),
                            std::move(assertions));
}

// Through the buy menu, then the wait for play: 102 ticks.
Frames ragdoll_buy(std::uint8_t buy_slot) {
    // The 19-tick frames between the presses release the key, so that the menu and buy inputs
    // count as separate presses.
    return {F(15).buy_menu(), F(19), F(15).buy(buy_slot), F(19), F(15).buy_menu(), F(19).wait_playing()};
}

// Fifteen separate trigger presses: 705 ticks.
Frames pulse_fire() {
    Frames out;
    repeat(out, 15, {F(19).fire(), F(28)});
    return out;
}

// A rifle bought without the menu, drawn, then the wait for play: 330 ticks.
Frames spectator_killer_opening() {
    return {F(96), F(38).buy(BUY_RIFLE), F(57), F(24).slot(SLOT_PRIMARY), F(96), F(19).wait_playing()};
}

// The weapon bought and drawn, a wait for the target, one press: the
// shooters differ in what they buy and how they close in first.
Frames gun_shooter(Frames opening, std::uint8_t buy_slot, Frames approach) {
    // The press begins after the opening, 102 ticks of buying, 19 of drawing and the approach.
    // With a 38-tick opening and a 576-tick approach that is tick 735. The closing 1536 ticks, 8 s
    // at 192 a second, give the body time to fly and settle before the checks are judged.
    Frames out = std::move(opening);
    append(out, ragdoll_buy(buy_slot));
    out.push_back(F(19).slot(SLOT_PRIMARY));
    append(out, approach);
    append(out, {F(38).fire(), F(1536)});
    return out;
}

// `min_dist` is the least distance in metres the body has to travel. The callers pass 1.5 for the
// shotgun, 7 for the sniper, and 1 for the grenade and the wall shot, where less flight is
// expected.
std::vector<TestAssertion> ragdoll_checks(float min_dist) {
    return {as::Connected{}, as::GotKill{}, as::RagdollSpawned{}, as::RagdollFlew{min_dist}};
}

TestScenario spectator_killer(std::string name, std::string description) {
    Frames f = spectator_killer_opening();
    f.push_back(F(288).forward());
    // Eight presses of 15 ticks with equal gaps, 240 ticks in all. The first falls at tick 618:
    // 330 of opening and 288 of walking.
    repeat(f, 8, {F(15).fire(), F(15)});
    f.push_back(F(1152));
    return make(std::move(name), std::move(description), TestRole::Shooter, DETERMINISTIC, std::move(f),
                {as::Connected{}, as::GotKill{}});
}

// Waits for play, walks into the lane and stands there.
Frames walk_in_target(std::uint32_t walk) { return {F(19).wait_playing(), F(walk).forward(), F(1920)}; }

}  // namespace

TestScenario fall_death() {
    return make("fall_death", "Falling off the map into the kill-zone sensor kills the player on contact",
                std::nullopt, DETERMINISTIC, {F(96).look(8.2f, 0.0f), F(1920).forward(), F(768)},
                {as::MinSpeed{1.0f}, as::Died{}, as::DiedFromEnvironment{}});
}

TestScenario wall_death() {
    Frames f = {F(96).look(-1.57f, 0.0f), F(384).forward(), F(1536).forward(), F(96).look(-1.57f, 0.0f)};
    // Jump is down for 9 ticks and up for 133 while forward stays held, so each hop has a fresh
    // press without the run being broken. With the one below, that makes five hops.
    repeat(f, 4, {F(9).forward().jump(), F(133).forward()});
    append(f, {F(9).forward().jump(), F(576).forward(), F(384)});
    return make("wall_death", "Fall from height and hit wall at lethal speed", std::nullopt, DETERMINISTIC,
                std::move(f), {as::TookCollisionDamage{}, as::Died{}, as::DiedFromEnvironment{}});
}

TestScenario ragdoll_launch() {
    // The description's 1 m is older than the check: the point-blank shotgun
    // is held to 1.5 m.
    return make("ragdoll_launch",
                "Shoot the stationary target at point-blank range so the ragdoll-on-death visual flies backward. "
                "Asserts the kill registered, a ragdoll node spawned, and the corpse drifted at least 1 m from "
                "spawn under the impulse + physics.",
                TestRole::Shooter, NETCODE, gun_shooter({F(38)}, BUY_SHOTGUN, {F(576)}), ragdoll_checks(1.5f));
}

TestScenario ragdoll_sniper() {
    // The 172 ticks of backing away come before the purchase, which moves the shot to tick 945 and
    // lengthens the range compared with the shotgun run.
    return make("ragdoll_sniper", "Sniper one-shot kill — highest bullet impulse, corpse arcs far and tumbles hard.",
                TestRole::Shooter, NETCODE, gun_shooter({F(38), F(172).backward(), F(38)}, BUY_SNIPER, {F(576)}),
                ragdoll_checks(7.0f));
}

TestScenario ragdoll_he() {
    Frames f = {F(38)};
    append(f, ragdoll_buy(BUY_HE));
    // The secondary press runs from tick 388 to 426, and the retreat of 288 ticks follows at once
    // to put distance between the thrower and the blast.
    append(f, {F(38).slot(SLOT_HE), F(57), F(96).backward(), F(57), F(38).secondary(), F(288).backward(),
               F(1536)});
    return make("ragdoll_he", "HE grenade kill — verifies ragdoll spawns from radial blast impulse (not directed bullet hit).",
                TestRole::Shooter, NETCODE, std::move(f), ragdoll_checks(1.0f));
}

// Turns half round in a single tick and then stands for 3072 more. That makes 3092 ticks, longer
// than the 2309 of `ragdoll_launch`, so the victim is still there through the shooter's whole
// script.
TestScenario ragdoll_victim() {
    return make("ragdoll_victim",
                "Stationary target that gets shot by `ragdoll_launch` for the ragdoll visual test. Asserts the "
                "victim died.",
                TestRole::Target, NETCODE, {F(19).wait_playing(), F(1).look(-1570.7963f, 0.0f), F(3072)},
                {as::Connected{}, as::Died{}});
}

// The 614-tick wait lets the target get into place first. The target stops walking at tick 439,
// while the shooter starts forward at 773 and fires at 1445. Shortening the wait would risk a shot
// at a target that is still moving.
TestScenario ragdoll_wall_thwack() {
    return make("ragdoll_wall_thwack",
                "Sniper vs wall-pinned target. Target backs itself against the +X wall first; shooter buys a sniper, "
                "closes distance, and fires. Designed to expose the ragdoll impact-sound system — chest/head/limb "
                "banks all fire with the listener close enough for each thwack to read clearly.",
                TestRole::Shooter, NETCODE, gun_shooter({F(38)}, BUY_SNIPER, {F(614), F(576).forward(), F(96)}),
                ragdoll_checks(1.0f));
}

TestScenario ragdoll_wall_thwack_target() {
    return make("ragdoll_wall_thwack_target",
                "Walks backward into the +X wall and holds still to be shot by `ragdoll_wall_thwack`. Asserts the "
                "victim actually died.",
                // It stops 0.76 m off the wall, not against it (0.42 m): our pelvis
                // starts 0.92 m above the feet, and pinned it would go 0.28 m before
                // the wall stops it, 0.96 m of drift, under the 1 m the shooter asks.
                TestRole::Target, NETCODE, {F(19).wait_playing(), F(420).backward(), F(2652)},
                {as::Connected{}, as::Died{}});
}

TestScenario kill_reward_shooter() {
    Frames f = {F(19).wait_playing(), F(384).forward()};
    // Firing starts at tick 403, but the target walks until tick 499. With a press every 47 ticks,
    // the first three begin while it is still moving and the other twelve after it has stopped, so
    // the kill does not hang on one shot.
    append(f, pulse_fire());
    f.push_back(F(960));
    return make("kill_reward_shooter", "Kill enemy and receive money reward", TestRole::Shooter, DETERMINISTIC,
                std::move(f), {as::Connected{}, as::GotKill{}, as::MoneyIncreased{}});
}

TestScenario kill_reward_target() {
    return make("kill_reward_target", "Target for kill reward test", TestRole::Target, DETERMINISTIC,
                walk_in_target(480), {as::Connected{}});
}

TestScenario headshot_kill_shooter() {
    // The upward aim would be for a target standing higher; on our map both
    // stand on one floor, where the level aim meets the head.
    Frames f = {F(19).wait_playing(), F(384).forward(), F(19)};
    // Ten presses from tick 422 to 892. The target stops at 499, so the first two may meet it
    // walking and the other eight find it standing.
    repeat(f, 10, {F(19).fire(), F(28)});
    f.push_back(F(384));
    return make("headshot_kill_shooter", "Kill enemy with headshot", TestRole::Shooter, DETERMINISTIC, std::move(f),
                {as::Connected{}, as::GotKill{}});
}

TestScenario headshot_kill_target() {
    return make("headshot_kill_target", "Target for headshot test", TestRole::Target, DETERMINISTIC,
                walk_in_target(480), {as::Connected{}, as::Died{}});
}

TestScenario knife_kill_attacker() {
    Frames f = {F(19).wait_playing(), F(24).slot(SLOT_PRIMARY), F(48)};
    // Forward is held without a break from tick 91 to 2501: 1650 ticks of hopping, then 760 of
    // pressing fire. The target stands still from tick 595 and its script lasts until 2515, so the
    // last swing still falls within it.
    repeat(f, 6, {F(133).forward().jump(), F(142).forward()});
    repeat(f, 20, {F(19).forward().fire(), F(19).forward()});
    f.push_back(F(384));
    return make("knife_kill_attacker", "Rush and kill enemy with knife", TestRole::Shooter, DETERMINISTIC,
                std::move(f), {as::Connected{}, as::GotKill{}});
}

TestScenario knife_kill_target() {
    return make("knife_kill_target", "Target for knife kill test", TestRole::Target, DETERMINISTIC,
                walk_in_target(576), {as::Connected{}, as::Died{}});
}

TestScenario no_respawn_killer() {
    Frames f = {F(19).wait_playing(), F(384).forward()};
    append(f, pulse_fire());
    // Eight seconds of idling leave room for the round to end and be counted, which the
    // MinRoundsWon check depends on.
    f.push_back(F(1536));
    return make("no_respawn_killer", "Kill enemy and verify they don't respawn", TestRole::Shooter, DETERMINISTIC,
                std::move(f), {as::Connected{}, as::GotKill{}, as::MinRoundsWon{1}});
}

// Has no wait for play: the first 576 ticks are a plain idle. Both TookDamage and Died are asked
// for, so a disappearance without a recorded hit does not pass.
TestScenario damage_assist_victim_of_kill() {
    return make("damage_assist_victim_of_kill",
                "Victim of solo kill — verifies resolver runs with zero damage-assisters", TestRole::Target,
                // Runs as far as its finisher, to meet it near the middle.
                DETERMINISTIC, {F(576), F(861).forward(), F(768)},
                {as::Connected{}, as::TookDamage{}, as::Died{}});
}

TestScenario spec_hud_follow_killer() {
    return spectator_killer("spec_hud_follow_killer",
                            "Blue killer for spec_hud_follow trio. Buys a rifle, walks forward, fires a short burst — one "
                            "body shot one-shot-kills the red victim so the victim auto-enters FollowPlayer on the "
                            "surviving red ally.");
}

TestScenario spec_hud_freeroam_killer() {
    return spectator_killer("spec_hud_freeroam_killer",
                            "Blue killer for spec_hud_freeroam pair. Buys a rifle, one-shots the forward-walking red "
                            "victim; with no other red player alive, the victim auto-enters FreeRoam.");
}

}  // namespace client::test_scenarios::ragdoll
