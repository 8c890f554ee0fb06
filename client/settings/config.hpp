#pragma once
// The parsed command line: one field per argument definition, in the order
// of the definitions. Built once at start-up and read-only afterwards, except
// that host-map mode points `server_addr` at its embedded server. The parser
// library stays inside config.cpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/team.hpp"

namespace client {

// The camera chosen with --debug-cam.
enum class DebugCamMode : std::uint8_t { First, Above, Behind, Side };

// One network adapter as the system lists it: its name and the first six
// bytes of its physical address (zeros when it has none).
struct NetworkAdapter {
    std::string name;
    std::array<std::uint8_t, 6> physical{};
};

// Lists the adapters in the system's order, or gives the lookup's failure text.
using AdapterListing = std::function<std::expected<std::vector<NetworkAdapter>, std::string>()>;

// The system's adapters through getifaddrs (link-layer entries).
std::expected<std::vector<NetworkAdapter>, std::string> list_network_adapters();

// What the parser ends with instead of a record: help or version (status 0,
// text for standard output) or a usage error (status 2, text for standard
// error).
struct ArgsExit {
    int status = 0;
    std::string out;
    std::string err;
};

struct ClientConfig {
    std::string server_addr;
    std::optional<std::string> server_flag;
    std::string player_name;
    std::optional<std::string> name_flag;
    // False when the command line named no player (neither the positional
    // name nor `--name`): the settings' name is then played under.
    bool player_name_given = true;
    game::Team preferred_team = game::Team::Spectator;
    std::optional<std::string> test_scenario;
    std::optional<std::string> test_role;
    bool exit_on_complete = false;
    std::optional<float> exit_after;
    std::string map_path;
    float screenshot_interval = 0.0f;
    std::string debug_output_dir;
    bool debug_verbose = false;
    std::optional<std::uint32_t> starting_money;
    std::optional<std::string> crosshair_preset;
    DebugCamMode debug_cam = DebugCamMode::First;
    bool background_window = false;
    bool no_sound = false;
    std::optional<float> master_volume_override;
    bool fullscreen = false;
    bool permanent_scoreboard = false;
    std::optional<std::filesystem::path> host_map;
    bool host_map_skip_bake = false;
    bool host_map_fast_bake = false;
    std::optional<std::size_t> host_map_bake_workers;
    bool host_map_no_bake_gpu = false;
    bool capture_ibl = false;
    bool capture_ibl_equirect = false;
    bool debug_ibl = false;
    std::optional<std::uint16_t> host_map_port;
    std::uint32_t host_map_bots = 0;
    std::optional<std::uint32_t> host_map_mr_rounds;
    std::optional<std::string> net_sim;
    std::optional<std::uint64_t> net_sim_seed;
    std::optional<float> net_drop;
    std::optional<float> net_latency_ms;
    std::optional<std::string> client_id_override;
    std::optional<std::string> mac_override;
    bool net_sim_trace = false;
    bool debug_cylinder_players = false;
    bool debug_pose_gizmo = false;
    bool list_scenarios = false;
    bool print_version = false;
    std::string update_url;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> resolution_override;
    bool observer = false;

    // The process arguments (program path first). Help and version end the
    // process with 0, a usage error with 2.
    static ClientConfig from_args(int argc, const char* const* argv);
    // The arguments after the program path, same endings.
    static ClientConfig from_args(const std::vector<std::string>& args);
    // As from_args, but hands back how the process would end instead.
    static std::expected<ClientConfig, ArgsExit> parse_args(const std::vector<std::string>& args);

    // The MAC text sent on connect: --mac as given, else the first adapter
    // with a non-zero physical address, else empty (after a warning).
    std::string resolve_mac() const;
    std::string resolve_mac(const AdapterListing& list_adapters) const;

    // The name to play under: the command line's when it named one, else
    // the name saved in the settings when there is one, else the default.
    std::string played_name(std::string_view settings_name) const;
};

// Value rules of the command line; each gives the value or the rejection text.
std::expected<game::Team, std::string> parse_team(std::string_view text);
// The --debug-cam rule (exact, case-sensitive names).
std::expected<DebugCamMode, std::string> parse_clap(std::string_view text);
std::expected<std::uint32_t, std::string> parse_mr_rounds(std::string_view text);
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> parse_resolution(std::string_view text);

// The default of --update-url: the build's update service base address.
std::string_view default_update_url();

}  // namespace client
