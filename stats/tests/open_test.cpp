#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "stats/db_path.hpp"
#include "stats/schema.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace stats_open_test {

using stats_test_support::Inspector;
using stats_test_support::TempFolder;
using stats_test_support::TestClock;

// The fingerprint of the schema text as checked in. An upgrade only ever adds
// the migration columns, so editing the text (even a comment) must be a
// deliberate change of this number.
constexpr std::int64_t kPinnedFingerprint = 53356912;

TEST(StatsOpen, FingerprintFollowsFnv1aOfTheBytes) {
    struct Case {
        std::string_view text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"", 2078137563},                 // low half 0x84222325: negative as i32
        {"a", 2046694260},                // 0x...8601ec8c: negative
        {"b07", 313567432},               // 0x...12b0a8c8: positive, kept
        {"rdy2ac2b", 2147483648},         // 0x...80000000: |i32 min| without overflow
        {"ho6qadga", 1},                  // 0x...00000000: 0 would mean "never stamped"
    };
    for (const auto& c : cases) EXPECT_EQ(stats::schema_fingerprint(c.text), c.expected) << c.text;
}

TEST(StatsOpen, SchemaTextIsPinned) {
    const auto fingerprint = stats::schema_fingerprint(stats::SCHEMA_SQL);
    EXPECT_EQ(fingerprint, kPinnedFingerprint);
    // user_version is a signed 32-bit field.
    EXPECT_NE(fingerprint, 2147483648);
}

TEST(StatsOpen, FreshFileGetsSchemaAndStampThenReopensQuietly) {
    TempFolder folder;
    const auto path = folder.path() / "tmp" / "a" / "b" / "stats.sqlite";
    auto clock = std::make_shared<TestClock>();
    {
        quarn::log::Capture log;
        auto store = stats::StatsHandle::spawn(path, {.clock = clock, .match_row_written = {}});
        std::vector<std::string> lines;
        for (const auto& r : log.records()) {
            if (r.target == "stats") lines.push_back(r.message);
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"stats: initialized fresh DB at " + path.string(),
                                                   "stats: recording to " + path.string()}));
        auto watch = store.watch();
        { auto gone = std::move(store); }
        ASSERT_TRUE(watch.wait_closed(stats_test_support::kBound));
    }
    {
        Inspector db(path);
        EXPECT_EQ(db.integer("PRAGMA user_version"), stats::schema_fingerprint(stats::SCHEMA_SQL));
        EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(db.integer("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"),
                  11);
        EXPECT_EQ(db.integer("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 7);
    }
    quarn::log::Capture log;
    auto again = stats::StatsHandle::spawn(path, {.clock = clock, .match_row_written = {}});
    std::vector<std::string> lines;
    for (const auto& r : log.records()) {
        if (r.target == "stats") lines.push_back(r.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"stats: recording to " + path.string()}));
}

TEST(StatsOpen, OpeningFailuresStopWithTheirStep) {
    struct Case {
        const char* what;
        std::function<std::filesystem::path(const TempFolder&)> prepare;
        std::string message_start;
    };
    const Case cases[] = {
        {"tables without a stamp",
         [](const TempFolder& f) {
             Inspector(f / "old.sqlite").exec("CREATE TABLE users (x INTEGER)");
             return f / "old.sqlite";
         },
         "stats: applying schema failed"},
        {"not a database",
         [](const TempFolder& f) {
             std::ofstream(f / "junk.sqlite") << std::string(4096, 'x');
             return f / "junk.sqlite";
         },
         "stats: enabling WAL failed"},
        {"folder blocked by a file",
         [](const TempFolder& f) {
             std::ofstream(f / "file") << "x";
             return f / "file" / "sub" / "stats.sqlite";
         },
         "stats: cannot create DB directory "},
        {"path is a folder",
         [](const TempFolder& f) {
             std::filesystem::create_directories(f / "dir.sqlite");
             return f / "dir.sqlite";
         },
         "stats: cannot open DB "},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto path = c.prepare(folder);
        quarn::ScopedFatalThrow throws;
        try {
            (void)stats::StatsHandle::spawn(path);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const quarn::FatalError& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with(c.message_start)) << c.what << ": " << e.what();
        }
    }
}

// Restores the variables it touches.
class Environment {
public:
    Environment() {
        for (const char* name : {"HOME", "USERPROFILE"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) set(name, value);
    }
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(StatsOpen, DefaultPathComesFromHomeThenUserProfile) {
    Environment env;
    struct Case {
        std::optional<std::string> home;
        std::optional<std::string> profile;
        std::string expected;  // empty: stops
    };
    const Case cases[] = {
        {"/home/ann", "/profiles/ann", "/home/ann/.tarvex/stats.sqlite"},
        {std::nullopt, "/profiles/bob", "/profiles/bob/.tarvex/stats.sqlite"},
        {std::string("/bad\xff"), "/profiles/cy", "/profiles/cy/.tarvex/stats.sqlite"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Environment::set("HOME", c.home);
        Environment::set("USERPROFILE", c.profile);
        quarn::ScopedFatalThrow throws;
        try {
            EXPECT_EQ(stats::default_db_path(), c.expected);
            EXPECT_FALSE(c.expected.empty());
        } catch (const quarn::FatalError& e) {
            EXPECT_TRUE(c.expected.empty());
            EXPECT_STREQ(e.what(), "neither HOME nor USERPROFILE set — cannot locate default stats DB");
        }
    }
}

}  // namespace stats_open_test
