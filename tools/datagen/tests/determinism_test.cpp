// The generator writes the same bytes every time, and the build's data
// folder holds exactly what it writes.
#include "tools/datagen/generator.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace datagen {
namespace determinism_test {

namespace fs = std::filesystem;

std::vector<char> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Scratch folder whose path carries the process id, so that test processes running at the same
// time do not share it. A leftover of that name is removed first, and the folder is not created
// here. The destructor deletes the tree even when a failed ASSERT leaves the test early.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag)
        : path(fs::temp_directory_path() / ("datagen_" + tag + "_" + std::to_string(::getpid()))) {
        fs::remove_all(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(DatagenOutput, TwoRunsWriteIdenticalFilesMatchingTheBuiltData) {
    TempDir first("first"), second("second");
    const auto a = write_all(first.path);
    const auto b = write_all(second.path);
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(b.has_value()) << b.error();
    ASSERT_EQ(a->size(), generated_file_paths().size());
    ASSERT_EQ(a->size(), b->size());
    for (const auto& path : generated_file_paths()) {
        SCOPED_TRACE(path);
        const auto one = bytes_of(first.path / path);
        // bytes_of gives an empty vector for a file it cannot open, so without this check two
        // missing files would compare as equal.
        ASSERT_FALSE(one.empty());
        EXPECT_TRUE(one == bytes_of(second.path / path));
        // The path is relative, so the test has to run beside the data folder.
        EXPECT_TRUE(one == bytes_of(fs::path("data") / path)) << "the build's data folder is stale";
        EXPECT_FALSE(fs::exists(first.path / (path + ".part")));
    }
}

TEST(DatagenOutput, UnwritableFolderIsReportedNotIgnored) {
    TempDir dir("blocked");
    // Opening an ofstream does not create parent folders, so the folder has to exist first.
    fs::create_directories(dir.path);
    // A plain file where the generator needs a folder.
    std::ofstream(dir.path / "characters") << "in the way";
    const auto r = write_all(dir.path);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("characters"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace datagen
