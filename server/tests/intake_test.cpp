/*
 * Checks what happens to a client message on its way to its handler: reliable envelopes, the token
 * budget, non-finite values, the client's stage and the input queue. The fixture admits one player
 * at a fixed address, and send() dispatches as if from there. Chat costs a token and a ping does
 * not, so tests read the token count to learn whether an inner message ran.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/log/log.hpp"
#include "server/tests/support/test_server.hpp"

namespace intake_test {

using game::protocol::SocketAddr;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::InputFrame;
using server::ClientStage;
using server::PlayerId;

// Keeps the ticks in the order given, unsorted, because the order of arrival is part of what the
// tests check.
ClientMessage batch(std::vector<std::uint64_t> ticks) {
    ClientMessage::InputBatch b;
    for (auto t : ticks) {
        InputFrame f;
        f.client_tick.value = t;
        b.frames.push_back(f);
    }
    return b;
}

ClientMessage envelope(std::uint32_t seq, ClientMessage inner) { return ClientMessage::Reliable{seq, std::move(inner)}; }

ClientMessage chat() { return ClientMessage::Chat{"hi", false}; }

class NetServerIntake : public server_test_support::SharedServerTest {
protected:
    void SetUp() override {
        addr = SocketAddr::parse("127.0.0.1:41000").value();
        player = server().admit(addr);
    }

    void send(ClientMessage m) { gs().dispatch_client_message_to_handler(std::move(m), addr); }
    std::vector<std::uint64_t> queued() {
        std::vector<std::uint64_t> out;
        for (const auto& f : gs().server_players.at(player).input_queue) out.push_back(f.client_tick.value);
        return out;
    }
    float tokens() { return gs().rate_tokens.at(player); }

    SocketAddr addr;
    PlayerId player;
};

TEST_F(NetServerIntake, FramesQueueInClientTickOrderAndRepeatsAreSkipped) {
    const struct {
        std::vector<std::uint64_t> sent;
        std::vector<std::uint64_t> queue;
    } steps[] = {
        {{10, 12, 11}, {10, 11, 12}},
        {{10, 11, 12}, {10, 11, 12}},
        {{5}, {5, 10, 11, 12}},
        // 1029 takes 5's slot, so a late 5 is taken again.
        {{1029, 5}, {5, 5, 10, 11, 12, 1029}},
    };
    // The steps build on one queue. A 5 that comes after 12 is late but still goes in at its
    // place, while 10, 11 and 12 sent again add nothing.
    for (const auto& s : steps) {
        send(batch(s.sent));
        EXPECT_EQ(queued(), s.queue);
    }
    // The late 5 came after 1029 and must not lower the maximum.
    EXPECT_EQ(gs().server_players.at(player).max_client_tick, 1029u);
}

TEST_F(NetServerIntake, AQueueKeepsItsNewest128Frames) {
    std::vector<std::uint64_t> ticks;
    for (std::uint64_t t = 1; t <= 200; ++t) ticks.push_back(t);
    send(batch(ticks));
    const auto q = queued();
    ASSERT_EQ(q.size(), 128u);
    // Ticks 1 to 72 are pushed out: 200 - 128 = 72.
    EXPECT_EQ(q.front(), 73u);
    EXPECT_EQ(q.back(), 200u);
}

TEST_F(NetServerIntake, StagesDecideWhatABatchDoes) {
    auto& client = gs().clients.at(player);
    client.stage = ClientStage::Loading;
    const auto before = client.last_heard;
    // The clock has to move, or last_heard could not become greater than before.
    server().clock.advance(std::chrono::seconds(1));
    send(batch({1}));
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(client.stage, ClientStage::Loading);
    EXPECT_GT(client.last_heard, before);

    client.stage = ClientStage::BaselineSent;
    quarn::log::Capture capture;
    // The same tick as in the Loading batch, and it is accepted: a batch dropped while loading
    // does not mark its ticks as seen.
    send(batch({1}));
    EXPECT_EQ(queued(), std::vector<std::uint64_t>{1});
    EXPECT_EQ(client.stage, ClientStage::Playing);
    EXPECT_TRUE(capture.contains(fmt::format("Client {} promoted to Playing stage (first input frame received)", player)));
}

TEST_F(NetServerIntake, AnEmptyBatchStoresTheTargetAndPromotes) {
    auto& client = gs().clients.at(player);
    client.stage = ClientStage::BaselineSent;
    using Target = game::protocol::messages::SpectateTarget;
    send(ClientMessage::InputBatch{{}, Target(Target::FollowPlayer{PlayerId{7}})});
    EXPECT_EQ(client.stage, ClientStage::Playing);
    ASSERT_TRUE(gs().server_players.at(player).spectate.has_value());
    // A batch without a target clears the stored one; it does not mean "unchanged".
    send(ClientMessage::InputBatch{{}, std::nullopt});
    EXPECT_FALSE(gs().server_players.at(player).spectate.has_value());
}

TEST_F(NetServerIntake, EnvelopesRunOnceAndNestedOnesAreRejected) {
    send(envelope(1, chat()));
    send(envelope(1, chat()));
    // From a full budget of 400 the first chat took one token; its repeat under the same number
    // took none.
    EXPECT_EQ(tokens(), 399.0f);

    quarn::log::Capture capture;
    send(envelope(2, envelope(3, chat())));
    EXPECT_TRUE(capture.contains(fmt::format("Rejecting nested ClientMessage::Reliable from {}", addr)));
    // The nested envelope never ran its chat, so nothing was charged.
    EXPECT_EQ(tokens(), 399.0f);

    // After 256 newer numbers an old one is taken again.
    for (std::uint32_t seq = 100; seq < 356; ++seq) send(envelope(seq, ClientMessage::Ping{}));
    // The 256 pings are free, so the one token spent here shows that number 1 ran again.
    send(envelope(1, chat()));
    EXPECT_EQ(tokens(), 398.0f);
}

TEST_F(NetServerIntake, StrangersEnvelopesAreUnwrappedWithoutAWindow) {
    const auto stranger = SocketAddr::parse("127.0.0.1:1").value();
    for (int i = 0; i < 2; ++i) gs().dispatch_client_message_to_handler(envelope(5, chat()), stranger);
    // Numbers are remembered for admitted players; an address without one leaves no entry in the
    // table.
    EXPECT_FALSE(gs().reliable_windows.contains(stranger));
}

TEST_F(NetServerIntake, TheBudgetAllows400ThenRefills800ASecond) {
    // Brings the refill up to the present clock before the budget is spent, so the 250 ms below
    // are the whole interval that the next refill pays for.
    gs().refill_rate_tokens();
    quarn::log::Capture capture;
    // Not chat lines: 25 of those within 15 s ban the sender for flooding.
    for (int i = 0; i < 402; ++i) send(ClientMessage::SetReady{false});
    // 400 messages empty the budget, and the last two are dropped without taking it below zero.
    EXPECT_EQ(tokens(), 0.0f);
    // One warning per player per second, however many messages it drops.
    EXPECT_EQ(capture.count(fmt::format("Rate limit: dropping message from player {}", player)), 1u);

    // Sign-on tags are never charged.
    send(ClientMessage::Ping{1, 2});
    send(ClientMessage::Connect{});
    EXPECT_EQ(tokens(), 0.0f);

    server().clock.advance(std::chrono::milliseconds(250));
    gs().refill_rate_tokens();
    // 0.25 s at 800 a second gives 200 tokens.
    EXPECT_FLOAT_EQ(tokens(), 200.0f);
    // Five seconds would give 4000 more, but the budget stops at 400.
    server().clock.advance(std::chrono::seconds(5));
    gs().refill_rate_tokens();
    EXPECT_EQ(tokens(), 400.0f);
}

TEST_F(NetServerIntake, AnEnvelopeDroppedOverBudgetGetsThroughOnItsResend) {
    // Less than the one token a message costs.
    gs().rate_tokens[player] = 0.5f;
    send(envelope(9, batch({1})));
    EXPECT_TRUE(queued().empty());
    gs().rate_tokens[player] = 10.0f;
    // Works because the dropped envelope's number was not recorded as seen; otherwise this resend
    // would count as a repeat.
    send(envelope(9, batch({1})));
    EXPECT_EQ(queued(), std::vector<std::uint64_t>{1});
}

TEST_F(NetServerIntake, MessagesWithNonFiniteValuesAreDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    InputFrame f;
    f.client_tick.value = 1;
    f.yaw = nan;
    quarn::log::Capture capture;
    send(ClientMessage::InputBatch{{f}, std::nullopt});
    // The check also reaches inside an envelope, and this second drop falls under the same
    // warning.
    send(envelope(4, ClientMessage::InputBatch{{f}, std::nullopt}));
    EXPECT_TRUE(queued().empty());
    // One warning per player per second.
    EXPECT_EQ(capture.count("with a non-finite value from"), 1u);
    server().clock.advance(std::chrono::seconds(1));
    send(ClientMessage::InputBatch{{f}, std::nullopt});
    EXPECT_EQ(capture.count("with a non-finite value from"), 2u);
}

TEST_F(NetServerIntake, ObserversAndStrangersQueueNothing) {
    const auto observer_addr = SocketAddr::parse("127.0.0.1:2").value();
    const auto observer = server().admit(observer_addr, ClientStage::BaselineSent, game::Team::Spectator, true);
    // An observer has no entry in server_players and so no queue, but its batch still promotes it
    // to Playing.
    gs().dispatch_client_message_to_handler(batch({1}), observer_addr);
    EXPECT_EQ(gs().clients.at(observer).stage, ClientStage::Playing);
    EXPECT_FALSE(gs().server_players.contains(observer));

    const auto stranger = SocketAddr::parse("127.0.0.1:3").value();
    gs().dispatch_client_message_to_handler(batch({1}), stranger);
    // A batch from an unknown address must not open a budget for player id 0.
    EXPECT_FALSE(gs().rate_tokens.contains(PlayerId{0}));
}

}  // namespace intake_test
