// A hosted match run by the client executable: the embedded server, two bot
// processes playing a round, and no bot left behind however the host ends.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <stb_image.h>

#include <algorithm>
#include <optional>
#include <set>

#include "client/tests/client_test_support.hpp"
#include "client/tests/support/child_process.hpp"

namespace host_map_scenario_test {

using client_test_support::ChildProcess;
using client_test_support::TempDir;
using namespace std::chrono_literals;

const std::filesystem::path kExe = CLIENT_APP_PATH;

std::vector<std::string> headless_env(const TempDir& home) {
    return {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0:verify_asan_link_order=0",
            std::string("LD_PRELOAD=") + KEEP_LIBRARIES_LOADED, "HOME=" + home.path().string()};
}

// A UDP port nobody holds now, so parallel runs do not meet on 27015.
std::uint16_t free_udp_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::vector<pid_t> spawned_bots(const std::string& log) {
    std::vector<pid_t> pids;
    static const std::regex line(R"(\[HOST-MAP\] Spawned Bot_\d+ \(pid (\d+)\))");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        pids.push_back(pid_t(std::stoi((*it)[1])));
    return pids;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 20000 ? log.size() - 20000 : 0); }

// The log up to `at`, so that a failure shows what led to the line.
std::string before(const std::string& log, std::size_t at) {
    if (at == std::string::npos) return {};
    const std::size_t end = std::min(log.size(), log.find('\n', at));
    return log.substr(end > 20000 ? end - 20000 : 0, std::min<std::size_t>(end, 20000));
}

// Opened while the host still runs, so the pid cannot have been reused.
int watch(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits on the process's own end, not on a clock of ours.
bool ends(int pidfd) {
    if (pidfd < 0) return errno == ESRCH;
    pollfd p{pidfd, POLLIN, 0};
    const bool gone = ::poll(&p, 1, 60'000) == 1;
    ::close(pidfd);
    return gone;
}

bool holds_png(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png") return true;
    return false;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::size_t colours = 0;
    int luminance_spread = 0;
};

std::optional<Picture> read_picture(const std::filesystem::path& png) {
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!pixels) return std::nullopt;
    Picture p{w, h};
    std::set<std::uint32_t> colours;
    int lo = 255, hi = 0;
    for (int i = 0; i < w * h; ++i) {
        const stbi_uc* c = pixels + 3 * i;
        colours.insert(std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]);
        const int y = (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    stbi_image_free(pixels);
    p.colours = colours.size();
    p.luminance_spread = hi - lo;
    return p;
}

TEST(ScenarioHostMap, ObserverHostsTwoBotsThroughARound) {
    TempDir home, shots;
    const std::string port = std::to_string(free_udp_port());
    ChildProcess host(kExe,
                      {"--host-map", "data/maps/harbor/map_baked.glb", "--observer", "--host-bots", "2", "--host-port",
                       port, "--background-window", "--resolution", "640x360", "--screenshot-interval", "5",
                       "--debug-output-dir", shots.path().string()},
                      headless_env(home));
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for_stderr("[HOST-MAP] Spawned Bot_2 (pid", 120s)) << host.err << host.proc_state();
    EXPECT_NE(host.err.find("[HOST-MAP] Embedded server bound to 0.0.0.0:" + port), std::string::npos);
    // Two bots and the observer: a 1v1, no extra bot.
    EXPECT_EQ(host.err.find("playing is odd"), std::string::npos);
    const std::vector<pid_t> bots = spawned_bots(host.err);
    ASSERT_EQ(bots.size(), 2u) << host.err;
    std::vector<int> watches;
    for (pid_t pid : bots) watches.push_back(watch(pid));

    for (const char* bot : {"Player Bot_1 (", "Player Bot_2 ("})
        EXPECT_TRUE(host.wait_for_stderr(bot, 180s)) << bot << "\n" << tail(host.err);
    // The match leaves warmup with a bot on each side and plays its first
    // round to a result, a win or a draw; the bound only guards a stuck run.
    EXPECT_TRUE(host.wait_for_stderr_any({"RED wins round 1! ", "BLUE wins round 1! ", " round 1 - Round drawn"}, 420s))
        << tail(host.err);
    // No player dropped out on the way: a stalled frame past the silence limit
    // ends the match.
    const std::size_t timed_out = host.err.find(") timed out");
    EXPECT_EQ(timed_out, std::string::npos) << before(host.err, timed_out);

    // A loaded machine draws the host's frames seconds apart, and its first
    // capture may come after the round: it ends once one is being written.
    EXPECT_TRUE(host.read_until([&] { return holds_png(shots.path()); }, 240s)) << tail(host.err);
    host.signal(SIGTERM);
    EXPECT_EQ(host.finish(180s), 0) << tail(host.err);
    EXPECT_NE(host.err.find("[EXIT] executor.run() returned — event loop terminated\n"), std::string::npos);
    for (std::size_t i = 0; i < bots.size(); ++i) EXPECT_TRUE(ends(watches[i])) << "bot " << bots[i] << " alive";

    // The host's terminal kept to the lines above; the server's per-second
    // network lines and the per-shot hit lines went to its log file only,
    // and each bot's own file holds its whole stream.
    const std::string log_file = client_test_support::named_log_file(host.err);
    ASSERT_FALSE(log_file.empty()) << tail(host.err);
    const std::string log = client_test_support::read_text(log_file);
    for (const char* line : {"[NETDIAG] pid=", " linked successfully!"}) {
        EXPECT_EQ(host.err.find(line), std::string::npos) << line;
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_NE(log.find("Round 1 started!"), std::string::npos);
    static const std::regex bot_file(R"(\[HOST-MAP\] Bot_1's output goes to (\S+))");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(host.err, found, bot_file)) << tail(host.err);
    const std::string bot_log = client_test_support::read_text(found[1].str());
    EXPECT_NE(bot_log.find("[TEST] Mode: BOT AI"), std::string::npos);
    EXPECT_NE(bot_log.find(" linked successfully!"), std::string::npos);
    EXPECT_EQ(bot_log.find("Full log: "), std::string::npos);

    // The host's periodic captures show the map, not an empty frame.
    std::size_t pictures = 0;
    bool detailed = false;
    for (const auto& entry : std::filesystem::directory_iterator(shots.path())) {
        if (entry.path().extension() != ".png") continue;
        const std::optional<Picture> p = read_picture(entry.path());
        if (!p) continue;
        ++pictures;
        EXPECT_EQ(p->width, 640) << entry.path();
        EXPECT_EQ(p->height, 360) << entry.path();
        detailed = detailed || (p->colours >= 64 && p->luminance_spread >= 40);
    }
    EXPECT_GT(pictures, 0u);
    EXPECT_TRUE(detailed);
}

// The timed exit ends the process at once, without releasing the bots: they
// must end with it all the same.
TEST(ScenarioHostMap, TimedExitLeavesNoBot) {
    TempDir home;
    ChildProcess host(kExe,
                      {"--host-map", "data/maps/harbor/map_baked.glb", "--host-bots", "1", "--host-port",
                       std::to_string(free_udp_port()), "--background-window", "--resolution", "320x240",
                       "--exit-after", "8"},
                      headless_env(home));
    ASSERT_TRUE(host.wait_for_stderr("[HOST-MAP] Spawned Bot_1 (pid", 120s)) << host.err << host.proc_state();
    const std::vector<pid_t> bots = spawned_bots(host.err);
    ASSERT_EQ(bots.size(), 1u);
    const int pidfd = watch(bots[0]);
    host.finish(180s);
    EXPECT_TRUE(ends(pidfd)) << "bot " << bots[0] << " outlived its host";
}

// A start the user can mend ends the host at once with one line saying what
// to do, before any banner or bot: a port another program holds, and a
// statistics folder that cannot be made.
TEST(ScenarioHostMap, AStartTheUserCanMendEndsWithOneLineAndStatusTwo) {
    struct Case {
        const char* name;
        bool port_taken;
    };
    for (const Case c : {Case{"port in use", true}, Case{"statistics folder", false}}) {
        SCOPED_TRACE(c.name);
        TempDir home;
        // Held without SO_REUSEADDR, as another server holds its port.
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(holder, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        std::uint16_t port = ntohs(addr.sin_port);
        std::string line = "error: port " + std::to_string(port) +
                           " is already in use (another server?); --host-port chooses another\n";
        if (!c.port_taken) {
            ::close(holder);
            port = free_udp_port();
            // A file where the statistics folder goes.
            std::ofstream(home.path() / ".tarvex") << "not a folder";
            line = "error: stats: cannot create DB directory " + (home.path() / ".tarvex").string();
        }
        // The timed exit bounds a run that would go on into the match.
        ChildProcess host(kExe,
                          {"--host-map", "data/maps/harbor/map_baked.glb", "--host-bots", "1", "--host-port",
                           std::to_string(port), "--background-window", "--resolution", "320x240", "--exit-after",
                           "60"},
                          headless_env(home));
        ASSERT_TRUE(host.started());
        EXPECT_EQ(host.finish(180s), 2) << tail(host.err);
        if (c.port_taken) ::close(holder);
        const std::size_t at = host.err.find(line);
        EXPECT_NE(at, std::string::npos) << tail(host.err);
        EXPECT_EQ(host.err.find(line, at + 1), std::string::npos) << "twice";
        for (const char* absent : {"PANIC", "Embedded server bound", "Spawned Bot_", "Establishing connection"})
            EXPECT_EQ(host.err.find(absent), std::string::npos) << absent << "\n" << tail(host.err);
    }
}

// Each line holding `text` in `log`.
std::size_t count_of(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// A shader file that does not load, met by every map load of a hosted match
// and by the host's hot reload. Saved broken before the start, it meets the
// host's own load and each bot's, seconds after they connect: each draws the
// map with the standard shader after one line. A good save brings the shader
// back; saved broken again once every client is in play, the host keeps the
// mended one; and the match plays a round with both bots in it throughout.
// The host runs in a folder of its own whose shader files it may edit.
TEST(ScenarioHostMap, AShaderSavedBrokenWhileHostingKeepsTheMatch) {
    namespace fs = std::filesystem;
    TempDir home, game;
    const fs::path generated = kExe.parent_path() / "data";
    fs::create_directories(game / "data");
    for (const auto& entry : fs::directory_iterator(generated))
        if (entry.path().filename() != "shaders")
            fs::create_directory_symlink(entry.path(), game / "data" / entry.path().filename().string());
    fs::copy(generated / "shaders", game / "data/shaders");
    const fs::path shader = game / "data/shaders/map_default.ron";
    const std::string broken = "(name: \"MapDefault\", passes: [";
    const std::string at_load = "CUSTOM_SHADER: custom shader 'map_default' failed to parse RON at "
                                "data/shaders/map_default.ron: ";
    client_test_support::write_text(shader, broken);
    ChildProcess host(kExe,
                      {"--host-map", "data/maps/harbor/map_baked.glb", "--observer", "--host-bots", "2", "--host-port",
                       std::to_string(free_udp_port()), "--background-window", "--resolution", "320x240",
                       "--debug-verbose"},
                      headless_env(home), game.path());
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for_stderr("[HOST-MAP] Bot_2's output goes to ", 240s)) << tail(host.err) << host.proc_state();
    std::vector<std::string> bot_logs;
    static const std::regex bot_file(R"(\[HOST-MAP\] Bot_\d+'s output goes to (\S+))");
    for (std::sregex_iterator it(host.err.begin(), host.err.end(), bot_file), end; it != end; ++it)
        bot_logs.push_back((*it)[1].str());
    ASSERT_EQ(bot_logs.size(), 2u) << tail(host.err);

    // In play: the host's client and both bots have loaded the map, each
    // with the standard shader for the broken file.
    const auto loaded = [](const std::string& log) { return log.find("Map loaded: ") != std::string::npos; };
    const auto all_in_play = [&] {
        if (!loaded(host.err)) return false;
        for (const std::string& file : bot_logs)
            if (!loaded(client_test_support::read_text(file))) return false;
        return true;
    };
    ASSERT_TRUE(host.read_until(all_in_play, 300s)) << tail(host.err);
    EXPECT_EQ(count_of(host.err, at_load), 1u) << tail(host.err);
    for (const std::string& file : bot_logs) {
        const std::string log = client_test_support::read_text(file);
        EXPECT_EQ(count_of(log, at_load), 1u) << file;
        EXPECT_EQ(log.find("PANIC"), std::string::npos) << file;
    }

    // A reload that met no error: the last one, looked at from the line
    // before it (one save may bring more than one reload).
    const auto clean_reload_since = [&](std::size_t from) {
        const std::size_t last = host.err.rfind("SHADER_WATCH: file change");
        if (last == std::string::npos || last < from) return false;
        const std::size_t previous = host.err.rfind("SHADER_WATCH: file change", last - 1);
        const std::size_t after = previous == std::string::npos || previous < from ? from : previous;
        return host.err.find("SHADER_RELOAD: ", after) > last;
    };
    const auto mend = [&] {
        const std::size_t from = host.err.size();
        fs::copy_file(generated / "shaders/map_default.ron", shader, fs::copy_options::overwrite_existing);
        return host.read_until([&] { return clean_reload_since(from); }, 120s);
    };
    // Mended: the standard stand-in takes the file's shader.
    ASSERT_TRUE(mend()) << tail(host.err);

    // Broken again while every client plays: the host keeps the mended one.
    const std::size_t broken_from = host.err.size();
    client_test_support::write_text(shader, broken);
    const auto refused = [&] {
        return host.err.find("SHADER_RELOAD: custom shader 'map_default' failed to parse RON at "
                             "data/shaders/map_default.ron: ",
                             broken_from) != std::string::npos;
    };
    ASSERT_TRUE(host.read_until(refused, 120s)) << tail(host.err);
    EXPECT_NE(host.err.find("; 'map_default' keeps its current definition\n", broken_from), std::string::npos)
        << tail(host.err);
    ASSERT_TRUE(mend()) << tail(host.err);
    EXPECT_EQ(host.err.find("FATAL"), std::string::npos) << tail(host.err);

    // The match plays on: a round to its result, no player dropped.
    EXPECT_TRUE(host.wait_for_stderr_any({"RED wins round 1! ", "BLUE wins round 1! ", " round 1 - Round drawn"}, 420s))
        << tail(host.err);
    const std::size_t timed_out = host.err.find(") timed out");
    EXPECT_EQ(timed_out, std::string::npos) << before(host.err, timed_out);
    host.signal(SIGTERM);
    EXPECT_EQ(host.finish(180s), 0) << tail(host.err);
}

}  // namespace host_map_scenario_test
