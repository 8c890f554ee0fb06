/*
 * Checks the client's command line from raw arguments to finished settings. parse_args hands back
 * either a config or an early end made of a status, text for out and text for err; from_args acts
 * on such an end by exiting, so its tests run in a child process. The rules for teams, camera
 * modes, round counts and resolutions are also called directly, which lets exact results be
 * compared. MAC lookup is tested with an injected adapter list and captured log records.
 */
#include "client/settings/config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"

namespace config_test {

using client::ClientConfig;
using client::DebugCamMode;
using game::Team;
using testing::HasSubstr;

// Unwraps a parse that should succeed. The fatal ASSERT forms need a void function, so a failed
// parse is reported with EXPECT_TRUE and a default config is returned, which keeps the caller from
// dereferencing an error.
ClientConfig parse(const std::vector<std::string>& args) {
    auto c = ClientConfig::parse_args(args);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().err);
    return c ? *c : ClientConfig{};
}

TEST(ClientConfigDefaults, NoArgumentsGiveEveryDefault) {
    ClientConfig c = parse({});
    EXPECT_EQ(c.server_addr, "127.0.0.1:27015");
    EXPECT_EQ(c.player_name, "Player");
    EXPECT_EQ(c.preferred_team, Team::Spectator);
    EXPECT_EQ(c.debug_cam, DebugCamMode::First);
    EXPECT_EQ(c.screenshot_interval, 0.0f);
    EXPECT_EQ(c.host_map_bots, 0u);
    EXPECT_EQ(c.map_path, "");
    EXPECT_EQ(c.debug_output_dir, "debug_output");
    EXPECT_EQ(c.update_url, client::default_update_url());
    EXPECT_FALSE(c.server_flag || c.name_flag || c.test_scenario || c.test_role || c.exit_after || c.starting_money ||
                 c.crosshair_preset || c.master_volume_override || c.host_map || c.host_map_bake_workers ||
                 c.host_map_port || c.host_map_mr_rounds || c.net_sim || c.net_sim_seed || c.net_drop ||
                 c.net_latency_ms || c.client_id_override || c.mac_override || c.resolution_override);
    EXPECT_FALSE(c.exit_on_complete || c.debug_verbose || c.background_window || c.no_sound || c.fullscreen ||
                 c.permanent_scoreboard || c.host_map_skip_bake || c.host_map_fast_bake || c.host_map_no_bake_gpu ||
                 c.capture_ibl || c.capture_ibl_equirect || c.debug_ibl || c.net_sim_trace ||
                 c.debug_cylinder_players || c.debug_pose_gizmo || c.list_scenarios || c.print_version || c.observer);
}

TEST(ClientConfigDefaults, UpdateUrlDefaultIsTheClosedLocalPort) {
    // No run reaches outside unless the build or the command line says so.
    EXPECT_EQ(client::default_update_url(), "http://127.0.0.1:9");
}

TEST(ClientConfigReconcile, FlagFormsWinOverPositionals) {
    struct Case {
        std::vector<std::string> args;
        std::string server_addr;
        std::string player_name;
    };
    // Names are filtered too: in the Zoë row the ë and the < are dropped, the outer spaces are
    // trimmed and the inner one stays, giving Zo 3. A name with nothing left, such as !!!, falls
    // back to Player.
    const Case cases[] = {
        {{"10.0.0.7:27015", "Alice", "--server", "10.0.0.9:27015"}, "10.0.0.9:27015", "Alice"},
        {{"--name", "Bob", "Alice"}, "Alice", "Bob"},
        {{"--server", "10.0.0.9:27015", "Bob"}, "10.0.0.9:27015", "Player"},
        {{"1.2.3.4:5", "  Zoë <3 ", "--name", "x"}, "1.2.3.4:5", "x"},
        {{"1.2.3.4:5", "  Zoë <3 "}, "1.2.3.4:5", "Zo 3"},
        {{"1.2.3.4:5", "!!!"}, "1.2.3.4:5", "Player"},
    };
    for (const auto& c : cases) {
        ClientConfig cfg = parse(c.args);
        EXPECT_EQ(cfg.server_addr, c.server_addr) << testing::PrintToString(c.args);
        EXPECT_EQ(cfg.player_name, c.player_name) << testing::PrintToString(c.args);
        // parse_args folds the flag fields into server_addr and player_name and leaves them empty,
        // so the merged fields hold the result.
        EXPECT_FALSE(cfg.server_flag);
        EXPECT_FALSE(cfg.name_flag);
    }
}

TEST(ClientConfigOptions, AliasesAndValuesFillTheirFields) {
    EXPECT_EQ(parse({"--money", "800"}).starting_money, 800u);
    EXPECT_EQ(parse({"--starting-money", "800"}).starting_money, 800u);
    EXPECT_TRUE(parse({"--bg"}).background_window);
    EXPECT_TRUE(parse({"--background-window"}).background_window);
    EXPECT_EQ(parse({"--master-volume", "3"}).master_volume_override, 3.0f);
    EXPECT_EQ(parse({"--master-volume-override", "+0.25"}).master_volume_override, 0.25f);
    EXPECT_EQ(parse({"--client-id", "abc"}).client_id_override, "abc");
    EXPECT_EQ(parse({"--team", "RED"}).preferred_team, Team::Red);
    EXPECT_EQ(parse({"--team", "Spectator"}).preferred_team, Team::Spectator);
    EXPECT_EQ(parse({"--debug-cam", "tp"}).debug_cam, DebugCamMode::Behind);
    EXPECT_EQ(parse({"--host-port", "65535"}).host_map_port, 65535);
    // This is 2^64 - 1, which a double can't hold exactly, so the seed must be parsed as a 64-bit
    // integer throughout.
    EXPECT_EQ(parse({"--net-sim-seed", "18446744073709551615"}).net_sim_seed, 18446744073709551615ull);
    EXPECT_EQ(parse({"--host-mr-rounds", "+3"}).host_map_mr_rounds, 3u);
    EXPECT_EQ(parse({"--resolution", "800 x 600"}).resolution_override, std::pair(800u, 600u));
    EXPECT_EQ(parse({"--host-map", "maps/a.blend"}).host_map, std::filesystem::path("maps/a.blend"));
    EXPECT_EQ(parse({"--screenshot-interval=1.5"}).screenshot_interval, 1.5f);
    EXPECT_EQ(parse({"--mac", "AB-CD-EF"}).mac_override, "AB-CD-EF");
    // Paths are taken as given, whatever their bytes.
    EXPECT_EQ(parse({"--host-map", "m\xff.glb"}).host_map, std::filesystem::path("m\xff.glb"));
}

// Several numeric rows sit past a limit or use a form the parser doesn't take: 4294967296 is 2^32,
// one more than a 32-bit count holds, and 0x10 is not read as hexadecimal. Names must be valid
// UTF-8, unlike the --host-map path above. --fullscreen is a plain switch, so even =true is
// refused.
TEST(ClientConfigOptions, UsageErrorsEndWithStatusTwoAndTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"--host-port", "70000"}, "number too large to fit in target type"},
        {{"--host-bots", "-1"}, ""},
        {{"--starting-money", "0x10"}, "invalid digit found in string"},
        {{"--team", " red"}, "must be 'red', 'blue', or 'spec'"},
        {{"--debug-cam", "First"}, "must be one of: first, above, behind, side"},
        {{"--host-mr-rounds", "0"}, "must be >= 1 (MR-N = 2·N regulation rounds; MR0 is a zero-round match)"},
        {{"--host-mr-rounds", "MR12"}, "must be a positive integer, got 'MR12'"},
        {{"--host-mr-rounds", "4294967296"}, "must be a positive integer, got '4294967296'"},
        {{"--resolution", "1920"}, "expected WIDTHxHEIGHT, e.g. 1280x720"},
        {{"--exit-after", "soon"}, "invalid float literal"},
        {{"--name", "Bo\xff"}, "invalid UTF-8 was detected"},
        {{"a:1", "\xc3"}, "invalid UTF-8 was detected"},
        {{"--fullscreen=yes"}, "--fullscreen"},
        {{"--fullscreen=true"}, "--fullscreen"},
        {{"--no-such-option"}, "--no-such-option"},
        {{"--map"}, "--map"},
        {{"a:1", "Bob", "extra"}, "extra"},
    };
    for (const auto& c : cases) {
        auto r = ClientConfig::parse_args(c.args);
        // This has to be an ASSERT: calling error() on a result that holds a value is undefined
        // behaviour, so the loop must stop here.
        ASSERT_FALSE(r.has_value()) << testing::PrintToString(c.args);
        EXPECT_EQ(r.error().status, 2) << testing::PrintToString(c.args);
        EXPECT_THAT(r.error().err, HasSubstr(c.reason)) << testing::PrintToString(c.args);
        EXPECT_EQ(r.error().out, "");
    }
}

// Help and version requests also come back through the error side, since they give no config to
// run with. Status 0 and text in out tell them apart from usage errors.
TEST(ClientConfigOptions, HelpListsEveryDefinitionWithItsDefault) {
    auto r = ClientConfig::parse_args({"--help"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().status, 0);
    EXPECT_EQ(r.error().err, "");
    const std::string& help = r.error().out;
    for (std::string_view text :
         {"SERVER_ADDR", "PLAYER_NAME", "--starting-money,--money", "--background-window,--bg", "127.0.0.1:27015",
          "debug_output", "2048×1024 equirect JPEG preview per probe during `--capture-ibl`. Off by default — the file",
          "(MR-N → regulation 2·N rounds, first to N+1, halftime after N)", "Test role (e.g. \"attacker\", \"defender\")",
          "--resolution", "RESOLUTION_OVERRIDE", "--observer"}) {
        EXPECT_THAT(help, HasSubstr(std::string(text)));
    }
    auto v = ClientConfig::parse_args({"-V"});
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().status, 0);
    EXPECT_EQ(v.error().out, "client 0.1.0\n");
}

// EXPECT_EXIT runs the statement in a child process, so the exit in from_args doesn't end the test
// run. Its last argument is matched against the child's stderr, so the first case also proves that
// the rejected value is printed there.
TEST(ClientConfigExit, UsageErrorExitsTwoAndHelpExitsZero) {
    EXPECT_EXIT(ClientConfig::from_args(std::vector<std::string>{"--host-port", "70000"}), testing::ExitedWithCode(2),
                "70000");
    EXPECT_EXIT(ClientConfig::from_args(std::vector<std::string>{"--help"}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ClientConfig::from_args(std::vector<std::string>{"--version"}), testing::ExitedWithCode(0), "");
}

TEST(ClientConfigRules, TeamCamAndRoundRules) {
    EXPECT_EQ(client::parse_team("BLUE"), Team::Blue);
    EXPECT_EQ(client::parse_team("spectator"), Team::Spectator);
    // Team names are matched without regard to case but aren't trimmed; the camera modes below are
    // strict about both.
    EXPECT_FALSE(client::parse_team("red "));
    struct Cam {
        std::string_view text;
        std::optional<DebugCamMode> mode;
    };
    const Cam cams[] = {{"first", DebugCamMode::First}, {"fp", DebugCamMode::First},    {"above", DebugCamMode::Above},
                        {"top", DebugCamMode::Above},   {"topdown", DebugCamMode::Above}, {"behind", DebugCamMode::Behind},
                        {"third", DebugCamMode::Behind}, {"tp", DebugCamMode::Behind},   {"side", DebugCamMode::Side},
                        {"Side", std::nullopt},          {" side", std::nullopt}};
    for (const auto& c : cams) {
        auto m = client::parse_clap(c.text);
        EXPECT_EQ(m ? std::optional(*m) : std::nullopt, c.mode) << c.text;
    }
    struct Mr {
        std::string_view text;
        std::expected<std::uint32_t, std::string> result;
    };
    // Comparing a full std::expected checks the count or the exact message. A number below 1 and
    // text that isn't a number fail differently: 0 parses and is then refused, while a lone +
    // doesn't parse. 4294967295 is the largest count that fits.
    const Mr rounds[] = {
        {"1", 1u},
        {"+3", 3u},
        {"4294967295", 4294967295u},
        {"", std::unexpected("must be a positive integer, got ''")},
        {"+", std::unexpected("must be a positive integer, got '+'")},
        {"-", std::unexpected("must be a positive integer, got '-'")},
        {" 3", std::unexpected("must be a positive integer, got ' 3'")},
        {"0", std::unexpected("must be >= 1 (MR-N = 2·N regulation rounds; MR0 is a zero-round match)")},
    };
    for (const auto& c : rounds) EXPECT_EQ(client::parse_mr_rounds(c.text), c.result) << c.text;
}

TEST(ClientConfigRules, ResolutionParts) {
    using R = std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string>;
    struct Case {
        std::string_view text;
        R result;
    };
    // The text is split at the first x of either case and both halves are trimmed, including
    // Unicode spaces such as U+3000. So 1280x720x1 gives a width of 1280 and a bad height of
    // 720x1. Messages quote the untrimmed half, as in ' a '.
    const Case cases[] = {
        {"1280x720", std::pair(1280u, 720u)},
        {"1280X720", std::pair(1280u, 720u)},
        {" 800 x 600 ", std::pair(800u, 600u)},
        {"800\u3000x\u00a0600", std::pair(800u, 600u)},
        {"1280x720x1", std::unexpected("bad height '720x1'")},
        {"x720", std::unexpected("bad width ''")},
        {" a x1", std::unexpected("bad width ' a '")},
        {"0x600", std::unexpected("width and height must be > 0")},
        {"1920", std::unexpected("expected WIDTHxHEIGHT, e.g. 1280x720")},
    };
    for (const auto& c : cases) EXPECT_EQ(client::parse_resolution(c.text), c.result) << c.text;
}

TEST(ClientConfigMac, OverrideOrFirstNonZeroAdapter) {
    using client::NetworkAdapter;
    using Listing = std::expected<std::vector<NetworkAdapter>, std::string>;
    struct Case {
        std::optional<std::string> override_mac;
        Listing listing;
        std::string mac;
        std::string warning;
    };
    // The first row pairs an override with a failed listing and expects no warning, so the
    // override settles the result. In the second, lo is skipped for its zero address and eth0 wins
    // over eth1 by order, its bytes printed as two-digit lowercase hex. With no usable adapter the
    // MAC is empty and one warning gives the cause.
    const Case cases[] = {
        {"AB-CD-EF", std::unexpected("unused"), "AB-CD-EF", ""},
        {std::nullopt,
         std::vector<NetworkAdapter>{{"lo", {0, 0, 0, 0, 0, 0}},
                                     {"eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
                                     {"eth1", {0xff, 1, 2, 3, 4, 5}}},
         "00:1a:2b:3c:4d:5e", ""},
        {std::nullopt, std::vector<NetworkAdapter>{}, "",
         "no primary network interface MAC found; sending empty mac"},
        {std::nullopt, std::unexpected("Internal API error"), "",
         "failed to read machine MAC (Internal API error); sending empty mac"},
    };
    for (const auto& c : cases) {
        quarn::log::Capture log;
        ClientConfig cfg;
        cfg.mac_override = c.override_mac;
        // The adapter source is passed in as a callable, so the result doesn't depend on the
        // machine's real network cards.
        EXPECT_EQ(cfg.resolve_mac([&] { return c.listing; }), c.mac);
        auto records = log.records();
        if (c.warning.empty()) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].message, c.warning);
            EXPECT_EQ(records[0].target, "client::network_client");
            EXPECT_EQ(records[0].level, quarn::log::Level::Warn);
        }
    }
}

}  // namespace config_test
