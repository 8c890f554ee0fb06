/*
 * Keeps a sliding one-second record of traffic and turns it into the panel's figures. Recording
 * and reading both prune first, so the queues stay short and their sums and sizes are already
 * per-second rates.
 */
#include "client/net/net_stats.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace client {

void NetStats::prune(quarn::Instant now) {
    // Popping only from the front relies on entries being appended in time order. An entry exactly
    // one second old stays.
    const quarn::Instant cutoff = now - std::chrono::seconds(1);
    while (!sent_bytes.empty() && sent_bytes.front().first < cutoff) sent_bytes.pop_front();
    while (!recv_bytes.empty() && recv_bytes.front().first < cutoff) recv_bytes.pop_front();
    while (!snapshot_arrivals.empty() && snapshot_arrivals.front() < cutoff) snapshot_arrivals.pop_front();
}

void NetStats::record_sent(quarn::Instant now, std::uint64_t bytes) {
    prune(now);
    sent_bytes.emplace_back(now, bytes);
}

void NetStats::record_received(quarn::Instant now, std::uint64_t bytes, bool snapshot) {
    prune(now);
    recv_bytes.emplace_back(now, bytes);
    if (snapshot) snapshot_arrivals.push_back(now);
}

NetStatsSnapshot NetStats::snapshot(quarn::Instant now) {
    prune(now);
    NetStatsSnapshot s;
    std::uint64_t up = 0;
    for (const auto& [when, n] : sent_bytes) up += n;
    std::uint64_t down = 0;
    for (const auto& [when, n] : recv_bytes) down += n;
    s.up_bytes_per_sec = float(up);
    s.down_bytes_per_sec = float(down);
    s.packets_out_per_sec = float(sent_bytes.size());
    s.packets_in_per_sec = float(recv_bytes.size());
    s.snapshots_per_sec = float(snapshot_arrivals.size());
    const std::size_t arrivals = snapshot_arrivals.size();
    if (arrivals >= 3) {
        std::vector<double> gaps;
        gaps.reserve(arrivals - 1);
        for (std::size_t i = 1; i < arrivals; ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(snapshot_arrivals[i] - snapshot_arrivals[i - 1]).count());
        std::sort(gaps.begin(), gaps.end());
        const std::size_t n = gaps.size();
        // Jitter is the spread of the gaps without the lowest and highest tenth. 192 arrivals give
        // 191 gaps, so it is gaps[171] - gaps[19]; below 10 gaps nothing is trimmed.
        const std::size_t low = n / 10;
        const std::size_t high = std::min(n - 1, n / 10);
        if (low + high < n) s.jitter_ms = float(gaps[n - 1 - high] - gaps[low]);
    }
    // Loss is measured against 192 snapshots a second: 144 arrivals read as 25 %, more than 192 as
    // 0. Until a full second has been recorded it reads too high.
    s.snapshot_loss_pct = std::clamp((1.0f - float(arrivals) / 192.0f) * 100.0f, 0.0f, 100.0f);
    return s;
}

}  // namespace client
