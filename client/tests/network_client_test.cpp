// The client's connection against a fake server on the loopback address,
// on a fake clock.
#include <gtest/gtest.h>

#include <cmath>

#include "client/net/net_stats.hpp"
#include "client/net/network_client.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_server.hpp"
#include "foundation/log/log.hpp"

namespace network_client_test {

using client::NetworkClient;
using client_test_support::FakeServer;
using game::protocol::NetworkSocket;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;

constexpr float kStep = 1.0f / 192.0f;

// A connected client and its server. The client reads the clock through the reference it was
// given, so moving clock.time moves the client's time. The clock and the server are declared first
// and therefore outlive the client, whose end still sends a message.
struct Connection {
    game_test_support::FakeClock clock;
    FakeServer server;
    NetworkClient client;

    explicit Connection(std::optional<client::NetSimSettings> sim = std::nullopt) {
        client::ConnectRequest request;
        request.server_address = server.address();
        request.player_name = "Alice";
        request.net_sim = sim;
        // Taking the value makes a failed connect stop the test at once.
        client = NetworkClient::connect(request, clock).value();
        // The Connect tells the server where to answer.
        const auto hello = server.receive_for(1);
        // Reading the Connect here also removes it from the socket, so later receives see only
        // what the test itself caused.
        EXPECT_EQ(FakeServer::count<ClientMessage::Connect>(hello), 1u);
    }
    // Messages until `count` came, waiting a bounded time for the loopback.
    std::vector<ServerMessage> receive_for(std::size_t count) {
        std::vector<ServerMessage> out;
        const auto deadline = std::chrono::steady_clock::now() + FakeServer::WAIT_LIMIT;
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            for (auto& m : client.receive_all()) out.push_back(std::move(m));
            if (out.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    }
};

ServerMessage tick_message(std::uint64_t tick) { return ServerMessage(ServerMessage::ServerTick{game::Tick{tick}}); }

TEST(NetClientConnection, ReliableGoesOutEightTimesIdenticallyThenIsForgotten) {
    Connection c;
    c.client.send_reliable(ClientMessage(ClientMessage::SetReady{true}));
    std::vector<int> steps_sent;
    std::vector<std::vector<std::uint8_t>> datagrams = c.server.receive_raw_for(1);
    steps_sent.push_back(0);
    // 0.1 s is 19.2 steps, so the first resend falls on step 20. 0.05 s is 9.6 steps, rounded up
    // to 10 each time because the timer restarts from zero. With the surplus carried over, the
    // second resend would come at step 29. Running on to 120 shows that nothing follows the eighth
    // copy.
    for (int step = 1; step <= 120; ++step) {
        c.client.tick_resends(kStep);
        // Loopback sends are delivered before the send returns.
        for (auto& d : c.server.receive_raw()) {
            datagrams.push_back(std::move(d));
            steps_sent.push_back(step);
        }
    }
    // At once, after 0.1 s of steps, then every 0.05 s.
    EXPECT_EQ(steps_sent, (std::vector<int>{0, 20, 30, 40, 50, 60, 70, 80}));
    // Equal bytes mean equal sequence numbers, which is what marks the copies as one message to
    // the receiver.
    for (const auto& d : datagrams) EXPECT_EQ(d, datagrams.front());
    const auto unwrapped = FakeServer::unwrap({*FakeServer::decode(datagrams.front())});
    EXPECT_EQ(unwrapped.front().seq, 0u);
    EXPECT_EQ(unwrapped.front().message, ClientMessage(ClientMessage::SetReady{true}));
    EXPECT_EQ(c.client.pending_resend_count(), 0u);
}

TEST(NetClientConnection, OneResendPerCallHoweverLongTheStep) {
    Connection c;
    c.client.send_reliable(ClientMessage(ClientMessage::SetReady{true}));
    c.server.receive_raw_for(1);
    // Ten seconds would cover all the remaining resends, yet only one goes out. A long frame
    // therefore cannot burn through the copies in a single burst.
    c.client.tick_resends(10.0f);
    EXPECT_EQ(c.server.receive_raw_for(1).size(), 1u);
    // The overshoot is not carried: the next resend is 0.05 s later.
    c.client.tick_resends(0.04f);
    EXPECT_TRUE(c.server.receive_raw().empty());
}

TEST(NetClientConnection, SequenceNumbersCountUpAndWrap) {
    Connection c;
    c.client.send_reliable(ClientMessage(ClientMessage::SetReady{true}));
    c.client.send_reliable(ClientMessage(ClientMessage::SetReady{false}));
    // Jumps to the last number to reach the wrap without four billion sends. The number after it
    // is 0 again.
    c.client.set_next_event_id(UINT32_MAX);
    c.client.send_reliable(ClientMessage(ClientMessage::SetReady{true}));
    c.client.send_reliable(ClientMessage(ClientMessage::SetReady{false}));
    std::vector<std::optional<std::uint32_t>> seqs;
    for (const auto& u : FakeServer::unwrap(c.server.receive_for(4))) seqs.push_back(u.seq);
    EXPECT_EQ(seqs, (std::vector<std::optional<std::uint32_t>>{0u, 1u, UINT32_MAX, 0u}));
}

TEST(NetClientConnection, AFailedFirstSendIsStillResentSevenTimes) {
    game_test_support::FakeClock clock;
    client::ConnectRequest request;
    // Port 0 refuses every send.
    request.server_address = "127.0.0.1:0";
    // Succeeds although its Connect cannot be sent: opening the socket is enough, and the failed
    // send is not reported as an error. The log capture starts afterwards, so that failure is not
    // counted below.
    auto client = NetworkClient::connect(request, clock).value();
    quarn::log::Capture log;
    client.send_reliable(ClientMessage(ClientMessage::SetReady{true}));
    EXPECT_EQ(log.count("Failed to send reliable message: "), 1u);
    EXPECT_EQ(client.pending_resend_count(), 1u);
    // Resends are timed by the step passed in, while the fake clock stands still. That keeps all
    // nine attempts inside the one-second window of the statistics.
    for (int step = 0; step < 120; ++step) client.tick_resends(kStep);
    EXPECT_EQ(log.count("Failed to resend reliable message: "), 7u);
    EXPECT_EQ(client.pending_resend_count(), 0u);
    // Every attempt counts as traffic.
    EXPECT_EQ(client.stats_snapshot().packets_out_per_sec, 9.0f);  // the Connect and eight
}

// Copies share one connection, and the goodbye is tied to the end of the last of them. Dropping
// the extra copy must stay silent, while overwriting the remaining client sends exactly one
// Disconnect.
TEST(NetClientConnection, OnlyTheLastCopySaysGoodbye) {
    Connection c;
    std::optional<NetworkClient> copy = c.client;
    copy.reset();
    // Gives the server something to wait for. A Disconnect from the dropped copy would have been
    // sent earlier and would show up in the same read.
    c.client.send(ClientMessage(ClientMessage::InputBatch{}));
    auto sent = c.server.receive_for(1);
    EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(sent), 0u);
    c.client = NetworkClient{};
    sent = c.server.receive_for(1);
    EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(sent), 1u);
    EXPECT_TRUE(c.server.receive().empty());
}

// A caller whose frames stall (a software renderer's first draw under load)
// is not taken for a dead link: a second after its last input batch, and
// every second after, an empty batch with the same spectate target goes out.
TEST(NetClientStallKeepAlive, RepeatsAnEmptyBatchEverySecondWhileNoInputFlows) {
    using Target = game::protocol::messages::SpectateTarget;
    using std::chrono::milliseconds;
    Connection c;
    quarn::log::Capture log;
    // Before any input (still signing on) there is nothing to keep alive.
    c.clock.time += std::chrono::seconds(10);
    EXPECT_FALSE(c.client.keep_alive_if_stalled());

    const Target watched = Target::FollowPlayer{game::PlayerId{7}};
    c.client.send(ClientMessage(ClientMessage::InputBatch{{}, watched}));
    c.server.receive_for(1);
    // Empties the server's socket and counts the input batches, checking that each has no frames
    // and still names the watched player. Other messages are passed over.
    const auto keep_alives = [&] {
        std::size_t n = 0;
        for (const ClientMessage& m : c.server.receive()) {
            const auto* batch = std::get_if<ClientMessage::InputBatch>(&static_cast<const ClientMessage::Base&>(m));
            if (!batch) continue;
            EXPECT_TRUE(batch->frames.empty());
            EXPECT_EQ(batch->spectate, std::optional<Target>(watched));
            ++n;
        }
        return n;
    };
    // (time since the last check, sent?) Loopback sends arrive before the
    // send returns, so an empty receive means none went out.
    const std::vector<std::pair<milliseconds, bool>> steps{
        {milliseconds(999), false}, {milliseconds(1), true}, {milliseconds(500), false},
        {milliseconds(500), true},  {milliseconds(4000), true}, {milliseconds(0), false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        c.clock.time += steps[i].first;
        EXPECT_EQ(c.client.keep_alive_if_stalled(), steps[i].second) << "step " << i;
        EXPECT_EQ(keep_alives(), steps[i].second ? 1u : 0u) << "step " << i;
    }
    // One line for the whole stall once input flows again, another for the
    // next one.
    EXPECT_EQ(log.count("[STALL]"), 0u);
    c.client.send(ClientMessage(ClientMessage::InputBatch{{}, watched}));
    c.server.receive_for(1);
    // The stall is measured from the last real input, not from the last keep-alive: all the steps
    // together make 6.0 s. The empty batches in between do not end it and log nothing.
    EXPECT_EQ(log.count("[STALL] input flows again after 6.0 s"), 1u);
    c.clock.time += std::chrono::seconds(2);
    EXPECT_TRUE(c.client.keep_alive_if_stalled());
    EXPECT_EQ(keep_alives(), 1u);
    c.client.send(ClientMessage(ClientMessage::InputBatch{{}, watched}));
    c.server.receive_for(1);
    EXPECT_EQ(log.count("[STALL] input flows again after 2.0 s"), 1u);

    // After a ClientReady the server waits for the first real input: an empty
    // batch would promote the client before its baseline arrived.
    c.client.send(ClientMessage(ClientMessage::ClientReady{}));
    c.server.receive_for(1);
    // Ten times the usual interval, so silence here comes from the ClientReady and not from too
    // short a wait.
    c.clock.time += std::chrono::seconds(10);
    EXPECT_FALSE(c.client.keep_alive_if_stalled());
    EXPECT_TRUE(c.server.receive().empty());
}

TEST(NetClientConnection, ACorruptDatagramEndsTheCallButStillCountsAsHeard) {
    Connection c;
    c.server.send(tick_message(1));
    c.server.send_corrupt();
    c.server.send(tick_message(2));
    // Moved before the first read, so last_recv can only equal the clock if this read set it.
    c.clock.time += std::chrono::seconds(1);
    auto first = c.receive_for(1);
    // Exactly one message: the corrupt datagram stops the call with the second tick still in the
    // socket. That tick is not lost and comes with the next call.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], tick_message(1));
    EXPECT_EQ(c.client.last_recv(), c.clock.time);
    const auto second = c.client.receive_all();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], tick_message(2));
}

TEST(NetClientConnection, AForeignSenderIsNotHeard) {
    Connection c;
    // Another socket on the same host, so it differs from the server only by its port. Matching
    // the address alone would let it through.
    auto stranger = NetworkSocket::bind("127.0.0.1:0").value();
    const auto client_port = c.client.local_addr()->port();
    const auto to = game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", client_port)).value();
    ASSERT_TRUE(stranger.send_to(tick_message(5), to).has_value());
    const quarn::Instant before = c.client.last_recv();
    c.clock.time += std::chrono::seconds(3);
    // Behind the stranger's datagram, the server's own is read.
    c.server.send(tick_message(6));
    const auto got = c.receive_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], tick_message(6));
    EXPECT_GT(c.client.last_recv(), before);
    // This time the stranger is alone. Its datagram must yield nothing and leave last_recv at the
    // earlier moment, or a foreign sender could keep a dead link looking alive.
    c.clock.time += std::chrono::seconds(3);
    ASSERT_TRUE(stranger.send_to(tick_message(7), to).has_value());
    EXPECT_TRUE(c.client.receive_all().empty());
    EXPECT_LT(c.client.last_recv(), c.clock.time);
}

TEST(NetClientConnection, AMessageWithNonFiniteValuesIsDropped) {
    Connection c;
    // The datagram itself decodes; only the NaN in it makes it unacceptable. The tick sent behind
    // it shows that dropping one message does not hold up the next.
    c.server.send(ServerMessage(ServerMessage::CvarUpdate{"weapon_dual_wield_spread_mult", std::nanf("")}));
    c.server.send(tick_message(3));
    quarn::log::Capture log;
    const auto got = c.receive_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], tick_message(3));
    EXPECT_TRUE(log.contains("non-finite"));
}

TEST(NetClientConnection, ADelayingSimulatorHoldsMessagesUntilTheirTime) {
    // Messages are held for half of the 200 given here: nothing is released after 99 ms, and at 99
    // + 2 = 101 ms the tick is out. The delay runs from the call that reads the datagram, which is
    // why the test receives once before moving the clock.
    game::net_sim::NetSimProfile slow{"slow", 200.0f};
    Connection c(client::NetSimSettings{slow, 0});
    c.server.send(tick_message(9));
    // The datagram is on its way: read from the socket, held by the simulator.
    EXPECT_TRUE(c.client.receive_all().empty());
    c.clock.time += std::chrono::milliseconds(99);
    EXPECT_TRUE(c.client.receive_all().empty());
    c.clock.time += std::chrono::milliseconds(2);
    const auto got = c.client.receive_all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], tick_message(9));
}

TEST(NetClientConnection, AnUnparsableAddressIsAnError) {
    game_test_support::FakeClock clock;
    // Three ways to be wrong: a host name instead of a numeric address, an IPv6 address without
    // the brackets that separate it from the port, and an address without a port.
    for (const char* address : {"localhost:27015", "::1:27015", "127.0.0.1"}) {
        client::ConnectRequest request;
        request.server_address = address;
        EXPECT_FALSE(NetworkClient::connect(request, clock).has_value()) << address;
    }
}

TEST(NetClientConnection, AnIpv6ServerIsReachedFromAnIpv6Socket) {
    game_test_support::FakeClock clock;
    client::ConnectRequest request;
    // This test starts no server there. Connecting does not wait for an answer, so only the family
    // of the local socket matters.
    request.server_address = "[::1]:27999";
    auto client = NetworkClient::connect(request, clock);
    ASSERT_TRUE(client.has_value());
    EXPECT_TRUE(client->local_addr()->is_ipv6());
}

struct StatsCase {
    const char* name;
    std::vector<double> arrival_ms;  // snapshot arrivals within the last second
    float jitter_ms;
    float loss_pct;
};

// Loss compares the arrivals with 192 expected per second: 31 of them give (1 - 31/192) * 100,
// about 83.9 percent. Jitter is the largest interval minus the smallest after trimming. Nine
// intervals are not trimmed, so 50 - 10 = 40 ms; of thirty, the three shortest and three longest
// go, and the 5 ms left over give 0.
TEST(NetClientStats, SnapshotFigures) {
    std::vector<double> ten;  // 9 intervals: 10, 10, ..., 10, then one of 50
    for (int i = 0; i < 9; ++i) ten.push_back(i * 10.0);
    ten.push_back(130.0);
    std::vector<double> thirty_one;  // 30 intervals: 3 of 1 ms, 24 of 5, 3 of 40
    double t = 0;
    thirty_one.push_back(t);
    for (int i = 0; i < 3; ++i) thirty_one.push_back(t += 1);
    for (int i = 0; i < 24; ++i) thirty_one.push_back(t += 5);
    for (int i = 0; i < 3; ++i) thirty_one.push_back(t += 40);
    std::vector<double> full(192);
    for (int i = 0; i < 192; ++i) full[i] = i * 5.0;
    const StatsCase cases[] = {
        {"idle", {}, 0.0f, 100.0f},
        {"two arrivals", {0.0, 100.0}, 0.0f, (1.0f - 2.0f / 192.0f) * 100.0f},
        {"nine intervals keep the full spread", ten, 40.0f, (1.0f - 10.0f / 192.0f) * 100.0f},
        {"thirty intervals drop three at each end", thirty_one, 0.0f, (1.0f - 31.0f / 192.0f) * 100.0f},
        {"every tick", full, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        client::NetStats stats;
        const quarn::Instant start{std::chrono::seconds(100)};
        for (double ms : c.arrival_ms)
            stats.record_received(start + std::chrono::microseconds(std::int64_t(ms * 1000)), 100, true);
        // The latest arrival is 955 ms after the start, so 999 ms keeps every entry within the
        // last second and the counts equal the list sizes.
        const quarn::Instant now = start + std::chrono::milliseconds(999);
        const auto s = stats.snapshot(now);
        EXPECT_NEAR(s.jitter_ms, c.jitter_ms, 1e-3) << c.name;
        EXPECT_NEAR(s.snapshot_loss_pct, c.loss_pct, 1e-3) << c.name;
        EXPECT_EQ(s.snapshots_per_sec, float(c.arrival_ms.size())) << c.name;
        EXPECT_EQ(s.down_bytes_per_sec, 100.0f * float(c.arrival_ms.size())) << c.name;
        EXPECT_EQ(s.up_bytes_per_sec, 0.0f) << c.name;
    }
}

TEST(NetClientStats, AnEntryExactlyOneSecondOldStays) {
    client::NetStats stats;
    const quarn::Instant start{std::chrono::seconds(100)};
    stats.record_sent(start, 10);
    EXPECT_EQ(stats.snapshot(start + std::chrono::seconds(1)).packets_out_per_sec, 1.0f);
    // One nanosecond more removes the entry, so the window includes its far end and nothing beyond
    // it.
    EXPECT_EQ(stats.snapshot(start + std::chrono::seconds(1) + std::chrono::nanoseconds(1)).packets_out_per_sec, 0.0f);
}

}  // namespace network_client_test
