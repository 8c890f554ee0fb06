#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/platform/file_watcher.hpp"
#include "foundation/tests/resource_test_support.hpp"

namespace quarn {
namespace resource_file_watcher_test {

using namespace resource_test;

// inotify queues its events within the system call that causes them, so a
// poll right after a change sees it.
class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "existing");
        auto w = FileWatcher::create(dir_.path());
        ASSERT_TRUE(w) << w.error();
        watcher_ = std::move(*w);
    }

    // Writes in place (no temporary file).
    void put(std::string_view rel, std::string_view text) {
        std::ofstream out(dir_ / rel, std::ios::binary | std::ios::trunc);
        out << text;
    }

    TempDir dir_{"file_watcher"};
    std::unique_ptr<FileWatcher> watcher_;
};

TEST_F(FileWatcherTest, ReportsCreatedModifiedAndRemovedFiles) {
    EXPECT_TRUE(watcher_->poll().empty());

    put("a.txt", "1");
    EXPECT_EQ(watcher_->poll(), (std::vector<FileEvent>{{dir_ / "a.txt", FileEventKind::Created}}));
    put("a.txt", "2");
    EXPECT_EQ(watcher_->poll(), (std::vector<FileEvent>{{dir_ / "a.txt", FileEventKind::Modified}}));
    put("existing/b.txt", "1");
    EXPECT_EQ(watcher_->poll(), (std::vector<FileEvent>{{dir_ / "existing/b.txt", FileEventKind::Created}}));
    fs::remove(dir_ / "a.txt");
    EXPECT_EQ(watcher_->poll(), (std::vector<FileEvent>{{dir_ / "a.txt", FileEventKind::Removed}}));
    EXPECT_TRUE(watcher_->poll().empty());
}

TEST_F(FileWatcherTest, CoalescesWhatHappensToAPathWithinOnePoll) {
    put("old.txt", "1");
    put("gone.txt", "1");
    put("back.txt", "1");
    (void)watcher_->poll();

    put("new.txt", "1");
    put("new.txt", "2");  // created then written: created
    put("brief.txt", "1");
    fs::remove(dir_ / "brief.txt");  // came and went: nothing
    put("old.txt", "2");
    put("old.txt", "3");  // written twice: modified once
    put("gone.txt", "2");
    fs::remove(dir_ / "gone.txt");  // written then removed: removed
    fs::remove(dir_ / "back.txt");
    put("back.txt", "2");  // removed then made again: modified
    // Then replaced by renaming a temporary over it: still modified.
    ASSERT_TRUE(write_file_atomic(dir_ / "old.txt", "4"));

    EXPECT_EQ(watcher_->poll(), (std::vector<FileEvent>{
                                    {dir_ / "new.txt", FileEventKind::Created},
                                    {dir_ / "old.txt", FileEventKind::Modified},
                                    {dir_ / "gone.txt", FileEventKind::Removed},
                                    {dir_ / "back.txt", FileEventKind::Modified},
                                }));
}

TEST_F(FileWatcherTest, WatchesFoldersMadeAfterItStarted) {
    // Folder and file appear before the poll that learns of the folder.
    fs::create_directories(dir_ / "sub/deeper");
    put("sub/deeper/f.txt", "1");
    EXPECT_EQ(watcher_->poll(), (std::vector<FileEvent>{{dir_ / "sub/deeper/f.txt", FileEventKind::Created}}));
    put("sub/deeper/f.txt", "2");
    EXPECT_EQ(watcher_->poll(), (std::vector<FileEvent>{{dir_ / "sub/deeper/f.txt", FileEventKind::Modified}}));

    // A folder moved away stops reporting under its old path.
    fs::rename(dir_ / "sub", dir_ / "moved");
    (void)watcher_->poll();
    put("moved/deeper/f.txt", "3");
    EXPECT_EQ(watcher_->poll(), (std::vector<FileEvent>{{dir_ / "moved/deeper/f.txt", FileEventKind::Modified}}));
}

TEST(FileWatcher, MissingFolderIsAnError) {
    TempDir dir("file_watcher_missing");
    auto w = FileWatcher::create(dir / "nothing");
    ASSERT_FALSE(w);
    EXPECT_NE(w.error().find("nothing"), std::string::npos);
}

}  // namespace
}  // namespace quarn
