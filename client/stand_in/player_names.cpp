// Until the roster exists: a player's name is the last one heard, else its id.
#include <fmt/core.h>

#include "client/core/game_struct.hpp"

namespace client::game_struct {

std::string Game::resolve_player_name(PlayerId player) const {
    if (auto it = name_cache.find(player); it != name_cache.end()) return it->second;
    return fmt::format("Player {}", player.value);
}

}  // namespace client::game_struct
