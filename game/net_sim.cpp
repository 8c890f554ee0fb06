/*
 * Simulates a poor network on incoming datagrams. A profile comes from a preset, with optional
 * overrides; ingest then draws random numbers to drop, delay or duplicate each datagram and queues
 * the survivors by delivery time, from which pop_due releases them. The loss state, the generator
 * and the cached Gaussian value carry over between datagrams, so the order of the draws is part of
 * the result for a given seed.
 */
#include "game/net_sim.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "foundation/log/fatal.hpp"
#include "foundation/util/seed_mix.hpp"
#include "game/float_text.hpp"

namespace game::net_sim {
namespace {

constexpr std::uint64_t ZERO_SEED_REPLACEMENT = 0xdeadbeefcafebabeull;

// Rounded to the nanosecond; capped at a year so that an absurd latency
// cannot overflow the clock.
Clock::duration ms_to_duration(float ms) {
    float seconds = ms * 0.001f;
    double ns = std::round(static_cast<double>(seconds) * 1e9);
    ns = std::clamp(ns, 0.0, 365.0 * 86400.0 * 1e9);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
}

void require_finite(const char* option, std::optional<float> v) {
    if (v && !std::isfinite(*v)) quarn::stop(fmt::format("{}: not a finite number: {}", option, display_f32(*v)));
}

}  // namespace

std::optional<NetSimProfile> NetSimProfile::preset(std::string_view name) {
    for (const auto& p : PRESETS) {
        if (p.name == name) return p;
    }
    return std::nullopt;
}

std::optional<NetSimProfile> NetSimProfile::resolve_overrides(std::optional<std::string_view> profile_name,
                                                               std::optional<float> drop_rate,
                                                               std::optional<float> latency_ms) {
    NetSimProfile base;
    if (profile_name) {
        auto p = preset(*profile_name);
        if (!p) {
            quarn::stop(fmt::format("--net-sim: unknown profile '{}'. Valid: lan, internet, wifi, mobile, bad",
                                    *profile_name));
        }
        base = *p;
    } else {
        if (!drop_rate && !latency_ms) return std::nullopt;
        // An override without a profile name still needs values for the other fields.
        base = *preset("lan");
    }
    require_finite("--net-drop", drop_rate);
    require_finite("--net-latency-ms", latency_ms);
    if (drop_rate) {
        // Equal loss in both states makes the state irrelevant, and with a zero chance to turn bad
        // the simulator also stays in the good state it starts in.
        base.loss_good = *drop_rate;
        base.loss_bad = *drop_rate;
        base.p_g_to_b = 0.0f;
        base.p_b_to_g = 1.0f;
    }
    // ingest halves rtt_ms again, so a latency of 50 is stored as 100 and delays by 50 ms.
    if (latency_ms) base.rtt_ms = 2.0f * *latency_ms;
    return base;
}

NetSim::NetSim(NetSimProfile profile, std::uint64_t seed)
    : profile_(profile), rng_state_(seed == 0 ? ZERO_SEED_REPLACEMENT : seed) {}

std::uint64_t NetSim::next_u64() { return quarn::splitmix64(rng_state_); }

// The shift keeps the top 24 bits, which a float holds exactly, and the factor is 1/2^24. The
// result lies in [0, 1), so a probability of 1 always passes a "less than" test and 0 never does.
float NetSim::uniform() { return static_cast<float>(next_u64() >> 40) * (1.0f / 16777216.0f); }

// Box-Muller: two uniform draws give two independent normal values. The sine one is returned now
// and the cosine one is cached, so every second call draws nothing.
float NetSim::gaussian() {
    if (gaussian_cache_) {
        float g = *gaussian_cache_;
        gaussian_cache_.reset();
        return g;
    }
    float u1 = uniform();
    float u2 = uniform();
    // The logarithm of 0 is infinite, so a zero u1 is replaced by the next draw.
    while (u1 == 0.0f) {
        u1 = u2;
        u2 = uniform();
    }
    float r = std::sqrt(-2.0f * std::log(u1));
    float theta = 6.2831855f * u2;
    gaussian_cache_ = r * std::cos(theta);
    return r * std::sin(theta);
}

void NetSim::ingest(std::vector<std::uint8_t> bytes, const protocol::SocketAddr& from, Clock::time_point now) {
    stats_.ingested += 1;
    // Both values are drawn before the loss decision, so a dropped datagram also advances the loss
    // state.
    float u_loss = uniform();
    float u_state = uniform();
    // Loss is judged by the state before this datagram's transition; a change takes effect from
    // the next one.
    float loss = in_bad_ ? profile_.loss_bad : profile_.loss_good;
    float transition = in_bad_ ? profile_.p_b_to_g : profile_.p_g_to_b;
    if (u_state < transition) in_bad_ = !in_bad_;
    if (u_loss < loss) {
        stats_.dropped += 1;
        return;
    }

    float g1 = gaussian();
    float u_reorder = uniform();
    // fmax, not std::max: a NaN half-rtt yields 0 rather than NaN.
    float delay_ms = std::fmax(profile_.rtt_ms / 2.0f, 0.0f) + std::fabs(g1 * profile_.jitter_sigma_ms);
    if (u_reorder < profile_.reorder) {
        float g2 = gaussian();
        // The absolute value means reordering only adds delay: with a sigma of 12 and g2 = -0.5 it
        // is 12 ms. Later datagrams can then overtake this one.
        delay_ms += std::fabs(g2 * profile_.jitter_sigma_ms * 2.0f);
        stats_.reordered += 1;
    }
    Clock::time_point deliver_at = now + ms_to_duration(delay_ms);

    float u_dup = uniform();
    if (u_dup < profile_.dup) {
        float g3 = gaussian();
        // The copy is timed from the original's delivery and is never due before it. It must be
        // queued first, while bytes still holds the data that the last line moves away.
        Clock::time_point copy_at = deliver_at + ms_to_duration(std::fabs(profile_.jitter_sigma_ms * g3));
        insert_sorted(Scheduled{copy_at, bytes, from});
        stats_.duplicated += 1;
    }
    insert_sorted(Scheduled{deliver_at, std::move(bytes), from});
}

void NetSim::insert_sorted(Scheduled entry) {
    // upper_bound finds the place after entries with an equal time, which keeps ties in insertion
    // order and the earliest entry at the front, where pop_due looks.
    auto it = std::upper_bound(pending_.begin(), pending_.end(), entry.deliver_at,
                               [](Clock::time_point t, const Scheduled& s) { return t < s.deliver_at; });
    pending_.insert(it, std::move(entry));
}

std::optional<Scheduled> NetSim::pop_due(Clock::time_point now) {
    if (pending_.empty() || pending_.front().deliver_at > now) return std::nullopt;
    Scheduled s = std::move(pending_.front());
    pending_.pop_front();
    return s;
}

std::string enabled_line(const NetSimProfile& profile, std::uint64_t seed) {
    return fmt::format("Network conditioner enabled: profile={} rtt={}ms jitter_sigma={:.1f}ms loss={:.3f}/{:.3f} seed={:x}",
                       profile.name, display_f32(profile.rtt_ms), profile.jitter_sigma_ms, profile.loss_good,
                       profile.loss_bad, seed);
}

}  // namespace game::net_sim
