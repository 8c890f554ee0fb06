// Until the voice chat exists: muting only flips the stored override.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::toggle_player_mute(PlayerId player) {
    const auto id = peer_client_ids.find(player);
    if (id == peer_client_ids.end()) return;
    PlayerVoiceOverride& entry = settings.voice_player_overrides[id->second];
    entry.muted = !entry.muted;
    (void)settings.save();
}

}  // namespace client::game_struct
