// Players coming and going, chat, readiness, report and kick state, ban
// notices and the map vote.
#include <fmt/core.h>

#include <algorithm>

#include "client/core/game_struct.hpp"
#include "client/net/ban_sentence.hpp"
#include "client/net/log_targets.hpp"
#include "client/net/map_vote_ballot.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/log_text.hpp"

namespace client::game_struct {

namespace {
// Applies server messages about players, chat, bans and the map vote to the Game object. Handlers
// keep per-player maps and sets keyed by PlayerId, push lines into chat_messages, and start timers
// for what is shown only briefly. Where a test_player exists, several of them also record a
// matching test event. A map vote runs through started, counts and result, and the started step is
// where a bot casts its ballot.
constexpr float kNoticeSecs = 8.0f;
constexpr float kChatSecs = 10.0f;

using messages::ServerMessage;

// The newest line sits at index 0 and older ones shift back. Join and leave notices pass an empty
// sender, player chat passes a name. Nothing here limits the length of the list.
void push_front(std::vector<std::tuple<std::string, std::string, float>>& lines, std::string sender, std::string text,
                float secs) {
    lines.insert(lines.begin(), {std::move(sender), std::move(text), secs});
}
}  // namespace

void Game::handle_player_joined(const ServerMessage::PlayerJoined& m) {
    // Every mode other than Comp reads the casual rank. Rank 0 means there is none to show: 12
    // gives "joined the game (#12 in the world)", 0 gives just "joined the game".
    const std::uint32_t rank = mode == GameMode::Comp ? m.ranks.comp.rank : m.ranks.casual.rank;
    quarn::log::info(LOG_GAME_NET_CONN, "Player {} ({}) joined (rank={})", quarn::text::log_text(m.name), m.player_id, rank);
    if (test_player) record_event(*test_player, test_event::RemotePlayerJoined{m.name, m.player_id.value});
    name_cache[m.player_id] = m.name;
    // The id is stored before reassert_kick_vote runs, so the map already holds it by then. An
    // empty id skips both steps.
    if (!m.client_id.empty()) {
        peer_client_ids[m.player_id] = m.client_id;
        reassert_kick_vote(m.player_id, m.client_id);
    }
    peer_careers[m.player_id] = m.career;
    push_front(chat_messages, {},
               rank != 0 ? fmt::format("{} joined the game (#{} in the world)", m.name, rank)
                         : fmt::format("{} joined the game", m.name),
               kNoticeSecs);
}

void Game::handle_player_left(PlayerId player_id, messages::LeaveReason reason) {
    // Looked up before the erases below, while the player's entries are still in place; the text,
    // the log and the test event all use this copy.
    const std::string name = resolve_player_name(player_id);
    quarn::log::info(LOG_GAME_NET_CONN, "{} left ({})", quarn::text::log_text(name), messages::name(reason));
    if (test_player) record_event(*test_player, test_event::RemotePlayerLeft{name, player_id.value});
    remote_players.erase(player_id);
    remote_player_last_tick.erase(player_id);
    peer_client_ids.erase(player_id);
    peer_ready.erase(player_id);
    peer_money.erase(player_id);
    kick_tallies.erase(player_id);
    std::string text;
    switch (reason) {
        case messages::LeaveReason::Disconnected: text = fmt::format("{} left the game", name); break;
        case messages::LeaveReason::TimedOut: text = fmt::format("{} timed out", name); break;
        case messages::LeaveReason::Kicked: text = fmt::format("{} was kicked", name); break;
    }
    push_front(chat_messages, {}, std::move(text), kNoticeSecs);
    // Our own kick ends the connection here: the server still answers our
    // pings, so the silence time-out would never come.
    if (reason == messages::LeaveReason::Kicked && my_player_id == player_id) {
        quarn::log::warn(LOG_GAME_NET_CONN, "Kicked by the server, returning to main menu");
        // Other code tests network before sending, as the map vote does, so an empty network is a
        // valid state. The condition above compares with an optional, so it is false while no own
        // id is known.
        network.reset();
        disconnect_notice = "KICKED\nYou were removed from the server";
        game_state = GameState::MainMenu;
        main_menu_selection = MainMenuOption{};
        // Held and latched input is dropped, so nothing pressed during the round carries on into
        // the menu.
        input = PlayerInput{};
        input_press_latch = {};
    }
}

// The mask replaces the stored one and is not merged with it: bits missing from the new mask are
// gone.
void Game::handle_report_status(PlayerId target, std::uint8_t mask) { reported_players[target] = mask; }

void Game::handle_kick_vote_tally(PlayerId target, std::uint16_t votes, std::uint16_t needed) {
    // Zero votes removes the entry, so a target found in kick_tallies has at least one vote. The
    // test event is recorded in both cases.
    if (votes != 0) {
        kick_tallies[target] = {votes, needed};
    } else {
        kick_tallies.erase(target);
    }
    if (test_player) record_event(*test_player, test_event::KickTally{target, votes});
}

void Game::handle_chat(const ServerMessage::Chat& m) {
    // The team prefix becomes part of the sender, as in "(TEAM) Player1". The chat list gets the
    // raw strings, while the log gets them through log_text.
    std::string shown = m.team_only ? fmt::format("(TEAM) {}", m.name) : m.name;
    quarn::log::info(LOG_GAME_NET_CONN, "[{}]: {}", quarn::text::log_text(shown), quarn::text::log_text(m.text));
    push_front(chat_messages, std::move(shown), m.text, kChatSecs);
}

void Game::handle_ban_announce(const ServerMessage::BanAnnounce& m) {
    constexpr std::string_view kVoided = "Competitive match voided — no rank change for either team";
    // The sentence is built twice: this one keeps the name as sent and may hold a line break for
    // the screen, the other goes to the log.
    std::string text = ban_sentence(m.name, m.reason);
    if (m.match_voided) text += fmt::format("\n{}", kVoided);
    // One log line, the name made safe for it.
    std::string one_line = ban_sentence(quarn::text::log_text(m.name), m.reason);
    if (m.match_voided) one_line += fmt::format(" | {}", kVoided);
    quarn::log::info(LOG_GAME_NET_CONN, "=== BAN ANNOUNCE === {}", one_line);
    // A second announcement replaces the first and starts the five seconds again.
    ban_announce_message = std::move(text);
    ban_announce_timer = 5.0f;
    if (test_player)
        record_event(*test_player, test_event::BanAnnounce{m.name, m.reason});
}

void Game::handle_player_ready(PlayerId player_id, bool ready) {
    quarn::log::info(LOG_GAME_NET_CONN, "Player {} is now {}", player_id, ready ? "ready" : "not ready");
    // Insert and erase on a set make a repeated message harmless.
    if (ready) {
        peer_ready.insert(player_id);
    } else {
        peer_ready.erase(player_id);
    }
    // The local player is in peer_ready like everyone else; is_ready mirrors that entry and
    // follows what the server says.
    if (my_player_id && player_id == *my_player_id) is_ready = ready;
}

void Game::handle_short_start_consent(PlayerId player_id, bool consent) {
    quarn::log::info(LOG_GAME_NET_CONN, "Player {} {} a short (unranked) start", player_id, consent ? "accepts" : "withdraws");
    // Works like handle_player_ready, with its own set and its own local flag.
    if (consent) {
        peer_short_consent.insert(player_id);
    } else {
        peer_short_consent.erase(player_id);
    }
    if (my_player_id && player_id == *my_player_id) is_short_consent = consent;
}

void Game::handle_map_vote_started(std::vector<std::string> maps, std::uint8_t seconds) {
    quarn::log::info(LOG_GAME_NET, "Map vote started! {} maps, {}s", maps.size(), seconds);
    // Sized before maps is moved from on the next line. Entry i counts the votes for
    // map_vote_maps[i].
    map_vote_votes.assign(maps.size(), 0);
    map_vote_maps = std::move(maps);
    map_vote_timer = float(seconds);
    my_map_vote.clear();
    map_vote_active = true;
    // From here on only a bot that has not yet voted in this match continues.
    if (!test_player || !test_player->bot_brain || test_player->bot_brain->map_vote_cast_this_match) return;
    BotBrain& brain = *test_player->bot_brain;
    // Returning here leaves map_vote_cast_this_match false, so a later vote with maps in it still
    // gets a ballot.
    if (map_vote_maps.empty()) {
        quarn::log::info(LOG_GAME_NET, "[BOT] Empty vote pool — skipping ballot");
        return;
    }
    for (const std::uint8_t index : bot_map_ballot(brain.personality_seed, map_vote_maps,
                                                   map_folder_name(current_map_path))) {
        // Recorded locally even without a network. The index is used unchecked on map_vote_maps
        // below, so bot_map_ballot must return indices within the list it was given.
        my_map_vote.insert(index);
        if (network) network->send(messages::ClientMessage::MapVote{index, true});
        quarn::log::info(LOG_GAME_NET, "[BOT] Approved map vote index {} ({})", index,
                         quarn::text::log_text(map_vote_maps[index]));
    }
    // Stays set until handle_map_vote_result clears it, so a repeated start message does not make
    // the bot vote twice.
    brain.map_vote_cast_this_match = true;
}

// Replaces the whole list, in the same order as map_vote_maps.
void Game::handle_map_vote_counts(std::vector<std::uint32_t> counts) { map_vote_votes = std::move(counts); }

void Game::handle_map_vote_result(const std::string& map) {
    quarn::log::info(LOG_GAME_NET, "Map vote result: {}", quarn::text::log_text(map));
    // Only the vote is closed: the winning map is logged, not loaded here, and the lists keep
    // their contents until the next vote starts.
    map_vote_active = false;
    if (test_player && test_player->bot_brain) test_player->bot_brain->map_vote_cast_this_match = false;
}

}  // namespace client::game_struct
