// Kills a writer process at random points and checks what a reopened file
// holds: every match the writer reported is whole, no match is partial, and
// the file is sound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>

#include "stats/tests/stats_test_support.hpp"

// POSIX leaves this declaration to the program; posix_spawn gets it so that the writer inherits
// the test's environment.
extern char** environ;

namespace stats_fault_injection_test {

using stats_test_support::Inspector;
using stats_test_support::TempFolder;

// Finds the writer next to the running test binary, whatever the working directory, so both
// programs must be placed in the same directory. The /proc link makes this specific to Linux.
std::filesystem::path writer_program() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "stats_writer_child";
}

// One run of the writer with its standard output on a pipe.
class Writer {
public:
    // Starts the child with its output on the pipe and its errors appended to the log, which
    // therefore keeps the messages of earlier runs.
    Writer(const std::filesystem::path& db, const std::string& mode, long first, long count,
           const std::filesystem::path& log) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The file actions run in this order in the child: the write end must be copied to
        // standard output before the original descriptors are closed.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const std::string program = writer_program().string();
        const std::string first_text = std::to_string(first);
        const std::string count_text = std::to_string(count);
        // The array points into the strings above, which must live until the spawn call returns.
        // The call takes pointers to non-const char, hence the casts, and needs the closing null.
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(db.c_str()),
                                   const_cast<char*>(mode.c_str()), const_cast<char*>(first_text.c_str()),
                                   const_cast<char*>(count_text.c_str()), nullptr};
        // Failure comes back as the return value, not through errno. The parent then closes its
        // own write end, or reading would not reach end of output after the child dies.
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (rc != 0) throw std::runtime_error("cannot start " + program);
    }
    // Kills and reaps a child that is still running, so a test that stops early leaves no process
    // behind. After wait() the pid is -1 and this step is skipped.
    ~Writer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)wait();
        }
        ::close(out_);
    }
    // A copy would own the same process and descriptor, and both objects would kill and close
    // them.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The next printed line; empty at the end of output or when nothing comes
    // for a long time (a hung writer fails the test instead of hanging it).
    std::string next_line() {
        // A read may bring part of a line or several lines at once, so complete lines are served
        // from the buffer first and the remainder is kept for the next call.
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 60'000) <= 0) return {};
            char chunk[256];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            // End of output or a read error; text without a line end is dropped, so a line cut
            // short by the kill is not taken for a confirmation.
            if (n <= 0) return {};
            buffer_.append(chunk, std::size_t(n));
        }
    }

    // SIGKILL cannot be caught, so the writer gets no chance to finish or clean up. The status
    // check tells this death from a writer that had already exited by itself.
    void kill_now() {
        ::kill(pid_, SIGKILL);
        const int status = wait();
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Once reaped, the number may be given to another process, so it must not be signalled
        // again.
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Reads lines until `stop`, collecting the matches the writer confirmed.
bool read_until(Writer& writer, const std::string& stop, std::set<std::string>& confirmed) {
    // next_line() returns an empty string at the end or on a timeout, which ends the loop with
    // false.
    for (std::string line = writer.next_line(); !line.empty(); line = writer.next_line()) {
        if (line.starts_with("RECORDED ")) confirmed.insert(line.substr(9));
        if (line == stop) return true;
    }
    return false;
}

// Checks three things: SQLite's own integrity check, ten rows for each confirmed match, and no
// stored match with any other number of rows, zero included. Unconfirmed matches may be present,
// but only whole.
void expect_whole(const std::filesystem::path& db_path, const std::set<std::string>& confirmed) {
    Inspector db(db_path);
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
    for (const auto& map : confirmed) {
        EXPECT_EQ(db.integer("SELECT count(*) FROM match_players JOIN matches ON matches.id = match_id "
                             "WHERE map_name = '" + map + "'"),
                  10)
            << map;
    }
    // No match is partial.
    EXPECT_EQ(db.integer("SELECT count(*) FROM matches WHERE (SELECT count(*) FROM match_players "
                         "WHERE match_id = matches.id) <> 10"),
              0);
}

std::set<std::string> stored_matches(const std::filesystem::path& db_path) {
    std::set<std::string> maps;
    for (auto& row : Inspector(db_path).rows("SELECT map_name FROM matches")) maps.insert(row[0]);
    return maps;
}

// Kills fifty writers in turn on one database, so each new writer has to open what the last kill
// left. The seed fixes how many lines are awaited; the exact moment of the kill still varies.
TEST(StatsFaultInjection, RandomKillsLoseNoConfirmedMatch) {
    TempFolder folder;
    const auto db = folder / "stats.sqlite";
    std::mt19937 random(20240519u);
    std::uniform_int_distribution<int> lines_before_kill(0, 3);
    std::set<std::string> confirmed;
    for (int run = 0; run < 50; ++run) {
        const int wanted = lines_before_kill(random);
        // Starting at run * 1000 keeps match names apart: run 3 begins with fi-3000. The huge
        // count keeps the writer busy until it is killed.
        Writer writer(db, "record", run * 1000L, 1'000'000L, folder / "writer.log");
        ASSERT_TRUE(read_until(writer, "OPEN", confirmed)) << "run " << run;
        for (int n = 0; n < wanted; ++n) {
            std::string line = writer.next_line();
            ASSERT_TRUE(line.starts_with("RECORDED ")) << "run " << run << ": '" << line << "'";
            confirmed.insert(line.substr(9));
        }
        writer.kill_now();
        if (run % 10 == 9) expect_whole(db, confirmed);
    }
    // Guards against a run that proves nothing because hardly any match was confirmed.
    EXPECT_GE(confirmed.size(), 50u);
    expect_whole(db, confirmed);
}

// The writer's last two matches go back to back: the first commits unseen by
// any query, the second is held inside its transaction after row 5.
TEST(StatsFaultInjection, KillInsideAMatchTransaction) {
    TempFolder folder;
    const auto db = folder / "stats.sqlite";
    std::set<std::string> confirmed;
    // With a count of 4, fi-0 and fi-1 are confirmed one by one, then fi-2 and fi-3 are queued
    // together. The hold begins at row 5 of fi-3, when three matches are complete.
    Writer writer(db, "hold", 0, 4, folder / "writer.log");
    ASSERT_TRUE(read_until(writer, "HOLD", confirmed));
    writer.kill_now();
    EXPECT_EQ(confirmed, (std::set<std::string>{"fi-0", "fi-1"}));
    expect_whole(db, confirmed);
    // The committed fi-2 survives although it was not reported, while the five rows of fi-3 vanish
    // with their open transaction.
    EXPECT_EQ(stored_matches(db), (std::set<std::string>{"fi-0", "fi-1", "fi-2"}));
}

// Imitates a write cut off in the middle by shortening the write-ahead log after the kill. Losing
// fi-2 is acceptable because it was not confirmed.
TEST(StatsFaultInjection, TornLastJournalFrameDropsOnlyTheUnconfirmedMatch) {
    TempFolder folder;
    const auto db = folder / "stats.sqlite";
    const auto wal = folder / "stats.sqlite-wal";
    std::set<std::string> confirmed;
    {
        Writer writer(db, "hold", 0, 4, folder / "writer.log");
        ASSERT_TRUE(read_until(writer, "HOLD", confirmed));
        writer.kill_now();
    }
    // The journal ends with the commit frame of fi-2: cut it in half.
    std::ifstream in(wal, std::ios::binary);
    unsigned char header[32] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // The WAL header stores the page size as a big-endian number at byte 8. The first byte is
    // widened before the shift by 24, which could otherwise reach the sign bit of an int.
    const std::uint64_t page_size = (std::uint64_t{header[8]} << 24) | (header[9] << 16) | (header[10] << 8) | header[11];
    // A frame is a 24-byte header and one page: with 4096-byte pages, 4120 bytes, of which 2060
    // are cut off.
    const std::uint64_t frame = 24 + page_size;
    const std::uint64_t size = std::filesystem::file_size(wal);
    ASSERT_GT(size, 32 + frame);
    // After the 32-byte file header only whole frames may follow, otherwise the cut would not fall
    // in the middle of the last one.
    ASSERT_EQ((size - 32) % frame, 0u);
    in.close();
    // Must happen before the database is opened again, since opening it may recover the log.
    // Recovery stops at the damaged frame, so the transaction it would have committed is ignored.
    std::filesystem::resize_file(wal, size - frame / 2);

    EXPECT_EQ(confirmed, (std::set<std::string>{"fi-0", "fi-1"}));
    expect_whole(db, confirmed);
    EXPECT_EQ(stored_matches(db), (std::set<std::string>{"fi-0", "fi-1"}));
}

// The writer calls exit with five matches queued and its store still running, and all five must be
// in the file afterwards.
TEST(StatsFaultInjection, NormalExitWritesWhatIsQueued) {
    TempFolder folder;
    const auto db = folder / "stats.sqlite";
    Writer writer(db, "exit", 0, 5, folder / "writer.log");
    // Waits without reading the output; the few short lines fit in the pipe, so the writer does
    // not block on them.
    const int status = writer.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::set<std::string> all = {"fi-0", "fi-1", "fi-2", "fi-3", "fi-4"};
    expect_whole(db, all);
    EXPECT_EQ(stored_matches(db), all);
}

}  // namespace stats_fault_injection_test
