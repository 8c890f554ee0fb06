#pragma once
// Warnings that a client can trigger over and over (rate limit, refused
// shots) are written at most once per player per second, so that no client
// can flood the log.
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/core/clock.hpp"
#include "game/player_id.hpp"

namespace server {

class WarnLimiter {
public:
    static constexpr std::chrono::seconds INTERVAL{1};

    // True when this player's warning may be written now; then it is
    // counted as written.
    bool allow(game::PlayerId player, quarn::Instant now) {
        auto [it, fresh] = last_.try_emplace(player, now);
        if (fresh) return true;
        if (now - it->second < INTERVAL) return false;
        it->second = now;
        return true;
    }
    void forget(game::PlayerId player) { last_.erase(player); }

private:
    std::unordered_map<game::PlayerId, quarn::Instant> last_;
};

// Warnings that callers without a client trigger, from as many addresses as
// they like: one line a second for all of them together, so that no flood
// of strangers can fill the log, and each line tells how many were held
// back since the one before.
class CountingWarnLimiter {
public:
    // When a warning may be written now: how many were held back since the
    // last one written. None when this one is held back (and counted).
    std::optional<std::uint64_t> allow(quarn::Instant now) {
        if (last_ && now - *last_ < WarnLimiter::INTERVAL) {
            ++held_back_;
            return std::nullopt;
        }
        last_ = now;
        return std::exchange(held_back_, 0);
    }

private:
    std::optional<quarn::Instant> last_;
    std::uint64_t held_back_ = 0;
};

}  // namespace server
