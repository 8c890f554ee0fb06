/*
 * Checks the life of a bomb that nobody carries: thrown by its carrier, flying into players,
 * coming to rest, picked up, or reported as stuck. Tests lay or throw the bomb, call
 * update_dropped_bomb() by hand, and compare the ordnance state with the messages players got.
 * Carrier id, bomb team, inventories and the loose body together describe one bomb, so several
 * tests check that they agree. Tests that loop over cases clear the world and the players after
 * each case.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "foundation/log/log.hpp"
#include "server/tests/support/ordnance_fixture.hpp"

namespace loose_bomb_test {

using game::Team;
using game::WorldPos;
using game::protocol::messages::Hitbox;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::weapon::WeaponType;
using server::PlayerId;

constexpr WorldPos OPEN{-40.0f, 0.0f, 0.0f};

class LooseBomb : public server_test_support::OrdnanceTest {
protected:
    void SetUp() override {
        OrdnanceTest::SetUp();
        gs().match.phase = RoundState::Playing;
        gs().match.phase_timer = 1000.0f;
    }
    // Makes a bomb carrier by hand. The carrier id, the bomb's team and the inventory item have to
    // agree, so all three are set together.
    PlayerId carrier(Team team = Team::Blue) {
        const PlayerId id = join(team);
        place(id, OPEN);
        gs().ordnance.bomb_carrier = id;
        gs().ordnance.bomb_carrier_team = team;
        gs().server_players.at(id).inventory.give_bomb();
        return id;
    }
    // Counts bombs in inventories alone, so 0 is the right answer while the bomb lies loose.
    static std::uint32_t bombs_held() {
        std::uint32_t n = 0;
        for (const auto& [id, sp] : gs().server_players) n += sp.inventory.count_of_type(WeaponType::Bomb);
        return n;
    }
    // A bomb resting on the open floor, last held by the player.
    static glm::vec3 resting_bomb(PlayerId prev_owner) {
        // Laid 0.2 m up with no speed and left to settle, because the resting height is known only
        // afterwards; callers place players relative to the returned position.
        gs().lay_loose_bomb(prev_owner, glm::vec3(OPEN) + glm::vec3(0.0f, 0.2f, 0.0f), glm::vec3(0.0f));
        EXPECT_TRUE(settle(gs().ordnance.dropped_bomb->body));
        // The last column of the transform is the body's position.
        return glm::vec3(gs().scene.graph.global_transform_no_scale(gs().ordnance.dropped_bomb->body)[3]);
    }
};

TEST_F(LooseBomb, OnlyTheCarrierThrowsTheBombAndItLeavesFromTheRightHand) {
    const PlayerId p = carrier();
    const PlayerId other = join(Team::Blue);
    quarn::log::Capture capture;
    gs().handle_bomb_throw(other);
    EXPECT_TRUE(capture.contains("sent ThrowBomb but is not the carrier"));
    EXPECT_FALSE(gs().ordnance.dropped_bomb.has_value());

    gs().handle_bomb_throw(p);
    const auto thrown = got_of<ServerMessage::BombThrown>(p);
    ASSERT_EQ(thrown.size(), 1u);
    // Yaw 0 faces +z, so the right hand is towards -x.
    EXPECT_NEAR(thrown[0].origin.x, OPEN.x - 0.18f, 1e-4f);
    EXPECT_NEAR(thrown[0].origin.y, 1.7f, 1e-4f);
    EXPECT_GT(thrown[0].velocity.z, 1.0f);
    ASSERT_TRUE(gs().ordnance.dropped_bomb.has_value());
    EXPECT_EQ(gs().ordnance.dropped_bomb->prev_owner, p);
    EXPECT_FALSE(gs().ordnance.bomb_carrier.has_value());
    // The bomb keeps its team while nobody carries it.
    EXPECT_EQ(gs().ordnance.bomb_carrier_team, Team::Blue);
    EXPECT_EQ(bombs_held(), 0u);
    // Still found after BombThrown was read, so unlike a plain inbox read, got_of() for one type
    // does not discard the others.
    const auto carriers = got_of<ServerMessage::BombCarrierUpdate>(p);
    ASSERT_EQ(carriers.size(), 1u);
    EXPECT_FALSE(carriers[0].carrier.has_value());
}

TEST_F(LooseBomb, AFlyingBombStrikesAnEnemyOnceButNeverATeamMate) {
    const struct {
        const char* name;
        Team victim_team;
        float height;
        float damage;  // 0: untouched
        Hitbox hitbox;
    } cases[] = {
        {"enemy, head", Team::Red, 1.58f, 25.0f, Hitbox::Head},
        {"enemy, chest", Team::Red, 1.33f, 5.0f, Hitbox::Chest},
        {"team-mate", Team::Blue, 1.58f, 0.0f, Hitbox::Head},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const PlayerId thrower = join(Team::Blue);
        const PlayerId victim = join(k.victim_team);
        place(thrower, WorldPos(-45.0f, 0.0f, 0.0f));
        // Facing the bomb, which comes along +x.
        place(victim, WorldPos(-40.0f, 0.0f, 10.0f), -std::numbers::pi_v<float> / 2.0f);
        // Starts 0.25 m short of the victim and flies towards it at 10 m/s, at head or chest
        // height depending on the case.
        gs().lay_loose_bomb(thrower, glm::vec3(-40.25f, k.height, 10.0f), glm::vec3(10.0f, 0.0f, 0.0f));
        gs().update_dropped_bomb();
        // A second update right after the hit must not hurt the victim again, so one damage
        // message is expected from the two.
        gs().update_dropped_bomb();
        const auto damaged = got_of<ServerMessage::PlayerDamaged>(thrower);
        if (k.damage > 0.0f) {
            ASSERT_EQ(damaged.size(), 1u);
            EXPECT_EQ(damaged[0].victim, victim);
            EXPECT_EQ(damaged[0].attacker, thrower);
            EXPECT_FLOAT_EQ(damaged[0].damage, k.damage);
            EXPECT_EQ(damaged[0].hitbox, k.hitbox);
        } else {
            EXPECT_TRUE(damaged.empty());
            EXPECT_FLOAT_EQ(health(victim), 100.0f);
        }
        // The next case joins new players and lays a new bomb, so nothing of this one may remain.
        clear_world();
        server().forget_participants();
    }
}

TEST_F(LooseBomb, ARestingBombGoesToTheFirstEligiblePlayerWithinReach) {
    const struct {
        const char* name;
        bool by_thrower;
        float t_since;
        glm::vec3 offset;  // of the picker's feet from the bomb
        bool picked;
    } cases[] = {
        {"team-mate at once", false, 0.0f, {1.0f, 0.0f, 0.0f}, true},
        {"thrower within 0.75 s", true, 0.7f, {0.5f, 0.0f, 0.0f}, false},
        {"thrower after 0.75 s", true, 0.75f, {0.5f, 0.0f, 0.0f}, true},
        {"1.3 m aside", false, 0.0f, {1.3f, 0.0f, 0.0f}, false},
        {"bomb 1.8 m above the feet", false, 0.0f, {0.0f, -1.75f, 0.0f}, true},
        {"bomb 2 m below the feet", false, 0.0f, {1.0f, 2.0f, 0.0f}, false},
    };
    // A positive y offset raises the feet above the bomb, a negative one puts the bomb overhead. 1
    // m aside is within reach and 1.3 m is not; a bomb 2 m under the feet is out of reach even
    // though its sideways distance of 1 m would do.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const PlayerId thrower = join(Team::Blue);
        const PlayerId mate = join(Team::Blue);
        // Both wait some 20 m away, so nobody but the chosen picker is in reach.
        place(thrower, WorldPos(-45.0f, 0.0f, 20.0f));
        place(mate, WorldPos(-45.0f, 0.0f, 25.0f));
        const glm::vec3 at = resting_bomb(thrower);
        const PlayerId picker = k.by_thrower ? thrower : mate;
        place(picker, WorldPos(at + k.offset));
        // Set 1 ms short, so the time that passes within the update takes 0.75 s to the limit,
        // while 0.7 s stays below it.
        gs().ordnance.dropped_bomb->t_since = k.t_since - 0.001f;
        gs().update_dropped_bomb();
        EXPECT_EQ(!gs().ordnance.dropped_bomb.has_value(), k.picked);
        if (k.picked) {
            EXPECT_EQ(gs().ordnance.bomb_carrier, picker);
            EXPECT_EQ(gs().server_players.at(picker).inventory.count_of_type(WeaponType::Bomb), 1u);
            const auto picked = got_of<ServerMessage::BombPickedUp>(thrower);
            ASSERT_EQ(picked.size(), 1u);
            EXPECT_EQ(picked[0].player_id, picker);
        }
        clear_world();
        server().forget_participants();
    }
}

TEST_F(LooseBomb, AMovingBombIsNeverPickedAndTheFirstInTheTableWinsARestingOne) {
    const PlayerId thrower = join(Team::Blue);
    const PlayerId first = join(Team::Red);
    const PlayerId second = join(Team::Blue);
    place(thrower, WorldPos(-45.0f, 0.0f, 20.0f));
    // The upward speed keeps the bomb moving at the first update, so two players in reach still do
    // not get it.
    gs().lay_loose_bomb(thrower, glm::vec3(OPEN) + glm::vec3(0.0f, 0.5f, 0.0f), glm::vec3(0.0f, 0.5f, 0.0f));
    place(second, OPEN);
    // This player is 1 m away while the other stands right at the bomb, so the later pickup shows
    // that join order decides, not distance or the order of placing.
    place(first, WorldPos(glm::vec3(OPEN) + glm::vec3(1.0f, 0.0f, 0.0f)));
    gs().update_dropped_bomb();
    EXPECT_TRUE(gs().ordnance.dropped_bomb.has_value());

    ASSERT_TRUE(settle(gs().ordnance.dropped_bomb->body));
    gs().update_dropped_bomb();
    EXPECT_FALSE(gs().ordnance.dropped_bomb.has_value());
    // A defender may carry it; the bomb's team follows it.
    EXPECT_EQ(gs().ordnance.bomb_carrier, first);
    EXPECT_EQ(gs().ordnance.bomb_carrier_team, Team::Red);
}

TEST_F(LooseBomb, AnUnreachableBombIsReportedAtMostOnceASecond) {
    const struct {
        const char* name;
        bool at_rest;
    } cases[] = {{"at rest, 2 m below the feet", true}, {"still moving after a second", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A second after any earlier report.
        server().clock.advance(std::chrono::seconds(1));
        const PlayerId thrower = join(Team::Blue);
        const PlayerId mate = join(Team::Blue);
        place(thrower, WorldPos(-45.0f, 0.0f, 20.0f));
        if (k.at_rest) {
            const glm::vec3 at = resting_bomb(thrower);
            // Close enough sideways but 2 m too high, so the bomb has a player near it and still
            // cannot be picked up.
            place(mate, WorldPos(at + glm::vec3(1.0f, 2.0f, 0.0f)));
        } else {
            place(mate, WorldPos(-45.0f, 0.0f, 25.0f));
            gs().lay_loose_bomb(thrower, glm::vec3(OPEN) + glm::vec3(0.0f, 3.0f, 0.0f), glm::vec3(0.0f, 0.5f, 0.0f));
            // Makes the bomb count as loose for a second already, so the report does not have to
            // wait.
            gs().ordnance.dropped_bomb->t_since = 1.0f;
        }
        const std::string line = std::string("[BOMB_STUCK] at_rest=") + (k.at_rest ? "true" : "false");
        quarn::log::Capture capture;
        // The server clock stands still during these updates, so one line shows that the limit
        // goes by time and not by the number of updates.
        for (int i = 0; i < 192; ++i) gs().update_dropped_bomb();
        EXPECT_EQ(capture.count(line), 1u);
        server().clock.advance(std::chrono::seconds(1));
        gs().update_dropped_bomb();
        EXPECT_EQ(capture.count(line), 2u);
        // The team-mate 1 m aside counts as near; in the moving case both players are far away.
        if (k.at_rest) { EXPECT_TRUE(capture.contains("closest_near=Some")); }
        if (!k.at_rest) { EXPECT_TRUE(capture.contains("closest_near=None")); }
        EXPECT_TRUE(gs().ordnance.dropped_bomb.has_value());
        clear_world();
        server().forget_participants();
    }
}

TEST_F(LooseBomb, ABombThrownInTheBuyPhaseStaysTheOnlyOne) {
    gs().match.phase = RoundState::BuyPhase;
    gs().match.round_number = 1;
    const PlayerId p = carrier();
    // Gives the carrier assignment below another attacker to choose besides the thrower.
    join(Team::Blue);
    gs().handle_bomb_throw(p);
    ASSERT_TRUE(gs().ordnance.dropped_bomb.has_value());

    // The buy phase ends: no second bomb is handed out, neither to the
    // attackers nor to a late joiner.
    gs().assign_round_bomb_carrier();
    EXPECT_FALSE(gs().ordnance.bomb_carrier.has_value());
    EXPECT_EQ(gs().ordnance.bomb_carrier_team, Team::Blue);
    gs().match.phase = RoundState::Playing;
    server_test_support::FakeClient late(server().addr());
    gs().process_player_connection_and_spawn(late.addr(), "Late", Team::Blue, "late-client", "", false);
    // No inventory holds a bomb and the loose one is still there, so the total stays at one.
    EXPECT_EQ(bombs_held(), 0u);
    EXPECT_FALSE(gs().ordnance.bomb_carrier.has_value());
    EXPECT_TRUE(gs().ordnance.dropped_bomb.has_value());

    // Replacing the loose bomb leaves one body behind, not two.
    const auto old_body = gs().ordnance.dropped_bomb->body;
    // The old handle was copied first, because this call replaces dropped_bomb; the body it names
    // must then be gone from the scene graph.
    gs().lay_loose_bomb(p, glm::vec3(OPEN) + glm::vec3(0.0f, 0.5f, 0.0f), glm::vec3(0.0f));
    EXPECT_FALSE(gs().scene.graph.is_valid_handle(old_body));
}

}  // namespace loose_bomb_test
