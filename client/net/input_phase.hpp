#pragma once
// Whether the server's ticks find this client's input in time.
#include <cstdint>

namespace client {

// The server takes a client's input as each of its ticks falls due. Ticks
// of both sides come at the same rate, so a client whose ticks land next to
// those instants keeps losing the race by a hair: the server has a tick
// without its input, then two inputs at once. Snapshots show that as a
// server tick that applied none of the client's ticks. Seen often enough,
// the client moves its own ticks half a tick earlier, away from the edge.
struct InputPhaseWatch {
    // Pairs of consecutive snapshots judged together (a second).
    static constexpr std::uint32_t WINDOW = 192;
    // Stalls within a window that move the ticks; fewer are the odd late
    // step, which moving would not cure.
    static constexpr std::uint32_t STALL_LIMIT = 3;
    // Pairs after a move that are not judged, so the new phase is judged on
    // its own snapshots only.
    static constexpr std::uint32_t SETTLE = 384;

    std::uint64_t last_server_tick = 0;
    std::uint64_t last_acked = 0;
    bool last_counted = false;
    std::uint32_t pairs = 0;
    std::uint32_t stalls = 0;
    std::uint32_t settle = 0;
    std::uint32_t moves = 0;
    // Stalls of the window that asked for the move not yet made.
    std::uint32_t owed_move_stalls = 0;

    // One snapshot of the own player: the server's tick, the client tick it
    // had applied last, and whether this client was sending input the server
    // takes (alive and playing). Returns whether the ticks should move.
    bool observe(std::uint64_t server_tick, std::uint64_t acked_client_tick, bool counted);
};

}  // namespace client
