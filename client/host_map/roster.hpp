#pragma once
// Who plays on the hosted server: the team size, how many bots start and
// what each bot is called and passed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/config.hpp"
#include "server/reachability.hpp"

namespace client::host_map {

struct Roster {
    std::uint64_t team_size = 1;
    std::uint32_t bot_count = 0;
    // The information line written when an extra bot evens the teams.
    std::optional<std::string> odd_line;
};

Roster roster(std::uint32_t bots_asked, bool observer);

struct BotIdentity {
    std::string name;
    std::string client_id;
    std::string mac;
};

// Bot number n, counted from 1.
BotIdentity bot_identity(std::uint32_t n);

// The bot process's arguments, without the program path.
std::vector<std::string> bot_arguments(const BotIdentity& bot, std::string_view server_addr);
// What a bot's environment gets besides the host's: its window is 200x150
// and seen by nobody, so one software-rasteriser thread draws it (unless the
// host's environment chooses a count).
std::vector<std::string> bot_environment(const char* lp_num_threads);

// The software rasteriser's threads for the host's own window and for its
// bots. A frame's threads all run at once: while they filled every core,
// the server's ticks and the bots' inputs waited for one, and ticks went by
// without a bot's input. So the host leaves cores to its server and bots,
// unless the environment already chooses a count (`user_choice`), which
// both then keep.
struct RasteriserThreads {
    // The host's own count, to set in its environment; none: keep it.
    std::optional<std::uint32_t> host;
    // What each bot's environment gets besides the host's.
    std::vector<std::string> bot_environment;
};
RasteriserThreads rasteriser_threads(const char* user_choice, std::uint32_t cores, std::uint32_t bots);

server::ServerConfig server_config(std::string map_path, std::uint16_t port, const Roster& roster,
                                   std::optional<std::uint32_t> mr_rounds);

std::string banner(const std::optional<server::IpAddress>& lan, std::uint16_t port);

// The file name's extension is "blend" in any ASCII case.
bool is_blend(const std::filesystem::path& path);

}  // namespace client::host_map
