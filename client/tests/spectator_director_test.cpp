// Whom a dead player or an observer watches: the candidate list, the
// director's pick, its step in the local tick, manual cycling and the
// free-roam switch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/tests/match_test_support.hpp"
#include "foundation/log/log.hpp"

namespace spectator_director_test {

using client::SpectatorMode;
using game::PlayerId;
using game::Team;
using match_test_support::MatchFixture;

// One player in a test table. The defaults describe somebody alive at full health, so a row spells
// out only what matters to it.
struct P {
    std::uint32_t id;
    Team team;
    glm::vec3 position;
    float health = 100.0f;
    bool alive = true;
    const char* name = "";
};

// Puts players straight into the game's remote player map and reads the director's answers back as
// plain ids. Competitive mode is the default here because it is the strict one: a dead player may
// not roam in it. Tests that need another mode set it afterwards.
struct Director : MatchFixture {
    Director() { game.mode = game::GameMode::Comp; }
    // Health and the alive flag are stored independently, so a row can hold a player flagged alive
    // at zero health. Adding an id again replaces the earlier entry.
    void add(const P& p) {
        game::protocol::messages::NetworkPlayer n;
        n.id = PlayerId{p.id};
        n.name = p.name;
        n.team = p.team;
        n.position.x = p.position.x;
        n.position.y = p.position.y;
        n.position.z = p.position.z;
        n.health = p.health;
        n.is_alive = p.alive;
        game.remote_players[PlayerId{p.id}] = n;
    }
    void add(std::initializer_list<P> players) {
        for (const P& p : players) add(p);
    }
    // The director runs only with both flags set; either one alone leaves it idle.
    void observe() {
        game.observer = true;
        game.director_auto = true;
    }
    std::vector<std::uint32_t> candidates() const {
        std::vector<std::uint32_t> out;
        for (PlayerId id : game.director_candidates()) out.push_back(id.value);
        return out;
    }
    // Asks for a pick without applying it: the watched player and the dwell timer stay as they
    // are. `current` matters to the rows only when `exclude` is true.
    std::optional<std::uint32_t> pick(bool exclude = false, std::uint32_t current = 0) const {
        const auto p = game.director_pick_target(exclude, PlayerId{current});
        return p ? std::optional(p->value) : std::nullopt;
    }
    std::optional<std::uint32_t> watched() const {
        return game.spectated_player_id ? std::optional(game.spectated_player_id->value) : std::nullopt;
    }
};

// NaN fails every ordered comparison, so "health above 0" and "not (health at or below 0)" give
// different answers for it. The tests below pin which answer is wanted where.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// --- Candidates and the pick -----------------------------------------------------

TEST(SpectatorDirector, CandidatesAreTheLivingInTeamThenIdOrder) {
    struct Case {
        const char* what;
        bool observer;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {"an observer sees every living player, red before blue before spectators", true, {4, 9, 2, 6, 3}},
        {"a dead red player sees only living teammates", false, {4, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Director f;
        f.game.observer = c.observer;
        f.game.local_team = Team::Red;
        // Added out of order on purpose. Player 5 drops out by the flag, 7 by zero health, 8 by
        // NaN and 1 by negative health. That leaves red 4 and 9, blue 2 and 6, and spectator 3,
        // sorted by id within each team.
        f.add({{9, Team::Red, {}}, {6, Team::Blue, {}}, {2, Team::Blue, {}}, {4, Team::Red, {}},
               {3, Team::Spectator, {}}, {5, Team::Red, {}, 100.0f, false}, {7, Team::Red, {}, 0.0f},
               {8, Team::Red, {}, NaN}, {1, Team::Blue, {}, -3.0f}});
        EXPECT_EQ(f.candidates(), c.want);
    }
}

// Each candidate is scored by the distance to its nearest enemy and the smallest score wins. Two
// opponents closest to each other always tie, so the team and id order decides such pairs. A
// player at NaN health cannot be watched but still counts as an enemy.
TEST(SpectatorDirector, PickChoosesThePlayerNearestALivingEnemy) {
    struct Case {
        const char* what;
        std::vector<P> players;
        bool exclude;
        std::uint32_t current;
        std::optional<std::uint32_t> want;
    };
    // In the second row players 2 and 3 are 1 apart in x and 3 in z, squared distance 10, against
    // 450 for player 1; red comes first, so 2 wins the tie. With 2 excluded as the current target,
    // 3 wins because 2 still counts as its enemy at distance 1, while 1 is 21 away. In the last
    // row player 1 scores 9 and player 2 scores 12.25.
    const Case cases[] = {
        {"nobody to watch", {{1, Team::Red, {}, 100.0f, false}}, false, 0, std::nullopt},
        {"the nearest to an enemy wins; the enemy at the same distance comes later",
         {{1, Team::Red, {0, 0, 0}}, {2, Team::Red, {20, 0, 0}}, {3, Team::Blue, {21, 0, 3}}},
         false, 0, 2},
        {"equal distances keep the earlier in team and id order",
         {{5, Team::Blue, {0, 0, 0}}, {8, Team::Red, {0, 0, 4}}, {2, Team::Red, {0, 0, -4}}},
         false, 0, 2},
        {"no living enemy anywhere: the lowest red id",
         {{7, Team::Blue, {}}, {4, Team::Red, {}}, {3, Team::Red, {}}, {9, Team::Blue, {1, 0, 0}, 0.0f}},
         false, 0, 3},
        {"an enemy at NaN health is still a threat",
         {{1, Team::Red, {0, 0, 0}}, {2, Team::Red, {50, 0, 0}}, {3, Team::Blue, {51, 0, 0}, NaN}},
         false, 0, 2},
        {"the current target is skipped",
         {{1, Team::Red, {0, 0, 0}}, {2, Team::Red, {20, 0, 0}}, {3, Team::Blue, {21, 0, 0}}},
         true, 2, 3},
        {"the current target as the only candidate is kept",
         {{2, Team::Red, {0, 0, 0}}, {3, Team::Blue, {1, 0, 0}, 0.0f}}, true, 2, 2},
        {"a distance in all three axes, squared",
         {{1, Team::Red, {0, 3, 0}}, {2, Team::Red, {0, 0, 3.5f}}, {3, Team::Blue, {0, 0, 0}, 100.0f, false},
          {4, Team::Blue, {0, 0, 0}}},
         false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Director f;
        f.observe();
        for (const P& p : c.players) f.add(p);
        EXPECT_EQ(f.pick(c.exclude, c.current), c.want);
    }
}

// --- The director in the local tick ------------------------------------------------

TEST(SpectatorDirector, HoldsAShotForTheDwellThenCutsWithALogLine) {
    // Players 5 and 7 stand 1 apart and tie, so the red one, 5, is the first shot. It is taken
    // without a log line and arms the dwell at 8 s.
    Director f;
    f.observe();
    f.add({{3, Team::Red, {0, 0, 0}, 100.0f, true, "Ann"},
           {5, Team::Red, {10, 0, 0}, 100.0f, true, "Bob"},
           {7, Team::Blue, {11, 0, 0}, 100.0f, true, "Gina"}});
    quarn::log::Capture log;
    f.tick();
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FollowPlayer);
    EXPECT_EQ(f.watched(), 5u);
    EXPECT_FLOAT_EQ(f.game.director_dwell_timer, 8.0f);
    EXPECT_FALSE(log.contains("[DIRECTOR]"));

    // 8 s of 192 Hz ticks in single precision: the 1536th reaches zero.
    for (int i = 0; i < 1535; ++i) f.tick();
    EXPECT_EQ(f.watched(), 5u);
    EXPECT_GT(f.game.director_dwell_timer, 0.0f);
    // The dwell is over and 5 is left out of the new pick. Player 7 is 1 away from 5, whereas 3 is
    // 11 away from 7, so the cut goes to 7. The timer is armed again for the new shot.
    f.tick();
    EXPECT_EQ(f.watched(), 7u);
    EXPECT_EQ(log.count("[DIRECTOR] cut to Gina (Blue)"), 1u);
    EXPECT_FLOAT_EQ(f.game.director_dwell_timer, 8.0f);
}

TEST(SpectatorDirector, ADeathCutsAtOnceAndTheOnlyPlayerIsKept) {
    Director f;
    f.observe();
    f.add({{3, Team::Red, {0, 0, 0}, 100.0f, true, "Ann"}, {7, Team::Blue, {1, 0, 0}, 100.0f, true, "Gina"}});
    // Places the director in the middle of a shot by hand, so no first pick takes part in what
    // follows.
    f.game.spectator_mode = SpectatorMode::FollowPlayer;
    f.game.spectated_player_id = PlayerId{3};
    f.game.director_dwell_timer = 8.0f;
    quarn::log::Capture log;
    // After these 192 ticks about 7 s of the dwell remain, so the cut that follows can only come
    // from the death.
    for (int i = 0; i < 192; ++i) f.tick();
    EXPECT_EQ(f.watched(), 3u);

    // One second in, the followed player dies: the next tick cuts.
    f.game.remote_players[PlayerId{3}].health = 0.0f;
    f.tick();
    EXPECT_EQ(f.watched(), 7u);
    EXPECT_TRUE(log.contains("[DIRECTOR] cut to Gina (Blue)"));

    // The only one alive when the dwell runs out: kept, re-armed, no line.
    log.clear();
    // Leaves exactly one tick of dwell, so the next update runs it out. The pick then excludes 7,
    // finds nobody else and falls back to 7, which is not a cut and writes no line.
    f.game.director_dwell_timer = 1.0f / 192.0f;
    f.tick();
    EXPECT_EQ(f.watched(), 7u);
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FollowPlayer);
    EXPECT_FLOAT_EQ(f.game.director_dwell_timer, 8.0f);
    EXPECT_FALSE(log.contains("[DIRECTOR]"));

    // Nobody left alive: free roam without a target.
    f.game.remote_players[PlayerId{7}].is_alive = false;
    // This death is told by the flag alone, with health still at 100; the earlier one was told by
    // health alone. The director has to notice both.
    f.tick();
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FreeRoam);
    EXPECT_EQ(f.watched(), std::nullopt);
}

TEST(SpectatorDirector, AnObserverWithNobodyAliveRoamsUntilSomebodyLives) {
    Director f;
    f.observe();
    // Starting in the death camera shows that the tick itself moves the observer to free roam.
    f.game.spectator_mode = SpectatorMode::DeathCam;
    f.add({{4, Team::Blue, {}, 100.0f, false, "Dan"}});
    quarn::log::Capture log;
    f.tick();
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FreeRoam);
    EXPECT_EQ(f.watched(), std::nullopt);
    // A second tick without candidates must leave free roam as it is.
    f.tick();
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FreeRoam);

    f.game.remote_players[PlayerId{4}].is_alive = true;
    f.tick();
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FollowPlayer);
    EXPECT_EQ(f.watched(), 4u);
    // The capture covers the whole test, so a count of one also shows that the roaming ticks
    // announced no cut to Dan.
    EXPECT_EQ(log.count("[DIRECTOR] cut to Dan (Blue)"), 1u);
}

// Each row turns off one of the two conditions and leaves the other on. A living player is there
// to be picked, so only the missing condition can keep the mode and the target unchanged.
TEST(SpectatorDirector, StaysIdleForPlayersAndWhenSwitchedOff) {
    struct Case {
        const char* what;
        bool observer, director_auto;
    };
    const Case cases[] = {{"a dead team player", false, true}, {"an observer in manual mode", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Director f;
        f.game.observer = c.observer;
        f.game.director_auto = c.director_auto;
        f.game.spectator_mode = SpectatorMode::DeathCam;
        f.add({{3, Team::Red, {}}});
        f.tick();
        EXPECT_EQ(f.game.spectator_mode, SpectatorMode::DeathCam);
        EXPECT_EQ(f.watched(), std::nullopt);
    }
}

// --- Manual cycling and free roam ---------------------------------------------------

TEST(SpectatorDirector, CyclingWrapsAndRestartsAtTheFirstCandidate) {
    // The candidates are 2, 6 and 8; player 4 is flagged alive but has no health. Forward from 8
    // wraps to 2 and backward from 2 wraps to 8. When the current target is missing or not a
    // candidate there is no place to step from, so both directions start at 2.
    struct Case {
        const char* what;
        std::optional<std::uint32_t> current;
        bool forward;
        std::uint32_t want;
    };
    const Case cases[] = {
        {"forward", 2, true, 6},
        {"forward from the last wraps", 8, true, 2},
        {"backward from the first wraps", 2, false, 8},
        {"backward", 8, false, 6},
        {"no target, forward", std::nullopt, true, 2},
        {"no target, backward", std::nullopt, false, 2},
        {"a dead target, forward", 4, true, 2},
        {"a dead target, backward", 4, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Director f;
        f.game.local_team = Team::Red;
        f.game.spectator_mode = SpectatorMode::FollowPlayer;
        f.add({{8, Team::Red, {}, 100.0f, true, "Hal"}, {2, Team::Red, {}, 100.0f, true, "Bea"},
               {6, Team::Red, {}, 100.0f, true, "Fay"}, {4, Team::Red, {}, 0.0f, true, "Dee"}});
        if (c.current) f.game.spectated_player_id = PlayerId{*c.current};
        quarn::log::Capture log;
        // Called without a tick, so the target is changed by the cycling alone and the director
        // has no part in it.
        f.game.cycle_spectated_player(c.forward);
        EXPECT_EQ(f.watched(), c.want);
        EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FollowPlayer);
        EXPECT_EQ(log.count("Now spectating: " + f.game.remote_players[PlayerId{c.want}].name), 1u);
    }
}

// The only player has zero health, so there is nobody to step to: the target is cleared and the
// mode falls back to what the viewer is allowed. The observer row keeps competitive mode to show
// that being an observer is what permits roaming there.
TEST(SpectatorDirector, CyclingWithoutCandidatesLeavesTheTarget) {
    struct Case {
        const char* what;
        bool observer;
        game::GameMode mode;
        SpectatorMode want;
    };
    const Case cases[] = {
        {"competitive player", false, game::GameMode::Comp, SpectatorMode::DeathCam},
        {"casual player", false, game::GameMode::Casual, SpectatorMode::FreeRoam},
        {"observer", true, game::GameMode::Comp, SpectatorMode::FreeRoam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Director f;
        f.game.observer = c.observer;
        f.game.mode = c.mode;
        f.game.spectator_mode = SpectatorMode::FollowPlayer;
        f.game.spectated_player_id = PlayerId{3};
        f.add({{3, Team::Red, {}, 0.0f}});
        f.game.cycle_spectated_player(true);
        EXPECT_EQ(f.game.spectator_mode, c.want);
        EXPECT_EQ(f.watched(), std::nullopt);
    }
}

// The key also switches director_auto; if it stayed on while roaming, the next tick would pull the
// camera back to a player.
TEST(SpectatorDirector, TheFreeRoamKeyStopsAndRestartsTheObserversDirector) {
    Director f;
    f.observe();
    f.add({{3, Team::Red, {1, 2, 3}, 100.0f, true, "Ann"}, {7, Team::Blue, {9, 0, 0}, 100.0f, true, "Gina"}});
    f.game.spectator_mode = SpectatorMode::FollowPlayer;
    f.game.spectated_player_id = PlayerId{3};
    f.game.free_cam_yaw = 0.7f;
    quarn::log::Capture log;

    f.game.toggle_free_cam_mode();
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FreeRoam);
    EXPECT_FALSE(f.game.director_auto);
    // The free camera starts 1.8 above the followed player's position, y going from 2 to 3.8, and
    // keeps the yaw it had.
    EXPECT_EQ(f.game.free_cam_position, glm::vec3(1.0f, 3.8f, 3.0f));
    EXPECT_FLOAT_EQ(f.game.free_cam_yaw, 0.7f);
    EXPECT_TRUE(log.contains("Free roam (press SPACE to follow player)"));
    // The stopped director leaves free roam alone.
    f.tick();
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FreeRoam);

    f.game.toggle_free_cam_mode();
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FollowPlayer);
    EXPECT_TRUE(f.game.director_auto);
    // Players 3 and 7 are equally far from each other, so a pick without exclusion would give red
    // 3. Coming back from free roam goes to 7 instead.
    EXPECT_EQ(f.watched(), 7u);
    EXPECT_TRUE(log.contains("Follow player (LMB=next, RMB=prev, SPACE=free roam)"));
}

// The viewer is no observer and the fixture's mode is competitive, so the key must change neither
// the mode nor the target. A living teammate is being followed, so a missing target cannot be the
// reason.
TEST(SpectatorDirector, ADeadCompetitivePlayerCannotRoam) {
    Director f;
    f.game.local_team = Team::Red;
    f.add({{3, Team::Red, {}}});
    f.game.spectator_mode = SpectatorMode::FollowPlayer;
    f.game.spectated_player_id = PlayerId{3};
    f.game.toggle_free_cam_mode();
    EXPECT_EQ(f.game.spectator_mode, SpectatorMode::FollowPlayer);
    EXPECT_EQ(f.watched(), 3u);
}

}  // namespace spectator_director_test
