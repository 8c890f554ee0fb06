// The client executable as a child process: its start-up rules, its stops
// and a whole headless run ended by the system.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <csignal>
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
    EXPECT_EQ(child.out, "Available test scenarios:\n bot_ai\n");
}

struct HostRuleCase {
    std::vector<std::string> args;
    std::string message;
};

TEST(ClientApp, HostOptionsWithoutHostMapStopOnTheMainThread) {
    const HostRuleCase cases[] = {
        {{"--host-port", "5"}, "msg=--host-port requires --host-map (it overrides the port of the embedded host-map server)\n"},
        {{"--host-bots", "2"}, "msg=--host-bots requires --host-map (bots are spawned against the embedded host-map server)\n"},
        {{"--host-port", "5", "--host-bots", "2"}, "msg=--host-port requires --host-map"},
    };
    for (const auto& c : cases) {
        ChildProcess child(kExe, c.args);
        EXPECT_EQ(child.finish(), 1);
        EXPECT_TRUE(child.err.starts_with("[PANIC] thread=\"main\" loc=")) << child.err;
        EXPECT_NE(child.err.find(".cpp:"), std::string::npos) << child.err;
        EXPECT_NE(child.err.find(c.message), std::string::npos) << child.err;
    }
}

// A hard link keeps the executable's own path, so it runs from a folder
// without data/ (inside the build tree, so that the link can be made).
TEST(ClientApp, NoDataFolderAnywhereStops) {
    const fs::path folder = kExe.parent_path().parent_path() / fs::path("client_app_test_no_data");
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::error_code ec;
    fs::create_hard_link(kExe, folder / "client", ec);
    if (ec) GTEST_SKIP() << "cannot link the executable: " << ec.message();
    client_test_support::TempDir cwd;
    ChildProcess child(folder / "client", {"--print-version"}, {}, cwd.path());
    EXPECT_EQ(child.finish(), 1);
    const std::string expected = "msg=data/ directory not found in the working directory (Some(\"" +
                                 fs::canonical(cwd.path()).string() + "\")) or next to the executable (\"" +
                                 folder.string() + "\") — run from the game folder or keep data/ beside the binary\n";
    EXPECT_TRUE(child.err.starts_with("[PANIC] thread=\"main\" loc=")) << child.err;
    EXPECT_NE(child.err.find(expected), std::string::npos) << child.err;
    fs::remove_all(folder);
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
    ChildProcess child(kExe, {"--resolution", "320x240"}, headless_env(), cwd.path());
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
        SCOPED_TRACE(fmt::format("QUARN_LOG_INFO={:?}", c.value));
        auto env = headless_env();
        env.push_back(std::string("QUARN_LOG_INFO=") + c.value);
        ChildProcess child(kExe, {"--resolution", "320x240"}, env);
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

}  // namespace
