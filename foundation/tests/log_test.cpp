/*
 * Checks the log from a record to its outputs: the in-memory capture, the terminal on standard
 * error and the log file, then the fatal stops and their hook. Level, repeat clock, terminal
 * filter, log file and fatal hook are process-wide, so a test that changes one has to put it back.
 * The repeat tests move a fake clock by hand and redirect standard error to a file, then look for
 * exact lines in the text.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/log/log_file.hpp"
#include "foundation/log/thread_name.hpp"

namespace quarn {

TEST(Log, CaptureSeesTargetAndMessageEvenBelowLevel) {
    log::Capture capture;
    // Put back before the checks, since a failing ASSERT returns at once and would leave the level
    // at Error for later tests.
    auto previous = log::level();
    log::set_level(log::Level::Error);
    // Both records are below Error and still reach the capture; write takes finished text, while
    // info formats its arguments.
    log::write(log::Level::Debug, "server::dispatch", "hello 7");
    log::info("game::scene_loader", "value {}", 42);
    log::set_level(previous);
    auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].target, "server::dispatch");
    EXPECT_EQ(records[0].message, "hello 7");
    EXPECT_EQ(records[1].target, "game::scene_loader");
    EXPECT_EQ(records[1].message, "value 42");
}

TEST(Log, EngineLogGoesToTheSameOutput) {
    log::Capture capture;
    EngineLog::warn("Resolve failed");
    EngineLog::set_info_enabled(false);
    EngineLog::info("hidden");
    // Switched on again both for the next line and for the tests that follow.
    EngineLog::set_info_enabled(true);
    EngineLog::info("Starting resolve...");
    EXPECT_EQ(capture.count("Resolve failed"), 1u);
    EXPECT_FALSE(capture.contains("hidden"));
    EXPECT_TRUE(capture.contains("Starting resolve..."));
}

namespace {

// Lives outside the tests because the clock is handed over as a plain function pointer, which
// cannot carry state. Tests move it forward themselves, so a second passes without waiting.
std::chrono::steady_clock::time_point repeat_test_now;
std::chrono::steady_clock::time_point repeat_test_clock() { return repeat_test_now; }

// Standard error goes to a temporary file while the object lives.
class StderrInFile {
public:
    // The original descriptor is duplicated before dup2 replaces it, otherwise there would be
    // nothing to restore. The flush sends text buffered earlier to the real standard error, not
    // into the file.
    StderrInFile() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrInFile() {
        restore();
        std::fclose(file_);
    }
    // Ends the redirection before reading, so lines logged afterwards go to the real standard
    // error and are missing from the result. A test must therefore produce all its terminal output
    // first.
    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) out.append(buffer, n);
        return out;
    }

private:
    void restore() {
        // Set to -1 after the first restore, so the destructor does nothing more when text()
        // already ran.
        if (saved_ < 0) return;
        // Pushes buffered text into the temporary file while the descriptor still points there.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    // Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// Two lines repeated every 100 ms, interleaved, and one line alone: each is
// written once, the repeated ones once more with their count when the second
// is over, and again in the next second.
TEST(Log, ALineRepeatedWithinASecondIsWrittenOnceThenWithItsCount) {
    // Ahead of every record written before on the steady clock, as time goes on.
    repeat_test_now = std::chrono::steady_clock::now() + std::chrono::hours(1);
    log::set_repeat_clock(&repeat_test_clock);
    StderrInFile err;
    log::Capture capture;
    // The rounds fall at 0, 100, 200, 300 and 400 ms, all within the second that starts with the
    // first line.
    for (int i = 0; i < 5; ++i) {
        log::warn("server::match_flow", "Elimination check: red_alive={}", 0);
        log::warn("server::match_flow", " Player {} (Red): is_alive=false", 3);
        repeat_test_now += std::chrono::milliseconds(100);
    }
    log::warn("server::ordnance", "Bomb exploded!");
    // Now 1.5 s after the start, so the pending counts are due when the next line is logged.
    repeat_test_now += std::chrono::seconds(1);
    log::warn("server::match_flow", "Elimination check: red_alive={}", 0);
    // Comes before text(), which puts the real standard error back.
    log::flush();
    const std::string text = err.text();
    log::set_repeat_clock(nullptr);

    // The line break in the pattern leaves out the line with the count, so the 2 are the first
    // record and the one after the second was over.
    EXPECT_EQ(occurrences(text, "server::match_flow: Elimination check: red_alive=0\n"), 2u) << text;
    EXPECT_EQ(occurrences(text, "server::match_flow: Elimination check: red_alive=0 (\u00d75 in 1 s)\n"), 1u) << text;
    EXPECT_EQ(occurrences(text, "server::match_flow:  Player 3 (Red): is_alive=false\n"), 1u) << text;
    EXPECT_EQ(occurrences(text, "server::match_flow:  Player 3 (Red): is_alive=false (\u00d75 in 1 s)\n"), 1u) << text;
    EXPECT_EQ(occurrences(text, "Bomb exploded!"), 1u) << text;
    // The count line comes once the second is over, before the next line.
    EXPECT_LT(text.find("(\u00d75 in 1 s)"), text.rfind("Elimination check: red_alive=0\n"));
    // Observers still see every record.
    EXPECT_EQ(capture.count("Elimination check"), 6u);
}

// A line that only measures again (its fractions differ) is a repeat; one
// whose whole numbers differ (another player, another amount) is not.
TEST(Log, ALineThatDiffersOnlyInItsMeasurementsCountsAsARepeat) {
    // Further ahead than the hour used by the test before, so the clock does not step back past
    // the records that test wrote.
    repeat_test_now = std::chrono::steady_clock::now() + std::chrono::hours(2);
    log::set_repeat_clock(&repeat_test_clock);
    StderrInFile err;
    log::Capture capture;
    // The position runs from (0.000,-1.500) to (0.750,-4.500) while the player stays 7, so these
    // four fold into one. The purchase names players 10 to 13, whole numbers, so each of those is
    // a line of its own.
    for (int i = 0; i < 4; ++i) {
        log::info("game::character", "[HBBONE SHOT] player=#{} hitbox=Chest bone=DEF-spine.003 pos=({:.3f},{:.3f},1.000)",
                  7, 0.25 * i, -1.5 - i);
        log::info("server::combat", "Player {} bought slot 2 for ${}", 10 + i, 2700);
        repeat_test_now += std::chrono::milliseconds(200);
    }
    log::info("client", "took {:.1f} ms", 12.5);
    log::info("client", "took {:.1f} ms", 12.5);
    repeat_test_now += std::chrono::seconds(1);
    // No further record follows, so the flush has to write the counts that have fallen due.
    log::flush();
    const std::string text = err.text();
    log::set_repeat_clock(nullptr);

    EXPECT_EQ(occurrences(text, "[HBBONE SHOT] player=#7 hitbox=Chest bone=DEF-spine.003 pos=(0.000,-1.500,1.000)\n"), 1u)
        << text;
    // One is the first record, the other its count line; the three later records are not written
    // by themselves.
    EXPECT_EQ(occurrences(text, "[HBBONE SHOT]"), 2u) << text;
    // The count line keeps the first record's values.
    EXPECT_EQ(occurrences(text, "[HBBONE SHOT] player=#7 hitbox=Chest bone=DEF-spine.003 pos=(0.000,-1.500,1.000) "
                                "(\u00d74 in 1 s)\n"),
              1u)
        << text;
    // A '#' standing in for a number must not show up in the position that is printed.
    EXPECT_EQ(text.find("(#,"), std::string::npos) << text;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(occurrences(text, "Player " + std::to_string(10 + i) + " bought slot 2 for $2700\n"), 1u) << text;
    // Repeats of one text keep their numbers in the count line.
    EXPECT_EQ(occurrences(text, "client: took 12.5 ms (\u00d72 in 1 s)\n"), 1u) << text;
    EXPECT_EQ(capture.count("[HBBONE SHOT]"), 4u);
}

namespace {

// Binary mode, so the checks see the bytes as they are on disk.
std::string whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Warnings and above pass whatever their text; lower levels need the [SHOWN] prefix. The target
// plays no part.
bool terminal_test_filter(log::Level level, std::string_view, std::string_view message) {
    return level >= log::Level::Warn || message.starts_with("[SHOWN]");
}

// Gives a test a log folder of its own and undoes the filter and the open file at the end, even
// when an ASSERT returns early. The folder is removed here and not created again, so open_file has
// to create it.
struct LogFileFolder {
    LogFileFolder() : path(std::filesystem::temp_directory_path() / ("log_test." + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
    }
    ~LogFileFolder() {
        log::set_terminal_filter(nullptr);
        // The file is closed before its folder is deleted, so the log does not go on writing to a
        // removed file.
        log::close_file();
        std::filesystem::remove_all(path);
    }
    std::filesystem::path path;
};

}  // namespace

// The terminal shows what its filter lets through, repeats folded; the file
// gets every record as it was written, the engine's own included.
TEST(Log, TheFileGetsEveryRecordAndTheTerminalWhatItsFilterShows) {
    repeat_test_now = std::chrono::steady_clock::now() + std::chrono::hours(3);
    log::set_repeat_clock(&repeat_test_clock);
    LogFileFolder folder;
    const auto opened = log::open_file(folder.path.string(), "game");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(std::filesystem::path(opened->path), folder.path / "game.log");
    log::set_terminal_filter(&terminal_test_filter);
    StderrInFile err;
    // The [SLOW_FRAME] records are hidden by the filter; the [SHOWN] ones differ in their
    // fractions, 16.5 to 18.5, and so fold into one line with a count of 3.
    for (int i = 0; i < 3; ++i) {
        log::info("client::game_tick", "[SLOW_FRAME] gap={:.1f}ms update={:.1f}ms", 40.5 + i, 12.0 + i);
        log::info("server::round_end", "[SHOWN] frame {:.1f} ms", 16.5 + i);
        repeat_test_now += std::chrono::milliseconds(100);
    }
    // Shown without the prefix because of its level.
    log::warn("client::settings", "settings.json is unreadable");
    EngineLog::warn("engine: texture missing");
    repeat_test_now += std::chrono::seconds(1);
    // A count falls due while the terminal shows nothing new.
    log::info("client::game_tick", "[SLOW_FRAME] gap={:.1f}ms update={:.1f}ms", 60.5, 2.0);
    // Read before the flush on purpose: the count of 3 must have been written because the last
    // record arrived, although the filter hides that record itself.
    const std::string terminal = err.text();
    log::flush();
    log::set_repeat_clock(nullptr);
    const std::string file = whole_file(opened->path);

    EXPECT_EQ(terminal.find("[SLOW_FRAME]"), std::string::npos) << terminal;
    EXPECT_EQ(occurrences(terminal, "server::round_end: [SHOWN] frame 16.5 ms\n"), 1u) << terminal;
    EXPECT_EQ(occurrences(terminal, "server::round_end: [SHOWN] frame 16.5 ms (\u00d73 in 1 s)\n"), 1u) << terminal;
    EXPECT_EQ(occurrences(terminal, "settings.json is unreadable"), 1u) << terminal;

    // The file is not folded, so 41.5 and 42.5 have their own lines here, and the engine's warning
    // stands under the target "quarn".
    for (const char* line : {"client::game_tick: [SLOW_FRAME] gap=40.5ms update=12.0ms\n",
                             "client::game_tick: [SLOW_FRAME] gap=41.5ms update=13.0ms\n",
                             "client::game_tick: [SLOW_FRAME] gap=42.5ms update=14.0ms\n",
                             "client::game_tick: [SLOW_FRAME] gap=60.5ms update=2.0ms\n",
                             "server::round_end: [SHOWN] frame 17.5 ms\n", "client::settings: settings.json is unreadable\n",
                             "quarn: engine: texture missing\n"})
        EXPECT_EQ(occurrences(file, line), 1u) << line << file;
    // Neither counts nor terminal colour sequences belong in the file; the line between checks
    // that a time ending in Z and the level come before the target.
    EXPECT_EQ(file.find("\u00d7"), std::string::npos) << file;
    EXPECT_NE(file.find("Z info  client::game_tick: "), std::string::npos) << file;
    EXPECT_EQ(file.find('\x1b'), std::string::npos) << file;
}

// A file that another running process still writes is left alone: the next
// free name is taken and the first file keeps its lines. A finished run's
// file is kept one run back when its name is taken again.
TEST(Log, AFileInUseIsNotTakenOverAndAFinishedRunsIsKept) {
    LogFileFolder folder;
    const auto first = log::open_file(folder.path.string(), "game");
    ASSERT_TRUE(first) << first.error();
    // Nothing was there before, so no earlier run is reported.
    EXPECT_EQ(first->previous, std::nullopt);
    log::error("server::dispatch", "first run's line");
    // Another open of the file stands for another process holding it.
    const int other = ::open(first->path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    // A flock lock belongs to one open of a file, so this second descriptor conflicts with the
    // log's even within one process. LOCK_NB makes the call fail at once instead of waiting.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
    // The name "game" is still locked, which leads to game.2.log; from here on records go to the
    // new file and no longer to the first.
    const auto second = log::open_file(folder.path.string(), "game");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(std::filesystem::path(second->path), folder.path / "game.2.log");
    EXPECT_EQ(second->previous, std::nullopt);
    log::error("server::dispatch", "second run's line");
    EXPECT_NE(whole_file(first->path).find("first run's line"), std::string::npos);
    EXPECT_EQ(whole_file(first->path).find("second run's line"), std::string::npos);
    EXPECT_NE(whole_file(second->path).find("second run's line"), std::string::npos);
    // The file in use must not have been moved aside as a finished run.
    EXPECT_FALSE(std::filesystem::exists(folder.path / "game.previous.log"));
    // Once free, a name is taken again, its last run's lines kept beside it.
    log::close_file();
    // Succeeds once the log has let go of the first file. The descriptor is then closed, which
    // drops this lock again so that open_file can take the name.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    const auto again = log::open_file(folder.path.string(), "game");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->path, first->path);
    // The first run's file was moved to this name, which is why the newly opened one is empty.
    ASSERT_EQ(again->previous, (folder.path / "game.previous.log").string());
    EXPECT_EQ(whole_file(again->path), "");
    EXPECT_NE(whole_file(*again->previous).find("first run's line"), std::string::npos);
    // One run back only, and an empty last run keeps the one before it.
    log::error("server::dispatch", "third run's line");
    log::close_file();
    // Moves the third run into game.previous.log, replacing the first run's lines there.
    ASSERT_TRUE(log::open_file(folder.path.string(), "game"));
    const std::string kept = whole_file(folder.path / "game.previous.log");
    EXPECT_NE(kept.find("third run's line"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("first run's line"), std::string::npos) << kept;
    // Closed without a record written, so the run that just ended left an empty file.
    log::close_file();
    const auto after_empty = log::open_file(folder.path.string(), "game");
    ASSERT_TRUE(after_empty);
    // An empty file is not worth keeping: none is reported, and the third run's lines stay where
    // they were.
    EXPECT_EQ(after_empty->previous, std::nullopt);
    EXPECT_NE(whole_file(folder.path / "game.previous.log").find("third run's line"), std::string::npos);
}

// The guard turns fatal stops into FatalError, so the test can look at the message instead of
// ending. A text that already starts with the prefix comes out unchanged.
TEST(Fatal, ContentErrorsCarryThePrefixOnce) {
    ScopedFatalThrow guard;
    struct Case { std::string_view in, out; };
    for (auto c : {Case{"map has no spawns", "FATAL: map has no spawns"},
                   Case{"FATAL: already prefixed", "FATAL: already prefixed"}}) {
        try {
            fatal_content(c.in);
            // Reached if fatal_content returns, which it must not do.
            FAIL() << "no stop";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string_view(e.what()), c.out);
        }
    }
    EXPECT_THROW(invariant_failed("Hp::new: must be finite and non-negative, got {}", -1.0), FatalError);
}

TEST(Fatal, HookSeesTheThreadName) {
    std::string seen;
    // The hook throws so that stop does not end the process, and it writes to a local by
    // reference, so it has to be taken out before this test returns.
    auto previous = set_fatal_hook([&](std::string_view thread, std::string_view message, const std::source_location&) {
        seen = std::string(thread) + "|" + std::string(message);
        throw FatalError(std::string(message));
    });
    std::thread t([] {
        set_current_thread_name("stats-db");
        // Caught inside the thread, because an exception leaving a thread's function ends the
        // whole process.
        try {
            stop("lock timeout");
        } catch (const FatalError&) {
        }
    });
    // Joined before reading the string, which the hook fills on the other thread.
    t.join();
    set_fatal_hook(previous);
    EXPECT_EQ(seen, "stats-db|lock timeout");
    // Names are held per thread: naming the worker leaves this one as "main".
    EXPECT_EQ(current_thread_name(), "main");
}

TEST(FatalDeathTest, DefaultHookPrintsThreadAndMessage) {
    // Runs in a child process whose standard error is matched against the text, and relies on the
    // earlier tests having put the default hook back.
    EXPECT_DEATH(stop("The handle must be valid!"), "thread 'main' stopped: The handle must be valid!");
}

}  // namespace quarn
