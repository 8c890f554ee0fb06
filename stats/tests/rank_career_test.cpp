/*
 * Drives a stats store with made-up matches and checks its answers on rank, career totals and
 * weapon totals, under a clock the tests set by hand. The first tests work through the store's
 * handle: matches go in as events, and a query waited on afterwards sees them. A middle test feeds
 * weapon text straight to its reader. The last tests open the database directly and hold the
 * in-memory rank against the SQL statement answering the same question, on data that is generated,
 * renumbered or pushed to extreme times. Ratings depend on idle time, so matches must be stored
 * before the clock moves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/log/log.hpp"
#include "stats/population.hpp"
#include "stats/tests/stats_test_support.hpp"
#include "stats/weapon_stats_reader.hpp"

namespace stats_rank_career_test {

using stats_test_support::TempFolder;
using stats_test_support::TestClock;
namespace ev = stats::stats_event;

// The clock and the stored match times count seconds, so idle days are turned into seconds with
// this.
constexpr std::int64_t kDay = 86400;
// The first sixteen characters make this a bot id. The rank test repeats them in upper case to
// show that the asker's prefix is matched by exact bytes.
const std::string kBot = "b07b07b0b07b07b0" + std::string("00000000000000aa");

// One player's part in a match, cut down to what rank depends on. An empty won makes the row
// unrated, and rank then ignores its skill_rating.
struct Seat {
    std::string client_id;
    std::optional<bool> won;
    float skill_rating = 1.0f;
};

// The store is opened from the folder and the clock, so both must be declared before it. Members
// are destroyed in reverse order, so the handle goes first, while the folder object still exists.
// The clock is shared with the store, which lets a test move the store's time.
class StatsQueries : public ::testing::Test {
protected:
    TempFolder folder;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1'700'000'000);
    stats::StatsHandle store = stats_test_support::open_store(folder, clock);

    // The record's duration is the same for each match and does not feed career hours. Two matches
    // of 1800 seconds would make 1.0 hour, while the career test gets 1.5 from the rows' own
    // duration_secs.
    void play(const std::string& mode, std::vector<stats::MatchPlayerRow> rows) {
        ev::MatchRecord record;
        record.map = "harbor";
        record.mode = mode;
        record.winner = "red";
        record.duration_secs = 1800.0f;
        record.rows = std::move(rows);
        store.event(stats::StatsEvent(std::move(record)));
    }
    // Each seat sits on the winning red team whatever its won says, so a loss such as h2's can
    // only come from the row's own flag, not from comparing team with winner.
    void play(const std::string& mode, const std::vector<Seat>& seats) {
        std::vector<stats::MatchPlayerRow> rows;
        for (const Seat& s : seats) {
            stats::MatchPlayerRow row;
            row.client_id = s.client_id;
            row.name = s.client_id;
            row.team = "red";
            row.won = s.won;
            row.skill_rating = s.skill_rating;
            rows.push_back(row);
        }
        play(mode, std::move(rows));
    }
    // The error is read only when the expectation fails, because the streamed message is not
    // evaluated otherwise. A failed query then yields a default summary, so the calling test
    // carries on instead of reading a missing value.
    stats::RankSummary rank(const std::string& id, const std::string& mode = "comp") {
        auto r = store.rank(id, mode).wait();
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r.value_or(stats::RankSummary{});
    }
};

// A human is ranked in a mode from the fifth rated match there. Before that the rank is 0, but the
// rating is still reported.
TEST_F(StatsQueries, RankCountsRatedRowsOfTheModeOnly) {
    // h1 and h2 tie at 2.0, h3 at 1.0; h4 at 5.0 has only four rated matches;
    // the bot played once. Unrated rows and the other mode change nothing.
    for (int m = 0; m < 5; ++m) {
        std::vector<Seat> seats{{"h1", true, 2.0f}, {"h2", false, 2.0f}, {"h3", true, 1.0f}};
        if (m < 4) seats.push_back({"h4", true, 5.0f});
        if (m == 0) seats.push_back({kBot, true, 3.0f});
        play("comp", seats);
    }
    // If the unrated row counted, h1's mean would go from 2.0 to 110 / 6, about 18.3. The sixth
    // rated match of h3 is a loss at its own mean, so its rating stays 1.0.
    play("comp", {{"h1", std::nullopt, 100.0f}, {"h3", false, 1.0f}});
    play("casual", {{"h1", true, 9.0f}, {"h3", true, 9.0f}});

    struct Case {
        std::string id;
        stats::RankSummary expected;
    };
    // Expected values are rating, rank and number of ranked players. Tied players share the better
    // place and use up the next one: h1 and h2 are both 1, so h3 is 3. An unknown id gets a rating
    // of 1.0 and no rank. When a bot asks, one match is enough for the others too, so h4 at 5.0
    // comes first and the bot at 3.0 is second of five.
    const std::vector<Case> cases{
        {"h1", {2.0f, 1, 3}},
        {"h2", {2.0f, 1, 3}},
        {"h3", {1.0f, 3, 3}},
        {"h4", {5.0f, 0, 3}},
        {"nobody", {1.0f, 0, 3}},
        // A bot is ranked after one match, among bots and humans alike.
        {kBot, {3.0f, 2, 5}},
        // The byte prefix decides who asks as a bot; the population filter
        // ignores case, so this human is ranked among humans without itself.
        {"B07B07B0B07B07B0ffffffffffffffff", {1.0f, 0, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(rank(c.id), c.expected) << c.id;
    // With one casual match each, h1 and h3 both fall short of five, so rank and total are 0. The
    // rating is the casual mean, untouched by the comp matches.
    EXPECT_EQ(rank("h1", "casual"), (stats::RankSummary{9.0f, 0, 0}));

    // The fifth rated match brings h4 into the ranking: the total grows from 3 to 4, and h1 drops
    // from first to second.
    play("comp", {{"h4", true, 5.0f}});
    EXPECT_EQ(rank("h4"), (stats::RankSummary{5.0f, 1, 4}));
    EXPECT_EQ(rank("h1"), (stats::RankSummary{2.0f, 2, 4}));
}

// A rating holds through thirty idle days, then loses 5 points a day, counted in fractions of a
// day, and stops at 0.
TEST_F(StatsQueries, RatingDecaysAfterThirtyIdleDays) {
    struct Case {
        float mean;
        std::int64_t idle;
        float rating;
    };
    // Half a day past the limit costs 2.5, so 60 becomes 57.5; ten days past it cost 50, leaving
    // 10. For the mean of 3.0, thirty days past would cost 150, so the floor of 0 applies.
    const std::vector<Case> cases{
        {60.0f, 30 * kDay, 60.0f},          {60.0f, 30 * kDay + kDay / 2, 57.5f}, {60.0f, 31 * kDay, 55.0f},
        {60.0f, 40 * kDay, 10.0f},          {3.0f, 60 * kDay, 0.0f},
    };
    std::int64_t base = 1'700'000'000;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string id = "idle" + std::to_string(i);
        clock->set(base);
        // Five matches are the least that give a human a rank, which the check for rank 1 below
        // relies on.
        for (int m = 0; m < 5; ++m) play("comp", {{id, true, cases[i].mean}});
        // The matches must be stored before the clock jumps. Otherwise they could be stamped with
        // the later time, and the player would not have been idle at all.
        stats_test_support::barrier(store);
        clock->set(base + cases[i].idle);
        const auto r = rank(id);
        EXPECT_EQ(r.rating, cases[i].rating) << id;
        EXPECT_EQ(r.rank, 1u) << id;
        // Each case starts 100 days after the one before, so earlier players have lost at least
        // 350 points and stand at 0. That keeps the current player first; the last one, itself at
        // 0, ties with them and still has rank 1.
        base += 100 * kDay;
    }
}

// Sums are taken over the rated rows first and divided afterwards, so each ratio is a quotient of
// totals rather than a mean of per-match ratios.
TEST_F(StatsQueries, CareerSumsRatedRowsIntoRatios) {
    stats::MatchPlayerRow a;
    a.client_id = "c";
    a.won = true;
    a.kills = 4;
    a.headshots = 2;
    a.rounds_played = 10;
    a.damage_dealt = 800.0;
    a.kast_rounds = 7;
    a.hits_head = 3;
    a.hits_body = 5;
    a.hits_limb = 2;
    a.duration_secs = 2000.0f;
    a.clutch_1v2_att = 2;
    a.clutch_1v2_won = 1;
    a.sniper_kills = 1;
    // Only the fields set below differ from the first row; the rest count twice. The two
    // durations, 2000 and 3400 seconds, add up to 5400, which is 1.5 hours.
    stats::MatchPlayerRow b = a;
    b.won = false;
    b.kills = 3;
    b.headshots = 0;
    b.duration_secs = 3400.0f;
    // Fifty deaths would pull the kill ratio from 7.0 down to 0.14, so a leak of unrated rows into
    // the sums would show at once.
    stats::MatchPlayerRow unrated = a;
    unrated.won = std::nullopt;
    unrated.deaths = 50;
    play("comp", {a});
    play("comp", {b});
    play("comp", {unrated});
    play("casual", {unrated});

    auto career = store.career("c", "comp").wait();
    ASSERT_TRUE(career.has_value()) << career.error().message;
    EXPECT_EQ(career->matches, 2u);
    EXPECT_EQ(career->wins, 1u);
    EXPECT_EQ(career->hours, 1.5f);
    // 7 kills and no deaths; no shots fired.
    EXPECT_EQ(career->kd, 7.0f);
    EXPECT_EQ(career->accuracy, 0.0f);
    // Headshots are 2 + 0 over 4 + 3 kills. The expected value is divided in double and then
    // narrowed to float, so that it matches exactly without a tolerance.
    EXPECT_EQ(career->hs_pct, float(2.0 / 7.0));
    EXPECT_EQ(career->head_acc, float(6.0 / 20.0));
    // Damage of 1600 over 20 rounds gives 80, and 14 kast_rounds over the same 20 give 0.7.
    EXPECT_EQ(career->adr, 80.0f);
    EXPECT_EQ(career->kast, 0.7f);
    EXPECT_EQ(career->sniper_share, float(2.0 / 7.0));
    // The second slot holds the 1v2 counts: two attempts and one win in each of the two rated
    // matches.
    EXPECT_EQ(career->clutch_att_by, (std::array<std::uint32_t, 5>{0, 4, 0, 0, 0}));
    EXPECT_EQ(career->clutch_won_by, (std::array<std::uint32_t, 5>{0, 2, 0, 0, 0}));

    auto nobody = store.career("nobody", "comp").wait();
    ASSERT_TRUE(nobody.has_value());
    // A player without rows is not an error; the answer is a default summary.
    EXPECT_EQ(*nobody, stats::CareerSummary{});
}

// A row whose weapon text cannot be read is logged and left out, and the remaining rows still add
// up. The result runs from most kills to fewest, so id 5 with 12 comes before id 2 with 3.
TEST_F(StatsQueries, CareerWeaponsSkipDamagedRowsAndSortByKills) {
    const std::vector<std::pair<std::optional<bool>, std::string>> rows{
        {true, R"({"2":{"f":10,"h":4,"k":1,"d":97.6,"hs":0}})"},
        // The same id twice in one object adds both; "+2" is 2.
        {false, R"({"5":{"k":12},"2":{"k":1},"+2":{"k":1,"f":1.5,"d":0.5,"x":3}})"},
        {true, "{}"},
        {true, R"({"x":{"k":100}})"},
        {true, R"({"256":{"k":100}})"},
        {std::nullopt, R"({"9":{"k":50}})"},
    };
    for (const auto& [won, text] : rows) {
        stats::MatchPlayerRow row;
        row.client_id = "w";
        row.won = won;
        row.weapon_stats = text;
        play("comp", {row});
    }
    // The capture has to be in place before the query, so that warnings logged while it is
    // answered are seen.
    quarn::log::Capture log;
    auto weapons = store.ask(stats::request::CareerWeapons{.client_id = "w", .mode = "comp"}).wait();
    ASSERT_TRUE(weapons.has_value()) << weapons.error().message;
    // Fields are id, k, d, f, h and hs. Id 2 gets one kill from the first row and two from the
    // second, and its f of 10 and 1.5 ends as 12. Id 9 is missing because its row is unrated.
    EXPECT_EQ(*weapons, (std::vector<stats::WeaponAgg>{{5, 12, 0.0f, 0, 0, 0}, {2, 3, 97.6f + 0.5f, 12, 4, 0}}));
    EXPECT_TRUE(log.contains("stats: weapon_stats key x is not a u8: invalid digit found in string"));
    EXPECT_TRUE(log.contains("stats: weapon_stats key 256 is not a u8: number too large to fit in target type"));

    auto none = store.ask(stats::request::CareerWeapons{.client_id = "w", .mode = "casual"}).wait();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

// Totals are compared after failures too: the text with keys 1 and -1 must leave them empty,
// although its first entry is valid. A bad text therefore adds nothing, not even the part before
// the error.
TEST(StatsWeaponStatsReader, ReadsMembersAsAStream) {
    struct Case {
        std::string text;
        // Empty when the text is read; else the start of the error.
        std::string error;
        std::vector<stats::WeaponAgg> totals;
    };
    const std::vector<Case> cases{
        {"{}", "", {}},
        {R"({"2":{"f":10,"h":4,"k":1,"d":97.6,"hs":0}})", "", {{2, 1, 97.6f, 10, 4, 0}}},
        // Halves round away from zero, negatives clamp to 0, huge to the top.
        {R"({"0":{"f":2.5,"h":-3,"k":1e30,"hs":"7","d":-1.25}})", "", {{0, 4294967295u, -1.25f, 3, 0, 0}}},
        // A member given twice inside an entry keeps its last value.
        {R"({"7":{"k":1,"k":4,"f":{"k":9},"h":[1,2]}})", "", {{7, 4, 0.0f, 0, 0, 0}}},
        {"nope", "stats: weapon_stats is not valid JSON", {}},
        {"[1]", "stats: weapon_stats is not a JSON object: [1]", {}},
        {"3", "stats: weapon_stats is not a JSON object: 3", {}},
        {R"({"3":5})", "stats: weapon_stats entry for 3 is not an object", {}},
        {R"({"1":{"k":1},"-1":{}})", "stats: weapon_stats key -1 is not a u8: invalid digit", {}},
        {R"({"":{}})", "stats: weapon_stats key  is not a u8: cannot parse integer from empty string", {}},
    };
    for (const Case& c : cases) {
        stats::WeaponTotals totals;
        auto read = stats::add_weapon_stats(c.text, totals);
        if (c.error.empty()) {
            ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
        } else {
            ASSERT_FALSE(read.has_value()) << c.text;
            // Only the start is compared, as some expected texts stop before the end of the
            // parser's message.
            EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
        }
        std::vector<stats::WeaponAgg> got;
        for (auto& [id, w] : totals) got.push_back(w);
        EXPECT_EQ(got, c.totals) << c.text;
    }
}

}  // namespace stats_rank_career_test

namespace stats_rank_career_test {

// Runs both paths for each id in both modes and demands equal summaries, with no tolerance on the
// rating. A failed ASSERT leaves this helper only; the calling test goes on.
void expect_ranks_as_statement(stats::StatsDb& db, const std::vector<std::string>& ids, const std::string& when) {
    for (const char* mode : {"comp", "casual"}) {
        for (const auto& id : ids) {
            auto fast = db.rank(id, mode);
            auto statement = db.rank_by_statement(id, mode);
            ASSERT_TRUE(fast.has_value() && statement.has_value());
            EXPECT_EQ(*fast, *statement) << when << " " << mode << " " << id;
        }
    }
}

// The in-memory rating windows answer what the rank statement answers: on a
// generated population, at several clock readings, after a match the store
// records and after a match another connection writes.
TEST(StatsRankIndex, AnswersAsTheStatement) {
    TempFolder folder;
    const auto file = folder / "stats.sqlite";
    stats::PopulationSpec spec;
    spec.players = 220;
    spec.matches = 300;
    spec.casual_percent = 40;
    spec.span_secs = 90 * kDay;
    spec.last_ended_at = 1'700'000'000;
    auto population = stats::generate_population(file, spec);
    ASSERT_TRUE(population.has_value()) << population.error().message;

    auto clock = std::make_shared<TestClock>(spec.last_ended_at);
    stats::StoreOptions options;
    options.clock = clock;
    auto db = stats::StatsDb::open(file, options);
    ASSERT_TRUE(db.has_value()) << db.error().message;

    // Neither of the first two ids is taken from the population. The second joins the upper-case
    // bot prefix to the tail of a generated id, which tests the case rule on both paths.
    std::vector<std::string> ids{"unknown", "B07B07B0B07B07B0" + population->client_ids[0].substr(16)};
    for (std::size_t i = 0; i < population->client_ids.size(); i += 12) ids.push_back(population->client_ids[i]);
    // The bots come first among the generated players.
    ids.push_back(population->client_ids[1]);
    auto compare = [&](const std::string& when) { expect_ranks_as_statement(*db, ids, when); };
    // Decay starts after thirty idle days, so the later readings compare decayed ratings as well;
    // a player idle for 100 days has lost 350 points or reached 0.
    for (std::int64_t days : {0, 45, 100}) {
        clock->set(spec.last_ended_at + days * kDay);
        compare("day " + std::to_string(days));
    }

    std::mt19937_64 rng(3);
    // Players are given as positions in ids, and a position past its end becomes "newcomer".
    // Rating and won are set after the row is generated, so each row is rated and carries a known
    // value.
    auto match = [&](std::vector<std::size_t> players, float rating) {
        ev::MatchRecord record;
        record.map = "harbor";
        record.mode = "comp";
        record.winner = "red";
        for (std::size_t p : players) {
            auto row = stats::plausible_row(rng, p < ids.size() ? ids[p] : "newcomer", 1.0, false);
            row.skill_rating = rating;
            row.won = true;
            record.rows.push_back(row);
        }
        return stats::Request(stats::request::Event{stats::StatsEvent(std::move(record))});
    };
    // This match goes through the same object that answers the ranks, so its windows must take in
    // the new rows. Position 0 is "unknown", which gets a first match here, and 99 adds the
    // newcomer.
    db->handle(match({0, 2, 3, 4, 99}, 2.75f));
    compare("after a recorded match");

    // The second connection writes to the same file without passing through db, so db has to
    // notice the outside change before it answers again. Position 2 played in both matches.
    auto other = stats::StatsDb::open(file, options);
    ASSERT_TRUE(other.has_value());
    other->handle(match({2, 5, 6}, 0.25f));
    compare("after another connection's match");
}

// The windows are built from match_players in table order, keyed by user id:
// rows stored newest match first, and user ids that are negative, far apart
// or first seen far beyond the others, still rank as the statement.
TEST(StatsRankIndex, UnorderedRowsAndSparseUserIdsAnswerAsTheStatement) {
    TempFolder folder;
    const auto file = folder / "stats.sqlite";
    stats::PopulationSpec spec;
    // Enough matches that windows fill and cut; enough players that the
    // id table grows over ids first seen beyond it.
    spec.players = 120;
    spec.matches = 1200;
    spec.casual_percent = 30;
    spec.span_secs = 60 * kDay;
    spec.last_ended_at = 1'700'000'000;
    auto population = stats::generate_population(file, spec);
    ASSERT_TRUE(population.has_value()) << population.error().message;
    {
        stats_test_support::Inspector raw(file);
        // Match ids reversed (through negatives, as the keys are unique).
        raw.exec("UPDATE matches SET id = -id; UPDATE match_players SET match_id = -match_id;"
                 "UPDATE matches SET id = 100000 + id; UPDATE match_players SET match_id = 100000 + match_id;");
        // User ids spread out (past the id table's first reach), negative and
        // far apart; through negatives too.
        for (const char* column : {"users SET id = -id", "match_players SET user_id = -user_id"}) {
            raw.exec(std::string("UPDATE ") + column);
        }
        // Ids are negative at this point, so -id is the old number: 3 becomes 120, 4 stays at -4
        // and 5 becomes 9000000000005. Both tables use the same CASE, which keeps each match row
        // with its user.
        raw.exec("UPDATE users SET id = CASE -id % 3 WHEN 0 THEN -id * 40 WHEN 1 THEN id ELSE -id + 9000000000000 END;"
                 "UPDATE match_players SET user_id = CASE -user_id % 3 WHEN 0 THEN -user_id * 40 WHEN 1 THEN user_id "
                 "ELSE -user_id + 9000000000000 END;");
    }
    auto clock = std::make_shared<TestClock>(spec.last_ended_at);
    stats::StoreOptions options;
    options.clock = clock;
    auto db = stats::StatsDb::open(file, options);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    std::vector<std::string> ids{"unknown"};
    for (std::size_t i = 0; i < population->client_ids.size(); i += 4) ids.push_back(population->client_ids[i]);
    for (std::int64_t days : {0, 40}) {
        clock->set(spec.last_ended_at + days * kDay);
        expect_ranks_as_statement(*db, ids, "day " + std::to_string(days));
    }
}

}  // namespace stats_rank_career_test

namespace stats_rank_career_test {

// Subtracting the two times can overflow: from the lowest value to 0 is already one more than the
// type can hold. The result must still be 0 there. A last match later than now means no decay,
// negative and NaN means give 0, and infinity stays infinite.
TEST(StatsRankIndex, DecayedRatingIsDefinedForEveryStoredPair) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double mean;
        std::int64_t last;
        std::int64_t now;
        double expected;
    };
    const Case cases[] = {
        {60.0, 0, 30 * kDay, 60.0},       {60.0, 0, 31 * kDay, 55.0},  {60.0, hi, lo, 60.0},
        {60.0, lo, hi, 0.0},              {60.0, lo, 0, 0.0},          {60.0, 0, hi, 0.0},
        {60.0, hi, hi, 60.0},             {60.0, lo, lo, 60.0},        {60.0, -1, hi, 0.0},
        {-5.0, 0, 0, 0.0},                {std::nan(""), 0, 0, 0.0},   {inf, lo, hi, inf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stats::decayed_rating(c.mean, c.last, c.now), c.expected)
            << c.mean << " last " << c.last << " now " << c.now;
    }
}

// Match times at the ends of the stored range reach the rank through the
// windows built at open and through the statement alike.
TEST(StatsRankIndex, ExtremeStoredTimesRankAsTheStatement) {
    TempFolder folder;
    const auto file = folder / "stats.sqlite";
    auto clock = std::make_shared<TestClock>();
    {
        // The inner scope closes the store before the file is edited and opened again. Six matches
        // are more than the five a human needs for a rank.
        auto store = stats_test_support::open_store(folder, clock);
        for (int m = 0; m < 6; ++m) store.event(stats_test_support::match_of("harbor", stats_test_support::rows_for("x", 4)));
        stats_test_support::barrier(store);
    }
    // Ids divisible by 3 move to the earliest possible time and those with remainder 1 to the
    // latest, so one player's matches lie at both ends and in between.
    stats_test_support::Inspector(file).exec(
        "UPDATE matches SET ended_at = CASE id % 3 WHEN 0 THEN -9223372036854775808 WHEN 1 THEN 9223372036854775807 "
        "ELSE ended_at END");
    stats::StoreOptions options;
    options.clock = clock;
    // The clock's own range ends near 2262.
    for (std::int64_t now : {std::int64_t{0}, std::int64_t{1'700'000'000}, std::int64_t{9'000'000'000}}) {
        clock->set(now);
        // Opening again for each clock reading builds the windows anew from the edited file.
        auto db = stats::StatsDb::open(file, options);
        ASSERT_TRUE(db.has_value()) << db.error().message;
        for (int p = 0; p < 4; ++p) {
            const std::string id = "x" + std::to_string(p);
            auto fast = db->rank(id, "comp");
            auto statement = db->rank_by_statement(id, "comp");
            ASSERT_TRUE(fast.has_value() && statement.has_value());
            EXPECT_EQ(fast->total, statement->total) << id << " at " << now;
            EXPECT_EQ(fast->rank, statement->rank) << id << " at " << now;
        }
    }
}

}  // namespace stats_rank_career_test
