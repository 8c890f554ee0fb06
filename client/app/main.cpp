// The client executable: the start-up sequence, then the window loop until
// the window closes.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "client/settings/config.hpp"
#include "client/core/game_struct.hpp"
#include "client/util/exit_process.hpp"
#include "client/util/user_error.hpp"
#include "client/host_map/host_map.hpp"
#include "client/host_map/map_argument.hpp"
#include "client/startup/process_entry.hpp"
#include "client/startup/terminal_lines.hpp"
#include "client/test_input/sim_clock.hpp"
#include "client/updater/install.hpp"
#include "client/updater/updater.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/sdl_event_loop.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/protocol/build_id.hpp"
#include "game/scene_loader.hpp"
#include "graphics_gl/sdl_window.hpp"

namespace {

constexpr std::string_view TARGET = "client";

void write_stderr(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0)
        quarn::stop("cannot write to standard error");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace client;

    // 1-2: logger and fatal-error hook.
    quarn::log::init_from_env();
    process_entry::install_fatal_error_hook();
    // Before the first large block.
    process_entry::return_large_blocks_to_the_system();
    // 3: the folder that holds the game data becomes the working directory;
    // paths the user wrote are read from where they started.
    std::error_code cwd_error;
    const std::filesystem::path start_folder = std::filesystem::current_path(cwd_error);
    if (auto entered = game::scene_loader::chdir_to_data_root(); !entered) client::user_error(entered.error());
    // 4: the engine's information records only for QUARN_LOG_INFO=1.
    if (!process_entry::engine_info_wanted(std::getenv("QUARN_LOG_INFO"))) quarn::EngineLog::set_info_enabled(false);
    // 5: before any audio code runs, and while the process has one thread.
    process_entry::route_audio_early();
    // Before anything writes the file: the state's settings load, or the
    // bots a host starts in this folder.
    const bool first_start = !GameSettings::file_present();

    // 6-9: the command line.
    ClientConfig config = ClientConfig::from_args(argc, argv);
    if (config.print_version) {
        fmt::print("{}\n", game::protocol::build_id());
        client::exit_process(0);
    }
    if (config.list_scenarios) {
        fmt::print("{}", process_entry::scenario_listing());
        client::exit_process(0);
    }
    if (!config.host_map && config.host_map_port)
        client::user_error("--host-port requires --host-map (it overrides the port of the embedded host-map server)");
    if (!config.host_map && config.host_map_bots != 0)
        client::user_error("--host-bots requires --host-map (bots are spawned against the embedded host-map server)");
    if (config.host_map) {
        auto map = host_map::resolve_map_argument(*config.host_map, start_folder);
        if (!map) client::user_error(map.error());
        config.host_map = std::move(*map);
    }
    // The full log goes to a file in the game's folder; the terminal keeps
    // what a player acts on. A mistyped command line is answered before.
    terminal_lines::start_log_file(config.debug_verbose);

    // 10: boot-time update.
    updater::remove_leftovers();
    if (config.test_scenario) quarn::log::info(TARGET, "Running test scenario: {}", *config.test_scenario);
    std::optional<Manifest> boot_manifest = updater::check_at_boot(config.update_url);
    const bool straight_into_play = config.test_scenario || !config.map_path.empty() || config.host_map;
    // Scripted runs, bots included, are never replaced by another build: the
    // relaunch would end them with status 0.
    if (boot_manifest && straight_into_play && !config.test_scenario)
        updater::install_blocking(config.update_url, *boot_manifest);

    // 11: host-map mode.
    std::optional<host_map::BotSupervisor> bots;
    std::optional<HostedServer> hosted;
    if (config.host_map) {
        auto started = host_map::start(*config.host_map, config.host_map_skip_bake, config.host_map_fast_bake,
                                       config.host_map_bake_workers, config.host_map_no_bake_gpu, config.host_map_port,
                                       config.host_map_bots, config.observer, config.host_map_mr_rounds);
        config.server_addr = fmt::format("127.0.0.1:{}", started.port);
        bots.emplace(std::move(started.bots));
        hosted = HostedServer{config.server_addr, std::move(started.serving)};
    }

    // 12: the client's state.
    // A scripted run may be handed its time by a controller instead.
    std::optional<test_input::SimClocks> sim = test_input::sim_clocks_from_environment();
    GameServices services = GameServices::system();
    if (sim) {
        services = GameServices{sim->clock.get(), sim->wall_clock.get()};
        services.audio_host = sim->audio.get();
    }
    auto game = std::make_unique<Game>(Game::create(std::move(config), services));
    game->hosted_server = std::move(hosted);
    if (boot_manifest) game->updater.offer_boot_update(std::move(*boot_manifest));

    // 13: window, executor, plugin, run.
    auto event_loop = quarn::SdlEventLoop::new_();
    if (!event_loop) quarn::stop(event_loop.error());
    quarn::GraphicsContextParams params;
    const bool bot = game->test_player && game->test_player->bot_brain;
    const std::optional<quarn::PhysicalSize> display =
        quarn_gl::usable_display_area(game->settings.monitor_index.value_or(0));
    params.window_attributes =
        process_entry::start_window_attributes(game->settings, game->config, bot, first_start, display);
    params.vsync_mode = std::uint8_t(game->settings.vsync);
    params.msaa_sample_count = std::nullopt;
    params.named_objects = false;
    quarn::Executor executor = quarn::Executor::from_params(
        std::move(*event_loop), std::move(params),
        game->config.background_window ? process_entry::BACKGROUND_TASK_THREADS : 0);
    executor.desired_update_rate.set(192);
    executor.frame_rate_limit.set(process_entry::frame_rate_cap(game->settings.fps_cap, game->config.background_window));
    if (sim) {
        // Simulated time moves a frame at the cap for each pass of the loop.
        executor.clock = sim->clock.get();
        // Loads finish between frames, never while one runs; files changing
        // on disk arrive in real time, so they reload nothing here.
        std::shared_ptr<quarn::AsyncTaskPool> pool = executor.engine->task_pool.pool;
        pool->hold(true);
        // A load is waited for however slow the machine: it lands at the same
        // step either way (the controller calls a silent client hung).
        sim->clock->set_settle([pool, clock = sim->clock.get(), audio = sim->audio.get()] {
            pool->settle(std::chrono::minutes(10));
            audio->pump(clock->elapsed());
        });
        executor.resource_hot_reload = false;
        if (executor.frame_rate_limit.get() == 0) executor.frame_rate_limit.set(process_entry::SIM_FRAME_CAP);
        std::uint32_t pass_rate = executor.frame_rate_limit.get();
        if (game->config.background_window) {
            pass_rate = process_entry::SIM_BACKGROUND_PASS_RATE;
            executor.frame_rate_limit.set(
                std::min(executor.frame_rate_limit.get(), process_entry::SIM_BACKGROUND_FRAME_CAP));
        }
        sim->clock->set_frame_interval(std::chrono::nanoseconds(1'000'000'000 / pass_rate));
    } else {
        game->unseen_window = bot && game->config.background_window;
        if (game->unseen_window) executor.desired_update_rate.set(process_entry::BOT_UPDATE_RATE);
        executor.frame_rate_limit.set(process_entry::real_clock_frame_cap(
            executor.frame_rate_limit.get(), game->config.background_window, game->config.test_scenario.has_value(), bot));
    }
    game->fps_cap_handle = executor.frame_rate_limit.handle();
    executor.add_plugin(std::move(game));
    std::move(executor).run();

    // 14: the end.
    write_stderr(process_entry::EXIT_LINE);
    if (bots) {
        bots->release();
        // The detached server thread still runs: no static destructor may
        // tear down what it uses.
        client::exit_process(0);
    }
    return 0;
}
