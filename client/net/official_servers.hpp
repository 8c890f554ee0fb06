#pragma once
// The official server list: fetched once per run from the update service on
// a worker, kept as canonical socket-address texts, and asked whether the
// server in use is official (loopback always is).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/sync/channel.hpp"
#include "game/protocol/socket_addr.hpp"

namespace client {

// Touched only by the main thread.
struct OfficialServers {
    // Canonical socket-address texts, in file order, without duplicates.
    std::vector<std::string> addresses;
    std::optional<quarn::Receiver<std::vector<std::string>>> rx;
    bool requested = false;

    static constexpr std::chrono::milliseconds FETCH_TIME_LIMIT{5000};

    // Starts the one fetch of "<base>/servers.txt"; later calls do nothing.
    void start_fetch(std::string_view base_url, std::chrono::milliseconds time_limit = FETCH_TIME_LIMIT);
    // Takes a delivered list, if one waits; never blocks.
    void pump();
    bool is_official(std::string_view address) const;
};

std::string debug_string(const OfficialServers& s);

namespace official_servers {

inline constexpr std::string_view LOG_TARGET = "client::official_servers";

// A numeric socket address, else the system resolver's first answer.
std::optional<game::protocol::SocketAddr> resolve(std::string_view text);

// The entries of a servers.txt body: comments cut, lines trimmed, each
// resolved (a warning for one that does not), duplicates dropped.
std::vector<std::string> parse_list(std::string_view body);

// "<base without trailing slashes>/servers.txt".
std::string list_url(std::string_view base_url);

}  // namespace official_servers
}  // namespace client
