#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace tick_test {

using game::Team;
using game::protocol::messages::LeaveReason;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::ClientStage;
using server::PlayerId;
using server_test_support::FakeClient;
using std::chrono::nanoseconds;
using std::chrono::seconds;

template <class T>
std::size_t count_of(FakeClient& c) {
    std::size_t n = 0;
    for (const auto& m : c.receive()) n += std::holds_alternative<T>(m);
    return n;
}

class NetServerTick : public server_test_support::SharedServerTest {
protected:
    void SetUp() override {
        gs().match.phase = RoundState::Warmup;
        gs().match.match_state_accum = 0.0f;
        gs().match.match_state_told = {gs().match.phase, gs().match.round_number};
    }
};

TEST_F(NetServerTick, SilentClientsTimeOutJustPastTheirStagesLimit) {
    const struct {
        ClientStage stage;
        bool answered;
        nanoseconds limit;
    } cases[] = {
        {ClientStage::Playing, true, seconds(5)},
        {ClientStage::BaselineSent, true, seconds(45)},
        {ClientStage::Loading, true, seconds(45)},
        // Half-open: admitted, never answered.
        {ClientStage::Loading, false, seconds(10)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(fmt::format("stage {} answered {}", static_cast<int>(k.stage), k.answered));
        FakeClient watcher(server().addr());
        const PlayerId quiet = server().admit(game::protocol::SocketAddr::parse("127.0.0.1:46001").value(), k.stage);
        gs().clients.at(quiet).answered = k.answered;
        gs().match.ready_set.insert(quiet);
        const PlayerId watcher_id = server().admit(watcher.addr());
        auto& heard = gs().clients.at(quiet).last_heard;
        heard = server().clock.now() - k.limit;
        gs().clients.at(watcher_id).last_heard = server().clock.now();
        server().tick();
        EXPECT_TRUE(gs().clients.contains(quiet));

        heard -= nanoseconds(1);
        server().tick();
        EXPECT_FALSE(gs().clients.contains(quiet));
        EXPECT_EQ(gs().game_state.get_player(quiet), nullptr);
        EXPECT_FALSE(gs().server_players.contains(quiet));
        EXPECT_FALSE(gs().match.ready_set.contains(quiet));
        bool told = false;
        for (const auto& m : watcher.receive()) {
            if (const auto* left = std::get_if<ServerMessage::PlayerLeft>(&m)) {
                told = left->player_id == quiet && left->reason == LeaveReason::TimedOut;
            }
        }
        EXPECT_TRUE(told);
        server().forget_participants();
    }
}

TEST_F(NetServerTick, AWarmupDeathRespawnsAfter288TicksWithFullMoney) {
    FakeClient c(server().addr());
    const PlayerId id = server().admit(c.addr(), ClientStage::Playing, Team::Blue);
    auto* p = gs().game_state.get_player(id);
    p->is_alive = false;
    p->health = 0.0f;
    p->money = 50;
    gs().server_players.at(id).inventory.pistol.reset();
    auto& body = gs().server_players.at(id).state;
    body.is_alive = false;
    body.health = game::Hp(0.0f);
    body.velocity = game::WorldVec{3, 0, 0};
    for (int i = 0; i < 287; ++i) {
        gs().clients.at(id).last_heard = server().clock.now();
        server().tick();
    }
    EXPECT_FALSE(p->is_alive);
    (void)c.receive();
    server().tick();
    EXPECT_TRUE(p->is_alive);
    EXPECT_EQ(p->health, 100.0f);
    EXPECT_EQ(p->money, 16000u);
    EXPECT_TRUE(gs().server_players.at(id).inventory.pistol.has_value());
    // The simulated body comes back with the record.
    EXPECT_TRUE(body.is_alive);
    EXPECT_EQ(body.health.get(), 100.0f);
    EXPECT_EQ(glm::vec3(body.position), glm::vec3(p->position));
    EXPECT_EQ(glm::vec3(body.velocity), glm::vec3(0.0f));
    EXPECT_EQ(count_of<ServerMessage::PlayerRespawned>(c), 1u);

    // Outside warmup a pending respawn is dropped.
    p->is_alive = false;
    server().tick();
    EXPECT_EQ(gs().match.warmup_respawn_timers.size(), 1u);
    gs().match.phase = RoundState::BuyPhase;
    server().tick();
    EXPECT_TRUE(gs().match.warmup_respawn_timers.empty());
}

TEST_F(NetServerTick, SpectatorsAndObserversStayDownThroughWarmup) {
    FakeClient observer(server().addr()), spectator(server().addr());
    const PlayerId observer_id = server().admit(observer.addr(), ClientStage::Playing, Team::Red, true);
    const PlayerId spectator_id = server().admit(spectator.addr(), ClientStage::Playing, Team::Red);
    auto* seat = gs().game_state.get_player(spectator_id);
    seat->team = Team::Spectator;
    seat->is_alive = false;
    gs().server_players.at(spectator_id).state.team = Team::Spectator;
    gs().server_players.at(spectator_id).state.is_alive = false;
    std::size_t respawns = 0;
    for (int i = 0; i < 400; ++i) {
        for (PlayerId id : {observer_id, spectator_id}) gs().clients.at(id).last_heard = server().clock.now();
        server().tick();
        // Read every tick: a long run of snapshots would fill the sockets.
        respawns += count_of<ServerMessage::PlayerRespawned>(observer) + count_of<ServerMessage::PlayerRespawned>(spectator);
    }
    for (PlayerId id : {observer_id, spectator_id}) {
        SCOPED_TRACE(id.value);
        EXPECT_FALSE(gs().game_state.get_player(id)->is_alive);
        EXPECT_FALSE(gs().match.warmup_respawn_timers.contains(id));
    }
    EXPECT_FALSE(gs().server_players.at(spectator_id).state.is_alive);
    // A respawn would take the observer's client out of its camera.
    EXPECT_EQ(respawns, 0u);
}

TEST_F(NetServerTick, TheMatchStateGoesOutEvery193Ticks) {
    FakeClient c(server().addr());
    const PlayerId id = server().admit(c.addr());
    std::vector<int> sent_at;
    for (int tick = 1; tick <= 400; ++tick) {
        gs().clients.at(id).last_heard = server().clock.now();
        server().tick();
        if (count_of<ServerMessage::MatchState>(c) > 0) sent_at.push_back(tick);
    }
    EXPECT_EQ(sent_at, (std::vector<int>{193, 386}));
}

TEST_F(NetServerTick, OnlyPlayingSpectatorsAndObserversGetTheEconomy) {
    FakeClient player(server().addr()), spectator(server().addr()), observer(server().addr()),
        loading_observer(server().addr());
    const PlayerId player_id = server().admit(player.addr(), ClientStage::Playing, Team::Red);
    server().tick();
    EXPECT_EQ(count_of<ServerMessage::SpectatorEconomy>(player), 0u);

    const PlayerId spectator_id = server().admit(spectator.addr(), ClientStage::Playing, Team::Red);
    gs().game_state.get_player(spectator_id)->team = Team::Spectator;
    server().admit(observer.addr(), ClientStage::Playing, Team::Red, true);
    server().admit(loading_observer.addr(), ClientStage::Loading, Team::Red, true);
    gs().game_state.get_player(player_id)->money = 1234;
    server().tick();
    EXPECT_EQ(count_of<ServerMessage::SpectatorEconomy>(player), 0u);
    EXPECT_EQ(count_of<ServerMessage::SpectatorEconomy>(loading_observer), 0u);
    EXPECT_EQ(count_of<ServerMessage::SpectatorEconomy>(observer), 1u);
    std::vector<ServerMessage::SpectatorEconomy> got;
    for (auto& m : spectator.receive())
        if (auto* e = std::get_if<ServerMessage::SpectatorEconomy>(&m)) got.push_back(*e);
    ASSERT_EQ(got.size(), 1u);
    // One entry per simulated player: the observers have none.
    ASSERT_EQ(got[0].entries.size(), 2u);
    EXPECT_EQ(got[0].entries[0].id, player_id);
    EXPECT_EQ(got[0].entries[0].money, 1234u);
    EXPECT_GT(got[0].entries[0].weight_kg, 0.0f);
}

}  // namespace tick_test
