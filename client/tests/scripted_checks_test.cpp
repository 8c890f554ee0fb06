// The checks of a scripted run against its record: every kind passing and
// failing with its exact line, the order of evaluation and the boundaries.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/test_input/assertions.hpp"
#include "client/test_input/test_input_player.hpp"

namespace scripted_checks_test {

namespace ta = client::test_input::assertion;
using client::TestAssertion;
using client::TestInputPlayer;
using game::PlayerId;
using game::character::AnimationState;
using game::protocol::messages::BanAnnounceReason;

// The verdict and the printed line are kept apart, so a test can catch a check that prints one
// outcome and returns the other.
struct Judged {
    bool pass = false;
    // The text after the PASS or FAIL prefix, up to the end of that line. It stays empty if no
    // such line was printed.
    std::string message;
    // The whole captured output, for tests that look at lines printed around the assertion, such
    // as the path trace or the pose report.
    std::string out;
};

// Runs the one assertion and reads its line.
Judged judge(const TestInputPlayer& base, const TestAssertion& a) {
    // Working on a copy leaves the caller's record as it was, so one record can be judged several
    // times with different assertions.
    TestInputPlayer p = base;
    // This replaces whatever scenario the copy carried. With a single assertion in it, at most one
    // result line can appear in the output.
    p.scenario.emplace();
    p.scenario->name = "s";
    p.scenario->assertions = {a};
    // GoogleTest allows one stdout capture at a time, so `judge` must not be called while a test
    // has its own capture open. The matching GetCapturedStdout below ends this one.
    testing::internal::CaptureStdout();
    const client::TestVerdict v = p.check_assertions();
    Judged j;
    j.out = testing::internal::GetCapturedStdout();
    j.pass = std::holds_alternative<client::test_verdict::Passed>(v);
    // The loop tries both prefixes and skips the one that is absent. It takes the message from the
    // printed text and not from the verdict, which is what makes the two comparable.
    for (const std::string prefix : {"[ASSERT:PASS] ", "[ASSERT:FAIL] "}) {
        const auto at = j.out.find(prefix);
        if (at == std::string::npos) continue;
        const auto end = j.out.find('\n', at);
        // For "[ASSERT:PASS] IsAlive: deaths=0" at offset 0 the newline is at 31 and the prefix is
        // 14 long, so 31 - 0 - 14 = 17 characters remain, "IsAlive: deaths=0".
        j.message = j.out.substr(at + prefix.size(), end - at - prefix.size());
    }
    return j;
}

using Setup = std::function<void(TestInputPlayer&)>;
const Setup nothing = [](TestInputPlayer&) {};

// One kind: its line on the empty record, and on the record after `setup`,
// which turns the outcome around.
struct Case {
    TestAssertion assertion;
    // The expected verdict on a default record. No second flag is needed, because the verdict
    // after `setup` must be the opposite; a setup that leaves the outcome unchanged fails the
    // test.
    bool empty_passes;
    // The exact line for a default record. It also labels the row in failure output, so it should
    // identify the assertion.
    std::string on_empty;
    // Receives a fresh default record and changes just the fields that the check depends on or
    // prints.
    Setup setup;
    std::string after_setup;
};

// Each row is judged twice, on an untouched record and on one changed by its setup, and the kinds
// used are ticked off by variant index. A kind added to the variant without a row here fails at
// the end of the test.
TEST(ScriptedChecks, EveryKindPassesAndFailsWithItsLine) {
    // Many setups land exactly on the limit to fix whether it is inclusive: a speed of 5.4
    // satisfies MinSpeed(5.4), but 6.0 does not satisfy MaxSpeedBelow(6.0). The comparison uses
    // unrounded values, so a line may look true and still fail. In AtPosition the start is exactly
    // 5 from {3, 4, 0} and passes; moving z to -0.1 gives the root of 25.01, about 5.001, which
    // prints as 5.00 and fails. HealthAt derives its figure from the damage: 100 - 27.5 = 72.5,
    // which is 0.5 from 73.
    const Case cases[] = {
        {ta::MinSpeed{5.4f}, false, "MinSpeed(5.4): 0.0 >= 5.4", [](auto& p) { p.max_speed_observed = 5.4f; },
         "MinSpeed(5.4): 5.4 >= 5.4"},
        {ta::SpeedAboveBase{}, false, "SpeedAboveBase: 0.00 > 6.00", [](auto& p) { p.max_speed_observed = 6.5f; },
         "SpeedAboveBase: 6.50 > 6.00"},
        {ta::AtPosition{{3, 4, 0}, 5.0f}, true, "AtPosition: dist 5.00 <= 5.00",
         [](auto& p) { p.last_position = {0, 0, -0.1f}; }, "AtPosition: dist 5.00 <= 5.00"},
        {ta::TraversedWaypoints{{{"a", {0, 0, 0}, 1}, {"b", {5, 0, 0}, 1}}}, false,
         "TraversedWaypoints: only 0/2 gates reached — never reached 'a'", [](auto& p) { p.waypoint_cursor = 2; },
         "TraversedWaypoints: all 2 gates reached in order"},
        {ta::TookDamage{}, false, "TookDamage: 0.0 > 0", [](auto& p) { p.total_damage_taken = 4.0f; },
         "TookDamage: 4.0 > 0"},
        {ta::MinDamage{50.0f}, false, "MinDamage(50.0): 0.0 >= 50.0", [](auto& p) { p.total_damage_taken = 50.0f; },
         "MinDamage(50.0): 50.0 >= 50.0"},
        {ta::MaxDamage{50.0f}, false, "MaxDamage(50.0) weapon: 0.0 <= 50.0 (collision=0.0)",
         [](auto& p) {
             // The weapon part is what is left of the total once the other causes are taken out:
             // 80 - 10 - 5 - 21 = 44. The line shows the two collision kinds added up, 10 + 5 =
             // 15, and does not show fire. The empty record fails although 0.0 <= 50.0 holds, so
             // the printed comparison is not the whole condition.
             p.total_damage_taken = 80.0f;
             p.collision_damage_taken = 10.0f;
             p.player_collision_damage_taken = 5.0f;
             p.fire_damage_taken = 21.0f;
         },
         "MaxDamage(50.0) weapon: 44.0 <= 50.0 (collision=15.0)"},
        {ta::Died{}, false, "Died: 0 deaths", [](auto& p) { p.deaths = 2; }, "Died: 2 deaths"},
        {ta::GotKill{}, false, "GotKill: 0 kills", [](auto& p) { p.kills = 1; }, "GotKill: 1 kills"},
        {ta::RagdollSpawned{}, false, "RagdollSpawned: 0 ragdoll(s)",
         [](auto& p) { p.ragdoll_spawns.emplace_back(PlayerId{1}, glm::vec3(0)); }, "RagdollSpawned: 1 ragdoll(s)"},
        {ta::RagdollFlew{2.0f}, false, "RagdollFlew: max drift 0.00m >= 2.00m",
         [](auto& p) { p.ragdoll_max_distance = 2.5f; }, "RagdollFlew: max drift 2.50m >= 2.00m"},
        {ta::FlybyHeard{"crack"}, false, "FlybyHeard(crack): 0 matching events (total seen: 0)",
         [](auto& p) {
             // The last field of an event tells whether it was audible. Two cracks were recorded
             // but only the second was audible, so one matches, while the total still counts all
             // three events.
             p.flyby_events = {{"crack", 0.5f, false}, {"crack", 0.4f, true}, {"whiz", 2.0f, true}};
         },
         "FlybyHeard(crack): 1 matching events (total seen: 3)"},
        {ta::FlybyCount{2}, false, "FlybyCount: 0 audible >= 2",
         [](auto& p) { p.flyby_events = {{"crack", 0.5f, true}, {"whiz", 0.4f, true}}; }, "FlybyCount: 2 audible >= 2"},
        {ta::NoFlyby{}, true, "NoFlyby: 0 audible flybys (expected 0; 0 total classified)",
         [](auto& p) { p.flyby_events = {{"whiz", 0.5f, false}, {"whiz", 0.4f, true}}; },
         "NoFlyby: 1 audible flybys (expected 0; 2 total classified)"},
        {ta::SurfaceImpactHeard{"metal", 2}, false, "SurfaceImpactHeard(metal): 0 >= 2 (by-material counts: {})",
         [](auto& p) { p.surface_impacts_by_material = {{"wood", 1}, {"metal", 2}}; },
         "SurfaceImpactHeard(metal): 2 >= 2 (by-material counts: {\"metal\": 2, \"wood\": 1})"},
        {ta::Connected{}, false, "Connected: false", [](auto& p) { p.connected = true; }, "Connected: true"},
        {ta::IsCrouching{}, false, "IsCrouching: false", [](auto& p) { p.is_crouching = true; }, "IsCrouching: true"},
        {ta::NotCrouching{}, true, "NotCrouching: true", [](auto& p) { p.is_crouching = true; }, "NotCrouching: false"},
        {ta::HasAmmo{}, false, "HasAmmo: false", [](auto& p) { p.has_ammo = true; }, "HasAmmo: true"},
        {ta::TookCollisionDamage{}, false, "TookCollisionDamage: 0.0 > 0",
         [](auto& p) { p.collision_damage_taken = 7.5f; }, "TookCollisionDamage: 7.5 > 0"},
        {ta::AllWeaponsSwitched{{"Knife", "BigPistol"}}, false, "AllWeaponsSwitched: missing [\"Knife\", \"BigPistol\"]",
         [](auto& p) { p.weapons_switched = {{"BigPistol", 2}, {"Knife", 3}}; }, "AllWeaponsSwitched: 2 weapons verified"},
        {ta::ScreenshotsCaptured{1}, false, "ScreenshotsCaptured: 0 >= 1",
         [](auto& p) { p.screenshots_captured = {"a.png"}; }, "ScreenshotsCaptured: 1 >= 1"},
        {ta::MinRoundsPlayed{2}, false, "MinRoundsPlayed: 0 >= 2", [](auto& p) { p.rounds_started = {1, 2}; },
         "MinRoundsPlayed: 2 >= 2"},
        {ta::AmbientZoneHeard{"wind", 0.25f}, false, "AmbientZoneHeard(wind, >=0.250): peak=0.000",
         [](auto& p) { p.max_ambient_gain_per_stem["wind"] = 0.5f; }, "AmbientZoneHeard(wind, >=0.250): peak=0.500"},
        {ta::LimiterEngaged{3.0f}, false, "LimiterEngaged(>=3.00 dB): peak=0.00 dB",
         [](auto& p) { p.max_limiter_reduction_db_observed = 4.5f; }, "LimiterEngaged(>=3.00 dB): peak=4.50 dB"},
        {ta::NoRoundStarted{}, true, "NoRoundStarted: 0 round(s) started", [](auto& p) { p.rounds_started = {1}; },
         "NoRoundStarted: 1 round(s) started"},
        {ta::MatchCompleted{}, false, "MatchCompleted: false", [](auto& p) { p.match_completed = true; },
         "MatchCompleted: true"},
        {ta::MinRoundsWon{1}, false, "MinRoundsWon: 0 >= 1", [](auto& p) { p.rounds_won = 1; }, "MinRoundsWon: 1 >= 1"},
        {ta::MinTotalKills{2}, false, "MinTotalKills: 0 >= 2", [](auto& p) { p.kills = 3; }, "MinTotalKills: 3 >= 2"},
        {ta::WasFlashed{}, false, "WasFlashed: false", [](auto& p) { p.was_flashed = true; }, "WasFlashed: true"},
        {ta::SmokeDeployed{}, false, "SmokeDeployed: false", [](auto& p) { p.smoke_deployed = true; },
         "SmokeDeployed: true"},
        {ta::SmokeDeployedBelowY{1.0f}, false, "SmokeDeployedBelowY(1.00): max_y=none",
         [](auto& p) { p.smoke_deployed_max_y = 1.0f; }, "SmokeDeployedBelowY(1.00): max_y=1.00"},
        {ta::SmokesLandedSeparation{2.0f, 6.0f}, false, "SmokesLandedSeparation([2.00, 6.00]): 0 smokes, max_sep=0.00",
         [](auto& p) { p.smoke_positions = {{0, 0, 0}, {3, 50, 4}, {1, 0, 0}}; },
         "SmokesLandedSeparation([2.00, 6.00]): 3 smokes, max_sep=5.00"},
        {ta::CookedGrenadeDroppedOnDeath{}, false, "CookedGrenadeDroppedOnDeath: false",
         [](auto& p) { p.cooked_grenade_dropped_on_death = true; }, "CookedGrenadeDroppedOnDeath: true"},
        {ta::FireZoneActive{}, false, "FireZoneActive: false", [](auto& p) { p.fire_zone_active = true; },
         "FireZoneActive: true"},
        {ta::TookFireDamage{21.0f}, false, "TookFireDamage(21.0): 0.0 >= 21.0",
         [](auto& p) { p.fire_damage_taken = 42.0f; }, "TookFireDamage(21.0): 42.0 >= 21.0"},
        {ta::FireTileSpread{0.5f}, false, "FireTileSpread(0.50): 0.00 >= 0.50",
         [](auto& p) { p.fire_tile_y_spread = 0.75f; }, "FireTileSpread(0.50): 0.75 >= 0.50"},
        {ta::FireTileCount{10}, false, "FireTileCount(10): 0 >= 10", [](auto& p) { p.fire_tile_count = 12; },
         "FireTileCount(10): 12 >= 10"},
        {ta::BombPlanted{}, false, "BombPlanted: false", [](auto& p) { p.bomb_planted = true; }, "BombPlanted: true"},
        {ta::BombDefused{}, false, "BombDefused: false", [](auto& p) { p.bomb_defused = true; }, "BombDefused: true"},
        {ta::SiteMarkersCentered{2}, false, "SiteMarkersCentered: 0 of 0 markers centred+above (need 2)",
         [](auto& p) {
             // Each pair is a site and its marker. The pairs differ in sideways offset (0, 0.04 or
             // 0.05 on an axis) and in rise (1.0, 1.1, 1.5 or 3), and just two of the four may
             // count. The row then meets its need of 2 exactly, so a tolerance that lets in one
             // pair more or fewer changes the line.
             p.site_markers = {{{0, 0, 0}, {0.04f, 1.1f, -0.04f}},
                               {{5, 1, 5}, {5, 2.5f, 5}},
                               {{9, 0, 9}, {9.05f, 3, 9}},
                               {{2, 0, 2}, {2, 1.0f, 2}}};
         },
         "SiteMarkersCentered: 2 of 4 markers centred+above (need 2)"},
        {ta::RoundEndedByElimination{}, false, "RoundEndedByElimination: last reason = (none)",
         [](auto& p) { p.last_round_end_reason = "Elimination"; }, "RoundEndedByElimination: last reason = Elimination"},
        {ta::RoundEndedByTimeout{"Blue"}, false, "RoundEndedByTimeout(Blue): last reason = (none), winner = (none)",
         [](auto& p) {
             // The check names a team, so the reason alone is not enough and the winner is set as
             // well. The empty record has neither and prints (none) for both.
             p.last_round_end_reason = "Timeout";
             p.last_round_end_winner = "Blue";
         },
         "RoundEndedByTimeout(Blue): last reason = Timeout, winner = Blue"},
        {ta::ScoreAfterRoundEnd{1, 0}, false, "ScoreAfterRoundEnd(1-0): no RoundEnded seen",
         [](auto& p) { p.last_round_end_scores = std::pair(1u, 0u); }, "ScoreAfterRoundEnd(1-0): got 1-0"},
        {ta::IsGrounded{}, false, "IsGrounded: false", [](auto& p) { p.is_grounded = true; }, "IsGrounded: true"},
        {ta::IsNotGrounded{}, true, "IsNotGrounded: true", [](auto& p) { p.is_grounded = true; },
         "IsNotGrounded: false"},
        {ta::FinalSpeed{5.988f, 0.1f}, false, "FinalSpeed: 0.00 ~= 5.99 (diff 5.99 <= 0.10)",
         [](auto& p) { p.last_speed = 5.9f; }, "FinalSpeed: 5.90 ~= 5.99 (diff 0.09 <= 0.10)"},
        {ta::MaxSpeedReversalsPerSec{2.0f}, true, "MaxSpeedReversalsPerSec(2.0): 0.0/s (0 reversals over 0.00s grounded) <= 2.0",
         [](auto& p) {
             // 384 ticks are printed as 2.00 s, which makes 192 ticks a second, and 5 reversals
             // over 2 s give 2.5/s, above the limit of 2.0. On the empty record the time is zero
             // and the rate is reported as 0.0, so zero ticks must not lead to a division.
             p.speed_jitter_reversals = 5;
             p.jitter_sample_ticks = 384;
         },
         "MaxSpeedReversalsPerSec(2.0): 2.5/s (5 reversals over 2.00s grounded) <= 2.0"},
        {ta::MaxSpeedBelow{6.0f}, true, "MaxSpeedBelow(6.0): max 0.0 < 6.0", [](auto& p) { p.max_speed_observed = 6.0f; },
         "MaxSpeedBelow(6.0): max 6.0 < 6.0"},
        {ta::MaxHeightBelow{1.0f}, true, "MaxHeightBelow(1.0): max height 0.0 < 1.0",
         [](auto& p) { p.max_height_observed = 1.0f; }, "MaxHeightBelow(1.0): max height 1.0 < 1.0"},
        {ta::MaxHorizontalDistanceTraveled{0.5f}, true, "MaxHorizontalDistanceTraveled(0.50): observed 0.00 <= 0.50",
         [](auto& p) { p.max_horizontal_distance_traveled = 0.51f; },
         "MaxHorizontalDistanceTraveled(0.50): observed 0.51 <= 0.50"},
        {ta::AmmoConsumed{}, false, "AmmoConsumed: 0 < 0 (start)",
         [](auto& p) {
             // The comparison is strict: the empty record has 0 at the start and 0 now, and that
             // is not consumption. One round fewer, 11 after 12, is enough.
             p.starting_ammo = 12;
             p.current_ammo = 11;
         },
         "AmmoConsumed: 11 < 12 (start)"},
        {ta::AmmoCount{30}, false, "AmmoCount: 0 == 30", [](auto& p) { p.current_ammo = 30; }, "AmmoCount: 30 == 30"},
        {ta::TookAnyDamage{}, false, "TookAnyDamage: 0.0 > 0", [](auto& p) { p.total_damage_taken = 1.0f; },
         "TookAnyDamage: 1.0 > 0"},
        {ta::HealthAt{73.0f, 1.0f}, false, "HealthAt: 100.0 ~= 73.0 (diff 27.0 <= 1.0)",
         [](auto& p) { p.total_damage_taken = 27.5f; }, "HealthAt: 72.5 ~= 73.0 (diff 0.5 <= 1.0)"},
        {ta::IsAlive{}, true, "IsAlive: deaths=0", [](auto& p) { p.deaths = 1; }, "IsAlive: deaths=1"},
        {ta::TookPlayerCollisionDamage{}, false, "TookPlayerCollisionDamage: 0.0 > 0",
         [](auto& p) { p.player_collision_damage_taken = 2.0f; }, "TookPlayerCollisionDamage: 2.0 > 0"},
        {ta::MinPlayerCollisionDamage{5.0f}, false, "MinPlayerCollisionDamage(5.0): 0.0 >= 5.0",
         [](auto& p) { p.player_collision_damage_taken = 5.0f; }, "MinPlayerCollisionDamage(5.0): 5.0 >= 5.0"},
        {ta::GotHeadshotKill{}, false, "GotHeadshotKill: 0 headshots", [](auto& p) { p.headshot_kills = 1; },
         "GotHeadshotKill: 1 headshots"},
        {ta::MinMoney{1000}, false, "MinMoney: $0 >= $1000", [](auto& p) { p.money_current = 1000; },
         "MinMoney: $1000 >= $1000"},
        {ta::MaxMoney{800}, true, "MaxMoney: $0 <= $800", [](auto& p) { p.money_current = 801; }, "MaxMoney: $801 <= $800"},
        {ta::MoneyIncreased{}, false, "MoneyIncreased: false (start $0, current $0)",
         [](auto& p) {
             // The flag and the two amounts are separate fields, so the setup keeps them in
             // agreement: 800 at the start and 1100 now, with the flag raised.
             p.money_increased = true;
             p.money_start = 800;
             p.money_current = 1100;
         },
         "MoneyIncreased: true (start $800, current $1100)"},
        {ta::ReceivedKillReward{}, false, "ReceivedKillReward: false", [](auto& p) { p.received_kill_reward = true; },
         "ReceivedKillReward: true"},
        {ta::FriendlyFireReduced{}, false, "FriendlyFireReduced: false", [](auto& p) { p.friendly_fire_dealt = true; },
         "FriendlyFireReduced: true"},
        {ta::DiedFromEnvironment{}, false, "DiedFromEnvironment: false",
         [](auto& p) { p.died_from_environment = true; }, "DiedFromEnvironment: true"},
        {ta::IsZoomed{}, false, "IsZoomed: false", [](auto& p) { p.is_zoomed = true; }, "IsZoomed: true"},
        {ta::NotZoomed{}, true, "NotZoomed: true", [](auto& p) { p.is_zoomed = true; }, "NotZoomed: false"},
        {ta::ViewmodelRenderPathConsistent{}, false, "ViewmodelRenderPathConsistent: need >=2 samples, got 0",
         [](auto& p) { p.viewmodel_render_path_samples = {{"after_map_load", "forward"}, {"Rifle", "forward"}}; },
         "ViewmodelRenderPathConsistent: 2 samples all forward"},
        {ta::RemotePlayersObserved{1}, false, "RemotePlayersObserved(1): saw 0",
         [](auto& p) { p.remote_observations[PlayerId{4}]; }, "RemotePlayersObserved(1): saw 1"},
        {ta::RemotePlayerMaxDrift{1.0f}, false, "RemotePlayerMaxDrift(1.00m): max observed 0.00m across 0 players",
         [](auto& p) {
             // The largest drift over all players is compared. Player 4 stays under the 1.00 limit
             // with 0.9, but 1.25 from player 5 carries the check, and both are counted in the
             // line.
             p.remote_observations[PlayerId{4}].max_drift = 0.9f;
             p.remote_observations[PlayerId{5}].max_drift = 1.25f;
         },
         "RemotePlayerMaxDrift(1.00m): max observed 1.25m across 2 players"},
        {ta::MaxRemotePoseDeltaMetersPerSec{8.0f}, true,
         "MaxRemotePoseDeltaMetersPerSec(8.00): peak 0.00 m/s across 0 players",
         [](auto& p) { p.remote_observations[PlayerId{4}].max_speed_between_samples_mps = 8.5f; },
         "MaxRemotePoseDeltaMetersPerSec(8.00): peak 8.50 m/s across 1 players"},
        {ta::MinRemotePoseDeltaMetersPerSec{2.0f}, false,
         "MinRemotePoseDeltaMetersPerSec(2.00): peak 0.00 m/s across 0 players",
         [](auto& p) { p.remote_observations[PlayerId{4}].max_speed_between_samples_mps = 2.0f; },
         "MinRemotePoseDeltaMetersPerSec(2.00): peak 2.00 m/s across 1 players"},
        {ta::MaxRemoteBodyYawWindDeg{90.0f}, true,
         "MaxRemoteBodyYawWindDeg(90): peak body-yaw wind 0deg (pid=#?) across 0 players",
         [](auto& p) {
             // 400 degrees of path for a net turn of 20 (170 -> -170).
             auto& o = p.remote_observations[PlayerId{6}];
             // Wind is the path turned minus the net turn. From 170 to -170 the short way across
             // the 180 mark is 20 degrees, not 340, so 400 - 20 = 380. A body that turns a long
             // way and ends where it should scores low; one that spins in place scores high.
             o.total_body_yaw_path_deg = 400.0f;
             o.first_body_yaw_deg = 170.0f;
             o.prev_body_yaw_deg = -170.0f;
             // This path equals the wind of player 6 as a number, yet the expected line still
             // names player 6.
             p.remote_observations[PlayerId{7}].total_body_yaw_path_deg = 380.0f;
         },
         "MaxRemoteBodyYawWindDeg(90): peak body-yaw wind 380deg (pid=#6) across 2 players"},
        {ta::MaxAnimStateFlipsPerSec{1.0f}, true,
         "MaxAnimStateFlipsPerSec(1.00): peak 0.00/s (0 flips over 0.00s) on pid=#? across 0 players",
         [](auto& p) {
             // The rate is taken over the run's tick count: 384 ticks are 2.00 s, and 6 flips over
             // that time give 3.00/s.
             p.current_tick = 384;
             p.remote_observations[PlayerId{2}].anim_state_flip_count = 6;
             // Both players have the same count, so their rates tie. The line must name player 2,
             // which means that a later equal value does not replace the first peak.
             p.remote_observations[PlayerId{3}].anim_state_flip_count = 6;
         },
         "MaxAnimStateFlipsPerSec(1.00): peak 3.00/s (6 flips over 2.00s) on pid=#2 across 2 players"},
        {ta::ObservedRemoteReloading{}, false, "ObservedRemoteReloading: 0 players, 0 of which showed Reloading",
         [](auto& p) {
             // Indexing the map is enough to create a default observation, so this player is
             // counted as seen without having reloaded. One reloading player out of two satisfies
             // the check.
             p.remote_observations[PlayerId{2}];
             p.remote_observations[PlayerId{3}].observed_reloading = true;
         },
         "ObservedRemoteReloading: 2 players, 1 of which showed Reloading"},
        {ta::PoseMatrixCovered{}, false,
         "PoseMatrixCovered: no settled baseline facing found in 0 samples (walker never rendered a stable "
         "standing/level/idle pose)",
         [](auto& p) {
             // Ten samples with the same facing of 10 degrees are enough to settle the baseline.
             // The assertion lists no poses, so finding the baseline is all that it needs, and 0/0
             // then counts as a pass.
             for (std::uint32_t t = 0; t < 10; ++t) p.remote_pose_series[PlayerId{2}].push_back({t, 0.0f, 10.0f});
         },
         "PoseMatrixCovered: 0/0 poses rendered correctly (baseline_facing=+10.0deg, 10 samples)"},
        {ta::NoReconcileSnaps{}, true, "NoReconcileSnaps: 0 snap events", [](auto& p) { p.final_reconcile_snap_count = 2; },
         "NoReconcileSnaps: 2 snap events"},
        {ta::MinReconcileSnaps{1}, false, "MinReconcileSnaps(1): 0 snap events",
         [](auto& p) { p.final_reconcile_snap_count = 1; }, "MinReconcileSnaps(1): 1 snap events"},
        {ta::MaxReconcileSnaps{3}, true, "MaxReconcileSnaps(3): 0 snap events",
         [](auto& p) { p.final_reconcile_snap_count = 4; }, "MaxReconcileSnaps(3): 4 snap events"},
        {ta::MaxReconcileCorrectionMeters{0.25f}, true, "MaxReconcileCorrectionMeters(0.25): worst snap = 0.000m",
         [](auto& p) { p.max_reconcile_correction_m = 0.3125f; }, "MaxReconcileCorrectionMeters(0.25): worst snap = 0.312m"},
        {ta::MaxFrameTimeSpike{3.0f}, false, "MaxFrameTimeSpike: not enough samples (0)",
         // The twelfth quarter second reaches the 3 s warm-up and is kept.
         [](auto& p) { p.frame_times.assign(200, 0.25f); },
         "MaxFrameTimeSpike(3.0x): p99.9=250.000ms p50=250.000ms ratio=1.0x avg=250.000ms worst=250.000ms (189 "
         "samples)"},
        {ta::MinFrameTimeSamples{100}, false, "MinFrameTimeSamples: 0 >= 100",
         [](auto& p) { p.frame_times.assign(100, 0.5f); }, "MinFrameTimeSamples: 100 >= 100"},
        {ta::TeamIs{game::Team::Red}, false, "TeamIs(Red): actual=Spectator",
         [](auto& p) { p.local_team = game::Team::Red; }, "TeamIs(Red): actual=Red"},
        {ta::SidesSwapped{true}, false, "SidesSwapped(true): actual=false", [](auto& p) { p.sides_swapped = true; },
         "SidesSwapped(true): actual=true"},
        {ta::MinRemoteJoins{2}, false, "MinRemoteJoins(2): saw 0", [](auto& p) { p.remote_joins = 2; },
         "MinRemoteJoins(2): saw 2"},
        {ta::MinRemoteLeaves{1}, false, "MinRemoteLeaves(1): saw 0", [](auto& p) { p.remote_leaves = 1; },
         "MinRemoteLeaves(1): saw 1"},
        {ta::RemotePlayerRejoined{}, false, "RemotePlayerRejoined: false",
         [](auto& p) {
             // A rejoin needs the same name among the leavers and the joiners. Here ann left once
             // and is listed as joining twice, while bob joined and never left, so only ann can
             // turn the check true.
             p.remote_left_names = {"ann"};
             p.remote_joined_names = {"bob", "ann", "ann"};
         },
         "RemotePlayerRejoined: true"},
        {ta::SawBanAnnounceReason{BanAnnounceReason::ChatSpam}, false, "SawBanAnnounceReason(ChatSpam): received []",
         [](auto& p) { p.ban_announce_reasons = {BanAnnounceReason::ToxicChat, BanAnnounceReason::ChatSpam}; },
         "SawBanAnnounceReason(ChatSpam): received [ToxicChat, ChatSpam]"},
        {ta::KickTallyWithdrawn{}, false, "KickTallyWithdrawn: ever_nonzero=false open_tallies={}",
         [](auto& p) { p.kick_tally_ever_nonzero = true; }, "KickTallyWithdrawn: ever_nonzero=true open_tallies={}"},
        {ta::MinAssists{1}, false, "MinAssists(1): 0 >= 1", [](auto& p) { p.assists = 1; }, "MinAssists(1): 1 >= 1"},
        {ta::MinFlashAssists{1}, false, "MinFlashAssists(1): 0 >= 1", [](auto& p) { p.flash_assists = 2; },
         "MinFlashAssists(1): 2 >= 1"},
        {ta::MinAssistShare{0.25f}, false, "MinAssistShare(0.25): last=0.00 (total_credit=0.00)",
         [](auto& p) {
             // The two fields get different values, so the line shows which is the last share and
             // which the summed credit. The last share is equal to the limit of 0.25, and that is
             // enough.
             p.last_assist_share = 0.25f;
             p.assist_score_credit = 0.75f;
         },
         "MinAssistShare(0.25): last=0.25 (total_credit=0.75)"},
        {ta::MaxAssistShare{0.5f}, true, "MaxAssistShare(0.50): last=0.00 (total_credit=0.00)",
         [](auto& p) { p.last_assist_share = 0.6f; }, "MaxAssistShare(0.50): last=0.60 (total_credit=0.00)"},
        {ta::TinnitusPeakAbove{0.5f}, false, "TinnitusPeakAbove(0.50): peak=0.00",
         [](auto& p) { p.max_tinnitus_observed = 0.5f; }, "TinnitusPeakAbove(0.50): peak=0.50"},
        {ta::TinnitusPeakBelow{0.5f}, true, "TinnitusPeakBelow(0.50): peak=0.00",
         [](auto& p) { p.max_tinnitus_observed = 0.5f; }, "TinnitusPeakBelow(0.50): peak=0.50"},
        {ta::TinnitusFinalBelow{0.1f}, true, "TinnitusFinalBelow(0.10): final=0.00",
         [](auto& p) { p.last_tinnitus_observed = 0.2f; }, "TinnitusFinalBelow(0.10): final=0.20"},
        {ta::OffhandBecame{"Pistol"}, false, "OffhandBecame(Pistol): last confirmed = (no update)",
         [](auto& p) { p.last_offhand_name = "Pistol"; }, "OffhandBecame(Pistol): last confirmed = Pistol"},
        {ta::PrimaryIs{"Rifle"}, false, "PrimaryIs(Rifle): last confirmed = (no update)",
         [](auto& p) { p.last_primary_name = "Rifle"; }, "PrimaryIs(Rifle): last confirmed = Rifle"},
        {ta::PistolSlotRefilled{}, false, "PistolSlotRefilled: false", [](auto& p) { p.pistol_slot_refilled = true; },
         "PistolSlotRefilled: true"},
        {ta::GroundGunSeen{}, false, "GroundGunSeen: 0 ground gun(s) appeared",
         [](auto& p) { p.ground_guns_appeared = {"SMG"}; }, "GroundGunSeen: 1 ground gun(s) appeared"},
        {ta::MinGroundGunsAppeared{2}, false, "MinGroundGunsAppeared(2): saw 0",
         [](auto& p) { p.ground_guns_appeared = {"SMG", "SMG"}; }, "MinGroundGunsAppeared(2): saw 2"},
        {ta::GroundGunsSeen{{"Rifle", "Pistol"}}, false, "GroundGunsSeen: missing [\"Rifle\", \"Pistol\"] (saw [])",
         [](auto& p) { p.ground_guns_appeared = {"Pistol", "Rifle"}; },
         "GroundGunsSeen: all of [\"Rifle\", \"Pistol\"] appeared (saw [\"Pistol\", \"Rifle\"])"},
        {ta::GroundGunGoneSeen{}, false, "GroundGunGoneSeen: 0 despawn(s)", [](auto& p) { p.ground_guns_gone = 1; },
         "GroundGunGoneSeen: 1 despawn(s)"},
        {ta::DualFiredBothHands{}, false, "DualFiredBothHands: main=0 offhand=0",
         [](auto& p) {
             // One shot from the offhand is enough next to three from the main hand; the counts
             // need not match.
             p.main_hand_shots = 3;
             p.offhand_shots = 1;
         },
         "DualFiredBothHands: main=3 offhand=1"},
        {ta::MinMainHandShots{3}, false, "MinMainHandShots(3): 0", [](auto& p) { p.main_hand_shots = 3; },
         "MinMainHandShots(3): 3"},
        {ta::OffhandFiredWeapon{1}, false, "OffhandFiredWeapon(1): 0 shot(s) (all offhand ids: [])",
         [](auto& p) { p.offhand_shot_weapon_ids = {2, 1, 1}; }, "OffhandFiredWeapon(1): 2 shot(s) (all offhand ids: [2, 1, 1])"},
        {ta::NoOffhandShots{}, true, "NoOffhandShots: 0 offhand shot(s) (want 0)", [](auto& p) { p.offhand_shots = 2; },
         "NoOffhandShots: 2 offhand shot(s) (want 0)"},
        {ta::ReloadStarted{"Rifle"}, false, "ReloadStarted(Rifle): observed []",
         [](auto& p) { p.reloads_started = {"Pistol", "Rifle"}; }, "ReloadStarted(Rifle): observed [\"Pistol\", \"Rifle\"]"},
    };
    // One flag for each alternative of the variant. The size comes from the type, so it grows by
    // itself when a kind is added.
    std::vector<bool> seen(std::variant_size_v<TestAssertion>);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on_empty);
        // The variant index identifies the kind, so rows can be reordered freely and a kind may
        // have several rows.
        seen[c.assertion.index()] = true;
        // The default record comes first, to show what the check says when nothing at all was
        // observed.
        const Judged empty = judge(TestInputPlayer{}, c.assertion);
        EXPECT_EQ(empty.pass, c.empty_passes);
        EXPECT_EQ(empty.message, c.on_empty);
        // A new record for each row keeps the fields set by one setup from affecting the next.
        TestInputPlayer p;
        c.setup(p);
        const Judged after = judge(p, c.assertion);
        // The opposite of the first verdict is required, so a check that always passes or always
        // fails cannot get through.
        EXPECT_EQ(after.pass, !c.empty_passes);
        EXPECT_EQ(after.message, c.after_setup);
    }
    // EXPECT rather than ASSERT lets the loop go on, so one run lists all the kinds that have no
    // row.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "kind " << i << " has no case";
}

// Three assertions are given: IsAlive passes, GotKill fails, and Connected would fail too if it
// were reached. Evaluation stops at GotKill, so a scenario reports one failure at a time, in the
// order in which its assertions are listed.
TEST(ScriptedChecks, TheFirstFailureEndsTheEvaluationAndNamesTheVerdict) {
    TestInputPlayer p;
    p.scenario.emplace();
    p.scenario->assertions = {ta::IsAlive{}, ta::GotKill{}, ta::Connected{}};
    testing::internal::CaptureStdout();
    const client::TestVerdict v = p.check_assertions();
    const std::string out = testing::internal::GetCapturedStdout();
    // Comparing the whole output proves what is absent: no line for Connected and no result line
    // after the failure. The heading still says 3, because it counts the assertions given and not
    // those evaluated.
    EXPECT_EQ(out, "\n[TEST] Checking 3 assertions...\n[ASSERT:PASS] IsAlive: deaths=0\n[ASSERT:FAIL] GotKill: 0 kills\n");
    ASSERT_TRUE(std::holds_alternative<client::test_verdict::Failed>(v));
    // The verdict carries the same text as the printed line, without the prefix.
    EXPECT_EQ(std::get<client::test_verdict::Failed>(v).message, "GotKill: 0 kills");

    // None at all passes; no scenario fails silently.
    p.scenario->assertions.clear();
    // The earlier capture has already been read, so a new one may begin. The scenario still exists
    // here with an empty list, which is a different case from having no scenario at all.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(std::holds_alternative<client::test_verdict::Passed>(p.check_assertions()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n[TEST] Checking 0 assertions...\n[RESULT] PASS\n");
    testing::internal::CaptureStdout();
    // A default player holds no scenario. It fails without printing even the heading, so the
    // reason is found only in the verdict.
    const client::TestVerdict none = TestInputPlayer{}.check_assertions();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // std::get throws if the verdict is of another kind, so this line also checks that the result
    // is a failure.
    EXPECT_EQ(std::get<client::test_verdict::Failed>(none).message, "No scenario loaded");
}

TEST(ScriptedChecks, TheWaypointCheckPrintsTheTraceFirst) {
    TestInputPlayer p;
    // Positions are printed with two decimals, so 1.5 appears as 1.50 while 3.25 stays as it is.
    p.path_trace = {{16, {1, 2, 3}}, {32, {1.5f, 2, 3.25f}}};
    // The waypoint cursor is left at its default, so the gate is not reached and the check fails.
    const Judged j = judge(p, ta::TraversedWaypoints{{{"a", {0, 0, 0}, 1}}});
    // The searched text runs on into the [ASSERT:FAIL] prefix, which fixes the order: the trace
    // comes directly before the result, with nothing in between.
    EXPECT_NE(j.out.find("[PATH-TRACE] 2 samples over the run:\n[PATH-TRACE] tick=16 pos=(1.00,2.00,3.00)\n"
                         "[PATH-TRACE] tick=32 pos=(1.50,2.00,3.25)\n[ASSERT:FAIL] "),
              std::string::npos)
        << j.out;
}

// The defaults describe a standing, level, idle player, the kind of sample a baseline facing is
// taken from. Body yaw comes before pitch here because most calls give only the yaw.
client::test_input::PoseSample sample(std::uint32_t tick, float body, float pitch = 0.0f, bool crouch = false,
                                      AnimationState state = AnimationState::Idle) {
    // PoseSample takes pitch before body yaw, the reverse of the parameters above. Both are
    // floats, so swapping them would compile and quietly turn yaw into pitch.
    return {tick, pitch, body, crouch, state};
}

// A pose needs 25 matching samples in total, and they need not follow each other. The same series
// is built with 24 and with 25 of them, so that the one extra sample alone decides the result.
TEST(ScriptedChecks, APoseMatchedByTwentyFiveSamplesIsRenderedTwentyFourIsNot) {
    for (const std::uint32_t n : {24u, 25u}) {
        TestInputPlayer p;
        auto& s = p.remote_pose_series[PlayerId{2}];
        // A settled facing of 100 degrees, a disturbance that restarts it.
        s.push_back(sample(0, 100));
        s.push_back(sample(1, 120));
        // Ticks 2 to 11 alternate between 99 and 101, five of each, so the settled facing averages
        // 100 although no sample in this stretch has exactly that value.
        for (std::uint32_t t = 2; t < 12; ++t) s.push_back(sample(t, t % 2 ? 101.0f : 99.0f));
        // The crouched turn, split in two stretches.
        for (std::uint32_t i = 0; i < n; ++i) {
            // One standing sample after the tenth crouched one breaks the run. The first stretch
            // has 10 samples and the second n - 10, that is 15 or 14, so `run` reports the longer
            // stretch while `held` reports all n.
            if (i == 10) s.push_back(sample(100, 100));
            // Body yaw cycles through 55, 56 and 57. Against the baseline of 100 that is -45, -44
            // and -43, each within the 5 degrees allowed around -45.
            s.push_back(sample(200 + i, 55.0f + float(i % 3), 0.5f, true, AnimationState::CrouchIdle));
        }
        // Another, smaller series is not the walker's.
        p.remote_pose_series[PlayerId{1}] = {sample(0, 0)};
        // A pose gives its name, whether it is crouched, the pitch bucket, the yaw offset from the
        // baseline and the tolerance, both in degrees. The second pose asks for a standing player
        // looking up, but the standing samples are all level, so nothing matches it.
        const ta::PoseMatrixCovered poses{{{"crouch_down_left", true, client::PitchBucket::Down, -45.0f, 5.0f},
                                           {"stand_up", false, client::PitchBucket::Up, 0.0f, 10.0f}}};
        const Judged j = judge(p, poses);
        EXPECT_FALSE(j.pass) << "the second pose is never seen";
        // The series holds 2 + 10 + n + 1 samples, that is 38 for n = 25 and 37 for n = 24.
        // Samples that match no pose are counted in the message too.
        const std::string samples = std::to_string(s.size());
        // The middle matching sample is the thirteenth.
        const std::string first = fmt::format(
            "[POSE_CHECK] {} crouch_down_left: expect(crouch=true pitch=Down yaw_off=-45±5) observed(crouch=true "
            "pitch=Down(+0.50) body_off=-45.0 state=CrouchIdle) held={} run={} t=1.10s tick=212\n",
            n == 25 ? "PASS" : "FAIL", n, n - 10);
        // For both sizes the middle index is n / 2 = 12, so the sample shown has tick 200 + 12 =
        // 212 and body yaw 55, which is -45.0 from the baseline. At 192 ticks a second, tick 212
        // is 1.10 s.
        EXPECT_NE(j.out.find(first), std::string::npos) << j.out;
        // With no matching sample there is nothing to show, so the report gives the range of yaw
        // offsets seen in that stance instead, here empty and printed as zeros.
        EXPECT_NE(j.out.find("[POSE_CHECK] FAIL stand_up: expect(crouch=false pitch=Up yaw_off=+0±10) "
                             "observed(NO MATCHING SAMPLE; stance-matching body_off range [+0,+0] over 0 samples)\n"),
                  std::string::npos)
            << j.out;
        // The count of rendered poses moves from 0 to 1 with the 25th sample, but the check needs
        // both poses and therefore fails in both rounds.
        EXPECT_EQ(j.message, fmt::format("PoseMatrixCovered: {}/2 poses rendered correctly (baseline_facing=+100.0deg, "
                                         "{} samples)",
                                         n == 25 ? 1 : 0, samples));
    }
}

// Three ways through the check: too few samples once the warm-up is trimmed, a median of zero that
// cannot serve as a divisor, and a real spike measured against the limit.
TEST(ScriptedChecks, FrameSpikeTrimsTheWarmUpAndNeedsAHundredMeasurableSamples) {
    struct Case {
        const char* what;
        std::vector<float> times;
        bool pass;
        std::string message;
    };
    std::vector<float> warm_then_99(3, 1.0f);
    // Three samples of 1 s and 98 short ones make 101. The first two are dropped as warm-up, which
    // leaves 99, one short of the hundred required.
    warm_then_99.resize(3 + 98, 0.01f);
    // Short enough in all never to reach the warm-up.
    std::vector<float> spiky(1000, 0.002f);
    // The total is 998 * 0.002 + 2 * 0.04 = 2.076 s, under the 3 s warm-up, so all 1000 samples
    // stay. With two spikes the two highest places in sorted order both hold 40 ms, and p99.9
    // falls on a spike while p99 stays at 2 ms. The ratio is 40 / 2 = 20, far above the limit of
    // 4.
    spiky[500] = 0.04f;
    spiky[501] = 0.04f;
    const Case cases[] = {
        // The third warm-up sample reaches 3 s and is kept: 99 in all.
        {"99 after the warm-up", warm_then_99, false, "MaxFrameTimeSpike: not enough samples (99)"},
        {"a zero median", std::vector<float>(150, 0.0f), false,
         "MaxFrameTimeSpike: frame times not measurable (p50=0.000ms, 150 samples)"},
        {"two spikes in a thousand", spiky, false,
         "MaxFrameTimeSpike(4.0x): p99.9=40.000ms p50=2.000ms ratio=20.0x avg=2.076ms worst=40.000ms (1000 "
         "samples)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestInputPlayer p;
        p.frame_times = c.times;
        const Judged j = judge(p, ta::MaxFrameTimeSpike{4.0f});
        EXPECT_EQ(j.pass, c.pass);
        EXPECT_EQ(j.message, c.message);
        // The percentile line appears only when the samples could be measured, so the two rows
        // that fail early must not print it.
        const bool percentiles = j.out.find("[TEST] Frame time percentiles: ") != std::string::npos;
        // The row name is a plain char pointer; turning it into a std::string makes this a
        // comparison of text and not of addresses.
        EXPECT_EQ(percentiles, std::string(c.what) == "two spikes in a thousand");
    }
    TestInputPlayer p;
    p.frame_times = spiky;
    // Two spikes in a thousand leave p50, p90 and p99 at 2 ms. The difference shows only at p99.9,
    // which is why the check is built on that figure.
    EXPECT_NE(judge(p, ta::MaxFrameTimeSpike{4.0f})
                  .out.find("[TEST] Frame time percentiles: p50=2.000ms p90=2.000ms p99=2.000ms p99.9=40.000ms "
                            "max=40.000ms\n"),
              std::string::npos);
}

// The record would pass both checks under a real clock: 500 equal times of 10 ms are 5 s in all,
// leave about 200 samples after the warm-up and have a ratio of 1. Only the switch makes them
// fail.
TEST(ScriptedChecks, FrameTimeChecksFailUnderTheSimulatedClock) {
    TestInputPlayer p;
    p.frame_times.assign(500, 0.01f);
    // The switch is not part of the player record, so it stays on for later checks in the same
    // process until it is cleared.
    client::test_input::set_frame_times_simulated(true);
    const Judged spike = judge(p, ta::MaxFrameTimeSpike{4.0f});
    const Judged count = judge(p, ta::MinFrameTimeSamples{10});
    // Cleared before the first expectation, so the setting is already restored when a result is
    // compared.
    client::test_input::set_frame_times_simulated(false);
    EXPECT_FALSE(spike.pass);
    // The message gives 500, the full number of samples, so the refusal comes without any warm-up
    // being trimmed.
    EXPECT_EQ(spike.message, "MaxFrameTimeSpike: frame times simulated (500 samples)");
    EXPECT_FALSE(count.pass);
    // The same record now passes with 500 >= 10, which shows that the switch caused the failure
    // and that clearing it took effect.
    EXPECT_TRUE(judge(p, ta::MinFrameTimeSamples{10}).pass);
}

}  // namespace scripted_checks_test
