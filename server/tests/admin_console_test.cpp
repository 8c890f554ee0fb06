/*
 * Checks the admin console from the text typed in to the values the server acts on. Table rows go
 * through the line parser, which gives back a command, a message to show or a blank. The pipe
 * tests run such lines through the reader thread, where commands leave by a channel while prompts
 * and messages leave on an error descriptor. The last tests build a temporary map tree and check
 * the listing of maps and the lookup of a name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "server/admin_console.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace admin_console_test {

namespace cmd = server::admin_command;
using server::AdminCommand;
using server::admin::Blank;
using server::admin::Message;
using server::admin::ParsedLine;
using server::admin::parse_admin_line;
using game::Team;

// Both helpers build the whole ParsedLine, so one == in the loop checks the alternative as well as
// its contents.
ParsedLine command(AdminCommand::Variant value) { return AdminCommand{std::move(value)}; }
ParsedLine message(std::string text) { return Message{std::move(text)}; }

TEST(AdminConsoleParse, LinesBecomeCommandsOrTheirMessages) {
    const std::string money_usage = "usage: money <id|name> <amount>";
    const std::string team_size_usage = "usage: team_size <n>";
    const std::string end_round_usage = "usage: end_round <red|blue>";
    struct Case {
        std::string line;
        ParsedLine expected;
    };
    // The number rows sit on the edges of their types: 4294967295 is the largest 32-bit unsigned
    // value and 18446744073709551615 the largest 64-bit one, and one more gives the usage text
    // instead of wrapping. A leading + is taken; a lone + or a minus is not. Zero is read as a
    // team size but gets its own message. `money 500` has no target left after the split, so it is
    // a usage error too.
    const Case cases[] = {
        {"", Blank{}},
        {" \t\u3000 \r", Blank{}},
        // The word ignores ASCII case, the argument keeps its own.
        {"HeLp", command(cmd::Help{})},
        {"?", command(cmd::Help{})},
        {"KICK MiXeD Name", command(cmd::Kick{"MiXeD Name"})},
        {"players extra words", command(cmd::List{})},
        {"restart", command(cmd::RestartRound{})},
        {"RestartMatch", command(cmd::RestartMatch{})},
        {"sus", command(cmd::Suspicion{})},
        {"\u00a0map\u2003harbor_night ", command(cmd::ChangeLevel{"harbor_night"})},
        // Thirteen letters is the longest word; longer is unknown, shown lower-cased.
        {"restart_match", command(cmd::RestartMatch{})},
        {"RESTART_MATCHX", message("unknown command 'restart_matchx' \u2014 try `help`")},
        {"Dance now", message("unknown command 'dance' \u2014 try `help`")},
        {"say", message("usage: say <message>")},
        {"say   hello    there  ", command(cmd::Say{"hello    there"})},
        {"unban", message("usage: unban <user_id|name>")},
        {"changelevel", message("usage: changelevel <map_name> (see `maps`)")},
        // A ban's reason is not trimmed again after the one separator.
        {"ban", message("usage: ban <id|name> [reason]")},
        {"ban Bob", command(cmd::Ban{"Bob", "banned by admin"})},
        {"ban Bob wall hacking", command(cmd::Ban{"Bob", "wall hacking"})},
        {"ban Bob   aimbot", command(cmd::Ban{"Bob", "  aimbot"})},
        // Money splits at the last white space; the target may have spaces.
        {"money Big Bob +500", command(cmd::Money{"Big Bob", 500})},
        {"money 3 4294967295", command(cmd::Money{"3", 4294967295u})},
        {"money 3 4294967296", message(money_usage)},
        {"money 3 -5", message(money_usage)},
        {"money 3 +", message(money_usage)},
        {"money 3 12a", message(money_usage)},
        {"money 500", message(money_usage)},
        {"money_all +16000", command(cmd::MoneyAll{16000})},
        {"moneyall", message("usage: money_all <amount>")},
        {"team_switch Big Bob R", command(cmd::TeamSwitch{"Big Bob", Team::Red})},
        {"switchteam 7 blue", command(cmd::TeamSwitch{"7", Team::Blue})},
        {"team_switch 7 spectator", message("team must be red or blue")},
        {"team_switch 7", message("usage: team_switch <id|name> <red|blue>")},
        {"end_round B", command(cmd::EndRound{Team::Blue})},
        {"endmatch red", command(cmd::EndMatch{Team::Red})},
        {"end_round spectator", message(end_round_usage)},
        {"end_round", message(end_round_usage)},
        {"end_match", message("usage: end_match <red|blue>")},
        {"team_size 0", message("team_size must be > 0")},
        {"teamsize +0", message("team_size must be > 0")},
        {"team_size +18446744073709551615", command(cmd::TeamSize{18446744073709551615u})},
        {"team_size 18446744073709551616", message(team_size_usage)},
        {"team_size -1", message(team_size_usage)},
        {"team_size five", message(team_size_usage)},
        {"team_size", message(team_size_usage)},
        {"slay", message("usage: slay <id|name>")},
        {"kill 3", command(cmd::Slay{"3"})},
        {"forcestart now", command(cmd::ForceStart{})},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_admin_line(c.line), c.expected) << "line: '" << c.line << "'";
}

TEST(AdminConsoleParse, TeamsAreRedOrBlueOnly) {
    // The match is on the whole trimmed word without regard to case, so `reds` fails although
    // `red` passes.
    const std::pair<std::string, std::optional<Team>> cases[] = {
        {" RED ", Team::Red}, {"r", Team::Red}, {"Blue", Team::Blue}, {"b", Team::Blue},
        {"spectator", std::nullopt}, {"", std::nullopt}, {"reds", std::nullopt},
    };
    for (const auto& [text, team] : cases) EXPECT_EQ(server::admin::parse_team(text), team) << text;
}

// The reader on pipes, joined when its input ends.
class AdminConsoleReader : public ::testing::Test {
protected:
    struct Run {
        std::string errors;
        std::vector<AdminCommand> commands;
    };

    // Feeds the bytes, closes the input and collects what came out; the
    // receiving end is dropped first when `server_gone`.
    static Run run(std::string_view input, bool server_gone = false) {
        int in[2];
        int err[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(err), 0);
        // The input is written before a reader exists, so it has to fit in the pipe's buffer; a
        // longer one would block here for good.
        EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(in[1]);
        auto [sender, receiver] = quarn::channel<AdminCommand>();
        // The optional lets the receiver be destroyed before the reader starts, so that its first
        // send already finds the channel closed.
        std::optional<quarn::Receiver<AdminCommand>> kept(std::move(receiver));
        if (server_gone) kept.reset();
        std::thread reader = server::admin::start_admin_reader(in[0], err[1], std::move(sender));
        // The join returns because the write end is closed and the reader meets the end of its
        // input. Both descriptors it was given stay open until then.
        reader.join();
        ::close(in[0]);
        ::close(err[1]);
        Run out;
        char buffer[4096];
        // The read gives 0 only once no write end is open, so err[1] has to be closed first or
        // this loop would hang.
        for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) out.errors.append(buffer, n);
        ::close(err[0]);
        if (kept)
            while (auto c = kept->try_recv()) out.commands.push_back(std::move(*c));
        return out;
    }
};

TEST_F(AdminConsoleReader, PromptsSendsCommandsAndReportsMessagesOnTheErrorStream) {
    // Blank lines, a CRLF line and a last line without its terminator.
    const Run r = run("\n   \nHELP\r\nfoo bar\nkick Big Bob");
    // A prompt precedes each read: five lines and the read that finds the end make six. Blank
    // lines and commands print nothing between prompts; only `foo bar` adds a message.
    EXPECT_EQ(r.errors,
              "admin> admin> admin> admin> [admin] unknown command 'foo' \u2014 try `help`\nadmin> admin> ");
    EXPECT_EQ(r.commands, (std::vector<AdminCommand>{{cmd::Help{}}, {cmd::Kick{"Big Bob"}}}));
}

TEST_F(AdminConsoleReader, EndsWithoutOutputAtEndOfInputOrWhenTheServerIsGone) {
    EXPECT_EQ(run("").errors, "admin> ");
    // The failed send of `help` ends the reader, so `foo` is not read: there is no second prompt
    // and no unknown-command message.
    const Run gone = run("help\nfoo\n", true);
    EXPECT_EQ(gone.errors, "admin> ");
}

TEST_F(AdminConsoleReader, InvalidUtf8EndsTheReaderWithAReadError) {
    // C3 opens a two-byte sequence, but 28 cannot continue it. `list` was sent before the bad
    // line, and `help` after it is not reached.
    const Run r = run("list\nsay \xC3\x28\nhelp\n");
    EXPECT_EQ(r.errors, "admin> admin> [admin] stdin read error: stream did not contain valid UTF-8\n");
    EXPECT_EQ(r.commands, (std::vector<AdminCommand>{{cmd::List{}}}));
}

class AdminMaps : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"Zeta/map.glb", "alpha/map_baked.glb", "alpha/map.glb", "9lives/map_baked.glb",
                                 "_hidden/map.glb", "_tests/_under/map.glb", "_tests/t1/map_baked.glb"}) {
            const auto path = roots_.maps / file;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << "glb";
        }
        std::filesystem::create_directories(roots_.maps / "empty");
        std::ofstream(roots_.maps / "loose.glb") << "glb";
    }

    stats_test_support::TempFolder folder_;
    // Declared after folder_ because its initializer reads it. The tests root lies inside the maps
    // root, so a scan of the maps meets `_tests` as well.
    server::admin::MapRoots roots_{folder_ / "maps", folder_ / "maps" / "_tests"};
};

TEST_F(AdminMaps, ScanKeepsMapFoldersInByteOrder) {
    // By byte value 9 comes before Z, Z before _ and _ before a. `_hidden` is left out while
    // `_tests/_under` stays, and alpha is listed once despite its two files.
    EXPECT_EQ(server::admin::scan_available_maps(roots_),
              (std::vector<std::string>{"9lives", "Zeta", "_tests/_under", "_tests/t1", "alpha"}));
    EXPECT_TRUE(server::admin::scan_available_maps({folder_ / "none", folder_ / "none2"}).empty());
}

TEST_F(AdminMaps, NamesResolveToTheFirstExistingCandidate) {
    // The baked file wins where both exist, and `t1` is found without its `_tests/` prefix. A name
    // with no file still resolves, to the baked path under maps, so a result is no proof that the
    // file exists.
    const std::pair<std::string, std::filesystem::path> cases[] = {
        {"alpha", roots_.maps / "alpha/map_baked.glb"},
        {"Zeta", roots_.maps / "Zeta/map.glb"},
        {"t1", roots_.tests / "t1/map_baked.glb"},
        {"nowhere", roots_.maps / "nowhere/map_baked.glb"},
        {"some/where/else.glb", "some/where/else.glb"},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(server::admin::resolve_map_name(name, roots_), path) << name;
}

}  // namespace admin_console_test
