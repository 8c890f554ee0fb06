/*
 * Builds database files as an older build would have left them, opens the store on them and checks
 * the upgraded result through a separate connection. The old file comes from filtering the current
 * schema text and holds one player row per entry of a shared case table, so the position in that
 * table is also the user id. The file must be complete before the store is spawned, because the
 * upgrade runs during opening. The tests cover a full upgrade with backfill, one where backfill
 * must not run, and one that fails halfway and is tried again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "stats/schema.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace stats_migration_test {

using stats_test_support::Inspector;
using stats_test_support::TempFolder;
using stats_test_support::TestClock;

// The schema text without the given migration columns, as an older build
// wrote it.
std::string old_schema(bool keep_new_stats) {
    std::istringstream in{std::string(stats::SCHEMA_SQL)};
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // Works line by line on the first word, so it relies on the schema text giving each column
        // its own line. A blank line yields an empty word, because substr from npos would throw. A
        // word with no space after it runs to the end of the line.
        const auto start = line.find_first_not_of(' ');
        const auto word = start == std::string::npos ? std::string() : line.substr(start, line.find(' ', start) - start);
        bool drop = false;
        for (const auto& column : stats::MIGRATION_COLUMNS) {
            // With keep_new_stats these columns survive while the other migration columns are
            // still dropped, so the file needs an upgrade but already holds the new stats.
            const bool new_stat = column.name.starts_with("crosshair") || column.name == "wallbang_kills";
            if (word == column.name && !(keep_new_stats && new_stat)) drop = true;
        }
        if (!drop) out += line + "\n";
    }
    return out;
}

// Cases name just the fields they change; the rest keep these defaults. With 10 rounds they lead
// to 500 crosshair samples and a sum of 750, which is 1.5 degrees per sample.
struct OldRow {
    std::uint32_t rounds_played = 10;
    double preaim_deg_sum = 20.0;
    std::uint32_t preaim_samples = 10;  // e = 1.2 -> clamped to 1.5
    std::uint32_t kills = 0;
    std::uint32_t headshots = 0;
    double damage_dealt = 0.0;
    std::uint32_t clutch_attempts = 0;
    std::uint32_t clutch_wins = 0;
    std::string weapon_stats = "{}";
};

struct Expected {
    // The cases show 50 samples per round with at least one round counted: 0 and 1 rounds both
    // give 50, 10 rounds give 500.
    std::int64_t crosshair_samples;
    // Compared exactly, so the order of the floating-point steps matters: the case without samples
    // expects 179.99999999999997, not 180.
    double crosshair_deg_sum;
    std::int64_t wallbang_kills;
    // The split keeps the totals: 10 attempts become 4+3+2+1+0 and 4 wins become 3+1, with no size
    // won more often than it was attempted.
    std::string clutch_att;  // 1v1 to 1v5
    std::string clutch_won;
    // Damage is shared out by kills: of 300 damage and 4 kills, weapon "5" with 3 kills gets 225
    // and "10" with 1 kill gets 75. The single headshot goes to "5". Old "d" and "hs" values are
    // replaced, while "f" and "h" stay as they were, down to the spelling 1.0. As text, "10" sorts
    // before "2".
    std::string weapon_stats;
};

struct Case {
    const char* what;
    OldRow row;
    Expected expected;
};

// The order and number of entries matter: entry n becomes user n, the failing test blocks user 4,
// and the tests below expect 6 rows.
const Case kCases[] = {
    {"no rounds, no pre-aim samples", {.rounds_played = 0, .preaim_deg_sum = 0, .preaim_samples = 0},
     {50, 179.99999999999997, 0, "0,0,0,0,0", "0,0,0,0,0", "{}"}},
    {"pre-aim clamped high", {.rounds_played = 1, .preaim_deg_sum = 100, .preaim_samples = 4},
     {50, 600.0, 0, "0,0,0,0,0", "0,0,0,0,0", "{}"}},
    {"clutch split", {.clutch_attempts = 10, .clutch_wins = 4},
     {500, 750.0, 0, "4,3,2,1,0", "3,1,0,0,0", "{}"}},
    {"wallbangs from kills", {.kills = 100}, {500, 750.0, 4, "0,0,0,0,0", "0,0,0,0,0", "{}"}},
    {"number entry kept, keys in byte order",
     {.kills = 4, .headshots = 1, .damage_dealt = 300.0,
      .weapon_stats = R"({"5":{"f":10,"h":3,"k":3,"hs":9},"2":7,"10":{"k":1,"h":1.0,"d":99}})"},
     {500, 750.0, 0, "0,0,0,0,0", "0,0,0,0,0",
      R"({"10":{"d":75,"h":1.0,"hs":0,"k":1},"2":7,"5":{"d":225,"f":10,"h":3,"hs":1,"k":3}})"}},
    {"not an object stays as it was", {.weapon_stats = "[1, 2]"},
     {500, 750.0, 0, "0,0,0,0,0", "0,0,0,0,0", "[1, 2]"}},
};

// An older file: the schema without the new columns, one match with a row
// per case, and another build's fingerprint.
void write_old_file(const std::filesystem::path& path, bool keep_new_stats) {
    Inspector db(path);
    db.exec(old_schema(keep_new_stats));
    db.exec("INSERT INTO matches (map_name, mode, started_at, ended_at, red_score, blue_score, winner) "
            "VALUES ('harbor', 'comp', 1, 2, 13, 9, 'red')");
    // Relies on a new file numbering its users from 1, so that the nth insert gets id n and the
    // player row can refer to it without a lookup.
    int user = 0;
    for (const auto& c : kCases) {
        ++user;
        db.exec("INSERT INTO users (client_id, name, first_seen, last_seen) VALUES ('c" + std::to_string(user) +
                "', 'n', 1, 1)");
        std::ostringstream number;
        // 17 significant digits are enough for a double to survive the trip through text
        // unchanged.
        number.precision(17);
        auto text = [&](auto v) {
            number.str("");
            number << v;
            return number.str();
        };
        // Every other counter is 0.
        const std::map<std::string, std::string> values = {
            {"match_id", "1"},
            {"user_id", std::to_string(user)},
            {"name", "'n'"},
            {"team", "'red'"},
            {"rounds_played", text(c.row.rounds_played)},
            {"kills", text(c.row.kills)},
            {"headshots", text(c.row.headshots)},
            {"damage_dealt", text(c.row.damage_dealt)},
            {"clutch_attempts", text(c.row.clutch_attempts)},
            {"clutch_wins", text(c.row.clutch_wins)},
            {"preaim_deg_sum", text(c.row.preaim_deg_sum)},
            {"preaim_samples", text(c.row.preaim_samples)},
            {"weapon_stats", "'" + c.row.weapon_stats + "'"},
        };
        std::string names;
        std::string list;
        // The column list is read from the file itself, so the same insert fits both variants of
        // the old schema. A kept crosshair_samples column, for example, is not in the map and gets
        // 0.
        for (const auto& column : db.columns("match_players")) {
            names += (names.empty() ? "" : ", ") + column;
            const auto found = values.find(column);
            list += (list.empty() ? "" : ", ") + (found == values.end() ? std::string("0") : found->second);
        }
        db.exec("INSERT INTO match_players (" + names + ") VALUES (" + list + ")");
    }
    // A stamp that is neither 0 nor the current fingerprint makes the store take the upgrade path
    // instead of the fresh or the up-to-date one.
    db.exec("PRAGMA user_version = 4242");
}

// `kind` is "att" or "won" and completes the column name, as in clutch_1v3_att. The result has the
// form of the expected lists, such as "4,3,2,1,0".
std::string stats_of(Inspector& db, int user, const char* kind) {
    std::string joined;
    for (int n = 1; n <= 5; ++n) {
        if (n > 1) joined += ",";
        joined += db.text("SELECT clutch_1v" + std::to_string(n) + "_" + kind +
                          " FROM match_players WHERE user_id = " + std::to_string(user));
    }
    return joined;
}

stats::StatsHandle spawn(const std::filesystem::path& path) {
    return stats::StatsHandle::spawn(path, {.clock = std::make_shared<TestClock>(), .match_row_written = {}});
}

TEST(StatsMigration, AddsColumnsInOrderAndBackfillsHistory) {
    TempFolder folder;
    const auto path = folder / "stats.sqlite";
    write_old_file(path, false);
    // Must be read before the store opens, since opening adds the columns.
    std::vector<std::string> before = Inspector(path).columns("match_players");

    quarn::log::Capture log;
    auto store = spawn(path);
    EXPECT_TRUE(log.contains("stats: schema changed — migrating " + path.string() + " in place (data preserved)"));
    EXPECT_TRUE(log.contains("stats: backfilled 6 historical match_players rows with new-stat data"));

    Inspector db(path);
    // SQLite appends an added column at the end of the table, so the expected order is the old
    // columns followed by the migration list in its own order.
    for (const auto& c : stats::MIGRATION_COLUMNS) before.emplace_back(c.name);
    EXPECT_EQ(db.columns("match_players"), before);
    EXPECT_EQ(db.integer("PRAGMA user_version"), stats::schema_fingerprint(stats::SCHEMA_SQL));

    int user = 0;
    for (const auto& c : kCases) {
        ++user;
        const std::string where = " FROM match_players WHERE user_id = " + std::to_string(user);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(db.integer("SELECT crosshair_samples" + where), c.expected.crosshair_samples);
        EXPECT_EQ(db.real("SELECT crosshair_deg_sum" + where), c.expected.crosshair_deg_sum);
        EXPECT_EQ(db.integer("SELECT wallbang_kills" + where), c.expected.wallbang_kills);
        EXPECT_EQ(stats_of(db, user, "att"), c.expected.clutch_att);
        EXPECT_EQ(stats_of(db, user, "won"), c.expected.clutch_won);
        EXPECT_EQ(db.text("SELECT weapon_stats" + where), c.expected.weapon_stats);
    }

    // The named insert fits the migrated column order.
    store.event(stats_test_support::match_of("dock", stats_test_support::rows_for("m", 2)));
    stats_test_support::barrier(store);
    // The old file already holds match 1, so the match recorded after the upgrade is number 2.
    EXPECT_EQ(db.integer("SELECT count(*) FROM match_players WHERE match_id = 2"), 2);
    const auto row = stats_test_support::sample_row("m1", 200);
    EXPECT_EQ(db.integer("SELECT wallbang_kills FROM match_players JOIN users ON users.id = user_id "
                         "WHERE client_id = 'm1'"),
              row.wallbang_kills);
    EXPECT_EQ(db.integer("SELECT kill_isolation_kills FROM match_players JOIN users ON users.id = user_id "
                         "WHERE client_id = 'm1'"),
              row.kill_isolation_kills);
}

TEST(StatsMigration, FileWithNewStatsIsNotBackfilled) {
    TempFolder folder;
    const auto path = folder / "stats.sqlite";
    write_old_file(path, true);
    // 7 is a marker no backfill would produce for these rows; it would write 50 or 500.
    Inspector(path).exec("UPDATE match_players SET crosshair_samples = 7");

    quarn::log::Capture log;
    auto store = spawn(path);
    EXPECT_FALSE(log.contains("stats: backfilled"));
    Inspector db(path);
    EXPECT_EQ(db.integer("SELECT count(*) FROM match_players WHERE crosshair_samples = 7"), 6);
    // The clutch case still has its 10 attempts, of which a backfill would have put 4 here.
    EXPECT_EQ(db.integer("SELECT sum(clutch_1v1_att) FROM match_players"), 0);
    EXPECT_EQ(db.integer("PRAGMA user_version"), stats::schema_fingerprint(stats::SCHEMA_SQL));
}

TEST(StatsMigration, StartThatFailedMidBackfillLeavesTheFileAsItWasAndTheNextStartUpgrades) {
    TempFolder folder;
    const auto path = folder / "stats.sqlite";
    write_old_file(path, false);
    // Lets the update fail at the fourth user, so rows handled earlier may already be rewritten
    // and have to be undone.
    Inspector(path).exec("CREATE TRIGGER block_backfill BEFORE UPDATE ON match_players "
                         "WHEN NEW.user_id = 4 BEGIN SELECT RAISE(ABORT, 'blocked'); END");
    auto bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = bytes();
    {
        // Turns a fatal stop into an exception for this block; the second start below runs outside
        // it.
        quarn::ScopedFatalThrow throws;
        try {
            (void)spawn(path);
            ADD_FAILURE() << "opened";
        } catch (const quarn::FatalError& e) {
            EXPECT_STREQ(e.what(), "stats: backfill update failed: blocked");
        }
    }
    // No column added, no journal switch, no stamp.
    EXPECT_TRUE(bytes() == before);
    // Dropping the trigger writes to the file, so it has to come after the byte comparison.
    Inspector(path).exec("DROP TRIGGER block_backfill");

    quarn::log::Capture log;
    auto store = spawn(path);
    EXPECT_TRUE(log.contains("stats: backfilled 6 historical match_players rows with new-stat data"));
    Inspector db(path);
    EXPECT_EQ(db.columns("match_players").back(), "wallbang_kills");
    // The smallest backfilled count is 50, so a 0 would be a row the second start left out.
    EXPECT_EQ(db.integer("SELECT count(*) FROM match_players WHERE crosshair_samples = 0"), 0);
    EXPECT_EQ(db.integer("PRAGMA user_version"), stats::schema_fingerprint(stats::SCHEMA_SQL));
}

}  // namespace stats_migration_test
