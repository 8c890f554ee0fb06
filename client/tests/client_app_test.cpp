// The client executable as a child process: its start-up rules, its stops
// and a whole headless run ended by the system.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <filesystem>

#include "client/tests/client_test_support.hpp"
#include "client/tests/support/child_process.hpp"
#include "game/protocol/build_id.hpp"

namespace {

using client_test_support::ChildProcess;
namespace fs = std::filesystem;

const fs::path kExe = CLIENT_APP_PATH;

// SDL's video shutdown unloads the software GL driver, and two small
// blocks (240 bytes) held in the driver's own globals would show as leaks
// from an unknown module: the window runs keep every library loaded, so the
// leak check covers the client's own allocations.
std::vector<std::string> headless_env() {
    return {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0:verify_asan_link_order=0",
            std::string("LD_PRELOAD=") + KEEP_LIBRARIES_LOADED};
}

TEST(ClientApp, PrintVersionBeatsListScenarios) {
    ChildProcess child(kExe, {"--list-scenarios", "--print-version"});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(child.out, std::string(game::protocol::build_id()) + "\n");
}

TEST(ClientApp, ListsScenarios) {
    ChildProcess child(kExe, {"--list-scenarios"});
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(child.out, client_test_support::read_text(fs::path(CLIENT_TEST_DATA) / "scenario_listing.txt"));
}

// A scenario name the registry does not know never starts a window: the
// reason goes to standard error.
TEST(ClientApp, AnUnknownScenarioEndsWithOneWithoutAWindow) {
    ChildProcess child(kExe, {"--test-scenario", "WALK_FORWARD"}, {"SDL_VIDEODRIVER=none-such"});
    EXPECT_EQ(child.finish(), 1);
    EXPECT_TRUE(child.err.ends_with(
        "[TEST] Unknown scenario: WALK_FORWARD\n[TEST] Use --list-scenarios to see available scenarios\n"))
        << child.err;
}

struct UserErrorCase {
    std::vector<std::string> args;
    std::string line;
};

// A user's mistake is one line and status 2, with no stop's source location.
TEST(ClientApp, AUsersMistakeIsOneLineAndStatusTwo) {
    const UserErrorCase cases[] = {
        {{"--host-port", "5"},
         "error: --host-port requires --host-map (it overrides the port of the embedded host-map server)\n"},
        {{"--host-bots", "2"},
         "error: --host-bots requires --host-map (bots are spawned against the embedded host-map server)\n"},
        {{"--host-port", "5", "--host-bots", "2"},
         "error: --host-port requires --host-map (it overrides the port of the embedded host-map server)\n"},
        {{"--host-map", "data/maps/nowhere/map_baked.glb"}, ""},
        {{"--host-map", "data/characters/soldier.glb"}, ""},
    };
    client_test_support::TempDir cwd;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ChildProcess child(kExe, c.args, {}, cwd.path());
        EXPECT_EQ(child.finish(), 2);
        EXPECT_TRUE(child.err.starts_with("error: ")) << child.err;
        EXPECT_EQ(std::count(child.err.begin(), child.err.end(), '\n'), 1) << child.err;
        EXPECT_EQ(child.err.find("[PANIC]"), std::string::npos) << child.err;
        if (!c.line.empty()) {
            EXPECT_EQ(child.err, c.line);
        }
    }
}

// A hard link keeps the executable's own path, so it runs from a folder
// without the game data (inside the build tree, so that the link can be made).
TEST(ClientApp, NoGameDataAnywhereIsOneLineAndStatusTwo) {
    const fs::path folder = kExe.parent_path().parent_path() / fs::path("client_app_test_no_data");
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::error_code ec;
    fs::create_hard_link(kExe, folder / "client", ec);
    if (ec) GTEST_SKIP() << "cannot link the executable: " << ec.message();
    client_test_support::TempDir cwd;
    ChildProcess child(folder / "client", {"--print-version"}, {}, cwd.path());
    EXPECT_EQ(child.finish(), 2);
    const std::string expected = "error: the game's data (data/characters/soldier.glb) is neither beside the executable in \"" +
                                 folder.string() + "\" nor in \"" + fs::canonical(cwd.path()).string() +
                                 "\": build it with 'bash scripts/run' or run the client from its build folder\n";
    EXPECT_EQ(child.err, expected);
    fs::remove_all(folder);
}

// A source checkout's root has a data/ folder of its own (shaders, lists):
// the game data beside the executable is still the one used.
TEST(ClientApp, StartedFromACheckoutsRootUsesTheDataBesideTheBinary) {
    client_test_support::TempDir root;
    fs::create_directories(root.path() / "data/shaders");
    ChildProcess child(kExe, {"--host-map", "data/maps/nowhere.glb"}, {}, root.path());
    EXPECT_EQ(child.finish(), 2);
    EXPECT_NE(child.err.find("in the game's folder " + fs::canonical(kExe.parent_path()).string() + ")"), std::string::npos)
        << child.err;
}

TEST(ClientApp, StartedElsewhereWorksBesideTheBinary) {
    client_test_support::TempDir cwd;
    ChildProcess child(kExe, {"--print-version"}, {}, cwd.path());
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(child.out, std::string(game::protocol::build_id()) + "\n");
}

// The whole start-up with a window, the first frames, and the end the
// system asks for.
TEST(GlClientApp, StartsHeadlessAndEndsOnTerminate) {
    client_test_support::TempDir cwd;
    ChildProcess child(kExe, {"--resolution", "320x240", "--debug-verbose"}, headless_env(), cwd.path());
    ASSERT_TRUE(child.wait_for_stderr("Created UserInterface with size 320x240")) << child.err << child.proc_state();
    EXPECT_NE(child.err.find("Graphics context initialized"), std::string::npos);
    EXPECT_NE(child.err.find("Renderer: SSAO off, light scatter off, point/spot shadows ON, CSM ON, HDR on, FXAA on"),
              std::string::npos);
    EXPECT_NE(child.err.find("Game initialized"), std::string::npos);
    child.signal(SIGTERM);
    EXPECT_EQ(child.finish(), 0) << child.err;
    EXPECT_TRUE(child.err.ends_with("[EXIT] executor.run() returned — event loop terminated\n")) << child.err;
    // The settings file lives beside the binary, not in the folder started from.
    EXPECT_FALSE(std::filesystem::exists(cwd.path() / "settings.json"));
}

// The engine's information lines (on standard output) only for exactly "1";
// its warnings would still show.
TEST(GlClientApp, EngineInformationOnlyForQuarnLogInfoOne) {
    struct Case {
        const char* value;
        bool shown;
    };
    for (const Case c : {Case{"1", true}, Case{"1 ", false}, Case{"", false}}) {
        SCOPED_TRACE(fmt::format("QUARN_LOG_INFO={:?}", std::string_view(c.value)));
        auto env = headless_env();
        env.push_back(std::string("QUARN_LOG_INFO=") + c.value);
        ChildProcess child(kExe, {"--resolution", "320x240", "--debug-verbose"}, env);
        ASSERT_TRUE(child.wait_for_stderr("Created UserInterface with size 320x240")) << child.err << child.proc_state();
        child.signal(SIGTERM);
        EXPECT_EQ(child.finish(), 0) << child.err;
        EXPECT_EQ(child.out.find("info  quarn: Initializing resource registry.") != std::string::npos, c.shown)
            << child.out;
        if (!c.shown) {
            EXPECT_EQ(child.out.find("info  quarn:"), std::string::npos) << child.out;
        }
    }
}

// The terminal names the log file in its first line and otherwise shows
// warnings, errors and what a player acts on; the file gets the whole
// stream, the start-up's shader and GL lines among it. --debug-verbose
// brings the whole stream back to the terminal.
TEST(GlClientApp, TheTerminalNamesTheLogFileWhichGetsTheWholeStream) {
    using namespace std::chrono_literals;
    struct Case {
        std::vector<std::string> args;
        bool whole_stream_on_terminal;
    };
    const std::string_view diagnostics[] = {" linked successfully!", "Supported GL Extensions: {",
                                            "Created UserInterface with size 320x240", "Game initialized"};
    for (const Case& c : {Case{{"--resolution", "320x240"}, false},
                          Case{{"--resolution", "320x240", "--debug-verbose"}, true}}) {
        SCOPED_TRACE(c.whole_stream_on_terminal ? "--debug-verbose" : "default");
        client_test_support::TempDir cwd;
        ChildProcess child(kExe, c.args, headless_env(), cwd.path());
        ASSERT_TRUE(child.wait_for_stderr("\n")) << child.err << child.proc_state();
        const fs::path log_file = client_test_support::named_log_file(child.err);
        ASSERT_FALSE(log_file.empty()) << child.err;
        EXPECT_EQ(log_file.parent_path(), fs::canonical(kExe.parent_path()) / "logs");
        ASSERT_TRUE(child.read_until(
            [&] {
                return client_test_support::read_text(log_file).find("Created UserInterface with size 320x240") !=
                       std::string::npos;
            },
            120s))
            << child.err << child.proc_state();
        child.signal(SIGTERM);
        EXPECT_EQ(child.finish(), 0) << child.err;
        const std::string file = client_test_support::read_text(log_file);
        for (const std::string_view line : diagnostics) {
            EXPECT_NE(file.find(line), std::string::npos) << line;
            EXPECT_EQ(child.err.find(line) != std::string::npos, c.whole_stream_on_terminal) << line;
        }
        EXPECT_TRUE(child.err.ends_with("[EXIT] executor.run() returned — event loop terminated\n")) << child.err;
        if (c.whole_stream_on_terminal) continue;
        // The menu alone: past the first line, only warnings and errors.
        std::size_t start = child.err.find('\n') + 1;
        for (std::size_t end; (end = child.err.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string_view line = std::string_view(child.err).substr(start, end - start);
            if (line.starts_with("[EXIT] ")) continue;
            EXPECT_TRUE(line.find(" warning ") != std::string_view::npos || line.find(" error ") != std::string_view::npos)
                << line;
        }
    }
}

// The controller's end of an injected clock: the client's end is inherited,
// ours is not.
struct ClockController {
    int fds[2] = {-1, -1};
    ClockController() {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    }
    ~ClockController() {
        ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    std::string env() const { return "TARVEX_SIM_CLOCK_FD=" + std::to_string(fds[1]); }
    void started() { ::close(std::exchange(fds[1], -1)); }
    // Advances to t and waits for the client's answer; false when the
    // client ended instead.
    bool advance_to(std::chrono::nanoseconds t) {
        const std::string line = fmt::format("advance {}\n", t.count());
        if (::write(fds[0], line.data(), line.size()) != ssize_t(line.size())) return false;
        return heard(fmt::format("done {}\n", t.count()));
    }
    bool heard(const std::string& want) {
        while (buffer.find(want) == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 120'000) <= 0) return false;
            char chunk[256];
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, std::size_t(n));
        }
        buffer.erase(0, buffer.find(want) + want.size());
        return true;
    }
    std::string buffer;
};

// On the injected clock nothing moves without an advance, and a timed exit
// comes at its simulated time whatever the pace of the advances. A
// background window draws at most 60 frames a simulated second.
TEST(GlClientApp, ATimedExitComesAtItsSimulatedTime) {
    using namespace std::chrono_literals;
    client_test_support::TempDir cwd;
    ClockController clock;
    auto env = headless_env();
    env.push_back(clock.env());
    // A closed port: the bot never signs on and plays nothing.
    ChildProcess child(kExe,
                       {"--test-scenario", "bot_ai", "--exit-after", "5", "--background-window", "--resolution",
                        "320x240", "--no-sound", "--server", "127.0.0.1:9"},
                       env, cwd.path());
    clock.started();
    ASSERT_TRUE(clock.heard("done 0\n")) << child.proc_state();
    std::chrono::nanoseconds t{0};
    for (const std::chrono::milliseconds step : {100ms, 250ms, 1500ms, 2000ms, 650ms}) {
        t += step;
        ASSERT_TRUE(clock.advance_to(t)) << "ended before 5 simulated seconds, at " << t.count();
    }
    EXPECT_FALSE(clock.advance_to(5100ms)) << "still running after 5 simulated seconds";
    EXPECT_EQ(child.finish(), 0) << child.err;
    EXPECT_NE(child.out.find("\n[TEST] bot_ai PASSED\n"), std::string::npos) << child.out;
}
}  // namespace
