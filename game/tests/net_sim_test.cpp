/*
 * Feeds numbered datagrams into the network simulator at made-up times and checks which are lost,
 * copied or delayed, and when each falls due. Time is passed in as an argument and the randomness
 * comes from a seed, so a run can be repeated exactly and needs no sleeping. Most checks look at
 * the pending list right after ingesting; the delivery test takes datagrams out through pop_due
 * instead. Profile overrides, their fatal error texts and the startup log line are checked as
 * well.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/log/fatal.hpp"
#include "game/net_sim.hpp"

namespace game::net_sim {
namespace net_sim_test {

using namespace std::chrono_literals;

// A fixed instant, so delays can be compared exactly and no test depends on the real clock.
const Clock::time_point T0 = Clock::time_point{} + 10s;
const protocol::SocketAddr FROM = *protocol::SocketAddr::parse("127.0.0.1:5000");

// Writes the number as four bytes, lowest first, so that a test can tell from a payload which
// datagram it was and when it went in. 300 becomes 44, 1, 0, 0.
std::vector<std::uint8_t> datagram(std::uint32_t i) {
    return {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16), std::uint8_t(i >> 24)};
}

// Takes the profile by value and returns the changed copy, so a shared preset stays as it was and
// calls can be nested to change several fields.
NetSimProfile with(NetSimProfile p, float NetSimProfile::*field, float value) {
    p.*field = value;
    return p;
}

// (deliver_at, payload) of everything pending after n datagrams, one per ms.
struct Trace {
    std::vector<std::pair<Clock::time_point, std::vector<std::uint8_t>>> pending;
    NetSimStats stats;
};
// Nothing is popped, so the trace holds each datagram that survived plus any copies. Datagram i
// enters at T0 + i ms, which is what the delay checks subtract again.
Trace run(NetSimProfile profile, std::uint64_t seed, std::uint32_t n) {
    NetSim sim(profile, seed);
    for (std::uint32_t i = 0; i < n; ++i) sim.ingest(datagram(i), FROM, T0 + std::chrono::milliseconds(i));
    Trace t;
    for (const auto& s : sim.pending()) t.pending.emplace_back(s.deliver_at, s.bytes);
    t.stats = sim.stats();
    return t;
}

std::string stop_text(std::function<void()> f) {
    // The guard has to be alive while f runs, as it makes a fatal stop arrive here as an
    // exception. An empty result means that f came back without stopping.
    quarn::ScopedFatalThrow guard;
    try {
        f();
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return "";
}

TEST(NetSim, ResolveOverrides) {
    // With no override at all there is no profile, which differs from a profile that does nothing.
    EXPECT_FALSE(NetSimProfile::resolve_overrides(std::nullopt, std::nullopt, std::nullopt).has_value());

    auto wifi = NetSimProfile::resolve_overrides("wifi", std::nullopt, std::nullopt);
    ASSERT_TRUE(wifi.has_value());
    EXPECT_EQ(wifi->rtt_ms, 70.0f);
    EXPECT_EQ(wifi->loss_bad, 0.25f);

    // Only a drop rate: lan timing with uniform loss.
    auto drop = NetSimProfile::resolve_overrides(std::nullopt, 0.2f, std::nullopt);
    ASSERT_TRUE(drop.has_value());
    EXPECT_EQ(drop->name, "lan");
    EXPECT_EQ(drop->rtt_ms, 2.0f);
    EXPECT_EQ(drop->loss_good, 0.2f);
    EXPECT_EQ(drop->loss_bad, 0.2f);
    EXPECT_EQ(drop->p_g_to_b, 0.0f);
    EXPECT_EQ(drop->p_b_to_g, 1.0f);

    // A one-way latency on a named profile keeps its jitter, reorder and dup.
    auto late = NetSimProfile::resolve_overrides("bad", std::nullopt, 50.0f);
    ASSERT_TRUE(late.has_value());
    // The override is one-way while the profile stores the round trip, so 50 ms becomes 100.
    EXPECT_EQ(late->rtt_ms, 100.0f);
    EXPECT_EQ(late->jitter_sigma_ms, 50.0f);
    EXPECT_EQ(late->dup, 0.003f);
    EXPECT_EQ(late->loss_good, 0.03f);

    EXPECT_EQ(stop_text([] { NetSimProfile::resolve_overrides("dialup", std::nullopt, std::nullopt); }),
              "--net-sim: unknown profile 'dialup'. Valid: lan, internet, wifi, mobile, bad");
    // Profile names are matched case-sensitively.
    EXPECT_EQ(stop_text([] { NetSimProfile::resolve_overrides("LAN", std::nullopt, std::nullopt); }),
              "--net-sim: unknown profile 'LAN'. Valid: lan, internet, wifi, mobile, bad");
    // Infinite and NaN values stop the program instead of reaching the delay or loss calculations.
    EXPECT_NE(stop_text([] { NetSimProfile::resolve_overrides(std::nullopt, std::nullopt, INFINITY); }), "");
    EXPECT_NE(stop_text([] { NetSimProfile::resolve_overrides(std::nullopt, NAN, std::nullopt); }), "");
}

TEST(NetSim, LanDelaysEverythingByAMillisecondPlusJitter) {
    Trace t = run(*NetSimProfile::preset("lan"), 42, 500);
    EXPECT_EQ(t.stats.ingested, 500u);
    EXPECT_EQ(t.stats.dropped + t.stats.duplicated + t.stats.reordered, 0u);
    ASSERT_EQ(t.pending.size(), 500u);
    bool some_jitter = false;
    for (const auto& [at, bytes] : t.pending) {
        // Two bytes are enough to recover the number, since only 500 datagrams are sent.
        std::uint32_t i = bytes[0] | (bytes[1] << 8);
        auto delay = at - (T0 + std::chrono::milliseconds(i));
        // Half of the 2 ms round trip is the floor. Jitter only ever adds to it, so nothing may
        // fall due earlier.
        EXPECT_GE(delay, 1ms);
        EXPECT_LT(delay, 1ms + 2ms) << "0.2 ms sigma stays well below 2 ms";
        some_jitter |= delay > 1ms;
    }
    EXPECT_TRUE(some_jitter);
}

TEST(NetSim, SameSeedSameTraceAndSeedZeroIsTheFixedSeed) {
    const NetSimProfile bad = *NetSimProfile::preset("bad");
    // Long enough for the rare events to show up: at a duplicate rate of 0.003, 3000 datagrams
    // give roughly nine copies.
    Trace a = run(bad, 7, 3000);
    Trace b = run(bad, 7, 3000);
    EXPECT_EQ(a.pending, b.pending);
    EXPECT_EQ(a.stats.dropped, b.stats.dropped);
    EXPECT_EQ(a.stats.duplicated, b.stats.duplicated);
    EXPECT_EQ(a.stats.reordered, b.stats.reordered);
    EXPECT_GT(a.stats.dropped, 0u);
    EXPECT_GT(a.stats.reordered, 0u);
    EXPECT_GT(a.stats.duplicated, 0u);

    EXPECT_NE(run(bad, 8, 3000).pending, a.pending);
    // Seed 0 is replaced by a fixed constant, so it repeats like any other seed and does not mean
    // a random one.
    EXPECT_EQ(run(bad, 0, 3000).pending, run(bad, 0xdeadbeefcafebabeull, 3000).pending);
}

TEST(NetSim, LossRatesAndTheTwoStateModel) {
    const NetSimProfile lan = *NetSimProfile::preset("lan");
    auto all = NetSimProfile::resolve_overrides(std::nullopt, 1.0f, std::nullopt);
    EXPECT_EQ(run(*all, 3, 1000).stats.dropped, 1000u);
    auto none = NetSimProfile::resolve_overrides(std::nullopt, 0.0f, std::nullopt);
    EXPECT_EQ(run(*none, 3, 1000).stats.dropped, 0u);

    // Good state loses nothing and always turns bad; bad loses everything and
    // never recovers. The turn affects the next datagram only.
    NetSimProfile flip = with(with(with(lan, &NetSimProfile::loss_bad, 1.0f), &NetSimProfile::p_g_to_b, 1.0f),
                              &NetSimProfile::p_b_to_g, 0.0f);
    // Datagram 0 passes in the good state and then turns it bad, so datagrams 1 to 9 are lost.
    Trace t = run(flip, 3, 10);
    EXPECT_EQ(t.stats.dropped, 9u);
    ASSERT_EQ(t.pending.size(), 1u);
    EXPECT_EQ(t.pending[0].second, datagram(0));
}

TEST(NetSim, ADroppedDatagramConsumesTwoDraws) {
    // Good state drops and turns bad; bad delivers. With the published
    // SplitMix64 from seed 1234567, the second datagram takes draws 3 and 4 for
    // loss and state and 5 and 6 (0.88952947, 0.42308789) for its jitter:
    // 1 ms + |0.2248337 * 0.2| ms.
    NetSimProfile p = *NetSimProfile::preset("lan");
    p.loss_good = 1.0f;
    p.p_g_to_b = 1.0f;
    p.p_b_to_g = 0.0f;
    NetSim sim(p, 1234567);
    sim.ingest(datagram(1), FROM, T0);
    sim.ingest(datagram(2), FROM, T0);
    EXPECT_EQ(sim.stats().dropped, 1u);
    ASSERT_EQ(sim.pending().size(), 1u);
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(sim.pending()[0].deliver_at - T0).count();
    // 0.2248337 * 0.2 is 0.04496674 ms, so the delay is 1,000,000 + 44,967 ns. An extra or missing
    // draw for the first datagram would shift the sequence and miss this by far more than 50 ns.
    EXPECT_NEAR(double(delay), 1044967.0, 50.0);
}

TEST(NetSim, ReorderAndDuplicates) {
    const NetSimProfile lan = *NetSimProfile::preset("lan");
    Trace reordered = run(with(lan, &NetSimProfile::reorder, 1.0f), 5, 200);
    EXPECT_EQ(reordered.stats.reordered, 200u);

    // Every datagram twice; the copy is never due before the original.
    NetSim sim(with(lan, &NetSimProfile::dup, 1.0f), 5);
    sim.ingest(datagram(1), FROM, T0);
    EXPECT_EQ(sim.stats().duplicated, 1u);
    ASSERT_EQ(sim.pending().size(), 2u);
    EXPECT_LE(sim.pending()[0].deliver_at, sim.pending()[1].deliver_at);

    // With no jitter the copy lands at the same instant and, inserted first,
    // is delivered just before the datagram it copies.
    NetSimProfile still = with(with(lan, &NetSimProfile::dup, 1.0f), &NetSimProfile::jitter_sigma_ms, 0.0f);
    NetSim exact(still, 5);
    exact.ingest(datagram(9), FROM, T0);
    ASSERT_EQ(exact.pending().size(), 2u);
    EXPECT_EQ(exact.pending()[0].deliver_at, T0 + 1ms);
    EXPECT_EQ(exact.pending()[1].deliver_at, T0 + 1ms);
}

TEST(NetSim, DeliveryIsInTimeOrderWithTiesInInsertionOrder) {
    NetSim sim(*NetSimProfile::preset("lan"), 1);
    // Delivery times are set by hand here, so no jitter blurs the ties.
    sim.insert_sorted({T0 + 5ms, datagram(1), FROM});
    sim.insert_sorted({T0 + 2ms, datagram(2), FROM});
    sim.insert_sorted({T0 + 5ms, datagram(3), FROM});
    sim.insert_sorted({T0 + 2ms, datagram(4), FROM});

    EXPECT_FALSE(sim.pop_due(T0 + 1ms).has_value());
    std::vector<std::vector<std::uint8_t>> order;
    // A datagram due exactly at the given time counts as due. The two at 2 ms come out first as 2,
    // 4, then the two at 5 ms as 1, 3.
    while (auto d = sim.pop_due(T0 + 5ms)) {
        EXPECT_EQ(d->addr, FROM);
        order.push_back(d->bytes);
    }
    EXPECT_EQ(order, (std::vector{datagram(2), datagram(4), datagram(1), datagram(3)}));
}

TEST(NetSim, EnabledLine) {
    // The whole line is compared, so number formats count too: the round trip has no decimals,
    // jitter has one, loss rates have three, and the seed is plain hex without leading zeros.
    EXPECT_EQ(enabled_line(*NetSimProfile::preset("lan"), SERVER_DEFAULT_SEED),
              "Network conditioner enabled: profile=lan rtt=2ms jitter_sigma=0.2ms loss=0.000/0.000 "
              "seed=deadcafef00dbabe");
    EXPECT_EQ(enabled_line(*NetSimProfile::preset("mobile"), CLIENT_DEFAULT_SEED),
              "Network conditioner enabled: profile=mobile rtt=90ms jitter_sigma=30.0ms loss=0.010/0.400 "
              "seed=c0ffee12345678");
}

}  // namespace
}  // namespace game::net_sim
