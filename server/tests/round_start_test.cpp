/*
 * Checks the start of a round: casual team balancing, refilling survivors and re-equipping the
 * dead, rebuilding broken glass and handing out the bomb. The cases prepare players or the scene,
 * then run either the whole round start or just the balancing or bomb step, and compare state,
 * messages and log. They begin in Casual and switch to Comp with `reset_match` where balancing
 * must stay out. The glass cases change the scene itself, so one puts the panes back and the other
 * counts only after a fresh round start.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "game/scene_util.hpp"
#include "server/tests/support/match_fixture.hpp"

namespace round_start_test {

using game::Team;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using server::BalanceMove;
using server::PlayerId;

class NetRoundStart : public server_test_support::MatchTest {
protected:
    // Replaces the base SetUp without calling it; `reset_match` prepares the match in the mode
    // that balances teams.
    void SetUp() override { reset_match(game::GameMode::Casual); }

    // A player with a skill, kills and a connection time in seconds.
    PlayerId player(Team team, float skill = 1.0f, std::uint8_t kills = 0, int connected = 0) {
        const PlayerId id = join(team);
        auto& c = gs().clients.at(id);
        c.skill = skill;
        // Built from plain seconds, so a larger number is a later connection whenever the test
        // runs.
        c.connected_at = quarn::Instant{std::chrono::seconds(connected)};
        gs().game_state.get_player(id)->kills = kills;
        return id;
    }
};

TEST_F(NetRoundStart, CasualBalanceMovesTheFewestKillsLatestConnectedOrSwapsForAClearGain) {
    struct P {
        Team team;
        float skill;
        std::uint8_t kills;
        int connected;
    };
    const Team R = Team::Red;
    const Team B = Team::Blue;
    // Uneven teams move players until they differ by at most one: 5v1 moves two for 3v3, 1v4 moves
    // one for 2v3, 3v2 stays. In 3v1 players 1 and 2 both have no kills, and 2 goes because it
    // connected later. Where kills and time tie as well, as in 1v4 and 2v0, the first listed goes.
    const struct {
        const char* name;
        std::vector<P> players;
        // Indices into the players with their target teams.
        std::vector<std::pair<std::size_t, Team>> moves;
    } cases[] = {
        {"3v1: fewest kills, then the later connection", {{R, 1, 2, 0}, {R, 1, 0, 1}, {R, 1, 0, 2}, {B, 1, 0, 0}},
         {{2, B}}},
        {"5v1 moves two", {{R, 1, 4, 0}, {R, 1, 3, 0}, {R, 1, 0, 0}, {R, 1, 1, 0}, {R, 1, 2, 0}, {B, 1, 0, 0}},
         {{2, B}, {3, B}}},
        {"1v4 moves one to Red", {{R, 1, 0, 0}, {B, 1, 0, 0}, {B, 1, 0, 0}, {B, 1, 0, 0}, {B, 1, 0, 0}}, {{1, R}}},
        {"3v2 moves none", {{R, 1, 0, 0}, {R, 1, 0, 0}, {R, 1, 0, 0}, {B, 1, 0, 0}, {B, 1, 0, 0}}, {}},
        {"2v0 moves one", {{R, 1, 0, 0}, {R, 1, 0, 0}}, {{0, B}}},
        {"2v2 swap gaining 2.0", {{R, 2, 0, 0}, {R, 2, 0, 0}, {B, 1, 0, 0}, {B, 1, 0, 0}}, {{0, B}, {2, R}}},
        {"2v2 best swap gains exactly 0.5", {{R, 1.25f, 0, 0}, {R, 1, 0, 0}, {B, 1, 0, 0}, {B, 0.75f, 0, 0}}, {}},
    };
    // In the swap rows the skill sums decide: 4 against 2 becomes 3 against 3, a gain of 2.0, so a
    // pair is swapped. 2.25 against 1.75 could become 2 against 2, but a gain of exactly 0.5 is
    // not enough. These skills are exact in binary, so rounding can't tip the limit row.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<PlayerId> ids;
        for (const P& p : k.players) ids.push_back(player(p.team, p.skill, p.kills, p.connected));
        std::vector<BalanceMove> expected;
        for (const auto& [i, team] : k.moves) expected.push_back(BalanceMove{ids[i], team});
        const auto moves = gs().compute_casual_balance_moves();
        // A different count has to stop the test here, since the loop below indexes both lists.
        ASSERT_EQ(moves.size(), expected.size());
        for (std::size_t i = 0; i < moves.size(); ++i) {
            EXPECT_EQ(moves[i].player, expected[i].player);
            EXPECT_EQ(moves[i].team, expected[i].team);
        }
        // The rows share one test, so these players have to go before the next row joins its own.
        server().forget_participants();
        TearDown();
    }
}

TEST_F(NetRoundStart, BalanceMovesAreAnnouncedAndClearEveryCooldownButNeverRunInComp) {
    const PlayerId r1 = player(Team::Red, 2.0f);
    const PlayerId r2 = player(Team::Red, 2.0f);
    const PlayerId b1 = player(Team::Blue, 1.0f);
    player(Team::Blue, 1.0f);
    // r2 is not among the moved players, so its cooldown shows that those who stay are cleared
    // too.
    gs().team_switch_cooldowns[r2] = 5.0f;
    quarn::log::Capture capture;
    gs().initialize_new_round_and_spawn_players();

    EXPECT_EQ(gs().game_state.get_player(r1)->team, Team::Blue);
    EXPECT_EQ(gs().game_state.get_player(b1)->team, Team::Red);
    EXPECT_TRUE(gs().team_switch_cooldowns.empty());
    EXPECT_TRUE(capture.contains("Casual auto-balance: applying 2 moves"));
    std::vector<std::string> lines;
    for (const auto& chat : got_of<ServerMessage::Chat>(r1)) lines.push_back(chat.text);
    const auto name = [&](PlayerId id) { return gs().game_state.get_player(id)->name; };
    // r1 sees its own private line first and then one public line per move. A private line meant
    // for b1 must not turn up here.
    EXPECT_EQ(lines, (std::vector<std::string>{"You have been auto-balanced to the Blue team.",
                                               fmt::format("Auto-balance: {} moved to Blue.", name(r1)),
                                               fmt::format("Auto-balance: {} moved to Red.", name(b1))}));

    server().forget_participants();
    TearDown();
    reset_match(game::GameMode::Comp);
    // Four against one would move a player in Casual, so the missing log line is due to the mode.
    for (int i = 0; i < 4; ++i) player(Team::Red);
    const PlayerId lone = player(Team::Blue);
    quarn::log::Capture comp;
    gs().initialize_new_round_and_spawn_players();
    EXPECT_FALSE(comp.contains("auto-balance"));
    EXPECT_EQ(gs().game_state.get_player(lone)->team, Team::Blue);
    EXPECT_EQ(gs().match.phase, RoundState::BuyPhase);
}

TEST_F(NetRoundStart, SurvivorsAreRefilledTheDeadStartOverAndSpectatorsStayOut) {
    reset_match(game::GameMode::Comp);
    const PlayerId survivor = join(Team::Red);
    const PlayerId fallen = join(Team::Blue);
    const PlayerId spectator = join(Team::Red);
    gs().game_state.get_player(spectator)->team = Team::Spectator;
    const PlayerId pistol_only = join(Team::Red);

    auto& kept = gs().server_players.at(survivor).inventory;
    kept.primary = Weapon(WeaponType::Rifle);
    kept.primary->ammo = kept.primary->def().magazine_size / 2;
    kept.primary->reserve = 3;
    kept.utility = {Weapon(WeaponType::Flashbang)};
    // Red does not attack in this round, so the bomb has to be taken back from the survivor.
    kept.give_bomb();
    auto& lost = gs().server_players.at(fallen).inventory;
    lost.primary = Weapon(WeaponType::Rifle);
    lost.utility = {Weapon(WeaponType::HE)};
    lost.pistol->ammo = 2;
    // Only the game state gets this amount. Finding 4321 in the inventory later shows that the
    // round start copies it over and that dying costs no money.
    gs().game_state.get_player(fallen)->money = 4321;
    kill(fallen);
    gs().game_state.get_player(survivor)->health = 40.0f;

    gs().initialize_new_round_and_spawn_players();

    const auto& s = gs().server_players.at(survivor).inventory;
    ASSERT_TRUE(s.primary.has_value());
    EXPECT_EQ(s.primary->ammo, s.primary->def().magazine_size);
    EXPECT_EQ(s.primary->reserve, s.primary->def().reserve_ammo);
    // The survivor is put on its primary without having selected it, and the switch delay starts
    // anew.
    EXPECT_EQ(s.current_slot, WeaponSlot::Primary);
    EXPECT_EQ(s.primary->switch_cooldown, s.primary->def().switch_time);
    EXPECT_EQ(s.count_of_type(WeaponType::Flashbang), 1u);
    EXPECT_EQ(s.count_of_type(WeaponType::Bomb), 0u);
    EXPECT_EQ(gs().game_state.get_player(survivor)->health, 100.0f);

    // Still on the pistol: no new switch delay.
    const auto& kept_pistol = gs().server_players.at(pistol_only).inventory;
    EXPECT_EQ(kept_pistol.current_slot, WeaponSlot::Pistol);
    EXPECT_EQ(kept_pistol.pistol->switch_cooldown, 0.0f);

    const auto& d = gs().server_players.at(fallen).inventory;
    EXPECT_FALSE(d.primary.has_value());
    EXPECT_EQ(d.count_of_type(WeaponType::HE), 0u);
    // Blue attacks the first round and its only player carries the bomb.
    EXPECT_EQ(d.count_of_type(WeaponType::Bomb), 1u);
    ASSERT_TRUE(d.pistol.has_value());
    EXPECT_EQ(d.pistol->type(), WeaponType::Pistol);
    // A full pistol; the one carried before death was down to 2 rounds.
    EXPECT_EQ(std::pair(d.pistol->ammo, d.pistol->reserve), std::pair(12u, 48u));
    EXPECT_EQ(d.current_slot, WeaponSlot::Pistol);
    EXPECT_EQ(d.money, 4321u);
    const auto& fallen_body = gs().server_players.at(fallen).state;
    EXPECT_TRUE(fallen_body.is_alive);
    EXPECT_EQ(fallen_body.health.get(), 100.0f);
    EXPECT_FALSE(fallen_body.was_grounded);

    EXPECT_FALSE(gs().game_state.get_player(spectator)->is_alive);
    const auto started = got_of<ServerMessage::RoundStarted>(survivor);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].round_number, 1u);
    // Four players joined but three spawn: the spectator is missing, and the others follow in the
    // order they joined.
    ASSERT_EQ(started[0].spawns.size(), 3u);
    EXPECT_EQ(std::get<0>(started[0].spawns[0]), survivor);
    EXPECT_EQ(std::get<0>(started[0].spawns[1]), fallen);
    EXPECT_EQ(std::get<0>(started[0].spawns[2]), pistol_only);
    for (const auto& [id, p] : gs().game_state.players) EXPECT_FALSE(p.died_this_round);
}

TEST_F(NetRoundStart, OnlyAPaneWhoseColliderIsGoneIsRebuilt) {
    auto& scene = gs().scene;
    ASSERT_FALSE(gs().map_handles.collision_meshes.empty());
    // The case replaces the whole pane list, so the map's own panes are kept aside and put back at
    // the end.
    const auto saved = gs().glass.panes;
    game::GlassPane whole;
    whole.id = 0;
    whole.mesh_handle = gs().map_handles.collision_meshes[0];
    game::glass::rebuild_pane_collider(scene, whole);
    // The copy still carries the collider handle of `whole`; the rebuild below gives it one of its
    // own, which can then be removed without touching the first pane.
    game::GlassPane broken = whole;
    broken.id = 1;
    game::glass::rebuild_pane_collider(scene, broken);
    const auto gone = broken.collider_handle;
    scene.graph.remove_node(gone.transmute<quarn::Node>());
    broken.alive = false;
    gs().glass.panes = {whole, broken};

    gs().initialize_new_round_and_spawn_players();
    const auto& panes = gs().glass.panes;
    // A new handle here would mean that an intact pane was rebuilt for nothing.
    EXPECT_EQ(panes[0].collider_handle, whole.collider_handle);
    EXPECT_NE(panes[1].collider_handle, gone);
    EXPECT_TRUE(scene.graph.is_valid_handle(panes[1].collider_handle.transmute<quarn::Node>()));
    EXPECT_TRUE(panes[0].alive && panes[1].alive);

    // Once the saved panes are back, no list refers to these two colliders, so they have to leave
    // the scene here.
    for (const auto& pane : panes) scene.graph.remove_node(pane.collider_handle.transmute<quarn::Node>());
    gs().glass.panes = saved;
}

TEST_F(NetRoundStart, BrokenGlassLeavesNothingBehindAndCollidesAgainAfterOneUpdate) {
    auto& graph = gs().scene.graph;
    auto& panes = gs().glass.panes;
    ASSERT_FALSE(panes.empty());
    // Whatever earlier cases left: every pane whole and in the world.
    gs().initialize_new_round_and_spawn_players();
    // The counts are taken after an update, here and in the loop, so that they compare the physics
    // at the same stage.
    gs().scene.update(quarn::GraphUpdateSwitches{});
    const std::uint32_t nodes = graph.pool().alive_count();
    const std::size_t bodies = graph.physics().body_count();
    const std::size_t colliders = graph.physics().collider_count();
    auto pane_collides = [&](const game::GlassPane& pane) {
        // The ray starts one normal in front of the pane and runs for 2.0, so with a unit normal
        // it meets the pane halfway. It has to hit this pane's own collider, not just something.
        const glm::vec3 from = pane.origin - pane.normal;
        return game::scene_util::raycast_scene_hits_collider(graph, game::WorldPos(from), game::WorldVec(pane.normal),
                                                             2.0f, pane.collider_handle);
    };
    for (const auto& pane : panes) ASSERT_TRUE(pane_collides(pane)) << pane.raw_name;

    // Rounds of blasts that break every pane, each followed by a round start.
    for (std::uint32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        gs().shatter_glass_in_blast_radius(glm::vec3(0.0f), 1e6f, 5.0f, round);
        for (const auto& pane : panes) EXPECT_FALSE(pane.alive);
        gs().scene.update(quarn::GraphUpdateSwitches{});
        // Each broken pane takes exactly one body with it, and no other body goes.
        EXPECT_EQ(bodies - panes.size(), graph.physics().body_count());

        gs().initialize_new_round_and_spawn_players();
        gs().scene.update(quarn::GraphUpdateSwitches{});
        EXPECT_EQ(nodes, graph.pool().alive_count());
        EXPECT_EQ(bodies, graph.physics().body_count());
        EXPECT_EQ(colliders, graph.physics().collider_count());
        for (const auto& pane : panes) {
            EXPECT_TRUE(pane.alive);
            EXPECT_TRUE(pane_collides(pane)) << pane.raw_name;
        }
    }
}

TEST_F(NetRoundStart, TheBombPassesThroughTheAttackersInIdOrder) {
    reset_match(game::GameMode::Comp);
    const PlayerId red1 = join(Team::Red);
    const PlayerId blue1 = join(Team::Blue);
    const PlayerId red2 = join(Team::Red);
    const PlayerId blue2 = join(Team::Blue);
    // The carrier is the attacker at index (round - 1) modulo the team size, in id order. With two
    // attackers round 2 gives index 1, and round 3 gives 2 % 2 = 0, the first again. Round 0 is
    // taken as round 1, which also keeps the index from going below zero. After round 1 the last
    // loser attacks, or Blue when there is none.
    const struct {
        const char* name;
        std::uint32_t round;
        std::optional<Team> last_loser;
        Team attackers;
        PlayerId carrier;
    } cases[] = {
        {"round 1: the first defender's opponents, lowest id", 1, Team::Blue, Team::Blue, blue1},
        {"round 0 counts as round 1", 0, std::nullopt, Team::Blue, blue1},
        {"round 2: the loser, index 1", 2, Team::Red, Team::Red, red2},
        {"round 3: index 2 wraps", 3, Team::Red, Team::Red, red1},
        {"no loser yet", 2, std::nullopt, Team::Blue, blue2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gs().match.round_number = k.round;
        gs().match.last_round_loser = k.last_loser;
        forget_received();
        gs().assign_round_bomb_carrier();
        EXPECT_EQ(gs().match.round_attacker, k.attackers);
        EXPECT_EQ(gs().ordnance.bomb_carrier, k.carrier);
        // Checks all four players, as the bomb also has to leave whoever carried it in the row
        // before.
        for (const PlayerId id : {red1, blue1, red2, blue2}) {
            EXPECT_EQ(gs().server_players.at(id).inventory.count_of_type(WeaponType::Bomb), id == k.carrier ? 1u : 0u);
        }
        EXPECT_EQ(got_of<ServerMessage::BombCarrierUpdate>(red1),
                  (std::vector<ServerMessage::BombCarrierUpdate>{{k.carrier, k.attackers}}));
    }

    // Without a last loser Blue attacks again, but now has no players. A modulo by zero has no
    // result, so the empty team needs its own path: no carrier is named, and blue2 loses the bomb
    // it held from the last row.
    for (const PlayerId id : {blue1, blue2}) gs().game_state.get_player(id)->team = Team::Red;
    gs().match.round_number = 4;
    gs().match.last_round_loser.reset();
    quarn::log::Capture capture;
    gs().assign_round_bomb_carrier();
    EXPECT_FALSE(gs().ordnance.bomb_carrier.has_value());
    EXPECT_TRUE(capture.contains("Round 4 bomb carrier: NONE \u2014 team Blue has no players"));
    for (const PlayerId id : {red1, blue1, red2, blue2})
        EXPECT_EQ(gs().server_players.at(id).inventory.count_of_type(WeaponType::Bomb), 0u);
}

}  // namespace round_start_test
