// Sending to one player, a team, all but one or everybody in play, and the
// reliable envelopes with their blind resends.
#include <array>

#include "foundation/log/log.hpp"
#include "game/time_units.hpp"
#include "server/game_server.hpp"

namespace server {

namespace {

constexpr std::string_view LOG_SENDING = "server::dispatch";
// Serves for the later gaps too, since process_resend_queue reloads the timer with it.
constexpr float FIRST_RESEND_TIMER = 0.1f;
// Counts the sends after the first, so one message goes out up to eight times.
constexpr std::uint8_t RESENDS = 7;
constexpr std::string_view SERVER_CHAT_NAME = "Server";

namespace msg = game::protocol::messages;

// A failure is logged here and comes back as nullopt, so callers only have to skip the send.
std::optional<std::vector<std::uint8_t>> encode(const ServerMessage& message) {
    auto bytes = NetworkSocket::serialize_message(message);
    if (!bytes) {
        quarn::log::warn(LOG_SENDING, "Failed to encode ServerMessage::{}: {}", msg::name(message), bytes.error());
        return std::nullopt;
    }
    return std::move(*bytes);
}

}  // namespace

// Encodes once and shares the same bytes among all recipients, however many there are.
template <class Wants>
void GameServer::send_to_playing(const ServerMessage& message, Wants&& wants) {
    const auto bytes = encode(message);
    if (!bytes) return;
    send_bytes_to_playing(*bytes, std::forward<Wants>(wants));
}

template <class Wants>
void GameServer::send_bytes_to_playing(std::span<const std::uint8_t> bytes, Wants&& wants) {
    // Batches on the stack, so that a broadcast costs no allocation. A failed
    // send to one address does not stop the others.
    std::array<game::protocol::OutgoingDatagram, 64> batch;
    std::size_t count = 0;
    for (const auto& [id, client] : clients) {
        // Clients that are not yet playing are passed over before the filter is asked about them.
        if (client.stage != ClientStage::Playing || !wants(id)) continue;
        // An entry refers to the caller's bytes and to the address inside clients, so neither may
        // change before the batch is handed over.
        batch[count++] = {bytes, &client.addr};
        // A full batch is flushed inside the loop: 150 recipients go out as 64, 64 and, after the
        // loop, 22.
        if (count == batch.size()) {
            outbox.send_batch(batch);
            count = 0;
        }
    }
    if (count > 0) outbox.send_batch(std::span(batch).first(count));
}

// A player without a game-state record belongs to no team and so gets no team message.
bool GameServer::on_team(PlayerId id, game::Team team) const {
    const auto* p = game_state.get_player(id);
    return p && p->team == team;
}

void GameServer::broadcast_message_to_all_clients(const ServerMessage& message) {
    send_to_playing(message, [](PlayerId) { return true; });
}

void GameServer::broadcast_message_to_all_except_player(PlayerId player, const ServerMessage& message) {
    send_to_playing(message, [&](PlayerId id) { return id != player; });
}

void GameServer::send_message_to_team(game::Team team, const ServerMessage& message) {
    send_to_playing(message, [&](PlayerId id) { return on_team(id, team); });
}

// There is no stage check here, unlike in the group sends, so a client that is not yet playing can
// be reached.
void GameServer::send_message_to_player(PlayerId player, const ServerMessage& message) {
    auto client = clients.find(player);
    if (client == clients.end()) return;
    if (const auto bytes = encode(message)) outbox.send(*bytes, client->second.addr);
}

// Picks the matching send at compile time for each kind of target. The last branch has no test of
// its own and takes the team target, so a new kind of target needs its own branch before it.
void GameServer::send_to_target(const ServerMessage& message, const ResendTarget& target) {
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, resend_target::All>) {
                broadcast_message_to_all_clients(message);
            } else if constexpr (std::is_same_v<T, resend_target::AllExcept>) {
                broadcast_message_to_all_except_player(t.player, message);
            } else if constexpr (std::is_same_v<T, resend_target::Player>) {
                send_message_to_player(t.player, message);
            } else {
                send_message_to_team(t.team, message);
            }
        },
        target);
}

// Follows the same choice of recipients as send_to_target, for bytes that are already encoded.
void GameServer::send_bytes_to_target(std::span<const std::uint8_t> bytes, const ResendTarget& target) {
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, resend_target::All>) {
                send_bytes_to_playing(bytes, [](PlayerId) { return true; });
            } else if constexpr (std::is_same_v<T, resend_target::AllExcept>) {
                send_bytes_to_playing(bytes, [&](PlayerId id) { return id != t.player; });
            } else if constexpr (std::is_same_v<T, resend_target::Player>) {
                if (const auto client = clients.find(t.player); client != clients.end())
                    outbox.send(bytes, client->second.addr);
            } else {
                send_bytes_to_playing(bytes, [&](PlayerId id) { return on_team(id, t.team); });
            }
        },
        target);
}

// The sequence number is taken once per message and wrapped into the envelope, so every resend
// repeats the number of the first send.
void GameServer::send_reliably(ServerMessage message, ResendTarget target) {
    const std::uint32_t seq = next_reliable_seq++;
    ServerMessage envelope(ServerMessage::Reliable{seq, std::move(message)});
    // Encoded once for the first send and every resend.
    auto bytes = encode(envelope);
    // When encoding fails nothing goes out now, but the entry is still queued without bytes and
    // process_resend_queue tries to encode it again.
    if (bytes) send_bytes_to_target(*bytes, target);
    // The moves come last because the first send still reads both the bytes and the target. From
    // here on the queue owns them.
    resend_queue.push_back(
        ResendEntry{std::move(envelope), FIRST_RESEND_TIMER, RESENDS, std::move(target), std::move(bytes)});
}

void GameServer::broadcast_message_with_reliability(ServerMessage message) {
    // Snapshots carry who killed a player last and how.
    if (const auto* died = std::get_if<ServerMessage::PlayerDied>(&message)) {
        // The pointer to the death looks into the message itself, so the record must be written
        // before the message is moved away below.
        if (auto* victim = game_state.get_player(died->victim)) {
            victim->last_killer_id = died->killer;
            victim->last_kill_type = died->kill_type;
        }
    }
    send_reliably(std::move(message), resend_target::All{});
}

void GameServer::broadcast_message_with_reliability_except_player(PlayerId player, ServerMessage message) {
    send_reliably(std::move(message), resend_target::AllExcept{player});
}

void GameServer::send_message_to_player_with_reliability(PlayerId player, ServerMessage message) {
    send_reliably(std::move(message), resend_target::Player{player});
}

void GameServer::send_server_chat_to_all(std::string text) {
    broadcast_message_with_reliability(
        ServerMessage::Chat{PlayerId::unknown(), std::string(SERVER_CHAT_NAME), std::move(text), false});
}

void GameServer::send_server_chat_to_player(PlayerId player, std::string text) {
    send_message_to_player_with_reliability(
        player, ServerMessage::Chat{PlayerId::unknown(), std::string(SERVER_CHAT_NAME), std::move(text), false});
}

void GameServer::broadcast_inventory_update(PlayerId player) {
    auto sp = server_players.find(player);
    if (sp == server_players.end()) return;
    std::vector<std::uint8_t> refundable;
    // Without recorded purchases the refundable list stays empty and the update is sent all the
    // same.
    if (auto bought = round_purchases.find(player); bought != round_purchases.end()) {
        for (const RoundPurchase& entry : bought->second) refundable.push_back(entry.code);
    }
    // The inventory comes from server_players, including its mirrored money, and not from the
    // game-state record.
    broadcast_message_with_reliability(
        ServerMessage::InventoryUpdate{player, game::Tick{game_state.tick}, sp->second.inventory, std::move(refundable)});
}

void GameServer::broadcast_money_update(PlayerId player, std::uint32_t money, std::int32_t delta,
                                        msg::MoneyReason reason) {
    ServerMessage update = ServerMessage::MoneyUpdate{player, money, delta, reason};
    if (match.rules.mode == game::GameMode::Casual) return broadcast_message_with_reliability(std::move(update));
    // In a competitive match only the player's own team learns its money.
    const auto* record = game_state.get_player(player);
    if (!record) return;
    // Only the team is stored, not its members. Membership is looked up at each send, so a player
    // who changes team between two resends is treated by the new team.
    send_reliably(std::move(update), resend_target::Team{record->team});
}

// Runs in three steps: collect the entries that are due, send them in one batch, then drop those
// used up. It has to run once per tick, as each call takes one tick's time off every timer.
void GameServer::process_resend_queue() {
    struct Due {
        std::span<const std::uint8_t> bytes;
        const ResendTarget* target;
    };
    // Kept for their capacity: the pass runs every tick.
    thread_local std::vector<Due> due;
    thread_local std::vector<std::vector<std::uint8_t>> reencoded;
    thread_local std::vector<game::protocol::OutgoingDatagram> batch;
    // The lists still hold views and pointers from the previous pass, so they are emptied before
    // anything reads them.
    due.clear();
    reencoded.clear();
    batch.clear();
    for (ResendEntry& entry : resend_queue) {
        entry.timer -= game::time_units::TICK_DT;
        if (entry.timer > 0.0f) continue;
        // Counted down before encoding is tried, so a message that can never be encoded also
        // leaves the queue after its seven tries.
        entry.tries -= 1;
        entry.timer = FIRST_RESEND_TIMER;
        if (entry.bytes) {
            // The view and the target pointer lead into the queue entry, so the queue must not
            // change until the batch has been sent.
            due.push_back({*entry.bytes, &entry.target});
        } else if (auto bytes = encode(entry.message)) {
            // Moving the list keeps each buffer where it is.
            reencoded.push_back(std::move(*bytes));
            due.push_back({reencoded.back(), &entry.target});
        }
    }

    // Each addressee's copies together and in queue order, so that the
    // socket can hand a run of them to the kernel at once.
    const auto addressed = [&](const ResendTarget& target, PlayerId id, const Client& client) {
        const bool playing = client.stage == ClientStage::Playing;
        return std::visit(
            [&](const auto& t) {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, resend_target::All>) {
                    return playing;
                } else if constexpr (std::is_same_v<T, resend_target::AllExcept>) {
                    return playing && id != t.player;
                } else if constexpr (std::is_same_v<T, resend_target::Player>) {
                    return id == t.player;
                } else {
                    return playing && on_team(id, t.team);
                }
            },
            target);
    };
    if (!due.empty()) {
        for (const auto& [id, client] : clients)
            for (const Due& d : due)
                if (addressed(*d.target, id, client)) batch.push_back({d.bytes, &client.addr});
        outbox.send_batch(batch);
    }
    // Erasing waits until after the send because the batch still refers to bytes held by these
    // entries. An entry whose last try fell in this pass has therefore gone out before it is
    // removed.
    std::erase_if(resend_queue, [](const ResendEntry& entry) { return entry.tries == 0; });
}

}  // namespace server
