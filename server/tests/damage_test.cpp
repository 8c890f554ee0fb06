#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/graph/graph.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace damage_test {

namespace msg = game::protocol::messages;
using game::Team;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::weapon::Weapon;
using game::weapon::WeaponType;
using server::PlayerId;
using server_test_support::FakeClient;

const msg::KillType RIFLE{msg::KillType::Weapon{static_cast<std::uint8_t>(WeaponType::Rifle), false}};

class Damage : public server_test_support::SharedServerTest {
protected:
    void SetUp() override {
        gs().match.phase = RoundState::Playing;
        gs().match.rules.mode = game::GameMode::Comp;
    }
    void TearDown() override {
        for (auto& w : gs().ordnance.dropped_weapons)
            if (gs().scene.graph.is_valid_handle(w.body)) gs().scene.graph.remove_node(w.body);
        gs().ordnance.dropped_weapons.clear();
        gs().combat = {};
        gs().match.phase = RoundState::Warmup;
        SharedServerTest::TearDown();
    }
    PlayerId join(FakeClient& c, Team team) {
        const PlayerId id = server().admit(c.addr(), server::ClientStage::Playing, team);
        gs().server_players.at(id).state.position = {-40.0f, 0.0f, static_cast<float>(id.value)};
        return id;
    }
    void hit(PlayerId attacker, PlayerId victim, float damage) {
        gs().apply_player_damage_and_check_kill(attacker, victim, damage, msg::Hitbox::Chest, RIFLE, {1.0f, 0.0f, 0.0f},
                                                10.0f, false);
    }
    float health(PlayerId id) { return gs().game_state.get_player(id)->health; }
    float score(PlayerId id) { return gs().game_state.get_player(id)->score; }

    // The kinds of the messages that arrived, in order.
    static std::vector<std::size_t> kinds(FakeClient& c) {
        std::vector<std::size_t> out;
        for (const auto& m : c.receive()) out.push_back(m.index());
        return out;
    }
    template <class T>
    static std::size_t kind() {
        return ServerMessage(T{}).index();
    }
};

TEST_F(Damage, FriendlyFireIsHalvedInCompetitiveAndNothingInCasual) {
    const struct {
        const char* name;
        game::GameMode mode;
        bool teammate;
        bool self;
        float dealt;
    } cases[] = {
        {"comp teammate", game::GameMode::Comp, true, false, 15.0f},
        {"casual teammate", game::GameMode::Casual, true, false, 0.0f},
        {"comp enemy", game::GameMode::Comp, false, false, 30.0f},
        {"casual enemy", game::GameMode::Casual, false, false, 30.0f},
        {"casual self", game::GameMode::Casual, true, true, 30.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gs().match.rules.mode = k.mode;
        FakeClient a(server().addr()), v(server().addr());
        const PlayerId attacker = join(a, Team::Red);
        const PlayerId victim = k.self ? attacker : join(v, k.teammate ? Team::Red : Team::Blue);
        hit(attacker, victim, 30.0f);
        EXPECT_FLOAT_EQ(health(victim), 100.0f - k.dealt);
        EXPECT_FLOAT_EQ(gs().server_players.at(victim).state.health.get(), 100.0f - k.dealt);
        const auto got = a.receive();
        if (k.dealt == 0.0f) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(std::get<ServerMessage::PlayerDamaged>(got[0]),
                      (ServerMessage::PlayerDamaged{victim, attacker, k.dealt, 100.0f - k.dealt, false, msg::Hitbox::Chest}));
            EXPECT_EQ(gs().server_players.at(victim).hit_react_end_tick, gs().game_state.tick + 48);
        }
        server().forget_participants();
    }
}

TEST_F(Damage, AKillAnnouncesPaysAndDropsInOrderOnlyForAnEnemy) {
    const struct {
        const char* name;
        bool teammate;
        bool self;
        bool paid;
    } cases[] = {{"enemy", false, false, true}, {"teammate", true, false, false}, {"self", false, true, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient a(server().addr()), v(server().addr());
        const PlayerId killer = join(a, Team::Red);
        const PlayerId victim = k.self ? killer : join(v, k.teammate ? Team::Red : Team::Blue);
        const std::uint32_t money = gs().game_state.get_player(killer)->money;
        hit(killer, victim, 500.0f);
        std::vector<std::size_t> expected = {kind<ServerMessage::PlayerDamaged>(), kind<ServerMessage::PlayerDied>()};
        if (k.paid) expected.push_back(kind<ServerMessage::MoneyUpdate>());
        expected.push_back(kind<ServerMessage::WeaponDropped>());
        expected.push_back(kind<ServerMessage::InventoryUpdate>());
        EXPECT_EQ(kinds(a), expected);
        EXPECT_EQ(gs().game_state.get_player(killer)->money, money + (k.paid ? 300u : 0u));
        EXPECT_EQ(gs().server_players.at(killer).inventory.money, gs().game_state.get_player(killer)->money);
        EXPECT_FALSE(gs().server_players.at(victim).state.is_alive);
        EXPECT_EQ(gs().server_players.at(victim).hit_react_end_tick, 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(Damage, AssistsShareTheEnemyDamageAndTheKillerScoresOne) {
    FakeClient c1(server().addr()), c2(server().addr()), c3(server().addr()), c4(server().addr());
    const PlayerId first = join(c1, Team::Red);
    const PlayerId killer = join(c2, Team::Red);
    const PlayerId victim = join(c3, Team::Blue);
    const PlayerId victims_mate = join(c4, Team::Blue);
    hit(first, victim, 40.0f);
    hit(victims_mate, victim, 10.0f);  // halved, in the ledger, never an assist
    hit(killer, victim, 100.0f);      // counts only the 55 left
    std::optional<ServerMessage::PlayerDied> died;
    for (const auto& m : c1.receive())
        if (const auto* d = std::get_if<ServerMessage::PlayerDied>(&m)) died = *d;
    ASSERT_TRUE(died);
    ASSERT_EQ(died->damage_assists.size(), 1u);
    EXPECT_EQ(died->damage_assists[0].first, first);
    EXPECT_FLOAT_EQ(died->damage_assists[0].second, 40.0f / 95.0f);
    EXPECT_FLOAT_EQ(score(first), 40.0f / 95.0f);
    EXPECT_EQ(gs().game_state.get_player(first)->assists, 1u);
    EXPECT_FLOAT_EQ(score(killer), 1.0f);
    EXPECT_FLOAT_EQ(score(victims_mate), 0.0f);
    EXPECT_FALSE(gs().combat.damage.contains(victim));
}

TEST_F(Damage, AFallAfterEnemyDamageSharesTheAssistsWithNoKiller) {
    FakeClient c1(server().addr()), c2(server().addr()), c3(server().addr());
    const PlayerId a = join(c1, Team::Red);
    const PlayerId b = join(c2, Team::Red);
    const PlayerId victim = join(c3, Team::Blue);
    hit(a, victim, 30.0f);
    hit(b, victim, 10.0f);
    gs().apply_environmental_damage_and_check_death(victim, 80.0f, msg::KillType::FallDamage{});
    std::optional<ServerMessage::PlayerDied> died;
    for (const auto& m : c1.receive())
        if (const auto* d = std::get_if<ServerMessage::PlayerDied>(&m)) died = *d;
    ASSERT_TRUE(died);
    EXPECT_FALSE(died->killer);
    EXPECT_TRUE(std::holds_alternative<msg::KillType::FallDamage>(died->kill_type));
    EXPECT_EQ(died->impulse, 0.0f);
    ASSERT_EQ(died->damage_assists.size(), 2u);
    EXPECT_FLOAT_EQ(died->damage_assists[0].second + died->damage_assists[1].second, 1.0f);
    EXPECT_FLOAT_EQ(score(a) + score(b), 1.0f);
}

TEST_F(Damage, AFlashAssistNeedsABlindingFlashFromTheKillersTeammate) {
    const struct {
        const char* name;
        float intensity;
        bool flasher_is_killer;
        bool flasher_on_killers_team;
        bool assist;
    } cases[] = {
        {"teammate", 0.3f, false, true, true},
        {"weak", 0.29f, false, true, false},
        {"killer himself", 0.9f, true, true, false},
        {"enemy of the killer", 0.9f, false, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient c1(server().addr()), c2(server().addr()), c3(server().addr());
        const PlayerId killer = join(c1, Team::Red);
        const PlayerId flasher = k.flasher_is_killer ? killer : join(c2, k.flasher_on_killers_team ? Team::Red : Team::Blue);
        const PlayerId victim = join(c3, Team::Blue);
        gs().combat.flashes[victim] = server::FlashState{flasher, k.intensity, k.intensity * 5.0f};
        const auto result = gs().resolve_assists_on_death(victim, killer);
        EXPECT_EQ(result.flash_assister.has_value(), k.assist);
        EXPECT_EQ(gs().game_state.get_player(flasher)->flash_assists, k.assist ? 1u : 0u);
        EXPECT_FLOAT_EQ(score(flasher), k.flasher_is_killer ? 1.0f : (k.assist ? 0.5f : 0.0f));
        TearDown();
        SetUp();
    }
}

TEST_F(Damage, ALeaverCanNoLongerAssistAndANewRoundForgetsEverything) {
    FakeClient c1(server().addr()), c2(server().addr()), c3(server().addr());
    const PlayerId leaver = join(c1, Team::Red);
    const PlayerId killer = join(c2, Team::Red);
    const PlayerId victim = join(c3, Team::Blue);
    hit(leaver, victim, 30.0f);
    hit(killer, victim, 10.0f);
    gs().purge_attacker_from_ledgers(leaver);
    EXPECT_TRUE(gs().resolve_assists_on_death(victim, killer).assists.empty());

    gs().game_state.get_player(victim)->is_alive = true;
    gs().game_state.get_player(victim)->health = 100.0f;
    hit(leaver, victim, 30.0f);
    gs().clear_all_assist_state();
    EXPECT_TRUE(gs().resolve_assists_on_death(victim, killer).assists.empty());
}

TEST_F(Damage, CollisionsAndLeavingPlayersUseTheirOwnForms) {
    FakeClient c1(server().addr()), c2(server().addr());
    const PlayerId a = join(c1, Team::Red);
    const PlayerId b = join(c2, Team::Blue);
    gs().apply_player_collision_damage_one(b, a, 5.0f, {0.0f, 0.0f, 1.0f}, 3.0f);
    auto got = c1.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<ServerMessage::PlayerDamaged>(got[0]),
              (ServerMessage::PlayerDamaged{b, a, 5.0f, 95.0f, true, msg::Hitbox::Chest}));

    // Between rounds only what the leaver carried comes down.
    gs().match.phase = RoundState::RoundEnd;
    gs().apply_disconnect_kill_and_drop_carried(b);
    EXPECT_EQ(kinds(c1), (std::vector{kind<ServerMessage::WeaponDropped>(), kind<ServerMessage::InventoryUpdate>()}));
    EXPECT_TRUE(gs().game_state.get_player(b)->is_alive);

    gs().match.phase = RoundState::BuyPhase;
    gs().apply_disconnect_kill_and_drop_carried(a);
    bool died = false;
    for (const auto& m : c2.receive())
        if (const auto* d = std::get_if<ServerMessage::PlayerDied>(&m))
            died = d->victim == a && std::holds_alternative<msg::KillType::Disconnect>(d->kill_type) && !d->killer;
    EXPECT_TRUE(died);
    EXPECT_FALSE(gs().game_state.get_player(a)->is_alive);
}

}  // namespace damage_test
