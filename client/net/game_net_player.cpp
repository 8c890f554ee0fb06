// Damage, deaths and respawns. The damage and death handlers and the remote
// respawn are filled by the combat presentation; the local respawn reset is
// the round start's too.
#include "client/core/game_struct.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

using messages::ServerMessage;

void Game::handle_player_damaged(const ServerMessage::PlayerDamaged&) {}

void Game::handle_player_died(const ServerMessage::PlayerDied&) {}

void Game::handle_player_respawned(const ServerMessage::PlayerRespawned&) {}

void Game::local_respawn_reset(glm::vec3 position, float yaw) {
    auto& s = player.state;
    s.position = position;
    s.velocity = glm::vec3(0.0f);
    s.health = game::Hp(game::Hp::NEW_PLAYER);
    s.pitch = 0.0f;
    s.crouch_progress = 0.0f;
    s.ground_time = 0.0f;
    s.air_jump_press_time = 1.0f;
    s.time_since_grounded = 1.0f;
    s.time_since_last_jump = 1.0f;
    s.air_feet_lift = 0.0f;
    s.is_grounded = false;
    s.is_crouching = false;
    s.was_grounded = false;
    s.jump_press_consumed = false;
    s.is_alive = true;
    s.wall_contact_normals.clear();
    s.yaw = yaw;
    // The best weapon carried; with only the knife, the next inventory
    // update draws again.
    auto& inv = player.weapons;
    const WeaponSlot best = inv.primary ? WeaponSlot::Primary : inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
    if (best != inv.current_slot) {
        inv.previous_slot = inv.current_slot;
        inv.current_slot = best;
        if (auto* drawn = inv.slot_weapon(best)) drawn->switch_cooldown = drawn->def().switch_time;
    }
    respawn_redraw_pending = best == WeaponSlot::Knife;
    // The old life's predictions would count the teleport as a misprediction.
    reset_local_prediction();
}

}  // namespace client::game_struct
