// What the player asks of the server: buying and refunding, kick marks,
// reports, ready and short-start consent. The server's answers arrive as
// their own messages.
#include <fmt/core.h>

#include <algorithm>

#include "client/core/game_struct.hpp"
#include "client/net/log_targets.hpp"
#include "foundation/log/log.hpp"
#include "game/weapon/buy_codes.hpp"

namespace client::game_struct {

namespace {
constexpr std::string_view COMBAT = "client::game_combat";
constexpr std::string_view INPUT = "client::game_input";
constexpr float kFeedbackSecs = 6.0f;

using messages::ClientMessage;

// Bit of a reason in a report mask: 1 cheating, 2 toxic.
std::uint8_t report_bit(ReportReason reason) { return reason == ReportReason::Cheating ? 1 : 2; }
}  // namespace

// Changes nothing locally; the purchase is left to the server's answer. A kind without a buy code,
// or a missing connection, drops the request without a message.
void Game::buy_weapon(WeaponType kind) {
    const auto code = game::weapon::buy_code_of(kind);
    if (!code || !network) return;
    const bool to_offhand = offhand_modifier_held;
    quarn::log::info(COMBAT, "Requesting buy for slot {}{} (awaiting server)", *code, to_offhand ? " -> OFFHAND" : "");
    network->send_reliable(ClientMessage(ClientMessage::BuyWeapon{*code, to_offhand}));
}

void Game::refund_weapon(WeaponType kind) {
    const auto code = game::weapon::buy_code_of(kind);
    if (!code) return;
    // Tested before the connection, so a refusal is logged even offline. The list is only read
    // here, not shortened when the request goes out.
    if (std::ranges::find(my_refundable_slots, *code) == my_refundable_slots.end()) {
        quarn::log::info(COMBAT, "Refund for slot {} ignored (not refundable)", *code);
        return;
    }
    if (!network) return;
    quarn::log::info(COMBAT, "Requesting refund for slot {} (awaiting server)", *code);
    network->send(ClientMessage(ClientMessage::RefundWeapon{*code}));
}

// Observers, bots and the player themself never vote or report.
static bool may_act_on_peer(const Game& g, PlayerId target) {
    // While my_player_id is unset, no target can be recognised as the player, and the remaining
    // tests decide.
    if (g.my_player_id && target == *g.my_player_id) return false;
    if (g.observer) return false;
    return !(g.test_player && g.test_player->bot_brain);
}

// The mark is stored under the peer's client id, while the message names the peer by PlayerId.
// That is why a peer whose client id isn't known yet can't be marked: there would be no key to
// save.
void Game::toggle_kick_vote(PlayerId target) {
    if (!may_act_on_peer(*this, target)) return;
    const auto id = peer_client_ids.find(target);
    if (id == peer_client_ids.end()) {
        quarn::log::warn(LOG_GAME_NET_CONN, "KICK ignored: no client_id known yet for player {}", target);
        return;
    }
    // The new state is worked out once and then drives the list, the message and the chat line, so
    // the three agree. The server is told the resulting state, not that something was toggled.
    const bool mark = !settings.kick_list.contains(id->second);
    if (mark) {
        settings.kick_list.insert(id->second);
    } else {
        settings.kick_list.erase(id->second);
    }
    // A failed save is only logged; the mark still holds in memory and the vote is still sent.
    if (auto saved = settings.save(); !saved) quarn::log::warn(LOG_GAME_NET_CONN, "Failed to save settings: {}", saved.error());
    if (network) network->send_reliable(ClientMessage(ClientMessage::KickVote{target, mark}));
    const std::string name = resolve_player_name(target);
    chat_messages.insert(chat_messages.begin(),
                         {std::string(),
                          mark ? fmt::format("Marked {} for kick — persists until you unmark them", name)
                               : fmt::format("Unmarked {} — kick withdrawn", name),
                          kFeedbackSecs});
}

// Sends a stored mark again without touching the list, the settings file or the chat. It covers
// marks made while there was no connection, which toggle_kick_vote saves but can't send. An
// unmarked peer causes no message.
void Game::reassert_kick_vote(PlayerId target, const std::string& client_id) {
    if (!may_act_on_peer(*this, target)) return;
    if (settings.kick_list.contains(client_id) && network)
        network->send_reliable(ClientMessage(ClientMessage::KickVote{target, true}));
}

void Game::send_player_report(PlayerId target, ReportReason reason) {
    if (!may_act_on_peer(*this, target) || !network) return;
    const auto mask = reported_players.find(target);
    // The mask decides the direction separately for each reason. With mask 1 (cheating reported),
    // choosing cheating gives 1 & 1 and withdraws, while the toxic reason gives 1 & 2 = 0 and
    // files a second report. The mask isn't updated here, so until it changes elsewhere a repeated
    // press sends the same direction again.
    const bool withdraw = mask != reported_players.end() && (mask->second & report_bit(reason)) != 0;
    // The wire flag files the report; clear, it withdraws it.
    network->send_reliable(ClientMessage(ClientMessage::ReportPlayer{target, reason, !withdraw}));
    const std::string name = resolve_player_name(target);
    const std::string_view what = reason == ReportReason::Cheating ? "cheating" : "toxic behavior";
    chat_messages.insert(chat_messages.begin(),
                         {std::string(),
                          withdraw ? fmt::format("Withdrew report of {} for {}", name, what)
                                   : fmt::format("Reported {} for {}", name, what),
                          kFeedbackSecs});
}

// Shift selects which of two independent flags is flipped. The flag changes at once, even without
// a connection, and the message carries its new value.
void Game::toggle_ready_or_short_consent() {
    if (shift_held) {
        is_short_consent = !is_short_consent;
        if (network) network->send_reliable(ClientMessage(ClientMessage::ShortStartConsent{is_short_consent}));
        quarn::log::info(INPUT, "Short-match consent: {}", is_short_consent);
        return;
    }
    is_ready = !is_ready;
    if (network) network->send_reliable(ClientMessage(ClientMessage::SetReady{is_ready}));
    quarn::log::info(INPUT, "Ready: {}", is_ready);
}

}  // namespace client::game_struct
