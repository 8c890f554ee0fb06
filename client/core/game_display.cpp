/*
 * Turns the player's display settings and the way the client is being run into a fullscreen
 * request, renderer settings and a drawing interval. Once the graphics context exists, the game
 * builds the full-quality settings, cuts them down for a window nobody watches, and hands the
 * result to the renderer. Whether the run saves pictures decides how far that cut goes and whether
 * frames may be skipped. The fullscreen choice is separate: it takes a window and the wanted mode,
 * and returns a request for the caller to apply.
 */
#include "client/core/game_display.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>

#include "client/core/game_struct.hpp"
#include "client/test_input/sim_clock.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/renderer/quality_settings.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace game_display {
namespace {

constexpr std::string_view LOG_GAME_DISPLAY = "client::game_display";

// Empty both when no index is given and when the index is past the end, so a setting saved with
// more monitors attached is tolerated. With two monitors, index 1 gives the second and index 2
// gives nothing.
std::optional<quarn::Monitor> indexed_monitor(const quarn::Window& window, std::optional<std::uint32_t> index) {
    if (!index) return std::nullopt;
    auto monitors = window.available_monitors();
    if (*index >= monitors.size()) return std::nullopt;
    return monitors[*index];
}

// A Rust-style quoted string: backslashes and quotes escaped.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // The backslash goes in before the character it escapes, so a"b comes out as "a\"b".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Windowed and Borderless return from the switch and ignore the wanted size; only Exclusive goes
// on to the mode search below.
std::optional<quarn::Fullscreen> desired_fullscreen(const quarn::Window& window, WindowMode window_mode,
                                                    std::optional<std::uint32_t> monitor_index, std::uint32_t width,
                                                    std::uint32_t height) {
    switch (window_mode) {
        case WindowMode::Windowed: return std::nullopt;
        case WindowMode::Borderless:
            return quarn::Fullscreen{quarn::Fullscreen::Borderless{indexed_monitor(window, monitor_index)}};
        case WindowMode::Exclusive: break;
    }
    std::optional<quarn::Monitor> monitor = indexed_monitor(window, monitor_index);
    // This can still come back empty. The mode list then stays empty too and the stop below fires,
    // which is why the log line further down may use the monitor without another check.
    if (!monitor) monitor = window.nearest_monitor();
    std::vector<quarn::VideoMode> modes;
    if (monitor) {
        for (auto& m : window.video_modes(*monitor)) {
            // Modes equal in size, refresh rate and depth count as one, so the list holds distinct
            // entries before it is sorted.
            const bool seen = std::any_of(modes.begin(), modes.end(), [&](const quarn::VideoMode& o) {
                return o.width == m.width && o.height == m.height &&
                       o.refresh_rate_millihertz == m.refresh_rate_millihertz && o.bit_depth == m.bit_depth;
            });
            if (!seen) modes.push_back(m);
        }
    }
    if (modes.empty()) quarn::stop("monitor reports no video modes — Exclusive fullscreen requires at least one mode");
    // The operands are swapped, so this sorts from largest to smallest. The order matters only for
    // full ties: with 1000x800 wanted, 1100x800 and 900x800 are both 100 away, and at equal
    // refresh rate and depth the later one, 900x800, is chosen.
    std::stable_sort(modes.begin(), modes.end(), [](const quarn::VideoMode& a, const quarn::VideoMode& b) {
        return std::tie(b.width, b.height, b.refresh_rate_millihertz, b.bit_depth) <
               std::tie(a.width, a.height, a.refresh_rate_millihertz, a.bit_depth);
    });
    // Width and height differences are added. The sizes are unsigned, so they are widened to
    // signed 64-bit first; otherwise 1280 minus 1920 would wrap instead of giving -640.
    const auto distance = [&](const quarn::VideoMode& m) {
        return std::llabs(std::int64_t(m.width) - std::int64_t(width)) +
               std::llabs(std::int64_t(m.height) - std::int64_t(height));
    };
    // Smallest distance, then highest refresh rate, then highest depth; on a
    // full tie the later mode in the visiting order wins.
    const quarn::VideoMode* best = &modes.front();
    for (const auto& m : modes) {
        // The distance is negated so that a larger key is better in every place. With 1920x1080
        // wanted, 1920x1080 at 60000 mHz has a key starting at 0 and beats 1920x1200 at 144000
        // mHz, whose key starts at -120.
        const auto key = std::make_tuple(-distance(m), m.refresh_rate_millihertz, m.bit_depth);
        const auto best_key = std::make_tuple(-distance(*best), best->refresh_rate_millihertz, best->bit_depth);
        if (key >= best_key) best = &m;
    }
    quarn::log::info(LOG_GAME_DISPLAY, "Exclusive fullscreen: monitor={} mode={}x{} @ {} mHz {}-bit (requested {}x{})",
                     quoted_text(monitor->name.value_or("unnamed")), best->width, best->height,
                     best->refresh_rate_millihertz, best->bit_depth, width, height);
    return quarn::Fullscreen{quarn::Fullscreen::Exclusive{*best}};
}

// Only anti-aliasing follows the player's settings here. Fields not assigned, such as the
// environment convolution size, keep the defaults of the settings type.
quarn::QualitySettings quality_settings(bool fxaa) {
    quarn::QualitySettings q;
    q.point_shadow_map_size = 2048;
    q.spot_shadow_map_size = 2048;
    q.csm_shadow_map_size = 2048;
    q.point_shadows_enabled = true;
    q.spot_shadows_enabled = true;
    q.csm_enabled = true;
    q.point_shadow_precision = quarn::ShadowMapPrecision::Full;
    q.spot_shadow_precision = quarn::ShadowMapPrecision::Full;
    q.csm_precision = quarn::ShadowMapPrecision::Full;
    q.point_soft_shadows = true;
    q.spot_soft_shadows = true;
    q.csm_soft_shadows = true;
    q.point_shadow_distance = 20.0f;
    q.point_shadow_fade_range = 1.0f;
    q.spot_shadow_distance = 20.0f;
    q.spot_shadow_fade_range = 1.0f;
    q.ssao_enabled = false;
    q.ssao_radius = 0.5f;
    q.light_scatter_enabled = false;
    q.parallax_mapping_enabled = false;
    q.occlusion_culling_enabled = false;
    q.light_occlusion_culling_enabled = false;
    q.fxaa_enabled = fxaa;
    return q;
}

quarn::QualitySettings unwatched_window_quality(quarn::QualitySettings q, bool takes_pictures) {
    // These are caps, not assignments: 2048 drops to 256, while a size already below the cap is
    // kept.
    q.point_shadow_map_size = std::min<std::uint64_t>(q.point_shadow_map_size, 256);
    q.spot_shadow_map_size = std::min<std::uint64_t>(q.spot_shadow_map_size, 256);
    q.csm_shadow_map_size = std::min<std::uint64_t>(q.csm_shadow_map_size, 512);
    // A run that saves pictures keeps its shadows and the player's anti-aliasing choice, with only
    // the shadow maps made smaller.
    if (!takes_pictures) {
        // The sky's 512-texel reflection cube took a client two seconds
        // of CPU to prefilter at its first frame.
        q.environment_convolution_size = 32;
        q.csm_enabled = false;
        q.point_shadows_enabled = false;
        q.spot_shadows_enabled = false;
        q.fxaa_enabled = false;
    }
    return q;
}

std::chrono::nanoseconds unwatched_drawn_frame_interval(bool injected_background_window, bool takes_pictures) {
    if (!injected_background_window || takes_pictures) return std::chrono::nanoseconds(0);
    return std::chrono::seconds(1);
}

}  // namespace game_display

namespace game_struct {
namespace {

// Screenshots are the one place a scripted run's frames are looked at.
bool takes_pictures(const Game& game) {
    if (game.config.screenshot_interval > 0.0f) return true;
    // A game without a test player or a scenario has no scripted frames to search, so only the
    // interval above can make it take pictures.
    if (!game.test_player || !game.test_player->scenario) return false;
    const auto& frames = game.test_player->scenario->frames;
    return std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f.screenshot.has_value(); });
}

}  // namespace

quarn::GameResult Game::on_graphics_context_initialized(quarn::PluginContext& context) {
    quarn::log::info("client", "Graphics context initialized");
    if (auto* graphics = context.graphics_context.initialized()) {
        quarn::QualitySettings q = game_display::quality_settings(settings.fxaa);
        // An injected clock alone is enough for the reduced quality, but the drawing interval
        // below also needs a background window. A scripted background run on the real clock
        // therefore gets cheaper shadows and still draws every frame.
        if ((config.background_window && config.test_scenario) || test_input::on_injected_clock())
            q = game_display::unwatched_window_quality(q, takes_pictures(*this));
        if (graphics->renderer) (void)graphics->renderer->set_quality_settings(q);
        graphics->drawn_frame_interval = game_display::unwatched_drawn_frame_interval(
            config.background_window && test_input::on_injected_clock(), takes_pictures(*this));
        quarn::log::info("client",
                         "Renderer: SSAO off, light scatter off, point/spot shadows ON, CSM ON, HDR on, FXAA {}",
                         settings.fxaa ? "on" : "off");
        const quarn::PhysicalSize size = graphics->window->inner_size();
        // The sign-on screens write their text through the first user interface in this same pool.
        context.user_interfaces.spawn(quarn::UiContext(glm::vec2(float(size.width), float(size.height))));
        quarn::log::info("client", "Created UserInterface with size {}x{}", size.width, size.height);
    }
    initialized = true;
    return {};
}

}  // namespace game_struct
}  // namespace client
