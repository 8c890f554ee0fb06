// The shader watcher on a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/shader_watcher.hpp"
#include "client/tests/client_test_support.hpp"
#include "foundation/log/fatal.hpp"

namespace shader_watcher_test {

namespace fs = std::filesystem;
using client::ShaderWatcher;
using client_test_support::TempDir;
using client_test_support::write_text;

// Checks which file names count as shaders and how the watcher turns file changes into a single
// pending flag. A test starts the watcher on a temporary folder, changes files, then calls
// take_pending, which reports whether a shader changed and lowers the flag again. No test waits
// between the write and the query, so a finished change has to be visible to the very next call.
TEST(ShaderWatcher, NameRules) {
    struct Case {
        const char* path;
        bool counts;
    };
    // Only the last extension counts and its case matters; a bare .ron is a name without an
    // extension.
    const Case cases[] = {
        {"data/shaders/glass_window.ron", true},
        {"data/shaders/sub/deep/x.ron", true},
        {"data/shaders/a.b.ron", true},
        {"data/shaders/notes.txt", false},
        {"data/shaders/.ron", false},
        {"data/shaders/X.RON", false},
        {"data/shaders/x.Ron", false},
        {"data/shaders/ron", false},
        {"data/shaders/x.ron.bak", false},
        {"data/shaders/..", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.counts, ShaderWatcher::is_shader_path(c.path)) << c.path;
}

class ShaderWatcherFolder : public ::testing::Test {
protected:
    // The subfolder exists before any watcher starts.
    void SetUp() override { fs::create_directories(dir.path() / "sub"); }
    TempDir dir;
};

TEST_F(ShaderWatcherFolder, OneSaveOrTenRaiseTheFlagOnce) {
    ShaderWatcher w = ShaderWatcher::start(dir.path());
    EXPECT_FALSE(w.take_pending());
    write_text(dir / "glass_window.ron", "(name: \"a\")");
    EXPECT_TRUE(w.take_pending());
    EXPECT_FALSE(w.take_pending());
    // Ten writes before one query collapse into a single flag, so a burst of saves leads to one
    // reload.
    for (int i = 0; i < 10; ++i) write_text(dir / "glass_window.ron", std::string(std::size_t(i + 1), 'x'));
    EXPECT_TRUE(w.take_pending());
    EXPECT_FALSE(w.take_pending());
}

TEST_F(ShaderWatcherFolder, OtherNamesLeaveTheFlagDown) {
    ShaderWatcher w = ShaderWatcher::start(dir.path());
    write_text(dir / "notes.txt", "x");
    write_text(dir / ".ron", "x");
    write_text(dir / "X.RON", "x");
    EXPECT_FALSE(w.take_pending());
}

TEST_F(ShaderWatcherFolder, SubfolderFilesAndRemovalsCount) {
    // Written before the watcher starts, so the later removal is the only change to this file it
    // can see.
    write_text(dir / "old.ron", "x");
    ShaderWatcher w = ShaderWatcher::start(dir.path());
    write_text(dir.path() / "sub" / "inner.ron", "x");
    EXPECT_TRUE(w.take_pending());
    fs::remove(dir / "old.ron");
    EXPECT_TRUE(w.take_pending());
    EXPECT_FALSE(w.take_pending());
}

TEST(ShaderWatcher, MissingFolderStops) {
    TempDir dir;
    const fs::path before = fs::current_path();
    // start without an argument uses the relative path data/shaders, which does not exist in this
    // empty folder.
    fs::current_path(dir.path());
    quarn::ScopedFatalThrow fatal;
    try {
        (void)ShaderWatcher::start();
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_STREQ("FATAL: shader watcher could not watch data/shaders: No such file or directory", e.what());
    }
    // Restored before dir is destroyed, so the working folder is not the one being deleted.
    fs::current_path(before);
}

}  // namespace shader_watcher_test
