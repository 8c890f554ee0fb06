#pragma once
// The player whose readouts the HUD shows this frame, by spectator mode.
#include <optional>

#include "client/core/game_struct.hpp"

namespace client::game_hud {

struct ViewedPlayer {
    // The local predicted player; otherwise the followed remote record.
    bool local = true;
    const game::protocol::messages::NetworkPlayer* remote = nullptr;
    // The followed player's economy entry; none when missing (and for the
    // local player).
    const game::protocol::messages::SpectatorEconomyEntry* economy = nullptr;
};

// None in DeathCam and FreeRoam, and in FollowPlayer without a target found.
std::optional<ViewedPlayer> viewed_player(const client::game_struct::Game& game);

}  // namespace client::game_hud
