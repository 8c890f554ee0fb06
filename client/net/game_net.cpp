// The per-frame intake of server messages: reliable envelopes unwrapped and
// de-duplicated, every message routed to its handler, and the small session
// handlers (connection accepted, map info, server tick, ping reply, cvars).
#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "client/core/game_init.hpp"
#include "client/core/game_struct.hpp"
#include "client/net/log_targets.hpp"
#include "client/net/map_path_check.hpp"
#include "client/net/session_ticks.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/log_text.hpp"
#include "game/time_units.hpp"
#include "game/tuning.hpp"
#include "stats/wall_clock.hpp"

namespace client::game_struct {

namespace {
// A ServerTick this far below the newest tick heard is worth a line; a
// little below is the join's last resend arriving late.
constexpr std::uint64_t kStaleTickGap = 192;
// How far past the pace of the server's clock a snapshot's tick may run:
// ticks never outpace real time on the server, so this only absorbs delivery.
constexpr double kTickLeadSlackSeconds = 10.0;
constexpr std::size_t kPingHistory = 30;

using messages::ServerMessage;

// Whether a snapshot's tick is one the server can have reached by now, given
// the newest snapshot heard and when; one beyond it would leave every later
// real snapshot looking stale.
bool tick_within_reach(std::uint64_t t, const std::optional<std::tuple<quarn::Instant, std::uint64_t>>& last,
                       quarn::Instant now) {
    if (!last) return true;
    const auto [t0_instant, t0] = *last;
    if (t <= t0) return true;
    const double elapsed = now > t0_instant ? std::chrono::duration<double>(now - t0_instant).count() : 0.0;
    return double(t - t0) <= (elapsed + kTickLeadSlackSeconds) * double(game::time_units::TICKS_PER_SECOND);
}
}  // namespace

void Game::receive_and_process_server_messages() {
    if (!network) return;
    for (ServerMessage& received : network->receive_all()) {
        // A handler may end the connection; what is left of the batch is
        // still applied, as the server sent it before.
        if (auto* envelope = std::get_if<ServerMessage::Reliable>(&received)) {
            if (!game_init::accept_reliable_seq(seen_event_ids, envelope->seq)) continue;
            if (std::holds_alternative<ServerMessage::Reliable>(*envelope->inner)) {
                quarn::log::warn(LOG_GAME_NET, "Dropped a reliable envelope nested in another (seq {})", envelope->seq);
                continue;
            }
            dispatch_server_message(std::move(*envelope->inner));
            continue;
        }
        dispatch_server_message(std::move(received));
    }
}

void Game::dispatch_server_message(ServerMessage&& message) {
    using M = ServerMessage;
    std::visit(
        [&]<class T>(T& m) {
            if constexpr (std::is_same_v<T, M::ConnectAccepted>) handle_connect_accepted(m);
            else if constexpr (std::is_same_v<T, M::CareerWeapons>) handle_career_weapons(std::move(m.weapons));
            else if constexpr (std::is_same_v<T, M::MapInfo>) handle_map_info(m);
            else if constexpr (std::is_same_v<T, M::ServerTick>) handle_server_tick(m.tick);
            else if constexpr (std::is_same_v<T, M::BaselineSnapshot>)
                quarn::log::debug(LOG_GAME_NET, "BaselineSnapshot in Playing state ignored (post-promotion stale send)");
            else if constexpr (std::is_same_v<T, M::CvarUpdate>) game::tuning::client_apply(m.name, m.value);
            else if constexpr (std::is_same_v<T, M::ConnectRejected>) handle_connect_rejected(m.reason);
            else if constexpr (std::is_same_v<T, M::Pong>) handle_pong(m);
            else if constexpr (std::is_same_v<T, M::GameState>) {
                // Until the baseline there is no tick to judge one by (a map
                // reload's batch goes on after its ConnectAccepted), and one
                // taken would set the pace for the new session. A menu open
                // over the match is no reason: the world goes on behind it.
                if (signing_on(game_state)) {
                    quarn::log::warn(LOG_GAME_NET, "Dropped a GameState of tick {}: no baseline yet", m.tick.value);
                    return;
                }
                if (!tick_within_reach(m.tick.value, last_snapshot_recv, services.clock->now())) {
                    quarn::log::warn(LOG_GAME_NET, "Dropped a GameState of tick {}: the newest heard is {}", m.tick.value,
                                     std::get<1>(*last_snapshot_recv));
                    return;
                }
                handle_game_state(std::move(m.players), m.tick, std::move(m.pos_frames), std::move(m.grenades),
                                  std::move(m.glass_panes), std::move(m.dropped_weapons));
            } else if constexpr (std::is_same_v<T, M::SpectatorEconomy>) handle_spectator_economy(m.entries);
            else if constexpr (std::is_same_v<T, M::PlayerJoined>) handle_player_joined(m);
            else if constexpr (std::is_same_v<T, M::PlayerLeft>) handle_player_left(m.player_id, m.reason);
            else if constexpr (std::is_same_v<T, M::ReportStatus>) handle_report_status(m.target, m.report_mask);
            else if constexpr (std::is_same_v<T, M::KickVoteTally>) handle_kick_vote_tally(m.target, m.votes, m.needed);
            else if constexpr (std::is_same_v<T, M::PlayerDamaged>) handle_player_damaged(m);
            else if constexpr (std::is_same_v<T, M::PlayerDied>) handle_player_died(m);
            else if constexpr (std::is_same_v<T, M::PlayerRespawned>) handle_player_respawned(m);
            else if constexpr (std::is_same_v<T, M::WeaponFired>) handle_weapon_fired(m);
            else if constexpr (std::is_same_v<T, M::WeaponDropped>) handle_weapon_dropped(m);
            else if constexpr (std::is_same_v<T, M::WeaponPickedUp>) handle_weapon_picked_up(m);
            else if constexpr (std::is_same_v<T, M::PlayerSound>) handle_player_sound(m);
            else if constexpr (std::is_same_v<T, M::Chat>) handle_chat(m);
            else if constexpr (std::is_same_v<T, M::MatchState>) handle_match_state(m);
            else if constexpr (std::is_same_v<T, M::RoundStarted>) handle_round_started(m);
            else if constexpr (std::is_same_v<T, M::RoundEnded>) handle_round_ended(m);
            else if constexpr (std::is_same_v<T, M::HalfTime>) handle_half_time(m.sides_swapped);
            else if constexpr (std::is_same_v<T, M::OvertimeStarted>) handle_overtime_started(m.first_to);
            else if constexpr (std::is_same_v<T, M::MatchEnded>) handle_match_ended(m);
            else if constexpr (std::is_same_v<T, M::MatchStats>) handle_match_stats(std::move(m.lines));
            else if constexpr (std::is_same_v<T, M::BanAnnounce>) handle_ban_announce(m);
            else if constexpr (std::is_same_v<T, M::PlayerReady>) handle_player_ready(m.player_id, m.ready);
            else if constexpr (std::is_same_v<T, M::ShortStartConsent>) handle_short_start_consent(m.player_id, m.consent);
            else if constexpr (std::is_same_v<T, M::GrenadeThrown>) handle_grenade_thrown(m);
            else if constexpr (std::is_same_v<T, M::CookedGrenadeDropped>) handle_cooked_grenade_dropped(m);
            else if constexpr (std::is_same_v<T, M::GrenadeDetonated>) handle_grenade_detonated(m);
            else if constexpr (std::is_same_v<T, M::PlayerFlashed>) handle_player_flashed(m);
            else if constexpr (std::is_same_v<T, M::BombStateUpdate>) handle_bomb_state_update(m.tick, m.bomb);
            else if constexpr (std::is_same_v<T, M::BombPlanted>) handle_bomb_planted(m);
            else if constexpr (std::is_same_v<T, M::BombDefused>) handle_bomb_defused(m);
            else if constexpr (std::is_same_v<T, M::BombExploded>) handle_bomb_exploded(m);
            else if constexpr (std::is_same_v<T, M::BombCarrierUpdate>) handle_bomb_carrier_update(m.carrier, m.carrier_team);
            else if constexpr (std::is_same_v<T, M::BombThrown>) handle_bomb_thrown(m);
            else if constexpr (std::is_same_v<T, M::BombPickedUp>) handle_bomb_picked_up(m);
            else if constexpr (std::is_same_v<T, M::GlassBreak>) handle_glass_break(m);
            else if constexpr (std::is_same_v<T, M::MoneyUpdate>) handle_money_update(m.player_id, m.money, m.delta, m.reason);
            else if constexpr (std::is_same_v<T, M::MapVoteStarted>) handle_map_vote_started(std::move(m.maps), m.seconds);
            else if constexpr (std::is_same_v<T, M::MapVoteCounts>) handle_map_vote_counts(std::move(m.counts));
            else if constexpr (std::is_same_v<T, M::MapVoteResult>) handle_map_vote_result(m.map);
            else if constexpr (std::is_same_v<T, M::InventoryUpdate>)
                handle_inventory_update(m.player_id, m.tick, m.inventory, m.refundable);
            else if constexpr (std::is_same_v<T, M::Reliable>)
                quarn::log::warn(LOG_GAME_NET, "Dropped a reliable envelope nested in another (seq {})", m.seq);
            else if constexpr (std::is_same_v<T, M::VoiceFrame>) handle_voice_frame(m.speaker, m.channel, m.seq, m.data);
            else static_assert(sizeof(T) == 0, "a server message without a handler");
        },
        static_cast<messages::ServerMessageBase&>(message));
}

void Game::handle_connect_accepted(const ServerMessage::ConnectAccepted& m) {
    quarn::log::info(LOG_GAME_NET, "Connected! Player ID: {}, Team: {}, Map: {}, Ranked: {}", m.player_id,
                     game::player::name(m.team), quarn::text::log_text(m.map), m.ranked);
    // Only a plain file under data/maps/ is ever loaded.
    auto map = map_path_check::checked_map_path(m.map);
    if (!map) {
        quarn::log::error(LOG_GAME_NET, "Server named an unusable map: {}", map.error());
        handle_connect_rejected(fmt::format("Server named an unusable map: {}", map.error()));
        return;
    }
    my_player_id = m.player_id;
    local_team = m.team;
    if (observer) {
        director_auto = true;
        director_dwell_timer = DIRECTOR_DWELL_SECONDS;
        spectated_player_id = director_pick_target();
        spectator_mode = spectated_player_id ? SpectatorMode::FollowPlayer : SpectatorMode::FreeRoam;
    }
    persist_connect_snapshot(m.ranks, m.career, m.ranked);
    player.state.position = m.spawn_position;
    player.state.yaw = m.spawn_yaw;
    if (test_player) {
        record_event(*test_player, test_event::Connected{});
        record_event(*test_player, test_event::LocalTeamChanged{m.team});
        if (test_player->scenario && !test_player->scenario->name.empty())
            chat_messages.insert(chat_messages.begin(),
                                 {std::string(), fmt::format("Scenario: {}", test_player->scenario->name), 9999.0f});
    }
    // The server sends it in play only for a map reload, which restarts its
    // tick: even the same map starts a fresh map session.
    reset_map_session(*map);
}

void Game::reset_map_session(std::string map) {
    quarn::log::info(LOG_GAME_NET, "Server changed map: {} -> {}", current_map_path.value_or("?"), map);
    map_loaded = false;
    current_map_path.reset();
    pending_map_path = std::move(map);
    pending_map_load.reset();
    server_map_sha256.reset();
    map_load_completed_at.reset();
    client_ready_sent = false;
    forget_session_ticks(*this);
    is_ready = false;
    match_recap_active = false;
    match_recap_timer = 0.0f;
    // Keys let go while the map loads reach no handler: what was held would
    // stay held on the new map.
    reset_held_input();
    game_state = GameState::LoadingMap;
}

void forget_session_ticks(Game& g) {
    g.latest_server_tick = 0;
    g.my_last_snapshot_tick = 0;
    g.remote_interp_floor_tick = 0;
    g.last_bomb_state_tick = Tick{};
    g.last_remote_render_tick = 0.0;
    g.remote_player_last_tick.clear();
    g.last_life_event_ticks.clear();
    g.interp_tracks.clear();
    g.remote_anim_states.clear();
    g.peer_money.clear();
    g.last_inventory_ticks.clear();
    g.peer_ready.clear();
    g.pending_reconcile.reset();
    g.smoothed_render_clock.reset();
    g.last_snapshot_recv.reset();
}

// Map name and tick are the sign-on's business.
void Game::handle_map_info(const ServerMessage::MapInfo& m) { server_map_sha256 = m.sha256; }

void Game::handle_server_tick(game::Tick tick) {
    // Only the server's reload message reloads the map; a tick alone says
    // nothing in play, nor behind a menu.
    if (signing_on(game_state)) return;
    if (tick.value >= latest_server_tick || latest_server_tick - tick.value <= kStaleTickGap) return;
    quarn::log::warn(LOG_GAME_NET, "Ignored a ServerTick that went back from {} to {}", latest_server_tick, tick.value);
}

void Game::handle_pong(const ServerMessage::Pong& m) {
    if (m.echo == 0) return;
    const auto since_epoch = services.wall_clock->now().time_since_epoch();
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    const std::uint64_t now = now_ms > 0 ? std::uint64_t(now_ms) : 0;
    const std::uint64_t sample = now > m.echo ? now - m.echo : 0;
    const std::uint32_t saturated = std::uint32_t(std::min<std::uint64_t>(sample, UINT32_MAX));
    current_ping_ms =
        current_ping_ms == 0 ? saturated
                             : std::uint32_t(std::min<std::uint64_t>((4 * std::uint64_t(current_ping_ms) + sample) / 5,
                                                                     UINT32_MAX));
    ping_history.push_back(saturated);
    while (ping_history.size() > kPingHistory) ping_history.pop_front();
}

}  // namespace client::game_struct
