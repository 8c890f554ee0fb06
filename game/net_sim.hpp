#pragma once
// Degrades received datagrams for testing play under poor networks: bursty
// two-state loss, base latency plus Gaussian jitter, extra delay that lets
// datagrams overtake each other, and duplicates. Everything random comes from
// one seeded generator, so the same seed and the same arrivals at the same
// instants give the same result. Applied on the receiving side only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/protocol/socket_addr.hpp"

namespace game::net_sim {

using Clock = std::chrono::steady_clock;

struct NetSimProfile {
    std::string_view name;
    float rtt_ms = 0.0f;           // half of it is the base one-way delay
    float jitter_sigma_ms = 0.0f;  // standard deviation of the jitter
    float loss_good = 0.0f;        // loss probability in the good state
    float loss_bad = 0.0f;         // loss probability in the bad state
    float p_g_to_b = 0.0f;         // per-datagram chance to turn bad
    float p_b_to_g = 0.0f;         // per-datagram chance to turn good
    float reorder = 0.0f;          // chance of an extra delay
    float dup = 0.0f;              // chance of a second delivery

    // Base preset by name, or none. Without a name, no simulator unless a drop
    // rate or latency is given (then "lan"). A drop rate makes loss uniform; a
    // one-way latency L sets rtt_ms to 2L. An unknown name stops the program
    // with "--net-sim: unknown profile '<name>'. Valid: lan, internet, wifi,
    // mobile, bad"; a drop rate or latency that is not finite stops it too.
    static std::optional<NetSimProfile> resolve_overrides(std::optional<std::string_view> profile_name,
                                                          std::optional<float> drop_rate,
                                                          std::optional<float> latency_ms);
    static std::optional<NetSimProfile> preset(std::string_view name);
};

inline constexpr NetSimProfile PRESETS[] = {
    {"lan", 2.0f, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {"internet", 40.0f, 3.0f, 0.001f, 0.15f, 0.003f, 0.25f, 0.002f, 0.0f},
    {"wifi", 70.0f, 12.0f, 0.003f, 0.25f, 0.008f, 0.22f, 0.008f, 0.001f},
    {"mobile", 90.0f, 30.0f, 0.01f, 0.4f, 0.015f, 0.18f, 0.015f, 0.002f},
    {"bad", 140.0f, 50.0f, 0.03f, 0.5f, 0.04f, 0.15f, 0.02f, 0.003f},
};

// Seeds used when none is configured.
inline constexpr std::uint64_t CLIENT_DEFAULT_SEED = 0xc0ffee12345678ull;
inline constexpr std::uint64_t SERVER_DEFAULT_SEED = 0xdeadcafef00dbabeull;

struct NetSimStats {
    std::uint64_t ingested = 0;
    std::uint64_t dropped = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
};

struct Scheduled {
    Clock::time_point deliver_at;
    std::vector<std::uint8_t> bytes;
    protocol::SocketAddr addr;
};

class NetSim {
public:
    // A seed of 0 is replaced by 0xdeadbeefcafebabe.
    NetSim(NetSimProfile profile, std::uint64_t seed);

    // Takes the datagram; drops it, schedules it once, or twice.
    void ingest(std::vector<std::uint8_t> bytes, const protocol::SocketAddr& from, Clock::time_point now);
    // The earliest pending datagram when it is due at now; call until none.
    std::optional<Scheduled> pop_due(Clock::time_point now);
    // Before the first entry due later than the new one; equal instants keep
    // their insertion order.
    void insert_sorted(Scheduled entry);

    const NetSimProfile& profile() const { return profile_; }
    const NetSimStats& stats() const { return stats_; }
    const std::deque<Scheduled>& pending() const { return pending_; }

private:
    std::uint64_t next_u64();
    float uniform();
    float gaussian();

    NetSimProfile profile_;
    std::uint64_t rng_state_;
    std::optional<float> gaussian_cache_;
    std::deque<Scheduled> pending_;
    bool in_bad_ = false;
    NetSimStats stats_;
};

// "Network conditioner enabled: profile=lan rtt=2ms jitter_sigma=0.2ms
// loss=0.000/0.000 seed=deadcafef00dbabe", the server's start-up line.
std::string enabled_line(const NetSimProfile& profile, std::uint64_t seed);

}  // namespace game::net_sim
