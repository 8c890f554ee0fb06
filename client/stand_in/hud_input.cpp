// Until the scoreboard exists: no scoreboard row is hit.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

std::optional<PlayerId> Game::scoreboard_hit_test() const { return std::nullopt; }

}  // namespace client::game_struct
