/*
 * Checks what happens when players take damage: how much health they lose, who is credited with
 * the kill or an assist, what is paid, and which messages the clients receive in which order.
 * Tests put players on a server, call the damage operations of the game state directly, then
 * compare the stored state with the messages received. The Damage fixture forces the match phase
 * and mode by hand, while DeathSequence goes through a live match so that round and aim statistics
 * can be read too. Server state outlives a table row, so the loops reset it themselves, in most
 * cases by calling TearDown and SetUp. Dropped weapons refer to scene nodes, which must be removed
 * while the list still holds their handles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "engine/scene/graph/graph.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/stats_fixture.hpp"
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

// The kill type passed by hit, so kills made through that helper count as weapon kills and can
// earn the money reward.
const msg::KillType RIFLE{msg::KillType::Weapon{static_cast<std::uint8_t>(WeaponType::Rifle), false}};

// Fixture for tests that need only the game state and the raw messages. It sets the phase and mode
// directly instead of playing through the start of a match.
class Damage : public server_test_support::SharedServerTest {
protected:
    // Competitive mode is the default, so a teammate's hit is halved unless a test selects another
    // mode. Loops also call this by hand to start the next row.
    void SetUp() override {
        gs().match.phase = RoundState::Playing;
        gs().match.rules.mode = game::GameMode::Comp;
    }
    // Undoes what a death leaves behind. Tests call it between rows as well as leaving it to the
    // framework, so it must work when there is nothing to remove.
    void TearDown() override {
        // The nodes go first, because clearing the list would lose the only handles used here to
        // find them. The validity check skips a body whose node is already gone.
        for (auto& w : gs().ordnance.dropped_weapons)
            if (gs().scene.graph.is_valid_handle(w.body)) gs().scene.graph.remove_node(w.body);
        gs().ordnance.dropped_weapons.clear();
        // Drops the damage ledgers and flash records together, so hits from one test cannot become
        // assists in the next.
        gs().combat = {};
        gs().match.phase = RoundState::Warmup;
        SharedServerTest::TearDown();
    }
    // Admits the client directly at the Playing stage. The id becomes the z coordinate, so players
    // with different ids stand at different places: ids 1 and 2 get z 1 and z 2.
    PlayerId join(FakeClient& c, Team team) {
        const PlayerId id = server().admit(c.addr(), server::ClientStage::Playing, team);
        gs().server_players.at(id).state.position = {-40.0f, 0.0f, static_cast<float>(id.value)};
        return id;
    }
    // Deals an unobstructed rifle hit to the chest. The last argument says whether the shot went
    // through a wall. The damage is the amount before the friendly fire rule and before it is
    // limited to the health left.
    void hit(PlayerId attacker, PlayerId victim, float damage) {
        gs().apply_player_damage_and_check_kill(attacker, victim, damage, msg::Hitbox::Chest, RIFLE, {1.0f, 0.0f, 0.0f},
                                                10.0f, false);
    }
    // Reads the health in game_state. The server keeps a second copy in server_players, and the
    // two have to agree after a hit.
    float health(PlayerId id) { return gs().game_state.get_player(id)->health; }
    float score(PlayerId id) { return gs().game_state.get_player(id)->score; }

    // The kinds of the messages that arrived, in order.
    static std::vector<std::size_t> kinds(FakeClient& c) {
        std::vector<std::size_t> out;
        // Receiving consumes the messages, so a second call on the same client sees only what
        // arrived since the first.
        for (const auto& m : c.receive()) out.push_back(m.index());
        return out;
    }
    // Finds the variant index by wrapping a default-built message, so expected lists stay right if
    // the alternatives are reordered. T must be default constructible.
    template <class T>
    static std::size_t kind() {
        return ServerMessage(T{}).index();
    }
};

// One hit of 30 is dealt in each row, and the mode and relation decide what is left of it. A
// competitive teammate loses 15 and ends at 85, a casual teammate loses nothing. Hurting yourself
// is not friendly fire and costs the full 30 even in casual.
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
        // The self flag is tested first, so in that row the teammate flag has no effect and the
        // second client never joins.
        const PlayerId victim = k.self ? attacker : join(v, k.teammate ? Team::Red : Team::Blue);
        hit(attacker, victim, 30.0f);
        EXPECT_FLOAT_EQ(health(victim), 100.0f - k.dealt);
        // The server's own copy of the health must follow the one in game_state.
        EXPECT_FLOAT_EQ(gs().server_players.at(victim).state.health.get(), 100.0f - k.dealt);
        const auto got = a.receive();
        // Damage reduced to zero is not announced at all, rather than sent as a message with zero
        // damage.
        if (k.dealt == 0.0f) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(std::get<ServerMessage::PlayerDamaged>(got[0]),
                      (ServerMessage::PlayerDamaged{victim, attacker, k.dealt, 100.0f - k.dealt, false, msg::Hitbox::Chest}));
            // A hit that the victim survives starts a reaction lasting 48 ticks from the current
            // one.
            EXPECT_EQ(gs().server_players.at(victim).hit_react_end_tick, gs().game_state.tick + 48);
        }
        // Nobody dies in this table, so there are no dropped weapons to remove, and taking the
        // players off the server is enough before the next row.
        server().forget_participants();
    }
}

// A kill sends damage, death, reward, dropped weapon and inventory in that order. Killing a
// teammate or yourself gives the same sequence without the reward message.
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
        // 500 kills from full health even after halving, since 250 is still more than 100, so the
        // teammate row ends in a death too.
        hit(killer, victim, 500.0f);
        std::vector<std::size_t> expected = {kind<ServerMessage::PlayerDamaged>(), kind<ServerMessage::PlayerDied>()};
        if (k.paid) expected.push_back(kind<ServerMessage::MoneyUpdate>());
        expected.push_back(kind<ServerMessage::WeaponDropped>());
        expected.push_back(kind<ServerMessage::InventoryUpdate>());
        EXPECT_EQ(kinds(a), expected);
        // The reward is 300 for an enemy and nothing otherwise. The balance in the server's
        // inventory must match the one in game_state.
        EXPECT_EQ(gs().game_state.get_player(killer)->money, money + (k.paid ? 300u : 0u));
        EXPECT_EQ(gs().server_players.at(killer).inventory.money, gs().game_state.get_player(killer)->money);
        EXPECT_FALSE(gs().server_players.at(victim).state.is_alive);
        // A lethal hit leaves no hit reaction running, unlike a hit that is survived.
        EXPECT_EQ(gs().server_players.at(victim).hit_react_end_tick, 0u);
        // The death left a weapon with a scene node, so the row is torn down completely. The SetUp
        // that follows restores the phase and mode and pairs with the TearDown the framework runs
        // at the end.
        TearDown();
        SetUp();
    }
}

// Assist shares are fractions of the damage done by enemies only. The victim goes from 100 to 60,
// to 55 after the halved teammate hit, and then to 0.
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
    // Enemy damage totals 40 + 55 = 95, so the share is about 0.42. Counting the teammate's 5
    // would make the divisor 100, and counting the full final hit would make it 140.
    EXPECT_FLOAT_EQ(died->damage_assists[0].second, 40.0f / 95.0f);
    EXPECT_FLOAT_EQ(score(first), 40.0f / 95.0f);
    EXPECT_EQ(gs().game_state.get_player(first)->assists, 1u);
    // The killer gets a whole point whatever others contributed, so assist shares are added on top
    // and not taken from the kill.
    EXPECT_FLOAT_EQ(score(killer), 1.0f);
    EXPECT_FLOAT_EQ(score(victims_mate), 0.0f);
    // The ledger is keyed by victim and dropped at death, so old damage cannot earn an assist in
    // the victim's next life.
    EXPECT_FALSE(gs().combat.damage.contains(victim));
}

// With no killer, everyone who hurt the victim is an assister. The hits leave 60 health, which the
// fall of 80 uses up.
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
    // The shares are 30/40 and 10/40. Their sum is compared because the order of the list is not
    // part of the rule, and a sum of 1 shows that the fall damage is not in the divisor.
    EXPECT_FLOAT_EQ(died->damage_assists[0].second + died->damage_assists[1].second, 1.0f);
    EXPECT_FLOAT_EQ(score(a) + score(b), 1.0f);
}

// Calls the assist resolution directly with a flash record written by hand, so no damage is
// needed. The limit is inclusive: 0.3 earns the assist and 0.29 does not.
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
        // Resolving also awards the killer's point, so a killer who flashed his own victim shows
        // 1.0 with nothing added for the flash. A teammate's flash assist is worth 0.5.
        EXPECT_FLOAT_EQ(score(flasher), k.flasher_is_killer ? 1.0f : (k.assist ? 0.5f : 0.0f));
        TearDown();
        SetUp();
    }
}

TEST_F(Damage, ADeathWithoutAKillerGivesNoFlashAssist) {
    // A teammate of the victim blinded it, then it died by its own hand, a
    // fall, a slay or leaving: the victim counts as its own killer, so the
    // teammate would pass as the "killer's teammate".
    const struct {
        const char* name;
        // Each row supplies its own way to die, and the rest of the test is the same for all of
        // them.
        std::function<void(PlayerId)> die;
    } cases[] = {
        {"own grenade",
         [](PlayerId v) {
             gs().apply_player_damage_and_check_kill(v, v, 500.0f, msg::Hitbox::Chest, msg::KillType::Grenade{10},
                                                     {}, 1.0f, false);
         }},
        {"fall", [](PlayerId v) { gs().apply_environmental_damage_and_check_death(v, 500.0f, msg::KillType::FallDamage{}); }},
        {"slay", [](PlayerId v) { gs().apply_environmental_damage_and_check_death(v, 9999.0f, msg::KillType::KillZone{}); }},
        {"leaving", [](PlayerId v) { gs().apply_disconnect_kill_and_drop_carried(v); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient c1(server().addr()), c2(server().addr()), c3(server().addr());
        const PlayerId victim = join(c1, Team::Blue);
        const PlayerId mate = join(c2, Team::Blue);
        const PlayerId enemy = join(c3, Team::Red);
        // Leaves the victim at 80 and puts an enemy into the ledger, so the test can tell losing
        // only the flash assist from losing every assist.
        hit(enemy, victim, 20.0f);
        // The flash is at full intensity, well over the limit, so only the missing killer can deny
        // the assist.
        gs().combat.flashes[victim] = server::FlashState{mate, 1.0f, 5.0f};
        k.die(victim);
        std::optional<ServerMessage::PlayerDied> died;
        for (const auto& m : c3.receive())
            if (const auto* d = std::get_if<ServerMessage::PlayerDied>(&m)) died = *d;
        ASSERT_TRUE(died);
        EXPECT_FALSE(died->flash_assister);
        EXPECT_EQ(gs().game_state.get_player(mate)->flash_assists, 0u);
        EXPECT_FLOAT_EQ(score(mate), 0.0f);
        // The enemy who hurt the victim still shares the assist.
        ASSERT_EQ(died->damage_assists.size(), 1u);
        EXPECT_EQ(died->damage_assists[0].first, enemy);
        TearDown();
        SetUp();
    }
}

// Covers two ways of forgetting: removing one attacker from the ledgers, and clearing everything
// at once.
TEST_F(Damage, ALeaverCanNoLongerAssistAndANewRoundForgetsEverything) {
    FakeClient c1(server().addr()), c2(server().addr()), c3(server().addr());
    const PlayerId leaver = join(c1, Team::Red);
    const PlayerId killer = join(c2, Team::Red);
    const PlayerId victim = join(c3, Team::Blue);
    hit(leaver, victim, 30.0f);
    hit(killer, victim, 10.0f);
    gs().purge_attacker_from_ledgers(leaver);
    // The killer's 10 is still recorded, but a killer is not his own assister, so purging the
    // leaver leaves the list empty.
    EXPECT_TRUE(gs().resolve_assists_on_death(victim, killer).assists.empty());

    // Puts the victim back to a known state, alive at full health, so that the next hit lands and
    // is recorded.
    gs().game_state.get_player(victim)->is_alive = true;
    gs().game_state.get_player(victim)->health = 100.0f;
    // This hit comes after the purge, so it would earn an assist if the clearing call did not
    // remove it.
    hit(leaver, victim, 30.0f);
    gs().clear_all_assist_state();
    EXPECT_TRUE(gs().resolve_assists_on_death(victim, killer).assists.empty());
}

// A collision marks its damage message differently from a shot, and what leaving does depends on
// the phase of the match.
TEST_F(Damage, CollisionsAndLeavingPlayersUseTheirOwnForms) {
    FakeClient c1(server().addr()), c2(server().addr());
    const PlayerId a = join(c1, Team::Red);
    const PlayerId b = join(c2, Team::Blue);
    // The victim comes first and the attacker second here, the reverse of the weapon damage call.
    // Swapping them still compiles, since both are player ids.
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

    // In the buy phase leaving does kill the player, with the Disconnect kill type and no killer.
    gs().match.phase = RoundState::BuyPhase;
    gs().apply_disconnect_kill_and_drop_carried(a);
    bool died = false;
    // The other client also holds messages from the earlier steps. Only death messages are looked
    // at, so those need not be drained first.
    for (const auto& m : c2.receive())
        if (const auto* d = std::get_if<ServerMessage::PlayerDied>(&m))
            died = d->victim == a && std::holds_alternative<msg::KillType::Disconnect>(d->kill_type) && !d->killer;
    EXPECT_TRUE(died);
    EXPECT_FALSE(gs().game_state.get_player(a)->is_alive);
}

}  // namespace damage_test

namespace death_sequence_test {

namespace msg = game::protocol::messages;
using game::Team;
using game::protocol::messages::ServerMessage;
using game::weapon::WeaponType;
using server::PlayerId;

constexpr std::uint8_t RIFLE_ID = static_cast<std::uint8_t>(WeaponType::Rifle);
constexpr std::uint8_t HE_ID = static_cast<std::uint8_t>(WeaponType::HE);

// The damage operations on a recorded live match (opened once the players
// are in), whose clients keep every message in order.
class DeathSequence : public server_test_support::StatsTest {
public:
    // Replaces the whole ordnance state, which resets the bomb and its action locks along with the
    // dropped weapons. The nodes have to be removed before that, while their handles can still be
    // read.
    void TearDown() override {
        for (auto& w : gs().ordnance.dropped_weapons)
            if (gs().scene.graph.is_valid_handle(w.body)) gs().scene.graph.remove_node(w.body);
        gs().ordnance = server::OrdnanceManager{};
        StatsTest::TearDown();
    }
    // Takes the same parameters as blast, so a table can hold a pointer to either. Both must be
    // public, because test bodies name them through DeathSequence itself.
    void weapon_hit(PlayerId attacker, PlayerId victim, float damage, bool through_wall = false) {
        gs().apply_player_damage_and_check_kill(attacker, victim, damage, msg::Hitbox::Chest,
                                                msg::KillType::Weapon{RIFLE_ID, false}, {1.0f, 0.0f, 0.0f}, 10.0f,
                                                through_wall);
    }
    void blast(PlayerId attacker, PlayerId victim, float damage, bool through_wall = false) {
        gs().apply_player_damage_and_check_kill(attacker, victim, damage, msg::Hitbox::Chest,
                                                msg::KillType::Grenade{HE_ID}, {0.0f, 1.0f, 0.0f}, 5.0f, through_wall);
    }
    // Keeps the attacker-first order of the other helpers and swaps the two ids for the call
    // underneath.
    void collide(PlayerId attacker, PlayerId victim, float damage) {
        gs().apply_player_collision_damage_one(victim, attacker, damage, {0.0f, 0.0f, 1.0f}, 7.0f);
    }
    // Names instead of indexes make a failed order check readable. The list covers everything
    // received since the last forget_received.
    std::vector<std::string> names(PlayerId id) {
        std::vector<std::string> out;
        for (const auto& m : got(id)) out.emplace_back(msg::name(m));
        return out;
    }
};

// Health loss and statistics are separate: a teammate or the attacker himself is hurt, yet nothing
// is added to the attacker's numbers. A blast on an enemy counts both as damage and as utility
// damage, but not as a weapon hit.
TEST_F(DeathSequence, OnlyDamageToAnEnemyCountsInTheStatistics) {
    enum class Whom { Enemy, Teammate, Self };
    const struct {
        const char* what;
        Whom whom;
        void (DeathSequence::*deal)(PlayerId, PlayerId, float, bool);
        float damage;  // counted in the attacker's round
        float utility;
        std::uint32_t rifle_hits;
    } cases[] = {
        {"rifle on an enemy", Whom::Enemy, &DeathSequence::weapon_hit, 30.0f, 0.0f, 1},
        {"blast on an enemy", Whom::Enemy, &DeathSequence::blast, 30.0f, 30.0f, 0},
        {"rifle on a teammate", Whom::Teammate, &DeathSequence::weapon_hit, 0.0f, 0.0f, 0},
        {"blast on a teammate", Whom::Teammate, &DeathSequence::blast, 0.0f, 0.0f, 0},
        {"own blast", Whom::Self, &DeathSequence::blast, 0.0f, 0.0f, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const PlayerId attacker = add(Team::Red, "a");
        const PlayerId mate = add(Team::Red, "m");
        const PlayerId enemy = add(Team::Blue, "e");
        go_live();
        const PlayerId victim = k.whom == Whom::Enemy ? enemy : k.whom == Whom::Teammate ? mate : attacker;
        (this->*k.deal)(attacker, victim, 30.0f, false);
        // Without this check, the rows expecting zero would also pass if the hit had done nothing.
        ASSERT_LT(gs().game_state.get_player(victim)->health, 100.0f) << "the damage was dealt";
        EXPECT_EQ(round(attacker).damage, k.damage);
        EXPECT_EQ(round(attacker).utility_damage, k.utility);
        const auto hits = round(attacker).weapon_hits;
        // A weapon that never hit may have no entry in the map, which is read as zero.
        EXPECT_EQ(hits.contains(RIFLE_ID) ? hits.at(RIFLE_ID) : 0u, k.rifle_hits);
        // The helpers aim at the chest, so each counted rifle hit is also one body hit. The blast
        // adds none.
        EXPECT_EQ(aim(attacker).hits_body, k.rifle_hits);
        TearDown();
        SetUp();
    }
    // A collision counts no damage dealt, even against an enemy.
    const PlayerId a = add(Team::Red, "a");
    const PlayerId e = add(Team::Blue, "e");
    go_live();
    collide(a, e, 30.0f);
    EXPECT_EQ(gs().game_state.get_player(e)->health, 70.0f);
    EXPECT_EQ(round(a).damage, 0.0f);
}

// The count needs all of these together: a wall, a weapon, an enemy and a death. Each later row
// removes one condition and must give zero.
TEST_F(DeathSequence, AKillThroughAWallCountsOnceAndOnlyForAnEnemyWeaponKill) {
    const struct {
        const char* what;
        bool through_wall;
        bool grenade;
        bool teammate;
        float damage;
        std::uint32_t counted;
    } cases[] = {
        {"enemy killed through a wall", true, false, false, 500.0f, 1},
        {"enemy killed in the open", false, false, false, 500.0f, 0},
        {"enemy hurt through a wall", true, false, false, 40.0f, 0},
        {"enemy blasted through a wall", true, true, false, 500.0f, 0},
        {"teammate killed through a wall", true, false, true, 500.0f, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const PlayerId attacker = add(Team::Red, "a");
        const PlayerId victim = add(k.teammate ? Team::Red : Team::Blue, "v");
        go_live();
        if (k.grenade) {
            blast(attacker, victim, k.damage, k.through_wall);
        } else {
            weapon_hit(attacker, victim, k.damage, k.through_wall);
        }
        // The damage alone tells whether the victim should live: 40 leaves it alive, and 500 kills
        // even when halved.
        EXPECT_EQ(gs().game_state.get_player(victim)->is_alive, k.damage < 100.0f);
        EXPECT_EQ(aim(attacker).wallbang_kills, k.counted);
        TearDown();
        SetUp();
    }
}

// The bomb update comes last, after the death and everything that follows from it. Only the shot
// brings a money message, since a collision pays nothing and a fall has no killer.
TEST_F(DeathSequence, APlanterOrDefuserWhoDiesIsCancelledAfterTheDeathTheRewardAndTheDrops) {
    enum class How { Shot, Collision, Fall };
    const struct {
        const char* what;
        bool defusing;
        How how;
        std::vector<std::string> order;
    } cases[] = {
        {"planter shot", false, How::Shot,
         {"PlayerDamaged", "PlayerDied", "MoneyUpdate", "WeaponDropped", "InventoryUpdate", "BombStateUpdate"}},
        {"defuser shot", true, How::Shot,
         {"PlayerDamaged", "PlayerDied", "MoneyUpdate", "WeaponDropped", "InventoryUpdate", "BombStateUpdate"}},
        {"defuser run over", true, How::Collision,
         {"PlayerDamaged", "PlayerDied", "WeaponDropped", "InventoryUpdate", "BombStateUpdate"}},
        {"planter fallen", false, How::Fall,
         {"PlayerDamaged", "PlayerDied", "WeaponDropped", "InventoryUpdate", "BombStateUpdate"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const PlayerId red = add(Team::Red, "r");
        const PlayerId blue = add(Team::Blue, "b");
        go_live();
        // Blue defuses a planted bomb, or red plants one.
        const PlayerId busy = k.defusing ? blue : red;
        const PlayerId other = k.defusing ? red : blue;
        // A reference to the live bomb, so the checks after the death see the changed state and
        // not what was set up here.
        auto& bomb = gs().ordnance.bomb;
        const game::WorldPos at = gs().game_state.get_player(busy)->position;
        // The action is written straight into the state with progress above zero, so the later
        // check for zero proves a reset. The matching lock is set too, because both have to be
        // released.
        if (k.defusing) {
            bomb.planted = true;
            bomb.planted_by_team = Team::Red;
            bomb.defuser_id = busy;
            bomb.defuse_progress = 2.0f;
            gs().ordnance.defuse_lock = server::BombActionLock{busy, at, 0.25f};
        } else {
            bomb.planter_id = busy;
            bomb.plant_progress = 1.5f;
            gs().ordnance.plant_lock = server::BombActionLock{busy, at, 0.25f};
        }
        // Drops the messages from joining and going live, so the compared order begins with the
        // lethal damage.
        forget_received();
        switch (k.how) {
            case How::Shot: weapon_hit(other, busy, 500.0f); break;
            case How::Collision: collide(other, busy, 500.0f); break;
            case How::Fall:
                gs().apply_environmental_damage_and_check_death(busy, 500.0f, msg::KillType::FallDamage{});
                break;
        }
        EXPECT_EQ(names(other), k.order);
        const auto updates = got_of<ServerMessage::BombStateUpdate>(other);
        ASSERT_EQ(updates.size(), 1u);
        // The single update must carry the bomb as it stands after the cancellation. One sent
        // before the reset would still name the planter or defuser.
        EXPECT_EQ(updates[0].bomb, bomb);
        EXPECT_FALSE(bomb.planter_id || bomb.defuser_id);
        EXPECT_EQ(bomb.plant_progress + bomb.defuse_progress, 0.0f);
        EXPECT_FALSE(gs().ordnance.plant_lock || gs().ordnance.defuse_lock);
        TearDown();
        SetUp();
    }
}

// Being run over to death gives the kill credit and the assists of a normal kill, but no reward.
TEST_F(DeathSequence, ALethalCollisionAnnouncesTheDeathWithItsAssistsAndPaysNothing) {
    const PlayerId pusher = add(Team::Red, "p");
    const PlayerId helper = add(Team::Red, "h");
    const PlayerId victim = add(Team::Blue, "v");
    go_live();
    weapon_hit(helper, victim, 60.0f);
    const std::uint32_t money = gs().game_state.get_player(pusher)->money;
    forget_received();
    collide(pusher, victim, 50.0f);
    EXPECT_EQ(names(helper), (std::vector<std::string>{"PlayerDamaged", "PlayerDied", "WeaponDropped", "InventoryUpdate"}));
    const auto damaged = got_of<ServerMessage::PlayerDamaged>(helper);
    ASSERT_EQ(damaged.size(), 1u);
    // The message reports the full 50 that was dealt, although only 40 health was left and only 40
    // counts towards the shares.
    EXPECT_EQ(damaged[0], (ServerMessage::PlayerDamaged{victim, pusher, 50.0f, 0.0f, true, msg::Hitbox::Chest}));
    const auto died = got_of<ServerMessage::PlayerDied>(helper);
    ASSERT_EQ(died.size(), 1u);
    EXPECT_EQ(died[0].victim, victim);
    EXPECT_EQ(died[0].tick.value, gs().game_state.tick);
    EXPECT_EQ(died[0].killer, std::optional<PlayerId>(pusher));
    EXPECT_TRUE(std::holds_alternative<msg::KillType::PlayerCollision>(died[0].kill_type));
    EXPECT_EQ(died[0].impulse_direction, (game::WorldVec{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(died[0].impulse, 7.0f);
    // The pusher's 40 counted (the health left) against the helper's 60.
    ASSERT_EQ(died[0].damage_assists.size(), 1u);
    EXPECT_EQ(died[0].damage_assists[0].first, helper);
    // 60 / (60 + 40) = 0.6. With the full 50 in the divisor it would be about 0.55.
    EXPECT_FLOAT_EQ(died[0].damage_assists[0].second, 0.6f);
    EXPECT_EQ(gs().game_state.get_player(pusher)->money, money);
    EXPECT_FLOAT_EQ(gs().game_state.get_player(pusher)->score, 1.0f);
    EXPECT_FALSE(gs().server_players.at(victim).state.is_alive);
}

// A second blow of any kind to a dead player must change nothing: no messages, no ledger entry, no
// credit and no second death.
TEST_F(DeathSequence, AnAlreadyDeadVictimAbsorbsNothing) {
    const struct {
        const char* what;
        // The fixture is passed in because the lambdas capture nothing, yet some of them need its
        // helpers.
        std::function<void(DeathSequence&, PlayerId, PlayerId)> deal;
    } cases[] = {
        {"shot", [](DeathSequence& t, PlayerId a, PlayerId v) { t.weapon_hit(a, v, 50.0f, true); }},
        {"blast", [](DeathSequence& t, PlayerId a, PlayerId v) { t.blast(a, v, 50.0f); }},
        {"collision", [](DeathSequence& t, PlayerId a, PlayerId v) { t.collide(a, v, 50.0f); }},
        {"fall", [](DeathSequence&, PlayerId, PlayerId v) {
             gs().apply_environmental_damage_and_check_death(v, 50.0f, msg::KillType::FallDamage{});
         }},
        {"leaving", [](DeathSequence&, PlayerId, PlayerId v) { gs().apply_disconnect_kill_and_drop_carried(v); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const PlayerId attacker = add(Team::Red, "a");
        const PlayerId victim = add(Team::Blue, "v");
        go_live();
        // Dead already, with nothing left to drop.
        weapon_hit(attacker, victim, 500.0f);
        ASSERT_FALSE(gs().game_state.get_player(victim)->is_alive);
        // The values are taken after the first kill, which itself changes money, score and kills,
        // so a later difference can only come from the second blow.
        const std::uint32_t money = gs().game_state.get_player(attacker)->money;
        const float score = gs().game_state.get_player(attacker)->score;
        const std::uint8_t kills = gs().game_state.get_player(attacker)->kills;
        const std::uint8_t deaths = gs().game_state.get_player(victim)->deaths;
        const float dealt = round(attacker).damage;
        forget_received();
        k.deal(*this, attacker, victim);
        EXPECT_TRUE(got(attacker).empty());
        EXPECT_TRUE(got(victim).empty());
        // The first death removed the victim's ledger, so an entry here would mean that the second
        // blow was recorded.
        EXPECT_FALSE(gs().combat.damage.contains(victim)) << "no ledger entry";
        EXPECT_EQ(gs().game_state.get_player(victim)->health, 0.0f);
        EXPECT_EQ(gs().game_state.get_player(victim)->deaths, deaths);
        EXPECT_EQ(gs().game_state.get_player(attacker)->kills, kills);
        EXPECT_EQ(gs().game_state.get_player(attacker)->money, money);
        EXPECT_EQ(gs().game_state.get_player(attacker)->score, score);
        EXPECT_EQ(round(attacker).damage, dealt);
        EXPECT_EQ(aim(attacker).wallbang_kills, 0u);
        TearDown();
        SetUp();
    }
}

}  // namespace death_sequence_test
