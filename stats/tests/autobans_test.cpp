/*
 * Checks the automatic ban and flag rules, from the baseline arithmetic up to what the store
 * writes. The first tests call the statistics functions directly; the fixture tests record matches
 * through a real store, ask it to check a mode, then read bans and flags from the database file
 * with a second connection. Time comes from a test clock that moves only when a test advances it,
 * so windows can be tested to the second. The population tests first generate a history file and
 * then open the store on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stats/population.hpp"
#include "stats/suspicion_metrics.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace stats_autobans_test {

using stats_test_support::Inspector;
using stats_test_support::TempFolder;
using stats_test_support::TestClock;
namespace ev = stats::stats_event;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::int64_t kT0 = 1'700'000'000;
constexpr std::int64_t kDay = 86400;

// Covers the rounding, the forced fractional digit and the index n / 2 rule with values whose
// results can be worked out by hand.
TEST(StatsRobustBaseline, ZListAndMedianMad) {
    struct ZCase {
        std::vector<double> zs;
        std::string text;
    };
    const std::vector<ZCase> z_cases{
        {{6.43, 9.07, 7.0, -0.31}, "[6.4, 9.1, 7.0, -0.3]"},
        {{5.96}, "[6.0]"},
        {{-0.04}, "[-0.0]"},
        {{0.25, 0.35}, "[0.3, 0.4]"},
        {{1e20}, "[100000000000000000000.0]"},
        {{123456.78}, "[123456.8]"},
        {{}, "[]"},
    };
    for (const ZCase& c : z_cases) EXPECT_EQ(stats::format_z_list(c.zs), c.text);

    // Expands runs into a flat list: {{1.0, 20}, {0.0, 20}} gives twenty ones, then twenty zeros,
    // which also shows that the input need not be sorted.
    auto values = [](std::initializer_list<std::pair<double, int>> runs) {
        std::vector<double> v;
        for (auto [value, count] : runs) v.insert(v.end(), std::size_t(count), value);
        return v;
    };
    struct MadCase {
        std::vector<double> samples;
        bool valid;
        double median;
        double scale;
    };
    // In the second case index 15 of 31 sorted values is the first 5.0; the deviations are then
    // sixteen zeros and fifteen twos, so index 15 is 0 and the baseline is invalid. The last case
    // has 29 values, one below the minimum.
    const std::vector<MadCase> mad_cases{
        // Even count: the upper middle element, never the average.
        {values({{1.0, 20}, {0.0, 20}}), true, 1.0, 1.4826},
        // Most values equal: the deviation at n / 2 is 0.
        {values({{3.0, 15}, {5.0, 16}}), false, 5.0, 0.0},
        {values({{2.0, 40}}), false, 2.0, 0.0},
        {values({{0.0, 14}, {1.0, 15}}), false, 0.0, 0.0},
    };
    for (const MadCase& c : mad_cases) {
        const auto b = stats::median_mad(c.samples);
        EXPECT_EQ(b.valid, c.valid) << c.samples.size();
        // Median and scale are compared for valid baselines only; in the other cases the flag
        // alone is checked.
        if (c.valid) {
            EXPECT_EQ(b.median, c.median);
            EXPECT_EQ(b.scale, c.scale);
        }
    }
}

// Ten samples pass the minimum of 8, so the infinite sum reaches the finiteness test and is
// counted once. The metrics without samples are absent too but add nothing to the count, and 5 of
// 20 shots still gives 0.25.
TEST(StatsRobustBaseline, NonFiniteValuesCountAsAbsent) {
    stats::MetricRow row;
    row.preaim_samples = 10;
    row.preaim_deg_sum = std::numeric_limits<double>::infinity();
    row.shots_set = 20;
    row.fast_stop_shots = 5;
    std::size_t non_finite = 0;
    const auto m = stats::suspicion_metrics(row, &non_finite);
    EXPECT_FALSE(m[0].has_value());
    EXPECT_EQ(m[5], 0.25);
    EXPECT_EQ(non_finite, 1u);
}

// Holds a folder, a clock and a store that is opened on first use. Members are destroyed in
// reverse order, so the store goes before the folder its database lives in; keep store declared
// after dir.
class StatsAutobans : public ::testing::Test {
protected:
    std::unique_ptr<TempFolder> dir = std::make_unique<TempFolder>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(kT0);
    std::optional<stats::StatsHandle> store;

    std::filesystem::path file() const { return *dir / "stats.sqlite"; }
    // A new empty store in a new folder.
    void start_over() {
        // The store must go first, as its file is in the folder being replaced. The clock is kept,
        // so time carries on from one case to the next.
        store.reset();
        dir = std::make_unique<TempFolder>();
    }

    // Opening late lets a test put a generated file in place before the store first touches it.
    stats::StatsHandle& open() {
        if (!store) store.emplace(stats_test_support::open_store(*dir, clock));
        return *store;
    }
    void play(const std::string& mode, std::vector<stats::MatchPlayerRow> rows) {
        ev::MatchRecord record;
        record.map = "harbor";
        record.mode = mode;
        record.winner = "red";
        record.duration_secs = 1800.0f;
        record.rows = std::move(rows);
        open().event(stats::StatsEvent(std::move(record)));
        // Written before the test moves the clock on.
        stats_test_support::barrier(open());
    }
    // A failed request is reported as a test failure and then treated as an empty list, so the
    // caller can go on without reading a missing value.
    std::vector<stats::AutoBan> check(const std::string& mode = "comp") {
        auto bans = open().ask(stats::request::CheckAutobans{.mode = mode}).wait();
        EXPECT_TRUE(bans.has_value()) << bans.error().message;
        return bans.value_or(std::vector<stats::AutoBan>{});
    }
    // The barrier lets writes already queued finish first; without it the second connection could
    // read the file too early.
    Rows rows(const std::string& sql) {
        stats_test_support::barrier(open());
        return Inspector(file()).rows(sql);
    }
    // Joins to users so that tests can compare client ids instead of row ids, and orders by flag
    // id to make the result predictable.
    Rows flags() {
        return rows("SELECT u.client_id, kind, detail FROM flags f JOIN users u ON u.id = f.user_id ORDER BY f.id");
    }
};

// Sets only identity and outcome. Tests add just the counters they are about, so the other metrics
// stay below their sample minimums.
stats::MatchPlayerRow quiet_row(const std::string& id, std::optional<bool> won) {
    stats::MatchPlayerRow row;
    row.client_id = id;
    row.name = "name-" + id;
    row.won = won;
    return row;
}

// Counting days from the start, r abandons on days 0, 2 and 8, and q on days 1, 2 and 8. At the
// check on day 8 the seven-day window begins on day 1, so q has three abandons and r only two. The
// player s has no result and did not abandon.
TEST_F(StatsAutobans, RepeatAbandonersOfAnyModeAreBanned) {
    auto abandon = [](const std::string& id) {
        auto row = quiet_row(id, false);
        row.abandoned = true;
        return row;
    };
    // Casual abandons count too; the week reaches back to q's first but not
    // to r's.
    play("casual", {abandon("r")});
    clock->advance(kDay);
    play("casual", {abandon("q")});
    clock->advance(kDay);
    play("casual", {abandon("q"), abandon("r")});
    clock->advance(6 * kDay);
    play("comp", {abandon("q"), abandon("r"), quiet_row("s", std::nullopt)});
    EXPECT_EQ(check(), (std::vector<stats::AutoBan>{{"q", "name-q", "repeat abandon: 3 abandons in 7 days", true}}));
    // This reason is stored exactly as returned, unlike the rage ban, which is stored with a
    // prefix.
    EXPECT_EQ(rows("SELECT reason FROM bans"), (Rows{{"repeat abandon: 3 abandons in 7 days"}}));
    // Banned already: no second ban.
    EXPECT_TRUE(check().empty());
}

// Ten rows are enough for a closet flag and nine are not. The expected score is the clamped z of 6
// times the weight 2.0 of the off-angle metric, 12.0. The outcome is a flag only: the check
// returns no bans.
TEST_F(StatsAutobans, ClosetScoreFlagsFromTenRows) {
    struct Case {
        int rows;
        Rows flags;
    };
    const std::vector<Case> cases{
        {10, {{"closet", "closet", "closet score 12.0 over last 10 matches"}}},
        {9, {}},
    };
    // Each case needs an empty store, or the rows and flags of the previous case would count as
    // well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        start_over();
        // History: the off-angle reaction of 40 rows is 100 or 101 ms, so its
        // median is 100 and its scale 1.4826; no other metric is present.
        for (int m = 0; m < 4; ++m) {
            std::vector<stats::MatchPlayerRow> filler;
            for (int p = 0; p < 10; ++p) {
                auto row = quiet_row("f" + std::to_string(p), true);
                row.ttd_offangle_samples = 4;
                // With 4 samples, exactly the minimum, 400 and 404 ms give metrics of -100 and
                // -101. Sorted, index 20 of the 40 values is -100, and index 20 of the deviations
                // is 1.
                row.ttd_offangle_ms_sum = p < 5 ? 400.0 : 404.0;
                filler.push_back(row);
            }
            play("comp", filler);
        }
        // A reaction of 1 ms: z far above 6, clamped, times the weight 2.
        for (int m = 0; m < c.rows; ++m) {
            auto row = quiet_row("closet", true);
            // The metric is -1, so z is (-1 + 100) / 1.4826, about 66.8 before clamping.
            row.ttd_offangle_samples = 4;
            row.ttd_offangle_ms_sum = 4.0;
            play("comp", {row});
        }
        EXPECT_TRUE(check().empty());
        EXPECT_EQ(flags(), c.flags);
    }
}

// A generated history, and a last match holding the players under test.
class StatsAutobansOnPopulation : public StatsAutobans {
protected:
    // Seeded with a constant so that each run draws the same rows. Rows are drawn in call order,
    // so adding or moving a normal_row or outlier_row call changes the ones after it.
    std::mt19937_64 rng{7};
    stats::Population population;

    // Writes the history straight into the database file, so it is called before anything opens
    // the store. A failed ASSERT here returns from this helper only, not from the calling test.
    void generate(std::uint32_t players) {
        stats::PopulationSpec spec;
        spec.seed = 11;
        spec.players = players;
        spec.matches = 620;
        spec.casual_percent = 10;
        // The history ends an hour before the test clock starts, so the match played by the test
        // is the latest one.
        spec.last_ended_at = kT0 - 3600;
        auto made = stats::generate_population(file(), spec);
        ASSERT_TRUE(made.has_value()) << made.error().message;
        population = std::move(*made);
    }
    // The index picks a generated player, so these rows belong to people who already have a
    // history; alternate players win.
    stats::MatchPlayerRow normal_row(std::size_t i) {
        auto row = stats::plausible_row(rng, population.client_ids[i], 1.0, false);
        row.won = i % 2 == 0;
        return row;
    }
    // Starts from an extreme row and, for fewer than three metrics, sets fast stops to 3 in 10 of
    // the set shots. The multiplication comes first because 3 / 10 in integers would be 0.
    stats::MatchPlayerRow outlier_row(const std::string& id, int extreme_metrics) {
        auto row = stats::plausible_row(rng, id, 1.0, true);
        row.won = true;
        // Back to a normal fast-stop ratio: one extreme metric fewer.
        if (extreme_metrics < 3) row.fast_stop_shots = row.shots_set * 3 / 10;
        return row;
    }
};

// With 250 players the verdict bans. The three outliers differ in one respect each: rage has three
// extreme metrics and no ban, two has one metric fewer, and pre is banned before the match.
TEST_F(StatsAutobansOnPopulation, RageVerdictBansWhenEnforcedElseFlags) {
    generate(250);
    open().event(ev::Ban{"pre", "", "pre", "earlier"});
    std::vector<stats::MatchPlayerRow> last;
    // Seven normal rows and three outliers make a match of ten.
    for (std::size_t i = 0; i < 7; ++i) last.push_back(normal_row(i));
    last.push_back(outlier_row("rage", 3));
    last.push_back(outlier_row("two", 2));
    last.push_back(outlier_row("pre", 3));
    play("comp", last);

    const auto bans = check();
    ASSERT_EQ(bans.size(), 1u);
    EXPECT_EQ(bans[0].client_id, "rage");
    EXPECT_FALSE(bans[0].repeat_abandon);
    // Only the start and end of the reason are compared, since the z values between them depend on
    // the generated rows.
    EXPECT_TRUE(bans[0].reason.starts_with("rage verdict: 3 metrics at robust-z \u2265 6 (zs: [")) << bans[0].reason;
    EXPECT_TRUE(bans[0].reason.ends_with("])")) << bans[0].reason;
    // The stored reason carries an "anticheat: " prefix that the returned one lacks.
    EXPECT_EQ(rows("SELECT reason FROM bans WHERE name = 'p-rage' OR user_id = "
                   "(SELECT id FROM users WHERE client_id = 'rage')"),
              (Rows{{"anticheat: " + bans[0].reason}}));
    // Banned already: flagged instead; two extreme metrics: nothing.
    const auto f = flags();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][0], "pre");
    EXPECT_EQ(f[0][1], "rage_shadow");
    EXPECT_TRUE(f[0][2].starts_with("rage verdict: 3 metrics")) << f[0][2];
}

// With 150 players the same three extreme metrics give a flag and no ban, and repeated checks of
// one match do not add a flag each time.
TEST_F(StatsAutobansOnPopulation, SmallPopulationOnlyFlagsHourly) {
    generate(150);
    std::vector<stats::MatchPlayerRow> last;
    for (std::size_t i = 0; i < 9; ++i) last.push_back(normal_row(i));
    last.push_back(outlier_row("shadow", 3));
    play("comp", last);

    struct Case {
        std::int64_t advance;
        std::size_t flags;
    };
    // The advances add up, so the order matters: the checks run 0, 3600 and 3601 seconds after the
    // first. At exactly one hour the old flag still holds back a new one; one second later a
    // second flag is written.
    for (const Case& c : std::vector<Case>{{0, 1}, {3600, 1}, {1, 2}}) {
        clock->advance(c.advance);
        EXPECT_TRUE(check().empty());
        EXPECT_EQ(rows("SELECT count(*) FROM flags WHERE kind = 'rage_shadow'"),
                  (Rows{{std::to_string(c.flags)}}));
    }
    EXPECT_EQ(rows("SELECT count(*) FROM bans"), (Rows{{"0"}}));
}

// Rows are inserted by SQL because the report depends on their age. The clock stays at kT0, so
// ago() gives exact distances from the report's present.
TEST_F(StatsAutobans, SuspicionReportListsRecentReportsAndFlags) {
    auto report = [&] {
        auto text = open().ask(stats::request::Suspicion{}).wait();
        EXPECT_TRUE(text.has_value());
        return text.value_or("");
    };
    const std::string header = "user  name             cheat7d toxic7d flags(kind:count, 14d)\n";
    EXPECT_EQ(report(), header + "(no reports or flags in the last 14 days)\n");

    // Waits until the new store has answered, so that its tables exist before the second
    // connection inserts into them.
    stats_test_support::barrier(open());
    Inspector db(file());
    // Inserted in this order into an empty table, the names get ids 1 to 7, which the SQL below
    // uses directly; r1 to r3, ids 5 to 7, are the reporters.
    const std::vector<std::string> names{"alice", "a_very_long_player_name", "old", "ancient", "r1", "r2", "r3"};
    for (const auto& n : names) {
        db.exec("INSERT INTO users (client_id, name, first_seen, last_seen) VALUES ('" + n + "', '" + n + "', 0, 0)");
    }
    auto ago = [](std::int64_t secs) { return std::to_string(kT0 - secs); };
    // Alice has three cheat reports, but one is retracted, leaving 2, plus one toxic report. The
    // report on old is ten days back: inside the 14-day list, outside the 7-day counts, so it
    // appears with zeros.
    db.exec("INSERT INTO reports (reporter_user_id, target_user_id, reason, ts, retracted_ts) VALUES "
            "(5, 1, 'cheat', " + ago(10) + ", NULL), (6, 1, 'cheat', " + ago(kDay) + ", NULL), "
            "(7, 1, 'cheat', " + ago(10) + ", " + ago(5) + "), (5, 1, 'toxic', " + ago(10) + ", NULL), "
            "(5, 3, 'cheat', " + ago(10 * kDay) + ", NULL)");
    // The flags 1 and 13 days old are counted together as rage_shadow:2; the one 15 days old is
    // too old, so ancient is not listed.
    db.exec("INSERT INTO flags (user_id, kind, detail, ts) VALUES (2, 'rage_shadow', 'x', " + ago(kDay) +
            "), (2, 'rage_shadow', 'x', " + ago(13 * kDay) + "), (4, 'closet', 'x', " + ago(15 * kDay) + ")");
    // A name wider than its column is printed whole and pushes the rest of the line to the right.
    EXPECT_EQ(report(), header +
                            "1     alice            2       1       \n"
                            "2     a_very_long_player_name 0       0       rage_shadow:2\n"
                            "3     old              0       0       \n");

    for (int i = 0; i < 30; ++i) {
        const std::string id = "many" + std::to_string(i);
        db.exec("INSERT INTO users (client_id, name, first_seen, last_seen) VALUES ('" + id + "', '" + id + "', 0, 0)");
        db.exec("INSERT INTO flags (user_id, kind, detail, ts) SELECT id, 'closet', 'x', " + ago(0) +
                " FROM users WHERE client_id = '" + id + "'");
    }
    const std::string text = report();
    // By now 33 players qualify, yet there are only 26 line ends: the header and 25 more lines, so
    // the list is capped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 26);
}

}  // namespace stats_autobans_test
