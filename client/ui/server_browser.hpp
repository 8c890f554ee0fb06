#pragma once
// The server browser's list, status words and keys, and the probes that
// learn each server's state.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/menu_types.hpp"

namespace client::game_struct {
class Game;
}

namespace client::server_browser {

inline constexpr std::string_view DEFAULT_PORT_SUFFIX = ":27015";
// Favourites and recent servers taken into the list and the probes.
inline constexpr std::size_t LISTED_PER_SOURCE = 10;
inline constexpr float PROBE_INTERVAL_S = 5.0f;
inline constexpr float STALE_AFTER_S = 6.0f;
// A reply's server name is cut to this many bytes.
inline constexpr std::size_t MAX_SERVER_NAME_BYTES = 64;
// Datagrams taken from the probe socket in one refresh at most.
inline constexpr std::size_t MAX_REPLIES_PER_REFRESH = 256;

// ":27015" appended to a text without ':'.
std::string normalize_address(std::string_view address);

// Favourites, official servers, recent servers (each once, by exact text),
// then those online moved ahead, order kept within both groups.
std::vector<std::string> build_server_list(const game_struct::Game& game);

// The browser's lines: title, notice, address field, one row per server,
// Back and the key hint.
std::vector<MenuLine> generate_server_browser_lines(const game_struct::Game& game);

// Control characters dropped, then cut to 64 bytes on a character boundary.
std::string clean_server_name(std::string_view name);

// The probe nonce of one target address for this run of the program.
std::uint64_t probe_nonce(std::string_view target);

// One refresh of the probes: the official list, a probe pass when due, and
// the replies waiting on the probe socket.
void run_probe_step(game_struct::Game& game);

}  // namespace client::server_browser
