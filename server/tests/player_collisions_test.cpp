/*
 * Puts two players at set places and speeds, calls `resolve_player_collisions` and checks what the
 * impact did to health, velocities, the pair's cooldown and the damage messages. One test runs a
 * table of single impacts, each with its own round of set-up; the other rams the same pair over
 * and over to time the cooldown, then runs a whole tick in the buy phase. Both write straight into
 * the server's player state, so the speeds are exactly those of the case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "server/tests/support/match_fixture.hpp"

namespace player_collisions_test {

using game::Team;
using game::WorldPos;
using game::WorldVec;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::PlayerId;

class NetPlayerCollisions : public server_test_support::MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        gs().match.phase = RoundState::Playing;
        gs().match.phase_timer = 50.0f;
        gs().match.round_attacker = Team::Blue;
    }
    // Joins first and then overwrites the state, so the position and velocity given here replace
    // whatever joining set.
    PlayerId body(Team team, WorldPos position, WorldVec velocity) {
        const PlayerId id = join(team);
        auto& state = gs().server_players.at(id).state;
        state.position = position;
        state.velocity = velocity;
        return id;
    }
    float health(PlayerId id) { return gs().game_state.get_player(id)->health; }
    WorldVec velocity(PlayerId id) { return gs().server_players.at(id).state.velocity; }
};

// Only the closing speed along the level line between the two counts: 6 + 6 and 12 + 0 both close
// at 12 and collide, while (9.9, 0, 30) against a player standing along x closes at 9.9 and does
// not. At 12, two equal rammers lose 5 each; a lone rammer loses 1 and the player standing still
// 10.
TEST_F(NetPlayerCollisions, AHardImpactStopsBothAlongTheLineAndSharesDamageByWhoRammed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        game::GameMode mode;
        Team team_b;
        // An offset from A, not a place in the world.
        WorldPos b;
        WorldVec va, vb;
        float damage_a, damage_b;
        // Can be true with no damage: casual team-mates are stopped and get a cooldown, but lose
        // no health.
        bool collides;
    } cases[] = {
        {"6 + 6 m/s at 1.5 m", game::GameMode::Comp, Team::Blue, {1.5f, 0, 0}, {6, 0, 0}, {-6, 0, 0}, 5, 5, true},
        {"12 m/s into a standing player", game::GameMode::Comp, Team::Blue, {0, 0, 1.5f}, {0, 0, 12}, {}, 1, 10, true},
        {"team-mates 10 + 10, comp", game::GameMode::Comp, Team::Red, {1.5f, 0, 0}, {10, 0, 0}, {-10, 0, 0}, 12.5f,
         12.5f, true},
        {"team-mates 10 + 10, casual", game::GameMode::Casual, Team::Red, {1.5f, 0, 0}, {10, 0, 0}, {-10, 0, 0}, 0, 0,
         true},
        {"sideways motion does not count", game::GameMode::Comp, Team::Blue, {1.5f, 0, 0}, {9.9f, 0, 30}, {}, 0, 0,
         false},
        {"9.9 m/s", game::GameMode::Comp, Team::Blue, {1.5f, 0, 0}, {9.9f, 0, 0}, {}, 0, 0, false},
        {"2.5 m apart", game::GameMode::Comp, Team::Blue, {2.5f, 0, 0}, {20, 0, 0}, {}, 0, 0, false},
        {"2.5 m above", game::GameMode::Comp, Team::Blue, {1.0f, 2.5f, 0}, {20, 0, 0}, {}, 0, 0, false},
        {"closer than 1 mm", game::GameMode::Comp, Team::Blue, {0.0005f, 0, 0}, {20, 0, 0}, {}, 0, 0, false},
        {"at most 100", game::GameMode::Comp, Team::Blue, {1.5f, 0, 0}, {40, 0, 0}, {}, 1, 100, true},
        {"a velocity that is not a number counts as standing", game::GameMode::Comp, Team::Blue, {1.5f, 0, 0},
         {12, 0, 0}, {nan, 0, 0}, 1, 10, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Called by hand for each case, with TearDown at the end, because the checks below count
        // on full health and on no messages from the case before.
        SetUp();
        gs().match.rules.mode = k.mode;
        const WorldPos origin{100, 5, 100};
        const PlayerId a = body(Team::Red, origin, k.va);
        const PlayerId b = body(k.team_b, WorldPos(glm::vec3(origin) + glm::vec3(k.b)), k.vb);

        gs().resolve_player_collisions();

        EXPECT_FLOAT_EQ(health(a), 100.0f - k.damage_a);
        EXPECT_FLOAT_EQ(health(b), 100.0f - k.damage_b);
        EXPECT_EQ(gs().collision_pair_cooldowns.contains({a, b}), k.collides);
        if (k.collides) {
            // Nothing of either approach is left along the line from A to B.
            const glm::vec3 n = glm::normalize(glm::vec3(k.b.x, 0, k.b.z));
            EXPECT_LE(glm::dot(glm::vec3(velocity(a)), n), 1e-4f);
            // A comparison with NaN is false, so B is left out where its velocity began as one.
            if (!std::isnan(k.vb.x)) { EXPECT_GE(glm::dot(glm::vec3(velocity(b)), n), -1e-4f); }
        } else {
            EXPECT_EQ(velocity(a), k.va);
        }
        constexpr auto CHEST = game::protocol::messages::Hitbox::Chest;
        std::vector<ServerMessage::PlayerDamaged> expected;
        // A's message comes before B's, and a player who lost nothing gets none, so the list is
        // empty for casual team-mates.
        if (k.damage_a > 0) expected.push_back({a, b, k.damage_a, 100.0f - k.damage_a, true, CHEST});
        if (k.damage_b > 0) expected.push_back({b, a, k.damage_b, 100.0f - k.damage_b, true, CHEST});
        EXPECT_EQ(got_of<ServerMessage::PlayerDamaged>(a), expected);
        server().forget_participants();
        TearDown();
    }
}

TEST_F(NetPlayerCollisions, APairCollidesAgainOnlyTenTicksLaterAndNeverInTheBuyPhase) {
    const PlayerId a = body(Team::Red, {100, 5, 100}, {});
    const PlayerId b = body(Team::Blue, {101.5f, 5, 100}, {});
    // An impact takes away A's speed, so each ram has to set it again.
    const auto ram = [&] {
        gs().server_players.at(a).state.velocity = WorldVec{12, 0, 0};
        gs().resolve_player_collisions();
    };
    ram();
    EXPECT_EQ(health(b), 90.0f);
    // Each call counts as one tick: these nine fall within the cooldown, and the tenth after the
    // first impact hits again, from 90 to 80.
    for (int i = 1; i <= 9; ++i) ram();
    EXPECT_EQ(health(b), 90.0f);
    ram();
    EXPECT_EQ(health(b), 80.0f);

    gs().match.phase = RoundState::BuyPhase;
    // Without this the pair's own cooldown could be what keeps B's health at 80.
    gs().collision_pair_cooldowns.clear();
    // Nobody has these ids. The entry still being 5 after the tick shows that cooldowns do not
    // even count down in the buy phase.
    gs().collision_pair_cooldowns[{PlayerId{900}, PlayerId{901}}] = 5;
    gs().server_players.at(a).state.velocity = WorldVec{12, 0, 0};
    tick();
    EXPECT_EQ(health(b), 80.0f);
    EXPECT_EQ(gs().collision_pair_cooldowns.at({PlayerId{900}, PlayerId{901}}), 5u);
}

}  // namespace player_collisions_test
