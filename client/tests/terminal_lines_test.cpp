// What the terminal keeps of a hosted match's log while the log file gets
// all of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/startup/terminal_lines.hpp"
#include "client/tests/client_test_support.hpp"
#include "client/tests/support/child_process.hpp"
#include "foundation/log/log_file.hpp"

namespace terminal_lines_test {

using quarn::log::Level;

// A row pairs one log call with the terminal's expected answer to it. The log file is expected to
// hold every row, so only the terminal side needs a flag.
struct MatchLine {
    Level level;
    std::string_view target;
    std::string_view message;
    // False is checked too: the line must then be absent from the terminal.
    bool on_terminal;
};

// Lines as a hosted match with bots writes them.
constexpr MatchLine MATCH_LINES[] = {
    // Where to reach the game and its bots' files.
    {Level::Info, "client::host_map",
     "[HOST-MAP] Embedded server bound to 0.0.0.0:27015 \u2014 friends on your LAN connect to 192.0.2.2:27015", true},
    {Level::Info, "client::host_map", "[HOST-MAP] Bot_1's output goes to /game/logs/Bot_1.log", true},
    {Level::Info, "server", " HOW PEOPLE CAN CONNECT:", true},
    {Level::Info, "server", " Same WiFi: 192.0.2.2:27015", true},
    // Who came and went, and whether signing on worked.
    {Level::Info, "server::clients", "Player Bot_1 (#1) connected to team Red from 127.0.0.1:46656", true},
    {Level::Info, "server::clients", "Player Bot_1 (#1) disconnected", true},
    {Level::Info, "server::dispatch", "Player Bot_2 (#2) timed out", true},
    {Level::Info, "client::game_plugin_init", "Connected to server 127.0.0.1:27015", true},
    {Level::Info, "client::game_net",
     "ConnectAccepted! Player ID: #10, Team: Blue, Spawn: [44, 0, -4], Yaw: -1.45, Map: harbor, Ranked: false", true},
    {Level::Error, "client::game_net_conn", "Connection rejected: server is full", true},
    // Rounds and the match.
    {Level::Info, "server::match_flow", "Round 1 started!", true},
    {Level::Info, "server::match_flow", "RED wins round 1! Score: 1 - 0", true},
    {Level::Info, "server::match_flow", "BLUE round 2 - Round drawn, no payouts. Score unchanged: 1 - 0", true},
    {Level::Info, "server::match_flow", "=== MATCH OVER === RED wins! Final: 13 - 5", true},
    {Level::Info, "client::game_net_round", "Round lost. (money update will arrive from server)", true},
    {Level::Info, "client::game_net_match", "=== MATCH LOST === Final: 5 - 13", true},
    // Warnings, whatever they measure.
    {Level::Warn, "client", "[SLOW_FRAME] gap=52.5ms update=52.4ms tick=7 pos=(+44.00,+0.00,-4.00)", true},
    // Measurements and loading: for the file.
    {Level::Info, "game::character",
     "[HBBONE SHOT] player=#7 hitbox=Chest bone=DEF-spine.003 pos=(0.250,-1.500,1.000)", false},
    {Level::Info, "server::dispatch", "[NETDIAG] pid=1 name=Bot_1 starved=0% late=0", false},
    {Level::Info, "client::game_tick", "[FPS] 58 fps", false},
    {Level::Info, "quarn_gl::program", "Shader deferred_light linked successfully!", false},
    {Level::Info, "quarn_gl::server", "Supported GL Extensions: {\"GL_ARB_debug_output\"}", false},
    {Level::Info, "client::voice_playback", "[voice] playback: 0 frames pushed/sec", false},
    {Level::Info, "server::match_flow", "Elimination check: red_alive=0, blue_alive=2, red_count=5, blue_count=5", false},
    {Level::Info, "server::match_flow", " Player 3 (Red): is_alive=false, health=0", false},
    {Level::Info, "server::ordnance", "Round 2 bomb carrier: player 4 on Red", false},
    {Level::Info, "client::game_net_round", "Respawned at [1, 0, 2] yaw=0.50", false},
    {Level::Info, "server::clients", "Assigning team for Bot_1: pref=Spectator red=0/5 blue=0/5", false},
};

// Sends the whole table through the real logger with the terminal filter in place, then searches
// standard error and the log file for each row. The lines are compared only after the logger has
// been put back, so a failed row cannot leave the filter or the file behind for a later test.
TEST(TerminalLines, AHostedMatchsLinesSplitBetweenTheTerminalAndTheLogFile) {
    client_test_support::TempDir folder;
    const auto opened = quarn::log::open_file(folder.path().string(), "client");
    ASSERT_TRUE(opened) << opened.error();
    // The filter belongs to the logger, not to this test, so it outlives the test body unless it
    // is cleared. No assertion that returns early stands between here and the reset to nullptr.
    quarn::log::set_terminal_filter(&client::terminal_lines::shown);
    testing::internal::CaptureStderr();
    for (const MatchLine& line : MATCH_LINES) quarn::log::write(line.level, line.target, line.message);
    // Both sides are read back after this point, so lines the logger still holds have to be out
    // before the capture ends.
    quarn::log::flush();
    const std::string terminal = testing::internal::GetCapturedStderr();
    quarn::log::set_terminal_filter(nullptr);
    quarn::log::close_file();
    const std::string file = client_test_support::read_text(opened->path);

    for (const MatchLine& line : MATCH_LINES) {
        // Only the tail of a written line is built here, for example "server::clients: Player
        // Bot_1 (#1) disconnected" and a newline. Whatever the logger puts before the target is
        // not compared, and the newline makes sure the message ends where the table says.
        const std::string written = std::string(line.target) + ": " + std::string(line.message) + "\n";
        // Comparing two booleans catches both mistakes: a line the player needs that is missing,
        // and a measurement that slipped through.
        EXPECT_EQ(terminal.find(written) != std::string::npos, line.on_terminal) << written;
        EXPECT_NE(file.find(written), std::string::npos) << written;
    }
}

// Standard error as a terminal would give it (not a file), read back.
class StderrInPipe {
public:
    // Flushes first so that text buffered earlier goes to the old standard error and not into the
    // pipe. If no pipe can be made, saved_ stays -1, standard error is untouched and text()
    // returns an empty string.
    StderrInPipe() {
        std::fflush(stderr);
        if (::pipe(fds_) != 0) return;
        // This duplicate is the only way back to the real standard error once descriptor 2 points
        // at the pipe.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fds_[1], STDERR_FILENO);
        ::close(fds_[1]);
    }
    // Calling text() here restores standard error even when the owner never asked for the text. If
    // it did ask, saved_ is already -1 and only the read end is left to close.
    ~StderrInPipe() {
        (void)text();
        ::close(fds_[0]);
    }
    // Ends the redirection on the first call and returns the same stored text on later ones.
    // Nothing drains the pipe before this, so what is written in the meantime has to fit in the
    // pipe's buffer or the writer would block.
    std::string text() {
        if (saved_ >= 0) {
            // Has to come before descriptor 2 is switched back, or buffered text would land on the
            // real standard error and be missing from the result.
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
            char buffer[4096];
            // read() returns 0 only once no write end is open. The constructor closed fds_[1] and
            // the dup2 above replaced the other copy, so the loop can end.
            for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) text_.append(buffer, std::size_t(n));
        }
        return text_;
    }

private:
    int fds_[2] = {-1, -1};
    // -1 means there is nothing to restore, either because setup stopped early or because text()
    // has already run.
    int saved_ = -1;
    std::string text_;
};

// Starting again keeps the last run's log beside the new one and says so in
// the terminal's first line; a second game beside a running one takes the
// next name and moves nothing of the running game's.
TEST(TerminalLines, ASecondStartKeepsTheFirstRunsLog) {
    client_test_support::TempDir game;
    const std::filesystem::path logs = game / "logs";
    const std::string first_path = (logs / "client.log").string();
    const std::string previous_path = (logs / "client.previous.log").string();
    struct Start {
        std::optional<std::string> opened;
        std::string terminal;
    };
    // Plays one whole run of the game in this process: redirect, open the log, write one line,
    // read the terminal, then shut the logger down so that the next call begins like a new
    // process.
    const auto start = [&](std::string_view line) {
        Start s;
        {
            // Redirected before the log is opened, because the line naming the log file is printed
            // during that call. The inner scope gives standard error back before the logger is
            // taken down.
            StderrInPipe err;
            s.opened = client::terminal_lines::start_log_file(false, logs);
            quarn::log::error("client::game_net", "{}", line);
            quarn::log::flush();
            s.terminal = err.text();
        }
        quarn::log::set_terminal_filter(nullptr);
        quarn::log::close_file();
        return s;
    };

    const Start first = start("the first run went wrong");
    // An empty optional compares unequal to a string, so this also fails when no file was opened.
    ASSERT_EQ(first.opened, first_path);
    EXPECT_EQ(client_test_support::named_log_file(first.terminal), first_path) << first.terminal;
    // With an empty folder there is no earlier log to mention.
    EXPECT_EQ(first.terminal.find("previous"), std::string::npos) << first.terminal;

    const Start second = start("the second run");
    ASSERT_EQ(second.opened, first_path);
    EXPECT_EQ(client_test_support::named_log_file(second.terminal), first_path) << second.terminal;
    EXPECT_NE(second.terminal.find(fmt::format("(the previous run's: {}; --debug-verbose shows it all here)", previous_path)),
              std::string::npos)
        << second.terminal;
    // Each file is checked for its own run's text and for the absence of the other's. Appending to
    // the old log, or copying it without starting a new one, would fail one of the four checks.
    const std::string kept = client_test_support::read_text(previous_path);
    EXPECT_NE(kept.find("the first run went wrong"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("the second run"), std::string::npos) << kept;
    const std::string now = client_test_support::read_text(first_path);
    EXPECT_NE(now.find("the second run"), std::string::npos) << now;
    EXPECT_EQ(now.find("the first run went wrong"), std::string::npos) << now;

    // The second run still plays: its lock stands for the running process.
    const int running = ::open(first_path.c_str(), O_RDONLY);
    ASSERT_GE(running, 0);
    // A flock lock belongs to the open file description, so this separate open conflicts with the
    // one the next start makes, even though both are in the same process. LOCK_NB makes a lock
    // that is still held fail the test instead of hanging it.
    ASSERT_EQ(::flock(running, LOCK_EX | LOCK_NB), 0);
    const Start beside = start("a game beside it");
    ::close(running);
    EXPECT_EQ(beside.opened, (logs / "client.2.log").string());
    // Had the third start moved files as the second did, client.log would no longer hold the
    // second run and the first run's text would be gone from the previous log.
    EXPECT_NE(client_test_support::read_text(first_path).find("the second run"), std::string::npos);
    EXPECT_NE(client_test_support::read_text(previous_path).find("the first run went wrong"), std::string::npos);
}

}  // namespace terminal_lines_test
