/*
 * Checks how deaths, round ends and throws become per-round counters and then match totals. A test
 * adds players, calls go_live, reports deaths through die with a tick, and reads round() or aim();
 * stats_on_round_end folds the round into what accum() returns. Distance, tick and phase decide
 * how a kill counts, so many cases sit on both sides of a limit. Table tests run SetUp again for
 * each case and call forget_participants at its end.
 */
#include <gtest/gtest.h>

#include "foundation/log/fatal.hpp"
#include "game/weapon/weapon.hpp"
#include "server/tests/support/stats_fixture.hpp"

namespace stats_bookkeeping_test {

using game::Team;
using game::protocol::messages::KillType;
using game::protocol::messages::RoundState;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using server::GameServer;
using server::PlayerId;
using server_test_support::StatsTest;

class NetStatsBookkeeping : public StatsTest {
protected:
    // Puts a weapon in the player's hand. A new player already has a knife and a pistol, so for
    // those the slot alone changes; every other kind, BigPistol included, replaces the primary.
    void hold(PlayerId id, WeaponType kind) {
        auto& inv = gs().server_players.at(id).inventory;
        if (kind == WeaponType::Knife) {
            inv.current_slot = WeaponSlot::Knife;
        } else if (kind == WeaponType::Pistol) {
            inv.current_slot = WeaponSlot::Pistol;
        } else {
            inv.primary = game::weapon::Weapon(kind);
            inv.current_slot = WeaponSlot::Primary;
        }
    }
};

TEST_F(NetStatsBookkeeping, AKillWithin960TicksOfATeammatesDeathTradesIt) {
    // The window includes its last tick: with b dead at 1000, a kill at 1960 trades and one at
    // 1961 doesn't. At 192 ticks per second, 960 ticks are 5 s.
    for (const std::uint64_t gap : {960u, 961u}) {
        SetUp();
        const auto a = add(Team::Red, "a");
        const auto b = add(Team::Blue, "b");
        const auto c = add(Team::Blue, "c", {50, 0, 0});
        add(Team::Red, "r");
        go_live();
        die(b, a, 1000);
        die(a, c, 1000 + gap);
        const bool trade = gap == 960;
        EXPECT_EQ(round(c).trade_kills, trade ? 1u : 0u) << gap;
        EXPECT_EQ(round(b).traded, trade) << gap;
        EXPECT_EQ(round(c).bait_kills, 0u);
        server().forget_participants();
    }
}

TEST_F(NetStatsBookkeeping, AKillSoonAfterANearbyTeammateDiedIsABaitKillUnlessItTrades) {
    struct Case {
        std::uint64_t gap;
        // True aims c at a, who killed b, which makes the kill a trade; false aims it at d, who
        // had no part in that death.
        bool kill_the_killer;
        std::uint32_t trades;
        std::uint32_t baits;
    };
    // With the same gap of 500 the target decides between bait and trade, and the trade isn't
    // counted as bait too. At 961 the death is too old.
    const Case cases[] = {{500, false, 0, 1}, {961, false, 0, 0}, {500, true, 1, 0}};
    for (const Case& k : cases) {
        SetUp();
        const auto a = add(Team::Red, "a", {0, 0, 0});
        const auto d = add(Team::Red, "d", {40, 0, 0});
        const auto b = add(Team::Blue, "b", {0, 0, 5});
        // b dies at z = 5, so c is 9 units away and counts as near, while far is 25 units away and
        // doesn't.
        const auto c = add(Team::Blue, "c", {0, 0, 14});
        const auto far = add(Team::Blue, "far", {0, 0, 30});
        go_live();
        die(b, a, 1000);
        EXPECT_EQ(round(c).near_death_tick, 1000u);
        EXPECT_FALSE(round(far).near_death_tick);
        die(k.kill_the_killer ? a : d, c, 1000 + k.gap);
        EXPECT_EQ(round(c).trade_kills, k.trades) << k.gap;
        EXPECT_EQ(round(c).bait_kills, k.baits) << k.gap;
        server().forget_participants();
    }
}

TEST_F(NetStatsBookkeeping, OnlyAnEnemyKillCountsAsAKillButAnyDeathOpensTheRoundAndClutches) {
    struct Case {
        std::string what;
        bool team_kill;
        RoundState phase;
        bool first_death;
        std::uint32_t clutch_vs;
    };
    const Case cases[] = {
        {"team kill live", true, RoundState::Playing, true, 2},
        {"suicide live", false, RoundState::Playing, true, 2},
        {"team kill in buy phase", true, RoundState::BuyPhase, false, 0},
    };
    for (const Case& k : cases) {
        SetUp();
        const auto a = add(Team::Red, "a");
        const auto b = add(Team::Red, "b");
        add(Team::Blue, "c");
        add(Team::Blue, "d");
        go_live(k.phase);
        // The headshot flag is set, so in the team kills the zero headshots below come from the
        // kill being friendly, not from a body hit.
        die(b, k.team_kill ? a : b, 1000, KillType::Weapon{5, true});
        SCOPED_TRACE(k.what);
        EXPECT_EQ(round(b).first_death, k.first_death);
        EXPECT_FALSE(round(a).opening_kill);
        EXPECT_TRUE(round(a).weapon_kills.empty());
        EXPECT_EQ(round(a).headshots, 0u);
        EXPECT_EQ(round(a).weighted_kills, 0.0f);
        EXPECT_TRUE(gs().stats_recorder.recent_kills.empty());
        // With b dead, a stands alone against c and d, hence 2. In the buy phase the same death
        // starts no clutch.
        EXPECT_EQ(round(a).clutch_vs, k.clutch_vs);
        server().forget_participants();
    }
}

TEST_F(NetStatsBookkeeping, AnEnemyKillOutsideLivePlayTradesAndWeighsButNeverOpensNorClutches) {
    const auto a = add(Team::Red, "a");
    const auto b = add(Team::Blue, "b");
    const auto c = add(Team::Blue, "c");
    // In RoundEnd the trade, the weight and the weapon count go on, but opening and clutch are
    // held back. In live play the death of b would leave c alone against a and set clutch_vs to 1.
    go_live(RoundState::RoundEnd);
    die(b, a, 1000);
    die(a, c, 1100);
    EXPECT_FALSE(round(a).opening_kill);
    EXPECT_FALSE(round(b).first_death);
    EXPECT_FALSE(gs().stats_recorder.opening_done);
    EXPECT_EQ(round(c).clutch_vs, 0u);
    EXPECT_EQ(round(c).trade_kills, 1u);
    EXPECT_EQ(round(a).weighted_kills, 1.0f);
    EXPECT_EQ(round(a).weapon_kills.at(5), 1u);
}

TEST_F(NetStatsBookkeeping, TheFirstEnemyKillOfTheRoundIsTheOpening) {
    const auto a = add(Team::Red, "a");
    const auto b = add(Team::Blue, "b");
    const auto c = add(Team::Blue, "c");
    go_live();
    die(b, a, 1000, KillType::Weapon{6, true});
    // This death comes too late for the opening. It carries die's default weapon 5 and no
    // headshot, so headshots stays at 1 after two kills.
    die(c, a, 1010);
    EXPECT_TRUE(round(a).opening_kill);
    EXPECT_TRUE(round(b).first_death);
    EXPECT_FALSE(round(c).first_death);
    EXPECT_EQ(round(a).headshots, 1u);
    EXPECT_EQ(round(a).weapon_headshots.at(6), 1u);
    EXPECT_EQ(round(a).weapon_kills, (game::stats::WeaponCounts{{6, 1}, {5, 1}}));
}

TEST_F(NetStatsBookkeeping, LoneSurvivorsEnterClutchesAgainstTheEnemiesAlive) {
    // Two against two: each side's last player gets the count of its moment.
    const auto a = add(Team::Red, "a");
    const auto b = add(Team::Red, "b");
    const auto c = add(Team::Blue, "c");
    const auto d = add(Team::Blue, "d");
    go_live();
    die(a, c, 1000);
    EXPECT_EQ(round(b).clutch_vs, 2u);
    die(c, b, 1100);
    EXPECT_EQ(round(d).clutch_vs, 1u);
    // b keeps the 2 from the moment it was left alone, though d is now its one enemy. The round
    // end books a 1v2 for b by that number.
    EXPECT_EQ(round(b).clutch_vs, 2u);
    gs().stats_on_round_end(Team::Red);
    EXPECT_EQ(accum("b").stats.clutch_1v2_att, 1u);
    EXPECT_EQ(accum("b").stats.clutch_1v2_won, 1u);
    EXPECT_EQ(accum("b").stats.clutch_wins, 1u);
    EXPECT_EQ(accum("d").stats.clutch_1v1_att, 1u);
    EXPECT_EQ(accum("d").stats.clutch_wins, 0u);
}

TEST_F(NetStatsBookkeeping, OneAgainstSixCountsAsOneAgainstFive) {
    const auto a = add(Team::Red, "a");
    const auto b = add(Team::Red, "b");
    for (int i = 0; i < 6; ++i) add(Team::Blue, "b" + std::to_string(i));
    go_live();
    // No killer is needed: a death by kill zone still leaves a alone and starts the clutch.
    die(b, std::nullopt, 1000, KillType::KillZone{});
    // The round keeps the true 6; the fold at the round end books it as a 1v5.
    EXPECT_EQ(round(a).clutch_vs, 6u);
    gs().stats_on_round_end(Team::Blue);
    EXPECT_EQ(accum("a").stats.clutch_1v5_att, 1u);
    EXPECT_EQ(accum("a").stats.clutch_attempts, 1u);
}

TEST_F(NetStatsBookkeeping, RoundEndFoldsScoreboardGrowthMultiKillsAndKast) {
    struct Case {
        std::string what;
        std::uint8_t kills;
        bool alive;
        std::optional<Team> winner;
        std::uint32_t multi_3k;
        std::uint32_t multi_5k;
        std::uint32_t kast;
        std::uint32_t won;
    };
    // Six kills go to the five-kill count and not to the three-kill one as well. A kill earns KAST
    // even if the player dies, and so does surviving a round the team wins; surviving a draw or a
    // loss without a kill earns nothing here.
    const Case cases[] = {
        {"six kills", 6, true, Team::Red, 0, 1, 1, 1},
        {"three kills", 3, false, Team::Blue, 1, 0, 1, 0},
        {"survived a draw", 0, true, std::nullopt, 0, 0, 0, 0},
        {"survived a loss", 0, true, Team::Blue, 0, 0, 0, 0},
        {"survived a win", 0, true, Team::Red, 0, 0, 1, 1},
    };
    for (const Case& k : cases) {
        SetUp();
        const auto a = add(Team::Red, "a");
        add(Team::Blue, "b");
        go_live();
        auto* p = gs().game_state.get_player(a);
        // The fold takes kills from the scoreboard, so setting the counter is enough and die isn't
        // called. seen_kills then holds the value read, as the baseline for the next round.
        p->kills = k.kills;
        p->is_alive = k.alive;
        gs().stats_on_round_end(k.winner);
        const auto& m = accum("a").stats;
        SCOPED_TRACE(k.what);
        EXPECT_EQ(m.rounds_played, 1u);
        EXPECT_EQ(m.rounds_won, k.won);
        EXPECT_EQ(m.kills, k.kills);
        EXPECT_EQ(m.multi_3k, k.multi_3k);
        EXPECT_EQ(m.multi_5k, k.multi_5k);
        EXPECT_EQ(m.kast_rounds, k.kast);
        EXPECT_EQ(m.seen_kills, k.kills);
        server().forget_participants();
    }
}

TEST_F(NetStatsBookkeeping, ACounterThatWentDownGivesNoDeltaAndBecomesTheBaseline) {
    const auto a = add(Team::Red, "a");
    go_live();
    auto* p = gs().game_state.get_player(a);
    p->kills = 3;
    p->deaths = 1;
    gs().stats_on_round_end(Team::Red);
    // Kills read 3, 1, 2: the first round adds 3, the drop adds nothing and makes 1 the baseline,
    // and the last adds 1, so 4 in all. Deaths are followed apart from kills and add 1 + 1 + 0 =
    // 2.
    p->kills = 1;
    p->deaths = 2;
    gs().stats_on_round_end(Team::Red);
    p->kills = 2;
    gs().stats_on_round_end(Team::Red);
    EXPECT_EQ(accum("a").stats.kills, 4u);
    EXPECT_EQ(accum("a").stats.deaths, 2u);
}

TEST_F(NetStatsBookkeeping, TheRoundEndMovesRoundCountersAndClearsTheRound) {
    const auto a = add(Team::Red, "a");
    const auto b = add(Team::Blue, "b");
    go_live();
    auto& r = round(a);
    r.weapon_fired = {{5, 10}};
    r.weapon_damage = {{5, 110.5f}};
    r.damage = 150.0f;
    r.utility_damage = 40.0f;
    r.planted = true;
    gs().stats_recorder.input_watch[a].bhop_jumps = 3;
    gs().stats_recorder.smoke_clouds.push_back({});
    // The kill fills recent_kills and sets opening_done, so the checks at the end have something
    // to see cleared.
    die(b, a, 1000);
    gs().stats_on_round_end(Team::Red);
    // A second round end with nothing new: had the first left the round's counters in place, shots
    // would read 20 and not 10.
    gs().stats_on_round_end(Team::Red);
    const auto& m = accum("a").stats;
    EXPECT_EQ(m.weapon_shots, (game::stats::WeaponCounts{{5, 10}}));
    EXPECT_EQ(m.weapon_damage.at(5), 110.5f);
    EXPECT_EQ(m.weapon_kills.at(5), 1u);
    EXPECT_EQ(m.damage_dealt, 150.0f);
    EXPECT_EQ(m.utility_damage, 40.0f);
    EXPECT_EQ(m.plants, 1u);
    EXPECT_EQ(m.opening_kills, 1u);
    EXPECT_EQ(accum("b").stats.first_deaths, 1u);
    EXPECT_EQ(accum("a").aim.bhop_jumps, 3u);
    EXPECT_TRUE(gs().stats_recorder.input_watch.empty());
    EXPECT_TRUE(gs().stats_recorder.smoke_clouds.empty());
    EXPECT_TRUE(gs().stats_recorder.recent_kills.empty());
    EXPECT_FALSE(gs().stats_recorder.opening_done);
}

TEST_F(NetStatsBookkeeping, AKillThroughSmokeCountsOnceAndACloudCountsOnItsLastTick) {
    struct Case {
        std::string what;
        std::vector<server::SmokeCloud> clouds;
        std::uint32_t want;
    };
    // The kill comes at tick 2000 on a line from z = 0 to z = 20. A cloud holds its centre and its
    // last tick, so 2000 still counts and 1999 is gone. Two clouds on the line give 1, since the
    // kill is counted and not the clouds.
    const Case cases[] = {
        {"two clouds on the line", {{{0, 1.7f, 10}, 5000}, {{0, 1.7f, 12}, 5000}}, 1},
        {"a cloud on its expiry tick", {{{0, 1.7f, 10}, 2000}}, 1},
        {"an expired cloud", {{{0, 1.7f, 10}, 1999}}, 0},
        {"a cloud beside the line", {{{5, 1.7f, 10}, 5000}}, 0},
        {"a cloud behind the killer", {{{0, 1.7f, -1}, 5000}}, 0},
    };
    for (const Case& k : cases) {
        SetUp();
        const auto a = add(Team::Red, "a", {0, 0, 0});
        const auto b = add(Team::Blue, "b", {0, 0, 20});
        go_live();
        gs().stats_recorder.smoke_clouds = k.clouds;
        die(b, a, 2000);
        EXPECT_EQ(aim(a).kills_through_smoke, k.want) << k.what;
        server().forget_participants();
    }
}

TEST_F(NetStatsBookkeeping, HeldWeaponPricesWeighKills) {
    struct Case {
        WeaponType killer;
        WeaponType victim;
        float weight;
    };
    // The weight compares the prices of both weapons in hand: a dearer victim's weapon makes the
    // kill worth more, a cheaper one less, and a like pair gives 1.0. The knife counts level with
    // the pistol but below the big pistol.
    const Case cases[] = {
        {WeaponType::Pistol, WeaponType::Sniper, 1.5f},
        {WeaponType::Sniper, WeaponType::Pistol, 0.5f},
        {WeaponType::Rifle, WeaponType::Rifle, 1.0f},
        {WeaponType::Knife, WeaponType::Pistol, 1.0f},
        {WeaponType::Knife, WeaponType::BigPistol, 1.5f},
    };
    for (const Case& k : cases) {
        SetUp();
        const auto a = add(Team::Red, "a");
        const auto b = add(Team::Blue, "b");
        hold(a, k.killer);
        hold(b, k.victim);
        go_live();
        die(b, a, 1000);
        EXPECT_FLOAT_EQ(round(a).weighted_kills, k.weight)
            << game::weapon::debug_name(k.killer) << " kills " << game::weapon::debug_name(k.victim);
        server().forget_participants();
    }
}

TEST_F(NetStatsBookkeeping, AimSumsOfAKillFlickTimeToKillBlindnessAndIsolation) {
    struct Case {
        float degrees;
        std::uint32_t big;
    };
    // The two turns sit just either side of the 40 degree limit for a big flick.
    for (const Case k : {Case{40.001f, 1}, Case{39.999f, 0}}) {
        SetUp();
        const auto a = add(Team::Red, "a", {0, 0, 0});
        // The one teammate is 5 units from a (sides 3 and 4), which is the isolation sum expected
        // below.
        add(Team::Red, "mate", {3, 0, 4});
        const auto b = add(Team::Blue, "b", {0, 0, 20});
        go_live();
        auto& r = gs().stats_recorder;
        // Angles are in radians, hence the division. The middle pose is at 1 radian, about 57
        // degrees, yet the flick must come out near 40: it is the angle from first pose to last,
        // not the largest turn.
        r.pose_history[a] = {{1981, 0.0f, 0.0f}, {1990, 1.0f, 0.0f}, {2000, k.degrees / 57.29578f, 0.0f}};
        // From 1904 to 2000 is 96 ticks, which at 192 per second is 500 ms to the kill.
        r.engagements[{a, b}] = server::EngageState{.first_damage_tick = 1904, .damaged = true};
        // 0.3 is enough to count as blind and 0.29 isn't, so the killer counts and the victim
        // doesn't.
        gs().combat.flashes[a] = server::FlashState{b, 0.3f, 1.0f};
        gs().combat.flashes[b] = server::FlashState{a, 0.29f, 1.0f};
        die(b, a, 2000);
        const auto& s = aim(a);
        EXPECT_EQ(s.flick_samples, 1u);
        EXPECT_NEAR(s.flick_deg_sum, k.degrees, 1e-3);
        EXPECT_EQ(s.big_flick_kills, k.big) << k.degrees;
        EXPECT_EQ(s.ttk_samples, 1u);
        EXPECT_DOUBLE_EQ(s.ttk_ms_sum, 500.0);
        EXPECT_EQ(s.kills_while_blind, 1u);
        EXPECT_EQ(aim(b).deaths_while_blind, 0u);
        EXPECT_EQ(s.kill_isolation_kills, 1u);
        EXPECT_NEAR(s.kill_isolation_sum, 5.0, 1e-5);
        server().forget_participants();
    }
}

TEST_F(NetStatsBookkeeping, ThrowsCountByGrenadeAndTheBombStopsTheServer) {
    const auto a = add(Team::Red, "a");
    go_live();
    for (auto kind : {WeaponType::Flashbang, WeaponType::Smoke, WeaponType::Smoke, WeaponType::Molotov, WeaponType::HE})
        gs().stats_note_utility_thrown(a, static_cast<std::uint8_t>(kind));
    EXPECT_EQ(aim(a).flashes_thrown, 1u);
    EXPECT_EQ(aim(a).smokes_thrown, 2u);
    EXPECT_EQ(aim(a).molotovs_thrown, 1u);
    EXPECT_EQ(aim(a).hes_thrown, 1u);

    quarn::ScopedFatalThrow throws;
    try {
        // The bomb is not a utility throw, so the call must end in a fatal stop, which
        // ScopedFatalThrow turns into the exception caught below.
        gs().stats_note_utility_thrown(a, static_cast<std::uint8_t>(WeaponType::Bomb));
        ADD_FAILURE();
    } catch (const quarn::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "internal error: entered unreachable code: stats_note_utility_thrown with non-utility Bomb"),
                  std::string::npos);
    }
}

}  // namespace stats_bookkeeping_test
