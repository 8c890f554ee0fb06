// The server list and the probes behind its status words. Only a reply from
// an address that was pinged, carrying the nonce sent there, counts.
#include "client/ui/server_browser.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "client/core/game_struct.hpp"
#include "client/util/sha256.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/socket_addr.hpp"
#include "game/protocol/wire.hpp"

namespace client {

// Only a server row carries its index, so the fourth row reads "RecentServer(3)".
std::string debug_string(const ServerBrowserOption& row) {
    switch (row.kind) {
        case ServerBrowserOption::Kind::DirectConnect: return "DirectConnect";
        case ServerBrowserOption::Kind::RecentServer: return fmt::format("RecentServer({})", row.index);
        case ServerBrowserOption::Kind::Back: return "Back";
    }
    // Reached only by a kind outside the enumerators; it also gives every path a return value.
    return "?";
}

}  // namespace client

namespace client::server_browser {

namespace {

constexpr std::string_view LOG_SERVER_BROWSER = "client::ui::server_browser";

using game::protocol::NetworkSocket;
using game::protocol::SocketAddr;
namespace messages = game::protocol::messages;

// Compares exact text, so "host" and "host:27015" count as two entries here, although both
// normalize to the same address.
void add_unique(std::vector<std::string>& list, const std::string& address) {
    if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
}

// The cut is made before duplicates are dropped: of 12 entries the first 10 are looked at, and a
// duplicate among them uses up its place.
template <class Entries>
void add_first(std::vector<std::string>& list, const Entries& entries) {
    const std::size_t n = std::min(entries.size(), LISTED_PER_SOURCE);
    for (std::size_t i = 0; i < n; ++i) add_unique(list, entries[i].address);
}

// Statuses are filed under the address a reply came from, port included, so the listed text is
// normalized before the lookup. An address that never answered counts as offline.
bool is_online(const game_struct::Game& game, const std::string& address) {
    const auto it = game.server_status.find(normalize_address(address));
    return it != game.server_status.end() && it->second.online;
}

// Pings each address that the list can show, taking the same sources with the same cut as
// build_server_list, then ages the known statuses. The time is stamped first, so a missing socket
// is logged once per interval and not on each refresh.
void probe_pass(game_struct::Game& game) {
    game.last_probe_time = game.elapsed_time;
    if (!game.probe_socket || !*game.probe_socket)
        quarn::log::error(LOG_SERVER_BROWSER, "probe socket missing in the server browser");
    std::vector<std::string> gathered;
    add_first(gathered, game.settings.recent_servers);
    add_first(gathered, game.settings.favorite_servers);
    for (const std::string& a : game.official_servers.addresses) add_unique(gathered, a);
    for (const std::string& address : gathered) {
        const std::string normal = normalize_address(address);
        const std::optional<SocketAddr> target = SocketAddr::parse(normal);
        // Text that does not parse gets neither a ping nor a send time, so its row never reads
        // "Checking".
        if (!target) continue;
        if (game.probe_socket && *game.probe_socket) {
            // The nonce is made from the parsed address printed again, not from the saved text,
            // because take_pong recomputes it from the sender's address printed the same way.
            const messages::ClientMessage ping{messages::ClientMessage::Ping{probe_nonce(target->to_string()), 0}};
            (void)(*game.probe_socket)->send_to(ping, *target);
        }
        // Keeps the time of the first ping. Overwriting it on each pass, every 5 seconds, would
        // hold a silent server at "Checking" for good, since that word lasts 6 seconds from this
        // time.
        game.probe_sent_at.try_emplace(normal, game.elapsed_time);
    }
    // The entry stays and only its flag drops, so the row turns to "Offline" and not back to
    // "Checking". With a last reply at 10 s, a pass at 15 s leaves it online (5 is not above 6)
    // and one at 20 s clears it.
    for (auto& [address, status] : game.server_status)
        if (game.elapsed_time - status.last_response > STALE_AFTER_S) status.online = false;
}

// Stores a reply's name in the matching saved entries; true when one changed.
bool learn_name(std::vector<ServerEntry>& entries, const std::string& from, const std::optional<std::string>& name) {
    bool changed = false;
    for (ServerEntry& e : entries) {
        if (normalize_address(e.address) != from) continue;
        // An empty saved name counts as no name, so a nameless reply does not register as a change
        // and cause a save.
        const std::optional<std::string> saved = e.name && !e.name->empty() ? e.name : std::nullopt;
        if (saved != name) {
            e.name = name;
            changed = true;
        }
    }
    return changed;
}

// Turns one pong into a status, and into a saved name where the address is a favourite or a recent
// server. Both the status key and the name match use the sender's address, not anything the
// message says about itself.
void take_pong(game_struct::Game& game, const SocketAddr& from_addr, const messages::ServerMessage::Pong& pong) {
    const std::string from = from_addr.to_string();
    // Only the nonce sent to that very address proves that it was pinged.
    if (pong.echo != probe_nonce(from)) {
        quarn::log::debug(LOG_SERVER_BROWSER, "Dropped a pong from {} that answers no probe", from);
        return;
    }
    const std::string name = clean_server_name(pong.server_name);
    game.server_status[from] = ServerStatus{true, pong.players, pong.capacity, name, game.elapsed_time};
    // A name that is empty after cleaning becomes no name, which also removes a name saved
    // earlier.
    const std::optional<std::string> learned = name.empty() ? std::nullopt : std::optional(name);
    bool changed = learn_name(game.settings.favorite_servers, from, learned);
    // The call stands before the "||" so that it runs even when a favourite has already changed;
    // the other way round, the recent entry would be skipped.
    changed = learn_name(game.settings.recent_servers, from, learned) || changed;
    // Servers answer every few seconds, so the settings are saved only when a name really differs.
    if (changed) (void)game.settings.save();
}

// Empties the probe socket without waiting for more. A datagram that fails to unpack or decode is
// logged and skipped, and the ones behind it are still read.
void take_replies(game_struct::Game& game) {
    if (!game.probe_socket || !*game.probe_socket) return;
    const NetworkSocket& socket = **game.probe_socket;
    // Dropped datagrams count towards the limit too, so a burst of useless ones cannot hold up the
    // refresh; the rest wait for the next one.
    for (std::size_t n = 0; n < MAX_REPLIES_PER_REFRESH; ++n) {
        auto got = socket.recv_bytes();
        // A receive error and an empty socket both end this refresh.
        if (!got || !*got) return;
        const game::protocol::Datagram& d = **got;
        auto plain = NetworkSocket::decompress_wire_bytes(d.bytes);
        if (!plain) {
            quarn::log::debug(LOG_SERVER_BROWSER, "Dropped a probe reply from {}: {}", d.from.to_string(), plain.error().message);
            continue;
        }
        auto decoded = game::protocol::wire::decode<messages::ServerMessage>(*plain);
        if (!decoded) {
            quarn::log::debug(LOG_SERVER_BROWSER, "Dropped a probe reply from {}: undecodable", d.from.to_string());
            continue;
        }
        // Other well-formed server messages are ignored without a log line.
        if (const auto* pong = std::get_if<messages::ServerMessage::Pong>(&decoded->value))
            take_pong(game, d.from, *pong);
    }
}

}  // namespace

// Applying it twice changes nothing, so it can be used on saved text and on finished keys alike.
// "host" becomes "host:27015" and "host:27016" stays as it is.
std::string normalize_address(std::string_view address) {
    std::string out(address);
    if (out.find(':') == std::string::npos) out += DEFAULT_PORT_SUFFIX;
    return out;
}

// Built anew on each call from the settings and the current statuses, so a row index has meaning
// only against a list built from the same state.
std::vector<std::string> build_server_list(const game_struct::Game& game) {
    std::vector<std::string> list;
    add_first(list, game.settings.favorite_servers);
    for (const std::string& a : game.official_servers.addresses) add_unique(list, a);
    add_first(list, game.settings.recent_servers);
    // With B and D online, A B C D becomes B D A C.
    std::stable_partition(list.begin(), list.end(), [&](const std::string& a) { return is_online(game, a); });
    return list;
}

std::string clean_server_name(std::string_view name) {
    std::string out;
    out.reserve(std::min(name.size(), MAX_SERVER_NAME_BYTES));
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Plain char may be signed, and then a byte such as 0xC2 would compare as negative; the
        // unsigned copy makes the range tests work.
        const auto b = std::uint8_t(name[i]);
        // Bytes from 0x80 up pass this test, so multi-byte UTF-8 characters survive.
        if (b < 0x20 || b == 0x7F) continue;
        // U+0080 to U+009F, encoded C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < name.size() && std::uint8_t(name[i + 1]) >= 0x80 &&
            std::uint8_t(name[i + 1]) <= 0x9F) {
            // Skips the second byte as well; left behind, it would be a stray continuation byte.
            ++i;
            continue;
        }
        out.push_back(char(b));
    }
    if (out.size() > MAX_SERVER_NAME_BYTES) {
        // out[cut] is the first byte to be dropped. If it is a continuation byte the cut would
        // split a character, so it moves back to the lead byte: a three-byte character at 63 to 65
        // gives a cut of 63.
        std::size_t cut = MAX_SERVER_NAME_BYTES;
        while (cut > 0 && (std::uint8_t(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

// Hashes the process key followed by the address text and keeps the first 8 digest bytes. The same
// address gives the same nonce throughout a run, so take_pong can recompute the expected value and
// no table of sent nonces is needed.
std::uint64_t probe_nonce(std::string_view target) {
    Sha256 h;
    const std::uint64_t key = process_hash_key();
    std::uint8_t key_bytes[8];
    std::memcpy(key_bytes, &key, 8);
    h.update(std::span<const std::uint8_t>(key_bytes, 8));
    h.update(target);
    const Sha256Digest d = h.finish();
    std::uint64_t nonce = 0;
    // Copied in the machine's own byte order, which is enough because the value is compared only
    // with another result of this function.
    std::memcpy(&nonce, d.data(), 8);
    return nonce;
}

// Builds the whole screen as text from the current state and changes nothing in the game. Rows
// that can be selected carry an action, and the ">" marker goes to the one equal to the selection.
std::vector<MenuLine> generate_server_browser_lines(const game_struct::Game& game) {
    using Kind = ServerBrowserOption::Kind;
    const std::vector<std::string> list = build_server_list(game);
    const ServerBrowserOption sel = game.server_browser_selection;
    std::vector<MenuLine> lines;
    auto plain = [&](std::string text) { lines.push_back(MenuLine{std::nullopt, std::move(text)}); };
    auto marker = [&](const ServerBrowserOption& row) { return sel == row ? std::string(">") : std::string(" "); };
    plain("SERVER BROWSER");
    plain("");
    if (game.disconnect_notice) {
        // The first added newline closes the last line of the notice and the second makes a blank
        // line after it: "Lost" gives "Lost" and "". The loop needs a closing newline to emit a
        // line at all.
        const std::string notice = *game.disconnect_notice + "\n\n";
        std::size_t start = 0;
        for (std::size_t nl = notice.find('\n'); nl != std::string::npos; nl = notice.find('\n', start)) {
            plain(notice.substr(start, nl - start));
            start = nl + 1;
        }
    }
    const auto direct = ServerBrowserOption::direct_connect();
    std::string field;
    // While the field is edited it shows the buffer with "_" as the cursor; the stored address
    // does not change until the edit is finished.
    if (game.text_input_active && sel == direct) field = "> [ " + game.text_input_buffer + "_]";
    else if (game.direct_connect_address.empty()) field = marker(direct) + " [ type ip address... ]";
    else field = marker(direct) + " [ " + game.direct_connect_address + " ]";
    lines.push_back(MenuLine{MenuAction{direct}, field});
    plain("");
    plain("SERVERS:");
    // A favourite's name wins over a recent server's, and the address must match as exact text.
    auto saved_name = [&](const std::string& address) -> std::optional<std::string> {
        for (const ServerEntry& e : game.settings.favorite_servers)
            if (e.address == address && e.name) return e.name;
        for (const ServerEntry& e : game.settings.recent_servers)
            if (e.address == address && e.name) return e.name;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string& address = list[i];
        const std::string normal = normalize_address(address);
        // The index is the position in the list just built, the same numbering the key handler
        // uses.
        const auto row = ServerBrowserOption::server(std::uint32_t(i));
        const bool favourite = std::any_of(game.settings.favorite_servers.begin(), game.settings.favorite_servers.end(),
                                           [&](const ServerEntry& e) { return e.address == address; });
        const std::optional<std::string> name = saved_name(address);
        const auto status = game.server_status.find(normal);
        std::string word, label, count;
        if (status != game.server_status.end() && status->second.online) {
            const ServerStatus& st = status->second;
            word = "Online";
            // A saved name takes precedence over the one in the last reply.
            if (name) label = *name + " (" + address + ")";
            else if (!st.server_name.empty()) label = st.server_name + " (" + address + ")";
            else label = address;
            // Three players read " 3/10" with a capacity of 10 and " 3" with a capacity of 0.
            count = st.max_players == 0 ? fmt::format(" {}", st.player_count)
                                        : fmt::format(" {}/{}", st.player_count, st.max_players);
        } else {
            const auto sent = game.probe_sent_at.find(normal);
            // "Checking" needs a ping less than 6 seconds old and no reply so far. A server that
            // has answered once goes straight from "Online" to "Offline".
            const bool checking = status == game.server_status.end() && sent != game.probe_sent_at.end() &&
                                  game.elapsed_time - sent->second < STALE_AFTER_S;
            word = checking ? "Checking" : "Offline";
            label = name ? *name + " (" + address + ")" : address;
        }
        // A selected favourite reads like "> Online* Name (host) 3/10"; others get a space in
        // place of the star, which keeps the labels aligned.
        lines.push_back(MenuLine{MenuAction{row}, fmt::format("{} {}{} {}{}", marker(row), word,
                                                              favourite ? "*" : " ", label, count)});
    }
    if (list.empty()) plain(" (no servers yet)");
    plain("");
    lines.push_back(MenuLine{MenuAction{ServerBrowserOption::back()}, marker(ServerBrowserOption::back()) + " BACK"});
    plain("");
    // Tested first because Enter and Escape act on the text field while it is open, whichever row
    // is selected.
    if (game.text_input_active) plain("[Enter] Connect [Esc] Cancel");
    else if (sel.kind == Kind::DirectConnect) plain("[Enter] Connect [Space] Edit [Esc] Back");
    else if (sel.kind == Kind::RecentServer) plain("[Enter] Connect [F] Fav [Del] Remove [Esc] Back");
    else plain("[Enter] Back [Esc] Back");
    plain("");
    return lines;
}

// The official list is handled first so that the addresses it holds by then join a pass in the
// same step. Replies are read on every step, not just after a pass, because they arrive in
// between.
void run_probe_step(game_struct::Game& game) {
    game.official_servers.start_fetch(game.updater.base_url);
    game.official_servers.pump();
    // The 5-second interval is shorter than the 6-second stale limit, so a server that answers
    // each ping promptly stays online between passes.
    if (game.elapsed_time - game.last_probe_time >= PROBE_INTERVAL_S) probe_pass(game);
    take_replies(game);
}

}  // namespace client::server_browser

namespace client::game_struct {

namespace {

// Editing of the address field ends; a typed address is kept.
void finish_address_edit(Game& game) {
    // Without an open edit there is nothing to keep, and the stored address stays untouched. An
    // emptied field also leaves the old address in place.
    if (!game.text_input_active) return;
    if (!game.text_input_buffer.empty()) game.direct_connect_address = game.text_input_buffer;
    game.text_input_active = false;
    game.text_input_buffer.clear();
}

// Drops the typed text, unlike finish_address_edit.
void stop_address_edit(Game& game) {
    game.text_input_active = false;
    game.text_input_buffer.clear();
}

// Matches by exact text. A new favourite starts without a name, and a later pong fills it in
// through learn_name.
void toggle_favorite(Game& game, const std::string& address) {
    auto& favs = game.settings.favorite_servers;
    const auto it = std::find_if(favs.begin(), favs.end(), [&](const ServerEntry& e) { return e.address == address; });
    if (it != favs.end()) favs.erase(it);
    else favs.push_back(ServerEntry{address, std::nullopt});
    (void)game.settings.save();
}

}  // namespace

std::vector<MenuLine> Game::generate_server_browser_lines() {
    return server_browser::generate_server_browser_lines(*this);
}

void Game::probe_listed_servers() { server_browser::run_probe_step(*this); }

// The list is built once at the start, so the bounds check and the row acted on come from the same
// order. Up and Down run in a ring through the address field, the servers and Back.
void Game::process_server_browser_input(quarn::KeyCode key) {
    using quarn::KeyCode;
    using Kind = ServerBrowserOption::Kind;
    const std::vector<std::string> list = server_browser::build_server_list(*this);
    const std::size_t n = list.size();
    ServerBrowserOption& sel = server_browser_selection;
    // The list can shrink below a remembered index, so list[sel.index] is read only when this
    // holds.
    const bool on_server = sel.kind == Kind::RecentServer && sel.index < n;
    switch (key) {
        case KeyCode::ArrowDown:
            // A typed address is stored before the selection leaves the field.
            finish_address_edit(*this);
            if (sel.kind == Kind::DirectConnect) sel = n > 0 ? ServerBrowserOption::server(0) : ServerBrowserOption::back();
            else if (sel.kind == Kind::RecentServer)
                sel = std::size_t(sel.index) + 1 < n ? ServerBrowserOption::server(sel.index + 1) : ServerBrowserOption::back();
            else sel = ServerBrowserOption::direct_connect();
            break;
        case KeyCode::ArrowUp:
            finish_address_edit(*this);
            if (sel.kind == Kind::DirectConnect) sel = ServerBrowserOption::back();
            else if (sel.kind == Kind::Back)
                sel = n > 0 ? ServerBrowserOption::server(std::uint32_t(n - 1)) : ServerBrowserOption::direct_connect();
            else sel = sel.index > 0 ? ServerBrowserOption::server(sel.index - 1) : ServerBrowserOption::direct_connect();
            break;
        case KeyCode::Enter:
            if (sel.kind == Kind::DirectConnect) {
                // With the field open, Enter belongs to process_text_input_for_fields, which
                // stores the text before it connects.
                if (!text_input_active && !direct_connect_address.empty())
                    initiate_server_connection(std::string(direct_connect_address));
            } else if (sel.kind == Kind::RecentServer) {
                if (on_server) initiate_server_connection(list[sel.index]);
            } else {
                stop_address_edit(*this);
                game_state = GameState::MainMenu;
            }
            break;
        case KeyCode::Space:
            if (sel.kind == Kind::DirectConnect && !text_input_active) {
                text_input_active = true;
                // The text field is shared with the player name; this flag decides where Enter
                // puts the text.
                editing_player_name = false;
                text_input_buffer = direct_connect_address;
            }
            break;
        case KeyCode::KeyF:
            // On the address field or Back, F toggles the stored address instead; a server row
            // with an outdated index does nothing.
            if (on_server) toggle_favorite(*this, list[sel.index]);
            else if (sel.kind != Kind::RecentServer && !direct_connect_address.empty())
                toggle_favorite(*this, direct_connect_address);
            break;
        case KeyCode::Escape:
            // The first Escape closes an open edit and drops its text, and the next one leaves the
            // screen.
            if (text_input_active) stop_address_edit(*this);
            else game_state = GameState::MainMenu;
            break;
        default: break;
    }
}

}  // namespace client::game_struct
