/*
 * Drives chat lines, strike notes and ban announcements straight into a GameServer, then checks
 * who loses the connection, what the ban store answers, what is logged and what the other players
 * are sent. The fixture remembers the client id of the offender added last, because a ban removes
 * the connection from which the id would otherwise be read. Lines given to handle_chat feed three
 * windows, for slurs, links and message times, and filling one of them bans the sender. Lines sent
 * in a plain loop stay within one window because the clock is not advanced between them. Tests
 * that loop over cases run SetUp before each case and forget the participants after it.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "server/tests/support/stats_fixture.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace chat_bans_test {

using game::Team;
using game::protocol::messages::BanAnnounceReason;
using game::protocol::messages::LeaveReason;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::GameServer;
using server::PlayerId;
using server_test_support::StatsTest;

class NetChatBans : public StatsTest {
protected:
    // Works both before and after the ban: a connected player's id comes from its client entry, a
    // removed one's from last_cid_. The fallback ignores the given PlayerId, so after a kick the
    // answer holds for the latest offender alone.
    bool banned_in_store(PlayerId id) {
        const std::string cid = gs().clients.contains(id) ? gs().clients.at(id).client_id : last_cid_;
        auto answer = gs().stats.ask(stats::request::IsBanned{.client_id = cid, .mac = ""}).wait();
        // A request that yields no answer counts as not banned, so a failing store makes the
        // EXPECT_TRUE checks fail instead of pass.
        return answer.value_or(false);
    }
    PlayerId offender(const std::string& cid) {
        // Must be noted before the ban, since the client entry that holds the id is gone
        // afterwards.
        last_cid_ = client_id(cid);
        return add(Team::Red, cid);
    }
    std::vector<std::string> chat_lines(PlayerId id) {
        std::vector<std::string> out;
        for (const auto& c : got_of<ServerMessage::Chat>(id))
            if (c.name == "Server") out.push_back(c.text);
        return out;
    }
    std::string last_cid_;
};

// Three strikes log 1/4 to 3/4 and leave the player connected; the fourth bans within the same
// handle_chat call, so the checks after it need no tick.
TEST_F(NetChatBans, TheFourthSlurLineWithinAMinuteBansAndKicks) {
    const std::string slur = server::chat_moderation::hard_slurs().words.front();
    const auto p = offender("off");
    const auto other = add(Team::Blue, "other");
    quarn::log::Capture capture;
    for (int i = 1; i <= 3; ++i) {
        gs().handle_chat(p, "you " + slur, false);
        EXPECT_EQ(capture.count(fmt::format("[MODERATION] hard-slur strike {}/4 from P{} ({})", i, p.value, p.value)),
                  1u);
    }
    EXPECT_TRUE(gs().clients.contains(p));
    gs().handle_chat(p, "you " + slur, false);

    EXPECT_FALSE(gs().clients.contains(p));
    EXPECT_TRUE(banned_in_store(p));
    const std::string detail = "hard-slur spam (4 messages within 60s)";
    EXPECT_EQ(capture.count(fmt::format("[MODERATION] banned P{} ({}) \u2014 {}", p.value,
                                        gs().public_client_id(client_id("off")), detail)),
              1u);
    // The log may carry the public form of the client id, as matched above, but never the raw one.
    EXPECT_EQ(capture.count(client_id("off")), 0u);
    // Four relayed lines plus the server's ban notice make five: the line that triggers the ban
    // still reaches the others.
    EXPECT_EQ(got_of<ServerMessage::Chat>(other).size(), 5u);
    // Players are told who was banned; the detail with the counts stays in the log.
    EXPECT_EQ(chat_lines(other), std::vector<std::string>{fmt::format("[MODERATION] banned P{}", p.value)});
    EXPECT_EQ(got_of<ServerMessage::BanAnnounce>(other),
              (std::vector<ServerMessage::BanAnnounce>{{fmt::format("P{}", p.value), BanAnnounceReason::ToxicChat, true,
                                                       false}}));
    const auto left = got_of<ServerMessage::PlayerLeft>(p);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front().reason, LeaveReason::Kicked);
}

// Eight link lines also count as eight messages, far below the flood limit of 25, so each case can
// reach only its own limit.
TEST_F(NetChatBans, LinkAndFloodWindowsBanAtTheirLimitsWithTheirTexts) {
    struct Case {
        std::string line;
        int lines;
        std::string detail;
    };
    const Case cases[] = {
        {"join my-server.gg", 8, "link spam (8 link messages within 60s)"},
        {"gl hf", 25, "chat flood (25 messages within 15s)"},
    };
    for (const Case& k : cases) {
        SetUp();
        const auto p = offender("off");
        quarn::log::Capture capture;
        // Sends one line fewer than the limit, 7 or 24, after which the player must still be
        // connected.
        for (int i = 1; i < k.lines; ++i) gs().handle_chat(p, k.line, false);
        EXPECT_TRUE(gs().clients.contains(p)) << k.detail;
        // The last argument is true here and false for the earlier lines; both kinds have to add
        // to the same window.
        gs().handle_chat(p, k.line, true);
        EXPECT_FALSE(gs().clients.contains(p)) << k.detail;
        EXPECT_EQ(capture.count(k.detail), 1u) << k.detail;
        EXPECT_TRUE(banned_in_store(p));
        server().forget_participants();
    }
}

// The first strike falls at 0 s, two more at 1 s and the fourth at 59.9 s or 60 s. At 59.9 s all
// four count and the call returns true. At exactly 60 s the first has expired, three remain and
// nobody is banned, so the far edge of the window is exclusive.
TEST_F(NetChatBans, StampsOlderThanTheWindowNoLongerCount) {
    struct Case {
        std::chrono::milliseconds first_to_fourth;
        bool banned;
    };
    for (const Case k : {Case{std::chrono::milliseconds(59900), true}, Case{std::chrono::milliseconds(60000), false}}) {
        SetUp();
        const auto p = offender("off");
        gs().note_chat_slur_strike(p);
        server().clock.advance(std::chrono::seconds(1));
        gs().note_chat_slur_strike(p);
        gs().note_chat_slur_strike(p);
        // One second has already passed since the first strike, so the step is 58.9 s or 59 s.
        server().clock.advance(k.first_to_fourth - std::chrono::seconds(1));
        EXPECT_EQ(gs().note_chat_slur_strike(p), k.banned) << k.first_to_fourth.count();
        server().forget_participants();
    }
}

TEST_F(NetChatBans, ALineWithASlurAndALinkCountsInEveryWindowUntilTheSlurBans) {
    const std::string slur = server::chat_moderation::hard_slurs().words.front();
    const auto p = offender("off");
    gs().handle_chat(p, slur + " ab.com", false);
    EXPECT_EQ(gs().moderation.slur_strikes.at(p).size(), 1u);
    EXPECT_EQ(gs().moderation.link_strikes.at(p).size(), 1u);
    EXPECT_EQ(gs().moderation.chat_message_times.at(p).size(), 1u);
    // Slash commands never count.
    gs().handle_chat(p, "/help", false);
    EXPECT_EQ(gs().moderation.chat_message_times.at(p).size(), 1u);
    // Three slur strikes and seven link strikes: the next such line fills both.
    for (int i = 0; i < 2; ++i) gs().note_chat_slur_strike(p);
    // One real line plus these gives three slur strikes and seven link strikes, one short of the
    // limits of four and eight.
    for (int i = 0; i < 6; ++i) gs().note_chat_link_strike(p);
    quarn::log::Capture capture;
    gs().handle_chat(p, slur + " ab.com", false);
    EXPECT_FALSE(gs().clients.contains(p));
    // Both windows fill on the same line, yet there is one ban and it carries the slur text: the
    // slur check decides first and the link check must not ban again.
    EXPECT_EQ(capture.count("[MODERATION] banned"), 1u);
    EXPECT_EQ(capture.count("hard-slur spam (4 messages within 60s)"), 1u);
    EXPECT_EQ(capture.count("link spam"), 0u);
    // The ban also clears the player's strikes, so no entry outlives the connection.
    EXPECT_TRUE(gs().moderation.slur_strikes.empty());
}

TEST_F(NetChatBans, AStrikeOfAPlayerWithoutAConnectionBansNobody) {
    const auto p = offender("off");
    // Drops the connection alone; the player stays in the game state, which the last check relies
    // on.
    gs().clients.erase(p);
    for (int i = 0; i < 3; ++i) gs().note_chat_slur_strike(p);
    EXPECT_FALSE(gs().note_chat_slur_strike(p));
    EXPECT_TRUE(gs().game_state.get_player(p));
}

// Only a live competitive match is voided. Both announcements then carry the void flag, but the
// first ban owns the void: its name and reason end up in MatchEnded, and the second neither
// replaces them nor ends the match again.
TEST_F(NetChatBans, ABanInALiveCompMatchVoidsItOnceAndEndsItFiveSecondsLater) {
    struct Case {
        std::string what;
        game::GameMode mode;
        bool live;
        bool voids;
    };
    const Case cases[] = {
        {"live comp", game::GameMode::Comp, true, true},
        {"live casual", game::GameMode::Casual, true, false},
        {"comp warmup", game::GameMode::Comp, false, false},
    };
    for (const Case& k : cases) {
        SetUp();
        SCOPED_TRACE(k.what);
        gs().match.rules.mode = k.mode;
        const auto watcher = add(Team::Blue, "w");
        add(Team::Red, "r");
        if (k.live) go_live();
        gs().announce_ban("First", BanAnnounceReason::CheatAimbot, true);
        gs().announce_ban("Second", BanAnnounceReason::VoteKick, false);
        const auto announced = got_of<ServerMessage::BanAnnounce>(watcher);
        ASSERT_EQ(announced.size(), 2u);
        EXPECT_EQ(announced[0], (ServerMessage::BanAnnounce{"First", BanAnnounceReason::CheatAimbot, true, k.voids}));
        EXPECT_EQ(announced[1], (ServerMessage::BanAnnounce{"Second", BanAnnounceReason::VoteKick, false, k.voids}));
        EXPECT_EQ(gs().pending_match_void.has_value(), k.voids);
        EXPECT_EQ(gs().stats_recorder.match_voided, k.voids);
        if (!k.voids) {
            server().forget_participants();
            continue;
        }
        // 5 s of ticks of the void countdown.
        for (int i = 0; i < 959; ++i) gs().update_pending_match_void();
        EXPECT_NE(gs().match.phase, RoundState::MatchEnd);
        // Five seconds at 192 ticks are 960 updates. After 959 the match must still run; the end
        // may come on the 960th or 961st, which leaves room for rounding in the countdown.
        for (int i = 0; i < 2 && gs().match.phase != RoundState::MatchEnd; ++i) gs().update_pending_match_void();
        EXPECT_EQ(gs().match.phase, RoundState::MatchEnd);
        const auto ended = got_of<ServerMessage::MatchEnded>(watcher);
        ASSERT_EQ(ended.size(), 1u);
        // Team::Spectator as the winner means that nobody won.
        EXPECT_EQ(ended[0].winner, Team::Spectator);
        EXPECT_EQ(ended[0].voided_by, std::make_pair(std::string("First"), BanAnnounceReason::CheatAimbot));
        EXPECT_FALSE(gs().stats_recorder.match_open);
        server().forget_participants();
    }
}

TEST_F(NetChatBans, ARestartedMatchAfterABanIsAFreshMatchThatTheOldVoidLeavesAlone) {
    // A competitive 1 v 1 on a server of team size 5: the restarted match is
    // short-handed again and must say so in its own record.
    const auto watcher = add(Team::Blue, "w");
    add(Team::Red, "r");
    go_live();
    gs().announce_ban("Cheater", BanAnnounceReason::CheatAimbot, true);
    ASSERT_TRUE(gs().stats_recorder.match_voided);
    // A buy phase of 30 s outlasts the six seconds run below, so leaving BuyPhase could not come
    // from the phase's own timer.
    gs().match.rules.buy_secs = 30.0f;
    auto parsed = server::admin::parse_admin_line("restart_match");
    auto* command = std::get_if<server::AdminCommand>(&parsed);
    ASSERT_NE(command, nullptr);
    // Mutes the command's output while it runs; the next assignment sends it to standard error
    // again.
    gs().admin_output = [](std::string_view) {};
    gs().execute_admin_command(std::move(*command));
    gs().admin_output = [](std::string_view text) { (void)server::admin::write_to_standard_error(text); };

    EXPECT_TRUE(gs().stats_recorder.match_open);
    EXPECT_FALSE(gs().stats_recorder.match_voided);
    EXPECT_TRUE(gs().match.unranked_match);
    // Six seconds of server ticks: past the five of the old void.
    ticks(6 * 192);
    EXPECT_EQ(gs().match.phase, RoundState::BuyPhase);
    EXPECT_TRUE(got_of<ServerMessage::MatchEnded>(watcher).empty());
    EXPECT_TRUE(gs().stats_recorder.match_open);
}

}  // namespace chat_bans_test
