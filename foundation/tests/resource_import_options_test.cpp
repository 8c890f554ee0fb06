/*
 * Checks the options kept in a side file next to a resource: how the file is named, how its text
 * becomes a typed record, and how a record is saved. Reading gives no value both when the side
 * file is missing and when it is bad, and the log tells the two apart. TestOptions stands in for a
 * loader's own options and goes through the plain functions as well as the type-erased box.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/log/log.hpp"
#include "foundation/resource/import_options.hpp"
#include "foundation/tests/resource_test_support.hpp"

namespace quarn {
namespace resource_import_options_test {

using namespace resource_test;

// The initial values are the defaults: a field the text leaves out keeps its own, so "(level: 3)"
// gives folder "default" and level 3. The order of the calls in describe is the order of the
// fields in saved text.
struct TestOptions {
    // A record in the file may carry this name or none; with another name it is rejected.
    static constexpr std::string_view ron_name = "TestOptions";
    std::string folder = "default";
    int level = 1;

    template <class V>
    void describe(V& v) {
        v.field("folder", folder);
        v.field("level", level);
    }
    bool operator==(const TestOptions&) const = default;
};

TEST(ResourceImportOptions, SideFileIsNamedLikeTheResourceWithOptionsAppended) {
    // The suffix is added to the whole file name and does not replace the extension, so "map.glb"
    // and "map.fbx" would not share options. A name ending in a dot keeps it, hence the two dots.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"data/maps/example/map.glb", "data/maps/example/map.glb.options"},
        {"model", "model.options"},
        {"dir/.hidden", "dir/.hidden.options"},
        {"weird.", "weird..options"},
    };
    for (const auto& [resource, side] : cases) EXPECT_EQ(import_options_path(resource), fs::path(side)) << resource;
}

TEST(ResourceImportOptions, SideFilesAreReadOrFallBackToDefaults) {
    TempDir dir("import_options");
    FsResourceIo io;
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no side file
        std::optional<TestOptions> expected;
        std::string warning;  // empty: no log line
    };
    // Unknown fields, comments and a trailing comma are accepted. A malformed text is rejected as
    // a whole: with level given twice the result is no value, neither 1 nor 2. The byte 0xff
    // cannot occur in UTF-8.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, std::nullopt, ""},
        {"empty record", "( )", TestOptions{}, ""},
        {"named record", "TestOptions(level: 3)", TestOptions{"default", 3}, ""},
        {"unknown field skipped", "(folder: \"tex\", scale: 2.0, /* c */ level: 2,)", TestOptions{"tex", 2}, ""},
        {"another record name", "Other(level: 3)", std::nullopt, "Malformed options file"},
        {"second record after it", "(level: 3) (level: 4)", std::nullopt, "Malformed options file"},
        {"field twice", "(level: 1, level: 2)", std::nullopt, "Malformed options file"},
        {"wrong value type", "(level: \"high\")", std::nullopt, "Malformed options file"},
        {"not UTF-8", std::string("(folder: \"\xff\")"), std::nullopt, "Malformed options file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path resource = dir / (std::string(c.name) + ".glb");
        if (c.text) dir.write(import_options_path(resource).filename().string(), *c.text);
        // Made anew for each row, so the check for an empty log is not upset by the warning of an
        // earlier row.
        log::Capture logs;
        EXPECT_EQ(read_import_options<TestOptions>(resource, io), c.expected);
        if (c.warning.empty()) {
            EXPECT_TRUE(logs.records().empty());
        } else {
            EXPECT_TRUE(logs.contains(c.warning + " \"" + import_options_path(resource).string() +
                                      "\", fallback to defaults! Reason: "));
        }
    }

    // A side file that cannot be read is not a missing one.
    fs::create_directories(dir / "folder.glb.options");
    log::Capture logs;
    EXPECT_EQ(read_import_options<TestOptions>(dir / "folder.glb", io), std::nullopt);
    EXPECT_TRUE(logs.contains("Unable to load options file"));

    // Through the type-erased form a loader hands out.
    dir.write("boxed.glb.options", "(level: 7)");
    auto boxed = load_import_options_box<TestOptions>(dir / "boxed.glb", io);
    ASSERT_NE(boxed, nullptr);
    // The clone keeps its concrete type behind the base pointer; the cast to a reference below
    // throws if it does not.
    auto copy = boxed->clone_box();
    EXPECT_EQ(dynamic_cast<ImportOptionsOf<TestOptions>&>(*copy).value.level, 7);
    EXPECT_EQ(load_import_options_box<TestOptions>(dir / "none.glb", io), nullptr);
}

TEST(ResourceImportOptions, SavedOptionsUseTheRonLayoutAndReadBack) {
    TempDir dir("import_options_save");
    FsResourceIo io;
    // Backslash and quotes are there to test the escaping: both must be escaped when saved and
    // restored when read.
    const TestOptions options{"a\\b \"q\"", 2};
    ASSERT_TRUE(ImportOptionsOf<TestOptions>(options).save(dir / "m.fbx.options"));
    // The layout is exact: CRLF line ends, four spaces, a comma after the last field, no record
    // name and no line end after the bracket.
    EXPECT_EQ(read_file(dir / "m.fbx.options").value(),
              "(\r\n    folder: \"a\\\\b \\\"q\\\"\",\r\n    level: 2,\r\n)");
    EXPECT_EQ(read_import_options<TestOptions>(dir / "m.fbx", io), options);

    log::Capture logs;
    // Missing parent folders are not created. The save returns false and logs the reason.
    EXPECT_FALSE(save_import_options(dir / "no/such/folder/x.options", options));
    EXPECT_TRUE(logs.contains("Operation failed! Reason: "));
}

}  // namespace
}  // namespace quarn
