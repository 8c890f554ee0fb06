#pragma once
// One second of a connection's traffic and the network panel's figures.
#include <cstdint>
#include <deque>
#include <utility>

#include "engine/core/clock.hpp"

namespace client {

struct NetStatsSnapshot {
    float up_bytes_per_sec = 0.0f;
    float down_bytes_per_sec = 0.0f;
    float packets_out_per_sec = 0.0f;
    float packets_in_per_sec = 0.0f;
    float jitter_ms = 0.0f;
    float snapshot_loss_pct = 0.0f;
    float snapshots_per_sec = 0.0f;
};

struct NetStats {
    // Per datagram sent (resends too): when, and its encoded length.
    std::deque<std::pair<quarn::Instant, std::uint64_t>> sent_bytes;
    // Per server message decoded: when, and the datagram's length as received.
    std::deque<std::pair<quarn::Instant, std::uint64_t>> recv_bytes;
    // Per decoded GameState.
    std::deque<quarn::Instant> snapshot_arrivals;

    // Forgets what is more than a second older than now.
    void prune(quarn::Instant now);
    void record_sent(quarn::Instant now, std::uint64_t bytes);
    void record_received(quarn::Instant now, std::uint64_t bytes, bool snapshot);
    NetStatsSnapshot snapshot(quarn::Instant now);
};

}  // namespace client
