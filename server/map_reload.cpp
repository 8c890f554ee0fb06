// Switching the running server to another map: a new headless world and
// game-state table, every connected player carried over with fresh match
// counters, sessions closed and reopened, the new map identity, and every
// client sent back through the sign-on. Connections and ids survive.
#include <glm/gtc/quaternion.hpp>

#include <cmath>

#include "foundation/log/log.hpp"
#include "server/game_server.hpp"
#include "server/map_fingerprint.hpp"
#include "server/spawn_gen.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::Team;

constexpr std::string_view LOG_MAP_RELOAD = "server::voting";
constexpr float INITIAL_YAW = 3.1415927f;

bool on_a_team(Team t) { return t == Team::Red || t == Team::Blue; }

// The movement state of a player entering the new map; it keeps its team,
// which the ground-weapon pickup and the team rules read.
game::PlayerState fresh_movement_state(Team team) {
    game::PlayerState s;
    s.yaw = INITIAL_YAW;
    s.health = game::Hp(100.0f);
    s.respawn_timer = 0.0f;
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
    s.team = team;
    return s;
}

void reset_for_new_map(msg::NetworkPlayer& p) {
    const bool playing = on_a_team(p.team);
    p.health = playing ? 100.0f : 0.0f;
    p.is_alive = playing;
    // Deadlines counted in the old table's ticks would hold for as long as
    // the old map ran, since the new table counts from 0.
    p.reload_end_tick = game::Tick{0};
    p.throw_end_tick = game::Tick{0};
    p.knife_attack_end_tick = game::Tick{0};
    p.hit_react_end_tick = game::Tick{0};
}

}  // namespace

void GameServer::reload_map(const std::string& next_map) {
    quarn::log::info(LOG_MAP_RELOAD, "Loading new map: {}", next_map);
    stats_abandon_open_match();

    const std::string display = stats_recorder::map_display_name(next_map);
    for (const auto& [id, client] : clients) {
        stats.event(stats::stats_event::SessionEnd{client.client_id, stats::SessionEndReason::MapChange});
        stats.event(stats::stats_event::SessionStart{client.client_id, display});
    }

    // Ordnance and ground weapons leave with their bodies while the old
    // scene still holds them.
    clear_round_ordnance();
    clear_ground_weapons();

    quarn::Scene next_scene = quarn::Scene::create();
    next_scene.graph.physics().time_ray_casts = false;
    game::LoadedMapHandles next_handles = game::scene_loader::load_map_into(next_scene, *resources, next_map);
    game::game_state::GameState next_state = game::game_state::GameState::new_with_map(next_map);
    auto carried = std::move(game_state.players);
    game_state.players.clear();

    glass = game::GlassRegistry::from_loaded_handles(next_handles);
    scene = std::move(next_scene);
    map_handles = std::move(next_handles);
    game_state = std::move(next_state);
    map_path = next_map;
    scene.update(quarn::GraphUpdateSwitches{});
    spawn_gen::regenerate_pools(scene.graph, game_state, team_size, map_path);
    rigs = make_character_rigs(resources);
    rigs->prepare_spare_rigs(scene, team_size);
    scene.update(quarn::GraphUpdateSwitches{});
    spawn_gen::prepare_spawn_queries(scene.graph, game_state);
    previous_pos_frame.reset();

    for (auto& [id, p] : carried) {
        reset_for_new_map(p);
        reset_match_counters(p, match.rules.per_round_money);
        game_state.players.insert_or_assign(id, std::move(p));
    }
    clear_all_assist_state();
    for (auto& [id, sp] : server_players) {
        const auto* record = game_state.get_player(id);
        sp.state = fresh_movement_state(record ? record->team : Team::Spectator);
        sp.input_queue.clear();
        sp.pose_history.clear();
        sp.reload_end_tick = 0;
        sp.reload_end_client_tick = 0;
        sp.reload_weapon = 0;
        sp.throw_end_tick = 0;
        sp.knife_attack_end_tick = 0;
        sp.hit_react_end_tick = 0;
    }

    ordnance.bomb = msg::BombState{};
    ordnance.bomb_carrier.reset();
    ordnance.bomb_carrier_team.reset();
    ordnance.plant_lock.reset();
    ordnance.defuse_lock.reset();
    ordnance.active_blast.reset();
    round_purchases.clear();
    // Leavers held for their return start the new map's match as those
    // carried over do.
    for (auto& [client_id, s] : stash) {
        s.score = 0.0f;
        s.kills = s.deaths = s.assists = s.flash_assists = 0;
    }
    reset_stashed_economy(match.rules.per_round_money, true);
    forget_match_report_counts();

    const Fingerprint fingerprint = fingerprint_map(map_path);
    map_size = fingerprint.size;
    map_sha256 = fingerprint.sha256;

    for (auto& [id, client] : clients) {
        auto* record = game_state.get_player(id);
        const Team team = record ? record->team : Team::Spectator;
        const SpawnPoint spawn = pick_spawn(team);
        if (record) {
            record->position = spawn.position;
            record->rotation = glm::quat(std::cos(spawn.yaw / 2.0f), 0.0f, std::sin(spawn.yaw / 2.0f), 0.0f);
        }
        if (auto sp = server_players.find(id); sp != server_players.end()) {
            sp->second.state.position = spawn.position;
            sp->second.state.yaw = spawn.yaw;
        }
        auto accept = NetworkSocket::serialize_message(ServerMessage(ServerMessage::ConnectAccepted{
            id, team, spawn.position, spawn.yaw, map_path, client.ranks, client.career, ranked}));
        client.reload_accept.reset();
        if (accept) {
            outbox.send(*accept, client.addr);
            client.reload_accept = Client::ReloadAccept{std::move(*accept), client.addr, clock_->now()};
        } else {
            quarn::log::warn(LOG_MAP_RELOAD, "Failed to encode ConnectAccepted for player {}: {}", id, accept.error());
        }
        outbox.send_message(ServerMessage(map_info()), client.addr);
        client.stage = ClientStage::Loading;
    }

    for (PlayerId id : std::exchange(match.ready_set, {}))
        broadcast_message_with_reliability(ServerMessage::PlayerReady{id, false});
    for (PlayerId id : std::exchange(match.short_start_consents, {}))
        broadcast_message_with_reliability(ServerMessage::ShortStartConsent{id, false});
    quarn::log::info(LOG_MAP_RELOAD, "Map loaded: {}", map_path);
}

}  // namespace server
