#include <gtest/gtest.h>

#include <algorithm>

#include "stats/tests/stats_test_support.hpp"

namespace stats_moderation_test {

using stats_test_support::Inspector;
using stats_test_support::TempFolder;
using stats_test_support::TestClock;
namespace ev = stats::stats_event;
using Rows = std::vector<std::vector<std::string>>;
using stats::ReportReason;

constexpr std::int64_t kT0 = 1'700'000'000;
constexpr std::int64_t kDay = 86400;

class StatsModeration : public ::testing::Test {
protected:
    TempFolder folder;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(kT0);
    stats::StatsHandle store = stats_test_support::open_store(folder, clock);

    Rows rows(const std::string& sql) {
        stats_test_support::barrier(store);
        return Inspector(folder / "stats.sqlite").rows(sql);
    }
};

TEST_F(StatsModeration, MapPickRatesCountOffersAndStandingApprovals) {
    auto rates = [&] {
        auto r = store.ask(stats::request::MapPickRates{}).wait();
        EXPECT_TRUE(r.has_value());
        auto list = r.value_or(std::vector<stats::MapVoteStats>{});
        std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.map < b.map; });
        return list;
    };
    EXPECT_TRUE(rates().empty());

    store.event(ev::VoteOpened{{"A", "B"}});
    for (const char* c : {"u1", "u2", "u3"}) store.event(ev::VoteCast{c, "A", true});
    // An approval taken back does not count.
    store.event(ev::VoteCast{"u1", "B", true});
    store.event(ev::VoteCast{"u1", "B", false});
    store.event(ev::VoteFinalized{"A", 3});
    // Never finalised, still counted.
    store.event(ev::VoteOpened{{"A", "C"}});
    store.event(ev::VoteCast{"u4", "A", true});
    EXPECT_EQ(rates(), (std::vector<stats::MapVoteStats>{{"A", 2, 4}, {"B", 1, 0}, {"C", 1, 0}}));
}

// One step of a moderation story and the verdict it must get.
struct Step {
    enum Kind { File, Withdraw, Kick } kind;
    std::string actor;
    std::string target;
    ReportReason reason = ReportReason::Toxic;
    // distinct_reporters or distinct_targets
    std::uint32_t count = 0;
    std::uint8_t mask = 0;
    bool target_banned = false;
    bool actor_banned = false;
    std::int64_t advance = 0;
};

TEST_F(StatsModeration, ReportsAndKickVotesFollowTheCommunityRules) {
    std::vector<Step> steps;
    // Toxic reports: the eighth distinct reporter bans, the ninth finds the
    // ban; nothing is ever flagged for toxicity.
    for (int i = 1; i <= 9; ++i) {
        steps.push_back({Step::File, "tox" + std::to_string(i), "T", ReportReason::Toxic, std::uint32_t(i), 2, i == 8});
    }
    // A withdrawal drops the count and the mask; re-filing reuses the row.
    steps.push_back({Step::Withdraw, "tox1", "T", ReportReason::Toxic, 8, 0});
    steps.push_back({Step::File, "tox1", "T", ReportReason::Toxic, 9, 2});
    // Cheat reports flag at five distinct reporters, again only after 24 hours.
    for (int i = 1; i <= 6; ++i) {
        steps.push_back({Step::File, "ch" + std::to_string(i), "C", ReportReason::Cheating, std::uint32_t(i), 1});
    }
    steps.push_back({Step::File, "tox1", "C", ReportReason::Cheating, 7, 1, false, false, kDay + 1});
    // Kick votes: flagged at 8 distinct targets, a repeat adds nothing, banned at 15.
    for (int i = 1; i <= 15; ++i) {
        steps.push_back({Step::Kick, "V", "k" + std::to_string(i), {}, std::uint32_t(i), 0, false, i == 15});
        if (i == 9) steps.push_back({Step::Kick, "V", "k1", {}, 9, 0});
    }
    // Report farming: 12 distinct targets flag, 25 ban; withdrawn rows count.
    for (int i = 1; i <= 26; ++i) {
        steps.push_back({Step::File, "F", "f" + std::to_string(i), ReportReason::Cheating, 1, 1, false, i == 25});
        if (i == 3) steps.push_back({Step::Withdraw, "F", "f3", ReportReason::Cheating, 0, 0});
    }

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        clock->advance(s.advance);
        SCOPED_TRACE(testing::Message() << "step " << i << " " << s.actor << " -> " << s.target);
        if (s.kind == Step::Kick) {
            auto v = store.record_kick_vote(s.actor, s.target).wait();
            ASSERT_TRUE(v.has_value()) << v.error().message;
            EXPECT_EQ(*v, (stats::KickVoteVerdict{s.count, s.actor_banned}));
        } else {
            auto v = store.record_report(s.actor, s.target, s.reason, s.kind == Step::File).wait();
            ASSERT_TRUE(v.has_value()) << v.error().message;
            EXPECT_EQ(*v, (stats::ReportVerdict{s.count, s.mask, s.target_banned, s.actor_banned}));
        }
    }

    EXPECT_EQ(rows("SELECT u.client_id, reason FROM bans b JOIN users u ON u.id = b.user_id ORDER BY b.id"),
              (Rows{{"T", "community: sustained toxicity reports (8 distinct reporters in 7d)"},
                    {"V", "community: vote-kick abuse (15 distinct targets kick-voted in 7d)"},
                    {"F", "community: report abuse (25 distinct targets reported in 7d)"}}));
    EXPECT_EQ(rows("SELECT u.client_id, kind, detail, ts - " + std::to_string(kT0) +
                   " FROM flags f JOIN users u ON u.id = f.user_id ORDER BY f.id"),
              (Rows{{"C", "cheat_reports", "5 distinct cheat reporters in 7d", "0"},
                    {"C", "cheat_reports", "7 distinct cheat reporters in 7d", "86401"},
                    {"V", "kickvote_abuse", "8 distinct targets kick-voted in 7d", "86401"},
                    {"F", "report_abuse", "12 distinct targets reported in 7d", "86401"}}));
    // One row per reporter and target: the re-filed report reused its row,
    // and the repeated kick vote kept its first time.
    EXPECT_EQ(rows("SELECT count(*) FROM reports WHERE reporter_user_id = "
                   "(SELECT id FROM users WHERE client_id = 'tox1')"),
              (Rows{{"2"}}));
    EXPECT_EQ(rows("SELECT count(*), min(ts) = max(ts) FROM kick_votes WHERE target_user_id = "
                   "(SELECT id FROM users WHERE client_id = 'k1')"),
              (Rows{{"1", "1"}}));
}

TEST_F(StatsModeration, AgedReportsStayOutsideTheWindow) {
    ASSERT_TRUE(store.record_report("a", "b", ReportReason::Toxic, true).wait().has_value());
    clock->advance(7 * kDay + 1);
    // Withdrawing an aged report changes nothing; filing again adds a row.
    auto withdrawn = store.record_report("a", "b", ReportReason::Toxic, false).wait();
    EXPECT_EQ(withdrawn.value(), (stats::ReportVerdict{0, 0, false, false}));
    auto filed = store.record_report("a", "b", ReportReason::Toxic, true).wait();
    EXPECT_EQ(filed.value(), (stats::ReportVerdict{1, 2, false, false}));
    EXPECT_EQ(rows("SELECT ts - " + std::to_string(kT0) + ", retracted_ts FROM reports ORDER BY id"),
              (Rows{{"0", "NULL"}, {std::to_string(7 * kDay + 1), "NULL"}}));

    auto mask = store.ask(stats::request::ReportMask{.reporter = "a", .target = "b"}).wait();
    EXPECT_EQ(mask.value(), 2);
    // Lookups for unknown ids answer 0 and create nobody.
    auto unknown = store.ask(stats::request::ReportMask{.reporter = "a", .target = "ghost"}).wait();
    EXPECT_EQ(unknown.value(), 0);
    EXPECT_EQ(rows("SELECT count(*) FROM users WHERE client_id = 'ghost'"), (Rows{{"0"}}));
}

}  // namespace stats_moderation_test
