#pragma once
// Log targets that the game's network and start-up files share.
#include <string_view>

namespace client {

inline constexpr std::string_view LOG_GAME_NET = "client::game_net";
inline constexpr std::string_view LOG_GAME_NET_CONN = "client::game_net_conn";
inline constexpr std::string_view LOG_GAME_INIT = "client::game_init";

}  // namespace client
