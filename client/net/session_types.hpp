#pragma once
// Records of the net session kept in the client record.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec3.hpp>

namespace client {

// The server this process hosts: its loopback address, and whether it has
// its map loaded and answers (set by its own thread).
struct HostedServer {
    std::string address;
    std::shared_ptr<const std::atomic<bool>> serving;
};

// A player's statistics taken at round start.
struct RoundStatSnapshot {
    std::uint32_t kills = 0;
    std::uint32_t assists = 0;
    std::uint32_t deaths = 0;
    float score = 0.0f;
};

enum class GamePhase : std::uint8_t { Warmup, BuyPhase, Playing, RoundEnd, MatchEnd };

// A server-acknowledged state waiting for reconciliation.
struct PendingReconcile {
    // The client tick the server simulated last.
    std::uint64_t acked_tick = 0;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
};

enum class CombatEventType : std::uint8_t { Hit, Received, Kill, Death };

// A hit the client dealt or took, a kill or a death.
struct CombatEvent {
    float game_time = 0.0f;
    CombatEventType event_type = CombatEventType::Hit;
    std::string other_player;
    std::string weapon;
    float damage = 0.0f;
    std::string hit_zone;
};

}  // namespace client
