/*
 * Checks what happens when a stats store is opened: which path is chosen, how a new file is set up
 * and which files are refused. The link between these is the schema fingerprint, which the store
 * writes into SQLite's user_version and compares on the next opening to tell a new, a current and
 * an older file apart. Failing openings are fatal stops, turned into exceptions here so that their
 * messages can be compared. The refusal tests also read the raw file before and after, to show
 * that a failed opening wrote nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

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
// the migration columns or renames the renamed ones, so editing the text (even
// a comment) must be a deliberate change of this number.
constexpr std::int64_t kPinnedFingerprint = 622063957;

// The result is the low 32 bits of the 64-bit hash, read as a signed number and made positive,
// with 0 replaced by 1. For the empty text, 0x84222325 is 2216829733, and 4294967296 - 2216829733
// = 2078137563. The expected values are 64 bits wide because 2147483648 does not fit a signed
// 32-bit integer.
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

// The store's log lines, the time of the windows line cut off.
std::vector<std::string> store_lines(const quarn::log::Capture& log) {
    std::vector<std::string> lines;
    for (const auto& r : log.records()) {
        if (r.target != "stats") continue;
        // Searching from "players)" cuts "... casual players) in <time>" at the right " in ". In
        // any other line the inner find gives npos, the outer one does too, and substr keeps the
        // whole message.
        lines.push_back(r.message.substr(0, r.message.find(" in ", r.message.find("players)"))));
    }
    return lines;
}

TEST(StatsOpen, FreshFileGetsSchemaAndStampThenReopensQuietly) {
    TempFolder folder;
    // None of the three folders exists yet, so the store has to create the whole chain.
    const auto path = folder.path() / "tmp" / "a" / "b" / "stats.sqlite";
    auto clock = std::make_shared<TestClock>();
    {
        quarn::log::Capture log;
        auto store = stats::StatsHandle::spawn(path, {.clock = clock, .match_row_written = {}});
        // Comparing the whole list fixes the order of the lines and also rules out extra ones.
        EXPECT_EQ(store_lines(log), (std::vector<std::string>{"stats: initialized fresh DB at " + path.string(),
                                                             "stats: building the rating windows of " + path.string() +
                                                                 " ...",
                                                             "stats: rating windows ready (0 comp and 0 casual players)",
                                                             "stats: recording to " + path.string()}));
        // Taken before the handle is moved into a scope that ends at once, because the watch has
        // to outlive the handle to report the closing.
        auto watch = store.watch();
        { auto gone = std::move(store); }
        // Without this wait the checks below and the second opening could meet a store that is
        // still shutting down.
        ASSERT_TRUE(watch.wait_closed(stats_test_support::kBound));
    }
    {
        Inspector db(path);
        EXPECT_EQ(db.integer("PRAGMA user_version"), stats::schema_fingerprint(stats::SCHEMA_SQL));
        // WAL mode is recorded in the file itself, so a new connection still reports it.
        EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
        // SQLite creates sqlite_sequence itself for AUTOINCREMENT columns; it is not part of the
        // schema text.
        EXPECT_EQ(db.integer("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"),
                  11);
        EXPECT_EQ(db.integer("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 7);
    }
    quarn::log::Capture log;
    // The second opening must log neither "initialized fresh" nor "migrating", while the rating
    // windows are built again on each opening.
    auto again = stats::StatsHandle::spawn(path, {.clock = clock, .match_row_written = {}});
    EXPECT_EQ(store_lines(log), (std::vector<std::string>{"stats: building the rating windows of " + path.string() +
                                                             " ...",
                                                         "stats: rating windows ready (0 comp and 0 casual players)",
                                                         "stats: recording to " + path.string()}));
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
             // A file made this way has user_version 0, which means "never stamped". The store
             // therefore applies the full schema and runs into the existing table.
             Inspector(f / "old.sqlite").exec("CREATE TABLE users (x INTEGER)");
             return f / "old.sqlite";
         },
         "stats: applying schema failed"},
        {"folder blocked by a file",
         [](const TempFolder& f) {
             // The temporary stream closes at the end of the statement, leaving a plain file where
             // a parent folder would have to be.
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
            // Only the start is fixed, since the rest can hold the temporary path or a system
            // message.
            EXPECT_TRUE(std::string_view(e.what()).starts_with(c.message_start)) << c.what << ": " << e.what();
        }
    }
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The current schema with its stamp, then damaged by `change`; in the
// rollback journal unless `wal`.
std::filesystem::path stamped_file(const TempFolder& f, const std::string& change, bool wal = false,
                                   std::int64_t stamp = stats::schema_fingerprint(stats::SCHEMA_SQL)) {
    const auto path = f / "stats.sqlite";
    // This connection closes on return, before the store opens the file. In WAL mode, closing the
    // last connection moves the log into the main file and removes it, so the bytes read later are
    // complete.
    Inspector db(path);
    if (wal) {
        EXPECT_EQ(db.text("PRAGMA journal_mode=WAL"), "wal");
    }
    db.exec(std::string(stats::SCHEMA_SQL));
    db.exec("INSERT INTO users (client_id, name, first_seen, last_seen) VALUES ('c', 'Ann', 1, 1)");
    db.exec(change);
    // Stamped after the damage, so by default the file claims the current schema while lacking
    // part of it. Callers pass 4242 for another build's file and 0 for one never stamped.
    db.exec("PRAGMA user_version = " + std::to_string(stamp));
    return path;
}

TEST(StatsOpen, RefusedOpensLeaveTheFileByteForByte) {
    struct Case {
        const char* what;
        std::function<std::filesystem::path(const TempFolder&)> prepare;
        // The path is not known until `prepare` has run, so messages containing it are stored from
        // the colon on and completed in the loop.
        std::string message;  // the text after the path when it starts with ':'
    };
    const Case cases[] = {
        {"not a database",
         [](const TempFolder& f) {
             std::ofstream(f / "stats.sqlite") << std::string(4096, 'x');
             return f / "stats.sqlite";
         },
         ": file is not a database"},
        {"read-only file",
         [](const TempFolder& f) {
             // "SELECT 1" changes nothing: the file is valid and its permissions are the sole
             // reason to refuse it.
             const auto path = stamped_file(f, "SELECT 1");
             std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
             return path;
         },
         ": the file is read-only (the store writes to it)"},
        {"stamp names a table that is missing",
         [](const TempFolder& f) { return stamped_file(f, "DROP TABLE flags"); },
         "stats: schema check failed: table flags is missing"},
        {"stamp names a column that is missing, journal in WAL",
         [](const TempFolder& f) { return stamped_file(f, "ALTER TABLE map_sessions DROP COLUMN close_reason", true); },
         "stats: schema check failed: column map_sessions.close_reason is missing"},
        {"upgrade adds a column, then a table is missing",
         [](const TempFolder& f) {
             // An upgrade can add the missing column but not the missing table. The refusal thus
             // comes with upgrade work already begun, and the byte comparison shows that it was
             // undone.
             return stamped_file(f, "ALTER TABLE match_players DROP COLUMN wallbang_kills; DROP TABLE kick_votes",
                                 false, 4242);
         },
         "stats: schema check failed: table kick_votes is missing"},
        {"tables without a stamp",
         [](const TempFolder& f) { return stamped_file(f, "SELECT 1", false, 0); },
         "stats: applying schema failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const auto path = c.prepare(folder);
        const std::string before = file_bytes(path);
        // A file that cannot be read gives an empty string both times, and the later comparison
        // would pass without proving anything.
        ASSERT_FALSE(before.empty());
        quarn::ScopedFatalThrow throws;
        try {
            (void)stats::StatsHandle::spawn(path);
            ADD_FAILURE() << "opened";
        } catch (const quarn::FatalError& e) {
            const std::string expected =
                c.message.starts_with(':') ? "stats: cannot open DB " + path.string() + c.message : c.message;
            EXPECT_EQ(e.what(), expected);
        }
        // Compared inside EXPECT_TRUE so that a failure does not print the whole binary file.
        EXPECT_TRUE(file_bytes(path) == before);
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    }
}

// Restores the variables it touches.
class Environment {
public:
    // Values are copied because a later setenv may invalidate the pointer from getenv. An unset
    // variable is kept as nullopt, apart from one set to an empty text.
    Environment() {
        for (const char* name : {"HOME", "USERPROFILE"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) set(name, value);
    }
    // nullopt removes the variable; the 1 tells setenv to overwrite an existing value.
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
    // HOME wins when both are set. The byte 0xff never occurs in valid UTF-8, and such a HOME is
    // passed over as if it were unset.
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
            // Reached when a path was returned, so the case that has to stop fails here if it does
            // not; a case that stops without reason fails in the handler.
            EXPECT_FALSE(c.expected.empty());
        } catch (const quarn::FatalError& e) {
            EXPECT_TRUE(c.expected.empty());
            EXPECT_STREQ(e.what(), "neither HOME nor USERPROFILE set — cannot locate default stats DB");
        }
    }
}

}  // namespace stats_open_test
