/*
 * Turns the spectator mode into the local player, a followed remote player or nobody. The pointers
 * in the result lead into maps held by Game, so use it before those maps change and do not store
 * it.
 */
#include "client/game_hud/viewed_player.hpp"

namespace client::game_hud {

std::optional<ViewedPlayer> viewed_player(const client::game_struct::Game& game) {
    switch (game.spectator_mode) {
        case SpectatorMode::None: return ViewedPlayer{};
        case SpectatorMode::FollowPlayer: {
            if (!game.spectated_player_id) return std::nullopt;
            const auto it = game.remote_players.find(*game.spectated_player_id);
            if (it == game.remote_players.end()) return std::nullopt;
            // A missing economy entry does not fail the lookup.
            const auto eco = game.spectator_economy.find(*game.spectated_player_id);
            return ViewedPlayer{false, &it->second, eco == game.spectator_economy.end() ? nullptr : &eco->second};
        }
        case SpectatorMode::DeathCam:
        case SpectatorMode::FreeRoam: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace client::game_hud
