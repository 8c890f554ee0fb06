/*
 * Takes players off the server by each route (a direct cleanup call, a Disconnect message, silence
 * and a kick) and checks what is kept for their return. What is kept sits in the stash, keyed by
 * client_id rather than by player id or address, and a later Connect with the same client_id takes
 * it out again. Tests that need a real handshake use a FakeClient; the others admit players
 * directly and write client_id into the client record, which must happen before the player leaves.
 */
#include <gtest/gtest.h>

#include "game/protocol/build_id.hpp"
#include "server/tests/support/match_fixture.hpp"

namespace disconnection_test {

using game::Team;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::LeaveReason;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::PlayerId;
using server_test_support::FakeClient;

class NetDisconnection : public server_test_support::MatchTest {
protected:
    // The position of the first message of type T in what the player got.
    template <class T>
    std::optional<std::size_t> first_at(PlayerId watcher) {
        const auto& all = got(watcher);
        for (std::size_t i = 0; i < all.size(); ++i)
            if (std::holds_alternative<T>(all[i])) return i;
        return std::nullopt;
    }
};

// The stashed row must already include the death caused by leaving: deaths is 1 although the
// player had none before. Stashing first would let a player escape a death by disconnecting
// mid-round.
TEST_F(NetDisconnection, ALiveLeaverMidRoundDiesBeforeItIsStashed) {
    const PlayerId watcher = join(Team::Red);
    const PlayerId leaver = join(Team::Blue);
    // A living team-mate remains, so the leaver's death does not wipe out Blue.
    join(Team::Blue);
    gs().clients.at(leaver).client_id = "leaver-id";
    gs().match.phase = RoundState::Playing;
    gs().match.phase_timer = 50.0f;
    gs().match.round_attacker = Team::Blue;
    auto* p = gs().game_state.get_player(leaver);
    p->assists = 3;
    p->money = 2500;
    gs().process_player_disconnection_and_cleanup(gs().clients.at(leaver).addr);

    const auto died = got_of<ServerMessage::PlayerDied>(watcher);
    ASSERT_EQ(died.size(), 1u);
    EXPECT_EQ(died[0].victim, leaver);
    EXPECT_TRUE(std::holds_alternative<game::protocol::messages::KillType::Disconnect>(died[0].kill_type));
    ASSERT_TRUE(first_at<ServerMessage::PlayerLeft>(watcher).has_value());
    // Watchers must hear of the death while they still know the player, so PlayerDied has to come
    // before PlayerLeft.
    EXPECT_LT(*first_at<ServerMessage::PlayerDied>(watcher), *first_at<ServerMessage::PlayerLeft>(watcher));
    EXPECT_EQ(got_of<ServerMessage::PlayerLeft>(watcher),
              (std::vector<ServerMessage::PlayerLeft>{{leaver, LeaveReason::Disconnected}}));

    const auto& kept = gs().stash.at("leaver-id");
    EXPECT_EQ(kept.deaths, 1u);
    EXPECT_EQ(kept.assists, 3u);
    EXPECT_EQ(kept.money, 2500u);
    EXPECT_EQ(kept.team, Team::Blue);
    // The leaver has to vanish from all three places that hold it: the client records, the
    // server-side players and the replicated game state.
    EXPECT_FALSE(gs().clients.contains(leaver));
    EXPECT_FALSE(gs().server_players.contains(leaver));
    EXPECT_EQ(gs().game_state.get_player(leaver), nullptr);
}

// The returning client asks for Red both times, but was moved to Blue in between. Ending up on
// Blue therefore shows that the stashed team wins over the requested one.
TEST_F(NetDisconnection, ALeaverComesBackWithTheSameClientIdToItsTeamMoneyAndCounters) {
    // Runs a whole handshake and returns the id the server assigned. The client id is the same
    // constant on each call, which is what ties the second connection to the first.
    const auto connect = [&](FakeClient& c) {
        server().clock.advance(std::chrono::seconds(1));
        c.send(ClientMessage::Connect{"Ann", Team::Red, "0123456789abcdef",
                                      std::string(game::protocol::build_id()), "", false});
        server().settle_admissions();
        for (auto& m : c.receive())
            if (auto* a = std::get_if<ServerMessage::ConnectAccepted>(&m)) return a->player_id;
        ADD_FAILURE() << "not admitted";
        return PlayerId{};
    };
    join(Team::Red);
    FakeClient first(server().addr());
    const PlayerId before = connect(first);
    ASSERT_TRUE(gs().apply_team_change(before, Team::Blue));
    auto* p = gs().game_state.get_player(before);
    // The numbers differ from what a fresh player would have, so a counter that was not restored
    // shows up below.
    p->money = 7350;
    p->kills = 4;
    p->deaths = 2;
    p->assists = 1;
    p->flash_assists = 1;
    p->team_flashes = 5;
    p->enemies_flashed = 6;
    p->score = 9.5f;
    first.send(ClientMessage::Disconnect{});
    server().pass();
    ASSERT_FALSE(gs().clients.contains(before));

    // A second FakeClient is used while the first still exists, so the player can only be
    // recognised by its client id.
    FakeClient again(server().addr());
    const PlayerId after = connect(again);
    const auto* q = gs().game_state.get_player(after);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->team, Team::Blue);
    EXPECT_EQ(q->money, 7350u);
    EXPECT_EQ(std::tuple(q->kills, q->deaths, q->assists, q->flash_assists, q->team_flashes, q->enemies_flashed),
              std::tuple(4, 2, 1, 1, 5u, 6u));
    EXPECT_EQ(q->score, 9.5f);
    // Coming back uses up the entry; the same progress cannot be claimed twice.
    EXPECT_TRUE(gs().stash.empty());
}

// Here the handshake also sets the observer flag. With it, the requested Red is overruled and the
// player becomes a Spectator.
TEST_F(NetDisconnection, AnObserverWhoLeavesJoinsATeamWhenItComesBackToPlay) {
    const auto connect = [&](FakeClient& c, bool observer) {
        server().clock.advance(std::chrono::seconds(1));
        c.send(ClientMessage::Connect{"Ann", Team::Red, "0123456789abcdef",
                                      std::string(game::protocol::build_id()), "", observer});
        server().settle_admissions();
        for (auto& m : c.receive())
            if (auto* a = std::get_if<ServerMessage::ConnectAccepted>(&m)) return *a;
        ADD_FAILURE() << "not admitted";
        return ServerMessage::ConnectAccepted{};
    };
    FakeClient watching(server().addr());
    const auto watched = connect(watching, true);
    EXPECT_EQ(watched.team, Team::Spectator);
    watching.send(ClientMessage::Disconnect{});
    server().pass();
    ASSERT_FALSE(gs().clients.contains(watched.player_id));
    // Nothing is kept for an observer. An entry would carry the team Spectator, and since a
    // stashed team wins over the requested one, the player would be stuck watching on its return.
    EXPECT_TRUE(gs().stash.empty());

    FakeClient playing(server().addr());
    const auto back = connect(playing, false);
    EXPECT_EQ(back.team, Team::Red);
    EXPECT_TRUE(gs().game_state.get_player(back.player_id)->is_alive);
    ASSERT_TRUE(gs().server_players.contains(back.player_id));
}

// Two clients go silent and are dropped by the same tick, but only the one that was playing leaves
// an entry. The half-open one was still Loading and has nothing worth keeping, even though it has
// a client id.
TEST_F(NetDisconnection, ATimedOutPlayerIsStashedUnlessHalfOpenAndAKickedOneIsTold) {
    const PlayerId watcher = join(Team::Red);
    const PlayerId silent = join(Team::Blue);
    gs().clients.at(silent).client_id = "silent-id";
    gs().game_state.get_player(silent)->kills = 3;
    // Moving back one client's last_heard ages that client alone. Advancing the clock would make
    // the watcher time out too.
    gs().clients.at(silent).last_heard -= std::chrono::seconds(6);
    const PlayerId half_open = server().admit(game::protocol::SocketAddr::parse("127.0.0.1:47002").value(),
                                              server::ClientStage::Loading, Team::Red);
    gs().clients.at(half_open).client_id = "half-open-id";
    gs().clients.at(half_open).last_heard -= std::chrono::seconds(11);
    tick();
    EXPECT_FALSE(gs().clients.contains(silent));
    EXPECT_FALSE(gs().clients.contains(half_open));
    EXPECT_EQ(gs().stash.size(), 1u);
    EXPECT_EQ(gs().stash.at("silent-id").kills, 3u);
    EXPECT_EQ(gs().stash.at("silent-id").team, Team::Blue);
    gs().stash.clear();

    // The kicked player needs a real socket, because its farewell is read after the server has
    // dropped its record.
    FakeClient kicked_client(server().addr());
    const PlayerId kicked = server().admit(kicked_client.addr(), server::ClientStage::Playing, Team::Blue);
    gs().clients.at(kicked).client_id = "kicked-id";
    // Drops the PlayerLeft messages of the two timeouts, so that the watcher's list below holds
    // the kick alone.
    forget_received();
    gs().kick_player_now(kicked);
    std::vector<ServerMessage::PlayerLeft> told;
    for (const auto& m : kicked_client.receive())
        if (const auto* left = std::get_if<ServerMessage::PlayerLeft>(&m)) told.push_back(*left);
    // The reason depends on the receiver: the kicked player is told Kicked, the others see an
    // ordinary disconnection.
    EXPECT_EQ(told, (std::vector<ServerMessage::PlayerLeft>{{kicked, LeaveReason::Kicked}}));
    EXPECT_EQ(got_of<ServerMessage::PlayerLeft>(watcher),
              (std::vector<ServerMessage::PlayerLeft>{{kicked, LeaveReason::Disconnected}}));
    // A kick does not forfeit progress; the entry is kept as for any other player who leaves.
    EXPECT_TRUE(gs().stash.contains("kicked-id"));
    EXPECT_FALSE(gs().clients.contains(kicked));
}

TEST_F(NetDisconnection, TheStashKeepsTheLatest64LeaversAndOneEntryPerClientId) {
    // Admits a player, gives it the id and money, and removes it again. Each one is gone before
    // the next arrives, so they can all share one address.
    const auto leave = [&](const std::string& client_id, std::uint32_t money) {
        const PlayerId id = server().admit(game::protocol::SocketAddr::parse("127.0.0.1:47001").value(),
                                           server::ClientStage::Playing, Team::Red);
        gs().clients.at(id).client_id = client_id;
        gs().game_state.get_player(id)->money = money;
        gs().process_player_disconnection_and_cleanup(gs().clients.at(id).addr);
    };
    leave("twice", 100);
    leave("first", 0);
    leave("twice", 200);
    EXPECT_EQ(gs().stash.size(), 2u);
    EXPECT_EQ(gs().stash.at("twice").money, 200u);
    // Adds 62 entries, id-2 to id-63, to the two already there, which fills the stash to exactly
    // 64.
    for (int i = 2; i < 64; ++i) leave(fmt::format("id-{}", i), 0);
    EXPECT_EQ(gs().stash.size(), 64u);
    // The second leave made "twice" newer than "first".
    leave("id-64", 0);
    EXPECT_EQ(gs().stash.size(), 64u);
    // The 65th leaver pushes out the oldest entry. Had the second leave only overwritten the money
    // and kept the old place, "twice" would have gone instead of "first".
    EXPECT_FALSE(gs().stash.contains("first"));
    EXPECT_TRUE(gs().stash.contains("twice"));
    EXPECT_TRUE(gs().stash.contains("id-64"));
}

}  // namespace disconnection_test
