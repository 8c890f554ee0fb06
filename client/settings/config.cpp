/*
 * Turns the process arguments into one ClientConfig and picks the MAC text sent on connect. A
 * table of definitions drives the parse: define_all registers its rows with CLI11, the parser
 * leaves raw text in RawArgs, and fill converts that text field by field. The row number is the
 * key shared by the table, the default texts, the raw slots and fill, so moving a row means
 * changing them together. parse_args runs these steps in order and then merges the flag forms into
 * the positional fields; from_args adds the printing and the end of the process.
 */
#include "client/settings/config.hpp"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>

#include "client/settings/build_settings.hpp"
#include "client/util/decimal_integer.hpp"
#include "client/util/exit_process.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/ron/utf8.hpp"
#include "foundation/util/white_space.hpp"
#include "game/protocol/names.hpp"
#include "game/text_case.hpp"

namespace client {

// Passes on the view from the build settings; default_text makes a string of it for the parser.
std::string_view default_update_url() { return build_settings::update_url(); }

namespace {

constexpr std::string_view MAC_LOG_TARGET = "client::network_client";
constexpr std::uint16_t DEFAULT_GAME_PORT = 27015;

// ---------------------------------------------------------------------------
// Value rules

enum class Rule { Flag, Text, Path, Float, U16, U32, U64, USize, Team, DebugCam, MrRounds, Resolution };

// Reads the whole text as a float. "+1.5" loses its plus and gives 1.5, while "+-1" keeps it and
// is refused by from_chars. The general format takes "0.5" as well as "1e3" but no hexadecimal,
// and from_chars skips no leading white space. Words such as "inf" and "nan" count as numbers, so
// code that needs a finite value has to test for it.
std::expected<float, std::string> parse_float(std::string_view text) {
    std::string_view body = text;
    // The standard conversion takes a leading '+' that from_chars does not.
    if (!body.empty() && body.front() == '+' && (body.size() == 1 || body[1] != '-')) body.remove_prefix(1);
    float value = 0.0f;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // The end pointer must reach the end of the text, or "12abc" would pass as 12. A range error
    // is let through because such a text is well formed; it gets its value below.
    if (body.empty() || end != body.data() + body.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range))
        return std::unexpected(std::string("invalid float literal"));
    // Out of range reads as infinity or zero, as the standard conversion does.
    if (ec == std::errc::result_out_of_range) value = std::strtof(std::string(body).c_str(), nullptr);
    return value;
}

// The check a rule makes of a value; empty when it passes.
std::string check_value(Rule rule, const std::string& value) {
    // Text that is not UTF-8 stops here, before a rule reads it. Paths are exempt because a Linux
    // file name need not be UTF-8.
    if (rule != Rule::Path && !quarn::ron::utf8::valid(value)) return "invalid UTF-8 was detected";
    // Keeps the rejection text and drops the value: the parse is only a test here, and fill parses
    // the same text again. Both places must use the same parser for a row, or a value that passed
    // could fail to convert.
    auto reason = [](const auto& r) { return r ? std::string() : r.error(); };
    switch (rule) {
        case Rule::Flag:
        case Rule::Text:
        case Rule::Path: return {};
        case Rule::Float: return reason(parse_float(value));
        case Rule::U16: return reason(parse_decimal_as<std::uint16_t>(value));
        case Rule::U32: return reason(parse_decimal_as<std::uint32_t>(value));
        case Rule::U64: return reason(parse_decimal_as<std::uint64_t>(value));
        case Rule::USize: return reason(parse_decimal_as<std::size_t>(value));
        case Rule::Team: return reason(parse_team(value));
        case Rule::DebugCam: return reason(parse_clap(value));
        case Rule::MrRounds: return reason(parse_mr_rounds(value));
        case Rule::Resolution: return reason(parse_resolution(value));
    }
    // Reached only by a value outside the enumeration, since the switch names every rule and
    // returns for each.
    return {};
}

// ---------------------------------------------------------------------------
// Argument definitions, in the order of the record's fields

struct Definition {
    // Commas separate complete spellings, dashes included; flag_with_value splits on them again.
    std::string_view names;  // CLI11 form: "--long,--alias" or a positional name
    // define_all hands it to CLI11 only for rows that take a value.
    std::string_view value_name;
    // Flag selects add_flag and a bool slot; the other rules select add_option, a text slot and a
    // check by that rule.
    Rule rule;
    std::string_view help;
};

// Produced once, on first use, and kept: the definitions point at them.
const std::string& default_server_addr() {
    // The function-local static gives the text a fixed address for the whole run, which
    // default_text needs because it hands out pointers.
    static const std::string text = fmt::format("127.0.0.1:{}", DEFAULT_GAME_PORT);
    return text;
}
const std::string& default_screenshot_interval() {
    static const std::string text = [] {
        char buf[32];
        // to_chars writes the shortest text that reads back as the same float, so 0.0f becomes "0"
        // and fits the buffer easily.
        auto r = std::to_chars(buf, buf + sizeof buf, 0.0f);
        return std::string(buf, r.ptr);
    }();
    return text;
}
const std::string& default_host_bots() {
    static const std::string text = fmt::format("{}", 0u);
    return text;
}

// Sizes the table and the three RawArgs arrays. More rows than this do not compile, but fewer do:
// the array is then padded with empty definitions. Raise the count and add the row together.
constexpr std::size_t DEFINITION_COUNT = 46;

// Row order carries meaning. default_text and fill address rows by plain numbers, counted from 0,
// so --team is row 4 and --observer is row 45. CLI11 fills positionals in the order they were
// added, so the first bare argument goes to row 0 and the second to row 2. A row inserted in the
// middle shifts the numbers after it without a compile error.
const std::array<Definition, DEFINITION_COUNT>& definitions() {
    static const std::array<Definition, DEFINITION_COUNT> defs{{
        {"SERVER_ADDR", "SERVER_ADDR", Rule::Text,
         "Server address (IP:port). Accepted positionally (`client 1.2.3.4:27015`) or via `--server`; the flag wins "
         "when both are present (reconciled in `from_args`). It signs on at start only with `--map`; alone, the menus "
         "open and PLAY, the address field and Enter sign on"},
        {"--server", "SERVER_FLAG", Rule::Text,
         "`--server <addr>` override for `server_addr`. The deterministic test harness and `host_map` always launch "
         "with the flag form; the positional above stays for the documented manual dev run"},
        {"PLAYER_NAME", "PLAYER_NAME", Rule::Text,
         "Player name. Positional (`client <addr> Name`) or via `--name`; the flag wins when both are present"},
        {"--name", "NAME_FLAG", Rule::Text,
         "`--name <player>` override for `player_name` (same flag-wins reconciliation as `--server`)"},
        {"--team", "PREFERRED_TEAM", Rule::Team, "Preferred team (red, blue, or spec)"},
        {"--test-scenario", "TEST_SCENARIO", Rule::Text, "Run a specific test scenario"},
        {"--test-role", "TEST_ROLE", Rule::Text, "Test role (e.g. \"attacker\", \"defender\")"},
        {"--exit-on-complete", "", Rule::Flag, "Exit the game once the test scenario completes"},
        {"--exit-after", "EXIT_AFTER", Rule::Float, "Exit the game after N seconds"},
        {"--map", "MAP_PATH", Rule::Text, "Map path (.glb)"},
        {"--screenshot-interval", "SCREENSHOT_INTERVAL", Rule::Float, "Save a screenshot every N seconds"},
        {"--debug-output-dir", "DEBUG_OUTPUT_DIR", Rule::Text, "Directory for debug output (screenshots, logs)"},
        {"--debug-verbose", "", Rule::Flag, "Enable verbose debug logging"},
        {"--starting-money,--money", "STARTING_MONEY", Rule::U32, "Starting money for the player"},
        {"--crosshair-preset", "CROSSHAIR_PRESET", Rule::Text, "Crosshair preset name"},
        {"--debug-cam", "DEBUG_CAM", Rule::DebugCam, "Debug camera mode (first, above, behind, side)"},
        {"--background-window,--bg", "", Rule::Flag, "Run with a background window (for bot instances)"},
        {"--no-sound", "", Rule::Flag, "Disable all audio playback"},
        {"--master-volume-override,--master-volume", "MASTER_VOLUME_OVERRIDE", Rule::Float,
         "Override master volume [0, 1]"},
        {"--fullscreen", "", Rule::Flag, "Run in fullscreen mode"},
        {"--permanent-scoreboard", "", Rule::Flag, "Keep the scoreboard visible permanently"},
        {"--host-map", "HOST_MAP", Rule::Path, "Host a .blend or .glb locally"},
        {"--skip-bake", "", Rule::Flag, "Skip Cycles lightmap bake during --host-map"},
        {"--fast-bake", "", Rule::Flag, "1-sample Cycles bake (noisy preview)"},
        {"--bake-workers", "HOST_MAP_BAKE_WORKERS", Rule::USize, "Cap parallel bake at N CPU workers"},
        {"--no-bake-gpu", "", Rule::Flag, "Disable GPU acceleration for the Cycles bake"},
        {"--capture-ibl", "", Rule::Flag, "Capture IBL cubemaps and exit"},
        {"--capture-ibl-equirect", "", Rule::Flag,
         "Also stitch a 2048×1024 equirect JPEG preview per probe during `--capture-ibl`. Off by default — the file "
         "is authoring-only (Blender world-env preview) and ~6× larger than the 6 cube faces combined"},
        {"--debug-ibl", "", Rule::Flag, "Spawn a debug chrome ball to verify IBL"},
        {"--host-port", "HOST_MAP_PORT", Rule::U16, "Override the port for the embedded host-map server"},
        {"--host-bots", "HOST_MAP_BOTS", Rule::U32, "Spawn N bot opponents on the hosted map"},
        {"--host-mr-rounds", "HOST_MAP_MR_ROUNDS", Rule::MrRounds,
         "Override the embedded host-map server's MR round format (MR-N → regulation 2·N rounds, first to N+1, "
         "halftime after N). Default is the server's MR12; drop to e.g. `--host-mr-rounds 1` (first to 2) to reach "
         "the post-match map vote in a couple of rounds"},
        {"--net-sim", "NET_SIM", Rule::Text, "Enable network simulation profile"},
        {"--net-sim-seed", "NET_SIM_SEED", Rule::U64, "Seed for network simulation randomness"},
        {"--net-drop", "NET_DROP", Rule::Float, "Override net-sim packet drop rate [0, 1]"},
        {"--net-latency-ms", "NET_LATENCY_MS", Rule::Float, "Override net-sim base latency in ms"},
        {"--client-id-override,--client-id", "CLIENT_ID_OVERRIDE", Rule::Text, "Override the client's unique identity"},
        {"--mac", "MAC_OVERRIDE", Rule::Text,
         "Override the machine MAC sent on Connect. Real clients read the primary-NIC MAC "
         "(`network_client::machine_mac`); this override lets the test harness present several DISTINCT machine "
         "identities from a single box, which is required now that MAC is the primary identity anchor "
         "(server/src/clients) — every local client would otherwise share one NIC MAC and collapse into one player"},
        {"--net-sim-trace", "", Rule::Flag, "Print detailed network simulation traces"},
        {"--debug-cylinder-players", "", Rule::Flag, "Render players as debug cylinders"},
        {"--debug-pose-gizmo", "", Rule::Flag,
         "Draw a facing/aim gizmo on every remote character: a long YELLOW arrow along the aim direction (shows look "
         "up/down/left/right) and a short CYAN arrow along the body facing (shows turn/strafe). Makes third-person "
         "pose unambiguous in screenshots (used by the pose_matrix E2E)"},
        {"--list-scenarios", "", Rule::Flag, "List available test scenarios and exit"},
        {"--print-version", "", Rule::Flag,
         "Print the baked `GAME_VERSION` and exit. `scripts/build_distro` reads it out of the freshly built binary to "
         "stamp the published manifest, so the client can compare hashes without the build script having to "
         "recompute one"},
        {"--update-url", "UPDATE_URL", Rule::Text,
         "Base URL the self-updater fetches the build manifest and zip from. Defaults to the public site; override to "
         "test against a staging host"},
        {"--resolution", "RESOLUTION_OVERRIDE", Rule::Resolution,
         "Override the window resolution, e.g. `--resolution 1280x720`. Wins over the saved `settings.resolution` and "
         "forces a windowed (non-borderless) window at that size. Spawned bot clients use a tiny value so they stay "
         "out of the way; you can pass any size"},
        {"--observer", "", Rule::Flag,
         "Join as a non-participating observer running the automated camera director — cycles POV across ALL players "
         "(both teams), auto-cutting to the action, so you can watch a full match render without playing. Combine "
         "with `--host-map <map> --host-bots 10` to watch a bot 5v5"},
    }};
    return defs;
}

// Default texts by definition index; null where the field has none.
const std::string* default_text(std::size_t index) {
    static const std::string spec = "spec", empty, debug_output = "debug_output", first = "first", player = "Player";
    // Copied out of the view because the function returns a pointer to a std::string, and that
    // string has to outlive the call.
    static const std::string update_url{default_update_url()};
    switch (index) {
        // These numbers are row positions in definitions(). A default never meets the validator,
        // so its text must already fit the rule of its row.
        case 0: return &default_server_addr();
        case 2: return &player;
        case 4: return &spec;
        case 9: return &empty;
        case 10: return &default_screenshot_interval();
        case 11: return &debug_output;
        case 15: return &first;
        case 30: return &default_host_bots();
        case 43: return &update_url;
        default: return nullptr;
    }
}

// The parse's raw results, one slot per definition.
struct RawArgs {
    // CLI11 writes into these slots through references taken in define_all, so the record must
    // stay where it is between that call and the parse.
    std::array<std::string, DEFINITION_COUNT> text;
    // Starts out false, because the parser writes a slot only for a flag that it meets.
    std::array<bool, DEFINITION_COUNT> flag{};
    // Owned by the CLI::App that created them: given() and value() work only after define_all and
    // while that app is alive.
    std::array<CLI::Option*, DEFINITION_COUNT> option{};

    // Counts occurrences and does not compare texts, so an option given with exactly its default
    // text still counts as given.
    bool given(std::size_t i) const { return option[i]->count() > 0; }
    // The given value, else the default text, else none.
    std::optional<std::string> value(std::size_t i) const {
        if (given(i)) return text[i];
        // Without --team, for example, row 4 yields "spec" here while given(4) stays false.
        if (const auto* d = default_text(i)) return *d;
        return std::nullopt;
    }
};

void define_all(CLI::App& app, RawArgs& raw) {
    // The parse raises CallForVersion for this flag, and parse_args answers with a text of its own
    // that repeats the number, so change both together.
    app.set_version_flag("-V,--version", "0.1.0");
    const auto& defs = definitions();
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const Definition& d = defs[i];
        std::string names(d.names);
        std::string help(d.help);
        if (d.rule == Rule::Flag) {
            // A flag has no text to check, so it gets a bool slot and skips the validator below.
            raw.option[i] = app.add_flag(names, raw.flag[i], help)->disable_flag_override();
            continue;
        }
        CLI::Option* opt = app.add_option(names, raw.text[i], help)->type_name(std::string(d.value_name));
        // Sets only what the help shows. The text slot stays untouched when the option is missing,
        // and RawArgs::value supplies the default later.
        if (const auto* def = default_text(i)) opt->default_str(*def);
        // The validator runs during the parse, when this loop is over, so the lambda captures the
        // rule by value and not by reference.
        Rule rule = d.rule;
        opt->check(CLI::Validator(
            [rule](std::string& value) -> std::string {
                std::string reason = check_value(rule, value);
                // CLI11 takes an empty result as a pass and any other text as the error. "--team
                // green" gives "invalid value 'green': must be 'red', 'blue', or 'spec'".
                return reason.empty() ? reason : fmt::format("invalid value '{}': {}", value, reason);
            },
            "", ""));
        raw.option[i] = opt;
    }
}

// "--fullscreen=x": a value given to a flag. CLI11 would take "=true".
std::optional<std::string> flag_with_value(const std::vector<std::string>& args) {
    // Scans the arguments before CLI11 sees them and returns the complaint for the first offending
    // flag. "--bg=1" is compared with both spellings of its row and refused, while "--map=a.glb"
    // passes because its rule is not Flag. Names outside the table, such as --help, are left to
    // CLI11.
    const auto& defs = definitions();
    for (const auto& arg : args) {
        // After a bare "--" the arguments are positional, so "--fullscreen=x" would be ordinary
        // text there.
        if (arg == "--") return std::nullopt;
        auto eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos) continue;
        // Cut at the first equals sign, so further ones belong to the value.
        std::string_view name(arg.data(), eq);
        for (const auto& d : defs) {
            if (d.rule != Rule::Flag) continue;
            std::string_view names = d.names;
            while (!names.empty()) {
                auto comma = names.find(',');
                // With no comma left, npos as the length takes the rest of the list; the line that
                // advances then empties it and ends the loop.
                std::string_view one = names.substr(0, comma);
                if (one == name) {
                    return fmt::format("unexpected value '{}' for '{}' found; no more were expected", arg.substr(eq + 1),
                                       name);
                }
                names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
            }
        }
    }
    return std::nullopt;
}

// Shared by the flag scan and the CLI11 errors, so that both kinds of message look the same to the
// user.
ArgsExit usage_error(std::string_view message) {
    return ArgsExit{2, {}, fmt::format("error: {}\n\nFor more information, try '--help'.\n", message)};
}

// Defaults come through here too, and those were never checked: a default text that does not
// convert ends in the same failure.
template <class T>
T must(std::expected<T, std::string> v) {
    // The parser ran every rule already; a failure here is a broken invariant.
    if (!v) quarn::invariant_failed("command-line value passed its check but does not convert: {}", v.error());
    return std::move(*v);
}

// Converts the raw slots by row number. Fields with a default read through value(), while optional
// ones stay empty unless the option was given, so later code can tell "not given" from a value. It
// needs a finished parse and a CLI::App that still exists, because given() follows the option
// pointers.
ClientConfig fill(const RawArgs& raw) {
    ClientConfig c;
    auto text = [&](std::size_t i) { return raw.value(i); };
    auto opt_text = [&](std::size_t i) -> std::optional<std::string> { return raw.given(i) ? text(i) : std::nullopt; };
    auto opt_float = [&](std::size_t i) -> std::optional<float> {
        return raw.given(i) ? std::optional(must(parse_float(raw.text[i]))) : std::nullopt;
    };
    // The pointer is never read. It only lets the compiler deduce T, as a template argument is
    // awkward to name when calling a lambda. T must match the rule of the row: row 29 is U16 and
    // passes a std::uint16_t pointer.
    auto opt_int = [&]<class T>(std::size_t i, T*) -> std::optional<T> {
        return raw.given(i) ? std::optional(must(parse_decimal_as<T>(raw.text[i]))) : std::nullopt;
    };
    auto flag = [&](std::size_t i) { return raw.flag[i]; };

    // The optional can be dereferenced because default_text has an entry for this row, as it has
    // for the others read with *text: 2, 4, 9, 10, 11, 15, 30 and 43. Without its entry, a row
    // would yield an empty optional whenever the option is missing.
    c.server_addr = *text(0);
    // Kept apart from the positional for now; parse_args decides between the two and empties this
    // one.
    c.server_flag = opt_text(1);
    c.player_name = *text(2);
    c.name_flag = opt_text(3);
    c.preferred_team = must(parse_team(*text(4)));
    c.test_scenario = opt_text(5);
    c.test_role = opt_text(6);
    c.exit_on_complete = flag(7);
    c.exit_after = opt_float(8);
    c.map_path = *text(9);
    c.screenshot_interval = must(parse_float(*text(10)));
    c.debug_output_dir = *text(11);
    c.debug_verbose = flag(12);
    c.starting_money = opt_int(13, static_cast<std::uint32_t*>(nullptr));
    c.crosshair_preset = opt_text(14);
    c.debug_cam = must(parse_clap(*text(15)));
    c.background_window = flag(16);
    c.no_sound = flag(17);
    c.master_volume_override = opt_float(18);
    c.fullscreen = flag(19);
    c.permanent_scoreboard = flag(20);
    if (raw.given(21)) c.host_map = std::filesystem::path(raw.text[21]);
    c.host_map_skip_bake = flag(22);
    c.host_map_fast_bake = flag(23);
    c.host_map_bake_workers = opt_int(24, static_cast<std::size_t*>(nullptr));
    c.host_map_no_bake_gpu = flag(25);
    c.capture_ibl = flag(26);
    c.capture_ibl_equirect = flag(27);
    c.debug_ibl = flag(28);
    c.host_map_port = opt_int(29, static_cast<std::uint16_t*>(nullptr));
    c.host_map_bots = must(parse_decimal_as<std::uint32_t>(*text(30)));
    if (raw.given(31)) c.host_map_mr_rounds = must(parse_mr_rounds(raw.text[31]));
    c.net_sim = opt_text(32);
    c.net_sim_seed = opt_int(33, static_cast<std::uint64_t*>(nullptr));
    c.net_drop = opt_float(34);
    c.net_latency_ms = opt_float(35);
    c.client_id_override = opt_text(36);
    c.mac_override = opt_text(37);
    c.net_sim_trace = flag(38);
    c.debug_cylinder_players = flag(39);
    c.debug_pose_gizmo = flag(40);
    c.list_scenarios = flag(41);
    c.print_version = flag(42);
    c.update_url = *text(43);
    if (raw.given(44)) c.resolution_override = must(parse_resolution(raw.text[44]));
    c.observer = flag(45);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Named value rules

std::expected<game::Team, std::string> parse_team(std::string_view text) {
    // Lower-casing first makes "RED" and "Red" equal to "red". The validator and fill both call
    // this function.
    std::string lower = game::to_lower_unicode(text);
    if (lower == "red") return game::Team::Red;
    if (lower == "blue") return game::Team::Blue;
    if (lower == "spec" || lower == "spectator") return game::Team::Spectator;
    return std::unexpected(std::string("must be 'red', 'blue', or 'spec'"));
}

// Several spellings lead to one mode: "fp" gives First, "top" and "topdown" give Above, "third"
// and "tp" give Behind.
std::expected<DebugCamMode, std::string> parse_clap(std::string_view text) {
    if (text == "first" || text == "fp") return DebugCamMode::First;
    if (text == "above" || text == "top" || text == "topdown") return DebugCamMode::Above;
    if (text == "behind" || text == "third" || text == "tp") return DebugCamMode::Behind;
    if (text == "side") return DebugCamMode::Side;
    return std::unexpected(std::string("must be one of: first, above, behind, side"));
}

std::expected<std::uint32_t, std::string> parse_mr_rounds(std::string_view text) {
    auto n = parse_decimal_as<std::uint32_t>(text);
    // Replaces the number parser's own reason with one that quotes the input.
    if (!n) return std::unexpected(fmt::format("must be a positive integer, got '{}'", text));
    // Zero is a valid integer and needs a test of its own. The smallest accepted value, 1, means 2
    // regulation rounds.
    if (*n == 0) return std::unexpected(std::string("must be >= 1 (MR-N = 2·N regulation rounds; MR0 is a zero-round match)"));
    return *n;
}

// Splits at the first x of either case: "1280x720" breaks at index 4 into "1280" and "720", and a
// second x would stay in the height part. White space around each number is trimmed, so "1280 x
// 720" gives the same pair. The error texts quote the part as it was before trimming.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> parse_resolution(std::string_view text) {
    auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::unexpected(std::string("expected WIDTHxHEIGHT, e.g. 1280x720"));
    std::string_view width_part = text.substr(0, x);
    std::string_view height_part = text.substr(x + 1);
    auto width = parse_decimal_as<std::uint32_t>(quarn::text::trim_white_space(width_part));
    if (!width) return std::unexpected(fmt::format("bad width '{}'", width_part));
    auto height = parse_decimal_as<std::uint32_t>(quarn::text::trim_white_space(height_part));
    if (!height) return std::unexpected(fmt::format("bad height '{}'", height_part));
    if (*width == 0 || *height == 0) return std::unexpected(std::string("width and height must be > 0"));
    return std::pair{*width, *height};
}

// ---------------------------------------------------------------------------
// The record

std::expected<ClientConfig, ArgsExit> ClientConfig::parse_args(const std::vector<std::string>& args) {
    // Has to come before the parse, since afterwards "--fullscreen=true" looks like a plain set
    // flag. A flag with a value is therefore reported even when --help is present as well.
    if (auto bad = flag_with_value(args)) return std::unexpected(usage_error(*bad));
    CLI::App app{"", "client"};
    // Its slots are bound to app by reference and its option pointers lead into app, so both must
    // live until fill has run.
    RawArgs raw;
    define_all(app, raw);
    // In CLI11 the help and version signals derive from ParseError. Their handlers must stand
    // before the general one, or asking for help would end as a usage error with status 2.
    try {
        // CLI11 takes the arguments last-first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return std::unexpected(ArgsExit{0, app.help(), {}});
    } catch (const CLI::CallForAllHelp&) {
        return std::unexpected(ArgsExit{0, app.help("", CLI::AppFormatMode::All), {}});
    } catch (const CLI::CallForVersion&) {
        return std::unexpected(ArgsExit{0, "client 0.1.0\n", {}});
    } catch (const CLI::ParseError& e) {
        return std::unexpected(usage_error(e.what()));
    }

    ClientConfig c = fill(raw);
    // Must run before the exchanges below: the second empties name_flag, and a name given only
    // through --name would then count as not given.
    c.player_name_given = raw.given(2) || c.name_flag.has_value();
    // The flag wins over the positional and is emptied, so later code reads server_addr alone.
    if (c.server_flag) c.server_addr = *std::exchange(c.server_flag, std::nullopt);
    if (c.name_flag) c.player_name = *std::exchange(c.name_flag, std::nullopt);
    // Comes last so that it covers the winning name, whether positional, flag or default.
    c.player_name = game::protocol::messages::sanitize_player_name(c.player_name);
    return c;
}

std::string ClientConfig::played_name(std::string_view settings_name) const {
    // player_name already went through the sanitizer in parse_args; the settings' name has not, so
    // it does below.
    if (player_name_given || settings_name.empty()) return player_name;
    return game::protocol::messages::sanitize_player_name(settings_name);
}

// Both texts can be written without asking which ending it is, as each ending fills only one of
// them. No return follows exit_process, so that call must not come back.
ClientConfig ClientConfig::from_args(const std::vector<std::string>& args) {
    auto parsed = parse_args(args);
    if (parsed) return std::move(*parsed);
    const ArgsExit& end = parsed.error();
    std::cout << end.out;
    std::cerr << end.err;
    exit_process(end.status);
}

ClientConfig ClientConfig::from_args(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program path; with an argc of 0 the loop does not run.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return from_args(args);
}

// ---------------------------------------------------------------------------
// MAC of the primary adapter

std::expected<std::vector<NetworkAdapter>, std::string> list_network_adapters() {
    // getifaddrs allocates a linked list that the caller must free. An interface can appear once
    // for each address family, so a card may also be listed for IPv4 and IPv6; the AF_PACKET entry
    // is the one with the hardware address.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::unexpected(std::string("Internal API error"));
    std::vector<NetworkAdapter> adapters;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        NetworkAdapter adapter;
        adapter.name = a->ifa_name ? a->ifa_name : "";
        // sll_addr is eight bytes long, so copying six stays inside it.
        std::memcpy(adapter.physical.data(), ll->sll_addr, adapter.physical.size());
        adapters.push_back(std::move(adapter));
    }
    // Freed only after the loop. Names and bytes were copied, so nothing in adapters points into
    // the list.
    freeifaddrs(list);
    return adapters;
}

std::string ClientConfig::resolve_mac() const { return resolve_mac(list_network_adapters); }

// Takes the listing as a function, so the choice can be run on a prepared list without asking the
// system.
std::string ClientConfig::resolve_mac(const AdapterListing& list_adapters) const {
    // Checked first, so with --mac the adapters are not listed at all.
    if (mac_override) return *mac_override;
    auto adapters = list_adapters();
    if (!adapters) {
        // A failed lookup does not stop the client. Its warning differs from the one at the end,
        // which means that the list was read but held no usable address.
        quarn::log::warn(MAC_LOG_TARGET, "failed to read machine MAC ({}); sending empty mac", adapters.error());
        return {};
    }
    for (const auto& a : *adapters) {
        // The loopback interface lists six zero bytes and often comes first; without this skip,
        // different machines would report the same address.
        if (std::ranges::all_of(a.physical, [](std::uint8_t b) { return b == 0; })) continue;
        const auto& p = a.physical;
        // Two lower-case digits for each byte, so 10 becomes "0a" and the text is 17 characters
        // long.
        return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", p[0], p[1], p[2], p[3], p[4], p[5]);
    }
    quarn::log::warn(MAC_LOG_TARGET, "no primary network interface MAC found; sending empty mac");
    return {};
}

}  // namespace client
