// The client's match step, once per engine update while playing (and behind
// the menus while connected): nine timed phases in a fixed order, the 192 Hz
// tick schedule, the connection timeout and the scripted-test verdict.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/settings/crosshair.hpp"
#include "client/util/exit_process.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/local_tick/input_window.hpp"
#include "client/test_input/test_events.hpp"
#include "client/test_input/test_output.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/core/scene_container.hpp"
#include "foundation/graphics/window.hpp"
#include <numbers>
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "game/tuning.hpp"

namespace client::game_struct {

namespace {

// Carries one update of a match from clock reading to verdict, with game_update calling each phase
// in turn. The timeout phase can end the update early by dropping the connection. Pre-physics
// takes in server messages and reconciles the prediction, so the physics phase ticks on from a
// corrected player and then sends the inputs. The physics phase and move_ticks_if_owed share
// last_physics_time, the anchor that decides how many ticks are due. The test phase comes last and
// may end the process.
constexpr std::string_view LOG_GAME_TICK = "client::game_tick";
// At 192 Hz this is about 104 ms of game time; run_physics_phase drops a backlog beyond it rather
// than carrying it over.
constexpr std::uint32_t MAX_TICKS_PER_UPDATE = 20;
constexpr double TIMEOUT_SECONDS = 5.0;
// Used twice: against the whole update in game_update and against the tick loop alone in
// run_physics_phase.
constexpr double SLOW_MS = 50.0;
// How far ahead of the engine's steps the ticks fall due on the real clock.
constexpr std::chrono::microseconds TICK_LEAD(500);

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Null until the graphics context is initialized, so callers test the result before using the
// window.
quarn::Window* window_of(quarn::PluginContext& context) {
    if (auto* graphics = context.graphics_context.initialized()) return graphics->window.get();
    return nullptr;
}

}  // namespace

// The order matters: messages and reconciliation must come before the ticks, and the tick shift
// after them.
void Game::game_update(quarn::PluginContext& context) {
    quarn::Clock& clock = *services.clock;
    // Read before any phase runs, because the physics phase works out the step's due time from it.
    const Instant t0 = clock.now();
    Instant mark = t0;
    // Each call returns the time since the previous one and moves the mark, so the laps follow
    // each other without gaps.
    auto lap = [&] {
        const Instant now = clock.now();
        const auto d = now - mark;
        mark = now;
        return d;
    };
    // Stays null when there is no scene or its handle no longer resolves; reconcile_prediction
    // then discards its correction.
    const quarn::Graph* graph = nullptr;
    if (scene.is_some())
        if (quarn::Scene* s = context.scenes.try_get(scene)) graph = &s->graph;

    run_netdiag_phase();
    const auto t_netdiag = lap();
    run_crosshair_phase(context);
    const auto t_crosshair = lap();
    // True means the connection was just dropped and the state is the main menu, so no later phase
    // may run on the old match.
    if (run_timeout_phase(context)) return;
    const auto t_timeout = lap();
    run_hud_sync_phase(context);
    const auto t_hud_sync = lap();
    run_pre_physics_phase(context, graph);
    const auto t_pre = lap();
    // The lag owed past this step, less the whole steps an engine that fell
    // behind owes, is how far this step runs past one of its due times.
    const float past = context.dt > 0.0f ? std::fmod(std::max(context.lag - context.dt, 0.0f), context.dt) : 0.0f;
    // With dt 16.7 ms and lag 40 ms, 23.3 ms is owed past this step; taking off one whole step
    // leaves 6.7 ms, so the step was due 6.7 ms before t0.
    const std::chrono::duration<float> owed(past);
    run_physics_phase(graph, t0 - std::chrono::duration_cast<std::chrono::nanoseconds>(owed));
    // Runs after the tick loop so that this step's tick count and render_alpha still use the
    // unshifted schedule; the shift shows from the next step on.
    move_ticks_if_owed(context);
    const auto t_physics = lap();
    update_audio_and_vfx(context);
    const auto t_av = lap();
    update_hud_content(context);
    const auto t_hud = lap();
    run_test_phase();
    const auto t_test = lap();

    const double total = ms(clock.now() - t0);
    if (total > SLOW_MS)
        quarn::log::warn(LOG_GAME_TICK,
                         "[SLOW_UPDATE] total={:.1f}ms  netdiag={:.1f} crosshair={:.1f} timeout={:.1f} hud_sync={:.1f} "
                         "pre_physics={:.1f} physics={:.1f} av={:.1f} hud_content={:.1f} test={:.1f}",
                         total, ms(t_netdiag), ms(t_crosshair), ms(t_timeout), ms(t_hud_sync), ms(t_pre),
                         ms(t_physics), ms(t_av), ms(t_hud), ms(t_test));
}

// Reports about once a second: the first call only opens the window, and later calls return until
// a full second has passed.
void Game::run_netdiag_phase() {
    const Instant now = services.clock->now();
    if (!netdiag_window_start) netdiag_window_start = now;
    if (now - *netdiag_window_start < std::chrono::seconds(1)) return;
    // The window restarts at now, not one second after its old start, so a long stall gives one
    // report instead of a burst of them.
    netdiag_window_start = now;
    quarn::log::info(LOG_GAME_TICK, "[NETDIAG] client remotes={} jitter={:.2f}ms latest_server_tick={}",
                     remote_players.size(), snapshot_jitter_secs * 1000.0, latest_server_tick);
    std::vector<PlayerId> ids;
    for (const auto& [id, _] : remote_anim_states) ids.push_back(id);
    // Sorted so that the log lists players in the same order each time, whatever order the map
    // yields.
    std::sort(ids.begin(), ids.end());
    for (const PlayerId id : ids) {
        RemoteAnimState& a = remote_anim_states.at(id);
        const auto record = remote_players.find(id);
        // An animation state can be present without a player record; its line then shows a
        // question mark for the name.
        const std::string_view name = record != remote_players.end() ? std::string_view(record->second.name) : "?";
        quarn::log::info(LOG_GAME_TICK, "[NETDIAG] pid={} name={} state={} transitions={} smoothed_v_h={:.2f} v_y={:.2f} grounded={}",
                         id.value, name, game::character::to_string(a.last_state), a.transitions_this_window,
                         std::hypot(a.smoothed_velocity.x, a.smoothed_velocity.z), a.smoothed_velocity.y,
                         a.smoothed_grounded);
        // Cleared after logging so that the next report counts its own window only.
        a.transitions_this_window = 0;
    }
}

// Chooses the crosshair settings in force, fades the fire and move pulses, then turns movement
// spread into a ring radius in pixels. It only raises the rebuild and redraw flags and stores the
// values; it draws nothing itself.
void Game::run_crosshair_phase(quarn::PluginContext& context) {
    const game::weapon::Weapon& held = player.weapons.current_weapon();
    const WeaponType kind = held.type();
    const CrosshairConfig* active = nullptr;
    if (game_state == GameState::CrosshairEditor) {
        // The editor previews the slot being edited. The held weapon is not recorded meanwhile, so
        // a change made during editing is still noticed on the first update after leaving.
        active = &settings.crosshair.config_for_slot(crosshair_editor_slot);
    } else {
        if (crosshair_last_weapon != kind) {
            crosshair_pending_rebuild = true;
            crosshair_last_weapon = kind;
        }
        active = &settings.crosshair.config_for_slot(for_weapon(kind));
    }
    const CrosshairConfig& cfg = *active;
    const glm::vec3 v = player.state.velocity;
    // Compares squared speed, so 0.25 stands for a speed of 0.5. The vertical part counts here,
    // unlike in the spread below.
    const bool moving = glm::dot(v, v) > 0.25f;
    if (moving && (cfg.dynamic == DynamicMode::ExpandOnMove || cfg.dynamic == DynamicMode::ExpandAll))
        crosshair_runtime.move_pulse = 1.0f;
    crosshair_last_moving = moving;

    // expand_decay is the time in seconds for a full pulse to fade out: at 0.2 and a dt of 1/60,
    // each update takes off 0.083 and the pulse is gone after 12. The floor of 0.05 keeps the
    // division away from zero.
    const float decay = context.dt / std::max(cfg.expand_decay, 0.05f);
    auto fade = [&](float& pulse) {
        pulse = pulse - decay;
        // Written as a negated test so that a NaN pulse also ends up at zero.
        if (!(pulse > 0.0f)) pulse = 0.0f;
    };
    fade(crosshair_runtime.fire_pulse);
    fade(crosshair_runtime.move_pulse);
    const float fire = crosshair_runtime.fire_pulse;
    const float move = crosshair_runtime.move_pulse;
    // Only a pulse that the chosen mode reacts to asks for a redraw; a fire pulse under
    // ExpandOnMove does not.
    if ((cfg.dynamic == DynamicMode::ExpandOnFire && fire > 0.005f) ||
        (cfg.dynamic == DynamicMode::ExpandOnMove && move > 0.005f) ||
        (cfg.dynamic == DynamicMode::ExpandAll && std::max(fire, move) > 0.005f))
        crosshair_visual_dirty = true;

    namespace spread = game::weapon::spread;
    // Horizontal speed only, so jumping or falling straight down adds no spread.
    const float h = std::hypot(v.x, v.z);
    const float floor = spread::MOVEMENT_SPREAD_FLOOR_T.value();
    const float ceil = spread::MOVEMENT_SPREAD_CEIL_T.value();
    // Zero up to the floor speed, one from the ceiling speed on, and 0.5 halfway between them.
    const float ramp = std::clamp((h - floor) / (ceil - floor), 0.0f, 1.0f);
    float angle = 0.0f;
    // Other weapon types keep an angle of zero, which brings the ring radius to zero, though
    // move_t still follows the ramp.
    if (kind == WeaponType::Pistol || kind == WeaponType::BigPistol || kind == WeaponType::SMG ||
        kind == WeaponType::Rifle) {
        const float max_spread = held.def().movement_spread_max;
        angle = max_spread > 0.0f ? max_spread * ramp : 0.0f;
        if (player.weapons.offhand && player.weapons.offhand_held) angle *= spread::DUAL_WIELD_SPREAD_MULT_T.value();
    }
    const glm::vec2 ui_size = ui_access::first_user_interface(context.user_interfaces).screen_size();
    // Both values are in degrees; a current value of 1 or less counts as not set and gives way to
    // the setting.
    const float h_fov = current_h_fov > 1.0f ? current_h_fov : settings.fov.value;
    const float aspect = std::max(ui_size.x / std::max(ui_size.y, 1.0f), 0.1f);
    // Converts the horizontal field of view to the vertical one: 90 degrees at 16:9 gives tan 1 /
    // 1.778 = 0.5625, which is about 58.7 degrees.
    const float v_fov = 2.0f * std::atan(std::tan(h_fov * (std::numbers::pi_v<float> / 180.0f) / 2.0f) / aspect);
    // Projects the spread angle onto the screen. An angle of 0.02 rad on a 1080-pixel-high UI with
    // that 58.7 degree view gives 0.02 * 540 / 0.5625, about 19 pixels. The lower bounds guard
    // against an empty UI or a vanishing view angle.
    const float radius = std::max(0.0f, std::tan(angle) * (std::max(ui_size.y, 1.0f) / 2.0f) /
                                            std::max(std::tan(std::max(v_fov, 0.001f) / 2.0f), 0.001f));
    // The square root makes the value rise early: a quarter of the ramp already gives 0.5.
    const float move_t = std::min(1.0f, std::sqrt(ramp));
    // Changes under half a pixel or one hundredth do not ask for a redraw, which spares rebuilding
    // the visual for tiny speed changes.
    if (std::abs(radius - crosshair_runtime.spread_ring_radius_px) > 0.5f ||
        std::abs(move_t - crosshair_runtime.move_t) > 0.01f)
        crosshair_visual_dirty = true;
    crosshair_runtime.spread_ring_radius_px = radius;
    crosshair_runtime.move_t = move_t;
}

// Returns true only when it has dropped the connection itself, which makes game_update stop there.
bool Game::run_timeout_phase(quarn::PluginContext& context) {
    // A bot keeps waiting; a scripted run is judged once its server is gone.
    if (!network || (test_player && test_player->bot_brain)) return false;
    const Instant now = services.clock->now();
    auto silent_seconds = [&] {
        // last_recv is read anew on each call, so the second test below sees packets taken in
        // between. One that arrived after now was read counts as no silence at all.
        const Instant last = network->last_recv();
        return now > last ? std::chrono::duration<double>(now - last).count() : 0.0;
    };
    if (!(silent_seconds() > TIMEOUT_SECONDS)) return false;
    // A frame of our own that stalled left the server's datagrams unread in
    // the socket: take them in before calling the server silent.
    receive_and_process_server_messages();
    // The pointer is tested again before silent_seconds uses it, in case handling the messages
    // ended the connection.
    if (!network || !(silent_seconds() > TIMEOUT_SECONDS)) return false;
    quarn::log::warn(LOG_GAME_TICK, "No packets from server in >{}s, returning to main menu", TIMEOUT_SECONDS);
    network.reset();
    disconnect_notice = fmt::format("CONNECTION LOST\nNo response from {} for {}s", config.server_addr,
                                    TIMEOUT_SECONDS);
    game_state = GameState::MainMenu;
    main_menu_selection = MainMenuOption{};
    // Held keys and latched presses are cleared so that they do not carry over into the menu or
    // the next match.
    input = PlayerInput{};
    input_press_latch = {};
    if (quarn::Window* window = window_of(context)) release_cursor(*window);
    cursor_grabbed = false;
    return true;
}

// Tears the HUD down when the window size changed or a rebuild was asked for, then builds it again
// in the same update if hud_created is false.
void Game::run_hud_sync_phase(quarn::PluginContext& context) {
    if (quarn::Window* window = window_of(context)) {
        const quarn::PhysicalSize size = window->inner_size();
        // A minimized window can report a zero size; it is passed over, and a pending rebuild
        // stays pending until there is a real size.
        if (size.width != 0 && size.height != 0 && hud_created) {
            auto& ui = ui_access::first_user_interface(context.user_interfaces);
            const glm::vec2 window_size(float(size.width), float(size.height));
            if (window_size != ui.screen_size() || hud_pending_rebuild) {
                hud_pending_rebuild = false;
                ui.update(window_size, 0.0f);
                // The widgets go with the HUD; the next build makes them anew.
                game_hud::tear_down_hud(*this, ui);
            }
        }
    }
    if (!hud_created) {
        create_hud(context);
        hud_created = true;
    }
}

// Remote players are sampled before new messages are read, so they show the snapshots received up
// to the previous receive.
void Game::run_pre_physics_phase(quarn::PluginContext& context, const quarn::Graph* graph) {
    frame_count += 1;
    if (test_player) record_event(*test_player, test_event::FrameTick{services.clock->now()});
    // There is no render clock before the first snapshot, and the remote players are then left as
    // they are.
    if (auto clock = advance_render_clock()) sample_remote_tracks(*clock);
    // An interval of zero or less turns periodic screenshots off.
    if (config.screenshot_interval > 0.0f && elapsed_time - last_screenshot_time >= config.screenshot_interval) {
        last_screenshot_time = elapsed_time;
        capture_screenshot(context, std::nullopt);
    }
    if (test_player && test_player->request_screenshot) {
        test_player->request_screenshot = false;
        // Takes the label and leaves none behind, so that a later request without a label does not
        // inherit this one.
        std::optional<std::string> label = std::exchange(test_player->screenshot_label, std::nullopt);
        capture_screenshot(context, label);
        // Only labelled captures are recorded as events. With screenshot_count at 8 after the
        // capture and the label spawn, the recorded name ends in screenshot_0007_spawn.png.
        if (label)
            record_event(*test_player,
                         test_event::ScreenshotCaptured{fmt::format("{}/screenshot_{:04}_{}.png", config.debug_output_dir,
                                                            screenshot_count - 1, *label)});
    }
    if (config.debug_verbose && frame_count % 60 == 0) {
        const auto& s = player.state;
        quarn::log::info("client::game_misc",
                         "[DEBUG] frame={} time={:.1f}s pos=({:.1f},{:.1f},{:.1f}) yaw={:.2f} pitch={:.2f} hp={} "
                         "remote_players={} spawns_red={} spawns_blue={}",
                         frame_count, elapsed_time, s.position.x, s.position.y, s.position.z, s.yaw, s.pitch,
                         s.health.get(), remote_players.size(), spawns_red.size(), spawns_blue.size());
    }
    // Receiving comes first so that an acknowledgement taken in now can correct the player before
    // this step's ticks.
    receive_and_process_server_messages();
    reconcile_prediction(graph);
}

// Shifts the engine's steps and the tick schedule together by half a tick, about 2.6 ms at 192 Hz,
// after the input watch reported missed server ticks.
void Game::move_ticks_if_owed(quarn::PluginContext& context) {
    if (input_phase.owed_move_stalls == 0) return;
    // The count is taken before the checks below, so a request that cannot be carried out is
    // dropped, not kept for later.
    const std::uint32_t stalls = std::exchange(input_phase.owed_move_stalls, 0);
    if (!services.clock->is_real_time() || !last_physics_time || context.dt <= 0.0f) return;
    // The engine's next step and the tick it finds both come half a tick
    // sooner, and every one after them.
    const auto half = TICK_NS / 2;
    // More lag brings the engine's next step forward, and the earlier anchor below brings the tick
    // forward by the same amount. Moving only one would upset the lead that TICK_LEAD sets between
    // them.
    context.lag += std::chrono::duration<float>(half).count();
    *last_physics_time -= half;
    quarn::log::info(LOG_GAME_TICK, "[NETDIAG] input missed {} of {} server ticks; ticks moved {:.2f}ms earlier", stalls,
                     InputPhaseWatch::WINDOW, ms(half));
}

// Runs the ticks that have fallen due since last_physics_time, sends their inputs, and leaves in
// render_alpha how far the time has run into the next tick.
void Game::run_physics_phase(const quarn::Graph* graph, Instant step_due) {
    quarn::Clock& clock = *services.clock;
    const Instant now = clock.now();
    // On the real clock the ticks fall due just ahead of the engine's steps,
    // which come at the same rate, so that a step running late by up to most
    // of a tick still finds exactly one. Anchored where this phase reads the
    // clock, whether a tick was due hung on how long the step's earlier
    // phases took, and the inputs left in pairs with gaps between.
    const Instant anchor = clock.is_real_time() ? step_due - TICK_LEAD : now;
    // The first step only starts the schedule: on the real clock, one running 1 ms late finds 1.5
    // ms elapsed, less than a tick.
    if (!last_physics_time) last_physics_time = anchor;
    // An anchor that lies ahead of now counts as no time elapsed, so no ticks run.
    const auto elapsed = now > *last_physics_time ? now - *last_physics_time : std::chrono::nanoseconds(0);
    const float elapsed_s = std::chrono::duration<float>(elapsed).count();
    // At 192 Hz a tick lasts about 5.2 ms, so 12 ms elapsed makes two ticks due.
    const float due_f = std::floor(elapsed_s / TICK_SECONDS);
    // Converting a float that does not fit the integer is undefined in C++, so huge values are
    // capped first. The limit itself rounds up to 2^32 as a float, hence the test for equal as
    // well.
    const std::uint32_t due =
        due_f >= float(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                   : std::uint32_t(std::max(due_f, 0.0f));
    const std::uint32_t ticks = std::min(due, MAX_TICKS_PER_UPDATE);
    perf_physics_ticks = ticks;

    const Instant loop_start = clock.now();
    std::vector<double> slow_us;
    for (std::uint32_t i = 0; i < ticks; ++i) {
        const Instant tick_start = clock.now();
        run_single_physics_tick(graph);
        const auto took = clock.now() - tick_start;
        if (took > std::chrono::milliseconds(5))
            slow_us.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    // Anything beyond the cap is forgotten by anchoring anew: a 200 ms stall owes 38 ticks, 20 run
    // and 18 are dropped, so the next steps do not have to catch up.
    if (due > MAX_TICKS_PER_UPDATE) last_physics_time = anchor;
    // One send covers all the ticks of this step, unless the input window already sent on each
    // tick.
    if (ticks > 0 && !input_window::sent_every_tick(*this)) input_window::send(*this);

    if (ticks > 0) {
        const double total = ms(clock.now() - loop_start);
        if (frame_count % 500 == 0)
            quarn::log::info(LOG_GAME_TICK, "[PERF] fps={} frame={:.2f}ms phys_ticks={} ({:.2f}ms/tick) tex_cache={} draws={} tris={}",
                             current_fps, total, ticks, total / ticks, perf_texture_cache, perf_draw_calls,
                             perf_triangles);
        if (total > SLOW_MS) {
            double max_us = 0.0, sum_us = 0.0;
            for (double us : slow_us) {
                max_us = std::max(max_us, us);
                sum_us += us;
            }
            // The average covers only ticks over 5 ms. There may be none even in a slow loop, for
            // example 20 ticks of 3 ms each, so the empty case avoids dividing by zero.
            const double avg_us = slow_us.empty() ? 0.0 : sum_us / double(slow_us.size());
            quarn::log::warn(LOG_GAME_TICK,
                             "[SLOW_PHYSICS] total={:.1f}ms ticks={} slow_ticks={} max_tick={:.1f}ms avg_slow={:.1f}ms",
                             total, ticks, slow_us.size(), max_us / 1000.0, avg_us / 1000.0);
        }
    }
    // Uses the elapsed time measured before the loop: 12 ms less two ticks leaves about 1.6 ms, an
    // alpha of 0.3. After a capped backlog the rest exceeds a tick, and the alpha stops at 1.
    const auto rest = elapsed - ticks * TICK_NS;
    render_alpha = std::min(std::chrono::duration<float>(rest).count() / TICK_SECONDS, 1.0f);
}

// Judges a scripted run once its steps are done; bots are left out. Without exit_on_complete, the
// verdict is worked out anew on each update of the grace period, so the exit code is that of the
// last one.
void Game::run_test_phase() {
    if (!test_player || test_player->bot_brain || !test_player->steps_done()) return;
    const TestVerdict verdict = check_test_assertions();
    const int code = exit_code(verdict);
    print_test_verdict(verdict);
    if (config.exit_on_complete) {
        end_test_process(code);
        return;
    }
    const std::uint64_t grace = grace_ticks(verdict);
    // Set once, so that the grace period counts from the first update that found the steps done.
    if (!test_complete_tick) test_complete_tick = game_tick;
    // The comparison keeps the unsigned subtraction from wrapping should game_tick be lower than
    // the stored tick.
    const std::uint64_t waited = game_tick > *test_complete_tick ? game_tick - *test_complete_tick : 0;
    if (waited < grace) return;
    test_input::print_line(fmt::format("[TEST] verdict-and-exit: frames + {}s grace elapsed (exit {})", grace / 192, code));
    end_test_process(code);
}

}  // namespace client::game_struct
