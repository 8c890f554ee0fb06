#pragma once
// Warnings that a client can trigger over and over (rate limit, refused
// shots) are written at most once per player per second, so that no client
// can flood the log.
#include <chrono>
#include <unordered_map>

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

}  // namespace server
