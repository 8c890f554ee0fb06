/*
 * Checks whole-file reads with a size bound and atomic writes that replace a file or leave it as
 * it was. Each test works in its own fresh folder, and a listing of that folder reveals temporary
 * files a write left behind. The failure test provokes errors through missing folders, permissions
 * and a process-wide file size limit, which must be undone before the next case.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "foundation/platform/file.hpp"

namespace quarn {
namespace file_test {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; a folder left under
        // the same id is cleared first.
        dir_ = fs::temp_directory_path() / fmt::format("file_test_{}", ::getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A test that returned early may have left the folder read-only, and its entries could
        // then not be removed.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    // Everything in the folder except the named files: leftovers.
    std::vector<std::string> others(std::initializer_list<std::string_view> expected) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const auto name = e.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
        }
        return out;
    }
    fs::path dir_;
};

TEST_F(FileTest, ReadsWholeFilesWithinTheBound) {
    // The explicit length keeps the bytes after the embedded zero, which a plain C string would
    // drop.
    const std::string bytes("a\0b\r\nc", 6);
    ASSERT_TRUE(write_file_atomic(dir_ / "f", bytes));
    EXPECT_EQ(read_file(dir_ / "f").value(), bytes);
    EXPECT_EQ(read_file(dir_ / "f", bytes.size()).value(), bytes);

    // The bound is inclusive: 6 bytes pass with a bound of 6 above and are too large for 5.
    auto big = read_file(dir_ / "f", bytes.size() - 1);
    ASSERT_FALSE(big);
    EXPECT_TRUE(big.error().too_large());

    auto missing = read_file(dir_ / "nothing" / "f");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found());
    EXPECT_NE(missing.error().message.find((dir_ / "nothing" / "f").string()), std::string::npos);

    // Opening a folder fails for another reason, so neither of the two specific error kinds may be
    // reported.
    auto folder = read_file(dir_);
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().not_found());
    EXPECT_FALSE(folder.error().too_large());
}

TEST_F(FileTest, AtomicWriteReplacesAndKeepsTheMode) {
    const auto path = dir_ / "settings.options";
    ASSERT_TRUE(write_file_atomic(path, "old"));
    // Set between the two writes, so the second has a mode of the existing file to carry over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(write_file_atomic(path, "new content"));
    EXPECT_EQ(read_file(path).value(), "new content");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(write_file_atomic(path, ""));
    EXPECT_EQ(read_file(path).value(), "");
    EXPECT_TRUE(others({"settings.options"}).empty());
}

// Restores a resource limit and the signal disposition on scope exit.
struct FileSizeLimit {
    rlimit old{};
    sighandler_t old_handler;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // Ignored before the limit is lowered: a write past the limit then fails with an error,
        // where the signal's default action would end the process.
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit stays as it was, so the destructor can raise the soft one again without
        // privileges.
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
    }
};

TEST_F(FileTest, FailedAtomicWriteLeavesTheOldFileIntact) {
    const auto path = dir_ / "target";
    struct Case {
        std::string_view what;
        fs::path target;
        // Run after the old content is written, since the size limit or the read-only folder would
        // hinder that write too.
        std::function<void()> arrange;
        bool needs_unprivileged = false;
    };
    // Declared outside the table because a case creates the limit and the loop lifts it after the
    // write.
    std::unique_ptr<FileSizeLimit> limit;
    const Case cases[] = {
        {"folder missing", dir_ / "missing" / "target", [] {}},
        {"target is a folder", dir_ / "sub", [&] { fs::create_directories(dir_ / "sub" / "keep"); }},
        {"disk limit hit mid-write", path, [&] { limit = std::make_unique<FileSizeLimit>(4096); }},
        {"folder read-only", path,
         [&] { fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_unprivileged && ::geteuid() == 0) continue;  // root writes anyway
        ASSERT_TRUE(write_file_atomic(path, "old content"));
        c.arrange();
        // 65536 bytes, well over the 4096 limit, so that case fails after part of the data is out.
        auto r = write_file_atomic(c.target, std::string(64 * 1024, 'x'));
        // Lifted before the checks, as the limit covers every file this process writes.
        limit.reset();
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().message.empty());
        EXPECT_EQ(read_file(path).value(), "old content");
        // A folder created for the "missing" case would show up here as well as a stray temporary
        // file.
        EXPECT_TRUE(others({"target", "sub"}).empty());
        fs::remove_all(dir_ / "sub");
    }
    EXPECT_TRUE(fs::exists(dir_ / "missing") == false);
}

}  // namespace
}  // namespace quarn
