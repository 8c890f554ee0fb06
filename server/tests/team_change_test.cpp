#include <gtest/gtest.h>

#include "server/tests/support/match_fixture.hpp"

namespace team_change_test {

using game::Team;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::PlayerId;

class NetTeamChange : public server_test_support::MatchTest {};

TEST_F(NetTeamChange, RequestsFollowTheModesRulesAndTheMoveKillsAndRespawnsBetweenRounds) {
    const struct {
        const char* name;
        game::GameMode mode;
        RoundState phase;
        bool alive;
        std::optional<float> cooldown;
        Team requested;
        Team team_after;
        bool dies;
        bool respawns;
        std::optional<float> cooldown_after;
        const char* chat;
    } cases[] = {
        {"comp warmup: dies and respawns", game::GameMode::Comp, RoundState::Warmup, true, {}, Team::Blue, Team::Blue,
         true, true, {}, ""},
        {"comp buy phase: refused", game::GameMode::Comp, RoundState::BuyPhase, true, {}, Team::Blue, Team::Red, false,
         false, {}, "Team switching is disabled during live rounds (comp mode)."},
        {"comp live: refused", game::GameMode::Comp, RoundState::Playing, true, {}, Team::Blue, Team::Red, false, false,
         {}, "Team switching is disabled during live rounds (comp mode)."},
        {"comp round end, dead: revived without a death", game::GameMode::Comp, RoundState::RoundEnd, false, {},
         Team::Blue, Team::Blue, false, true, {}, ""},
        {"casual live: dies and waits", game::GameMode::Casual, RoundState::Playing, true, {}, Team::Blue, Team::Blue,
         true, false, 10.0f, ""},
        {"casual on cooldown", game::GameMode::Casual, RoundState::Warmup, true, 7.5f, Team::Blue, Team::Red, false,
         false, 7.5f, "Team switch on cooldown (8s)."},
        {"casual own team", game::GameMode::Casual, RoundState::Warmup, true, {}, Team::Red, Team::Red, false, false,
         {}, ""},
        {"casual spectator", game::GameMode::Casual, RoundState::Warmup, true, {}, Team::Spectator, Team::Red, false,
         false, {}, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        reset_match(k.mode);
        const PlayerId mover = join(Team::Red);
        join(Team::Blue);
        gs().match.phase = k.phase;
        gs().match.phase_timer = 50.0f;
        if (!k.alive) kill(mover);
        if (k.cooldown) gs().team_switch_cooldowns[mover] = *k.cooldown;
        forget_received();

        gs().handle_change_team(mover, k.requested);

        const auto* p = gs().game_state.get_player(mover);
        EXPECT_EQ(p->team, k.team_after);
        if (k.team_after == Team::Blue) { EXPECT_EQ(gs().server_players.at(mover).state.team, Team::Blue); }
        const auto died = got_of<ServerMessage::PlayerDied>(mover);
        EXPECT_EQ(died.size(), k.dies ? 1u : 0u);
        if (k.dies) { EXPECT_TRUE(std::holds_alternative<game::protocol::messages::KillType::TeamSwitch>(died[0].kill_type)); }
        const auto respawned = got_of<ServerMessage::PlayerRespawned>(mover);
        EXPECT_EQ(respawned.size(), k.respawns ? 1u : 0u);
        if (k.respawns) {
            EXPECT_TRUE(p->is_alive);
            EXPECT_EQ(p->health, 100.0f);
            EXPECT_EQ(respawned[0].position, gs().server_players.at(mover).state.position);
            EXPECT_EQ(gs().server_players.at(mover).state.health.get(), 100.0f);
        } else if (k.dies) {
            EXPECT_FALSE(p->is_alive);
        }
        const auto cooldown = gs().team_switch_cooldowns.find(mover);
        EXPECT_EQ(cooldown != gs().team_switch_cooldowns.end() ? std::optional(cooldown->second) : std::nullopt,
                  k.cooldown_after);
        std::vector<std::string> chats;
        for (const auto& c : got_of<ServerMessage::Chat>(mover)) chats.push_back(c.text);
        EXPECT_EQ(chats, *k.chat ? std::vector<std::string>{k.chat} : std::vector<std::string>{});
        server().forget_participants();
        TearDown();
    }
}

TEST_F(NetTeamChange, AnObserversRequestIsIgnoredAndAMoveTouchesNoMoneyOrInventory) {
    reset_match(game::GameMode::Casual);
    const PlayerId observer = server().admit(game::protocol::SocketAddr::parse("127.0.0.1:47101").value(),
                                             server::ClientStage::Playing, Team::Red, true);
    gs().handle_change_team(observer, Team::Blue);
    EXPECT_EQ(gs().game_state.get_player(observer)->team, Team::Spectator);
    EXPECT_TRUE(gs().team_switch_cooldowns.empty());

    const PlayerId mover = join(Team::Red);
    kill(mover);
    gs().game_state.get_player(mover)->money = 4200;
    gs().mirror_player_money_from_authoritative(mover);
    gs().server_players.at(mover).inventory.primary = game::weapon::Weapon(game::weapon::WeaponType::Rifle);
    ASSERT_TRUE(gs().apply_team_change(mover, Team::Blue));
    EXPECT_EQ(gs().game_state.get_player(mover)->money, 4200u);
    EXPECT_TRUE(gs().server_players.at(mover).inventory.primary.has_value());
    // Moves that are not requests leave no cooldown.
    EXPECT_TRUE(gs().team_switch_cooldowns.empty());
}

}  // namespace team_change_test
