// Every change of a player's health: weapon, blast and fire damage between
// players, collisions, damage without an attacker and the leaving player,
// with one death sequence for all of them.
#include <algorithm>
#include <cmath>

#include "foundation/log/log.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;

constexpr float COMP_FRIENDLY_FIRE = 0.5f;
constexpr float CASUAL_FRIENDLY_FIRE = 0.0f;
constexpr std::uint32_t KILL_REWARD = 300;
// A quarter of a second at 192 ticks per second.
constexpr std::uint64_t HIT_REACT_TICKS = 48;
constexpr float DISCONNECT_KILL_DAMAGE = 9999.0f;

// Weapon ids and grenade types come back through the same number, and other causes give 0, so the
// result means something only next to the kill type it was taken from.
std::uint8_t weapon_id_of(const msg::KillType& kind) {
    if (const auto* w = std::get_if<msg::KillType::Weapon>(&kind)) return w->weapon_id;
    if (const auto* g = std::get_if<msg::KillType::Grenade>(&kind)) return g->grenade_type;
    return 0;
}

}  // namespace

// A player missing from the table counts as 0 health, so messages can be built without a separate
// check.
float GameServer::health_in_table(PlayerId player) const {
    const auto* p = game_state.get_player(player);
    return p ? static_cast<float>(p->health) : 0.0f;
}

// Damage with an attacker from weapons and the like. `damage_player` gives three answers: nothing
// means no damage was done and the method ends, false means the victim was hurt, true means it
// died. Only the last runs the death sequence.
void GameServer::apply_player_damage_and_check_kill(PlayerId attacker, PlayerId victim, float damage, msg::Hitbox hitbox,
                                                    msg::KillType kill_type, game::WorldVec direction, float impulse,
                                                    bool through_wall) {
    const auto* a = game_state.get_player(attacker);
    const auto* v = game_state.get_player(victim);
    // Damage to oneself is never reduced. Against a team mate 40 becomes 20, or 0 in Casual.
    if (attacker != victim && a && v && a->team == v->team) {
        damage *= match.rules.mode == game::GameMode::Casual ? CASUAL_FRIENDLY_FIRE : COMP_FRIENDLY_FIRE;
    }
    // Ends team hits in Casual here, before they reach the assist record or any message; a NaN is
    // stopped as well.
    if (!(damage > 0.0f)) return;
    record_assist_damage_event(victim, attacker, damage);
    const auto killed = game_state.damage_player(victim, attacker, damage);
    if (!killed) return;
    // Has to follow the damage, so that the simulated body takes over the new health from the
    // table.
    mirror_player_health_from_authoritative(victim);

    stats_maybe_open_match();
    // Needs both players still in the table. It gates the damage statistics, the wallbang count
    // and the reward, so team kills and self-kills get none of them.
    const bool enemies = attacker != victim && game_state.get_player(attacker) && game_state.get_player(victim) &&
                         game_state.get_player_team(attacker) != game_state.get_player_team(victim);
    if (enemies) stats_count_enemy_damage(attacker, victim, kill_type, damage, hitbox);

    const float health = health_in_table(victim);
    if (!*killed) {
        // Only a survivor gets the hit reaction; a player without a simulated body still gets the
        // message below.
        if (auto sp = server_players.find(victim); sp != server_players.end())
            sp->second.hit_react_end_tick = game_state.tick + HIT_REACT_TICKS;
        broadcast_message_with_reliability(ServerMessage::PlayerDamaged{victim, attacker, damage, health, false, hitbox});
        return;
    }
    broadcast_message_with_reliability(ServerMessage::PlayerDamaged{victim, attacker, damage, health, false, hitbox});
    // The statistics must read `kill_type` before it is moved into the death message further down.
    stats_note_death(victim, attacker, kill_type, weapon_id_of(kill_type));
    if (through_wall && enemies && std::holds_alternative<msg::KillType::Weapon>(kill_type))
        stats_count_wallbang_kill(attacker);
    AssistResult assists = resolve_assists_on_death(victim, attacker);
    broadcast_message_with_reliability(ServerMessage::PlayerDied{victim, game::Tick{game_state.tick}, attacker,
                                                                 std::move(kill_type), direction, impulse,
                                                                 std::move(assists.assists), assists.flash_assister});
    // Only a kill of an enemy pays: a self-kill or team-kill earns nothing.
    if (enemies) add_money_to_player_and_broadcast(attacker, KILL_REWARD, msg::MoneyReason::KillReward);
    // Comes after the death message, so the drops are sent out once the clients know of the death.
    drop_everything_on_death(victim);
}

// Unlike weapon damage this is not scaled between team mates and pays no reward. The `true` in the
// message marks a collision; Chest merely fills the hitbox field.
void GameServer::apply_player_collision_damage_one(PlayerId victim, PlayerId attacker, float damage,
                                                   game::WorldVec direction, float impulse) {
    if (!(damage > 0.0f)) return;
    record_assist_damage_event(victim, attacker, damage);
    const auto killed = game_state.damage_player(victim, attacker, damage);
    if (!killed) return;
    mirror_player_health_from_authoritative(victim);
    broadcast_message_with_reliability(
        ServerMessage::PlayerDamaged{victim, attacker, damage, health_in_table(victim), true, msg::Hitbox::Chest});
    // A survivor needs no more than the damage message.
    if (!*killed) return;
    stats_note_death(victim, attacker, msg::KillType::PlayerCollision{}, 0);
    AssistResult assists = resolve_assists_on_death(victim, attacker);
    broadcast_message_with_reliability(ServerMessage::PlayerDied{
        victim, game::Tick{game_state.tick}, attacker, msg::KillType::PlayerCollision{}, direction, impulse,
        std::move(assists.assists), assists.flash_assister});
    drop_everything_on_death(victim);
}

// The victim stands in as its own attacker for the health table and the assists, while the
// statistics and the death message name no killer.
void GameServer::apply_environmental_damage_and_check_death(PlayerId victim, float damage, msg::KillType kill_type) {
    const auto killed = game_state.damage_player(victim, victim, damage);
    if (!killed) return;
    mirror_player_health_from_authoritative(victim);
    broadcast_message_with_reliability(
        ServerMessage::PlayerDamaged{victim, victim, damage, health_in_table(victim), false, msg::Hitbox::Chest});
    if (!*killed) return;
    stats_note_death(victim, std::nullopt, kill_type, 0);
    // Others who hurt the victim earlier can still be looked up for assists, although nobody gets
    // the kill.
    AssistResult assists = resolve_assists_on_death(victim, victim);
    broadcast_message_with_reliability(ServerMessage::PlayerDied{victim, game::Tick{game_state.tick}, std::nullopt,
                                                                 std::move(kill_type), game::WorldVec{}, 0.0f,
                                                                 std::move(assists.assists), assists.flash_assister});
    drop_everything_on_death(victim);
}

// Leaving alive during the buy phase or the round counts as a death, with its messages and
// statistics. At other times, or when already dead, the player only drops what it carries.
void GameServer::apply_disconnect_kill_and_drop_carried(PlayerId player) {
    const auto* p = game_state.get_player(player);
    const bool in_round = match.phase == RoundState::BuyPhase || match.phase == RoundState::Playing;
    if (in_round && p && p->is_alive) {
        apply_environmental_damage_and_check_death(player, DISCONNECT_KILL_DAMAGE, msg::KillType::Disconnect{});
        // The death sequence has dropped everything already; going on would drop it a second time.
        return;
    }
    drop_everything_on_death(player);
}

// Shared by all deaths and by leavers. A leaver may have died earlier in the round, so each step
// has to cope with a player that has nothing left to drop or cancel.
void GameServer::drop_everything_on_death(PlayerId victim) {
    drop_live_cook_grenade_if_any(victim);
    drop_bomb_on_death_if_carrying(victim);
    drop_guns_on_death(victim);
    cancel_bomb_actions_of(victim);
}

}  // namespace server
