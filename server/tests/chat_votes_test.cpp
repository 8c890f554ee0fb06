/*
 * Plays chat votes from the slash command to their effect and reads the server's replies as each
 * player sees them. Commands go in through say, lines returns what a player has been told since
 * the last look, and run_out_vote steps the vote timer without running whole server ticks. Because
 * lines consumes what it returns, the order of the calls in a test matters, and some calls are
 * there only to discard earlier replies. Tests with several cases call TearDown and SetUp between
 * them to start again with fresh players.
 */
#include <gtest/gtest.h>

#include "server/tests/support/match_fixture.hpp"
#include "server/voting.hpp"

namespace chat_votes_test {

using game::Team;
using game::protocol::messages::LeaveReason;
using game::protocol::messages::ServerMessage;
using server::PlayerId;
using server_test_support::MatchTest;

class NetChatVotes : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        gs().chat_vote.reset();
        // Pending store requests left by an earlier test must not be answered in this one.
        gs().store_waits.clear();
        // The marks count messages of the previous players; kept for a fresh, shorter list, they
        // would point past its end.
        seen_.clear();
    }
    void TearDown() override {
        // An ended match asks the store for bans; no later test takes them.
        gs().store_waits.clear();
        MatchTest::TearDown();
    }

    // The server's chat lines the player got since the last look.
    std::vector<std::string> lines(PlayerId id) {
        // Collects the full list of server lines each time and returns the part behind the
        // player's mark. This needs a list that only grows between two looks.
        std::vector<std::string> all;
        for (const auto& c : got_of<ServerMessage::Chat>(id))
            if (c.name == "Server") all.push_back(c.text);
        // A player looked at for the first time gets a mark of 0 and so sees all lines so far.
        std::size_t& seen = seen_[id];
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return out;
    }
    std::map<PlayerId, std::size_t> seen_;
    void say(PlayerId id, const std::string& text) { gs().handle_admin_command(id, text); }
    static std::string name(PlayerId id) { return "P" + std::to_string(id.value); }
    // Runs the vote timer until the vote ends; the number of ticks it took.
    int run_out_vote() {
        int ticks = 0;
        // The cap of 10000 ticks, well above the 5760 of a 30 s vote, keeps a vote that never ends
        // from hanging the test.
        while (gs().chat_vote && ticks < 10000) {
            gs().advance_chat_vote();
            ++ticks;
        }
        return ticks;
    }
};

// Commands are case-sensitive and end at a blank, so "/kickBob" is unknown while "/yes please" is
// a plain yes. A name made of blanks, Unicode ones included, counts as missing, and runs of blanks
// inside a name shrink to one space. None of these lines may start a vote or reach the other
// player.
TEST_F(NetChatVotes, RefusalsAndUnknownWordsAreRepliedToTheCallerAlone) {
    const auto a = join(Team::Red);
    const auto b = join(Team::Blue);
    const auto watcher = join(Team::Spectator);
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {"/YES", "Unknown command: /YES"},
        {"/Yes", "Unknown command: /Yes"},
        {"/kickBob", "Unknown command: /kickBob"},
        {"/", "Unknown command: /"},
        {"/yes please", "No vote in progress."},
        {"/n", "No vote in progress."},
        {"/kick", "Usage: /kick <name>"},
        {"/kick  \u3000 ", "Usage: /kick <name>"},
        {"/kick ab   cd", "No player matching 'ab cd'"},
        {"/help", "Commands: /kick <name>, /restart, /endmatch \u2014 all are votes. /yes /no to vote."},
    };
    for (const auto& c : cases) {
        say(a, c.line);
        EXPECT_EQ(lines(a), std::vector<std::string>{c.reply}) << c.line;
        EXPECT_TRUE(lines(b).empty()) << c.line;
        EXPECT_FALSE(gs().chat_vote) << c.line;
    }
    // Observers are refused even for a valid command.
    say(watcher, "/restart");
    EXPECT_EQ(lines(watcher), std::vector<std::string>{"Observers cannot call or cast votes."});
    EXPECT_FALSE(gs().chat_vote);
}

// Calling a vote counts as the caller's yes, and an observer is no voter, so one yes of one needed
// passes within the same call.
TEST_F(NetChatVotes, ALoneVoterPassesAtOnceAndTheRoundRestarts) {
    const auto a = join(Team::Red);
    join(Team::Spectator);
    const std::uint32_t round = gs().match.round_number;
    say(a, "/restart now");
    EXPECT_EQ(lines(a), (std::vector<std::string>{
                            name(a) + " called a vote: restart round \u2014 /yes or /no (1/1 needed, 30s)",
                            "Vote passed!", "Round restarting..."}));
    EXPECT_FALSE(gs().chat_vote);
    EXPECT_EQ(gs().match.round_number, round + 1);
}

// "1/2 needed" reads as one yes so far of the two required. When the time runs out, the caller's
// single yes passes if nobody said no, and fails against one no.
TEST_F(NetChatVotes, TwoVotersNeedBothOrExpiryWithoutANo) {
    for (const bool other_says_no : {false, true}) {
        TearDown();
        SetUp();
        const auto a = join(Team::Red);
        const auto b = join(Team::Blue);
        const std::uint32_t round = gs().match.round_number;
        say(a, "/restart");
        EXPECT_EQ(lines(b), std::vector<std::string>{name(a) +
                                                     " called a vote: restart round \u2014 /yes or /no (1/2 needed, 30s)"});
        if (other_says_no) {
            say(b, "/no");
            EXPECT_EQ(lines(b), std::vector<std::string>{name(b) + " voted no"});
            ASSERT_TRUE(gs().chat_vote) << "one no of two fails nothing";
        }
        const int ticks = run_out_vote();
        // 30 s at 192 ticks are 5760; one tick more is allowed for rounding in the countdown.
        EXPECT_GE(ticks, 5760);
        EXPECT_LE(ticks, 5761);
        if (other_says_no) {
            EXPECT_EQ(lines(b), std::vector<std::string>{"Vote expired \u2014 failed."});
            EXPECT_EQ(gs().match.round_number, round);
        } else {
            EXPECT_EQ(lines(b), (std::vector<std::string>{"Vote passed!", "Round restarting..."}));
            EXPECT_EQ(gs().match.round_number, round + 1);
        }
    }
}

// The query is a case-insensitive part of the name: "bo" finds "XBOy". Three yes votes are needed
// with five players in the teams, and they come from the caller, b and c.
TEST_F(NetChatVotes, AKickVoteFindsTheNameAndKicksOnTheMajority) {
    const auto a = join(Team::Red);
    const auto b = join(Team::Red);
    const auto c = join(Team::Blue);
    join(Team::Blue);
    const auto target = join(Team::Blue);
    gs().game_state.get_player(target)->name = "XBOy";

    say(a, "/kick bo");
    EXPECT_EQ(lines(c), std::vector<std::string>{name(a) + " called a vote: kick XBOy \u2014 /yes or /no (1/3 needed, 30s)"});
    say(b, "/yes please");
    EXPECT_EQ(lines(c), std::vector<std::string>{name(b) + " voted yes"});
    // Throws away the lines b has received so far, so that the loop below sees just the refusals.
    lines(b);
    for (const std::string line : {"/yes", "/no"}) {
        say(b, line);
        EXPECT_EQ(lines(b), std::vector<std::string>{"You already voted."});
    }
    // A second vote cannot start over a running one, and the refusal leaves the kick vote as it
    // was.
    say(c, "/endmatch");
    EXPECT_EQ(lines(c), std::vector<std::string>{"A vote is already in progress. Use /yes or /no."});
    ASSERT_TRUE(gs().chat_vote);
    EXPECT_TRUE(std::holds_alternative<server::VoteKind::Kick>(gs().chat_vote->kind));

    say(c, "/y");
    EXPECT_EQ(lines(c), (std::vector<std::string>{name(c) + " voted yes", "Vote passed!", "XBOy was kicked"}));
    EXPECT_FALSE(gs().clients.contains(target));
    EXPECT_TRUE(got_of<ServerMessage::BanAnnounce>(c).empty()) << "a chat-vote kick is no ban";
    const auto left = got_of<ServerMessage::PlayerLeft>(target);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front().reason, LeaveReason::Kicked);
}

TEST_F(NetChatVotes, QueriesLowerCaseFullyAndSkipObservers) {
    const auto a = join(Team::Red);
    const auto watcher = join(Team::Spectator);
    gs().game_state.get_player(watcher)->name = "Observer";
    const auto target = join(Team::Blue);
    gs().game_state.get_player(target)->name = "\u00C9LAN\u0130";
    // With this player the caller's own yes is no majority, whether or not the target counts as a
    // voter, so the vote stays open for the check of its target.
    join(Team::Blue);

    // Only the observer's name contains "obs", so a lack of matches shows that observers are
    // passed over.
    say(a, "/kick obs");
    EXPECT_EQ(lines(a), std::vector<std::string>{"No player matching 'obs'"});
    // Full lower-casing turns the dotted capital I into i and a combining dot.
    say(a, "/kick \u00E9lani\u0307");
    ASSERT_TRUE(gs().chat_vote);
    EXPECT_EQ(std::get<server::VoteKind::Kick>(gs().chat_vote->kind).target, target);
}

TEST_F(NetChatVotes, AKickWhoseTargetLeftOnlyPassesAndTheThresholdFollowsTheVoters) {
    const auto a = join(Team::Red);
    const auto b = join(Team::Blue);
    const auto target = join(Team::Blue);
    say(a, "/kick " + name(target));
    EXPECT_EQ(lines(b), std::vector<std::string>{name(a) + " called a vote: kick " + name(target) +
                                                 " \u2014 /yes or /no (1/2 needed, 30s)"});
    // The target leaves on its own while the vote runs. The vote stays open, and passing it later
    // must neither fail nor announce a kick.
    gs().process_player_disconnection_and_cleanup(gs().clients.at(target).addr);
    lines(b);
    say(b, "/yes");
    EXPECT_EQ(lines(b), (std::vector<std::string>{name(b) + " voted yes", "Vote passed!"}));
    EXPECT_FALSE(gs().chat_vote);
}

// The team ahead on score wins; a tie gives Team::Spectator, meaning no winner. A lone caller
// passes the vote at once, so the match has ended when say returns.
TEST_F(NetChatVotes, AnEndMatchVoteGivesTheLeaderOrNoWinner) {
    const struct {
        std::uint32_t red;
        std::uint32_t blue;
        Team winner;
    } cases[] = {{7, 7, Team::Spectator}, {8, 3, Team::Red}, {2, 9, Team::Blue}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        const auto a = join(Team::Red);
        gs().match.red_score = c.red;
        gs().match.blue_score = c.blue;
        say(a, "/endmatch");
        EXPECT_EQ(lines(a).back(), "Match ended by vote");
        const auto ended = got_of<ServerMessage::MatchEnded>(a);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].winner, c.winner) << c.red << "-" << c.blue;
        EXPECT_EQ(gs().match.phase, game::protocol::messages::RoundState::MatchEnd);
    }
}

// Without a map vote the result is empty, otherwise it has one count per option, zeros included.
// With three options the picks 3 and 255 are out of range and skipped, which leaves one vote for
// index 0 and two for index 2.
TEST_F(NetChatVotes, MapVoteCountsHaveOneEntryPerOptionAndIgnoreStrayIndices) {
    EXPECT_TRUE(gs().compute_map_vote_counts().empty());
    gs().map_vote = server::MapVoteState{{"a", "b", "c"}, {}, 20.0f};
    EXPECT_EQ(gs().compute_map_vote_counts(), (std::vector<std::uint32_t>{0, 0, 0}));
    gs().map_vote->picks[PlayerId{1}] = {0, 2, 3, 255};
    gs().map_vote->picks[PlayerId{2}] = {2};
    EXPECT_EQ(gs().compute_map_vote_counts(), (std::vector<std::uint32_t>{1, 0, 2}));
}

}  // namespace chat_votes_test
