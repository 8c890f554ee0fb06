// The fixed-step update: voice, shader reload, resends, the client clock,
// the timed exit, the cursor, the state machine and the step report.
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "client/audio/output_device.hpp"
#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/util/exit_process.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/scene_container.hpp"
#include "foundation/material/material.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/log/log_file.hpp"

namespace client::game_struct {
namespace {

using game::protocol::messages::ClientMessage;
using std::chrono::duration_cast;
using std::chrono::nanoseconds;

float millis(nanoseconds d) { return quarn::as_secs_f32(d) * 1000.0f; }

}  // namespace

void Game::set_foliage_sway_time() {
    for (auto& material : foliage_materials) {
        if (auto m = material.data()) (void)m->set_property("properties", "swayTime", quarn::MaterialValue(elapsed_time));
    }
}

quarn::GameResult Game::update(quarn::PluginContext& context) {
    if (!initialized) return {};
    const quarn::Instant t0 = services.clock->now();
    quarn::Window* window = nullptr;
    if (auto* graphics = context.graphics_context.initialized()) window = graphics->window.get();

    // 1: voice, and the mix a no-sound run paces itself.
    voice_send_step(scene.is_none() ? nullptr : context.scenes.try_get(scene));
    if (audio_output) audio::output_device::pump(*audio_output, t0);
    // 2: shader hot reload.
    if (shader_watcher && *shader_watcher && (*shader_watcher)->take_pending()) {
        const quarn::Instant started = services.clock->now();
        const auto [custom, map_default] = reload_shaders();
        quarn::log::info("client", "SHADER_WATCH: file change → reloaded {} custom + {} map_default in {:.1f} ms", custom,
                         map_default, millis(quarn::elapsed_since(started, services.clock->now())));
    }
    // 3: reliable resends.
    if (network) network->tick_resends(context.dt);
    // 4: the client clock.
    elapsed_time += context.dt;
    // 5: foliage sway; a hidden window's is set before each frame it draws.
    if (!unseen_window) set_foliage_sway_time();
    // 6: timed exit, on the client clock; a scripted run that lost its
    // server is judged at once.
    if (config.exit_after && elapsed_time >= *config.exit_after) {
        quarn::log::info("client", "Auto-exit after {} seconds", *config.exit_after);
        end_test_process(exit_after_status());
        return {};
    }
    if (end_scripted_run_if_connection_lost()) return {};
    // 7: keep the cursor centred for mouse look.
    if (cursor_grabbed && !tab_cursor_unlocked && game_state == GameState::Playing && !config.test_scenario &&
        !config.background_window && window) {
        const quarn::PhysicalSize size = window->inner_size();
        if (size.width != 0 && size.height != 0)
            (void)window->set_cursor_position(quarn::PhysicalPosition{std::int32_t(std::lround(size.width * 0.5)),
                                                                      std::int32_t(std::lround(size.height * 0.5))});
    }
    // 8: a grab asked for by the menu's resume.
    if (pending_cursor_grab_for_gameplay) {
        pending_cursor_grab_for_gameplay = false;
        if (game_state == GameState::Playing) {
            auto& ui = ui_access::first_user_interface(context.user_interfaces);
            for (auto widget : {menu_text, menu_background, menu_title, menu_version})
                if (!widget.is_none()) ui_access::set_visible(ui, widget, false);
            if (!config.test_scenario && !config.background_window && window) grab_cursor(*window);
        }
    }
    // 9: the state machine.
    switch (game_state) {
        case GameState::MainMenu:
        case GameState::SettingsMenu:
        case GameState::CrosshairEditor:
        case GameState::ServerBrowser:
            if (network) game_update(context);
            update_menu_state_and_display(context);
            break;
        case GameState::Handshaking: tick_handshaking(context); break;
        case GameState::LoadingMap: tick_map_loading(context); break;
        case GameState::JoiningGame: tick_joining_game(context); break;
        case GameState::Playing: game_update(context); break;
    }
    dump_state_each_second();
    // 10-11: crosshair and probe capture.
    refresh_crosshair_widget(context);
    tick_capture_ibl(context);
    // 12: the debug chrome ball, once.
    if (config.debug_ibl && debug_ibl_balls.empty()) {
        if (scene.is_none()) {
            if (frame_count % 120 == 0) quarn::log::info("client::game_misc", "DEBUG_IBL: waiting for scene to come up...");
        } else if (camera.is_none()) {
            if (frame_count % 120 == 0)
                quarn::log::info("client::game_misc", "DEBUG_IBL: scene up but camera handle is NONE...");
        } else {
            spawn_debug_ibl_ball(context.scenes[scene]);
        }
    }
    // 13: redraw; a background window at most about 60 times a second, an
    // idle menu when its look changes.
    if (window) request_menu_frames(context, *window);
    if (window && !context.graphics_context.initialized()->frames_on_request) {
        const quarn::Instant now = services.clock->now();
        bool skip = false;
        if (config.background_window) {
            if (last_redraw_request && quarn::elapsed_since(*last_redraw_request, now) < std::chrono::milliseconds(16))
                skip = true;
            else
                last_redraw_request = now;
        }
        if (!skip) window->request_redraw();
    }
    // 14: slow steps.
    const quarn::Instant now = services.clock->now();
    const nanoseconds spent = quarn::elapsed_since(t0, now);
    update_ns_accum += U128(spent.count());
    report_slow_step(spent, last_update_wall ? quarn::elapsed_since(*last_update_wall, now) : nanoseconds(0));
    last_update_wall = now;
    return {};
}

void Game::report_slow_step(nanoseconds update_time, nanoseconds gap) {
    const float u = millis(update_time);
    const float g = millis(gap);
    const bool slow = u > 50.0f || g > 50.0f;
    // The file gets every line; a filtered terminal the first of a slow
    // spell and the report's tallies.
    const bool on_terminal = slow_frame_report.frame(services.clock->now(), slow ? std::optional(std::max(g, u)) : std::nullopt);
    if (!slow) return;
    const auto& p = player.state.position;
    const std::string line = fmt::format("[SLOW_FRAME] gap={:.1f}ms update={:.1f}ms tick={} pos=({:+.2f},{:+.2f},{:+.2f})",
                                         g, u, game_tick, p.x, p.y, p.z);
    if (on_terminal)
        quarn::log::write(quarn::log::Level::Warn, "client", line);
    else
        quarn::log::write_summarised(quarn::log::Level::Warn, "client", line);
}

void Game::grab_cursor(quarn::Window& window) {
    if (!window.set_cursor_grab(quarn::CursorGrabMode::Locked)) (void)window.set_cursor_grab(quarn::CursorGrabMode::Confined);
    window.set_cursor_visible(false);
    cursor_grabbed = true;
}

}  // namespace client::game_struct
