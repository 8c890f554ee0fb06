// Admission of a Connect: who the caller is, whether it may join, which team
// it plays on, what it gets back from an earlier visit, and the replies.
// The statistics queries never block the server thread: the Connect is
// parked and resumed by the loop once the answers are in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/log/log.hpp"
#include "game/client_id.hpp"
#include "game/protocol/build_id.hpp"
#include "game/protocol/names.hpp"
#include "server/game_server.hpp"

namespace server {

namespace {

constexpr std::string_view LOG_ADMISSION_DISPATCH = "server::dispatch";
constexpr std::string_view LOG_ADMISSION_CLIENTS = "server::clients";
constexpr std::chrono::seconds ACTIVE_WINDOW{2};
// Clients resend their Connect every 0.25 s; one admission a second each.
constexpr std::chrono::seconds ADMISSION_INTERVAL{1};
constexpr std::size_t MAX_PENDING_ADMISSIONS = 16;
// Seats (players and observers, admitted or being admitted) that one host
// may hold: a household or a LAN behind one NAT brings a few players, while
// no single host can take more than 4 of the 20 seats of a 5-a-side server.
constexpr std::size_t MAX_SEATS_PER_HOST = 4;
constexpr std::chrono::seconds STORE_PATIENCE{2};
// How long a leaver's team seat is kept from strangers.
constexpr std::chrono::seconds RETURN_HOLD{15};
// A ban or report answer later than this is no longer awaited: a store that
// slow is not coming back soon, and the awaited answers must not pile up.
constexpr std::chrono::seconds LATE_ANSWER_PATIENCE{60};
constexpr std::string_view BANNED_REASON = "You are banned from this server.";
constexpr std::uint32_t WARMUP_JOIN_MONEY = 16000;

namespace msg = game::protocol::messages;
using game::Team;
using std::chrono::duration;

std::string_view mode_text(game::GameMode mode) { return mode == game::GameMode::Comp ? "comp" : "casual"; }

// The answer when it came; a failed answer takes the stand-in.
template <class T>
void take_answer(std::optional<stats::Pending<T>>& query, std::optional<T>& out, const T& stand_in) {
    if (out || !query) return;
    if (auto reply = query->try_take()) {
        out = reply->has_value() ? std::move(**reply) : stand_in;
        query.reset();
    }
}

template <class T>
void give_up(std::optional<stats::Pending<T>>& query, std::optional<T>& out, const T& stand_in) {
    if (!out) out = stand_in;
    query.reset();
}

msg::ModeRank mode_rank(const stats::RankSummary& r) { return msg::ModeRank{r.rank, r.total}; }

// A refusal's warning, unless warnings about this caller are held back.
template <class... A>
void warn_refusal(GameServer& server, std::string_view target, const SocketAddr& caller, fmt::format_string<A...> f,
                  A&&... a) {
    if (auto note = server.warning_note_for(caller)) {
        quarn::log::warn(target, "{}{}", fmt::format(f, std::forward<A>(a)...), *note);
    }
}

// The host a caller's address names, for the seat limit: the IPv4 address,
// or the /64 of an IPv6 address (one host commonly holds a whole /64). None
// for the server's own loopback address: its callers are the host's own bots,
// tools and tests, each on a port of its own, and they are not limited.
std::optional<std::pair<int, std::uint64_t>> host_of(const SocketAddr& addr) {
    if (addr.is_ipv4()) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(addr.native());
        const std::uint32_t ip = ntohl(in->sin_addr.s_addr);
        if (ip == INADDR_LOOPBACK) return std::nullopt;
        return std::pair{AF_INET, std::uint64_t{ip}};
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr.native());
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
        std::uint32_t ip = 0;
        std::memcpy(&ip, in6->sin6_addr.s6_addr + 12, sizeof ip);
        if (ntohl(ip) == INADDR_LOOPBACK) return std::nullopt;
        return std::pair{AF_INET, std::uint64_t{ntohl(ip)}};
    }
    std::uint64_t prefix = 0;
    for (int i = 0; i < 8; ++i) prefix = (prefix << 8) | in6->sin6_addr.s6_addr[i];
    return std::pair{AF_INET6, prefix};
}

}  // namespace

std::string GameServer::public_client_id(std::string_view client_id) const {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), client_id_key.data(), static_cast<int>(client_id_key.size()),
         reinterpret_cast<const unsigned char*>(client_id.data()), client_id.size(), digest.data(), &length);
    std::array<std::uint8_t, 32> full{};
    std::copy_n(digest.begin(), full.size(), full.begin());
    return hex_lower(full).substr(0, 32);
}

ServerMessage::MapInfo GameServer::map_info() const {
    // The second field carries the map file's size; clients never read it.
    return ServerMessage::MapInfo{map_path, game::Tick{map_size}, map_sha256};
}

void GameServer::reject_connection(const SocketAddr& addr, std::string reason) {
    outbox.send_message(ServerMessage(ServerMessage::ConnectRejected{std::move(reason)}), addr);
}

void GameServer::handle_connect(const SocketAddr& from, ClientMessage::Connect message) {
    const std::string_view build = game::protocol::build_id();
    if (message.version != build) {
        std::string reason = game::protocol::version_mismatch_reason(
            build, message.version.empty() ? std::string_view("unknown") : std::string_view(message.version));
        warn_refusal(*this, LOG_ADMISSION_DISPATCH, from, "Rejected connection from {}: {}", from, log_text(reason));
        reject_connection(from, std::move(reason));
        return;
    }
    if (!game::is_valid_client_id(message.client_id)) {
        warn_refusal(*this, LOG_ADMISSION_DISPATCH, from, "Rejected connection from {}: invalid client_id '{}'", from,
                     log_text(message.client_id));
        return;
    }
    process_player_connection_and_spawn(from, msg::sanitize_player_name(message.name), message.preferred_team,
                                        std::move(message.client_id), std::move(message.mac), message.observer);
}

void GameServer::process_player_connection_and_spawn(const SocketAddr& addr, std::string name, Team preferred_team,
                                                     std::string client_id, std::string mac, bool observer) {
    const quarn::Instant now = clock_->now();
    // The cheap refusals first: a flood's Connects cost a lookup each.
    if (pending_admissions.contains(addr)) return;
    if (const auto last = admission_starts.find(addr);
        last != admission_starts.end() && now - last->second < ADMISSION_INTERVAL) {
        return;
    }
    // A leaver coming back is never crowded out by strangers' parked Connects;
    // the stash is bounded, and so is what it adds here.
    if (pending_admissions.size() >= MAX_PENDING_ADMISSIONS && !stash.contains(client_id)) return;
    while (!admission_start_order.empty() && now - admission_start_order.front().first >= ADMISSION_INTERVAL) {
        const auto& [at, from] = admission_start_order.front();
        if (const auto e = admission_starts.find(from); e != admission_starts.end() && e->second == at) {
            admission_starts.erase(e);
        }
        admission_start_order.pop_front();
    }
    admission_starts.insert_or_assign(addr, now);
    admission_start_order.emplace_back(now, addr);
    if (seats_held_by_host(addr, client_id) >= MAX_SEATS_PER_HOST) {
        warn_refusal(*this, LOG_ADMISSION_CLIENTS, addr, "Refusing Connect from {}: its host already holds {} seats", addr,
                     MAX_SEATS_PER_HOST);
        reject_connection(addr,
                          fmt::format("Too many connections from your address (at most {}).", MAX_SEATS_PER_HOST));
        return;
    }

    PendingAdmission pending;
    pending.request = ConnectRequest{addr, std::move(name), preferred_team, std::move(client_id), std::move(mac), observer};
    pending.started = now;
    const ConnectRequest& r = pending.request;
    pending.banned_query = stats.ask(stats::request::IsBanned{.client_id = r.client_id, .mac = r.mac});
    pending.canonical_query = stats.ask(stats::request::ResolveMac{.client_id = r.client_id, .mac = r.mac});
    auto [slot, fresh] = pending_admissions.emplace(addr, std::move(pending));
    // A store that answered at once lets the admission finish right here.
    if (resume_admission(slot->second, now)) pending_admissions.erase(slot);
}

std::size_t GameServer::seats_held_by_host(const SocketAddr& addr, std::string_view client_id) const {
    const auto host = host_of(addr);
    if (!host) return 0;
    // The caller's own seat, held from this address or under its identity,
    // is taken over rather than added to.
    std::size_t seats = 0;
    for (const auto& [id, c] : clients) seats += c.addr != addr && c.client_id != client_id && host_of(c.addr) == host;
    for (const auto& [from, p] : pending_admissions) seats += from != addr && host_of(from) == host;
    return seats;
}

void GameServer::poll_pending_admissions() {
    const quarn::Instant now = clock_->now();
    std::vector<SocketAddr> done;
    for (auto& [addr, pending] : pending_admissions)
        if (resume_admission(pending, now)) done.push_back(addr);
    for (const auto& addr : done) pending_admissions.erase(addr);
    poll_late_ban_checks(now);

    std::erase_if(pending_report_masks, [&](PendingReportMask& p) {
        if (auto reply = p.mask.try_take()) {
            const std::uint8_t mask = reply->value_or(0);
            if (mask != 0 && clients.contains(p.reporter)) {
                send_message_to_player_with_reliability(p.reporter, ServerMessage::ReportStatus{p.target, mask});
            }
            return true;
        }
        // The player's own filings come when they come: nothing waits on them.
        return now - p.asked >= LATE_ANSWER_PATIENCE || !clients.contains(p.reporter);
    });
}

void GameServer::poll_late_ban_checks(quarn::Instant now) {
    std::vector<std::string> banned;
    std::erase_if(late_ban_checks, [&](LateBanCheck& check) {
        if (auto reply = check.banned.try_take()) {
            if (reply->has_value() && **reply) {
                banned.push_back(check.client_id);
                if (check.sent_id != check.client_id) banned.push_back(check.sent_id);
            }
            return true;
        }
        return now - check.asked >= LATE_ANSWER_PATIENCE;
    });
    for (const std::string& id : banned) {
        std::vector<SocketAddr> refused;
        for (const auto& [pid, c] : clients)
            if (c.client_id == id) refused.push_back(c.addr);
        for (const auto& [addr, p] : pending_admissions)
            if (p.request.client_id == id && std::ranges::find(refused, addr) == refused.end()) refused.push_back(addr);
        for (const SocketAddr& addr : refused) {
            quarn::log::warn(LOG_ADMISSION_CLIENTS, "Removing {}: banned (client_id '{}'; the store answered late)", addr,
                             log_text(id));
            reject_connection(addr, std::string(BANNED_REASON));
            pending_admissions.erase(addr);
            reliable_windows.erase(addr);
            // Not kept for a return: the ban refuses it.
            if (const auto player = get_player_id_by_addr(clients, addr)) {
                remove_departed_player(*player, msg::LeaveReason::Kicked, false);
                reevaluate_kick_votes();
            }
        }
    }
}

// True when the admission is over, whatever its outcome.
bool GameServer::resume_admission(PendingAdmission& p, quarn::Instant now) {
    const ConnectRequest& r = p.request;
    const stats::RankSummary no_rank{};
    auto take_answers = [&] {
        take_answer(p.banned_query, p.banned, false);
        take_answer(p.canonical_query, p.canonical_id, r.client_id);
        take_answer(p.comp_rank_query, p.comp_rank, no_rank);
        take_answer(p.casual_rank_query, p.casual_rank, no_rank);
        take_answer(p.career_query, p.career, stats::CareerSummary{});
        take_answer(p.weapons_query, p.weapons, std::vector<stats::WeaponAgg>{});
    };
    take_answers();

    const bool out_of_patience = now - p.started >= STORE_PATIENCE;
    auto give_up_waiting = [&] {
        if (!p.banned && p.banned_query) p.late_ban_query = std::move(p.banned_query);
        give_up(p.banned_query, p.banned, false);
        give_up(p.canonical_query, p.canonical_id, r.client_id);
        if (p.identified) {
            give_up(p.comp_rank_query, p.comp_rank, no_rank);
            give_up(p.casual_rank_query, p.casual_rank, no_rank);
            give_up(p.career_query, p.career, stats::CareerSummary{});
            give_up(p.weapons_query, p.weapons, std::vector<stats::WeaponAgg>{});
        }
        if (!p.fallback_logged) {
            p.fallback_logged = true;
            quarn::log::warn(LOG_ADMISSION_CLIENTS,
                             "Statistics store did not answer within 2 s for {}; admitting with defaults (not banned, "
                             "id as sent, no ranks or career)",
                             r.addr);
        }
    };

    if (!p.identified) {
        if (!(p.banned && p.canonical_id)) {
            if (!out_of_patience) return false;
            give_up_waiting();
        }
        if (*p.banned) {
            warn_refusal(*this, LOG_ADMISSION_CLIENTS, r.addr, "Rejecting Connect from {}: banned (client_id '{}', mac '{}')",
                         r.addr, log_text(r.client_id), log_text(r.mac));
            reject_connection(r.addr, std::string(BANNED_REASON));
            return true;
        }
        const std::string sent_id = r.client_id;
        // Identity is settled against the clients live now, not at the Connect.
        if (*p.canonical_id != r.client_id) {
            // A holder at the caller's own address is the caller, resending
            // its Connect while it loads: it keeps the seat it was given.
            bool live = false;
            bool own = false;
            for (const auto& [pid, c] : clients) {
                if (c.client_id != *p.canonical_id) continue;
                live = true;
                own = c.addr == r.addr;
            }
            if (live && !own) {
                quarn::log::info(LOG_ADMISSION_CLIENTS,
                                 "MAC {} maps to canonical id {} but it is live; keeping client token {} as a distinct "
                                 "identity",
                                 log_text(r.mac), log_text(*p.canonical_id), log_text(r.client_id));
            } else {
                quarn::log::info(LOG_ADMISSION_CLIENTS, "MAC {} \u2192 canonical identity {} (client sent {})", log_text(r.mac),
                                 log_text(*p.canonical_id), log_text(r.client_id));
                p.request.client_id = *p.canonical_id;
            }
        }
        p.identified = true;
        if (p.late_ban_query) {
            late_ban_checks.push_back(LateBanCheck{r.client_id, sent_id, p.started, std::move(*p.late_ban_query)});
            p.late_ban_query.reset();
        }
        if (r.observer) {
            finish_observer_admission(r);
            return true;
        }
        const std::string_view mode = mode_text(match.rules.mode);
        p.comp_rank_query = stats.rank(r.client_id, "comp");
        p.casual_rank_query = stats.rank(r.client_id, "casual");
        if (ranked) {
            p.weapons_query = stats.ask(stats::request::CareerWeapons{.client_id = r.client_id, .mode = std::string(mode)});
            p.career_query = stats.career(r.client_id, mode);
        } else {
            p.weapons = std::vector<stats::WeaponAgg>{};
            p.career = stats::CareerSummary{};
        }
        // A store that answers at once, or one already given up on, lets the
        // admission go on in this same call.
        take_answers();
    }

    if (!(p.comp_rank && p.casual_rank && p.career && p.weapons)) {
        if (!out_of_patience) return false;
        give_up_waiting();
    }
    finish_player_admission(p);
    return true;
}

namespace {

// The live record holding this identity, when one does.
std::optional<PlayerId> holder_of(const std::unordered_map<PlayerId, Client>& clients, std::string_view id) {
    for (const auto& [pid, client] : clients)
        if (client.client_id == id) return pid;
    return std::nullopt;
}

// The refusal of a caller whose identity another address used within the
// last 2 s.
std::optional<std::string> identity_in_use(GameServer& server, const ConnectRequest& r, const Client& c,
                                           quarn::Instant now) {
    if (c.addr == r.addr || now - c.last_heard >= ACTIVE_WINDOW) return std::nullopt;
    const double silent = duration<double>(now - c.last_heard).count();
    warn_refusal(server, LOG_ADMISSION_CLIENTS, r.addr,
                 "Rejecting Connect from {}: client_id '{}' already in use by active client at {} (last packet "
                 "{:.2f}s ago). Two clients sharing one client_id \u2014 fix your id minting.",
                 r.addr, log_text(r.client_id), c.addr, silent);
    return fmt::format("client_id '{}' is already in use by another active client. Two processes are sharing the "
                       "same client_id \u2014 each client must have a unique id.",
                       r.client_id);
}

}  // namespace

void GameServer::finish_observer_admission(const ConnectRequest& r) {
    const quarn::Instant now = clock_->now();
    if (auto holder = holder_of(clients, r.client_id)) {
        Client& c = clients.at(*holder);
        if (auto reason = identity_in_use(*this, r, c, now)) return reject_connection(r.addr, std::move(*reason));
        if (c.addr != r.addr) reliable_windows.erase(c.addr);
        c.begin_new_connection(r.addr, now);
        send_observer_accept(*holder, r.addr);
        return;
    }

    const std::uint64_t cap = 2 * team_size;
    const std::uint64_t observers = static_cast<std::uint64_t>(std::count_if(
        clients.begin(), clients.end(), [&](const auto& c) { return !server_players.contains(c.first); }));
    if (observers >= cap) {
        std::string reason = fmt::format("Server full ({}/{} observers).", observers, cap);
        warn_refusal(*this, LOG_ADMISSION_CLIENTS, r.addr, "Server at observer cap {}/{}; refusing {}", observers, cap, r.name);
        reject_connection(r.addr, std::move(reason));
        return;
    }

    const PlayerId id{next_player_id++};
    game_state.add_player(id, r.name, Team::Spectator, pick_spawn(Team::Red));
    game_state.get_player(id)->is_alive = false;
    Client client;
    client.client_id = r.client_id;
    client.mac = r.mac;
    client.last_heard = client.connected_at = now;
    client.addr = r.addr;
    client.player_id = id;
    clients.insert_or_assign(id, std::move(client));
    send_observer_accept(id, r.addr);
    quarn::log::info(LOG_ADMISSION_CLIENTS, "Observer {} ({}) connected from {} (non-participating spectator)", r.name, id,
                     r.addr);
}

void GameServer::send_observer_accept(PlayerId player, const SocketAddr& addr) {
    const SpawnPoint spawn = pick_spawn(Team::Red);
    ServerMessage::ConnectAccepted accepted{player, Team::Spectator, spawn.position, spawn.yaw, map_path, {}, {},
                                            ranked};
    outbox.send_message(ServerMessage(std::move(accepted)), addr);
    outbox.send_message(ServerMessage(map_info()), addr);
}

void GameServer::send_join_replies(const SocketAddr& addr, ServerMessage::ConnectAccepted accepted,
                                   std::vector<msg::WeaponCareer> weapons) {
    outbox.send_message(ServerMessage(std::move(accepted)), addr);
    outbox.send_message(ServerMessage(ServerMessage::CareerWeapons{std::move(weapons)}), addr);
    outbox.send_message(ServerMessage(map_info()), addr);
}

std::pair<float, float> GameServer::casual_team_weights() const {
    float red = 0.0f;
    float blue = 0.0f;
    for (const auto& [id, p] : game_state.players) {
        if (p.team != Team::Red && p.team != Team::Blue) continue;
        const auto c = clients.find(id);
        const float w = p.score * 0.1f + (c != clients.end() ? c->second.skill : 1.0f);
        (p.team == Team::Red ? red : blue) += w;
    }
    return {red, blue};
}

void GameServer::finish_player_admission(PendingAdmission& p) {
    const ConnectRequest& r = p.request;
    const quarn::Instant now = clock_->now();
    const msg::PlayerRanks ranks{mode_rank(*p.comp_rank), mode_rank(*p.casual_rank)};
    const float skill = match.rules.mode == game::GameMode::Casual ? p.casual_rank->rating : p.comp_rank->rating;
    const msg::CareerCard& career = *p.career;

    if (auto holder = holder_of(clients, r.client_id)) {
        Client& c = clients.at(*holder);
        if (auto reason = identity_in_use(*this, r, c, now)) return reject_connection(r.addr, std::move(*reason));
        // The old address's envelopes were numbered by another process.
        if (c.addr != r.addr) reliable_windows.erase(c.addr);
        c.begin_new_connection(r.addr, now);
        // The store's answers are this sign-on's; a match may have ended
        // and moved the ranks since the seat was taken.
        c.ranks = ranks;
        c.skill = skill;
        c.career = career;
        const auto sp = server_players.find(*holder);
        auto* np = game_state.get_player(*holder);
        if (sp == server_players.end() || !np) return;
        np->ranks = ranks;
        sp->second.forget_client_ticks();
        // Where the body stands now: the game model's facing is stale until
        // the first frame after a respawn.
        const game::PlayerState& body = sp->second.state;
        send_join_replies(r.addr, ServerMessage::ConnectAccepted{*holder, np->team, body.position, body.yaw, map_path,
                                                                 ranks, career, ranked},
                          *p.weapons);
        return;
    }

    std::uint64_t red = 0;
    std::uint64_t blue = 0;
    for (const auto& [id, np] : game_state.players) {
        red += np.team == Team::Red;
        blue += np.team == Team::Blue;
    }
    const std::uint64_t cap = 2 * team_size;
    if (red + blue >= cap) {
        warn_refusal(*this, LOG_ADMISSION_CLIENTS, r.addr, "Server at hard cap {}/{}; refusing {}", red + blue, cap, r.name);
        reject_connection(r.addr, fmt::format("Server full ({}/{}).", red + blue, cap));
        return;
    }
    // A seat a player has just left is held for its return: under a stream of
    // strangers' Connects it would otherwise be gone before the player is back.
    if (!stash.contains(r.client_id)) {
        std::uint64_t held = 0;
        for (const auto& [id, s] : stash) held += s.team != Team::Spectator && now - s.left_at < RETURN_HOLD;
        if (red + blue + held >= cap) {
            warn_refusal(*this, LOG_ADMISSION_CLIENTS, r.addr,
                         "Server at hard cap {}/{} with {} seat(s) held for returning players; refusing {}",
                         red + blue + held, cap, held, r.name);
            reject_connection(r.addr, fmt::format("Server full ({}/{}).", red + blue + held, cap));
            return;
        }
    }

    std::optional<StashedPlayer> stashed;
    if (auto s = stash.find(r.client_id); s != stash.end()) {
        stashed = std::move(s->second);
        stash.erase(s);
    }
    const bool warmup = match.phase == RoundState::Warmup;
    const bool has_warmup = match.rules.warmup_secs > 0.0f;
    if (match.rules.mode == game::GameMode::Comp && has_warmup && !warmup && !stashed) {
        warn_refusal(*this, LOG_ADMISSION_CLIENTS, r.addr, "Comp match in progress (state={}); refusing new connect from {}",
                     msg::name(match.phase), r.name);
        reject_connection(r.addr, "Comp match in progress \u2014 roster is locked. Try again after the match.");
        return;
    }

    const PlayerId id{next_player_id++};
    quarn::log::info(LOG_ADMISSION_CLIENTS, "Assigning team for {}: pref={} red={}/{} blue={}/{}", r.name,
                     game::player::name(r.preferred_team), red, team_size, blue, team_size);
    const Team red_if_room = red < team_size ? Team::Red : Team::Blue;
    const Team blue_if_room = blue < team_size ? Team::Blue : Team::Red;
    Team team;
    if (stashed) {
        team = stashed->team == Team::Spectator ? Team::Spectator
               : stashed->team == Team::Red     ? red_if_room
                                                : blue_if_room;
    } else if (match.rules.mode == game::GameMode::Casual) {
        if (red != blue) {
            team = red < blue ? red_if_room : blue_if_room;
        } else {
            const auto [rw, bw] = casual_team_weights();
            team = rw <= bw ? red_if_room : blue_if_room;
        }
    } else {
        team = r.preferred_team == Team::Red    ? red_if_room
               : r.preferred_team == Team::Blue ? blue_if_room
               : red <= blue                    ? red_if_room
                                                : blue_if_room;
    }
    quarn::log::info(LOG_ADMISSION_CLIENTS, "Final team for {}: {}", r.name, game::player::name(team));

    const SpawnPoint spawn = pick_spawn(team);
    game_state.add_player(id, r.name, team, spawn);
    server_players.insert_or_assign(id, ServerPlayer{});
    auto& np = *game_state.get_player(id);
    ServerPlayer& sp = server_players.at(id);
    sp.state.position = spawn.position;
    sp.state.yaw = spawn.yaw;
    sp.state.team = team;
    sp.state.time_since_grounded = 1.0f;

    if (stashed) {
        np.money = stashed->money;
        np.kills = stashed->kills;
        np.deaths = stashed->deaths;
        np.assists = stashed->assists;
        np.flash_assists = stashed->flash_assists;
        np.team_flashes = stashed->team_flashes;
        np.enemies_flashed = stashed->enemies_flashed;
        np.score = stashed->score;
        sp.inventory = stashed->inventory;
        sp.inventory.money = stashed->money;
        if (!stashed->round_purchases.empty()) round_purchases[id] = stashed->round_purchases;
        const auto restore = [&](auto& ledger, auto& kept, auto none) {
            if (kept != none) ledger[id] = std::move(kept);
        };
        restore(moderation.slur_strikes, stashed->slur_strikes, std::vector<quarn::Instant>{});
        restore(moderation.link_strikes, stashed->link_strikes, std::vector<quarn::Instant>{});
        restore(moderation.chat_message_times, stashed->chat_message_times, std::vector<quarn::Instant>{});
        restore(moderation.report_counts, stashed->report_count, 0u);
        restore(moderation.kick_vote_mark_counts, stashed->kick_vote_mark_count, 0u);
        quarn::log::info(LOG_ADMISSION_CLIENTS,
                         "Restored stashed state for {}: money={} k/d={}/{} a/fa={}/{} tf/ef={}/{} score={:.2f}", r.name,
                         stashed->money, stashed->kills, stashed->deaths, stashed->assists, stashed->flash_assists,
                         stashed->team_flashes, stashed->enemies_flashed, stashed->score);
    } else {
        const std::uint32_t money = warmup ? WARMUP_JOIN_MONEY : match.rules.per_round_money;
        np.money = money;
        sp.inventory.money = money;
    }
    // A spectator never plays, and a late joiner waits for the next round.
    // Dead in the simulation too: its first applied frame would otherwise
    // mirror it back to life.
    if (team == Team::Spectator || (has_warmup && !warmup)) {
        np.is_alive = false;
        sp.state.is_alive = false;
    }

    Client client;
    client.client_id = r.client_id;
    client.mac = r.mac;
    client.last_heard = client.connected_at = now;
    client.addr = r.addr;
    client.ranks = ranks;
    client.player_id = id;
    client.skill = skill;
    client.career = career;
    clients.insert_or_assign(id, std::move(client));
    np.ranks = ranks;
    quarn::log::info(LOG_ADMISSION_CLIENTS, "Player {} ({}) connected to team {} from {}", r.name, id, game::player::name(team), r.addr);

    // Only while no bomb is loose, planted or exploding: there is one bomb.
    const bool bomb_in_play = ordnance.dropped_bomb || ordnance.bomb.planted || ordnance.active_blast;
    if (!warmup && match.round_attacker && !ordnance.bomb_carrier && !bomb_in_play && team == *match.round_attacker) {
        ordnance.bomb_carrier = id;
        sp.inventory.give_bomb();
        broadcast_inventory_update(id);
        broadcast_bomb_carrier_update();
        quarn::log::info(LOG_ADMISSION_CLIENTS, "Bomb carrier (mid-round join, vacant slot): player {} on {}", id,
                         game::player::name(team));
    }

    send_join_replies(r.addr, ServerMessage::ConnectAccepted{id, team, spawn.position, spawn.yaw, map_path, ranks,
                                                             career, ranked},
                      *p.weapons);
    on_roster_changed();

    stats.event(stats::stats_event::PlayerSeen{r.client_id, np.name, r.mac});
    stats.event(stats::stats_event::SessionStart{r.client_id, server::stats_recorder::map_display_name(map_path)});
    if (stats_recorder.match_open) stats_seed_accum(id);

    for (const auto& [other, c] : clients) {
        if (other == id) continue;
        pending_report_masks.push_back(PendingReportMask{
            id, other, now, stats.ask(stats::request::ReportMask{.reporter = r.client_id, .target = c.client_id})});
    }
}

}  // namespace server
