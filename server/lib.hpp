#pragma once
// The server's entry point. The host-map launcher calls server::run on a
// thread of its own; it returns only when the server could not start.
#include <expected>
#include <functional>
#include <memory>

#include "server/config.hpp"
#include "server/game_server.hpp"

namespace server {

// `started` is told once: when the socket is bound and the store open, or
// why the start failed, and run then returns. `serving`, when given, is
// called once the map is loaded, as the server starts taking datagrams.
void run(ServerConfig config, const std::function<void(const std::expected<void, StartUpError>&)>& started,
         const std::function<void()>& serving = {});

// Everything of start-up but the engine-log switch and the loop: builds the
// server and runs the steps up to the match settings. A socket that cannot
// be bound, or a store that cannot be opened, stops the program with
// "Failed to start server: " and the error.
std::unique_ptr<GameServer> start_server(const ServerConfig& config, const ServerEnv& env = {});

}  // namespace server
