// The handlers the dispatcher runs itself: chat, tunables, ready-up, ping,
// sounds, voice, the map confirmation with its baseline and map-vote picks.
// The other handlers of the routing table belong to grenades, buying, the
// bomb and weapons on the ground, and until those are built each takes its
// message and changes nothing.
#include <netinet/in.h>

#include <algorithm>
#include <cmath>

#include "foundation/log/log.hpp"
#include "game/protocol/names.hpp"
#include "game/tuning.hpp"
#include "server/game_server.hpp"

namespace server {

namespace {

// Applies client requests that intake has unwrapped and, for most of them, matched to a player.
// The usual course is to return early when the player may not act, then change match, vote or
// client state, then send, so that what goes out already shows the change. Ready-up, short-start
// consent and the baseline all take their match summary from build_match_state. The map
// confirmation moves a client from Loading to BaselineSent; queue_input_batch in intake.cpp later
// makes it Playing, after which a repeated confirmation with the right hash does nothing.
constexpr std::string_view LOG_HANDLERS = "server::dispatch";
// Counted in characters, not bytes: 256 characters of valid UTF-8 can take up to 1024 bytes.
constexpr std::size_t CHAT_CHARS = 256;
// In bytes. A larger frame is dropped whole, never cut.
constexpr std::size_t VOICE_FRAME_LIMIT = 400;
// Compared with a squared distance, which spares the square root: 64 means 8 units between speaker
// and ear.
constexpr float VOICE_RANGE_SQUARED = 64.0f;
// More 20 ms voice frames than a connection can lose in a row and stay up.
constexpr std::uint32_t VOICE_SEQ_MAX_JUMP = 1500;

namespace msg = game::protocol::messages;
using game::Team;

// An id without a player record counts as not on a team, so callers may go on to use the record
// without a null check of their own once this returns true.
bool on_a_team(const game::game_state::GameState& state, PlayerId player) {
    const auto* p = state.get_player(player);
    return p && (p->team == Team::Red || p->team == Team::Blue);
}

// The first `limit` Unicode scalar values of UTF-8 text.
std::string cut_to_chars(std::string text, std::size_t limit) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls on the
    // lead byte of the first character too many, so no character is split: with a limit of 1, "aé"
    // (three bytes) is cut at index 1 and leaves "a".
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == limit) {
            text.resize(i);
            break;
        }
        ++count;
    }
    return text;
}

// The host's own client and its bots send from this machine.
bool is_loopback(const SocketAddr& addr) {
    if (addr.is_ipv4()) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr.native());
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (addr.is_ipv6()) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr.native());
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        // A dual-stack socket reports an IPv4 peer as ::ffff:a.b.c.d. The IPv4 part sits in bytes
        // 12 to 15, so byte 12 is the one that must be 127.
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

}  // namespace

// Counts connected clients on Red or Blue. Spectators are left out, and so are players that have
// no entry in clients.
std::uint32_t GameServer::participating_client_count() const {
    return static_cast<std::uint32_t>(
        std::count_if(clients.begin(), clients.end(), [&](const auto& c) { return on_a_team(game_state, c.first); }));
}

// Copies the current values, so a handler must change the ready or consent set before calling
// this, or the counts it sends are stale.
msg::MatchState GameServer::build_match_state() const {
    msg::MatchState s;
    s.round_state = match.phase;
    s.round_number = match.round_number;
    s.red_score = match.red_score;
    s.blue_score = match.blue_score;
    s.phase_time_left = match.phase_timer;
    s.ready_players = static_cast<std::uint32_t>(match.ready_set.size());
    s.total_players = participating_client_count();
    s.team_size = static_cast<std::uint32_t>(team_size);
    s.sides_swapped = match.sides_swapped;
    s.round_attacker_team = match.round_attacker;
    s.is_overtime = match.overtime;
    s.ot_red_wins = match.red_overtime_wins;
    s.ot_blue_wins = match.blue_overtime_wins;
    s.mode = match.rules.mode;
    s.consent_players = static_cast<std::uint32_t>(match.short_start_consents.size());
    s.unranked_match = match.unranked_match;
    s.mr_rounds = match.rules.mr_rounds;
    return s;
}

void GameServer::handle_chat(PlayerId player, std::string text, bool team_only) {
    if (!on_a_team(game_state, player)) return;
    text = cut_to_chars(std::move(text), CHAT_CHARS);
    // An empty text has no front() to read, so it is tested first. Commands leave here: they are
    // neither shown as chat nor counted by the moderation below.
    if (!text.empty() && text.front() == '/') return handle_admin_command(player, text);
    // Both checks must run before the text is moved into the message; afterwards there is nothing
    // left to inspect.
    const bool slur = chat_moderation::contains_hard_slur(text);
    const bool link = chat_moderation::contains_link(text);
    const auto& sender = *game_state.get_player(player);
    ServerMessage line = ServerMessage::Chat{player, sender.name, std::move(text), team_only};
    if (team_only) {
        const Team team = sender.team;
        for (const auto& [id, p] : game_state.players)
            if (p.team == team) send_message_to_player_with_reliability(id, line);
    } else {
        broadcast_message_with_reliability(std::move(line));
    }
    // The line has already gone out by now; strikes act on the sender, not on the message. A
    // strike call that returns true ends the handling, so the later counters are not touched for
    // that line.
    if (slur && note_chat_slur_strike(player)) return;
    if (link && note_chat_link_strike(player)) return;
    note_chat_message_flood(player);
}

void GameServer::handle_set_cvar(PlayerId player, std::string name, float value) {
    // Tunables are the host's: only its own client and bots may change them.
    const auto client = clients.find(player);
    // This comes before the name is looked at, so a remote sender gets the same refusal for known
    // and unknown names.
    if (client == clients.end() || !is_loopback(client->second.addr)) {
        quarn::log::warn(LOG_HANDLERS, "player {} set cvar '{}' from a remote address \u2014 rejected", player,
                         log_text(name));
        return;
    }
    if (name == "sv_developer") {
        quarn::log::warn(LOG_HANDLERS, "player {} tried to set sv_developer via console \u2014 server-owned, ignored",
                         player);
        return;
    }
    // Yields either the value now in force or the reason for refusal. Clients are sent that
    // returned value rather than the requested one, so they follow the server even where the two
    // differ.
    auto applied = game::tuning::server_apply(name, value);
    if (!applied) {
        switch (applied.error()) {
            case game::tuning::TunableApplyError::UnknownTunable:
                quarn::log::warn(LOG_HANDLERS, "player {} set unknown cvar '{}'", player, log_text(name));
                break;
            case game::tuning::TunableApplyError::DeveloperLocked:
                quarn::log::warn(LOG_HANDLERS, "player {} set dev cvar '{}' but sv_developer is 0 \u2014 rejected",
                                 player, log_text(name));
                break;
            case game::tuning::TunableApplyError::NotANumber:
                quarn::log::warn(LOG_HANDLERS, "player {} set cvar '{}' to a value that is not a number \u2014 rejected",
                                 player, log_text(name));
                break;
        }
        return;
    }
    quarn::log::info(LOG_HANDLERS, "cvar '{}' = {} (set by player {})", name, *applied, player);
    broadcast_message_with_reliability(ServerMessage::CvarUpdate{std::move(name), *applied});
}

void GameServer::handle_set_ready(PlayerId player, bool ready) {
    if (!on_a_team(game_state, player)) return;
    // Keyed by player, so saying "ready" twice still counts once in ready_players. Both messages
    // below go out even when nothing changed.
    if (ready) match.ready_set.insert(player);
    else match.ready_set.erase(player);
    broadcast_message_with_reliability(ServerMessage::PlayerReady{player, ready});
    broadcast_message_to_all_clients(ServerMessage(build_match_state()));
    quarn::log::info(LOG_HANDLERS, "Player {} is {}", player, ready ? "ready" : "not ready");
}

void GameServer::handle_short_start_consent(PlayerId player, bool consent) {
    if (!on_a_team(game_state, player)) return;
    // Kept apart from ready_set: consenting does not make a player ready, and withdrawing consent
    // does not undo readiness.
    if (consent) match.short_start_consents.insert(player);
    else match.short_start_consents.erase(player);
    broadcast_message_with_reliability(ServerMessage::ShortStartConsent{player, consent});
    broadcast_message_to_all_clients(ServerMessage(build_match_state()));
    quarn::log::info(LOG_HANDLERS, "Player {} {} a short (unranked) start", player, consent ? "accepts" : "withdraws");
}

// Answers senders without a player too, since the reply needs nothing but the address. The echo
// goes back unchanged. The ping shown for a player is the figure its client reported, not one
// measured here.
void GameServer::handle_ping(const SocketAddr& from, std::uint64_t echo, std::uint16_t ping_ms) {
    ServerMessage::Pong pong{static_cast<std::uint8_t>(clients.size()), static_cast<std::uint8_t>(2 * team_size),
                             server_name, echo};
    outbox.send_message(ServerMessage(std::move(pong)), from);
    if (auto player = get_player_id_by_addr(clients, from)) {
        if (auto* p = game_state.get_player(*player)) p->ping_ms = ping_ms;
    }
}

void GameServer::handle_play_sound(PlayerId player, msg::PlayerSoundType sound) {
    const auto sp = server_players.find(player);
    if (sp == server_players.end()) return;
    // The position comes from the server's own state, so the client chooses the sound but not
    // where it is heard.
    broadcast_message_to_all_except_player(player, ServerMessage::PlayerSound{player, sound, sp->second.state.position});
}

// Relays one voice frame, choosing a channel for each listener separately. Teammates always get
// the team channel. In casual, everyone on a team does during warmup or when the speaker is dead.
// Otherwise a living speaker outside warmup reaches opponents by proximity, and whoever gets no
// channel gets no frame.
void GameServer::handle_voice_frame(PlayerId player, std::uint32_t seq, std::vector<std::uint8_t> data) {
    if (data.size() > VOICE_FRAME_LIMIT) return;
    const auto* speaker = game_state.get_player(player);
    if (!speaker || speaker->team == Team::Spectator) return;
    // A number that runs backward or leaps ahead would make every listener's
    // jitter buffer conceal up to it.
    if (auto talker = clients.find(player); talker != clients.end()) {
        Client& c = talker->second;
        // The unsigned difference read as signed survives wrap-around: from 4294967290 to 4 is a
        // step of 10, while from 100 to 99 is -1 and is dropped. The first frame has nothing to
        // compare with and passes, as does a repeated number.
        const auto step = c.voice_seq ? std::int64_t(std::int32_t(seq - *c.voice_seq)) : 0;
        if (step < 0 || step > std::int64_t{VOICE_SEQ_MAX_JUMP}) {
            // Logged once per client, or a stream of bad frames would fill the log. A dropped
            // frame leaves voice_seq alone, so later frames are still measured from the last
            // accepted one.
            if (!c.voice_jump_logged) {
                quarn::log::warn(LOG_HANDLERS, "player {} voice frames dropped: sequence jumped from {} to {}", player,
                                 *c.voice_seq, seq);
                c.voice_jump_logged = true;
            }
            return;
        }
        c.voice_seq = seq;
    }
    const bool casual = match.rules.mode == game::GameMode::Casual;
    const bool warmup = match.phase == RoundState::Warmup;

    for (const auto& [id, client] : clients) {
        if (id == player) continue;
        const auto* listener = game_state.get_player(id);
        if (!listener || listener->team == Team::Spectator) continue;

        std::optional<msg::VoiceChannel> channel;
        if (listener->team == speaker->team || (casual && (warmup || !speaker->is_alive))) {
            channel = msg::VoiceChannel::Team{};
        } else if (!warmup && speaker->is_alive) {
            // The point the listener hears from. The living hear from their own position; the dead
            // hear through a living teammate they follow or, in casual only, from their free
            // camera. Without such a point there is no proximity voice.
            std::optional<game::WorldPos> ear;
            if (listener->is_alive) {
                ear = listener->position;
            } else if (auto sp = server_players.find(id); sp != server_players.end() && sp->second.spectate) {
                if (auto* follow = std::get_if<SpectateTarget::FollowPlayer>(&*sp->second.spectate)) {
                    const auto* target = game_state.get_player(follow->player);
                    if (target && target->is_alive && target->team == listener->team) ear = target->position;
                } else if (casual) {
                    ear = std::get<SpectateTarget::FreeRoam>(*sp->second.spectate).position;
                }
            }
            const glm::vec3 d = ear ? glm::vec3(*ear) - glm::vec3(speaker->position) : glm::vec3(0.0f);
            // The test of ear is essential: without an ear, d is zero and would pass as being
            // right beside the speaker.
            if (ear && glm::dot(d, d) <= VOICE_RANGE_SQUARED) channel = msg::VoiceChannel::Spatial{speaker->position};
        }
        if (!channel) continue;
        send_message_to_player(id, ServerMessage::VoiceFrame{player, std::move(*channel), seq, data});
    }
}

// Checks the client's map and answers with the full state of the match. A first confirmation also
// introduces the player and its peers to each other; a retry before the first input only gets the
// baseline again.
void GameServer::handle_client_ready(std::optional<PlayerId> sender, const SocketAddr& from,
                                     const std::array<std::uint8_t, 32>& map_sha256_of_client) {
    if (!sender) {
        if (auto note = warning_note(std::nullopt)) {
            quarn::log::warn(LOG_HANDLERS, "ClientReady from unknown addr {}; ignoring{}", from, *note);
        }
        return;
    }
    const PlayerId player = *sender;
    // Tested before the stage, so a wrong hash ends the connection even for a client already
    // playing. The rejection is sent before the cleanup removes the player.
    if (map_sha256_of_client != map_sha256) {
        std::string reason = fmt::format("Map content mismatch: server has sha256 {}, client has {}.",
                                         hex_lower(map_sha256), hex_lower(map_sha256_of_client));
        quarn::log::warn(LOG_HANDLERS, "ClientReady sha256 mismatch for player {} at {}: {}", player, from, reason);
        reject_connection(from, std::move(reason));
        process_player_disconnection_and_cleanup(from);
        return;
    }
    auto client = clients.find(player);
    // A player without a client entry is treated as Loading. The BaselineSent branch may therefore
    // use the iterator unchecked, while the end of the function has to test it.
    const ClientStage stage = client != clients.end() ? client->second.stage : ClientStage::Loading;
    if (stage == ClientStage::Playing) return;

    const auto* own = game_state.get_player(player);
    const auto sp = server_players.find(player);
    ServerMessage::BaselineSnapshot b;
    b.tick = game::Tick{game_state.tick};
    b.match_state = build_match_state();
    b.players = game_state.get_all_players();
    b.grenades = collect_in_flight_grenades();
    b.bomb = ordnance.bomb;
    b.bomb_carrier = ordnance.bomb_carrier;
    b.bomb_carrier_team = ordnance.bomb_carrier_team;
    b.inventory = sp != server_players.end() ? sp->second.inventory : ServerPlayer{}.inventory;
    b.money = own ? own->money : 0;
    // Spectators get no peer money. Players see their teammates' money, and in casual everybody's.
    if (own && own->team != Team::Spectator) {
        const bool casual = match.rules.mode == game::GameMode::Casual;
        for (const auto& [id, p] : game_state.players)
            if (id != player && (casual || p.team == own->team)) b.peer_money.emplace_back(id, p.money);
    }
    // Panes are identified by index, and the flag is the reverse of alive: a broken pane 3 is sent
    // as {3, true}.
    for (std::size_t i = 0; i < glass.panes.size(); ++i)
        b.glass_panes.push_back(msg::GlassPaneBaseline{static_cast<std::uint16_t>(i), !glass.panes[i].alive});
    b.fire_zones = collect_fire_zones();
    b.dropped_weapons = collect_dropped_weapons();
    for (const auto& [id, c] : clients)
        if (!c.client_id.empty()) b.peer_client_ids.emplace_back(id, public_client_id(c.client_id));
    b.tunables = game::tuning::replicated_snapshot();
    // Takes the contents of b, which must not be read after this. On failure the stage stays as it
    // was, so another ClientReady can try again.
    const auto bytes = NetworkSocket::serialize_message(ServerMessage(std::move(b)));
    if (!bytes) {
        quarn::log::warn(LOG_HANDLERS, "Failed to encode the baseline for player {}: {}", player, bytes.error());
        return;
    }
    outbox.send(*bytes, from);

    // Stopping here keeps a retry from announcing the same player to everyone a second time.
    if (stage == ClientStage::BaselineSent) {
        client->second.last_heard = clock_->now();
        client->second.answered = true;
        quarn::log::info(LOG_HANDLERS, "ClientReady retry from player {}: BaselineSnapshot re-sent ({} bytes)", player,
                         bytes->size());
        return;
    }

    // Falls back to an empty name without a player record, and to default id, ranks and career
    // without a client.
    auto joined = [&](PlayerId id) {
        const auto* p = game_state.get_player(id);
        ServerMessage::PlayerJoined m{id, p ? p->name : std::string(), {}, {}, {}};
        if (auto c = clients.find(id); c != clients.end()) {
            m.client_id = public_client_id(c->second.client_id);
            m.ranks = c->second.ranks;
            m.career = c->second.career;
        }
        return m;
    };
    auto catch_up = [&](PlayerId id) {
        outbox.send_message(ServerMessage(joined(id)), from);
        if (auto peer = server_players.find(id); peer != server_players.end()) {
            outbox.send_message(ServerMessage(ServerMessage::InventoryUpdate{id, game::Tick{game_state.tick},
                                                                               peer->second.inventory, {}}),
                                 from);
        }
    };
    // Playing clients are introduced first, then all remaining players. If 2 is playing, 3 is
    // still loading and 4 has no client, the order is 2, then 3 and 4; covered keeps 2 from being
    // sent twice.
    std::vector<PlayerId> covered;
    for (const auto& [id, c] : clients) {
        if (id == player || c.stage != ClientStage::Playing || !game_state.get_player(id)) continue;
        catch_up(id);
        covered.push_back(id);
    }
    for (const auto& [id, p] : game_state.players) {
        if (id == player || std::find(covered.begin(), covered.end(), id) != covered.end()) continue;
        catch_up(id);
    }
    // The other direction: the peers learn about the newcomer.
    broadcast_message_with_reliability_except_player(player, ServerMessage(joined(player)));
    broadcast_inventory_update(player);
    broadcast_money_update(player, own ? own->money : 0, 0, msg::MoneyReason::Backfill);
    if (client != clients.end()) {
        // Only from this stage on does queue_input_batch accept the client's frames.
        client->second.stage = ClientStage::BaselineSent;
        client->second.last_heard = clock_->now();
        client->second.answered = true;
    }
    quarn::log::info(LOG_HANDLERS, "ClientReady from player {}: BaselineSnapshot sent ({} bytes)", player,
                     bytes->size());
}

void GameServer::handle_map_vote(PlayerId player, std::uint8_t map_index, bool approve) {
    if (!on_a_team(game_state, player) || !map_vote || map_index >= map_vote->options.size()) return;
    auto& picks = map_vote->picks[player];
    // A player may approve several maps. Only a real change counts: approving map 2 twice inserts
    // it once, and the second request ends without a statistic or a broadcast.
    const bool changed = approve ? picks.insert(map_index).second : picks.erase(map_index) > 0;
    if (!changed) return;
    if (auto c = clients.find(player); c != clients.end()) {
        stats.event(stats::stats_event::VoteCast{c->second.client_id, map_vote->options[map_index], approve});
    }
    broadcast_message_with_reliability(ServerMessage::MapVoteCounts{compute_map_vote_counts()});
}

}  // namespace server
