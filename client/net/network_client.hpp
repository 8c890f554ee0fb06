#pragma once
// The client's connection to a game server. Copies share everything but the
// server address; the last holder of the shared parts says goodbye.
#include <memory>
#include <string>

namespace client {

// Socket, last-receive time, statistics, event counter, pending resends and
// the optional network simulator.
struct NetworkClientShared;

struct NetworkClient {
    std::shared_ptr<NetworkClientShared> shared;
    std::string server_address;
};

}  // namespace client
