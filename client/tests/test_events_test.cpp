// What each reported event prints and changes in the scripted run's record.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "client/test_input/test_events.hpp"
#include "client/test_input/test_input_player.hpp"

namespace test_events_test {

namespace te = client::test_event;
using client::TestInputPlayer;
using game::PlayerId;
using game::character::AnimationState;
using game::protocol::messages::BanAnnounceReason;

// Reports the events and returns what they printed.
std::string record(TestInputPlayer& p, std::initializer_list<client::TestEvent> events) {
    // One capture spans the whole list, so the lines come back joined in event order. All events
    // in a call share p.current_tick; a test that needs time to pass sets the tick and calls
    // again.
    testing::internal::CaptureStdout();
    for (const auto& e : events) client::record_event(p, e);
    return testing::internal::GetCapturedStdout();
}

// Runs each kind of event alone against a new record and compares both the exact output and the
// fields it should change. A final pass makes sure no kind was left out of the table.
TEST(TestEvents, EachKindPrintsItsLineAndChangesItsRecord) {
    using Check = std::function<void(const TestInputPlayer&)>;
    // The line is given without its tick prefix, and an empty one means the event must print
    // nothing. The check sees the record after that single event.
    struct Case {
        client::TestEvent event;
        std::string line;
        Check check;
    };
    const quarn::Instant t0{};
    // Some values are chosen to show the rounding in the text. 12.25 is exactly halfway in binary
    // and prints as 12.2, the even digit, while 6.55f is stored slightly above 6.55 and prints as
    // 6.6. The record keeps the unrounded value in both cases.
    const Case cases[] = {
        {te::DamageTaken{12.25f}, "Damage taken: 12.2 (total: 12.2)",
         [](const auto& p) { EXPECT_EQ(p.total_damage_taken, 12.25f); }},
        {te::CollisionDamage{3.0f}, "Collision damage: 3.0",
         [](const auto& p) {
             // Collision damage goes into the overall total as well as its own, so the two must
             // not be added together.
             EXPECT_EQ(p.total_damage_taken, 3.0f);
             EXPECT_EQ(p.collision_damage_taken, 3.0f);
         }},
        {te::GotKill{}, "Got kill!", [](const auto& p) { EXPECT_EQ(p.kills, 1u); }},
        {te::Died{}, "Died!", [](const auto& p) { EXPECT_EQ(p.deaths, 1u); }},
        {te::Connected{}, "Connected to server", [](const auto& p) { EXPECT_TRUE(p.connected); }},
        {te::SpeedSample{6.55f}, "New max speed: 6.6 (bhop bonus active)",
         [](const auto& p) {
             // This sample and the 5.9 one below both raise the maximum, but only this faster one
             // prints a line.
             EXPECT_EQ(p.max_speed_observed, 6.55f);
             EXPECT_EQ(p.last_speed, 6.55f);
         }},
        {te::SpeedSample{5.9f}, "", [](const auto& p) { EXPECT_EQ(p.max_speed_observed, 5.9f); }},
        {te::PositionSample{{3.0f, 2.0f, 4.0f}}, "",
         [](const auto& p) {
             EXPECT_EQ(p.last_position, glm::vec3(3, 2, 4));
             EXPECT_EQ(p.max_height_observed, 2.0f);
             // The first sample also becomes the origin for later distance measurements.
             EXPECT_EQ(p.initial_position, glm::vec3(3, 2, 4));
         }},
        {te::WeaponSwitched{"BigPistol", 2}, "Weapon switched to: BigPistol (slot 2)",
         [](const auto& p) { EXPECT_EQ(p.weapons_switched.at(0), std::pair(std::string("BigPistol"), std::uint8_t(2))); }},
        {te::ScreenshotCaptured{"out/screenshot_0000_a.png"}, "Screenshot captured: out/screenshot_0000_a.png",
         [](const auto& p) { EXPECT_EQ(p.screenshots_captured.size(), 1u); }},
        {te::RoundStarted{3}, "Round 3 started",
         [](const auto& p) { EXPECT_EQ(p.rounds_started, std::vector<std::uint32_t>{3}); }},
        {te::RoundEnded{"Red", "Elimination", 2, 1}, "Round ended - Red wins via Elimination (Score: 2 - 1)",
         [](const auto& p) {
             EXPECT_EQ(p.last_round_end_winner, "Red");
             EXPECT_EQ(p.last_round_end_reason, "Elimination");
             EXPECT_EQ(p.last_round_end_scores, std::pair(2u, 1u));
         }},
        {te::MatchEnded{"Blue", 5, 13}, "MATCH ENDED - Blue wins! (Final: 5 - 13)",
         [](const auto& p) {
             EXPECT_TRUE(p.match_completed);
             EXPECT_EQ(p.match_winner, "Blue");
         }},
        {te::Flashed{0.756f}, "FLASHED! Intensity: 0.76", [](const auto& p) { EXPECT_TRUE(p.was_flashed); }},
        {te::Assist{PlayerId{4}, 0.4f}, "ASSIST on player #4 (share 0.40)",
         [](const auto& p) {
             EXPECT_EQ(p.assists, 1u);
             // With one assist the running credit and the last share are equal; the credit is the
             // sum and the other is just the latest value.
             EXPECT_EQ(p.assist_score_credit, 0.4f);
             EXPECT_EQ(p.last_assist_share, 0.4f);
         }},
        {te::FlashAssist{PlayerId::unknown()}, "FLASH ASSIST on player #?",
         [](const auto& p) { EXPECT_EQ(p.flash_assists, 1u); }},
        {te::CookedGrenadeDroppedOnDeath{10, {1.04f, -2.0f, 0.0f}}, "Cook grenade type 10 dropped on death at (1.0, -2.0, 0.0)",
         [](const auto& p) { EXPECT_TRUE(p.cooked_grenade_dropped_on_death); }},
        {te::SmokeDeployed{{1.0f, -0.5f, 2.0f}}, "Smoke deployed at (1.0, -0.5, 2.0)",
         [](const auto& p) {
             EXPECT_TRUE(p.smoke_deployed);
             // A maximum that started at 0 instead of at the first smoke would stay at 0 here.
             EXPECT_EQ(p.smoke_deployed_max_y, -0.5f) << "a first smoke below zero is the highest";
             EXPECT_EQ(p.smoke_positions.size(), 1u);
         }},
        {te::FireZoneCreated{{0, 0, 0}}, "Fire zone created at (0.0, 0.0, 0.0)",
         [](const auto& p) { EXPECT_TRUE(p.fire_zone_active); }},
        {te::FireTilesPlaced{14, 0.25f, 1.5f}, "Fire tiles placed: count=14 y=[0.25..1.50] spread=1.25",
         [](const auto& p) {
             EXPECT_EQ(p.fire_tile_count, 14u);
             // The spread is the highest tile minus the lowest: 1.50 - 0.25 = 1.25.
             EXPECT_EQ(p.fire_tile_y_spread, 1.25f);
         }},
        {te::FireDamage{21.0f}, "Fire damage tick: 21.0 (predicted total: 21.0)",
         [](const auto& p) {
             EXPECT_EQ(p.fire_damage_taken, 21.0f);
             // Fire damage is a prediction and has its own total. It must stay out of
             // total_damage_taken, unlike the two kinds of collision damage.
             EXPECT_EQ(p.total_damage_taken, 0.0f);
         }},
        {te::BombPlanted{{5, 0, 5}}, "BOMB PLANTED at (5.0, 0.0, 5.0)", [](const auto& p) { EXPECT_TRUE(p.bomb_planted); }},
        {te::BombDefused{}, "BOMB DEFUSED!", [](const auto& p) { EXPECT_TRUE(p.bomb_defused); }},
        {te::SiteMarker{{1, 0, 2}, {1, 3, 2}}, "SITE MARKER: zone=(1.0, 0.0, 2.0) label=(1.0, 3.0, 2.0)",
         [](const auto& p) { EXPECT_EQ(p.site_markers.size(), 1u); }},
        {te::PlayerCollisionDamage{8.0f}, "Player collision damage: 8.0 (total: 8.0)",
         [](const auto& p) {
             EXPECT_EQ(p.player_collision_damage_taken, 8.0f);
             EXPECT_EQ(p.total_damage_taken, 8.0f);
         }},
        {te::HeadshotKill{PlayerId{9}}, "HEADSHOT KILL on player #9!",
         [](const auto& p) {
             EXPECT_EQ(p.headshot_kills, 1u);
             // A headshot event raises the general kill count by itself, with no GotKill beside
             // it.
             EXPECT_EQ(p.kills, 1u);
         }},
        {te::MoneyChanged{800, 1100}, "Money increased: $800 -> $1100 (+$300)",
         [](const auto& p) {
             // The starting amount comes from the old value of the first report, not from the new
             // one: 800 here, although the player now has 1100.
             EXPECT_EQ(p.money_start, 800u);
             EXPECT_EQ(p.money_current, 1100u);
             EXPECT_TRUE(p.money_increased);
         }},
        {te::MoneyChanged{800, 800}, "",
         [](const auto& p) {
             // A report with no change still fixes the starting amount, yet prints nothing and
             // does not count as an increase.
             EXPECT_EQ(p.money_start, 800u);
             EXPECT_FALSE(p.money_increased);
         }},
        {te::MoneyChanged{1000, 650}, "Money decreased: $1000 -> $650 (-$350)",
         [](const auto& p) { EXPECT_EQ(p.money_current, 650u); }},
        {te::KillFeed{"Rifle", PlayerId{2}, PlayerId{5}, true}, "KILLFEED: Player #2 killed #5 with Rifle (HEADSHOT)",
         [](const auto& p) { EXPECT_EQ(p.kills, 0u); }},
        {te::FriendlyFireDamage{9.5f}, "Friendly fire damage: 9.5 (reduced)",
         [](const auto& p) { EXPECT_TRUE(p.friendly_fire_dealt); }},
        {te::EnvironmentalDeath{}, "ENVIRONMENTAL DEATH (fall/wall collision)",
         [](const auto& p) {
             EXPECT_TRUE(p.died_from_environment);
             // An environmental death counts among the ordinary deaths too, without a separate
             // Died event.
             EXPECT_EQ(p.deaths, 1u);
         }},
        {te::ZoomChanged{true}, "ZOOM ON", [](const auto& p) { EXPECT_TRUE(p.is_zoomed); }},
        {te::ViewmodelRenderPath{"Rifle", "forward"}, "Viewmodel render path sample: Rifle = forward",
         [](const auto& p) { EXPECT_EQ(p.viewmodel_render_path_samples.size(), 1u); }},
        {te::PoseObserved{PlayerId{3}, {0, 0, 0}, -90.0f, 0.4f, 12.25f, true, AnimationState::CrouchIdle, std::nullopt},
         "POSE_OBSERVED pid=#3 crouch=true pitch=Down(+0.40rad) body_yaw=-90.0deg aim_yaw=+12.2deg state=CrouchIdle",
         [](const auto& p) {
             // One pose feeds two records under the same player id: the series of poses and the
             // running observation. In the printed line a positive pitch reads as Down.
             EXPECT_EQ(p.remote_pose_series.at(PlayerId{3}).size(), 1u);
             EXPECT_TRUE(p.remote_observations.contains(PlayerId{3}));
         }},
        {te::ReconcileSnapCount{4}, "", [](const auto& p) { EXPECT_EQ(p.final_reconcile_snap_count, 4u); }},
        {te::ReconcileCorrection{0.3f}, "", [](const auto& p) { EXPECT_EQ(p.max_reconcile_correction_m, 0.3f); }},
        {te::FrameTick{t0}, "",
         [&](const auto& p) {
             // The capture by reference is there for t0.
             EXPECT_EQ(p.last_frame_instant, t0);
             EXPECT_TRUE(p.frame_times.empty()) << "the first frame only starts the clock";
         }},
        {te::RemotePlayerJoined{"ann", 6}, "Remote player joined: ann (id=6)",
         [](const auto& p) {
             EXPECT_EQ(p.remote_joins, 1u);
             EXPECT_EQ(p.remote_joined_names, std::vector<std::string>{"ann"});
         }},
        {te::RemotePlayerLeft{"ann", 6}, "Remote player left: ann (id=6)",
         [](const auto& p) {
             EXPECT_EQ(p.remote_leaves, 1u);
             EXPECT_EQ(p.remote_left_names, std::vector<std::string>{"ann"});
         }},
        {te::KickTally{PlayerId{2}, 3}, "Kick tally: target=#2 weight_halves=3 (open tallies: 1)",
         [](const auto& p) {
             // The tally is kept per target. Three halves leave one open tally, while the zero in
             // the next case leaves none.
             EXPECT_EQ(p.kick_tally_halves_by_target.at(PlayerId{2}), 3u);
             EXPECT_TRUE(p.kick_tally_ever_nonzero);
         }},
        {te::KickTally{PlayerId{2}, 0}, "Kick tally: target=#2 weight_halves=0 (open tallies: 0)",
         [](const auto& p) { EXPECT_FALSE(p.kick_tally_ever_nonzero) << "a withdrawal alone never opened one"; }},
        {te::BanAnnounce{"bob", BanAnnounceReason::ChatSpam}, "Ban announce received: bob (ChatSpam)",
         [](const auto& p) { EXPECT_EQ(p.ban_announce_reasons.at(0), BanAnnounceReason::ChatSpam); }},
        {te::LocalTeamChanged{game::Team::Blue}, "Local team changed to Blue",
         [](const auto& p) { EXPECT_EQ(p.local_team, game::Team::Blue); }},
        {te::SidesSwapped{true}, "Sides swapped: sides_swapped=true", [](const auto& p) { EXPECT_TRUE(p.sides_swapped); }},
        {te::RagdollSpawned{PlayerId{7}, {1, 2, 3}}, "Ragdoll spawned for player #7 at (1.00, 2.00, 3.00)",
         [](const auto& p) { EXPECT_EQ(p.ragdoll_spawns.size(), 1u); }},
        {te::RagdollDistance{2.5f}, "", [](const auto& p) { EXPECT_EQ(p.ragdoll_max_distance, 2.5f); }},
        {te::Flyby{"crack", 0.456f, true}, "FLYBY crack miss=0.46m path_clear=true",
         [](const auto& p) { EXPECT_EQ(p.flyby_events.size(), 1u); }},
        {te::SurfaceImpact{"metal"}, "SURFACE_IMPACT material=metal",
         [](const auto& p) { EXPECT_EQ(p.surface_impacts_by_material.at("metal"), 1u); }},
        {te::OffhandChanged{"Pistol"}, "OFFHAND changed to: Pistol",
         [](const auto& p) { EXPECT_EQ(p.last_offhand_name, "Pistol"); }},
        {te::PrimaryChanged{"None"}, "PRIMARY slot changed to: None",
         [](const auto& p) { EXPECT_EQ(p.last_primary_name, "None"); }},
        {te::PistolSlotRefilled{}, "PISTOL slot refilled", [](const auto& p) { EXPECT_TRUE(p.pistol_slot_refilled); }},
        {te::GroundGunAppeared{"SMG"}, "GROUND GUN appeared: SMG",
         [](const auto& p) { EXPECT_EQ(p.ground_guns_appeared, std::vector<std::string>{"SMG"}); }},
        {te::GroundGunGone{"SMG"}, "GROUND GUN gone: SMG", [](const auto& p) { EXPECT_EQ(p.ground_guns_gone, 1u); }},
        {te::ShotCommitted{true, 1}, "SHOT committed: hand=OFFHAND weapon_id=1",
         [](const auto& p) {
             EXPECT_EQ(p.offhand_shots, 1u);
             // Weapon ids are listed for the offhand only. The main-hand case below raises its own
             // counter and leaves this list empty.
             EXPECT_EQ(p.offhand_shot_weapon_ids, std::vector<std::uint8_t>{1});
             EXPECT_EQ(p.main_hand_shots, 0u);
         }},
        {te::ShotCommitted{false, 5}, "SHOT committed: hand=MAIN weapon_id=5",
         [](const auto& p) {
             EXPECT_EQ(p.main_hand_shots, 1u);
             EXPECT_TRUE(p.offhand_shot_weapon_ids.empty());
         }},
        {te::ReloadStarted{"Shotgun"}, "RELOAD started: Shotgun",
         [](const auto& p) { EXPECT_EQ(p.reloads_started, std::vector<std::string>{"Shotgun"}); }},
    };
    // One flag per alternative of the event variant. Since the size comes from the variant itself,
    // a newly added kind fails the last loop until it gets a case here.
    std::vector<bool> seen(std::variant_size_v<client::TestEvent>);
    for (const Case& c : cases) {
        // Cases that print nothing have no text to be known by, so a failure names them by their
        // index in the variant.
        SCOPED_TRACE(c.line.empty() ? std::to_string(c.event.index()) : c.line);
        seen[c.event.index()] = true;
        // A new record per case keeps the totals equal to the one event's value and makes the
        // order of the table irrelevant.
        TestInputPlayer p;
        p.current_tick = 7;
        // A withdrawal on its own, an unchanged amount as the first report.
        const std::string out = record(p, {c.event});
        // The whole output is compared, so an additional line fails just as a wrong one does. The
        // 7 in the prefix is the tick set above.
        EXPECT_EQ(out, c.line.empty() ? std::string() : "[TICK:7] " + c.line + "\n");
        c.check(p);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "kind " << i << " has no case";
}

// Feeds short speed sequences and counts how often the change in speed switches direction. In the
// second row +0.4 then -0.4 is one reversal; the third row adds +0.6 and makes two. The same
// speeds in the air count nothing.
TEST(TestEvents, SpeedJitterCountsSignReversalsAboveTheDeadbandWhileGrounded) {
    struct Case {
        std::vector<float> speeds;
        bool grounded;
        std::uint32_t reversals;
        // One for each sample taken on the ground, the first included, so it can serve as the
        // number of samples behind the reversals.
        std::uint32_t grounded_ticks;
    };
    const Case cases[] = {
        {{5.0f, 5.1f}, true, 0, 2},
        {{5.0f, 5.4f, 5.0f}, true, 1, 3},
        {{5.0f, 5.4f, 5.0f, 5.6f}, true, 2, 4},
        {{5.0f, 5.4f, 5.0f}, false, 0, 0},
    };
    for (const Case& c : cases) {
        TestInputPlayer p;
        // The event carries only a speed. Whether the player stands on the ground is read from the
        // record, so it has to be set before the samples.
        p.is_grounded = c.grounded;
        testing::internal::CaptureStdout();
        for (float s : c.speeds) client::record_event(p, te::SpeedSample{s});
        (void)testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.speed_jitter_reversals, c.reversals) << c.speeds.size() << " grounded " << c.grounded;
        EXPECT_EQ(p.jitter_sample_ticks, c.grounded_ticks);
        // The last speed follows every sample, including those in the air that the jitter counters
        // ignore.
        EXPECT_EQ(p.last_speed, c.speeds.back());
    }
}

TEST(TestEvents, GatesAreTakenInOrderOnePerSampleAndTheTraceEverySixteenTicks) {
    TestInputPlayer p;
    // The first two gates share a place and a tolerance, so a single position satisfies both. Only
    // the rule of one gate per sample keeps them apart.
    p.waypoints = {{"door", {1, 0, 0}, 0.5f}, {"door_again", {1, 0, 0}, 0.5f}, {"far", {9, 0, 0}, 1.0f}};
    p.current_tick = 16;
    const std::string first = record(p, {te::PositionSample{{1.2f, 0, 0}}});
    // The sample is 0.2 from the target, inside the tolerance of 0.5. Comparing the full text also
    // shows that gate 1 was not taken along with gate 0.
    EXPECT_EQ(first, "[PATH] gate 0 'door' reached at tick 16 pos=(1.20,0.00,0.00) (target (1.00,0.00,0.00) tol 0.50)\n");
    EXPECT_EQ(p.waypoint_cursor, 1u);
    p.current_tick = 17;
    // The same position again now takes gate 1, and the second sample takes gate 2, which leaves
    // the cursor at 3, past the last gate.
    const std::string second = record(p, {te::PositionSample{{1.2f, 0, 0}}, te::PositionSample{{9, 0, 0}}});
    EXPECT_NE(second.find("gate 1 'door_again' reached at tick 17"), std::string::npos) << second;
    EXPECT_NE(second.find("gate 2 'far'"), std::string::npos) << second;
    EXPECT_EQ(p.waypoint_cursor, 3u);
    // Only the sample at a multiple of 16 is traced.
    EXPECT_EQ(p.path_trace, (std::vector<std::pair<std::uint64_t, glm::vec3>>{{16, glm::vec3(1.2f, 0, 0)}}));

    TestInputPlayer no_gates;
    // 32 is a multiple of 16, so the trace stays empty because there are no gates and not because
    // of the tick.
    no_gates.current_tick = 32;
    (void)record(no_gates, {te::PositionSample{{0, 0, 0}}});
    EXPECT_TRUE(no_gates.path_trace.empty());
}

TEST(TestEvents, HorizontalDistanceIsMeasuredFromTheFirstSample) {
    TestInputPlayer p;
    (void)record(p, {te::PositionSample{{1, 5, 1}}, te::PositionSample{{4, -3, 5}}, te::PositionSample{{1, 0, 2}}});
    // From (1, 1) to (4, 5) on the ground is 3 and 4, which gives 5. Counting the drop from 5 to
    // -3 would give more than 9. The third sample comes back to within 1 and must not lower the
    // maximum.
    EXPECT_EQ(p.max_horizontal_distance_traveled, 5.0f);
    EXPECT_EQ(p.max_height_observed, 5.0f);
    EXPECT_EQ(p.last_position, glm::vec3(1, 0, 2));
}

// Three frames give two steps. The clock goes from 0 to 16 ms and back to 4 ms, so the second step
// would be -12 ms and is stored as 0.
TEST(TestEvents, FrameTimesAreTheClockStepsAndABackwardStepIsZero) {
    TestInputPlayer p;
    const quarn::Instant t0 = quarn::Instant{} + std::chrono::seconds(10);
    (void)record(p, {te::FrameTick{t0}, te::FrameTick{t0 + std::chrono::milliseconds(16)},
                     te::FrameTick{t0 + std::chrono::milliseconds(4)}});
    // Has to stop the test on a wrong size, since the next lines index into the list.
    ASSERT_EQ(p.frame_times.size(), 2u);
    EXPECT_FLOAT_EQ(p.frame_times[0], 0.016f);
    EXPECT_EQ(p.frame_times[1], 0.0f);
}

// Builds a pose of player 3. Mind the order: this takes body, aim, pitch, while PoseObserved takes
// body, pitch, aim. Yaws are in degrees and pitch is in radians. Without an instant the pose
// carries no time to measure a speed from.
te::PoseObserved pose(float body, float aim, float pitch, bool crouch, AnimationState state = AnimationState::Idle,
                      glm::vec3 at = {0, 0, 0}, std::optional<quarn::Instant> when = std::nullopt) {
    return te::PoseObserved{PlayerId{3}, at, body, pitch, aim, crouch, state, when};
}

TEST(TestEvents, APoseLineIsSkippedWhileTheStanceHoldsWithinFifteenDegrees) {
    TestInputPlayer p;
    // The first pose prints. 24 is 14 degrees from 10 and is skipped; 40 is over 15 degrees from
    // both earlier yaws and prints. The crouch and the upward pitch each print with the yaw
    // unchanged, which makes four lines.
    const std::string out = record(p, {pose(10, 10, 0, false), pose(24, 24, 0, false), pose(40, 40, 0, false),
                                       pose(40, 40, 0, true), pose(40, 40, -0.5f, true)});
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_EQ(out.find("body_yaw=+24.0deg"), std::string::npos) << out;
    EXPECT_NE(out.find("pitch=Up(-0.50rad)"), std::string::npos) << out;
}

// A bot plays for an hour: unless its checks read the series, it keeps only
// each player's latest pose, and prints the very lines a full series gives.
TEST(TestEvents, OnlyAScenarioThatChecksThePoseSeriesKeepsEveryTick) {
    // Index 0 keeps only the latest pose and index 1 keeps the series; otherwise both get the same
    // input.
    std::string lines[2];
    TestInputPlayer players[2];
    players[1].keeps_pose_series = true;
    for (int k = 0; k < 2; ++k) {
        TestInputPlayer& p = players[k];
        for (std::uint64_t t = 0; t < 600; ++t) {
            p.current_tick = t;
            // The yaw climbs from 0 to 44.5 degrees and drops back every 90 ticks. Pitch changes
            // every 100 ticks and crouch every 150, so each reason to print a line comes up
            // repeatedly and at different moments.
            const float yaw = float(t % 90) * 0.5f;
            // Two players alternate within every tick, so remembering one latest pose for
            // everybody would mix them up and change the lines.
            lines[k] += record(p, {pose(yaw, yaw, t % 200 < 100 ? 0.0f : -0.5f, t % 300 < 150),
                                   te::PoseObserved{PlayerId{7}, {}, -yaw, 0, -yaw, false, AnimationState::Walking, {}}});
        }
    }
    // Equal text shows that deciding whether to print needs no more than the latest pose of that
    // player.
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_NE(lines[0].find("POSE_OBSERVED pid=#7"), std::string::npos) << lines[0];
    for (const PlayerId id : {PlayerId{3}, PlayerId{7}}) {
        const auto& latest = players[0].remote_pose_series.at(id);
        const auto& every = players[1].remote_pose_series.at(id);
        // One entry per tick when the series is kept, against a single one otherwise. Both must
        // end on the pose of the last tick, 599, with a yaw of 29.5 degrees for player 3 and -29.5
        // for player 7.
        EXPECT_EQ(every.size(), 600u);
        ASSERT_EQ(latest.size(), 1u);
        EXPECT_EQ(latest[0].tick, every.back().tick);
        EXPECT_EQ(latest[0].body_yaw_deg, every.back().body_yaw_deg);
    }
}

TEST(TestEvents, RemoteObservationTracksDriftWindingFlipsAndSpeed) {
    TestInputPlayer p;
    const quarn::Instant t0{};
    (void)record(p, {pose(170, 170, 0, false, AnimationState::Idle, {0, 0, 0}, t0),
                     pose(-170, -170, 0, false, AnimationState::Walking, {1, 0, 0}, t0 + std::chrono::milliseconds(100)),
                     pose(-170.1f, -170, 0, false, AnimationState::Reloading, {1, 0, 0}),
                     pose(0, 0, 0, false, AnimationState::Reloading, {4, 0, 0}, t0 + std::chrono::milliseconds(200))});
    const client::RemoteObservation& o = p.remote_observations.at(PlayerId{3});
    EXPECT_EQ(o.first, glm::vec3(0, 0, 0));
    EXPECT_EQ(o.last, glm::vec3(4, 0, 0));
    // Drift is the greatest distance from the first position, here from x = 0 to x = 4, and not
    // the length of the path.
    EXPECT_FLOAT_EQ(o.max_drift, 4.0f);
    // 170 -> -170 wraps to 20 degrees; a 0.1 degree step is below the step
    // floor; the last step moved 3 m and is not winding.
    EXPECT_NEAR(o.total_body_yaw_path_deg, 20.0f, 1e-3f);
    EXPECT_EQ(o.first_body_yaw_deg, 170.0f);
    // Idle to Walking and Walking to Reloading are the two flips. The last pose repeats Reloading
    // and adds none.
    EXPECT_EQ(o.anim_state_flip_count, 2u);
    EXPECT_TRUE(o.observed_reloading);
    // 1 m in 0.1 s, then 3 m in 0.1 s: the sample without an instant is skipped.
    EXPECT_NEAR(o.max_speed_between_samples_mps, 30.0f, 1e-3f);
}

// Runs the same hold twice, one tick short of the limit and exactly at it, to pin down where the
// capture happens.
TEST(TestEvents, APoseHeldSettledFor115TicksIsCapturedOnceWithItsScreenshot) {
    for (const std::uint64_t held : {114u, 115u}) {
        TestInputPlayer p;
        // The entry asks for a crouch with level pitch and the body 45 degrees to the negative
        // side of the baseline, give or take 10. The pose held below is at -12 - 30 = -42, which
        // is within that range.
        p.pose_capture_expected = {{"crouch_left", true, client::PitchBucket::Level, -45.0f, 10.0f}};
        // The first settled standing pose fixes the facing.
        p.current_tick = 1;
        std::string out = record(p, {pose(30, 30, 0, false)});
        EXPECT_EQ(p.pose_capture_baseline, 30.0f);
        // The hold is counted as the difference between ticks, not as a number of samples. From
        // tick 10 to tick 125 is 115, although the loop, which includes both ends, reports 116
        // poses.
        for (std::uint64_t t = 10; t <= 10 + held; ++t) {
            p.current_tick = t;
            out += record(p, {pose(-12, -14, 0.1f, true, AnimationState::CrouchIdle)});
        }
        const bool captured = held == 115;
        EXPECT_EQ(p.pose_capture_done.contains("crouch_left"), captured) << held;
        // The record only raises a request and names the picture; nothing is captured on disk
        // here.
        EXPECT_EQ(p.request_screenshot, captured);
        // The shorter hold has nothing further to check.
        if (!captured) continue;
        EXPECT_NE(out.find("[TICK:125] POSE_CAPTURE crouch_left (body_off=-42.0deg pitch=Level crouch=true settled)\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(p.screenshot_label, "crouch_left");
        // Once only.
        p.request_screenshot = false;
        // The pose goes on for over 270 more ticks, more than twice the needed hold, so a capture
        // that armed itself again would show up.
        for (std::uint64_t t = 126; t < 400; ++t) {
            p.current_tick = t;
            out = record(p, {pose(-12, -14, 0.1f, true, AnimationState::CrouchIdle)});
            EXPECT_EQ(out.find("POSE_CAPTURE"), std::string::npos);
        }
        // The flag was cleared before the loop, so it would be set again if the finished pose
        // asked for another picture.
        EXPECT_FALSE(p.request_screenshot);
    }
}

// Body, stance and pitch match the expected pose throughout, so the swinging aim is the only thing
// that can keep it from being captured.
TEST(TestEvents, AnAimAwayFromTheBodyRestartsTheHold) {
    TestInputPlayer p;
    p.pose_capture_expected = {{"stand", false, client::PitchBucket::Level, 0.0f, 10.0f}};
    p.current_tick = 0;
    (void)record(p, {pose(0, 0, 0, false)});
    // The aim leaves the body at ticks 100 and 200. The longest quiet stretch is therefore about
    // 99 ticks, below the 115 needed, although nearly 300 pass in all. A hold that carried on
    // across the swings would be captured.
    for (std::uint64_t t = 1; t < 300; ++t) {
        p.current_tick = t;
        // Every 100 ticks the aim swings 20 degrees off the body.
        (void)record(p, {t % 100 == 0 ? pose(0, 20, 0, false) : pose(0, 0, 0, false)});
    }
    EXPECT_TRUE(p.pose_capture_done.empty());
}

}  // namespace test_events_test
