/*
 * Builds the input scripts and pass conditions for seven checks of snapshots, prediction and hits.
 * Six form Shooter and Target pairs on the NETCODE map, and the last puts a single player on
 * DETERMINISTIC. The look pair and the duel pair each share one builder, so both sides get the
 * same frames and limits, while the counter-strafe pair is split into a mover and a watcher.
 * Frames are appended in playing order and then moved into the scenario, so a changed duration
 * shifts all that follows it and its timing against the partner.
 */
#include "client/test_scenarios/netcode.hpp"

#include "client/test_scenarios/frame_builders.hpp"

namespace client::test_scenarios::netcode {
namespace {

using namespace frames;
namespace a = test_input::assertion;

// Pi over the 0.002 rad a look unit turns.
constexpr float HALF_TURN = 1570.7963f;

// The whole half turn happens in one tick: -1570.7963 units times 0.002 rad is -pi. It follows the
// wait so that it is not spent before play begins.
Frames face_partner() { return {wait_playing(19), look(1, -HALF_TURN, 0.0f)}; }

// Strafing that changes direction four times a second.
void push_ad_flips(Frames& f, int flips, std::initializer_list<Key> also = {}) {
    // Four changes a second at 48 ticks each put the rate at 192 ticks a second. `flips` counts
    // left-right pairs, not single changes: 12 pairs are 24 frames, 1152 ticks or 6 s.
    InputFrame left = hold(48, {LEFT});
    InputFrame right = hold(48, {RIGHT});
    // `k` points to a member of the input, so an extra key goes into both halves before they are
    // copied. Set in one half alone, it would be released every other 48 ticks.
    for (const Key k : also) left.input.*k = right.input.*k = true;
    for (int i = 0; i < flips; ++i) append(f, {left, right});
}

TestScenario look_mirror(const char* name, TestRole role, const char* description) {
    Frames f = face_partner();
    // The strafes cancel out: 115 ticks left, 230 right and 115 left again bring the sideways key
    // time back to zero.
    append(f, {idle(96), hold(96, {BACKWARD}), idle(57), hold(115, {LEFT}), hold(230, {RIGHT}), hold(115, {LEFT}),
               idle(1248)});
    return scenario(name, description, maps::NETCODE, role, std::move(f),
                    {a::Connected{}, a::IsAlive{}, a::RemotePlayersObserved{1}, a::RemotePlayerMaxDrift{1.0f},
                     a::MaxReconcileSnaps{30}});
}

TestScenario duel_mirror(const char* name, TestRole role, const char* description) {
    // Aimed at the partner's middle: lower, our soldier's legs took the
    // shot of a side that fired a few ticks later than the other.
    Frames f{wait_playing(19), idle(384), hold(96, {BACKWARD}), idle(38), look(1, 0.0f, 14.0f), idle(5)};
    // Fire stays down across all the flips: one continuous press.
    push_ad_flips(f, 12, {FIRE});
    f.push_back(idle(249));
    return scenario(name, description, maps::NETCODE, role, std::move(f), {a::Connected{}, a::MinDamage{20.0f}});
}

}  // namespace

TestScenario netcode_look_a() {
    return look_mirror("netcode_look_a", TestRole::Shooter,
                       "Faces the partner, backs away, then strafes left, right past the start and left again while "
                       "both stay in view: the partner must be seen to move 1 m, with few prediction snaps.");
}

TestScenario netcode_look_b() {
    return look_mirror("netcode_look_b", TestRole::Target, "The mirror run of netcode_look_a.");
}

TestScenario netcode_ctap_strafer() {
    // The strafing starts at tick 250 (20 + 96 + 96 + 38), well after the observer has finished
    // backing away at tick 116.
    Frames f = face_partner();
    append(f, {idle(96), hold(96, {BACKWARD}), idle(38)});
    push_ad_flips(f, 12);
    f.push_back(idle(518));
    return scenario("netcode_ctap_strafer",
                    "Counter-strafes four times a second for 6 s, the worst case for the observer's interpolation; "
                    "its own prediction must never be corrected by more than 0.5 m.",
                    maps::NETCODE, TestRole::Shooter, std::move(f),
                    {a::Connected{}, a::IsAlive{}, a::MaxReconcileCorrectionMeters{0.5f}});
}

TestScenario netcode_ctap_observer() {
    Frames f = face_partner();
    append(f, {hold(96, {BACKWARD}), idle(1824)});
    // Despite its name, RemotePlayerMaxDrift sets a floor: the largest drift seen has to reach 1
    // m. The two rates after it are ceilings.
    return scenario("netcode_ctap_observer",
                    "Watches the counter-strafer standing still: it must be seen to move 1 m, at most 16 m/s "
                    "between samples, with at most six animation-state flips a second.",
                    maps::NETCODE, TestRole::Target, std::move(f),
                    {a::Connected{}, a::IsAlive{}, a::RemotePlayersObserved{1}, a::RemotePlayerMaxDrift{1.0f},
                     a::MaxRemotePoseDeltaMetersPerSec{16.0f}, a::MaxAnimStateFlipsPerSec{6.0f}});
}

TestScenario netcode_strafe_duel_red() {
    return duel_mirror("netcode_strafe_duel_red", TestRole::Shooter,
                       "Strafes left and right twice a second while firing the pistol at the partner: hits must "
                       "register between moving players, at least 20 damage each way.");
}

TestScenario netcode_strafe_duel_blue() {
    return duel_mirror("netcode_strafe_duel_blue", TestRole::Target, "The mirror side of the strafe duel.");
}

TestScenario netcode_idle_reconcile() {
    return scenario("netcode_idle_reconcile",
                    "A motionless lone player whose prediction agrees with the server: at most 60 snaps in about "
                    "ten seconds.",
                    maps::DETERMINISTIC, std::nullopt, {wait_playing(19), idle(1958)},
                    {a::Connected{}, a::IsAlive{}, a::MaxReconcileSnaps{60}});
}

}  // namespace client::test_scenarios::netcode
