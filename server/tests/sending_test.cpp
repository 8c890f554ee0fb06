/*
 * Drives a server through fake clients and checks which of them receive each message, at which
 * tick, in what order and under which sequence number. A send takes a number from
 * next_reliable_seq, goes out at once and leaves an entry in resend_queue, which later ticks work
 * through. Reading a fake client also empties it, so each check sees just what arrived since the
 * read before. The fixture's server may carry a counter and queue from earlier work, so its tests
 * read or reset those values before relying on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace sending_test {

using game::protocol::messages::ServerMessage;
using server::ClientStage;
using server::PlayerId;
using server_test_support::FakeClient;
using server_test_support::TestServer;

// The sequence numbers of the envelopes that are waiting for the client;
// the tick's own snapshots and match states are passed over.
std::vector<std::uint32_t> envelopes(FakeClient& client) {
    std::vector<std::uint32_t> out;
    for (const auto& m : client.receive_raw()) {
        if (std::holds_alternative<ServerMessage::GameState>(m) || std::holds_alternative<ServerMessage::MatchState>(m))
            continue;
        const auto* e = std::get_if<ServerMessage::Reliable>(&m);
        // A failed EXPECT does not stop the function, so the null check below is still needed. Any
        // message other than the two skipped types must be an envelope, and a failure prints its
        // name.
        EXPECT_NE(e, nullptr) << game::protocol::messages::name(m);
        if (e) out.push_back(e->seq);
    }
    return out;
}

// The sender and name are fixed, so the text alone decides how large the message is; the queue
// order test relies on that to get envelopes of equal and unequal size.
ServerMessage chat(std::string text) { return ServerMessage::Chat{PlayerId{1}, "n", std::move(text), false}; }

class NetServerSending : public server_test_support::SharedServerTest {};

TEST(NetServerSendingFresh, TheFirstEnvelopeOfAServerIsNumberZero) {
    // A server of its own, because the expected number 0 holds only while nothing has yet been
    // sent reliably.
    TestServer server;
    FakeClient playing(server.addr());
    server.admit(playing.addr());
    server->broadcast_message_with_reliability(chat("x"));
    EXPECT_EQ(envelopes(playing), std::vector<std::uint32_t>{0});
}

TEST_F(NetServerSending, AReliableBroadcastGoesAtOnceThenEveryTwentiethTickToWhoeverPlays) {
    FakeClient playing(server().addr()), loading(server().addr()), late(server().addr());
    server().admit(playing.addr(), ClientStage::Playing);
    server().admit(loading.addr(), ClientStage::Loading);
    const PlayerId late_id = server().admit(late.addr(), ClientStage::BaselineSent);

    // Read before the send: the counter holds the number that the next envelope will take.
    const std::uint32_t seq = gs().next_reliable_seq;
    gs().broadcast_message_with_reliability(chat("x"));
    EXPECT_EQ(envelopes(playing), std::vector<std::uint32_t>{seq});

    std::vector<int> playing_ticks, late_ticks;
    for (int tick = 1; tick <= 200; ++tick) {
        // The stage is looked at on each resend pass, not fixed when the message was queued.
        // Playing from tick 50, this client misses the passes at 20 and 40 and first gets the
        // envelope at 60.
        if (tick == 50) gs().clients.at(late_id).stage = ClientStage::Playing;
        server().tick();
        if (!envelopes(playing).empty()) playing_ticks.push_back(tick);
        if (!envelopes(late).empty()) late_ticks.push_back(tick);
    }
    // One immediate send is followed by seven resends, the last at tick 140. Running on to tick
    // 200 would expose an eighth at 160.
    EXPECT_EQ(playing_ticks, (std::vector<int>{20, 40, 60, 80, 100, 120, 140}));
    EXPECT_EQ(late_ticks, (std::vector<int>{60, 80, 100, 120, 140}));
    // The raw read is used here, so this also proves that a loading client got no snapshots or
    // match states in 200 ticks.
    EXPECT_TRUE(loading.receive_raw().empty());
    EXPECT_TRUE(gs().resend_queue.empty());
}

TEST_F(NetServerSending, AddresseesFollowEachSenderAndItsTarget) {
    FakeClient red(server().addr()), blue(server().addr()), loading(server().addr());
    const PlayerId red_id = server().admit(red.addr(), ClientStage::Playing, game::Team::Red);
    const PlayerId blue_id = server().admit(blue.addr(), ClientStage::Playing, game::Team::Blue);
    const PlayerId loading_id = server().admit(loading.addr(), ClientStage::Loading, game::Team::Blue);
    // Counts everything except snapshots, so plain messages and envelopes both show up. A match
    // state would count too, unlike in envelopes().
    auto count = [](FakeClient& c) {
        auto got = c.receive_raw();
        return static_cast<std::size_t>(std::count_if(got.begin(), got.end(), [](const ServerMessage& m) {
            return !std::holds_alternative<ServerMessage::GameState>(m);
        }));
    };
    // The order is red, blue, loading. All three clients are emptied on each call, so every
    // expectation below covers one send only.
    auto counts = [&] { return std::vector<std::size_t>{count(red), count(blue), count(loading)}; };
    using V = std::vector<std::size_t>;

    gs().broadcast_message_to_all_clients(chat("all"));
    EXPECT_EQ(counts(), (V{1, 1, 0}));
    gs().broadcast_message_to_all_except_player(red_id, chat("except"));
    EXPECT_EQ(counts(), (V{0, 1, 0}));
    // The loading client is on Blue too but gets nothing: a team send still requires the Playing
    // stage, while the send to a single player below reaches it while loading.
    gs().send_message_to_team(game::Team::Blue, chat("team"));
    EXPECT_EQ(counts(), (V{0, 1, 0}));
    gs().send_message_to_player(loading_id, chat("one"));
    EXPECT_EQ(counts(), (V{0, 0, 1}));
    // An id that belongs to no client is dropped without reaching anyone else.
    gs().send_message_to_player(PlayerId{999}, chat("nobody"));
    EXPECT_EQ(counts(), (V{0, 0, 0}));

    // Reliable to a loading player reaches it every time.
    gs().send_server_chat_to_player(loading_id, "welcome");
    const auto line = loading.wait_for<ServerMessage::Chat>().value();
    EXPECT_EQ(line.player_id, PlayerId::unknown());
    EXPECT_EQ(line.name, "Server");
    EXPECT_EQ(line.text, "welcome");
    EXPECT_FALSE(line.team_only);

    // Competitive money goes to the player's team only, and a resend reaches
    // whoever joined that team since; a player without a record gets none.
    const std::size_t queued = gs().resend_queue.size();
    gs().broadcast_money_update(PlayerId{999}, 1, 1, game::protocol::messages::MoneyReason::Admin);
    // The size is compared with an earlier reading rather than zero, because the welcome line is
    // still queued for its resends.
    EXPECT_EQ(gs().resend_queue.size(), queued);
    gs().broadcast_money_update(red_id, 900, 100, game::protocol::messages::MoneyReason::Admin);
    EXPECT_EQ(counts(), (V{1, 0, 0}));
    // Changing the team after the send shows that the target is worked out again on each pass:
    // blue missed the first copy but gets the resend.
    gs().game_state.get_player(blue_id)->team = game::Team::Red;
    for (int i = 0; i < 20; ++i) server().tick();
    // The money resend reaches both Red players; the loading one gets the
    // resend of its own line.
    EXPECT_EQ(counts(), (V{1, 1, 1}));
}

// Envelopes queued together for different targets, some of one size and
// some not: each resend pass gives every client its own copies, all of
// them and in the order they were queued.
TEST_F(NetServerSending, EachClientGetsItsResendsInQueueOrder) {
    FakeClient red(server().addr()), blue(server().addr()), loading(server().addr());
    const PlayerId red_id = server().admit(red.addr(), ClientStage::Playing, game::Team::Red);
    server().admit(blue.addr(), ClientStage::Playing, game::Team::Blue);
    const PlayerId loading_id = server().admit(loading.addr(), ClientStage::Loading, game::Team::Blue);
    // Nothing left over from before.
    gs().resend_queue.clear();
    // Empties the clients, so that the lists below have to match everything received.
    for (FakeClient* c : {&red, &blue, &loading}) (void)c->receive_raw();

    std::vector<std::uint32_t> to_red, to_blue, to_loading;
    // Must be called straight after a send, while the counter is one past the number just used.
    // Unsigned subtraction keeps this right across a wrap: a counter of 0 gives 4294967295.
    const auto queued = [&](std::initializer_list<std::vector<std::uint32_t>*> to) {
        const std::uint32_t seq = gs().next_reliable_seq - 1;
        for (auto* list : to) list->push_back(seq);
    };
    // With s as the first number, the eight sends give red s, s+1, s+2, s+5, s+6 and s+7. Blue
    // gets those and s+3, and loading gets s+4 alone. The gaps would reveal an envelope handed to
    // the wrong client.
    for (int i = 0; i < 3; ++i) {
        gs().broadcast_message_with_reliability(chat("same"));
        queued({&to_red, &to_blue});
    }
    gs().broadcast_message_with_reliability_except_player(red_id, chat("not red"));
    queued({&to_blue});
    gs().send_server_chat_to_player(loading_id, "a longer line for the loading one");
    queued({&to_loading});
    gs().broadcast_message_with_reliability(chat("same"));
    queued({&to_red, &to_blue});
    for (int i = 0; i < 2; ++i) {
        gs().broadcast_message_with_reliability(chat("s"));
        queued({&to_red, &to_blue});
    }
    // These reads check the immediate copies and also clear them away, so the same lists can be
    // compared again with the resends alone.
    EXPECT_EQ(envelopes(red), to_red);
    EXPECT_EQ(envelopes(blue), to_blue);
    EXPECT_EQ(envelopes(loading), to_loading);

    // Nothing before the first resend pass, then everything at once.
    for (int tick = 1; tick <= 20; ++tick) server().tick();
    EXPECT_EQ(envelopes(red), to_red);
    EXPECT_EQ(envelopes(blue), to_blue);
    EXPECT_EQ(envelopes(loading), to_loading);
}

TEST_F(NetServerSending, SequenceNumbersRunOnAndWrap) {
    FakeClient a(server().addr()), b(server().addr());
    const PlayerId a_id = server().admit(a.addr());
    const PlayerId b_id = server().admit(b.addr());

    const std::uint32_t seq = gs().next_reliable_seq;
    gs().send_message_to_player_with_reliability(a_id, chat("1"));
    gs().send_message_to_player_with_reliability(b_id, chat("2"));
    EXPECT_EQ(envelopes(a), std::vector<std::uint32_t>{seq});
    // One counter serves all targets, so a client can see gaps in the numbers that are not losses.
    EXPECT_EQ(envelopes(b), std::vector<std::uint32_t>{seq + 1});

    // Puts the counter on the largest 32-bit value. The first send uses it, the increment wraps,
    // and the second send uses 0 like any other number.
    gs().next_reliable_seq = 4294967295u;
    gs().broadcast_message_with_reliability_except_player(b_id, chat("3"));
    gs().broadcast_message_with_reliability_except_player(b_id, chat("4"));
    EXPECT_EQ(envelopes(a), (std::vector<std::uint32_t>{4294967295u, 0}));
    EXPECT_TRUE(b.receive_raw().empty());
}

TEST_F(NetServerSending, ADeathBroadcastMarksTheVictimsLastKiller) {
    FakeClient a(server().addr());
    const PlayerId victim = server().admit(a.addr());
    ServerMessage::PlayerDied died;
    died.victim = victim;
    // This test admits no player 42; the id is stored on the victim's record as it was given.
    died.killer = PlayerId{42};
    died.kill_type = game::protocol::messages::KillType(game::protocol::messages::kill_type::Bomb{});
    // The broadcast itself updates the victim's record. No tick runs before the check, so the
    // change must be made during the call.
    gs().broadcast_message_with_reliability(died);
    const auto* record = gs().game_state.get_player(victim);
    EXPECT_EQ(record->last_killer_id, PlayerId{42});
    EXPECT_EQ(record->last_kill_type, died.kill_type);
}

}  // namespace sending_test
