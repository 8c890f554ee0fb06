// What combat asks of the statistics recorder.
#include "engine/scene/graph/graph.hpp"
#include "server/game_server.hpp"

namespace server {

std::optional<std::uint32_t> GameServer::stats_count_silent_aim_shot(PlayerId) { return std::nullopt; }

}  // namespace server
