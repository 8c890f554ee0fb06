/*
 * Compares each snapshot with the one before it, counts stalls over a window of pairs and reports
 * when the client's ticks should move.
 */
#include "client/net/input_phase.hpp"

namespace client {

bool InputPhaseWatch::observe(std::uint64_t server_tick, std::uint64_t acked_client_tick, bool counted) {
    const bool pair = counted && last_counted && last_acked != 0 && server_tick == last_server_tick + 1;
    const bool stalled = pair && acked_client_tick == last_acked;
    last_server_tick = server_tick;
    last_acked = acked_client_tick;
    last_counted = counted;
    if (!pair) return false;
    // After a move, 384 pairs pass unjudged and 192 fill the next window, so the next move comes
    // 576 pairs later at the earliest.
    if (settle > 0) {
        --settle;
        return false;
    }
    ++pairs;
    if (stalled) ++stalls;
    if (pairs < WINDOW) return false;
    const bool move = stalls >= STALL_LIMIT;
    if (move) {
        owed_move_stalls = stalls;
        settle = SETTLE;
        ++moves;
    }
    pairs = 0;
    stalls = 0;
    return move;
}

}  // namespace client
