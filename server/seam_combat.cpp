// Minimal stand-ins until combat lands.
// Damage applied to the game-state table and mirrored, then PlayerDamaged and,
// on a death, PlayerDied; no assists, statistics, rewards or drops.
#include "server/game_server.hpp"

namespace server {

namespace {
namespace msg = game::protocol::messages;
}

// The steps run in a fixed order: damage the authoritative record, mirror it, announce the hit,
// then announce the death if there was one.
void GameServer::apply_player_collision_damage_one(PlayerId victim, PlayerId attacker, float damage,
                                                   game::WorldVec direction, float impulse) {
    // Written as a negated comparison so that a NaN damage is turned away along with zero and
    // negative amounts.
    if (!(damage > 0.0f)) return;
    const auto killed = game_state.damage_player(victim, attacker, damage);
    // An empty result ends the call with nothing mirrored or sent. A held value tells whether the
    // hit killed.
    if (!killed) return;
    mirror_player_health_from_authoritative(victim);
    const auto* p = game_state.get_player(victim);
    broadcast_message_with_reliability(
        ServerMessage::PlayerDamaged{victim, attacker, damage, p ? p->health : 0.0f, true, msg::Hitbox::Chest});
    if (!*killed) return;
    broadcast_message_with_reliability(ServerMessage::PlayerDied{
        victim, game::Tick{game_state.tick}, attacker, msg::KillType::PlayerCollision{}, direction, impulse, {}, {}});
}

void GameServer::apply_environmental_damage_and_check_death(PlayerId victim, float damage,
                                                            const msg::KillType& kill_type) {
    // The victim stands as its own attacker here, while the death message below names no killer.
    const auto killed = game_state.damage_player(victim, victim, damage);
    if (!killed) return;
    mirror_player_health_from_authoritative(victim);
    const auto* p = game_state.get_player(victim);
    broadcast_message_with_reliability(
        ServerMessage::PlayerDamaged{victim, victim, damage, p ? p->health : 0.0f, false, msg::Hitbox::Chest});
    if (!*killed) return;
    // The broadcast copies killer and kill type into the victim's record first, so the empty
    // killer also replaces whoever was stored there before.
    broadcast_message_with_reliability(ServerMessage::PlayerDied{
        victim, game::Tick{game_state.tick}, std::nullopt, kill_type, game::WorldVec{}, 0.0f, {}, {}});
}

void GameServer::apply_disconnect_kill_and_drop_carried(PlayerId player) {
    const bool live = match.phase == RoundState::BuyPhase || match.phase == RoundState::Playing;
    const auto* p = game_state.get_player(player);
    // Going through the ordinary damage path gets the death mirrored and announced like any other.
    // A player already dead, or a match in another phase, causes no messages.
    if (live && p && p->is_alive) apply_environmental_damage_and_check_death(player, 9999.0f, msg::KillType::Disconnect{});
}

void GameServer::clear_all_assist_state() {}
void GameServer::clear_assist_state_for(PlayerId) {}

}  // namespace server
