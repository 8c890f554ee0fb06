/*
 * Works out who plays and with which settings, without starting anything. start takes the roster
 * first, since the server's settings, the rasteriser threads and the number of bots spawned all
 * follow from its result; the bot functions then turn a bot's number into an identity and a
 * command line.
 */
#include "client/host_map/roster.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "stats/bot_id.hpp"

namespace client::host_map {

Roster roster(std::uint32_t bots_asked, bool observer) {
    // The host alone: teams of one and no bots, which server_config turns into a practice lobby.
    if (bots_asked == 0 && !observer) return Roster{1, 0, std::nullopt};
    // The host counts as a player unless observing. The sum is made in 64 bits so that adding one
    // cannot wrap.
    const std::uint64_t playing = std::max<std::uint64_t>(observer ? bots_asked : std::uint64_t(bots_asked) + 1, 1);
    // Rounds up: 2 bots and a playing host make 3, so teams of 2, and the block below adds 1 bot
    // for 3 in all.
    const std::uint64_t team_size = std::max<std::uint64_t>((playing + 1) / 2, 1);
    Roster r{team_size, bots_asked, std::nullopt};
    if (2 * team_size > playing) {
        const std::uint64_t extra = 2 * team_size - playing;
        r.bot_count = bots_asked + std::uint32_t(extra);
        r.odd_line = fmt::format(
            "[HOST-MAP] {} playing is odd — comp needs an even roster for {}v{}; spawning {} extra bot to fill it",
            playing, team_size, team_size, extra);
    }
    return r;
}

// The same number gives the same identity on each run. For 7 the id ends in 0000000000000007 and
// the mac is 00:00:00:00:00:07.
BotIdentity bot_identity(std::uint32_t n) {
    BotIdentity bot;
    bot.name = fmt::format("Bot_{}", n);
    bot.client_id = fmt::format("{}{:016}", stats::BOT_CLIENT_ID_PREFIX, n);
    // A 32-bit number has at most 10 digits, so the last 12 hold it whole and different bots get
    // different macs.
    const std::string_view tail = std::string_view(bot.client_id).substr(bot.client_id.size() - 12);
    for (std::size_t i = 0; i < 12; i += 2) {
        if (i) bot.mac += ':';
        bot.mac += tail.substr(i, 2);
    }
    return bot;
}

std::vector<std::string> bot_arguments(const BotIdentity& bot, std::string_view server_addr) {
    return {"--background-window", "--resolution", "200x150", "--no-sound", "--server", std::string(server_addr),
            "--test-scenario", "bot_ai", "--name", bot.name, "--client-id", bot.client_id, "--mac", bot.mac,
            "--money", "16000", "--exit-after", "3600"};
}

std::vector<std::string> bot_environment(const char* lp_num_threads) {
    // Only an unset variable is null; one set to an empty string still counts as the user's
    // choice, which the bots inherit.
    if (lp_num_threads != nullptr) return {};
    // Needed even though the bots inherit the environment: start has by then put the host's own,
    // often larger, count there.
    return {"LP_NUM_THREADS=1"};
}

RasteriserThreads rasteriser_threads(const char* user_choice, std::uint32_t cores, std::uint32_t bots) {
    RasteriserThreads threads;
    threads.bot_environment = bot_environment(user_choice);
    if (user_choice != nullptr) return threads;
    // The server's thread, the host's own main thread, and about one core
    // for every three bots, whose steps often fall due together.
    const std::uint32_t kept = 2 + (bots + 2) / 3;
    // With 8 cores and 5 bots, 4 are kept and the host gets 4. With 4 cores and 9 bots, 5 are
    // kept; the comparison stops the unsigned subtraction from wrapping, and the host gets 1.
    threads.host = cores > kept ? cores - kept : 1;
    return threads;
}

server::ServerConfig server_config(std::string map_path, std::uint16_t port, const Roster& roster,
                                   std::optional<std::uint32_t> mr_rounds) {
    server::ServerConfig config;
    config.map_path = std::move(map_path);
    config.server_name = "Host-Map";
    config.port = port;
    config.team_size = roster.team_size;
    config.mr_rounds = mr_rounds.value_or(12);
    config.practice_lobby = roster.bot_count == 0;
    return config;
}

std::string banner(const std::optional<server::IpAddress>& lan, std::uint16_t port) {
    if (lan)
        return fmt::format("[HOST-MAP] Embedded server bound to 0.0.0.0:{} — friends on your LAN connect to {}:{}", port,
                           lan->to_string(), port);
    return fmt::format("[HOST-MAP] Embedded server bound to 0.0.0.0:{} (no active network interface found)", port);
}

bool is_blend(const std::filesystem::path& path) {
    // path::extension() of ".blend" is empty: a leading dot names the file.
    const std::string ext = path.filename().extension().string();
    // Guarantees six characters for the loop below, and turns away names such as x.blend1.
    if (ext.size() != 6) return false;
    constexpr std::string_view want = ".blend";
    for (std::size_t i = 0; i < want.size(); ++i) {
        char c = ext[i];
        // Folds ASCII capitals only, so map.BLEND matches whatever the locale.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != want[i]) return false;
    }
    return true;
}

}  // namespace client::host_map
