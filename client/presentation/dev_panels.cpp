// The developer overlay panels and the once-per-second frame statistics:
// the last steps of the presentation step.
#include "client/presentation/dev_panels.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/ui/hud/hud_text.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/renderer.hpp"
#include "foundation/log/log.hpp"
#include "stats/wall_clock.hpp"

namespace client::dev_panels {

namespace {

// Counted in characters as header() lays them out, not in bytes.
constexpr std::size_t HEADER_WIDTH = 34;
// One column on screen but three bytes in UTF-8, so the size() of a finished header is larger than
// its visible width.
constexpr std::string_view RULE = "─";
// The snapshot rate that net_panel treats as no loss. The server panel prints its own literal 192
// twice, so a change of rate has to touch both places.
constexpr float SNAPSHOTS_PER_SECOND = 192.0f;
constexpr float DEGREES = 57.29578f;

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// phase; the final return serves only values outside the listed ones.
std::string_view phase_name(GamePhase phase) {
    switch (phase) {
        case GamePhase::Warmup: return "WARMUP";
        case GamePhase::BuyPhase: return "BUY PHASE";
        case GamePhase::Playing: return "PLAYING";
        case GamePhase::RoundEnd:
        case GamePhase::MatchEnd: return "ROUND END";  // the match end arrives as a round end
    }
    return "ROUND END";
}

// Each label is four characters, "HIT " padded with a space, so that the text after it lines up
// from row to row.
std::string_view event_label(CombatEventType type) {
    switch (type) {
        case CombatEventType::Hit: return "HIT ";
        case CombatEventType::Received: return "RECV";
        case CombatEventType::Kill: return "KILL";
        case CombatEventType::Death: return "DEAD";
    }
    return "HIT ";
}

std::string combat_panel(const game_struct::Game& g) {
    // Divided as floats, 7 hits from 20 shots show as 35; before the first shot the figure is 0
    // instead of a division by zero.
    const float accuracy =
        g.session_shots_fired > 0 ? float(g.session_shots_hit) / float(g.session_shots_fired) * 100.0f : 0.0f;
    // A share of the hits, not of the shots: 2 headshots among 8 hits show as 25 however many
    // shots missed.
    const float headshots =
        g.session_shots_hit > 0 ? float(g.session_headshots) / float(g.session_shots_hit) * 100.0f : 0.0f;
    std::string text = fmt::format("{}\n Session: DMG {:.0f} ACC {:.0f}% HS {:.0f}%\n K/D {}/{} Shots: {}",
                                   header("COMBAT"), g.my_damage, accuracy, headshots, g.my_kills, g.my_deaths,
                                   g.session_shots_fired);
    if (g.combat_log.empty()) return text;
    text += "\n ─── Recent ───";
    std::size_t shown = 0;
    // Walks back from the end of the log, last entry first, for at most eight rows. The iterator
    // is decremented before it is read because end() names no element.
    for (auto it = g.combat_log.end(); it != g.combat_log.begin() && shown < 8; ++shown) {
        const CombatEvent& e = *--it;
        text += fmt::format("\n [{:.1f}s] {} {} {} {:.0f} {}", e.game_time, event_label(e.event_type),
                            e.other_player, e.weapon, e.damage, e.hit_zone);
    }
    return text;
}

// The figure labelled "var" is the standard deviation, in milliseconds like the mean: frames of 10
// ms and 20 ms give a mean of 15 and a deviation of 5. With no samples both stay 0.
std::string perf_panel(const game_struct::Game& g) {
    double mean = 0.0, deviation = 0.0;
    if (!g.frame_times.empty()) {
        for (const float t : g.frame_times) mean += t;
        mean /= double(g.frame_times.size());
        // Needs a second pass, since the squared distances are taken from the finished mean.
        double sq = 0.0;
        for (const float t : g.frame_times) sq += (t - mean) * (t - mean);
        deviation = std::sqrt(sq / double(g.frame_times.size()));
    }
    return fmt::format(
        "{}\n FPS: {:.0f} 1%: {:.0f} 0.1%: {:.0f}\n Frame time: {:.1f}ms var: {:.1f}ms\n phys ticks/frame: {}{}\n "
        "draws: {} tris: {}\n tex cache: {}{} geo: {} shd: {}\n {}",
        header("PERF"), g.current_fps, g.fps_1_low, g.fps_01_low, mean * 1000.0, deviation * 1000.0,
        g.perf_physics_ticks, g.perf_physics_ticks >= 20 ? " LATCHED!" : "", g.perf_draw_calls, g.perf_triangles,
        g.perf_texture_cache, g.perf_texture_cache > 200 ? " HIGH!" : "", g.perf_geometry_cache, g.perf_shader_cache,
        game_struct::Game::sparkline(g.frame_time_sparkline, 40));
}

std::string player_panel(const game_struct::Game& g) {
    const auto& s = g.player.state;
    const glm::vec3 v = s.velocity;
    // Being off the ground wins over crouching, so a player crouched in mid-air reads AIRBORNE.
    const char* state = !s.is_grounded ? "AIRBORNE" : s.is_crouching ? "CROUCHED" : "GROUNDED";
    // The speed is the length of the whole velocity, falling included: (3, -4, 0) shows 5.0. Yaw
    // and pitch are held in radians and turned into degrees only for display.
    return fmt::format(
        "{}\n pos: ({:.1f}, {:.1f}, {:.1f})\n vel: ({:.1f}, {:.1f}, {:.1f})\n speed: {:.1f}\n yaw: {:.1f}° pitch: "
        "{:.1f}°\n state: {}",
        header("PLAYER"), s.position.x, s.position.y, s.position.z, v.x, v.y, v.z, glm::length(v), s.yaw * DEGREES,
        s.pitch * DEGREES, state);
}

std::string server_panel(const game_struct::Game& g) {
    const float t = std::max(g.phase_timer, 0.0f);  // NaN counts as 0 too
    // Converting NaN or infinity to an integer is undefined, so both become 0 here; std::max alone
    // passes a NaN first argument through. The fraction is cut off: 95.7 becomes 95 and prints as
    // 1:35.
    const auto seconds = static_cast<std::uint64_t>(std::isfinite(t) ? t : 0.0f);
    // Both rates are fixed text, while the Net panel shows the measured snapshot rate. The + 1
    // counts the local player beside the remote ones.
    return fmt::format(
        "{}\n addr: {}\n tickrate: {} snaprate: {}\n players: {}\n phase: {} round: {}\n time: {}:{:02}\n client "
        "tick: {}",
        header("SERVER"), g.config.server_addr, 192, 192, g.remote_players.size() + 1, phase_name(g.game_phase),
        g.round_number, seconds / 60, seconds % 60, g.game_tick);
}

std::string input_panel(const game_struct::Game& g) {
    const auto& in = g.input;
    // The order here is the order on the panel: with forward and right held the line reads "[W]
    // [D]".
    const std::pair<bool, std::string_view> keys[] = {
        {in.forward, "[W]"}, {in.backward, "[S]"},     {in.left, "[A]"},   {in.right, "[D]"},
        {in.jump, "[SPACE]"}, {in.crouch, "[CTRL]"}, {in.reload, "[R]"}, {in.use_key, "[E]"},
    };
    std::string held;
    for (const auto& [down, label] : keys) {
        if (!down) continue;
        if (!held.empty()) held += ' ';
        held += label;
    }
    if (held.empty()) held = "none";
    return fmt::format("{}\n keys: {}\n mouse Δ: ({:.1f}, {:.1f})\n fire: {} reload: {}", header("INPUT"), held,
                       in.mouse_delta.x, in.mouse_delta.y, in.fire ? "ON" : "OFF", in.reload ? "ON" : "OFF");
}

}  // namespace

// The width is worked out from the name's bytes, so it holds for ASCII names. "PERF" and its space
// take 5 columns and 29 rule characters fill the rest; a name of 33 bytes or more gets no rule at
// all.
std::string header(std::string_view name) {
    std::string out(name);
    out += ' ';
    for (std::size_t i = name.size() + 1; i < HEADER_WIDTH; ++i) out += RULE;
    return out;
}

// Sorts a copy with the slowest frames first, leaving the caller's samples in their order, then
// averages the durations at the front and inverts that average. With 300 samples whose slowest are
// 25, 20 and 15 ms, the 1 % low averages 20 ms, giving 50 fps, and the 0.1 % low takes the 25 ms
// frame alone, giving 40 fps.
std::optional<FrameLows> frame_lows(std::span<const float> frame_times) {
    const std::size_t n = frame_times.size();
    if (n < 10) return std::nullopt;
    std::vector<float> sorted(frame_times.begin(), frame_times.end());
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    const auto low = [&](std::size_t count) {
        double sum = 0.0;
        for (std::size_t i = 0; i < count; ++i) sum += sorted[i];
        return float(1.0 / (sum / double(count)));
    };
    // Integer division gives 0 for short histories, so at least one frame is always used; below
    // 200 samples the 1 % low is simply the slowest frame.
    return FrameLows{low(std::max<std::size_t>(n / 100, 1)), low(std::max<std::size_t>(n / 1000, 1))};
}

std::string net_panel(const NetStatsSnapshot& stats, std::uint32_t rtt_ms, const VecDeque<std::uint32_t>& ping_history,
                      std::uint32_t reconcile_snap_count) {
    // These zeros are what an empty history prints. The minimum is raised to the largest value
    // only once there is a sample to lower it again.
    std::uint32_t lo = 0, hi = 0;
    std::uint64_t avg = 0;
    VecDeque<float> pings;
    pings.reserve(ping_history.size());
    if (!ping_history.empty()) {
        lo = std::numeric_limits<std::uint32_t>::max();
        // 64 bits wide, so that adding many 32-bit pings does not wrap.
        std::uint64_t sum = 0;
        for (const std::uint32_t p : ping_history) {
            lo = std::min(lo, p);
            hi = std::max(hi, p);
            sum += p;
            pings.push_back(float(p));
        }
        avg = sum / ping_history.size();
    }
    // An estimate from the shortfall in snapshots, not a count of lost packets: 144 per second
    // against 192 gives 25 %. A rate above 192 would come out negative and is held at 0.
    const float loss = std::min(std::max(1.0f - stats.snapshots_per_sec / SNAPSHOTS_PER_SECOND, 0.0f) * 100.0f, 100.0f);
    return fmt::format(
        "{}\n RTT: {}ms min:{} avg:{} max:{}\n jitter: {:.1f}ms loss: {:.1f}%\n ↑ {:.1f} KiB/s {:.0f} pkt/s\n ↓ "
        "{:.1f} KiB/s {:.0f} pkt/s\n snap: {:.0f}/s reconcile: {}\n {} ping",
        header("NET"), rtt_ms, lo, avg, hi, stats.jitter_ms, loss, stats.up_bytes_per_sec / 1024.0f,
        stats.packets_out_per_sec, stats.down_bytes_per_sec / 1024.0f, stats.packets_in_per_sec,
        stats.snapshots_per_sec, reconcile_snap_count, game_struct::Game::sparkline(pings, 30));
}

std::optional<std::string> panel_text(const game_struct::Game& g, DebugOverlay overlay) {
    switch (overlay) {
        case DebugOverlay::None: return std::nullopt;
        case DebugOverlay::Net:
            if (!g.network) return header("NET") + "\n not connected";
            return net_panel(g.network->stats_snapshot(), g.current_ping_ms, g.ping_history, g.reconcile_snap_count);
        case DebugOverlay::Combat: return combat_panel(g);
        case DebugOverlay::Perf: return perf_panel(g);
        case DebugOverlay::Player: return player_panel(g);
        case DebugOverlay::Server: return server_panel(g);
        case DebugOverlay::Input: return input_panel(g);
    }
    return std::nullopt;
}

}  // namespace client::dev_panels

namespace client::game_struct {

namespace {
constexpr std::string_view LOG_DEV_PANELS = "client::game_tick";
}

// Measures over windows of at least one second of clock time. It counts its own calls in
// update_count, but only reads and resets fps_frame_count and update_ns_accum.
void Game::update_frame_statistics(float dt) {
    update_count += 1;
    const Instant now = services.clock->now();
    if (!fps_wall_clock) fps_wall_clock = now;
    const double elapsed = std::chrono::duration<double>(now - *fps_wall_clock).count();
    if (elapsed >= 1.0) {
        // Divided by the time that really passed, since a window closes on the first call past one
        // second: 150 frames in 1.25 s are 120 fps.
        current_fps = float(fps_frame_count / elapsed);
        const double updates = update_count / elapsed;
        // With too few samples the previous lows stay in place and are logged again.
        if (const auto lows = dev_panels::frame_lows(frame_times)) {
            fps_1_low = lows->one_percent;
            fps_01_low = lows->point_one_percent;
        }
        const double update_ms = double(update_ns_accum) / 1e6;
        // The part of the window spent outside the measured updates, held at 0 should the measured
        // time exceed the window.
        const double other_ms = std::max(elapsed * 1000.0 - update_ms, 0.0);
        quarn::log::info(LOG_DEV_PANELS,
                         "[FPS] updates/sec={:.0f} renders/sec={:.0f} 1%={:.0f} 0.1%={:.0f} wall={:.3f}s "
                         "update_ms={:.0f} other_ms={:.0f}",
                         updates, current_fps, fps_1_low, fps_01_low, elapsed, update_ms, other_ms);
        update_count = 0;
        fps_timer = 0.0f;
        fps_frame_count = 0;
        update_ns_accum = 0;
        // The next window starts at the same instant this one ended, so no time falls between
        // them.
        fps_wall_clock = now;
    } else {
        fps_timer += dt;
    }

    ping_send_timer += dt;
    if (ping_send_timer >= 1.0f) {
        // Restarts from zero and drops any excess, so one long frame sends one ping, not several.
        // The timer also runs while there is no connection.
        ping_send_timer = 0.0f;
        if (network) {
            const auto since_epoch = services.wall_clock->now().time_since_epoch();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
            // A clock before the epoch is sent as 0 rather than wrapping to a huge unsigned value.
            // The round trip is capped before it is narrowed to 16 bits, where 70000 would
            // otherwise arrive as 4464.
            network->send(messages::ClientMessage::Ping{ms > 0 ? std::uint64_t(ms) : 0u,
                                                        std::uint16_t(std::min<std::uint32_t>(current_ping_ms, 65535))});
        }
    }
}

void Game::copy_renderer_statistics(quarn::PluginContext& context) {
    const quarn::InitializedGraphicsContext* graphics = context.graphics_context.initialized();
    // Without a renderer the last copied figures stay on the panel.
    if (!graphics || !graphics->renderer) return;
    const quarn::RendererStatistics& s = graphics->renderer->statistics;
    perf_texture_cache = s.texture_cache_size;
    perf_geometry_cache = s.geometry_cache_size;
    perf_shader_cache = s.shader_cache_size;
    perf_draw_calls = s.geometry.draw_calls;
    perf_triangles = s.geometry.triangles;
}

void Game::update_debug_overlay(quarn::PluginContext& context) {
    // Visibility is touched only after a change, and before the early return below, because
    // switching to None must still hide both elements. The text is rewritten on each call while a
    // panel is active.
    if (overlay_dirty) {
        quarn::UiContext& ui = ui_access::first_user_interface(context.user_interfaces);
        const bool visible = active_overlay != DebugOverlay::None;
        if (overlay_bg.is_some()) ui::hud::hud_set_visibility(ui, hud_text_shadows, overlay_bg, visible);
        if (overlay_text.is_some()) ui::hud::hud_set_visibility(ui, hud_text_shadows, overlay_text, visible);
        overlay_dirty = false;
    }
    if (active_overlay == DebugOverlay::None || overlay_text.is_none()) return;
    const std::optional<std::string> text = dev_panels::panel_text(*this, active_overlay);
    if (!text) return;
    quarn::UiContext& ui = ui_access::first_user_interface(context.user_interfaces);
    ui::hud::hud_set_text(ui, hud_text_shadows, overlay_text, *text);
}

// Scales by the lowest and highest of all samples but draws only the last `width` of them, so an
// old spike outside the drawn part still flattens the bars.
std::string Game::sparkline(const VecDeque<float>& samples, std::size_t width) {
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
    for (const float s : samples) {
        if (std::isnan(s)) continue;
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    std::string out;
    if (lo > hi) return out;  // empty, or every sample NaN
    // The floor keeps a flat series from dividing by zero; it is drawn as a row of lowest bars.
    const float range = std::max(hi - lo, 0.001f);
    const std::size_t first = samples.size() > width ? samples.size() - width : 0;
    for (std::size_t i = first; i < samples.size(); ++i) {
        const float x = (samples[i] - lo) / range * 7.0f;
        // Eight bar heights: between 10 and 20, a sample of 16 gives 4.2, so index 4. A NaN sample
        // draws the lowest bar and keeps its place in the row. The inner clamp keeps the value
        // within what lround can represent.
        const long index = std::isnan(x) ? 0 : std::clamp(std::lround(std::clamp(x, -1.0f, 8.0f)), 0L, 7L);
        // U+2581 + index in UTF-8.
        out += "\xE2\x96";
        out += char(0x81 + index);
    }
    return out;
}

}  // namespace client::game_struct
