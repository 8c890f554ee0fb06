// One server tick of 1/192 s, its steps in their order. Timers move by one
// step per tick; only the sign-on resend, the time-outs and the budget
// refill read the clock. A timed-out client leaves as a disconnecting one
// does, stash and session end included.
#include <chrono>
#include <utility>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "game/time_units.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {

namespace {

constexpr std::string_view LOG_TICK = "server::dispatch";
constexpr std::chrono::seconds SIGN_ON_RESEND_INTERVAL{1};
// A playing client sends input every frame: 5 s of silence is a dead link.
constexpr std::chrono::seconds PLAYING_SILENCE_LIMIT{5};
// A client signing on is heard at least every 0.5 s (keep-alives while its
// map loads, then ClientReady repeats); the margin covers a client whose
// frames stall while it builds its map.
constexpr std::chrono::seconds JOINING_SILENCE_LIMIT{45};
// A caller that never answered its accept. A live one whose accept was lost
// repeats its Connect every 0.25 s and is admitted again, with the accept
// sent again, within 3 s (one admission a second per address, at most 2 s of
// store patience): 10 s is three such rounds lost in a row.
constexpr std::chrono::seconds HALF_OPEN_SILENCE_LIMIT{10};
constexpr float WARMUP_RESPAWN_DELAY = 1.5f;
constexpr std::uint32_t WARMUP_MONEY = 16000;
constexpr float MATCH_STATE_INTERVAL = 1.0f;

namespace msg = game::protocol::messages;
using game::Team;

}  // namespace

void GameServer::execute_game_server_tick() {
    if (game_state.tick == ~std::uint64_t{0}) quarn::stop("server tick counter overflow");
    game_state.tick += 1;
    resend_sign_on();
    time_out_silent_clients();
    count_down_team_switches();
    update_match_flow();
    start_pending_map_vote();
    update_pending_match_void();
    update_map_vote();
    advance_chat_vote();
    respawn_in_warmup();
    refill_rate_tokens();
    process_resend_queue();
    age_flash_records();
    tick_fire_zones();
    execute_physics_simulation_for_all_players();
    if (match.phase == RoundState::Playing && stats_recorder.match_open && game_state.tick % 4 == 0) stats_aim_tick();
    if (match.phase != RoundState::BuyPhase) resolve_player_collisions();
    update_scene();
    // Models that nothing holds any more, above all the map before the last
    // reload, leave the hub after a while instead of staying for good.
    if (resources) resources->state()->update(DT);
    apply_character_pass();
    record_lag_compensation_poses();
    age_cooks();
    update_grenades();
    update_dropped_bomb();
    update_dropped_weapons();
    auto_pickup_dropped_weapons();
    update_bomb();
    send_snapshot();
    send_spectator_economy();
    send_periodic_match_state();
}

void GameServer::resend_sign_on() {
    const quarn::Instant now = clock_->now();
    if (!(now > last_signon_resend) || now - last_signon_resend < SIGN_ON_RESEND_INTERVAL) return;
    last_signon_resend = now;
    const ServerMessage tick = ServerMessage::ServerTick{game::Tick{game_state.tick}};
    for (auto& [id, client] : clients) {
        resend_reload_accept(client, now);
        if (client.stage == ClientStage::Playing) continue;
        outbox.send_message(tick, client.addr);
        if (client.stage == ClientStage::Loading) outbox.send_message(ServerMessage(map_info()), client.addr);
    }
}

void GameServer::resend_reload_accept(Client& client, quarn::Instant now) {
    auto& pending = client.reload_accept;
    if (!pending) return;
    // Done once the client proved the new map or connected again (with an
    // accept of its own); given up when a joining client would time out.
    if (client.stage != ClientStage::Loading || client.addr != pending->addr ||
        quarn::elapsed_since(pending->sent_at, now) > JOINING_SILENCE_LIMIT) {
        pending.reset();
        return;
    }
    outbox.send(pending->bytes, client.addr);
}

void GameServer::time_out_silent_clients() {
    const quarn::Instant now = clock_->now();
    struct Silent {
        PlayerId id;
        bool half_open = false;
    };
    std::vector<Silent> silent;
    for (const auto& [id, client] : clients) {
        const bool half_open = client.stage == ClientStage::Loading && !client.answered;
        const std::chrono::nanoseconds limit = half_open                               ? HALF_OPEN_SILENCE_LIMIT
                                               : client.stage == ClientStage::Playing ? PLAYING_SILENCE_LIMIT
                                                                                       : JOINING_SILENCE_LIMIT;
        if (now > client.last_heard && now - client.last_heard > limit) silent.push_back({id, half_open});
    }
    for (const auto& [id, half_open] : silent) {
        if (const auto* p = game_state.get_player(id)) {
            quarn::log::info(LOG_TICK, "Player {} ({}) timed out", p->name, id);
        }
        remove_departed_player(id, msg::LeaveReason::TimedOut, !half_open);
    }
    if (!silent.empty()) reevaluate_kick_votes();
}

void GameServer::count_down_team_switches() {
    for (auto it = team_switch_cooldowns.begin(); it != team_switch_cooldowns.end();) {
        it->second -= DT;
        it = it->second <= 0.0f ? team_switch_cooldowns.erase(it) : std::next(it);
    }
}

void GameServer::respawn_in_warmup() {
    auto& timers = match.warmup_respawn_timers;
    if (match.phase != RoundState::Warmup) {
        timers.clear();
        return;
    }
    // Only players on a team come back: a spectator or an observer revived
    // at a spawn would leave its camera for a body it cannot move.
    for (const auto& [id, p] : game_state.players)
        if (!p.is_alive && p.team != Team::Spectator) timers.try_emplace(id, WARMUP_RESPAWN_DELAY);
    std::vector<PlayerId> due;
    for (auto it = timers.begin(); it != timers.end();) {
        it->second -= DT;
        if (it->second > 0.0f) {
            ++it;
            continue;
        }
        due.push_back(it->first);
        it = timers.erase(it);
    }
    for (PlayerId id : due) {
        auto* p = game_state.get_player(id);
        if (!p || p->team == Team::Spectator) continue;
        const SpawnPoint spawn = pick_spawn(p->team);
        p->position = spawn.position;
        p->rotation = glm::quat(std::cos(spawn.yaw / 2.0f), 0.0f, std::sin(spawn.yaw / 2.0f), 0.0f);
        p->health = 100.0f;
        p->is_alive = true;
        p->last_killer_id.reset();
        p->last_kill_type = msg::KillType::Unknown{};
        p->money = WARMUP_MONEY;
        p->velocity = game::WorldVec{};
        if (auto sp = server_players.find(id); sp != server_players.end()) {
            auto& body = sp->second.state;
            body.position = spawn.position;
            body.yaw = spawn.yaw;
            body.health = game::Hp(100.0f);
            body.velocity = game::WorldVec{};
            body.is_alive = true;
            sp->second.inventory = initial_loadout();
            sp->second.inventory.money = WARMUP_MONEY;
        }
        reset_player_round_state(id);
        broadcast_message_with_reliability(
            ServerMessage::PlayerRespawned{id, game::Tick{game_state.tick}, spawn.position, spawn.yaw});
        broadcast_inventory_update(id);
        broadcast_money_update(id, WARMUP_MONEY, 0, msg::MoneyReason::KillReward);
    }
}

void GameServer::update_scene() {
    const auto started = std::chrono::steady_clock::now();
    scene.update(quarn::GraphUpdateSwitches{});
    graph_update_nanoseconds += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
}

void GameServer::send_snapshot() {
    auto& snapshot = std::get<ServerMessage::GameState>(snapshot_message);
    snapshot.players.clear();
    for (const auto& [id, p] : game_state.players) snapshot.players.push_back(p);
    snapshot.tick = game::Tick{game_state.tick};
    // The previous frame's buffers become this tick's frame after it is sent.
    msg::PosFrame frame;
    if (previous_pos_frame) {
        snapshot.pos_frames.resize(1);
        std::swap(snapshot.pos_frames[0], *previous_pos_frame);
        frame = std::move(*previous_pos_frame);
    } else {
        snapshot.pos_frames.clear();
    }
    snapshot.grenades = collect_in_flight_grenades();
    snapshot.glass_panes.clear();
    for (std::size_t i = 0; i < glass.panes.size(); ++i)
        snapshot.glass_panes.push_back(msg::GlassPaneBaseline{static_cast<std::uint16_t>(i), !glass.panes[i].alive});
    snapshot.dropped_weapons = collect_dropped_weapons();

    frame.tick = snapshot.tick;
    frame.poses.clear();
    for (const auto& p : snapshot.players)
        frame.poses.push_back(msg::PoseEntry{p.id, p.position, p.rotation, p.velocity, p.intent_x, p.intent_z});
    broadcast_message_to_all_clients(snapshot_message);
    previous_pos_frame = std::move(frame);
}

void GameServer::send_spectator_economy() {
    std::vector<SocketAddr> watchers;
    for (const auto& [id, client] : clients) {
        if (client.stage != ClientStage::Playing) continue;
        const auto* p = game_state.get_player(id);
        if (!p || p->team == Team::Spectator) watchers.push_back(client.addr);
    }
    if (watchers.empty()) return;

    ServerMessage::SpectatorEconomy economy;
    for (const auto& [id, p] : game_state.players) {
        const auto sp = server_players.find(id);
        if (sp == server_players.end()) continue;
        const auto& inv = sp->second.inventory;
        using game::weapon::WeaponType;
        auto count = [&](WeaponType kind) { return static_cast<std::uint8_t>(inv.count_of_type(kind)); };
        economy.entries.push_back(msg::SpectatorEconomyEntry{
            id, p.money, inv.carried_weight_kg(), inv.weight_speed_multiplier(), count(WeaponType::Flashbang),
            count(WeaponType::Smoke), count(WeaponType::Molotov), count(WeaponType::HE)});
    }
    const auto bytes = NetworkSocket::serialize_message(ServerMessage(std::move(economy)));
    if (!bytes) return;
    for (const auto& addr : watchers) outbox.send(*bytes, addr);
}

void GameServer::send_periodic_match_state() {
    match.match_state_accum += DT;
    // A new phase goes out in the tick it starts: the clients' freezes and
    // banner clocks follow it, and a second's wait shows the old one.
    const std::pair now{match.phase, match.round_number};
    const bool changed = now != std::exchange(match.match_state_told, now);
    if (changed) broadcast_message_to_all_clients(ServerMessage(build_match_state()));
    if (match.match_state_accum < MATCH_STATE_INTERVAL) return;
    match.match_state_accum = 0.0f;
    if (!changed) broadcast_message_to_all_clients(ServerMessage(build_match_state()));
}

}  // namespace server
