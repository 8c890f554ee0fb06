#pragma once
// The server's entry point. The host-map launcher calls server::run on a
// thread of its own; it never returns.
#include <expected>
#include <memory>

#include "server/config.hpp"
#include "server/game_server.hpp"

namespace server {

[[noreturn]] void run(ServerConfig config);

// Everything of start-up but the engine-log switch and the loop: builds the
// server and runs the steps up to the match settings. A socket that cannot
// be bound stops the program with "Failed to start server: " and the error.
std::unique_ptr<GameServer> start_server(const ServerConfig& config, const ServerEnv& env = {});

}  // namespace server
