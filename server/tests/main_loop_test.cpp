/*
 * Tests how the server's main loop turns elapsed time into ticks, sleeps between them, reports its
 * health and takes in datagrams. The clock is set forward by hand, so a case picks an exact
 * lateness and then runs one pass. Four tests build a MainLoop of their own around the shared game
 * state; the two network tests go through the server's own pass with datagrams sent over loopback.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/log/log.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace main_loop_test {

using server::MainLoop;
using server_test_support::ClientMessage;
using server_test_support::FakeClient;
using std::chrono::nanoseconds;

constexpr nanoseconds P = MainLoop::TICK_PERIOD;

class NetServerLoop : public server_test_support::SharedServerTest {
protected:
    // Ticks one pass runs after the clock moved on by `late`.
    std::uint64_t ticks_after(MainLoop& loop, nanoseconds late) {
        // Measured as a difference, because the cases share one game state and its tick number
        // carries on between them.
        const std::uint64_t before = gs().game_state.tick;
        server().clock.advance(late);
        loop.pass();
        return gs().game_state.tick - before;
    }
};

TEST_F(NetServerLoop, CatchesUpWholePeriodsAndResyncsWhenFiveBehind) {
    // The first tick falls due one period after the loop is built, so 4.9 periods give four ticks.
    // At six periods the clock is five past that first due time and all six ticks still run; at
    // seven it is six past, and the backlog shrinks to one tick plus a resync.
    const struct {
        nanoseconds late;
        std::uint64_t ticks;
        bool resync;
    } cases[] = {
        {P - nanoseconds(1), 0, false},
        {P, 1, false},
        {P * 49 / 10, 4, false},
        {P * 6, 6, false},
        {P * 7, 1, true},
        {P * 10, 1, true},
    };
    for (const auto& c : cases) {
        // A new loop in each case starts its schedule at the present clock, so lateness does not
        // add up from case to case.
        MainLoop loop(gs());
        quarn::log::Capture capture;
        EXPECT_EQ(ticks_after(loop, c.late), c.ticks) << c.late.count();
        EXPECT_EQ(capture.count("; resyncing tick clock"), c.resync ? 1u : 0u) << c.late.count();
        EXPECT_EQ(capture.count("server fell behind by "), c.resync ? 1u : 0u) << c.late.count();
    }
}

TEST_F(NetServerLoop, AfterAResyncTheNextTickComesOnePeriodLater) {
    MainLoop loop(gs());
    ASSERT_EQ(ticks_after(loop, P * 10), 1u);
    // The periods skipped by the resync are not owed later. The two advances add up to exactly one
    // period, and the tick comes with the last nanosecond.
    EXPECT_EQ(ticks_after(loop, P - nanoseconds(1)), 0u);
    EXPECT_EQ(ticks_after(loop, nanoseconds(1)), 1u);
}

TEST_F(NetServerLoop, SleepsAtMostHalfAMillisecondAndNotWhenATickIsDue) {
    // With a whole period left the wait is cut to the longest sleep, with 100 µs left it is
    // exactly that, and with a tick due there is none.
    const struct {
        nanoseconds late;
        std::optional<nanoseconds> sleep;
    } cases[] = {
        {nanoseconds(0), MainLoop::LONGEST_SLEEP},
        {P - nanoseconds(100'000), nanoseconds(100'000)},
        {P, std::nullopt},
    };
    for (const auto& c : cases) {
        MainLoop loop(gs());
        server().clock.advance(c.late);
        // The clock keeps a list of sleeps, so the entry of the case before has to go before
        // counting.
        server().clock.sleeps.clear();
        loop.sleep();
        if (c.sleep) {
            ASSERT_EQ(server().clock.sleeps.size(), 1u);
            EXPECT_EQ(server().clock.sleeps[0], *c.sleep);
        } else {
            EXPECT_TRUE(server().clock.sleeps.empty());
        }
    }
}

TEST_F(NetServerLoop, ReportsOnceASecondAndResetsThePlayersCounters) {
    const auto addr = game::protocol::SocketAddr::parse("127.0.0.1:40001").value();
    const auto observer_addr = game::protocol::SocketAddr::parse("127.0.0.1:40002").value();
    const auto player = server().admit(addr);
    // This observer counts towards players=2 but gets no line of its own, so two [NETDIAG] lines
    // are expected: the server's and the player's.
    server().admit(observer_addr, server::ClientStage::Playing, game::Team::Spectator, true);
    auto& sp = gs().server_players.at(player);
    // A dead player is not simulated, so the counters stay as set here.
    sp.state.is_alive = false;
    sp.diag_starved_ticks = 3;
    sp.diag_frames = 5;
    sp.diag_queue_max = 2;

    MainLoop loop(gs());
    quarn::log::Capture capture;
    // After 192 periods the report is still not due; the next pass brings it, which is why it
    // names 193 ticks.
    for (int i = 0; i < 192; ++i) ticks_after(loop, P);
    EXPECT_EQ(capture.count("[NETDIAG]"), 0u);
    ticks_after(loop, P);

    EXPECT_EQ(capture.count("[NETDIAG]"), 2u);
    EXPECT_TRUE(capture.contains("[NETDIAG] server 193 ticks/s (target 192) worst_tick=0.00ms resyncs=0 players=2"));
    // Three starved ticks read as 300% and five frames as 5.00, so both are divided by one and not
    // by the 193 ticks that ran.
    EXPECT_TRUE(capture.contains(
        fmt::format("[NETDIAG] pid={} name=P{} starved=300% frames/tick=5.00 queue_max=2 observed=0", player,
                    player.value)));
    EXPECT_EQ(sp.diag_starved_ticks + sp.diag_frames + sp.diag_queue_max, 0u);

    for (int i = 0; i < 192; ++i) ticks_after(loop, P);
    EXPECT_EQ(capture.count("[NETDIAG] server"), 1u);
}

TEST_F(NetServerLoop, APassTakesInEveryWaitingDatagramAndDropsBadOnes) {
    FakeClient client(server().addr());
    const auto player = server().admit(client.addr());
    game::protocol::messages::InputFrame frame;
    for (std::uint64_t t : {1, 2}) {
        frame.client_tick.value = t;
        client.send(ClientMessage(ClientMessage::InputBatch{{frame}, std::nullopt}));
    }
    // The same envelope twice runs once.
    for (int i = 0; i < 2; ++i) client.send_reliable(7, ClientMessage::Chat{"hi", false});
    const auto garbage = std::vector<std::uint8_t>{1, 2};
    // A bare socket sends the two bytes as they are, without the encoding a ClientMessage gets.
    // Port 0 lets the system choose a free one.
    auto raw = game::protocol::NetworkSocket::bind("127.0.0.1:0").value();
    ASSERT_TRUE(raw.send_bytes_to(garbage, server().addr()).has_value());

    quarn::log::Capture capture;
    server().pass();
    // The clock has not moved, so no tick has consumed the two frames yet.
    EXPECT_EQ(gs().server_players.at(player).input_queue.size(), 2u);
    EXPECT_EQ(gs().rate_tokens.at(player), 397.0f);
    EXPECT_EQ(capture.count("Failed to decompress ClientMessage from "), 1u);
}

TEST_F(NetServerLoop, UnderTheConditionerDatagramsWaitForTheirDueTime) {
    gs().net_sim.emplace(*game::net_sim::NetSimProfile::preset("lan"), 1);
    FakeClient client(server().addr());
    const auto player = server().admit(client.addr());
    game::protocol::messages::InputFrame frame;
    frame.client_tick.value = 1;
    client.send(ClientMessage(ClientMessage::InputBatch{{frame}, std::nullopt}));

    server().pass();
    EXPECT_TRUE(gs().server_players.at(player).input_queue.empty());
    server().clock.advance(std::chrono::milliseconds(20));
    server().pass();
    // Taken in, and applied by the ticks of the same pass.
    EXPECT_EQ(gs().server_players.at(player).diag_frames, 1u);
    // The game state outlives this test, and a conditioner left in place would delay the datagrams
    // of later ones.
    gs().net_sim.reset();
}

}  // namespace main_loop_test
