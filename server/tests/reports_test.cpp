/*
 * Drives a server through player reports, kick votes and automatic bans, and checks what it keeps,
 * logs and sends to the players. Filings and new kick marks go to the stats store first, so their
 * effects show only once `answers()` has run the waiting follow-ups; other cases hand a verdict or
 * a set of marks straight to the server. Results are read back from received messages, the
 * moderation maps and a log capture, which has to exist before the call whose lines it counts.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "server/tests/support/stats_fixture.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace reports_test {

using game::Team;
using game::protocol::messages::BanAnnounceReason;
using game::protocol::messages::LeaveReason;
using game::protocol::messages::ReportReason;
using game::protocol::messages::ServerMessage;
using server::PlayerId;
using server_test_support::StatsTest;

class NetReports : public StatsTest {
protected:
    // Waiting follow-ups are dropped before the base teardown, so a case may end with a store
    // question still open. The tally case also calls this by hand between its rows.
    void TearDown() override {
        gs().store_waits.clear();
        StatsTest::TearDown();
    }
    // Lets every store answer asked so far in and runs what follows them.
    void answers() {
        // The barrier comes first: polling can only run follow-ups whose answer has arrived, and
        // one left over fails the check below.
        stats_test_support::barrier(gs().stats);
        gs().poll_store_waits();
        EXPECT_TRUE(gs().store_waits.empty());
    }
    std::vector<std::string> lines(PlayerId id) {
        std::vector<std::string> out;
        for (const auto& c : got_of<ServerMessage::Chat>(id))
            if (c.name == "Server") out.push_back(c.text);
        return out;
    }
    std::vector<BanAnnounceReason> bans(PlayerId id) {
        std::vector<BanAnnounceReason> out;
        for (const auto& b : got_of<ServerMessage::BanAnnounce>(id)) out.push_back(b.reason);
        return out;
    }
    // The newest tally each target got, by target.
    std::map<PlayerId, std::pair<std::uint16_t, std::uint16_t>> tallies(PlayerId id) {
        std::map<PlayerId, std::pair<std::uint16_t, std::uint16_t>> out;
        // A later message overwrites an earlier one for the same target: {2, 2} followed by {0, 0}
        // leaves {0, 0}.
        for (const auto& t : got_of<ServerMessage::KickVoteTally>(id)) out[t.target] = {t.votes, t.needed};
        return out;
    }
    // Needs both halves: the client record is gone, and the player itself received exactly one
    // PlayerLeft about itself with the reason Kicked. A second notice fails this just as a missing
    // one does.
    bool kicked(PlayerId id) {
        const auto left = got_of<ServerMessage::PlayerLeft>(id);
        return !gs().clients.contains(id) &&
               std::count(left.begin(), left.end(), ServerMessage::PlayerLeft{id, LeaveReason::Kicked}) == 1;
    }
    static std::string name(PlayerId id) { return "P" + std::to_string(id.value); }
};

TEST_F(NetReports, InvalidReportsAreDroppedSilently) {
    const auto r = add(Team::Red, "r1");
    const auto t = add(Team::Blue, "t1");
    const auto watcher = add(Team::Spectator, "w1");
    const auto nobody = PlayerId{999999};
    // In order: a self-report, a spectator as target, a spectator as reporter, and an id nobody
    // has.
    const struct {
        PlayerId reporter;
        PlayerId target;
    } cases[] = {{r, r}, {r, watcher}, {watcher, t}, {r, nobody}};
    for (const auto& c : cases) {
        gs().process_player_report(c.reporter, c.target, ReportReason::Toxic, true);
        EXPECT_TRUE(gs().store_waits.empty()) << c.reporter.value << " on " << c.target.value;
    }
    gs().clients.erase(t);
    gs().process_player_report(r, t, ReportReason::Toxic, true);
    EXPECT_TRUE(gs().store_waits.empty()) << "a target without a client record";
    EXPECT_TRUE(got_of<ServerMessage::ReportStatus>(r).empty());
    EXPECT_TRUE(gs().moderation.report_counts.empty());
}

TEST_F(NetReports, FilingAndWithdrawingAreAnsweredWithTheMask) {
    const auto r = add(Team::Red, "r2");
    const auto t = add(Team::Blue, "t2");
    quarn::log::Capture capture;
    // Both filings go out before an answer is let in, and each still gets a status with the mask
    // of its own moment: Toxic gives 2, Cheating adds 1 for 3, and withdrawing Toxic leaves 1.
    gs().process_player_report(r, t, ReportReason::Toxic, true);
    gs().process_player_report(r, t, ReportReason::Cheating, true);
    answers();
    gs().process_player_report(r, t, ReportReason::Toxic, false);
    answers();
    EXPECT_EQ(got_of<ServerMessage::ReportStatus>(r),
              (std::vector<ServerMessage::ReportStatus>{{t, 2}, {t, 3}, {t, 1}}));
    EXPECT_TRUE(got_of<ServerMessage::ReportStatus>(t).empty());
    EXPECT_EQ(capture.count(fmt::format("report: {} reported {} for Toxic", r.value, name(t))), 1u);
    EXPECT_EQ(capture.count(fmt::format("report: {} reported {} for Cheating", r.value, name(t))), 1u);
    EXPECT_EQ(capture.count(fmt::format("report: {} withdrew report of {} for Toxic", r.value, name(t))), 1u);
    EXPECT_EQ(gs().moderation.report_counts.at(r), 2u) << "withdrawals are not counted";
}

TEST_F(NetReports, The65thFilingOfAMatchIsIgnoredUntilTheMatchEnds) {
    const auto r = add(Team::Red, "r3");
    const auto t = add(Team::Blue, "t3");
    go_live();
    // Puts both counters at the limit directly instead of filing 64 times. The next filing and the
    // next mark are then dropped before the store is asked.
    gs().moderation.report_counts[r] = 64;
    gs().moderation.kick_vote_mark_counts[r] = 64;
    gs().process_player_report(r, t, ReportReason::Cheating, true);
    gs().process_kick_vote(r, t, true);
    EXPECT_TRUE(gs().store_waits.empty());
    EXPECT_FALSE(gs().moderation.kick_votes.contains(t));

    // A withdrawal passes even at the limit. No report of this pair was stored, so the answer is
    // the empty mask 0.
    gs().process_player_report(r, t, ReportReason::Cheating, false);
    answers();
    EXPECT_EQ(got_of<ServerMessage::ReportStatus>(r), (std::vector<ServerMessage::ReportStatus>{{t, 0}}));

    gs().stats_on_match_end(Team::Red);
    // Drops whatever the match end may have left waiting, so that `answers()` below deals with the
    // new report alone.
    gs().store_waits.clear();
    EXPECT_TRUE(gs().moderation.report_counts.empty());
    EXPECT_TRUE(gs().moderation.kick_vote_mark_counts.empty());
    gs().process_player_report(r, t, ReportReason::Cheating, true);
    answers();
    EXPECT_EQ(got_of<ServerMessage::ReportStatus>(r).back(), (ServerMessage::ReportStatus{t, 1}));
}

TEST_F(NetReports, AVerdictBanningBothAnnouncesAndKicksTheTargetFirst) {
    const auto r = add(Team::Red, "r4");
    const auto t = add(Team::Blue, "t4");
    const auto watcher = add(Team::Blue, "w4");
    quarn::log::Capture capture;
    // Applies a finished verdict directly, so there is no store answer to wait for. The 8 turns up
    // in the log line, while the chat line leaves it out.
    gs().apply_report_verdict(r, name(r), t, name(t), stats::ReportVerdict{8, 2, true, true});
    EXPECT_EQ(lines(watcher), (std::vector<std::string>{"[MODERATION] banned " + name(t),
                                                        "[MODERATION] banned " + name(r) + " for report abuse"}));
    EXPECT_EQ(bans(watcher), (std::vector<BanAnnounceReason>{BanAnnounceReason::CommunityToxic,
                                                             BanAnnounceReason::ReportAbuse}));
    EXPECT_TRUE(kicked(t));
    EXPECT_TRUE(kicked(r));
    EXPECT_EQ(capture.count("[MODERATION] banned " + name(t) + " \u2014 8 distinct toxicity reporters in 7d"), 1u);
    EXPECT_EQ(capture.count("[MODERATION] banned " + name(r) + " for report abuse (farming reports)"), 1u);
}

TEST_F(NetReports, TalliesWeighTeammatesTwiceAndKickAtTheNeed) {
    // A teammate's mark weighs two and an opponent's one: two mates and two opponents give 2 * 2 +
    // 2 = 6, five opponents give 5. The need in these rows goes with the size of the target's
    // team: 2 for one or two players, 4 for three, 6 for five. Votes equal to the need already
    // kick.
    const struct {
        std::size_t team;
        std::size_t mates;
        std::size_t opponents;
        std::uint16_t votes;
        std::uint16_t needed;
    } cases[] = {
        {5, 3, 0, 6, 6}, {5, 2, 2, 6, 6}, {5, 0, 5, 5, 6}, {2, 1, 0, 2, 2}, {2, 0, 2, 2, 2}, {1, 0, 1, 1, 2},
        {3, 1, 1, 3, 4},
    };
    for (const auto& c : cases) {
        // The fixture is already set up when the loop begins, so each row tears down first and
        // then starts with no old players or messages.
        TearDown();
        SetUp();
        std::vector<PlayerId> red, blue;
        for (std::size_t i = 0; i < c.team; ++i) red.push_back(join(Team::Red));
        // One Blue player joins even when no opponent votes, because `blue.front()` is the one
        // whose messages are read.
        for (std::size_t i = 0; i < std::max<std::size_t>(c.opponents, 1); ++i) blue.push_back(join(Team::Blue));
        const PlayerId target = red.front();
        // Marks are written straight into the map, past the store and the mark counter. The
        // reference must not be used after the reevaluation, which can erase the entry.
        auto& voters = gs().moderation.kick_votes[target];
        for (std::size_t i = 0; i < c.mates; ++i) voters.insert(red[i + 1]);
        for (std::size_t i = 0; i < c.opponents; ++i) voters.insert(blue[i]);
        // The target's own mark must weigh nothing: with it the first row still stands at 3 * 2 =
        // 6.
        voters.insert(target);
        gs().reevaluate_kick_votes();

        const bool kicks = c.votes >= c.needed;
        const auto seen = tallies(blue.front());
        // A kick closes the vote with a {0, 0} tally, so the newest one no longer shows the count
        // that caused it. The first tally, checked below, does.
        EXPECT_EQ(seen.at(target), (kicks ? std::pair<std::uint16_t, std::uint16_t>{0, 0}
                                          : std::pair<std::uint16_t, std::uint16_t>{c.votes, c.needed}))
            << c.team << " " << c.mates << " " << c.opponents;
        if (kicks) {
            const auto all = got_of<ServerMessage::KickVoteTally>(blue.front());
            ASSERT_GE(all.size(), 2u);
            EXPECT_EQ(all.front(), (ServerMessage::KickVoteTally{target, c.votes, c.needed}));
            EXPECT_TRUE(kicked(target));
            EXPECT_EQ(lines(blue.front()), std::vector<std::string>{name(target) + " was vote-kicked"});
            const auto announced = got_of<ServerMessage::BanAnnounce>(blue.front());
            ASSERT_EQ(announced.size(), 1u);
            EXPECT_EQ(announced[0].reason, BanAnnounceReason::VoteKick);
            // A vote kick travels as a ban announcement, but without banning the account.
            EXPECT_FALSE(announced[0].account_ban);
        } else {
            EXPECT_TRUE(gs().clients.contains(target));
        }
    }
}

TEST_F(NetReports, MarksGoToTheStoreOnceAndEmptiedOrSpectatingTargetsTallyZero) {
    const auto v = add(Team::Blue, "v5");
    const auto t = add(Team::Red, "t5");
    const auto u = add(Team::Red, "u5");
    gs().process_kick_vote(v, t, true);
    EXPECT_EQ(gs().store_waits.size(), 1u);
    EXPECT_TRUE(tallies(v).empty()) << "the tally waits for the store's verdict";
    gs().process_kick_vote(v, t, true);
    EXPECT_EQ(gs().store_waits.size(), 1u) << "a repeated mark asks nothing";
    answers();
    EXPECT_EQ(tallies(v).at(t), (std::pair<std::uint16_t, std::uint16_t>{1, 2}));
    // The repeated mark counts here too, although it asked the store nothing.
    EXPECT_EQ(gs().moderation.kick_vote_mark_counts.at(v), 2u);

    // Taking a mark back needs no store answer, so the tally is there without `answers()`. Once
    // the last mark is gone the target's entry goes as well, leaving no empty set.
    gs().process_kick_vote(v, t, false);
    EXPECT_EQ(tallies(v).at(t), (std::pair<std::uint16_t, std::uint16_t>{0, 0}));
    EXPECT_FALSE(gs().moderation.kick_votes.contains(t));

    gs().process_kick_vote(v, u, true);
    answers();
    ASSERT_TRUE(gs().moderation.kick_votes.contains(u));
    // The mark on u stays and only the team changes, so it is the reevaluation that has to close
    // the vote.
    gs().game_state.get_player(u)->team = Team::Spectator;
    gs().reevaluate_kick_votes();
    EXPECT_EQ(tallies(v).at(u), (std::pair<std::uint16_t, std::uint16_t>{0, 0}));
    EXPECT_FALSE(gs().moderation.kick_votes.contains(u));
}

TEST_F(NetReports, ALeavingVoterTakesItsMarksAlong) {
    const auto v = join(Team::Blue);
    const auto w = join(Team::Blue);
    const auto t = join(Team::Red);
    join(Team::Red);
    // With v still counted both votes would pass: two opponents give t its need of 2, and a
    // teammate's mark alone gives w 2 of 2. Neither is kicked, so v's marks have to be out before
    // the votes are weighed again.
    gs().moderation.kick_votes[t] = {v, w};
    gs().moderation.kick_votes[w] = {v};
    gs().moderation.kick_vote_mark_counts[v] = 2;
    gs().process_player_disconnection_and_cleanup(gs().clients.at(v).addr);
    EXPECT_EQ(gs().moderation.kick_votes, (std::map<PlayerId, std::set<PlayerId>>{{t, {w}}}));
    EXPECT_FALSE(gs().moderation.kick_vote_mark_counts.contains(v));
    EXPECT_EQ(tallies(w).at(w), (std::pair<std::uint16_t, std::uint16_t>{0, 0}));
}

TEST_F(NetReports, AKickVoteBanningTheVoterKicksIt) {
    const auto v = add(Team::Blue, "v6");
    const auto watcher = add(Team::Red, "w6");
    quarn::log::Capture capture;
    // As with reports, the number in the verdict reaches the log but not the chat line.
    gs().apply_kick_vote_verdict(v, name(v), stats::KickVoteVerdict{15, true});
    EXPECT_EQ(lines(watcher), std::vector<std::string>{"[MODERATION] banned " + name(v) + " for vote-kick abuse"});
    EXPECT_EQ(bans(watcher), std::vector<BanAnnounceReason>{BanAnnounceReason::CoordinatedKick});
    EXPECT_TRUE(kicked(v));
    EXPECT_EQ(capture.count("[MODERATION] banned " + name(v) + " for vote-kick abuse (15 distinct targets in 7d)"),
              1u);
}

TEST_F(NetReports, AVoteKickThatSetsOffAnotherAnnouncesEachPlayerOnce) {
    const auto a = join(Team::Red);
    const auto b = join(Team::Red);
    const auto c = join(Team::Blue);
    const auto d = join(Team::Blue);
    // Both reach the need at once; a's leaving kicks b on its own way out.
    gs().moderation.kick_votes[a] = {b};
    gs().moderation.kick_votes[b] = {c, d};
    gs().reevaluate_kick_votes();
    EXPECT_TRUE(kicked(a));
    EXPECT_TRUE(kicked(b));
    EXPECT_EQ(lines(c), (std::vector<std::string>{name(a) + " was vote-kicked", name(b) + " was vote-kicked"}));
    EXPECT_EQ(bans(c), (std::vector<BanAnnounceReason>{BanAnnounceReason::VoteKick, BanAnnounceReason::VoteKick}));
    EXPECT_TRUE(gs().moderation.kick_votes.empty());
}

TEST_F(NetReports, AutomaticBansAreAnnouncedByKindAndConnectedPlayersKicked) {
    const auto quitter = add(Team::Red, "q7");
    const auto aimer = add(Team::Blue, "a7");
    const auto watcher = add(Team::Blue, "w7");
    quarn::log::Capture capture;
    // The last field picks the kind: true is announced as moderation with RepeatAbandon, false as
    // anticheat with CheatStatistical. The log says [ANTICHEAT] for both. The third entry matches
    // no connected player, so it is announced and nobody is kicked for it.
    gs().enforce_autobans({{client_id("q7"), name(quitter), "repeat abandon: 3 abandons in 7 days", true},
                           {client_id("a7"), name(aimer), "rage verdict: 3 metrics", false},
                           {client_id("gone7"), "Gone", "rage verdict: 4 metrics", false}});
    EXPECT_EQ(lines(watcher), (std::vector<std::string>{"[MODERATION] banned " + name(quitter),
                                                        "[ANTICHEAT] banned " + name(aimer),
                                                        "[ANTICHEAT] banned Gone"}));
    EXPECT_EQ(bans(watcher), (std::vector<BanAnnounceReason>{BanAnnounceReason::RepeatAbandon,
                                                             BanAnnounceReason::CheatStatistical,
                                                             BanAnnounceReason::CheatStatistical}));
    EXPECT_TRUE(kicked(quitter));
    EXPECT_TRUE(kicked(aimer));
    EXPECT_TRUE(gs().clients.contains(watcher));
    EXPECT_EQ(capture.count("[ANTICHEAT] auto-ban " + name(quitter) + ": repeat abandon: 3 abandons in 7 days"), 1u);
    EXPECT_EQ(capture.count("[ANTICHEAT] auto-ban Gone: rage verdict: 4 metrics"), 1u);
}

TEST_F(NetReports, TheBanCheckFollowsTheRecordAndNeverHoldsUpTheTick) {
    const auto quitter = add(Team::Red, "q8");
    const auto watcher = add(Team::Blue, "w8");
    // The third abandon within a week, the last in the match just recorded.
    for (int i = 0; i < 3; ++i) {
        stats::MatchPlayerRow row;
        row.client_id = client_id("q8");
        row.name = name(quitter);
        row.abandoned = true;
        // The records go to the store ahead of the check, and the shared client id makes them
        // three abandons of one player.
        gs().stats.event(stats::stats_event::MatchRecord{"example_map", "comp", 0, 0, "red", 60.0f, {row}});
    }
    // This only asks the store, so the player is still connected on the next line. The kick comes
    // with the follow-up in `answers()`.
    gs().apply_end_of_match_autobans();
    EXPECT_TRUE(gs().clients.contains(quitter));
    answers();
    EXPECT_TRUE(kicked(quitter));
    EXPECT_EQ(lines(watcher), std::vector<std::string>{"[MODERATION] banned " + name(quitter)});
}

}  // namespace reports_test
