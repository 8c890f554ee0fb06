#include "client/host_map/host_map.hpp"
#include "client/host_map/map_argument.hpp"

#include <fmt/core.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "client/host_map/map_export.hpp"
#include "client/host_map/roster.hpp"
#include "client/util/user_error.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/thread_priority.hpp"
#include "foundation/sync/named_thread.hpp"
#include "game/tuning.hpp"
#include "server/lib.hpp"
#include "server/reachability.hpp"

namespace client::host_map {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view LOG_HOST_MAP = "client::host_map";
// Nice steps the host's own client gives up.
constexpr int HOST_CLIENT_YIELD = 5;

// The server thread and the bots, made before, keep their priority: their
// ticks and inputs fall due at fixed instants, and on a busy machine the
// host's drawing (a software renderer's threads, made after this, inherit
// the lower priority) kept them waiting for a core by whole ticks.
void yield_to_server_and_bots() {
    if (auto lowered = quarn::lower_current_thread_priority(HOST_CLIENT_YIELD); !lowered)
        quarn::log::warn(LOG_HOST_MAP, "cannot lower the host client's priority: {}", lowered.error());
}

// The cores this process may run on.
std::uint32_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::uint32_t(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

// What the user reads when the embedded server cannot start, and what to do.
std::string start_up_failure(const server::StartUpError& e) {
    switch (e.kind) {
        case server::StartUpError::Kind::PortInUse:
            return fmt::format("port {} is already in use (another server?); --host-port chooses another", e.port);
        case server::StartUpError::Kind::StatsStore:
            return fmt::format("{} (the host records its statistics there: make the folder writable)", e.message);
        case server::StartUpError::Kind::Socket:
            break;
    }
    return fmt::format("cannot open port {}: {}; --host-port chooses another", e.port, e.message);
}

// Runs the server on a thread of its own and waits until it is bound; a start
// that fails ends the process with the reason. `serving` is set once the
// map is loaded.
void start_server_thread(server::ServerConfig config, std::shared_ptr<std::atomic<bool>> serving) {
    using Outcome = std::expected<void, server::StartUpError>;
    auto told = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> outcome = told->get_future();
    auto thread = quarn::spawn_named_thread("host-map-server", [config = std::move(config), told, serving]() mutable {
        server::run(
            std::move(config), [&](const Outcome& o) { told->set_value(o); },
            [&] { serving->store(true, std::memory_order_release); });
    });
    if (!thread) quarn::stop(fmt::format("failed to spawn embedded server thread: {}", thread.error()));
    thread->detach();
    if (const Outcome started = outcome.get(); !started) client::user_error(start_up_failure(started.error()));
}

}  // namespace

Started start(const fs::path& map, bool skip_bake, bool fast_bake, std::optional<std::size_t> bake_workers,
              bool no_bake_gpu, std::optional<std::uint16_t> port_option, std::uint32_t bots_asked, bool observer,
              std::optional<std::uint32_t> mr_rounds) {
    // 1: the map file.
    fs::path glb = map;
    if (is_blend(map)) {
        glb = export_blend_to_glb(map, BakeOptions{skip_bake, fast_bake, bake_workers, no_bake_gpu});
        auto served = served_map_path(glb);
        if (!served) quarn::stop(served.error());
        glb = *served;
    } else {
        std::error_code ec;
        if (!fs::exists(map, ec)) quarn::stop(fmt::format("--host-map: {} does not exist", map.string()));
    }
    // 2: the port.
    const std::uint16_t port = port_option.value_or(27015);
    // 4-5: roster and server settings.
    const Roster plan = roster(bots_asked, observer);
    if (plan.odd_line) quarn::log::info(LOG_HOST_MAP, "{}", *plan.odd_line);
    server::ServerConfig config = server_config(glb.string(), port, plan, mr_rounds);
    // 6: developer tunables for the whole process, before the server reads them.
    game::tuning::client_apply("sv_developer", 1.0f);
    // Before the server thread: nothing else reads the environment yet.
    const RasteriserThreads rasteriser = rasteriser_threads(std::getenv("LP_NUM_THREADS"), usable_cores(), plan.bot_count);
    if (rasteriser.host) {
        if (::setenv("LP_NUM_THREADS", std::to_string(*rasteriser.host).c_str(), 1) != 0)
            quarn::log::warn(LOG_HOST_MAP, "cannot set the host's rasteriser threads: {}", std::strerror(errno));
        else
            quarn::log::info(LOG_HOST_MAP, "[HOST-MAP] The host's window draws with {} rasteriser threads of {} cores",
                             *rasteriser.host, usable_cores());
    }
    // 7: the server thread, detached for the rest of the process; 3: the
    // reachability banner once it is bound.
    auto serving = std::make_shared<std::atomic<bool>>(false);
    start_server_thread(std::move(config), serving);
    quarn::log::info(LOG_HOST_MAP, "{}", banner(server::primary_lan_ip(), port));

    // 8: the bots.
    Started started{port, BotSupervisor{}, serving};
    if (plan.bot_count == 0) {
        yield_to_server_and_bots();
        return started;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) quarn::stop(fmt::format("can't resolve current_exe for bot spawn: {}", ec.message()));
    const std::string server_addr = fmt::format("127.0.0.1:{}", port);
    const std::vector<std::string>& env = rasteriser.bot_environment;
    const std::optional<fs::path> host_log = host_log_file();
    const fs::path working_dir = fs::current_path(ec);
    for (std::uint32_t n = 1; n <= plan.bot_count; ++n) {
        const BotIdentity bot = bot_identity(n);
        const fs::path output = bot_output_path(host_log, working_dir, bot.name);
        // Without its file a bot's lines are lost rather than mixed into the host's.
        auto opened = open_bot_output(output);
        if (!opened)
            quarn::log::warn(LOG_HOST_MAP, "[HOST-MAP] {}'s output is discarded: cannot write {}", bot.name, opened.error());
        const int output_fd = opened ? *opened : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto pid = spawn_bot_process(exe, bot_arguments(bot, server_addr), env, output_fd);
        if (output_fd >= 0) ::close(output_fd);
        if (!pid) quarn::stop(fmt::format("failed to spawn bot client {}: {}", bot.name, pid.error()));
        quarn::log::info(LOG_HOST_MAP, "[HOST-MAP] Spawned {} (pid {})", bot.name, *pid);
        if (opened) quarn::log::info(LOG_HOST_MAP, "[HOST-MAP] {}'s output goes to {}", bot.name, output.string());
        started.bots.adopt(*pid);
    }
    // 9: the host's client after them.
    yield_to_server_and_bots();
    return started;
}

}  // namespace client::host_map
