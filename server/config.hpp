#pragma once
// What the host-map launcher hands to server::run. The server copies what it
// needs; the record itself is not kept.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/game_mode.hpp"
#include "game/team.hpp"

namespace server {

// The outside endpoints the probes use; tests point them at loopback fakes.
struct ReachabilitySettings {
    // Plain HTTP, port 80 unless the text names one ("host:port").
    std::vector<std::string> public_ip_services{"api.ipify.org", "icanhazip.com", "ifconfig.me"};
    // "host:port".
    std::vector<std::string> stun_servers{"stun.l.google.com:19302", "stun.cloudflare.com:3478"};
    // Connected without traffic to learn the local address: IPv4 first.
    std::vector<std::string> route_targets{"8.8.8.8:80", "[2001:4860:4860::8888]:80"};
};


struct ServerConfig {
    std::string map_path = "data/maps/_tests/example_map/map_baked.glb";
    // Empty means "Velmor's server".
    std::string server_name;
    std::uint16_t port = 27015;
    // Players per team; the capacity is twice this.
    std::uint64_t team_size = 5;
    std::uint32_t mr_rounds = 12;
    // 0 or less skips warmup.
    float warmup_secs = 15.0f;
    float buy_secs = 15.0f;
    float round_end_secs = 5.0f;
    float round_secs = 100.0f;
    std::uint32_t min_players_to_start = 2;
    std::uint32_t per_round_money = 800;
    bool practice_lobby = false;
    bool allow_empty_team_rounds = false;
    bool allow_buy_anytime = false;
    bool stdin_admin = false;
    game::GameMode mode = game::GameMode::Comp;
    bool ranked = false;
    game::Team first_round_defender = game::Team::Red;
    std::optional<std::string> net_sim_profile;
    // Absent means 0xDEADCAFEF00DBABE.
    std::optional<std::uint64_t> net_sim_seed;
    std::optional<float> net_drop;
    std::optional<float> net_latency_ms;
    // Absent means stats::default_db_path().
    std::optional<std::filesystem::path> stats_db_path;
    ReachabilitySettings reachability;
};

}  // namespace server
