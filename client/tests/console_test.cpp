// The developer console: number format, commands over the tunables and the
// client variables, the command log, history and completion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/console/console.hpp"
#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_server.hpp"
#include "foundation/platform/file.hpp"
#include "game/tuning.hpp"

namespace console_test {

using client::console::fmt;
namespace tuning = game::tuning;
using game::protocol::messages::ClientMessage;

// Puts every tunable back as it was (the table is process-wide).
class TunablesRestored {
public:
    TunablesRestored() {
        for (std::size_t i = 0; i < tuning::TUNABLE_COUNT; ++i) saved_[i] = tuning::TUNABLES[i].value();
    }
    ~TunablesRestored() {
        (void)tuning::server_apply("sv_developer", 1.0f);
        for (std::size_t i = 0; i < tuning::TUNABLE_COUNT; ++i)
            (void)tuning::server_apply(tuning::TUNABLES[i].name, saved_[i]);
        (void)tuning::server_apply("sv_developer", saved_[32]);
    }

private:
    float saved_[tuning::TUNABLE_COUNT];
};

// A local object and not a gtest fixture class, so table tests can build a new one for each row.
// Member order matters: restore is declared before game, so it saves the tunables before the game
// exists and puts them back after the game is destroyed.
struct ConsoleFixture : game_test_support::GameFixture {
    TunablesRestored restore;
    client::Game game;
    ConsoleFixture() { game.services = services(); }

    // The lines a command appends after its echo.
    std::vector<std::string> run(std::string_view line) {
        // Slicing by the old size is right only while no lines are dropped from the front, so the
        // log must stay below its 200-line cap.
        const std::size_t before = game.console_log.size();
        game.execute_console_command(line);
        return {game.console_log.begin() + std::ptrdiff_t(before), game.console_log.end()};
    }
    // Expects exactly the echo and one answer. Other counts return text such as <3 lines>, so the
    // failed comparison shows what happened.
    std::string answer(std::string_view line) {
        const auto lines = run(line);
        return lines.size() == 2 ? lines[1] : "<" + std::to_string(lines.size()) + " lines>";
    }
    // Goes through server_apply because the console refuses to set sv_developer. ASSERT_TRUE
    // returns from this helper only, so a failure here doesn't stop the calling test.
    static void set_developer(float v) { ASSERT_TRUE(tuning::server_apply("sv_developer", v)); }
};

TEST(ConsoleFormat, Table) {
    struct Case {
        float v;
        const char* text;
    };
    // Four decimals at most, with trailing zeros removed: 0.00004 rounds to 0.0000 and shows as 0.
    // The sign survives rounding, hence -0, but NaN is printed without one.
    const Case cases[] = {
        {1.0f, "1"},
        {20.0f, "20"},
        {100.0f, "100"},
        {0.5f, "0.5"},
        {0.65f, "0.65"},
        {0.00004f, "0"},
        {-0.0f, "-0"},
        {-0.00004f, "-0"},
        {0.12345f, "0.1235"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::nanf(""), "NaN"},
        {-std::nanf(""), "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt(c.v), c.text) << c.text;
}

TEST(ConsoleCommands, EmptyLinesDoNothing) {
    ConsoleFixture f;
    f.game.execute_console_command("   \t ");
    EXPECT_TRUE(f.game.console_log.empty());
    EXPECT_FALSE(std::filesystem::exists("tuning.log"));
}

TEST(ConsoleCommands, AnswersTable) {
    struct Case {
        const char* line;
        const char* answer;
    };
    // From the starting 90, a leading + means a change to the current value, and the rest is
    // parsed as a signed number: ++5 gives 95 and +-5 gives 85. A leading minus is just a negative
    // value, so -100 is clamped to the lower limit of 60. Values that aren't finite, or overflow a
    // float like 1e99, are refused and not clamped. Words after the value are ignored.
    const Case cases[] = {
        {"HELP", "unknown command or cvar 'HELP'"},
        {"nope 3", "unknown command or cvar 'nope'"},
        {"reset", "usage: reset <cvar>"},
        {"reset cl_fov", "unknown cvar 'cl_fov'"},
        {"list Grenade", "no cvars match 'Grenade'"},
        {"cl_fov 200", "cl_fov = 120 (saved)"},
        {"cl_fov -100", "cl_fov = 60 (saved)"},
        {"cl_fov -", "bad value '-'"},
        {"cl_fov abc", "bad value 'abc'"},
        {"cl_fov inf", "bad value 'inf'"},
        {"cl_fov nan", "bad value 'nan'"},
        {"cl_fov 1e99", "bad value '1e99'"},
        {"cl_fov 0x10", "bad value '0x10'"},
        {"cl_fov ++5", "cl_fov = 95 (saved)"},
        {"cl_fov +", "bad value '+'"},
        {"cl_fov +-5", "cl_fov = 85 (saved)"},
        {"cl_fov 1e2 ignored", "cl_fov = 100 (saved)"},
        {"cl_sensitivity", "cl_sensitivity = 2 (range [0.05, 20]) \u2014 mouse sensitivity"},
        {"sv_developer 1", "sv_developer is server-owned \u2014 set it on the host server"},
        {"sv_developer", "sv_developer = 0 (default 0, range [0, 1]) \u2014 allow dev-gated tunables to be changed (server-owned)"},
        {"snd_occlusion_lpf_floor 50",
         "'snd_occlusion_lpf_floor' is locked (sv_developer is 0) \u2014 dev/host-map server only"},
        {"movement_jump_force 6",
         "'movement_jump_force' is locked (sv_developer is 0) \u2014 only a dev/host-map server can change it"},
    };
    // A new fixture for each row keeps one row's changes out of the next.
    for (const Case& c : cases) {
        ConsoleFixture f;
        f.game.settings.fov.value = 90.0f;
        EXPECT_EQ(f.answer(c.line), c.answer) << c.line;
    }
}

TEST(ConsoleCommands, TrimmedEchoLogAndSavedClientVariable) {
    ConsoleFixture f;
    const auto lines = f.run("  cl_fov   90  ");
    EXPECT_EQ(lines, (std::vector<std::string>{"] cl_fov   90", "cl_fov = 90 (saved)"}));
    EXPECT_EQ(client::GameSettings::load().fov.value, 90.0f);
    EXPECT_EQ(*quarn::read_file("tuning.log"), "[2023-11-14 22:13:20] cl_fov   90\n");
    // 118 + 5 would be 123, so the relative form is clamped too.
    f.game.settings.fov.value = 118.0f;
    EXPECT_EQ(f.answer("cl_fov +5"), "cl_fov = 120 (saved)");
}

TEST(ConsoleCommands, UnsavedClientVariableSaysWhy) {
    ConsoleFixture f;
    // A directory with the settings file's name makes the save fail. The value must still take
    // effect in memory. Only the start of the answer is compared, because the rest is the reason
    // for the failure.
    std::filesystem::create_directory("settings.json");
    EXPECT_EQ(f.answer("cl_volume 2").rfind("cl_volume = 2 (not saved: ", 0), 0u);
    EXPECT_EQ(f.game.settings.master_volume, 2.0f);
}

TEST(ConsoleCommands, HelpAndList) {
    ConsoleFixture f;
    EXPECT_EQ(f.run("help me please").size(), 3u);
    const auto all = f.run("list");
    // The echo plus 46 rows: 35 tunables and 11 client variables. The sort check skips the echo.
    ASSERT_EQ(all.size(), 47u);
    EXPECT_TRUE(std::is_sorted(all.begin() + 1, all.end()));
    const auto client = f.run("list client");
    ASSERT_EQ(client.size(), 12u);
    EXPECT_EQ(client[1].rfind("  cl_ambience_volume = 1  [client]", 0), 0u);
    EXPECT_EQ(client[9], "  cl_voice_enemy_volume = 1  [client]");
    EXPECT_EQ(client[10], "  cl_voice_teammate_volume = 1  [client]");
    EXPECT_EQ(client[11], "  cl_volume = 0.5  [client]");
    EXPECT_EQ(f.run("list audio").size(), 8u);
}

TEST(ConsoleCommands, LocalTunablesClampAndReset) {
    ConsoleFixture f;
    // This local tunable can be changed only while sv_developer is 1. 1e6 and -10000 are brought
    // to the range ends, 2000 and 20, and reset gives the default of 60.
    f.set_developer(1.0f);
    EXPECT_EQ(f.answer("snd_occlusion_lpf_floor 1e6"), "snd_occlusion_lpf_floor = 2000");
    EXPECT_EQ(tuning::find("snd_occlusion_lpf_floor")->value(), 2000.0f);
    EXPECT_EQ(f.answer("snd_occlusion_lpf_floor -10000"), "snd_occlusion_lpf_floor = 20");
    EXPECT_EQ(f.answer("reset snd_occlusion_lpf_floor"), "snd_occlusion_lpf_floor = 60");
    // The gate is read again at each command, and it covers reset as well as setting a value.
    f.set_developer(0.0f);
    EXPECT_EQ(f.answer("reset snd_occlusion_lpf_floor"),
              "'snd_occlusion_lpf_floor' is locked (sv_developer is 0) \u2014 dev/host-map server only");
}

// The client only sends a request for a replicated tunable and keeps its own value, so 999 goes
// out unclamped and value() stays at before. The gate is opened first because a locked name is
// refused even when there is no connection.
TEST(ConsoleCommands, ReplicatedTunablesGoToTheServerUnclamped) {
    ConsoleFixture f;
    f.set_developer(1.0f);
    EXPECT_EQ(f.answer("movement_jump_force 999"), "not connected \u2014 can't change a replicated cvar");
    client_test_support::FakeServer server;
    client::ConnectRequest request;
    request.server_address = server.address();
    // The receive right after connecting drains the connection traffic, so the later one holds
    // just the cvar message.
    f.game.network = client::NetworkClient::connect(request).value();
    (void)server.receive();
    const float before = tuning::find("movement_jump_force")->value();
    EXPECT_EQ(f.answer("movement_jump_force 999"), "movement_jump_force -> 999 (sent to server)");
    EXPECT_EQ(tuning::find("movement_jump_force")->value(), before);
    const auto sent = server.receive();
    ASSERT_EQ(sent.size(), 1u);
    const auto* reliable = std::get_if<ClientMessage::Reliable>(&sent[0]);
    ASSERT_NE(reliable, nullptr);
    EXPECT_EQ(*reliable->inner, (ClientMessage{ClientMessage::SetCvar{"movement_jump_force", 999.0f}}));
}

TEST(ConsoleCommands, ConsoleKeepsItsNewest200Lines) {
    ConsoleFixture f;
    // 201 lines, 0 to 200, so exactly one is dropped.
    for (int i = 0; i < 201; ++i) f.game.console_println(std::to_string(i));
    ASSERT_EQ(f.game.console_log.size(), 200u);
    EXPECT_EQ(f.game.console_log.front(), "1");
    EXPECT_EQ(f.game.console_log.back(), "200");
}

TEST(TuningLog, KeepsTheNewest1000Lines) {
    game_test_support::InTempFolder folder;
    std::string text;
    // The old lines end in \r\n, except the last, which has no line end. Appending must close that
    // line, write plain \n and drop old 0, because 1000 + 1 lines is one over the limit.
    for (int i = 0; i < 1000; ++i) text += "old " + std::to_string(i) + (i == 999 ? "" : "\r\n");
    ASSERT_TRUE(quarn::write_file_atomic("tuning.log", text));
    const auto t = std::chrono::system_clock::time_point{std::chrono::seconds(0)};
    client::console::append_tuning_log("tuning.log", "new", t);
    const std::string out = *quarn::read_file("tuning.log");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1000);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_TRUE(out.starts_with("old 1\n"));
    EXPECT_TRUE(out.ends_with("old 999\n[1970-01-01 00:00:00] new\n"));
}

// A log that isn't valid UTF-8 is kept byte for byte in the .bak file, and the new log starts with
// just the appended line.
TEST(TuningLog, NotUtf8IsSetAside) {
    game_test_support::InTempFolder folder;
    ASSERT_TRUE(quarn::write_file_atomic("tuning.log", "bad \xff\n"));
    client::console::append_tuning_log("tuning.log", "x", std::chrono::system_clock::time_point{});
    EXPECT_EQ(*quarn::read_file("tuning.log.bak"), "bad \xff\n");
    EXPECT_EQ(*quarn::read_file("tuning.log"), "[1970-01-01 00:00:00] x\n");
}

TEST(TuningLog, Timestamps) {
    using std::chrono::seconds;
    using TP = std::chrono::system_clock::time_point;
    // Times before 1970 are held at the epoch.
    EXPECT_EQ(client::console::utc_timestamp(TP{seconds(-5)}), "1970-01-01 00:00:00");
    // 951782400 is midnight on 29 February 2000, and 3661 seconds add 1 h 1 min 1 s, so this
    // covers the leap day of a century year.
    EXPECT_EQ(client::console::utc_timestamp(TP{seconds(951782400 + 3661)}), "2000-02-29 01:01:01");
    EXPECT_EQ(client::console::utc_timestamp(TP{std::chrono::milliseconds(1999)}), "1970-01-01 00:00:01");
}

// --- Completion and history -----------------------------------------------------

TEST(ConsoleCompletion, Lists) {
    // Matching is a case-sensitive prefix test on the whole input, so a space before or after the
    // word gives no suggestions. A complete name still suggests itself.
    ConsoleFixture f;
    EXPECT_EQ(f.game.console_suggestions("cl_v"),
              (std::vector<std::string>{"cl_voice_enemy_volume", "cl_voice_teammate_volume", "cl_volume"}));
    EXPECT_EQ(f.game.console_suggestions("g").size(), 11u);
    EXPECT_EQ(f.game.console_suggestions("cl_").size(), 11u);
    EXPECT_EQ(f.game.console_suggestions("help"), std::vector<std::string>{"help"});
    for (const char* none : {"", "   ", " cl", "cl ", "cl _", "Cl_", "zzz"})
        EXPECT_TRUE(f.game.console_suggestions(none).empty()) << '"' << none << '"';
    // 35 tunables, 11 client variables and 3 commands: at most 12 shown.
    EXPECT_EQ(f.game.console_suggestions("s").size(), 7u);
    EXPECT_LE(f.game.console_suggestions("m").size(), 12u);
}

TEST(ConsoleCompletion, SelectionWrapsAndAccepts) {
    ConsoleFixture f;
    f.game.console_input = "cl_v";
    f.game.console_suggest_move(-1);
    EXPECT_EQ(f.game.console_suggest_sel, 2u);
    // A selection past the end is first brought to the last entry, 2, and the step then wraps to
    // 0; plain (7 + 1) % 3 would give 2.
    f.game.console_suggest_sel = 7;
    f.game.console_suggest_move(1);
    EXPECT_EQ(f.game.console_suggest_sel, 0u);
    // Accepting also brings 7 down to 2, which picks cl_volume, and adds its current value ready
    // for editing.
    f.game.console_suggest_sel = 7;
    f.game.console_accept_suggestion();
    EXPECT_EQ(f.game.console_input, "cl_volume 0.5");
    EXPECT_EQ(f.game.console_suggest_sel, 0u);

    f.game.settings.fov.value = 90.0f;
    f.game.console_input = "cl_fov";
    f.game.console_accept_suggestion();
    EXPECT_EQ(f.game.console_input, "cl_fov 90");
    // The filled-in value is rounded to four decimals, so accepting and running the line unchanged
    // replaces 1.234567 with 1.2346.
    f.game.settings.mouse_sensitivity = 1.234567f;
    f.game.console_input = "cl_sens";
    f.game.console_accept_suggestion();
    EXPECT_EQ(f.game.console_input, "cl_sensitivity 1.2346");
    f.game.execute_console_command(f.game.console_input);
    EXPECT_EQ(f.game.settings.mouse_sensitivity, 1.2346f);
}

TEST(ConsoleHistory, WalkAndRecord) {
    ConsoleFixture f;
    // These letters complete to nothing, so the moves walk the history and not the suggestions.
    // Going back stops at the oldest entry; going forward past the newest clears the input and the
    // position.
    for (const char* l : {"x", "y", "z"}) f.game.console_push_history(l);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        f.game.console_suggest_move(-1);
        seen.push_back(f.game.console_input);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"z", "y", "x", "x"}));
    f.game.console_suggest_move(1);
    EXPECT_EQ(f.game.console_input, "y");
    f.game.console_suggest_move(1);
    EXPECT_EQ(f.game.console_input, "z");
    f.game.console_suggest_move(1);
    EXPECT_EQ(f.game.console_input, "");
    EXPECT_FALSE(f.game.console_history_pos.has_value());
    f.game.console_suggest_move(1);
    EXPECT_EQ(f.game.console_input, "");

    // A repeat of the newest entry and a blank line aren't stored. An older match doesn't count as
    // a repeat, so y is stored again, trimmed.
    f.game.console_push_history("z");
    f.game.console_push_history("   ");
    EXPECT_EQ(f.game.console_history.size(), 3u);
    f.game.console_push_history("  y ");
    EXPECT_EQ(f.game.console_history.back(), "y");
    // That makes 104 entries; the oldest 4 go, leaving 0 to 99.
    for (int i = 0; i < 100; ++i) f.game.console_push_history(std::to_string(i));
    EXPECT_EQ(f.game.console_history.size(), 100u);
    EXPECT_EQ(f.game.console_history.front(), "0");
}

// Suggestions take priority over history: once list is recalled it completes to itself, so the
// next move turns within that one-entry list and the walk goes no further.
TEST(ConsoleHistory, ARecalledWordThatCompletesMovesTheSelection) {
    ConsoleFixture f;
    f.game.console_push_history("list");
    f.game.console_suggest_move(-1);
    EXPECT_EQ(f.game.console_input, "list");
    f.game.console_suggest_move(-1);
    EXPECT_EQ(f.game.console_input, "list");
    EXPECT_EQ(f.game.console_suggest_sel, 0u);
}

}  // namespace console_test
