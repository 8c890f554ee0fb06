#pragma once
// The developer overlay panels as text, and the frame-time lows behind the
// performance panel. Pure functions of the game's state; the frame step
// puts the text into the HUD.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/core/held_input.hpp"
#include "client/core/vec_deque.hpp"
#include "client/net/net_stats.hpp"

namespace client::game_struct {
class Game;
}

namespace client::dev_panels {

// The panel's name, a space and a rule of "─" making it 34 characters wide.
std::string header(std::string_view name);

// The 1 % and 0.1 % lows (frames per second) of the frame durations in
// seconds; none with fewer than 10 samples.
struct FrameLows {
    float one_percent = 0.0f;
    float point_one_percent = 0.0f;
};
std::optional<FrameLows> frame_lows(std::span<const float> frame_times);

// The Net panel of a connection whose statistics were taken just now.
std::string net_panel(const NetStatsSnapshot& stats, std::uint32_t rtt_ms, const VecDeque<std::uint32_t>& ping_history,
                      std::uint32_t reconcile_snap_count);

// The active panel's text; none for DebugOverlay::None. The Net panel reads
// the connection's statistics (under their lock).
std::optional<std::string> panel_text(const game_struct::Game& game, DebugOverlay overlay);

}  // namespace client::dev_panels
