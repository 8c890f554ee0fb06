/*
 * Runs admin console lines against a test server and compares the printed text, the match state
 * and the messages the clients received. The fixture points the server's admin output at a string,
 * and run() parses one line, executes it and returns what it printed. Answers from the statistics
 * store come later, so tests of those commands call let_store_answer() and then read the string.
 * Tests write phases, scores and money straight into the server state instead of playing up to
 * them. Whatever they change outside the match, such as the map path or the command channel, they
 * put back themselves.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "foundation/log/log.hpp"
#include "server/tests/support/match_fixture.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace admin_commands_test {

namespace msg = game::protocol::messages;
using game::Team;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::AdminCommand;
using server::PlayerId;

// Console commands on the shared test server, their local lines collected
// instead of written to standard error.
class NetAdminCommands : public server_test_support::MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        // The callback holds this fixture's address, so TearDown has to replace it before the
        // fixture is destroyed.
        gs().admin_output = [this](std::string_view text) { output_ += text; };
        gs().admin_map_roots = {};
        // Drops waits left by an earlier test, whose answers would otherwise print into this one's
        // output.
        gs().store_waits.clear();
    }
    void TearDown() override {
        gs().admin_output = [](std::string_view text) { (void)server::admin::write_to_standard_error(text); };
        MatchTest::TearDown();
    }

    // What the console line printed when run.
    std::string run(std::string_view line) {
        // The parser returns a variant; anything other than a command leaves the pointer null.
        auto parsed = server::admin::parse_admin_line(line);
        auto* command = std::get_if<AdminCommand>(&parsed);
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. The test
        // below on the pointer keeps a failed parse from being dereferenced.
        EXPECT_NE(command, nullptr) << line;
        // Cleared for each line, so the result holds only this command's output and never that of
        // the one before.
        output_.clear();
        if (command) gs().execute_admin_command(std::move(*command));
        return output_;
    }

    // A player on the team with the name.
    PlayerId named(Team team, std::string name) {
        const PlayerId id = join(team);
        // Written straight into the game state, so a name such as "42" or one of 25 letters
        // arrives exactly as the test gives it.
        gs().game_state.get_player(id)->name = std::move(name);
        return id;
    }
    // A player in the table without a client, as a bot would be.
    PlayerId without_client(std::string name) {
        // Takes its id from the server's own counter, so it cannot clash with that of a player who
        // joins later.
        const PlayerId id{gs().next_player_id++};
        gs().game_state.add_player(id, std::move(name), Team::Red, gs().pick_spawn(Team::Red));
        return id;
    }

    std::vector<std::string> server_chat(PlayerId id) {
        std::vector<std::string> out;
        // Keeps the order of arrival and leaves out chat from other names, so tests can compare
        // the whole list.
        for (const auto& c : got_of<ServerMessage::Chat>(id))
            if (c.name == "Server") out.push_back(c.text);
        return out;
    }

    // Lets the store answer everything asked so far and runs what waited.
    void let_store_answer() {
        // Gives the store up to ten seconds. A failure here leaves only this helper, and the
        // calling test goes on.
        ASSERT_TRUE(gs().stats.watch().wait_drained(std::chrono::seconds(10)));
        // After this, output_ holds just what the waiting answers print.
        output_.clear();
        gs().poll_store_waits();
    }

    std::string output_;
};

TEST_F(NetAdminCommands, TargetsResolveByIdOrByOneNameFragment) {
    const PlayerId alice = named(Team::Red, "Alice");
    named(Team::Red, "Bob");
    named(Team::Blue, "Bobby");
    const PlayerId number = named(Team::Blue, "42");
    const PlayerId xboy = named(Team::Blue, "XBOy");
    const PlayerId istanbul = named(Team::Blue, "\u0130stanbul");
    const std::string id = std::to_string(alice.value);
    struct Case {
        std::string text;
        std::expected<PlayerId, std::string> expected;
    };
    // Fragments match anywhere in the name and in either case: "oy" finds only XBOy, while "bo"
    // finds Bob, Bobby and XBOy and is refused with all three listed.
    const Case cases[] = {
        {id, alice},
        {"+" + id, alice},
        {"4000000", std::unexpected("no player with id 4000000")},
        // A number is never a name, even a player's.
        {"42", std::unexpected("no player with id 42")},
        {"ALI", alice},
        {"oy", xboy},
        {"bo", std::unexpected("ambiguous 'bo' \u2014 matches: Bob, Bobby, XBOy")},
        // An exact full name among several matches is still ambiguous.
        {"Bob", std::unexpected("ambiguous 'Bob' \u2014 matches: Bob, Bobby")},
        {"Zed", std::unexpected("no player matching 'Zed'")},
        // Full lower-casing: the capital dotted I becomes "i" and a combining dot.
        {"i\u0307st", istanbul},
    };
    (void)number;
    for (const Case& c : cases) EXPECT_EQ(gs().resolve_player_arg(c.text), c.expected) << c.text;
    // A command that takes a player passes the resolver's error on to the console behind its usual
    // prefix.
    EXPECT_EQ(run("kick Zed"), "[admin] no player matching 'Zed'\n");
}

TEST_F(NetAdminCommands, ListShowsEveryPlayerInIdOrder) {
    EXPECT_EQ(run("list"), "[admin] no players connected\n");
    const PlayerId a = named(Team::Red, "Alice");
    const PlayerId b = named(Team::Blue, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    const PlayerId c = named(Team::Spectator, "\u00c9ve");
    auto& alice = *gs().game_state.get_player(a);
    alice.is_alive = true;
    // Health is rounded for display, so 87.6 appears as 88.
    alice.health = 87.6f;
    alice.money = 16000;
    alice.kills = 12;
    alice.deaths = 3;
    alice.assists = 100;
    // A dead player shows DEAD in place of its health. This one's money is left alone, so its row
    // shows the 800 it joined with.
    gs().game_state.get_player(b)->is_alive = false;
    gs().game_state.get_player(c)->money = 0;
    gs().game_state.get_player(c)->is_alive = false;
    // Ids differ with the tests run before, so the expected rows are built from the real ones,
    // right-aligned to four places.
    auto id = [](PlayerId p) { return fmt::format("{:>4}", p.value); };
    const std::string expected =
        std::string("[admin] 3 player(s):\n"
                    "   id name                 team  hp          $   k/d  /a  \n") +
        " " + id(a) + " Alice                RED   88      16000  12/3  /100\n" +
        " " + id(b) + " ABCDEFGHIJKLMNOPQRS\u2026 BLUE  DEAD      800   0/0  /0  \n" +
        " " + id(c) + " \u00c9ve                  SPEC  DEAD        0   0/0  /0  \n";
    EXPECT_EQ(run("ls"), expected);
}

TEST_F(NetAdminCommands, StatusSummarisesTheMatch) {
    named(Team::Red, "A");
    named(Team::Red, "B");
    named(Team::Blue, "C");
    named(Team::Spectator, "D");
    // This player has no client and tells two counts apart: the teams add up to 2 + 1 + 2 = 5,
    // while players=4 leaves it out.
    gs().game_state.get_player(without_client("E"))->team = Team::Spectator;
    gs().match.phase = RoundState::Playing;
    gs().match.round_number = 7;
    gs().match.red_score = 4;
    gs().match.blue_score = 2;
    gs().match.sides_swapped = true;
    EXPECT_EQ(run("info"), "[admin] map=" + gs().map_path +
                               " phase=Playing round=7 score=4-2 players=4 (red=2 blue=1 spec=2) sides_swapped=true\n");
}

TEST_F(NetAdminCommands, MapsListsTheScanAndMarksTheCurrentMap) {
    stats_test_support::TempFolder folder;
    gs().admin_map_roots = {folder / "maps", folder / "maps" / "_tests"};
    // Neither root exists yet, which gives the same answer as finding no maps, not an error.
    EXPECT_EQ(run("maps"), "[admin] no maps found in data/maps/\n");
    // Both file names, map.glb and map_baked.glb, make a folder a map. The expected order is by
    // byte value, in which "B" comes before "_" and "_" before "a".
    for (const char* file : {"Beta/map.glb", "alpha/map_baked.glb", "_tests/tiny/map.glb"}) {
        std::filesystem::create_directories((folder / "maps" / file).parent_path());
        std::ofstream(folder / "maps" / file) << "glb";
    }
    const std::string saved = gs().map_path;
    // Only the path is changed and no map is loaded, since the listing compares paths to find the
    // current one. The old value goes back afterwards because the server is shared.
    gs().map_path = (folder / "maps" / "_tests" / "tiny" / "map.glb").string();
    EXPECT_EQ(run("maps"), "[admin] 3 map(s) in data/maps/:\n Beta\n _tests/tiny (current)\n alpha\n");
    gs().map_path = saved;
}

TEST_F(NetAdminCommands, HelpSayAndSkipRound) {
    const PlayerId p = named(Team::Red, "A");
    // The whole text is compared, so a command added to or removed from the help needs a change
    // here too.
    EXPECT_EQ(run("help"),
              "admin commands (beta console):\n"
              " help show this text\n"
              " list list connected players (id, name, team, hp, $, kda)\n"
              " status server map, phase, round, scores, player count\n"
              " maps list available .glb maps in data/maps/\n"
              " say <message> broadcast chat from 'Server'\n"
              " kick <id|name> kick a player\n"
              " ban <id|name> [reason] permanent ban (identity + machine MAC), then kick\n"
              " unban <user_id|name> remove ALL bans for a user (stats-DB user id or exact name)\n"
              " suspicion moderation overview: reports + anticheat flags (14d)\n"
              " changelevel <map> switch map; all players stay connected\n"
              " restart_match scores 0-0, round 1, respawn everyone\n"
              " restart_round advance to a fresh round (scores preserved)\n"
              " end_round <red|blue> force current round winner\n"
              " halftime swap sides and start a fresh round\n"
              " end_match <red|blue> declare match over with given winner\n"
              " money <id|name> <amt> SET a player's money to exactly <amt>\n"
              " money_all <amt> SET every player's money to <amt>\n"
              " slay <id|name> instantly kill a player\n"
              " team_switch <id|name> <red|blue> force a team change (kills + respawns them)\n"
              " team_size <n> live-resize the per-team cap (refuses shrink below current pop)\n"
              " skip_round force current round into RoundEnd (no winner)\n"
              " force_start comp-only: bypass ready-up, start match with current roster\n");
    // Spaces around the message are trimmed, but the three between its words stay.
    EXPECT_EQ(run("say  gg   wp "), "[admin] broadcast: gg   wp\n");
    gs().match.phase = RoundState::Playing;
    // Started well above zero, so that the zero expected below can only come from the command.
    gs().match.phase_timer = 50.0f;
    // Taken before the command, since skipping a round must give neither team a point.
    const auto scores = std::pair{gs().match.red_score, gs().match.blue_score};
    EXPECT_EQ(run("skip_round"), "[admin] skip_round\n");
    EXPECT_EQ(gs().match.phase, RoundState::RoundEnd);
    EXPECT_EQ(gs().match.phase_timer, 0.0f);
    EXPECT_EQ(std::pair(gs().match.red_score, gs().match.blue_score), scores);
    // Players see the prefix [ADMIN] in capitals, while the console lines carry [admin]. The help
    // request sends no chat.
    EXPECT_EQ(server_chat(p), (std::vector<std::string>{"[ADMIN] gg   wp", "[ADMIN] skipping round"}));
}

TEST_F(NetAdminCommands, QueuedCommandsRunInArrivalOrderOnTheNextLoopPass) {
    // Stands in for the console reader: commands put in at one end are picked up by the server
    // loop, not executed by the test.
    auto [sender, receiver] = quarn::channel<AdminCommand>();
    gs().admin_commands.emplace(std::move(receiver));
    ASSERT_TRUE(sender.send(AdminCommand{server::admin_command::Say{"first"}}));
    ASSERT_TRUE(sender.send(AdminCommand{server::admin_command::Say{"second"}}));
    output_.clear();
    // A single pass must take both commands, in the order they were sent.
    server().pass();
    // The channel ends with this test, so the shared server must not keep the receiver.
    gs().admin_commands.reset();
    EXPECT_EQ(output_, "[admin] broadcast: first\n[admin] broadcast: second\n");
}

TEST_F(NetAdminCommands, MoneyIsSetUnderTheCeilingAndToldAsAnAdminChange) {
    struct Case {
        std::uint32_t before;
        std::uint32_t asked;
        std::uint32_t stored;
        std::int32_t change;
    };
    // The first case goes over the ceiling: 20000 asked for from 800 is stored as 16000, a change
    // of 15200. The second lowers the money, giving a change of -2000.
    const Case cases[] = {{800, 20000, 16000, 15200}, {3000, 1000, 1000, -2000}};
    for (const Case& c : cases) {
        const PlayerId p = named(Team::Red, "Rich");
        gs().game_state.get_player(p)->money = c.before;
        // Leaves just the money update of this command for the comparison below.
        forget_received();
        quarn::log::Capture log;
        // The console repeats the amount asked for, 20000 in the first case, even though less is
        // stored. The log and the message to the player carry the stored amount.
        EXPECT_EQ(run(fmt::format("money rich {}", c.asked)),
                  fmt::format("[admin] set money for Rich ({}) = {}\n", p.value, c.asked));
        EXPECT_EQ(gs().game_state.get_player(p)->money, c.stored);
        // Money is held in two places, and the command must change both.
        EXPECT_EQ(gs().server_players.at(p).inventory.money, c.stored);
        EXPECT_TRUE(log.contains(fmt::format("[ADMIN] set money for {}: {} \u2192 {} (\u0394{})", p.value, c.before,
                                             c.stored, c.change)));
        EXPECT_EQ(got_of<ServerMessage::MoneyUpdate>(p),
                  (std::vector<ServerMessage::MoneyUpdate>{{p, c.stored, c.change, msg::MoneyReason::Admin}}));
        // Frees the name for the next case; with two players called Rich, "money rich" would be
        // ambiguous.
        gs().game_state.get_player(p)->name = "Spent";
    }

    // Makes the third player beside the two renamed ones and shows that money_all also reaches
    // players without a client.
    without_client("Bot");
    EXPECT_EQ(run("money_all 2500"), "[admin] set money for 3 player(s) = 2500\n");
    for (const auto& [id, player] : gs().game_state.players) EXPECT_EQ(player.money, 2500u);
}

TEST_F(NetAdminCommands, KickAndSlayActOnlyWhereTheyCan) {
    const PlayerId victim = named(Team::Red, "Victim");
    const PlayerId watcher = named(Team::Blue, "Watcher");
    const PlayerId bot = without_client("Bot");
    // Slaying needs a living player, so the state is set instead of relying on what joining gave.
    gs().game_state.get_player(victim)->is_alive = true;

    EXPECT_EQ(run("slay vic"), fmt::format("[admin] slay Victim ({})\n", victim.value));
    EXPECT_FALSE(gs().game_state.get_player(victim)->is_alive);
    // The name still resolves after death; the refusal comes from the command itself.
    EXPECT_EQ(run("slay vic"), fmt::format("[admin] Victim ({}) is already dead\n", victim.value));

    // The player is found by id, but kicking works on a connection and this one has none.
    EXPECT_EQ(run(fmt::format("kick {}", bot.value)), fmt::format("[admin] no socket for player id {}\n", bot.value));
    EXPECT_EQ(run("kick VICTIM"), fmt::format("[admin] kicking Victim ({})\n", victim.value));
    EXPECT_FALSE(gs().clients.contains(victim));
    EXPECT_EQ(gs().game_state.get_player(victim), nullptr);
    // Messages already received can still be read after the client is gone, so the kicked player
    // is seen to have been told the reason.
    const auto left = got_of<ServerMessage::PlayerLeft>(victim);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front().reason, msg::LeaveReason::Kicked);
    // Just two lines: the second slay and the kick without a socket were refused and are not
    // announced.
    EXPECT_EQ(server_chat(watcher), (std::vector<std::string>{"[ADMIN] slayed Victim", "[ADMIN] kicked Victim"}));
}

TEST_F(NetAdminCommands, ABanWithoutMacNotesItBansByIdentityAndKicks) {
    const PlayerId cheat = named(Team::Red, "Cheat");
    const PlayerId watcher = named(Team::Blue, "Watcher");
    const std::string client_id = "c0ffee0000000001";
    // A fixed id lets the test ask the store about this very ban and search the output for the id.
    gs().clients.at(cheat).client_id = client_id;
    // Tells the store which name belongs to the client id, since the later unban is asked for by
    // name.
    gs().stats.event(stats::stats_event::PlayerSeen{client_id, "Cheat", ""});
    const PlayerId bot = without_client("Bot");

    EXPECT_EQ(run("ban bot"),
              fmt::format("[admin] no client slot for player id {} \u2014 bots can't be banned\n", bot.value));
    // Only one space separates the name from the reason; the second stays in it, which explains
    // the double space in the expected line.
    const std::string out = run("ban cheat  spin bot");
    EXPECT_EQ(out, fmt::format("[admin] note: Cheat reported no MAC \u2014 ban holds by identity only\n"
                               "[admin] banning Cheat ({}, mac '<hidden>'):  spin bot\n"
                               "[admin] kicking Cheat ({})\n",
                               gs().public_client_id(client_id), cheat.value));
    // The console may show the public form of a client id but never the id itself.
    EXPECT_EQ(out.find(client_id), std::string::npos);
    EXPECT_FALSE(gs().clients.contains(cheat));
    // Asks the store directly and waits. A missing answer counts as not banned, so it fails the
    // check too.
    EXPECT_TRUE(gs().stats.ask(stats::request::IsBanned{.client_id = client_id, .mac = ""}).wait().value_or(false));
    EXPECT_EQ(server_chat(watcher), (std::vector<std::string>{"[ADMIN] banned Cheat", "[ADMIN] kicked Cheat"}));
    EXPECT_EQ(got_of<ServerMessage::BanAnnounce>(watcher),
              (std::vector<ServerMessage::BanAnnounce>{{"Cheat", msg::BanAnnounceReason::Admin, true, false}}));

    // The store's answers are printed when they come, never waited for.
    EXPECT_EQ(run("unban cheat"), "");
    let_store_answer();
    EXPECT_EQ(output_, "[admin] removed 1 ban row(s) for 'cheat'\n");
    EXPECT_EQ(run("sus"), "");
    let_store_answer();
    // Puts the same question directly to the store, so the printed report is checked without
    // writing its text out here.
    const auto report = gs().stats.ask(stats::request::Suspicion{}).wait();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(output_, *report + "\n");
}

TEST_F(NetAdminCommands, RoundAndMatchCommandsDriveTheMatchFlow) {
    const PlayerId red = named(Team::Red, "R");
    named(Team::Blue, "B");
    // Restarting an overtime match at 14-13 gives a fresh round 1, money kept.
    auto& m = gs().match;
    // Every field set from here on differs from its value in a fresh match, so one the restart
    // forgets shows up below.
    m.phase = RoundState::Playing;
    m.overtime = true;
    m.red_overtime_wins = 1;
    m.red_score = 14;
    m.blue_score = 13;
    m.sides_swapped = true;
    m.round_number = 27;
    m.red_loss_streak = 2;
    m.last_round_loser = Team::Blue;
    // A vote left pending would later break into the restarted match.
    gs().pending_map_vote_start = 3.0f;
    // An amount that no default would give, so finding it again proves the money was kept and not
    // reset.
    gs().game_state.get_player(red)->money = 4321;
    EXPECT_EQ(run("restart_match"), "[admin] restart_match\n");
    EXPECT_EQ(m.phase, RoundState::BuyPhase);
    EXPECT_EQ(m.round_number, 1u);
    EXPECT_EQ(std::tuple(m.red_score, m.blue_score, m.red_overtime_wins, m.red_loss_streak), std::tuple(0u, 0u, 0u, 0u));
    EXPECT_FALSE(m.overtime);
    EXPECT_FALSE(m.sides_swapped);
    EXPECT_FALSE(m.last_round_loser);
    EXPECT_FALSE(gs().pending_map_vote_start);
    EXPECT_EQ(gs().game_state.get_player(red)->money, 4321u);

    EXPECT_EQ(run("restart"), "[admin] restart_round\n");
    // Unlike restart_match, this goes on counting: round 1 becomes round 2.
    EXPECT_EQ(m.round_number, 2u);

    // end_round hands the round over whatever the phase.
    forget_received();
    // Called from the buy phase, before any fighting. Blue's score goes from 0 to 1, and clients
    // receive an ordinary elimination win.
    EXPECT_EQ(run("end_round blue"), "[admin] end_round \u2192 Blue\n");
    EXPECT_EQ(m.blue_score, 1u);
    EXPECT_EQ(m.phase, RoundState::RoundEnd);
    const auto ended = got_of<ServerMessage::RoundEnded>(red);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front().winner, Team::Blue);
    EXPECT_EQ(ended.front().reason, msg::RoundEndReason::Elimination);
    EXPECT_EQ(server_chat(red).front(), "[ADMIN] forcing round win to BLUE");

    // A team may be given by its first letter. The command is accepted while the round is already
    // in RoundEnd.
    EXPECT_EQ(run("end_match r"), "[admin] end_match \u2192 Red\n");
    EXPECT_EQ(m.phase, RoundState::MatchEnd);
    const auto match_ended = got_of<ServerMessage::MatchEnded>(red);
    // The end must be announced exactly once; a second message would mean that the match was
    // closed twice.
    ASSERT_EQ(match_ended.size(), 1u);
    EXPECT_EQ(match_ended.front().winner, Team::Red);
}

// After the match is decided, round commands leave its end and its map vote
// alone: nothing starts a round under the vote's countdown.
TEST_F(NetAdminCommands, RoundCommandsWaitForAFreshMatchOnceTheMatchHasEnded) {
    const PlayerId red = named(Team::Red, "R");
    named(Team::Blue, "B");
    auto& m = gs().match;
    m.phase = RoundState::Playing;
    EXPECT_EQ(run("end_match blue"), "[admin] end_match → Blue\n");
    ASSERT_EQ(m.phase, RoundState::MatchEnd);
    // The vote start and the round number are remembered here, so that each refused command can be
    // shown to have left them alone.
    const auto vote_start = gs().pending_map_vote_start;
    const std::uint32_t round = m.round_number;
    forget_received();
    for (const char* line : {"restart_round", "skip_round", "end_round red", "halftime", "end_match red"}) {
        SCOPED_TRACE(line);
        // The reply names the command without its argument: "end_round red" gives "end_round",
        // while "halftime" has no space and stays whole.
        const std::string name = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_EQ(run(line), "[admin] " + name +
                                 ": the match has ended (state=MatchEnd); restart_match or changelevel starts another\n");
        EXPECT_EQ(m.phase, RoundState::MatchEnd);
        EXPECT_EQ(m.round_number, round);
        EXPECT_EQ(gs().pending_map_vote_start, vote_start);
    }
    // Checked once after all five lines, as the messages were last cleared before the first of
    // them.
    EXPECT_TRUE(got_of<ServerMessage::RoundStarted>(red).empty());
    EXPECT_TRUE(got_of<ServerMessage::MatchEnded>(red).empty());
    // Shows the way out that the refusal names: restart_match is still accepted after the end.
    EXPECT_EQ(run("restart_match"), "[admin] restart_match\n");
    EXPECT_EQ(m.phase, RoundState::BuyPhase);
}

TEST_F(NetAdminCommands, ForceStartOnlyInACompetitiveWarmup) {
    struct Case {
        game::GameMode mode;
        RoundState phase;
        std::string output;
        RoundState after;
    };
    // One case succeeds and each of the others breaks a single condition, first the mode and then
    // the phase. A refused command must leave the phase as it was.
    const Case cases[] = {
        {game::GameMode::Comp, RoundState::Warmup, "[admin] force_start: bypassing ready gate\n", RoundState::BuyPhase},
        {game::GameMode::Casual, RoundState::Warmup,
         "[admin] force_start is comp-only (casual uses wall-clock warmup)\n", RoundState::Warmup},
        {game::GameMode::Comp, RoundState::Playing, "[admin] force_start: not in Warmup (state=Playing)\n",
         RoundState::Playing},
    };
    for (const Case& c : cases) {
        reset_match(c.mode);
        gs().match.phase = c.phase;
        const PlayerId p = named(Team::Red, "Ready");
        named(Team::Blue, "NotReady");
        // One of the two players is ready, so the start can only come from skipping the ready
        // check.
        gs().match.ready_set.insert(p);
        EXPECT_EQ(run("force_start"), c.output);
        EXPECT_EQ(gs().match.phase, c.after);
        if (c.after == RoundState::BuyPhase) {
            EXPECT_EQ(gs().match.round_number, 1u);
            // Marks of readiness must not carry over into a later warmup.
            EXPECT_TRUE(gs().match.ready_set.empty());
        }
        // Each case joins its own players, so those of the last one have to go first.
        server().forget_participants();
    }
}

TEST_F(NetAdminCommands, TeamSizeNeverShrinksBelowTheLargerTeam) {
    named(Team::Red, "R1");
    named(Team::Red, "R2");
    const PlayerId blue = named(Team::Blue, "B1");
    // The larger team sets the limit: with two on Red and one on Blue, 1 is refused and 2 is still
    // allowed.
    EXPECT_EQ(run("team_size 1"), "[admin] team_size: refusing shrink to 1 (current red=2 blue=1); kick first\n");
    EXPECT_EQ(gs().team_size, 5u);
    EXPECT_EQ(run("team_size 2"), "[admin] team_size 5 -> 2\n");
    EXPECT_EQ(gs().team_size, 2u);
    // This is 2^64 - 1, the largest unsigned 64-bit number; doubling it for the total of both
    // teams would wrap around.
    EXPECT_EQ(run("team_size 18446744073709551615"),
              "[admin] team_size: refusing 18446744073709551615; the total of both teams would overflow\n");
    EXPECT_EQ(gs().team_size, 2u);
    // Only the change that took effect is announced, with a total of 2 x 2 = 4 places.
    EXPECT_EQ(server_chat(blue), (std::vector<std::string>{"[ADMIN] team size is now 2 (cap 4 total)"}));
}

TEST_F(NetAdminCommands, TeamSwitchMovesOnlyToTheOtherTeam) {
    const PlayerId p = named(Team::Red, "Mover");
    // Asking for the player's present team is refused on the console and sends no chat, as the
    // single line expected at the end shows.
    EXPECT_EQ(run("team_switch mover red"), fmt::format("[admin] {} is already on Red\n", p.value));
    EXPECT_EQ(run("team_switch mover b"), fmt::format("[admin] team_switch Mover ({}) \u2192 Blue\n", p.value));
    EXPECT_EQ(gs().game_state.get_player(p)->team, Team::Blue);
    EXPECT_EQ(server_chat(p), (std::vector<std::string>{"[ADMIN] moved Mover to BLUE"}));
}

// A map change gets a server of its own, since it replaces the world.
class NetAdminChangeLevel : public NetAdminCommands {};

TEST_F(NetAdminChangeLevel, NamesResolveUnderTheRootsAndGlbPathsLoadDirectly) {
    stats_test_support::TempFolder folder;
    gs().admin_map_roots = {folder / "maps", folder / "maps" / "_tests"};
    const std::string before = gs().map_path;
    // A plain name is looked up under the map roots, and when none has it the error shows the
    // baked file under the first root.
    EXPECT_EQ(run("changelevel nowhere"),
              "[admin] map not found: " + (folder / "maps" / "nowhere" / "map_baked.glb").string() + "\n");
    EXPECT_EQ(gs().map_path, before);

    // A file without a parent folder has no map identity; it is refused.
    const std::string bare = "admin_commands_test_bare.glb";
    // The file really exists, so the refusal can only be about its missing folder and not about a
    // missing file.
    std::ofstream(bare) << "glb";
    EXPECT_EQ(run("map " + bare),
              "[admin] map path '" + bare + "' has no parent folder \u2014 map identity is the folder name\n");
    std::filesystem::remove(bare);
    EXPECT_EQ(gs().map_path, before);

    const auto copy = folder / "elsewhere" / "map_baked.glb";
    std::filesystem::create_directories(copy.parent_path());
    // A copy of the map now in use is certain to be a loadable file, and its new folder makes the
    // path differ from the current one.
    std::filesystem::copy_file(before, copy);
    const PlayerId p = named(Team::Red, "Stays");
    EXPECT_EQ(run("changelevel " + copy.string()), "[admin] changelevel \u2192 " + copy.string() + "\n");
    EXPECT_EQ(gs().map_path, copy.string());
    // The player joined before the change and must still be connected after it, without joining
    // again.
    EXPECT_TRUE(gs().clients.contains(p));
    EXPECT_EQ(server_chat(p), (std::vector<std::string>{"[ADMIN] changing level to " + copy.string()}));
}

}  // namespace admin_commands_test
