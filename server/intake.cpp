// Intake of one decoded client message: the reliable unwrap with repeat
// detection, the sender lookup, the message budget and the routing by tag.
#include <algorithm>

#include "foundation/log/log.hpp"
#include "foundation/util/overloaded.hpp"
#include "server/game_server.hpp"

namespace server {

namespace {

// Turns one decoded message from an address into at most one handler call. Dispatch drops unusable
// values, strips the reliable envelope, discards repeats and charges the sender's budget before
// route picks the handler by message type. Repeat windows are kept per address and token buckets
// per player; refill_rate_tokens has to be called regularly, or active players run dry. Input
// frames do not act at once but wait in tick order in the player's queue.
constexpr std::string_view LOG_INTAKE = "server::dispatch";
// Numbers remembered per address. Once 256 newer ones have been taken, an old number is forgotten
// and would be accepted again.
constexpr std::size_t RELIABLE_WINDOW = 256;
// Both the starting balance and the ceiling of a bucket. Each budgeted message costs one token.
constexpr float TOKEN_BURST = 400.0f;
// At this rate an empty bucket is full again after half a second.
constexpr float TOKENS_PER_SECOND = 800.0f;
// Older frames go first when a player's queue would grow past this.
constexpr std::size_t INPUT_QUEUE_LIMIT = 128;

namespace msg = game::protocol::messages;

// Connect, Disconnect and Ping: no sender lookup, no budget.
bool is_sign_on(const ClientMessage& m) {
    return std::holds_alternative<ClientMessage::Connect>(m) || std::holds_alternative<ClientMessage::Disconnect>(m) ||
           std::holds_alternative<ClientMessage::Ping>(m);
}

// Evicts before adding, so the window never exceeds its limit. It does not look for duplicates;
// the caller has done that.
void remember(std::deque<std::uint32_t>& window, std::uint32_t seq) {
    if (window.size() >= RELIABLE_WINDOW) window.pop_front();
    window.push_back(seq);
}

}  // namespace

// The address is what ties a message to a player. The search is linear and gives nullopt for an
// address without a client.
std::optional<PlayerId> GameServer::get_player_id_by_addr(const std::unordered_map<PlayerId, Client>& clients,
                                                          const SocketAddr& addr) {
    for (const auto& [id, client] : clients)
        if (client.addr == addr) return id;
    return std::nullopt;
}

// Decides whether a warning may be logged now. Nullopt means stay quiet; otherwise the string is
// appended to the log line. Known players are limited one by one and get an empty string, while
// strangers share a single limiter that reports how many warnings it held back, if any.
std::optional<std::string> GameServer::warning_note(std::optional<PlayerId> sender) {
    const quarn::Instant now = clock_->now();
    if (sender) {
        if (!bad_message_warnings.allow(*sender, now)) return std::nullopt;
        return std::string();
    }
    const std::optional<std::uint64_t> held_back = stranger_warnings.allow(now);
    if (!held_back) return std::nullopt;
    if (*held_back == 0) return std::string();
    return fmt::format(" ({} more warnings about senders without a client held back since the last)", *held_back);
}

std::optional<std::string> GameServer::warning_note_for(const SocketAddr& from) {
    return warning_note(get_player_id_by_addr(clients, from));
}

void GameServer::dispatch_client_message_to_handler(ClientMessage message, const SocketAddr& from) {
    const std::optional<PlayerId> sender = get_player_id_by_addr(clients, from);
    if (!msg::values_usable(message)) {
        if (auto note = warning_note(sender)) {
            quarn::log::warn(LOG_INTAKE, "Dropping ClientMessage::{} with a non-finite value from {}{}",
                             msg::name(message), from, *note);
        }
        return;
    }

    // Only an address with a client keeps a window, so that strangers cannot
    // grow the table; their envelopes are unwrapped without repeat checks.
    std::deque<std::uint32_t>* window = nullptr;
    std::optional<std::uint32_t> seq;
    if (auto* envelope = std::get_if<ClientMessage::Reliable>(&message)) {
        if (sender) {
            // Creates the window on the sender's first envelope.
            window = &reliable_windows[from];
            // Repeats end here silently and before the budget, so resends cost the player no
            // tokens.
            if (std::find(window->begin(), window->end(), envelope->seq) != window->end()) return;
        }
        if (std::holds_alternative<ClientMessage::Reliable>(*envelope->inner)) {
            // Remembered although rejected, so resends of the same envelope are dropped as repeats
            // and not warned about again.
            if (window) remember(*window, envelope->seq);
            if (auto note = warning_note(sender)) {
                quarn::log::warn(LOG_INTAKE, "Rejecting nested ClientMessage::Reliable from {}{}", from, *note);
            }
            return;
        }
        seq = envelope->seq;
        // The envelope lives inside message and owns inner. Assigning inner to message directly
        // would destroy the source during the move, hence the detour through a local. After the
        // assignment envelope dangles, which is why seq was copied out first.
        ClientMessage inner = std::move(*envelope->inner);
        message = std::move(inner);
    }
    // A number is remembered only once its message is taken, so that the
    // resend of an envelope dropped over budget still gets through.
    auto taken = [&] {
        // A window is set only for an envelope, and nested ones have returned by now, so seq holds
        // a value whenever window is not null.
        if (window) remember(*window, *seq);
    };

    // Senders without a player have no bucket to charge; route lets them reach only the sign-on
    // handlers and ClientReady. The number is noted before routing, so the window pointer is no
    // longer needed once a handler runs.
    if (is_sign_on(message) || !sender) {
        taken();
        return route(sender, from, std::move(message));
    }

    // A player's first budgeted message creates a full bucket; later ones leave the existing
    // balance as it is.
    auto [tokens, fresh] = rate_tokens.try_emplace(*sender, TOKEN_BURST);
    // Balances may be fractional, but a message needs a whole token. With 0.6 left it is dropped;
    // a refill after 1 ms adds 0.8, and the next message passes and leaves 0.4.
    if (tokens->second < 1.0f) {
        if (rate_limit_warnings.allow(*sender, clock_->now())) {
            quarn::log::warn(LOG_INTAKE, "Rate limit: dropping message from player {}", *sender);
        }
        return;
    }
    tokens->second -= 1.0f;
    taken();
    route(sender, from, std::move(message));
}

// Owns the message, so the branches can move text, frames and voice data out of it.
void GameServer::route(std::optional<PlayerId> sender, const SocketAddr& from, ClientMessage message) {
    using M = ClientMessage;
    // Every handler but the sign-on ones and ClientReady ignores an address
    // without a player.
    auto with_player = [&](auto&& handle) {
        if (sender) handle(*sender);
    };
    // There is no catch-all branch, so a new message type does not compile until it is handled
    // here. The cast hands std::visit the underlying variant.
    std::visit(
        quarn::Overloaded{
            [&](M::Connect& m) { handle_connect(from, std::move(m)); },
            [&](M::Disconnect&) { process_player_disconnection_and_cleanup(from); },
            [&](M::InputBatch& m) { with_player([&](PlayerId p) { queue_input_batch(p, std::move(m)); }); },
            [&](M::Chat& m) { with_player([&](PlayerId p) { handle_chat(p, std::move(m.text), m.team_only); }); },
            [&](M::SetCvar& m) { with_player([&](PlayerId p) { handle_set_cvar(p, std::move(m.name), m.value); }); },
            [&](M::SetReady& m) { with_player([&](PlayerId p) { handle_set_ready(p, m.ready); }); },
            [&](M::ShortStartConsent& m) {
                with_player([&](PlayerId p) { handle_short_start_consent(p, m.consent); });
            },
            [&](M::ThrowGrenade& m) {
                with_player([&](PlayerId p) { handle_throw_grenade(p, m.grenade_type, m.strength, m.throw_seq, m.hand); });
            },
            [&](M::StartCookGrenade& m) {
                with_player([&](PlayerId p) { handle_start_cook_grenade(p, m.grenade_type); });
            },
            [&](M::ChangeTeam& m) { with_player([&](PlayerId p) { handle_change_team(p, m.team); }); },
            [&](M::BuyWeapon& m) {
                with_player([&](PlayerId p) { process_weapon_purchase_request(p, m.weapon, m.to_offhand); });
            },
            [&](M::RefundWeapon& m) { with_player([&](PlayerId p) { process_weapon_refund_request(p, m.slot); }); },
            [&](M::ReportPlayer& m) {
                with_player([&](PlayerId p) { process_player_report(p, m.target, m.reason, m.file); });
            },
            [&](M::KickVote& m) { with_player([&](PlayerId p) { process_kick_vote(p, m.target, m.mark); }); },
            [&](M::StartPlant&) { with_player([&](PlayerId p) { initiate_bomb_planting(p); }); },
            [&](M::CancelPlant&) { with_player([&](PlayerId p) { cancel_bomb_planting(p); }); },
            [&](M::ThrowBomb&) { with_player([&](PlayerId p) { handle_bomb_throw(p); }); },
            [&](M::StartDefuse&) { with_player([&](PlayerId p) { initiate_bomb_defusal(p); }); },
            [&](M::CancelDefuse&) { with_player([&](PlayerId p) { cancel_bomb_defusal(p); }); },
            [&](M::Ping& m) { handle_ping(from, m.sent_at_ms, m.rtt_ms); },
            [&](M::PlaySound& m) { with_player([&](PlayerId p) { handle_play_sound(p, m.sound); }); },
            [&](M::StartReload& m) {
                with_player([&](PlayerId p) { handle_start_reload(p, m.weapon_id, m.keep_hand, m.client_tick.value); });
            },
            [&](M::DropWeapon& m) { with_player([&](PlayerId p) { handle_drop_weapon(p, m.hand); }); },
            [&](M::PickupWeapon& m) {
                with_player([&](PlayerId p) { handle_pickup_weapon(p, m.drop_id, m.mode); });
            },
            [&](M::LoadOffhand& m) { with_player([&](PlayerId p) { handle_load_offhand(p, m.weapon_id); }); },
            [&](M::MapVote& m) { with_player([&](PlayerId p) { handle_map_vote(p, m.map_index, m.approve); }); },
            [&](M::VoiceFrame& m) {
                with_player([&](PlayerId p) { handle_voice_frame(p, m.seq, std::move(m.data)); });
            },
            [&](M::ClientReady& m) { handle_client_ready(sender, from, m.map_sha256); },
            // Unwrapped before routing; an envelope never gets here.
            [&](M::Reliable&) {},
        },
        static_cast<ClientMessage::Base&>(message));
}

void GameServer::queue_input_batch(PlayerId player, ClientMessage::InputBatch batch) {
    auto client = clients.find(player);
    if (client == clients.end()) return;
    const quarn::Instant now = clock_->now();
    client->second.answered = true;
    // Before the baseline has been sent, input only proves that the client is alive; its frames
    // are discarded.
    if (client->second.stage == ClientStage::Loading) {
        client->second.last_heard = now;
        return;
    }
    if (auto sp = server_players.find(player); sp != server_players.end()) {
        ServerPlayer& p = sp->second;
        // Replaced by every batch, even one with only repeated frames. Proximity voice reads it to
        // place a dead listener's ear.
        p.spectate = std::move(batch.spectate);
        for (auto& frame : batch.frames) {
            const std::uint64_t tick = frame.client_tick.value;
            // Each slot holds the last tick seen with that remainder, so a frame sent again is
            // recognised until another tick with the same remainder overwrites it.
            std::uint64_t& slot = p.seen_client_ticks[tick % SEEN_CLIENT_TICK_SLOTS];
            if (slot == tick) continue;
            slot = tick;
            // Frames can arrive out of order, so the newest tick is not simply the latest one
            // received.
            p.max_client_tick = std::max(p.max_client_tick, tick);
            // Searches from the back, where a new frame usually belongs, and keeps the queue
            // ascending. With 10, 11, 13 queued, tick 12 stops at 11 and base() points to 13, so
            // 12 goes between them. If no queued tick is smaller, base() is the front.
            auto after = std::find_if(p.input_queue.rbegin(), p.input_queue.rend(),
                                      [&](const InputFrame& q) { return q.client_tick.value < tick; });
            p.input_queue.insert(after.base(), std::move(frame));
            // Drops the lowest tick, which may be the frame just inserted if it is older than all
            // the others.
            if (p.input_queue.size() > INPUT_QUEUE_LIMIT) p.input_queue.pop_front();
        }
    }
    client->second.last_heard = now;
    // Any batch that gets this far promotes the client, whether or not it held new frames. From
    // then on a further ClientReady gets no new baseline.
    if (client->second.stage != ClientStage::Playing) {
        quarn::log::info(LOG_INTAKE, "Client {} promoted to Playing stage (first input frame received)", player);
        client->second.stage = ClientStage::Playing;
    }
}

// Tops up existing buckets by the time since the last refill. After 0.25 s each gains 200 tokens,
// so 100 becomes 300, while 300 stops at the ceiling of 400.
void GameServer::refill_rate_tokens() {
    const quarn::Instant now = clock_->now();
    const float elapsed = quarn::as_secs_f32(quarn::elapsed_since(last_rate_refill, now));
    // Written as a negation so that NaN is refused along with zero and negative times. The refill
    // time then stays put and no elapsed time is lost.
    if (!(elapsed > 0.0f)) return;
    last_rate_refill = now;
    for (auto& [player, tokens] : rate_tokens) tokens = std::min(tokens + TOKENS_PER_SECOND * elapsed, TOKEN_BURST);
}

}  // namespace server
