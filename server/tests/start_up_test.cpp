/*
 * Checks what the server logs and holds once it has started, then the behaviour of a few of its
 * records. The log tests keep a Capture alive around the step under test and compare its messages.
 * The first test catches a whole start-up; others take a server already built, change a config and
 * call finish_start_up again, so their Capture sees just that second pass. A port in use must end
 * the start in a fatal error. The ServerRecords tests need no server.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "server/tests/support/test_server.hpp"

namespace start_up_test {

using server_test_support::TestServer;
using server_test_support::test_config;

// Keeps the messages whose target equals the given one exactly, in the order logged, so "server"
// doesn't take in "server::clients". No match gives an empty list, which callers must rule out
// before they index it or call front().
std::vector<std::string> messages(const quarn::log::Capture& capture, std::string_view target) {
    std::vector<std::string> out;
    for (const auto& r : capture.records())
        if (r.target == target) out.push_back(r.message);
    return out;
}

TEST(NetServerStartUp, LogsTheStartUpLinesInOrderAndFingerprintsTheMap) {
    // The capture has to exist before the server, because building the server writes lines that
    // are checked below.
    quarn::log::Capture capture;
    TestServer server;
    server.loop();

    // The expected path and size come from the map file itself, so a changed map needs no edit
    // here.
    const std::string path = test_config().map_path;
    const auto size = std::filesystem::file_size(path);
    const auto clients = messages(capture, "server::clients");
    ASSERT_GE(clients.size(), 3u);
    EXPECT_EQ(clients[0], "Starting server on 127.0.0.1:0");
    EXPECT_EQ(clients[1], "Loading map headless: " + path);
    EXPECT_EQ(clients[2], fmt::format("Map fingerprint: {} ({} bytes, sha256={})", path, size,
                                      server::hex_lower(server->map_sha256)));
    // The expected text above runs through the same hex_lower, so it can't show a wrong digit
    // form. This checks the form alone: 32 bytes as 64 lower-case digits.
    EXPECT_TRUE(std::regex_match(server::hex_lower(server->map_sha256), std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(server->map_size, size);

    // Compared as a whole list, so an extra, lost or moved line under this target fails. The round
    // figures follow from MR12: 2 x 12 = 24 rounds, and 13 is the first count above half.
    const std::vector<std::string> expected_server = {
        "Server name: Velmor's server",
        "Team size: 5 (max 10 total players)",
        "=====================================================",
        " HOW PEOPLE CAN CONNECT:",
        " Same WiFi: not available \u2014 no network connection",
        " Internet: not available \u2014 this PC seems offline",
        "=====================================================",
        "Match settings: mode=comp MR12 (regulation = 24 rounds, majority = 13, OT first-to-2). Phases: warmup=15s "
        "buy=15s round=100s round-end=5s. Tunables: min_players_to_start=2 allow_empty_team_rounds=false "
        "allow_buy_anytime=false per_round_money=800",
    };
    EXPECT_EQ(messages(capture, "server"), expected_server);
    EXPECT_TRUE(capture.contains("Server running at 192 ticks/second"));

    EXPECT_EQ(server->match.phase, server::RoundState::Warmup);
    EXPECT_EQ(server->match.phase_timer, 15.0f);
    EXPECT_EQ(server->match.round_number, 0u);
    EXPECT_EQ(server->next_player_id, 1u);
    EXPECT_EQ(server->game_state.tick, 0u);
    EXPECT_FALSE(server->net_sim.has_value());
}

// The steps after construction, run again on one server with other settings.
TEST(NetServerStartUp, SettingsShapeTheNameMatchLinesAndFirstPhase) {
    // One server goes through all the cases, so finish_start_up must reset what the last one left:
    // the negative warmup ends in BuyPhase at round 1, and the practice lobby after it must be
    // back in Warmup at round 0.
    TestServer server;
    struct Case {
        const char* what;
        std::string name;
        float warmup;
        bool practice;
        game::GameMode mode;
        std::string name_line;
        std::string match_prefix;
        server::RoundState phase;
        std::uint32_t round;
        float timer;
    };
    // A warmup of zero or less goes straight to the buy phase and round 1. The timer is then the
    // buy phase's 15 s, the same number as the usual warmup, so phase and round are what tell the
    // two apart. An empty name gives the default one, while a single space is kept.
    const std::vector<Case> cases = {
        {"one space stays", " ", 15.0f, false, game::GameMode::Casual, "Server name:  ",
         "Match settings: mode=casual MR12 (regulation", server::RoundState::Warmup, 0, 15.0f},
        {"no warmup", "Host-Map", 0.0f, false, game::GameMode::Comp, "Server name: Host-Map",
         "Match settings: mode=comp MR12", server::RoundState::BuyPhase, 1, 15.0f},
        {"negative warmup", "x", -3.0f, false, game::GameMode::Comp, "Server name: x",
         "Match settings: mode=comp MR12 (regulation = 24 rounds, majority = 13, OT first-to-2). Phases: warmup=-3s",
         server::RoundState::BuyPhase, 1, 15.0f},
        {"practice lobby", "", 15.0f, true, game::GameMode::Comp, "Server name: Velmor's server",
         "Match settings: infinite-warmup practice lobby (no round progression, infinite respawns)",
         server::RoundState::Warmup, 0, 15.0f},
    };
    for (const Case& c : cases) {
        auto config = test_config();
        config.server_name = c.name;
        config.warmup_secs = c.warmup;
        config.practice_lobby = c.practice;
        config.mode = c.mode;
        server->server_name = c.name;
        quarn::log::Capture capture;
        server->finish_start_up(config);

        const auto lines = messages(capture, "server");
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.front(), c.name_line) << c.what;
        // rfind with start 0 can match at position 0 alone, so this is a starts-with test.
        EXPECT_EQ(lines.back().rfind(c.match_prefix, 0), 0u) << c.what << ": " << lines.back();
        EXPECT_EQ(capture.count("Match settings:"), 1u) << c.what;
        EXPECT_EQ(server->match.phase, c.phase) << c.what;
        EXPECT_EQ(server->match.round_number, c.round) << c.what;
        EXPECT_EQ(server->match.phase_timer, c.timer) << c.what;
        EXPECT_EQ(server->match.rules.practice_lobby, c.practice) << c.what;
    }
}

TEST(NetServerStartUp, ConditionerAndAdminConsoleFollowTheirSettings) {
    TestServer server;
    auto config = test_config();
    // This is the delay one way: 25 ms is logged as rtt=50ms.
    config.net_latency_ms = 25.0f;
    // Zero is a seed like any other and must reach the log as seed=0, not be swapped for the one
    // the next test sees.
    config.net_sim_seed = 0;
    config.stdin_admin = true;
    quarn::log::Capture capture;
    server->finish_start_up(config);

    EXPECT_TRUE(capture.contains("Network conditioner enabled: profile=lan rtt=50ms jitter_sigma=0.2ms "
                                 "loss=0.000/0.000 seed=0"));
    EXPECT_TRUE(server->net_sim.has_value());
    EXPECT_TRUE(capture.contains("Admin console: stdin enabled. Type 'help' and hit enter."));
    EXPECT_TRUE(server->admin_commands.has_value());
}

// The round-trip time is logged as the simulator holds it, fractions
// included.
TEST(NetServerStartUp, TheConditionerLineShowsTheRoundTripItSimulates) {
    struct Case {
        float latency_ms;
        const char* line;
    };
    // Twice 0.3 is 0.6 and twice 12.75 is 25.5. A float widened to double before printing would
    // show extra digits and fail the first case.
    for (const Case& c : {Case{0.3f, "Network conditioner enabled: profile=lan rtt=0.6ms jitter_sigma=0.2ms"},
                          Case{12.75f, "Network conditioner enabled: profile=lan rtt=25.5ms jitter_sigma=0.2ms"}}) {
        TestServer server;
        auto config = test_config();
        config.net_latency_ms = c.latency_ms;
        quarn::log::Capture capture;
        server->finish_start_up(config);
        EXPECT_TRUE(capture.contains(c.line)) << c.latency_ms;
        EXPECT_TRUE(capture.contains("seed=deadcafef00dbabe")) << c.latency_ms;
    }
}

TEST(NetServerStartUp, APortInUseStopsWithFailedToStartServer) {
    // Port 0 lets the system pick a free port. The socket must stay alive until start_server has
    // tried to bind the same one.
    auto taken = game::protocol::NetworkSocket::bind("127.0.0.1:0").value();
    auto config = test_config();
    config.port = taken.local_addr().value().port();
    stats_test_support::TempFolder folder;
    config.stats_db_path = folder / "stats.sqlite";
    quarn::core_test::FakeClock clock;

    // Turns a fatal stop into a FatalError for this scope, so the test can read its message.
    quarn::ScopedFatalThrow throws;
    try {
        server::start_server(config, server::ServerEnv{&clock, "127.0.0.1"});
        FAIL() << "the start-up went on";
    } catch (const quarn::FatalError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to start server: ", 0), 0u) << e.what();
    }
}

TEST(ServerRecords, DigestsPrintAsLowerCaseHex) {
    std::array<std::uint8_t, 32> digest{};
    // 0x0a shows that a byte below 16 keeps its leading zero.
    digest[0] = 0x0a;
    digest[1] = 0xff;
    digest[31] = 0x01;
    const std::string hex = server::hex_lower(digest);
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.substr(0, 4), "0aff");
    EXPECT_EQ(hex.substr(60), "0001");
}

TEST(ServerRecords, ClientTextIsEscapedAndCutForLogLines) {
    // Quotes and backslashes get a backslash. Control and non-ASCII bytes become \x and two
    // digits, byte by byte, so one UTF-8 letter of two bytes gives two escapes. Of 70 plain
    // characters 64 stay, followed by three dots.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain-id_01", "plain-id_01"},
        {"a\nb", "a\\x0ab"},
        {"q\"\\", "q\\\"\\\\"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"\xc3\xa9", "\\xc3\\xa9"},
        {std::string(70, 'x'), std::string(64, 'x') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(server::log_text(c.in), c.out) << c.in;
}

TEST(ServerRecords, ANewPlayerHoldsKnifeAndALoadedPistol) {
    const server::ServerPlayer p;
    EXPECT_EQ(p.inventory.knife.type(), game::weapon::WeaponType::Knife);
    ASSERT_TRUE(p.inventory.pistol.has_value());
    EXPECT_EQ(p.inventory.pistol->type(), game::weapon::WeaponType::Pistol);
    EXPECT_EQ(p.inventory.pistol->ammo, 12u);
    EXPECT_EQ(p.inventory.pistol->reserve, 48u);
    EXPECT_TRUE(p.inventory.pistol->chamber_loaded);
    EXPECT_FALSE(p.inventory.primary || p.inventory.offhand);
    EXPECT_TRUE(p.inventory.utility.empty());
    EXPECT_EQ(p.inventory.current_slot, game::weapon::WeaponSlot::Pistol);
    EXPECT_FALSE(p.inventory.previous_slot.has_value());
    EXPECT_EQ(p.inventory.money, 800u);
    EXPECT_EQ(p.seen_client_ticks[0], server::NO_CLIENT_TICK);
    EXPECT_TRUE(p.input_queue.empty());
}

TEST(ServerRecords, PoseHistoryKeepsTheLastSecond) {
    server::PoseHistory history;
    // Ticks 1 to 200 go in and the oldest fall out: 9 to 200 is 192 samples, one second at 192
    // ticks per second.
    for (std::uint64_t t = 1; t <= 200; ++t) history.push({t, {}, 0.0f, 0.0f, nullptr});
    EXPECT_EQ(history.samples().size(), server::PoseHistory::CAPACITY);
    EXPECT_EQ(history.samples().front().tick, 9u);
    EXPECT_EQ(history.samples().back().tick, 200u);
}

}  // namespace start_up_test
