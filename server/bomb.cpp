// Planting and defusing as held actions, the timer of the planted bomb, its
// explosion and the blast front that decides the round.
#include <glm/geometric.hpp>

#include <cmath>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/names.hpp"
#include "game/scene_util.hpp"
#include "game/time_units.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::Team;

constexpr std::string_view LOG_BOMB = "server::ordnance";
// Seconds a plant or defuse lock outlives its last request. The client has to keep repeating the
// request within this time while the key is held.
constexpr float KEEP_ALIVE = 0.2f;
// Metres, measured from where the action began and not from the previous request, so slow creeping
// adds up.
constexpr float MAX_DRIFT = 0.5f;
constexpr float PLANT_SECS = 2.0f;
constexpr float DEFUSE_SECS = 5.0f;
constexpr float BOMB_TIMER = 35.0f;
constexpr float STATE_SEND_INTERVAL = 0.5f;
constexpr std::uint32_t BOMB_REWARD = 300;
constexpr float BLAST_RADIUS = 25.0f;
constexpr float BLAST_GROWTH_SECS = 0.5f;
// Later than BLAST_GROWTH_SECS, so the front has reached its full radius before the round is
// decided.
constexpr float BLAST_DECIDES_AFTER = 0.6f;
constexpr float BLAST_DAMAGE = 1000.0f;
constexpr float BLAST_IMPULSE = 35.0f;
constexpr float BLAST_GLASS_IMPULSE = 12.0f;
constexpr float BLAST_PUSH = 40.0f;

// Height is left out, so only movement across the ground counts as drift.
float horizontal_distance(glm::vec3 a, glm::vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

// Handles one request of a held plant. The first takes the lock and later ones renew it; progress
// itself grows only in step_plant_in_progress, so sending requests faster doesn't plant faster.
void GameServer::initiate_bomb_planting(PlayerId player) {
    auto& bomb = ordnance.bomb;
    // A plant outside a live round would explode into a round result with no round to decide.
    if (bomb.planted || match.phase != RoundState::Playing) return;
    const auto* row = game_state.get_player(player);
    const auto sp = server_players.find(player);
    if (!row || !row->is_alive || row->team == Team::Spectator || ordnance.bomb_carrier != player ||
        sp == server_players.end() || !sp->second.state.is_crouching) {
        return;
    }
    // Attackers plant in the other team's zone; the half-time swap turns that round.
    const bool red_zone = (row->team == Team::Blue) != match.sides_swapped;
    // With sides not swapped, Blue gets the red zone and Red the blue one. After the swap, Blue
    // gives true != true, so the blue zone, and Red gets the red zone.
    const auto zone = red_zone ? map_handles.bomb_zone_red_collider : map_handles.bomb_zone_blue_collider;
    if (!game::scene_util::check_if_position_on_zone_collider(scene.graph, row->position, zone)) {
        quarn::log::warn(LOG_BOMB, "Player {} tried to plant outside their bomb zone", player);
        return;
    }
    auto& lock = ordnance.plant_lock;
    if (!lock) {
        lock = BombActionLock{player, row->position, KEEP_ALIVE};
        bomb.planter_id = player;
        return;
    }
    if (horizontal_distance(lock->position, row->position) > MAX_DRIFT) {
        quarn::log::info(LOG_BOMB, "Player {} drifted past plant lock \u2014 cancelling plant", player);
        lock.reset();
        bomb.planter_id.reset();
        bomb.plant_progress = 0.0f;
        broadcast_bomb_state_reliable();
        return;
    }
    lock->keep_alive = KEEP_ALIVE;
}

// Works like the plant request, with step_planted_bomb adding the progress. The team that planted
// is turned away, and the player must be crouching, near enough to the bomb and turned to it as
// is_within_defuse_geometry judges.
void GameServer::initiate_bomb_defusal(PlayerId player) {
    auto& bomb = ordnance.bomb;
    if (!bomb.planted || match.phase != RoundState::Playing) return;
    const auto* row = game_state.get_player(player);
    const auto sp = server_players.find(player);
    if (!row || !row->is_alive || (bomb.planted_by_team && row->team == *bomb.planted_by_team) ||
        sp == server_players.end() || !sp->second.state.is_crouching) {
        return;
    }
    if (!msg::is_within_defuse_geometry(row->position, sp->second.state.yaw, bomb.position)) return;
    auto& lock = ordnance.defuse_lock;
    if (!lock) {
        lock = BombActionLock{player, row->position, KEEP_ALIVE};
        bomb.defuser_id = player;
        return;
    }
    // One player defuses at a time.
    if (lock->player != player) return;
    if (horizontal_distance(lock->position, row->position) > MAX_DRIFT) {
        quarn::log::info(LOG_BOMB, "Player {} drifted past defuse lock \u2014 cancelling defuse", player);
        lock.reset();
        bomb.defuser_id.reset();
        bomb.defuse_progress = 0.0f;
        broadcast_bomb_state_reliable();
        return;
    }
    lock->keep_alive = KEEP_ALIVE;
}

// Does nothing unless this player holds the lock, so callers needn't check first. The id comes by
// value, which lets callers pass lock->player although the lock is destroyed here.
void GameServer::cancel_bomb_planting(PlayerId player) {
    if (!ordnance.plant_lock || ordnance.plant_lock->player != player) return;
    ordnance.plant_lock.reset();
    ordnance.bomb.planter_id.reset();
    ordnance.bomb.plant_progress = 0.0f;
    broadcast_bomb_state_reliable();
}

void GameServer::cancel_bomb_defusal(PlayerId player) {
    if (!ordnance.defuse_lock || ordnance.defuse_lock->player != player) return;
    ordnance.defuse_lock.reset();
    ordnance.bomb.defuser_id.reset();
    ordnance.bomb.defuse_progress = 0.0f;
    broadcast_bomb_state_reliable();
}

// At most the locks held by this player are released; another player's action goes on.
void GameServer::cancel_bomb_actions_of(PlayerId player) {
    cancel_bomb_planting(player);
    cancel_bomb_defusal(player);
}

// Runs once per tick. A plant completed in this call starts its countdown on the next tick, while
// a bomb that explodes here gets its first blast step in the same call, because the blast is
// checked last.
void GameServer::update_bomb() {
    if (ordnance.bomb.planted) {
        step_planted_bomb();
    } else if (ordnance.plant_lock) {
        step_plant_in_progress();
    }
    if (ordnance.active_blast) step_blast_front();
}

// The defuse is settled before the countdown, so a defuse that completes on the tick the timer
// would run out still wins.
void GameServer::step_planted_bomb() {
    auto& bomb = ordnance.bomb;
    if (auto& lock = ordnance.defuse_lock) {
        lock->keep_alive -= DT;
        if (lock->keep_alive <= 0.0f) {
            // A lapsed defuse loses all its progress, and the bomb's timer below still advances on
            // this tick.
            cancel_bomb_defusal(lock->player);
        } else {
            bomb.defuse_progress += DT;
            if (bomb.defuse_progress < DEFUSE_SECS) {
                broadcast_message_to_all_clients(ServerMessage::BombStateUpdate{game::Tick{game_state.tick}, bomb});
            } else {
                // Copied out because the lock is reset before the reward and the round result need
                // the id.
                const PlayerId defuser = lock->player;
                quarn::log::info(LOG_BOMB, "Bomb defused by player {}", defuser);
                stats_maybe_open_match();
                stats_note_bomb_defused(defuser);
                broadcast_message_with_reliability(ServerMessage::BombDefused{game::Tick{game_state.tick}, defuser});
                lock.reset();
                // Clears planted and the timer along with the defuse fields. The return below then
                // keeps the countdown from running on this fresh state.
                bomb = msg::BombState{};
                add_money_to_player_and_broadcast(defuser, BOMB_REWARD, msg::MoneyReason::BombDefuse);
                const auto* row = game_state.get_player(defuser);
                finalize_round_win_and_broadcast(row ? row->team : Team::Spectator, msg::RoundEndReason::BombDefused, 1);
                return;
            }
        }
    }
    // Without a defuse the clients get the timer only every half second; the per-tick updates
    // during a defuse don't restart this interval.
    ordnance.state_broadcast_timer += DT;
    bomb.timer -= DT;
    if (ordnance.state_broadcast_timer >= STATE_SEND_INTERVAL) {
        ordnance.state_broadcast_timer = 0.0f;
        broadcast_message_to_all_clients(ServerMessage::BombStateUpdate{game::Tick{game_state.tick}, bomb});
    }
    if (bomb.timer <= 0.0f) explode_bomb();
}

// Ends in one of three ways each tick: the lock lapses and progress is dropped, progress grows and
// is sent out, or two seconds are reached and the bomb becomes planted.
void GameServer::step_plant_in_progress() {
    auto& bomb = ordnance.bomb;
    auto& lock = ordnance.plant_lock;
    lock->keep_alive -= DT;
    // A plant running on past the end of the live round lapses with it.
    if (lock->keep_alive <= 0.0f || match.phase != RoundState::Playing) {
        cancel_bomb_planting(lock->player);
        return;
    }
    bomb.plant_progress += DT;
    if (bomb.plant_progress < PLANT_SECS) {
        broadcast_message_to_all_clients(ServerMessage::BombStateUpdate{game::Tick{game_state.tick}, bomb});
        return;
    }
    // Taken before lock.reset(), since the statistics, the messages and the reward below still
    // need the planter.
    const PlayerId planter = lock->player;
    const auto* row = game_state.get_player(planter);
    const Team team = row ? row->team : Team::Spectator;
    bomb.planted = true;
    // The bomb lies where the plant began, which can be up to MAX_DRIFT from where the planter now
    // stands. It must be read before the lock is reset.
    bomb.position = lock->position;
    lock.reset();
    bomb.planted_by_team = team;
    bomb.timer = BOMB_TIMER;
    bomb.plant_progress = 0.0f;
    bomb.planter_id.reset();
    quarn::log::info(LOG_BOMB, "Bomb planted by {} team at [{}, {}, {}]", game::player::name(team),
                     bomb.position.x, bomb.position.y, bomb.position.z);
    stats_maybe_open_match();
    stats_note_bomb_planted(planter);
    broadcast_message_with_reliability(
        ServerMessage::BombPlanted{game::Tick{game_state.tick}, bomb.position, planter, team});
    // Cleared before the broadcast, which reads the carrier from ordnance. The inventory entry is
    // a separate record and has to be removed as well.
    ordnance.bomb_carrier.reset();
    broadcast_bomb_carrier_update();
    if (auto sp = server_players.find(planter); sp != server_players.end()) {
        sp->second.inventory.remove_bomb();
        broadcast_inventory_update(planter);
    }
    broadcast_message_to_all_clients(ServerMessage::BombStateUpdate{game::Tick{game_state.tick}, bomb});
    add_money_to_player_and_broadcast(planter, BOMB_REWARD, msg::MoneyReason::BombPlant);
}

// Turns the planted bomb into an active blast. Glass, dropped weapons and grenades are hit at once
// over the full radius; players are left to the growing front, and the round stays undecided until
// that front has run its time.
void GameServer::explode_bomb() {
    quarn::log::info(LOG_BOMB, "Bomb exploded!");
    const auto& bomb = ordnance.bomb;
    // The winner is taken from this team later, so a bomb without one stops the server here.
    if (!bomb.planted_by_team) quarn::stop("bomb exploded with no planted_by_team set \u2014 rule broken in plant flow");
    const Team team = *bomb.planted_by_team;
    if (team == Team::Spectator)
        quarn::stop("side_of(Spectator, _) \u2014 Spectator has no per-half role; filter out before calling");
    // One round is one point, whichever side planted.
    const glm::vec3 at = bomb.position;
    // Starts with nobody struck and zero elapsed time. The blast carries its own position, points
    // and team because the bomb state is wiped at the end of this function.
    ordnance.active_blast = BombBlast{{}, game::WorldPos(at), 0.0f, 1, team};
    broadcast_message_with_reliability(ServerMessage::BombExploded{game::Tick{game_state.tick}, game::WorldPos(at)});
    shatter_glass_in_blast_radius(at, BLAST_RADIUS, BLAST_GLASS_IMPULSE, static_cast<std::uint32_t>(game_state.tick));
    apply_blast_to_dropped_weapons(at, BLAST_RADIUS, BLAST_PUSH);
    apply_blast_to_grenades(at, BLAST_RADIUS, BLAST_PUSH);
    ordnance.bomb = msg::BombState{};
}

// Advances the front by one tick, strikes the living players it has newly reached and, after
// BLAST_DECIDES_AFTER, gives the round to the planting team.
void GameServer::step_blast_front() {
    if (!ordnance.active_blast) quarn::stop("active_blast is Some here by the outer let-else");
    BombBlast& blast = *ordnance.active_blast;
    blast.elapsed += DT;
    // Fast at first, then slowing: about 11.4 m after 0.01 s, 18.1 m after 0.1 s and 25 m at 0.5
    // s, where the power term reaches 1 and joins the constant radius without a jump.
    const float r = blast.elapsed <= 0.0f                ? 0.0f
                    : blast.elapsed < BLAST_GROWTH_SECS ? BLAST_RADIUS * std::pow(2.0f * blast.elapsed, 0.2f)
                                                         : BLAST_RADIUS;
    const glm::vec3 centre = blast.position;
    // Players are collected first and damaged afterwards, so the death handling doesn't run while
    // the player table is being iterated.
    std::vector<std::pair<PlayerId, glm::vec3>> reached;
    for (const auto& [id, row] : game_state.players) {
        if (!row.is_alive || blast.struck.contains(id)) continue;
        const glm::vec3 offset = glm::vec3(row.position) - centre;
        const float dist = glm::length(offset);
        if (!(dist < r)) continue;
        // Each player is struck once per blast; without this the damage would repeat on every tick
        // spent inside the front.
        blast.struck.insert(id);
        // The floor avoids dividing by zero for a player exactly on the bomb. The upward part is
        // at least 0.6, so an offset of (10, 0, 0) gives (1, 0.6, 0), which isn't normalised
        // again.
        const float m = std::max(dist, 0.001f);
        reached.emplace_back(id, glm::vec3(offset.x / m, std::max(offset.y / m, 0.6f), offset.z / m));
    }
    for (const auto& [id, direction] : reached) {
        // An empty result skips the player, false means damaged but alive, and true means killed.
        // The victim is passed as its own attacker, as the bomb has no player behind it.
        const auto killed = game_state.damage_player(id, id, BLAST_DAMAGE);
        if (!killed) continue;
        mirror_player_health_from_authoritative(id);
        broadcast_message_with_reliability(
            ServerMessage::PlayerDamaged{id, id, BLAST_DAMAGE, health_in_table(id), false, msg::Hitbox::Chest});
        if (!*killed) continue;
        quarn::log::info(LOG_BOMB, "Player {} killed by bomb blast front (r={:.1f}m)", id, r);
        // The death is recorded and announced without a killer, so the planter isn't named in
        // either.
        stats_note_death(id, std::nullopt, msg::KillType::Bomb{}, 0);
        AssistResult assists = resolve_assists_on_death(id, id);
        broadcast_message_with_reliability(ServerMessage::PlayerDied{
            id, game::Tick{game_state.tick}, std::nullopt, msg::KillType::Bomb{}, game::WorldVec(direction),
            BLAST_IMPULSE, std::move(assists.assists), assists.flash_assister});
        drop_live_cook_grenade_if_any(id);
        drop_bomb_on_death_if_carrying(id);
        drop_guns_on_death(id);
    }
    if (blast.elapsed < BLAST_DECIDES_AFTER) return;
    // Winner and points are copied because blast refers into active_blast, which the reset
    // destroys. Resetting also keeps the next tick from deciding the round again.
    const Team winner = blast.planted_by_team;
    const std::uint32_t points = blast.points;
    ordnance.active_blast.reset();
    finalize_round_win_and_broadcast(winner, msg::RoundEndReason::BombExploded, points);
}

}  // namespace server
