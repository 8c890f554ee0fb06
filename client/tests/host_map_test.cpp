// The hosted match: roster and bot identities, the server settings, the bot
// processes' lifetime, and the map export through a fake Blender.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "client/host_map/bot_supervisor.hpp"
#include "client/host_map/host_map.hpp"
#include "client/host_map/map_export.hpp"
#include "client/host_map/map_argument.hpp"
#include "client/host_map/roster.hpp"
#include "client/tests/client_test_support.hpp"
#include "foundation/log/fatal.hpp"
#include "game/scene_loader.hpp"
#include "game/tests/map_fixture.hpp"
#include "server/map_catalog.hpp"

namespace host_map_test {

using namespace client::host_map;
using client_test_support::TempDir;
using client_test_support::read_text;
using client_test_support::write_text;
namespace fs = std::filesystem;

// Checks the hosted match from its inputs to its running processes. Pure functions, such as
// roster, server_config and is_blend, are run through tables of inputs and expected results. The
// bot tests start real programs from /bin and ask the kernel what became of them, since a
// supervisor's own list cannot prove that a process is gone. The export tests share the
// HostMapExport fixture, whose shell script answers to the name blender and leaves a record of its
// arguments. Several tests change process-wide state (PATH, the working folder, standard output),
// so they cannot share one process in parallel.
TEST(HostMapRoster, TeamSizeBotsAndTheOddRosterLine) {
    struct Case {
        std::uint32_t bots;
        bool observer;
        std::uint64_t team_size;
        std::uint32_t final_bots;
        const char* odd_line;
    };
    // Without an observer the host counts as a player: 2 bots make 3 playing, so the team size
    // rounds up to 2 and a third bot fills the match. With an observer the host is left out: 9
    // bots are 9 playing, which becomes 5v5 with 10 bots. A lone host with no bots stays alone,
    // without a line about an odd roster.
    const Case cases[] = {
        {0, false, 1, 0, nullptr},
        {1, false, 1, 1, nullptr},
        {2, false, 2, 3,
         "[HOST-MAP] 3 playing is odd — comp needs an even roster for 2v2; spawning 1 extra bot to fill it"},
        {3, false, 2, 3, nullptr},
        {0, true, 1, 1, "[HOST-MAP] 1 playing is odd — comp needs an even roster for 1v1; spawning 1 extra bot to fill it"},
        {10, true, 5, 10, nullptr},
        {9, true, 5, 10, "[HOST-MAP] 9 playing is odd — comp needs an even roster for 5v5; spawning 1 extra bot to fill it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bots << " bots, observer " << c.observer);
        const Roster r = roster(c.bots, c.observer);
        EXPECT_EQ(r.team_size, c.team_size);
        EXPECT_EQ(r.bot_count, c.final_bots);
        // A missing line and a null expectation both become the empty string, so one comparison
        // covers rows with and without a message.
        EXPECT_EQ(r.odd_line.value_or(""), c.odd_line ? c.odd_line : "");
        // The practice lobby follows the bot count after filling up, not the count asked for: the
        // observer row with 0 bots ends with 1 and so is no practice lobby.
        EXPECT_EQ(server_config("m.glb", 27015, r, std::nullopt).practice_lobby, c.final_bots == 0);
    }
}

TEST(HostMapRoster, BotIdentitiesAndArguments) {
    struct Case {
        std::uint32_t n;
        const char* name;
        const char* client_id;
        const char* mac;
    };
    // The bot's number goes into the id and the address as decimal digits, not as hex: bot 12 ends
    // in 12, not 0c. The id keeps its 32 characters because the zeros before the number shrink as
    // it grows.
    for (const Case c : {Case{1, "Bot_1", "b07b07b0b07b07b00000000000000001", "00:00:00:00:00:01"},
                         Case{12, "Bot_12", "b07b07b0b07b07b00000000000000012", "00:00:00:00:00:12"}}) {
        const BotIdentity bot = bot_identity(c.n);
        EXPECT_EQ(bot.name, c.name);
        EXPECT_EQ(bot.client_id, c.client_id);
        EXPECT_EQ(bot.mac, c.mac);
    }
    const std::vector<std::string> want{"--background-window", "--resolution", "200x150", "--no-sound",
                                        "--server", "127.0.0.1:27100", "--test-scenario", "bot_ai",
                                        "--name", "Bot_3", "--client-id", "b07b07b0b07b07b00000000000000003",
                                        "--mac", "00:00:00:00:00:03", "--money", "16000",
                                        "--exit-after", "3600"};
    // Vectors compare element by element, so a reordered, added or dropped argument fails here, as
    // does a value that has lost its flag.
    EXPECT_EQ(bot_arguments(bot_identity(3), "127.0.0.1:27100"), want);
}

// Six fields set, every other one the server's default.
TEST(HostMapRoster, ServerSettings) {
    const server::ServerConfig defaults;
    // Without a round count the config must carry 12; with one it must carry that number, here 1.
    for (const std::optional<std::uint32_t> mr : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{1}}) {
        // Three bots and the playing host make four, which gives the team size of 2 and rules out
        // the practice lobby checked below.
        server::ServerConfig c = server_config("maps/x.glb", 27100, roster(3, false), mr);
        EXPECT_EQ(c.map_path, "maps/x.glb");
        EXPECT_EQ(c.server_name, "Host-Map");
        EXPECT_EQ(c.port, 27100);
        EXPECT_EQ(c.team_size, 2u);
        EXPECT_EQ(c.mr_rounds, mr.value_or(12));
        EXPECT_FALSE(c.practice_lobby);
        c.map_path = defaults.map_path;
        c.server_name = defaults.server_name;
        c.port = defaults.port;
        c.team_size = defaults.team_size;
        c.mr_rounds = defaults.mr_rounds;
        // These are compared with a default-built config rather than with numbers, so retuning a
        // server default does not break the test. The mode, the switches and the first defender
        // below are spelled out, so a change to those defaults does show up here.
        EXPECT_EQ(c.warmup_secs, defaults.warmup_secs);
        EXPECT_EQ(c.round_secs, defaults.round_secs);
        EXPECT_EQ(c.min_players_to_start, defaults.min_players_to_start);
        EXPECT_EQ(c.per_round_money, defaults.per_round_money);
        EXPECT_EQ(c.mode, game::GameMode::Comp);
        EXPECT_FALSE(c.ranked || c.stdin_admin || c.allow_buy_anytime || c.allow_empty_team_rounds);
        EXPECT_EQ(c.first_round_defender, game::Team::Red);
        EXPECT_FALSE(c.net_sim_profile || c.net_sim_seed || c.net_drop || c.net_latency_ms || c.stats_db_path);
    }
}

TEST(HostMapRoster, BannerAndBlendExtension) {
    // The server listens on every interface in both cases; the LAN address is text for the players
    // and changes nothing about the binding.
    EXPECT_EQ(banner(server::IpAddress::parse_v4("192.168.1.20"), 27015),
              "[HOST-MAP] Embedded server bound to 0.0.0.0:27015 — friends on your LAN connect to 192.168.1.20:27015");
    EXPECT_EQ(banner(std::nullopt, 27100),
              "[HOST-MAP] Embedded server bound to 0.0.0.0:27100 (no active network interface found)");
    struct Case {
        const char* path;
        bool blend;
    };
    // Only the extension of the last path component counts, in any letter case. A name that is
    // nothing but ".blend" has no extension by the filesystem library's rules, and a folder called
    // dir.blend says nothing about the file inside it.
    for (const Case c : {Case{"maps/x/map.blend", true}, Case{"map.BLEND", true}, Case{"map.Blend", true},
                         Case{".blend", false}, Case{"dir.blend/map", false}, Case{"map.blend1", false},
                         Case{"map.glb", false}, Case{"blend", false}})
        EXPECT_EQ(is_blend(c.path), c.blend) << c.path;
}

// Signal 0 delivers nothing and just tests whether the process can be signalled. An ended child
// that nobody has waited for still exists for this test, so false for a child means that it was
// reaped as well as killed.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(HostMapBots, ReleaseKillsThenReapsEveryChild) {
    BotSupervisor bots;
    for (int i = 0; i < 3; ++i) {
        // The sleep far outlasts the test, so a child that is gone afterwards was ended by release
        // and did not finish by itself.
        auto pid = spawn_bot_process("/bin/sleep", {"1000"});
        ASSERT_TRUE(pid) << pid.error();
        bots.adopt(*pid);
    }
    // The pids are copied before release, which empties the supervisor's list; without the copy
    // there would be nothing left to check.
    const std::vector<pid_t> pids = bots.children();
    // Standard input must be /dev/null, so that a bot cannot take input meant for the host's
    // terminal.
    EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/fd/0", pids[0])), "/dev/null");
    bots.release();
    EXPECT_TRUE(bots.children().empty());
    for (pid_t pid : pids) {
        EXPECT_FALSE(alive(pid)) << pid;
        // With WNOHANG, 0 would mean a child still running and the pid itself a child reaped just
        // now by this call. -1 means there is no such child left to wait for.
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "not reaped: " << pid;
    }
    // A second release on an empty list must do nothing harmful, as happens when an explicit
    // release is followed by another one.
    bots.release();
}

TEST(HostMapBots, EndedChildrenAndFailedStarts) {
    BotSupervisor bots;
    for (int i = 0; i < 2; ++i) {
        auto ended = spawn_bot_process("/bin/true", {});
        ASSERT_TRUE(ended);
        // Ended but not reaped, as a bot that stopped on its own is.
        siginfo_t info{};
        // WNOWAIT waits for the end but leaves the child in its waitable state, so release meets a
        // process that can no longer be killed yet still has to be reaped.
        ASSERT_EQ(::waitid(P_PID, id_t(*ended), &info, WEXITED | WNOWAIT), 0);
        bots.adopt(*ended);
    }
    const std::vector<pid_t> pids = bots.children();
    bots.release();
    EXPECT_TRUE(bots.children().empty());
    for (pid_t pid : pids) EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "not reaped: " << pid;

    // A program that cannot be started must come back as an error from the call itself, with the
    // system's text for it, and not as a pid whose process ends a moment later.
    auto missing = spawn_bot_process("/nonexistent/client", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// A bot gets the host's environment with the given entries in place of the
// host's own of the same name.
TEST(HostMapBots, TheBotsEnvironmentAddsAndReplaces) {
    // Two variables cover the two rules: this one must reach the child untouched, while the 8 set
    // next must give way to the 1 passed to the spawn call.
    ASSERT_EQ(::setenv("HOST_MAP_TEST_KEPT", "kept", 1), 0);
    ASSERT_EQ(::setenv("LP_NUM_THREADS", "8", 1), 0);
    // The shell does the comparing inside the child and answers through its exit status, because
    // the parent cannot ask the child for its variables directly.
    auto pid = spawn_bot_process("/bin/sh", {"-c", "test \"$HOST_MAP_TEST_KEPT\" = kept && test \"$LP_NUM_THREADS\" = 1"},
                                 {"LP_NUM_THREADS=1"});
    ::unsetenv("LP_NUM_THREADS");
    ASSERT_TRUE(pid) << pid.error();
    int status = 0;
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
    // WIFEXITED comes first because the exit status means something only for a child that ended
    // normally; one killed by a signal must fail too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // With no count chosen the bots are held to one thread. With a chosen count nothing is added,
    // and the bots inherit the host's variable as it is.
    EXPECT_EQ(bot_environment(nullptr), (std::vector<std::string>{"LP_NUM_THREADS=1"}));
    EXPECT_TRUE(bot_environment("4").empty());
    // The host's own count leaves cores to the server and the bots; a count
    // the environment chose stays the host's and its bots'.
    struct Case {
        const char* chosen;
        std::uint32_t cores;
        std::uint32_t bots;
        std::optional<std::uint32_t> host;
    };
    // With nine bots, 15 cores give the host 10 threads and 13 give it 8, so five stay free; with
    // no bots two stay free, 13 of 15. The result never drops below 1 in these rows, even for nine
    // bots on 4 cores. A chosen count leaves the host's value unset.
    for (const Case c : {Case{nullptr, 15, 9, 10}, Case{nullptr, 13, 9, 8}, Case{nullptr, 15, 0, 13},
                         Case{nullptr, 4, 9, 1}, Case{nullptr, 1, 0, 1}, Case{"4", 15, 9, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << c.cores << " cores, " << c.bots << " bots");
        const RasteriserThreads t = rasteriser_threads(c.chosen, c.cores, c.bots);
        EXPECT_EQ(t.host, c.host);
        EXPECT_EQ(t.bot_environment, bot_environment(c.chosen));
    }
}

// A bot writes into a file of its own, beside the host's log when the host
// writes to a file, else under the working folder; nothing of it reaches the
// host's standard output or error.
TEST(HostMapBots, EachBotsOutputGoesToItsOwnFile) {
    struct PathCase {
        std::optional<fs::path> host_log;
        fs::path want;
    };
    // The bot's name and .log take the place of the host log's extension: host.out becomes
    // host.Bot_3.log. A log without an extension gets them appended, and with no log file the path
    // is logs/Bot_3.log under the given folder.
    for (const PathCase& c : {PathCase{fs::path("/tmp/run/host.out"), "/tmp/run/host.Bot_3.log"},
                              PathCase{fs::path("/tmp/run/host"), "/tmp/run/host.Bot_3.log"},
                              PathCase{std::nullopt, "/work/bin/logs/Bot_3.log"}})
        EXPECT_EQ(bot_output_path(c.host_log, "/work/bin", "Bot_3"), c.want);

    TempDir dir;
    // The host's own streams go to a file the test reads; nothing may stop
    // the test before they are put back.
    const fs::path host_out = dir.path() / "host.out";
    const int host_fd = ::open(host_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(host_fd, 0);
    // Copies of the real streams are kept so that they can be put back; without them the test's
    // later output would vanish into the temporary file.
    const int saved_out = ::dup(1), saved_err = ::dup(2);
    ::dup2(host_fd, 1);
    ::dup2(host_fd, 2);
    // The log file has to be looked up while standard output still points at host.out; after the
    // streams are restored the answer would be about the test runner's own output.
    const std::optional<fs::path> host_log = host_log_file();
    struct Bot {
        std::string name;
        fs::path output;
        // The starting value is an error, so an entry that was never spawned fails with a readable
        // reason instead of being waited for as a pid.
        std::expected<pid_t, std::string> pid = std::unexpected(std::string("not started"));
    };
    std::vector<Bot> bots{{"Bot_1", {}}, {"Bot_2", {}}};
    for (Bot& bot : bots) {
        bot.output = bot_output_path(host_log, dir.path(), bot.name);
        auto fd = open_bot_output(bot.output);
        // A failure is stored and reported after the streams are back. An ASSERT here would return
        // from the test with output still redirected.
        if (!fd) {
            bot.pid = std::unexpected(fd.error());
            continue;
        }
        // One line goes to each of the two streams, to prove that both end up in the bot's file.
        // The parent then closes its own descriptor, as the child has its own.
        bot.pid = spawn_bot_process("/bin/sh", {"-c", fmt::format("echo out {0}; echo err {0} >&2", bot.name)}, {}, *fd);
        ::close(*fd);
    }
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    ::close(host_fd);
    // The expected path is made canonical, so a temporary folder reached through a symbolic link
    // still matches.
    ASSERT_EQ(host_log, fs::canonical(host_out));
    for (const Bot& bot : bots) {
        ASSERT_TRUE(bot.pid) << bot.pid.error();
        int status = 0;
        // Waiting for the bot first guarantees that its file is complete before it is read.
        ASSERT_EQ(::waitpid(*bot.pid, &status, 0), *bot.pid);
        EXPECT_EQ(bot.output, fs::canonical(dir.path()) / fmt::format("host.{}.log", bot.name));
        EXPECT_EQ(read_text(bot.output), fmt::format("out {0}\nerr {0}\n", bot.name));
    }
    EXPECT_EQ(read_text(host_out), "");

    // A folder that cannot be made is reported with its path.
    write_text(dir.path() / "file", "x");
    // "file" is a regular file, so no folder of that name can be created for the log, whatever
    // rights the test runs with.
    auto refused = open_bot_output(dir.path() / "file" / "Bot_1.log");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find((dir.path() / "file").string()), std::string::npos) << refused.error();
}

// A host that ends at once (no destructors, no release) takes its bots with it.
TEST(HostMapBots, HostThatExitsLeavesNoBot) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The forked child plays the host, since the test process itself cannot exit to prove the
    // point. The pipe brings back the pid of its bot.
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        auto bot = spawn_bot_process("/bin/sleep", {"1000"});
        // A failed spawn is reported as -1, so the parent stops at its check for a positive pid
        // and never signals or watches a wrong process.
        const pid_t pid = bot ? *bot : -1;
        [[maybe_unused]] auto n = ::write(report[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t bot = -1;
    // The parent has closed its own write end by now, so that it does not itself keep this read
    // waiting if the host dies before writing.
    ASSERT_EQ(::read(report[0], &bot, sizeof bot), ssize_t(sizeof bot));
    ::close(report[0]);
    ASSERT_GT(bot, 0);
    // The bot is a grandchild, so waitpid cannot be used on it. A pidfd stands for this very
    // process and cannot come to mean another one that later gets the same number.
    const int pidfd = int(::syscall(SYS_pidfd_open, bot, 0));
    ::waitpid(host, nullptr, 0);
    if (pidfd < 0) {
        ASSERT_EQ(errno, ESRCH);  // gone already
        return;
    }
    // A pidfd becomes readable when its process ends. The wait returns as soon as that happens,
    // and the 60 seconds are just the limit before the bot counts as left behind.
    pollfd p{pidfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 60'000);
    ::close(pidfd);
    EXPECT_EQ(ready, 1) << "bot " << bot << " outlived its host";
    // A bot that did survive is killed here, so a failing run does not leave a sleep behind.
    if (ready != 1) ::kill(bot, SIGKILL);
}

// A fake Blender first on PATH: it records every run's environment flag and
// arguments, then runs the case's act.sh.
class HostMapExport : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin_);
        fs::create_directories(work_ / "data/scripts");
        write_text(work_ / "data/scripts/export_blender.py", "");
        // The --version probe exits before anything is recorded, so it never appears in calls.
        // Other runs append one line, with a bar before each argument. act.sh is sourced rather
        // than started, so its exit becomes Blender's exit status and $3 in it is Blender's third
        // argument.
        write_text(bin_ / "blender",
                   "#!/bin/sh\n"
                   "d=\"$(dirname \"$0\")\"\n"
                   "[ \"$1\" = \"--version\" ] && exit 0\n"
                   "{ printf 'PYTHONUNBUFFERED=%s' \"$PYTHONUNBUFFERED\"; for a in \"$@\"; do printf '|%s' \"$a\"; done;"
                   " printf '\\n'; } >> \"$d/calls\"\n"
                   ". \"$d/act.sh\"\n");
        fs::permissions(bin_ / "blender", fs::perms::owner_all);
        act("");
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
        old_cwd_ = fs::current_path();
        // Working inside the temporary folder lets the tests, the code under test and the fake
        // script use the same short relative paths.
        fs::current_path(work_);
    }
    // The old folder is restored while temp_ still exists, since members are destroyed after
    // TearDown. PATH must go back too, or later tests would find the fake.
    void TearDown() override {
        fs::current_path(old_cwd_);
        ::setenv("PATH", old_path_.c_str(), 1);
    }
    void act(const std::string& script) { write_text(bin_ / "act.sh", script); }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::string text = read_text(bin_ / "calls");
        // Each step takes the text up to the next line feed and moves one past it: "a\nb\n" gives
        // "a" and "b". Text after the last line feed is not counted as a call.
        for (std::size_t at = 0, lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
            lines.push_back(text.substr(at, lf - at));
        return lines;
    }
    // Builds the record that the fake leaves for one export. The flags are passed with their
    // leading bars, or as an empty string for none.
    std::string export_call(const std::string& blend, const std::string& flags) const {
        return "PYTHONUNBUFFERED=1|--background|" + blend + "|--python|data/scripts/export_blender.py|--|--out-dir|" +
               map_output_dir().string() + flags;
    }
    // The callback copies each line into echoed, because a string_view does not own its text.
    fs::path run(const fs::path& blend, const BakeOptions& bake = {}) {
        return export_blend_to_glb(blend, bake, [this](std::string_view line) { echoed.emplace_back(line); });
    }

    // temp_ has to stay declared before bin_ and work_, whose initialisers use it; members are
    // initialised in declaration order.
    TempDir temp_;
    fs::path bin_ = temp_ / "bin";
    fs::path work_ = temp_ / "work";
    std::string old_path_;
    fs::path old_cwd_;
    std::vector<std::string> echoed;
    // While this lives, a fatal stop arrives as a quarn::FatalError that the tests can catch and
    // read.
    quarn::ScopedFatalThrow fatal_;
};

TEST_F(HostMapExport, BakeFlagsOnBlendersCommandLine) {
    write_text("map.blend", "");
    act("echo \"Exported: $PWD/out.glb\"; : > out.glb\n");
    struct Case {
        BakeOptions bake;
        const char* flags;
    };
    // The first flag alone drops all bake arguments, even a worker count of 4. The second gives
    // --fast-bake, also when the first is set, and the worker count is left out there too.
    const Case cases[] = {
        {{}, "|--bake"},
        {{false, false, 4, true}, "|--bake|--bake-workers|4|--no-bake-gpu"},
        {{false, true, std::nullopt, true}, "|--fast-bake|--no-bake-gpu"},
        {{true, false, 4, true}, ""},
        {{true, true, 4, false}, "|--fast-bake"},
    };
    for (const Case& c : cases) {
        // The fake appends to its record, so the old one is removed; the comparison below then
        // also proves that Blender ran exactly once.
        fs::remove(bin_ / "calls");
        EXPECT_EQ(run("map.blend", c.bake), work_ / "out.glb");
        EXPECT_EQ(calls(), std::vector<std::string>{export_call("map.blend", c.flags)}) << c.flags;
    }
    EXPECT_EQ(bake_label({true, true}), "no bake");
    EXPECT_EQ(bake_label({false, true}), "fast bake (1 sample, noisy preview)");
    EXPECT_EQ(bake_label({}), "full bake (RAM-aware auto worker count)");
}

// The fake prints one line and waits for the test to have seen it: an
// export that read only at Blender's end would never see it.
TEST_F(HostMapExport, LinesAreEchoedWhileBlenderRuns) {
    write_text("map.blend", "");
    // The loop gives up after 1200 waits of 0.05 seconds, about a minute, and exits with 9. An
    // export that holds lines back therefore fails the test instead of hanging it.
    act("echo first\n"
        "i=0; while [ ! -f seen ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
        "[ -f seen ] || exit 9\n"
        ": > out.glb; echo 'Exported: out.glb'\n");
    const fs::path out = export_blend_to_glb("map.blend", {}, [&](std::string_view line) {
        echoed.emplace_back(line);
        if (line == "first") write_text("seen", "");
    });
    EXPECT_EQ(out, "out.glb");
    EXPECT_EQ(echoed, (std::vector<std::string>{"first", "Exported: out.glb"}));
}

TEST_F(HostMapExport, FirstQualifyingExportedLineWins) {
    write_text("map.blend", "");
    // The first four candidates test one rule at a time: the file must exist, the capital E
    // counts, and a space must follow the colon. The line for a.glb with extra blanks is the first
    // to qualify, and the later b.glb must not replace it.
    act(": > a.glb; : > b.glb\n"
        "echo 'Exported: missing.glb'; echo 'exported: a.glb'; echo 'Exported:a.glb'\n"
        "printf 'bad \\377 byte\\r\\n'\n"
        "printf 'Exported:   a.glb  \\r\\n'; echo 'Exported: b.glb'; printf 'tail without line feed'\n");
    EXPECT_EQ(run("map.blend"), "a.glb");
    // The line with an invalid byte is echoed as an empty one. A carriage return before the line
    // feed is dropped, blanks at the end are kept, and a last line without a line feed still
    // arrives.
    EXPECT_EQ(echoed, (std::vector<std::string>{"Exported: missing.glb", "exported: a.glb", "Exported:a.glb", "",
                                                "Exported:   a.glb  ", "Exported: b.glb", "tail without line feed"}));
}

TEST_F(HostMapExport, FailedExports) {
    write_text("map.blend", "");
    struct Case {
        const char* act;
        const char* message;
    };
    // A failing status outweighs a valid Exported line for a file that exists. The second script
    // kills its own shell with a signal, so there is no exit code and the message says None.
    const Case cases[] = {
        {": > a.glb; echo 'Exported: a.glb'; exit 3\n", "Blender export failed (exit Some(3))."},
        {"kill -9 $$\n", "Blender export failed (exit None)."},
        {"echo nothing here\n", "Blender exited successfully but no 'Exported: <path>' line was printed."},
    };
    for (const Case& c : cases) {
        act(c.act);
        try {
            run("map.blend");
            ADD_FAILURE() << "no stop for " << c.act;
        } catch (const quarn::FatalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST_F(HostMapExport, BuilderRerunOnlyWhenNewerOrBlendMissing) {
    fs::create_directories("m");
    // A builder run passes its script as the third argument, so the case matches and exits before
    // the export part. In an export run the third argument is --python and the script falls
    // through. The files produce and status steer the builder: whether it writes the .blend, and
    // what it exits with.
    act("case \"$3\" in *build.py) [ -f produce ] && : > m/map.blend; exit $(cat status 2>/dev/null || echo 0);; esac\n"
        ": > out.glb; echo 'Exported: out.glb'\n");
    const std::string builder_call = "PYTHONUNBUFFERED=1|--background|--python|m/build.py";
    const auto now = fs::file_time_type::clock::now();
    struct Case {
        const char* name;
        bool builder;
        std::optional<int> blend_age_vs_builder;  // seconds the .blend is newer; none: missing
        bool produce;
        int status;
        bool reruns;
        const char* message;
    };
    // Only a strictly newer builder is rerun; equal times leave the .blend alone. The failing
    // builder does write its .blend, which shows that its exit status alone stops the export.
    const Case cases[] = {
        {"no builder", false, 0, false, 0, false, nullptr},
        {"builder older", true, 10, false, 0, false, nullptr},
        {"builder as old", true, 0, false, 0, false, nullptr},
        {"builder newer", true, -10, true, 0, true, nullptr},
        {"blend missing", true, std::nullopt, true, 0, true, nullptr},
        {"not produced", true, std::nullopt, false, 0, true,
         "build.py finished but did not produce m/map.blend — does the builder call "
         "`bpy.ops.wm.save_as_mainfile(filepath=...)` with that exact path?"},
        {"builder fails", true, -10, true, 2, true, "build.py failed (exit Some(2)). Path: m/build.py"},
        {"nothing at all", false, std::nullopt, false, 0, false, "--host-map: m/map.blend does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the previous row left behind is cleared, as a leftover .blend or produce file
        // would decide the next row's result.
        fs::remove(bin_ / "calls");
        fs::remove("m/map.blend");
        fs::remove("m/build.py");
        fs::remove("produce");
        write_text("status", std::to_string(c.status));
        if (c.produce) write_text("produce", "");
        if (c.builder) {
            write_text("m/build.py", "");
            fs::last_write_time("m/build.py", now);
        }
        if (c.blend_age_vs_builder) {
            write_text("m/map.blend", "");
            // Both times derive from one value of now, so the order is exact and needs no
            // sleeping: -10 makes the .blend ten seconds older than its builder.
            fs::last_write_time("m/map.blend", now + std::chrono::seconds(*c.blend_age_vs_builder));
        }
        try {
            EXPECT_EQ(run("m/map.blend"), "out.glb");
            // Reached when the export succeeded, so a row that expects a message fails here.
            EXPECT_EQ(c.message, nullptr);
        } catch (const quarn::FatalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message ? c.message : "");
        }
        const auto lines = calls();
        // Only the first call is compared, because a successful rebuild is followed by the
        // export's own call. The row with neither file has no calls at all, hence the check for
        // empty.
        EXPECT_EQ(!lines.empty() && lines.front() == builder_call, c.reruns);
    }
}

TEST_F(HostMapExport, StartExportsAnyCaseOfBlendAndRefusesMissingMaps) {
    write_text("map.BLEND", "");
    // Exit status 3 serves as a marker: its message shows that map.BLEND got as far as the export,
    // and it stops start at that point. The other two names must be refused as missing files
    // instead.
    act("exit 3\n");
    struct Case {
        const char* map;
        const char* message;
    };
    for (const Case c : {Case{"map.BLEND", "Blender export failed (exit Some(3))."},
                         Case{"missing.glb", "--host-map: missing.glb does not exist"},
                         Case{".blend", "--host-map: .blend does not exist"}}) {
        try {
            start(c.map, false, false, std::nullopt, false, std::nullopt, 0, false, std::nullopt);
            ADD_FAILURE() << c.map;
        } catch (const quarn::FatalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The map as a user writes it: from where they started, else from the
// game's folder; "./" and absolute; always served by its place under
// data/maps/, so the host's own client accepts the name it is sent.
TEST(HostMapArgument, ResolvesAsTheUserWroteItAndServesItsPlaceUnderMaps) {
    TempDir game;
    TempDir start;
    const auto glb = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        write_text(path, "glTF\x02\0\0\0");
    };
    glb(game.path() / "data/maps/harbor/map_baked.glb");
    glb(game.path() / "data/characters/soldier.glb");
    glb(start.path() / "mine/map.glb");
    // The same relative name exists in both folders, which makes it visible which of the two was
    // chosen.
    glb(start.path() / "data/maps/harbor/map_baked.glb");
    write_text(game.path() / "data/maps/harbor/face.jpg", "\xff\xd8\xff");
    write_text(start.path() / "mine/level.blend", "BLENDER");
    // A folder with a .glb name passes a test of the extension and of existence, so it needs the
    // separate check for a regular file.
    fs::create_directories(game.path() / "data/maps/folder.glb");
    const fs::path real_game = fs::canonical(game.path());

    struct Case {
        fs::path argument;
        fs::path start;
        std::string served;  // or the error's start
    };
    // Accepted .glb maps come back relative to the game's folder however they were written, "..",
    // "./" or absolute. A .blend may lie outside the maps folder and comes back as a full path.
    const Case cases[] = {
        {"data/maps/harbor/map_baked.glb", game.path() / "elsewhere", "data/maps/harbor/map_baked.glb"},
        {"./data/maps/harbor/map_baked.glb", game.path(), "data/maps/harbor/map_baked.glb"},
        {game.path() / "data/maps/harbor/../harbor/map_baked.glb", start.path(), "data/maps/harbor/map_baked.glb"},
        {"maps/harbor/map_baked.glb", game.path() / "data", "data/maps/harbor/map_baked.glb"},
        // The file where the user started wins over the game folder's.
        {"data/maps/harbor/map_baked.glb", start.path(), "error: --host-map: data/maps/harbor/map_baked.glb is not in the game's maps folder"},
        {"mine/map.glb", start.path(), "error: --host-map: mine/map.glb is not in the game's maps folder"},
        {"mine/level.blend", start.path(), (start.path() / "mine/level.blend").string()},
        {"data/maps/nowhere.glb", start.path(), "error: --host-map: data/maps/nowhere.glb does not exist (looked in"},
        {"data/maps/harbor/face.jpg", start.path(), "error: --host-map: data/maps/harbor/face.jpg is not a .glb map"},
        {"data/maps/folder.glb", start.path(), "error: --host-map: data/maps/folder.glb is not a file"},
        {"data/characters/soldier.glb", start.path(), "error: --host-map: data/characters/soldier.glb is not in the game's maps folder"},
        {"", start.path(), "error: --host-map: the map path is empty"},
    };
    const fs::path saved = fs::current_path();
    // The working folder plays the game's folder, since resolve_map_argument is handed just the
    // argument and the place the user started from. The loop uses EXPECT, which does not return,
    // so the old folder is restored even after a mismatch.
    fs::current_path(real_game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.string() + " from " + c.start.string());
        const auto resolved = resolve_map_argument(c.argument, c.start);
        const std::string got = resolved ? resolved->string() : "error: " + resolved.error();
        // Errors are compared by their beginning, because some go on with folders that differ from
        // run to run.
        if (c.served.starts_with("error: ")) {
            EXPECT_TRUE(got.starts_with(c.served)) << got;
        } else {
            EXPECT_EQ(c.served, got);
        }
    }
    fs::current_path(saved);
}

TEST_F(HostMapExport, NoBlenderAnywhere) {
    ::setenv("PATH", (temp_ / "empty").c_str(), 1);
    try {
        blender_executable();
        ADD_FAILURE();
    } catch (const quarn::FatalError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "blender not found on PATH or under /opt/blender*/blender. Install Blender or add blender to PATH.");
    }
}

}  // namespace host_map_test

namespace host_map_harbor_test {

// The generated harbour map as the server loads it, and the only map the
// vote offers from the build's maps folder (test maps stay out).
TEST(HostMapHarbor, LoadsHeadlessAndIsOffered) {
    const char* const map = "data/maps/harbor/map_baked.glb";
    // The path is relative, so the test depends on the folder it is started from; the message
    // prints that folder to make a wrong one easy to spot.
    ASSERT_TRUE(std::filesystem::exists(map)) << "no generated data in " << std::filesystem::current_path();
    map_fixture::TempFolder registry{"harbor"};
    map_fixture::LoadedMap loaded;
    auto hub = map_fixture::headless_hub(registry.path());
    loaded.handles = game::scene_loader::load_map_into(loaded.scene, *hub, map);
    loaded.update();
    const game::LoadedMapHandles& h = loaded.handles;
    EXPECT_EQ(h.spawn_nodes.size(), 10u);
    EXPECT_EQ(loaded.body_of(h.bomb_zone_red_collider), "BombZoneRedCollision");
    EXPECT_EQ(loaded.body_of(h.bomb_zone_blue_collider), "BombZoneBlueCollision");
    std::vector<std::string> callouts;
    for (const auto& a : h.area_callouts) callouts.push_back(a.callout);
    // Sorting makes the comparison independent of the order in which the loader meets the areas,
    // while a missing, extra or doubled callout still fails.
    std::sort(callouts.begin(), callouts.end());
    EXPECT_EQ(callouts, (std::vector<std::string>{"A_Site", "B_Site", "Boathouse", "Customs", "East_Base", "Mid",
                                                  "North_Connector", "Pier", "Quay", "South_Connector", "West_Base"}));
    EXPECT_EQ(server::map_catalog::candidates("data/maps"), std::vector<std::string>{"harbor"});
}

}  // namespace host_map_harbor_test
