// Moving a player between Red and Blue: the request rules of competitive and
// casual play, and the move itself, which kills a living player and, outside
// the live part of a round, puts it at once on a spawn of its new team.
#include <cmath>

#include "foundation/log/log.hpp"
#include "server/game_server.hpp"

namespace server {

namespace {

constexpr std::string_view LOG_TEAM_CHANGE = "server::dispatch";
constexpr float SWITCH_COOLDOWN_SECS = 10.0f;
constexpr float SWITCH_KILL_DAMAGE = 9999.0f;

namespace msg = game::protocol::messages;
using game::Team;

// Decides two things: when competitive play allows a switch, and when the moved player respawns at
// once. The buy phase is not among these phases.
bool between_rounds(RoundState phase) {
    return phase == RoundState::Warmup || phase == RoundState::RoundEnd || phase == RoundState::MatchEnd;
}

}  // namespace

void GameServer::handle_change_team(PlayerId player, Team team) {
    if (game_state.get_player_team(player) == Team::Spectator) return;
    if (match.rules.mode == game::GameMode::Comp) {
        // With a warmup length of zero the phase is not checked, and a switch is allowed at any
        // time.
        if (match.rules.warmup_secs > 0.0f && !between_rounds(match.phase)) {
            send_server_chat_to_player(player, "Team switching is disabled during live rounds (comp mode).");
            return;
        }
        apply_team_change(player, team);
        return;
    }
    if (auto cooldown = team_switch_cooldowns.find(player);
        cooldown != team_switch_cooldowns.end() && cooldown->second > 0.0f) {
        // Rounded up, so 3.2 s left reads as 4s and a running cooldown never shows as 0s.
        send_server_chat_to_player(player, fmt::format("Team switch on cooldown ({:.0f}s).", std::ceil(cooldown->second)));
        return;
    }
    // Only a completed move starts the cooldown; asking for the team one is already on costs
    // nothing.
    if (apply_team_change(player, team)) team_switch_cooldowns[player] = SWITCH_COOLDOWN_SECS;
}

bool GameServer::apply_team_change(PlayerId player, Team team) {
    auto* p = game_state.get_player(player);
    if (team == Team::Spectator || !p || p->team == team) return false;
    quarn::log::info(LOG_TEAM_CHANGE, "Player {} ({}) switched team {} -> {}", p->name, player,
                     game::player::name(p->team), game::player::name(team));
    // Read before the kill below, so that the respawn decision rests on the phase in which the
    // switch was made, even if the death changes it.
    const RoundState phase = match.phase;
    // The team is held in the game state and in the server's player state. Both change before the
    // kill, so the death is handled with the player already on its new team.
    p->team = team;
    auto sp = server_players.find(player);
    if (sp != server_players.end()) sp->second.state.team = team;
    if (p->is_alive) apply_environmental_damage_and_check_death(player, SWITCH_KILL_DAMAGE, msg::KillType::TeamSwitch{});

    if (between_rounds(phase)) {
        const SpawnPoint spawn = pick_spawn(team);
        // Looked up again, as is the server player below, because the damage call in between may
        // have changed the tables.
        if ((p = game_state.get_player(player))) {
            p->position = spawn.position;
            p->health = 100.0f;
            p->is_alive = true;
            p->last_killer_id.reset();
            p->last_kill_type = msg::KillType::Unknown{};
        }
        if ((sp = server_players.find(player)) != server_players.end()) {
            auto& state = sp->second.state;
            state.position = spawn.position;
            state.yaw = spawn.yaw;
            state.velocity = game::WorldVec{};
            state.health = game::Hp(100.0f);
            state.is_alive = true;
            state.was_grounded = false;
        }
        // A grenade being cooked and the assist records belong to the life that just ended.
        ordnance.cooks.erase(player);
        clear_assist_state_for(player);
        broadcast_message_with_reliability(
            ServerMessage::PlayerRespawned{player, game::Tick{game_state.tick}, spawn.position, spawn.yaw});
    }
    // Runs for every completed move, respawned or not, because the team counts have changed either
    // way.
    on_roster_changed();
    reevaluate_kick_votes();
    return true;
}

}  // namespace server
