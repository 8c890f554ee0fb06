// The console's commands, run on the server thread: each reports to the
// operator with "[admin] " lines and, where players should know, announces
// itself in chat with "[ADMIN] ".
#include <algorithm>
#include <limits>

#include "foundation/log/log.hpp"
#include "game/map_load_check.hpp"
#include "server/full_lower_case.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
namespace cmd = admin_command;
using game::Team;

constexpr std::string_view LOG_ADMIN = "server::admin";
// set_player_money lowers larger amounts to this value, so a request for 20000 stores 16000.
constexpr std::uint32_t MONEY_CEILING = 16000;
constexpr float SLAY_DAMAGE = 9999.0f;
// Counted in characters. list_name cuts to this width and list_row pads to it, so both must use
// the same value or the columns after a long name shift.
constexpr std::size_t LIST_NAME_WIDTH = 20;

// Whatever is not Red comes out as Blue here and in chat_team, so a spectator must be turned away
// first. end_round and end_match check for it, and parse_team yields only the two playing teams.
std::string_view local_team(Team team) { return team == Team::Red ? "Red" : "Blue"; }
std::string_view chat_team(Team team) { return team == Team::Red ? "RED" : "BLUE"; }

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx, so a byte of another
// form starts one. The two bytes C3 A9 therefore count as one character.
bool starts_scalar(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::size_t scalar_count(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), starts_scalar));
}

// Padding counts characters, not bytes, so non-ASCII names keep the columns.
std::string pad_right(std::string text, std::size_t width) {
    const std::size_t n = scalar_count(text);
    // Text that already fills the width is returned whole: a wide value pushes its row to the
    // right and is not cut.
    if (n < width) text.append(width - n, ' ');
    return text;
}

std::string pad_left(std::string text, std::size_t width) {
    const std::size_t n = scalar_count(text);
    if (n < width) text.insert(0, width - n, ' ');
    return text;
}

// Shortens a name to at most LIST_NAME_WIDTH characters. A name of 25 characters keeps its first
// 19 and gets an ellipsis as the 20th; one of exactly 20 stays as it is.
std::string list_name(std::string_view name) {
    if (scalar_count(name) <= LIST_NAME_WIDTH) return std::string(name);
    std::size_t kept = 0;
    std::size_t end = 0;
    for (; end < name.size(); ++end) {
        if (!starts_scalar(name[end])) continue;
        // Tested before counting, so the loop stops on the first byte of the 20th character. The
        // later bytes of the 19th have been passed by then, and the cut cannot split a character.
        if (kept == LIST_NAME_WIDTH - 1) break;
        ++kept;
    }
    return std::string(name.substr(0, end)) + "\u2026";
}

// Takes text for each column so that the heading and the player rows share one layout. Kills are
// padded on the left and deaths and assists on the right, which keeps the first slash in line: 3,
// 1 and 0 give "  3/1  /0  ".
std::string list_row(std::string id, std::string name, std::string team, std::string hp, std::string money,
                     std::string kills, std::string deaths, std::string assists) {
    return " " + pad_left(std::move(id), 4) + " " + pad_right(std::move(name), LIST_NAME_WIDTH) + " " +
           pad_right(std::move(team), 5) + " " + pad_right(std::move(hp), 6) + " " + pad_left(std::move(money), 6) +
           " " + pad_left(std::move(kills), 3) + "/" + pad_right(std::move(deaths), 3) + "/" +
           pad_right(std::move(assists), 3) + "\n";
}

std::string_view list_team(Team team) {
    switch (team) {
        case Team::Red: return "RED";
        case Team::Blue: return "BLUE";
        default: return "SPEC";
    }
}

// The folder a listed map name stands for.
std::filesystem::path map_folder(std::string_view name, const admin::MapRoots& roots) {
    // Must equal the prefix scan_available_maps puts before names from the tests root.
    // "_tests/arena" becomes the folder "arena" under roots.tests; other names are looked for
    // under roots.maps.
    constexpr std::string_view tests_prefix = "_tests/";
    if (name.starts_with(tests_prefix)) return roots.tests / name.substr(tests_prefix.size());
    return roots.maps / name;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Compares the paths as text without reading the disk: "data/maps/./arena" equals
    // "data/maps/arena", but a symbolic link or an absolute spelling of a relative path counts as
    // different.
    return a.lexically_normal() == b.lexically_normal();
}

// The visitor for AdminCommand: std::visit picks the call operator for the command held, so a new
// alternative needs an overload here before it compiles. The object lives only for that one visit.
// Work that finishes later must therefore hold the GameServer and its own copies of the command's
// texts, never this object or a reference to the command.
class Executor {
public:
    explicit Executor(GameServer& server) : s_(server) {}

    void operator()(cmd::Help) { out(admin::HELP_TEXT); }
    void operator()(cmd::List) { s_.admin_list_players(); }
    void operator()(cmd::Status) { status(); }
    void operator()(cmd::Maps) { maps(); }
    void operator()(cmd::Say& c) {
        out("[admin] broadcast: " + c.text + "\n");
        s_.send_server_chat_to_all("[ADMIN] " + c.text);
    }
    void operator()(cmd::Kick& c) { s_.admin_kick(c.target); }
    void operator()(cmd::Ban& c) { ban(c); }
    void operator()(cmd::Unban& c) {
        // The key is needed twice, in the request and in the line written when the answer arrives.
        // By then the command is gone, so the lambda keeps its own copy.
        std::string key = std::move(c.key);
        auto pending = s_.stats.ask(stats::request::Unban{.target = key});
        await(std::move(pending), [key](std::uint32_t count) {
            return fmt::format("[admin] removed {} ban row(s) for '{}'\n", count, key);
        });
    }
    void operator()(cmd::Suspicion) {
        await(s_.stats.ask(stats::request::Suspicion{}), [](std::string report) { return report + "\n"; });
    }
    void operator()(cmd::ChangeLevel& c) { change_level(c.map); }
    void operator()(cmd::RestartMatch) { restart_match(); }
    void operator()(cmd::RestartRound) {
        if (match_has_ended("restart_round")) return;
        out("[admin] restart_round\n");
        s_.send_server_chat_to_all("[ADMIN] restarting round");
        s_.initialize_new_round_and_spawn_players();
    }
    void operator()(cmd::EndRound c) {
        // Refused before anything is printed, because local_team and chat_team would call a
        // spectator Blue.
        if (c.team == Team::Spectator) return out("[admin] end_round requires red or blue\n");
        if (match_has_ended("end_round")) return;
        out(fmt::format("[admin] end_round \u2192 {}\n", local_team(c.team)));
        s_.send_server_chat_to_all(fmt::format("[ADMIN] forcing round win to {}", chat_team(c.team)));
        s_.finalize_round_win_and_broadcast(c.team, msg::RoundEndReason::Elimination, 1);
    }
    void operator()(cmd::HalfTime) {
        if (match_has_ended("halftime")) return;
        out("[admin] halftime\n");
        s_.send_server_chat_to_all("[ADMIN] forcing halftime");
        s_.execute_half_time_swap_and_reset();
    }
    void operator()(cmd::EndMatch c) {
        if (c.team == Team::Spectator) return out("[admin] end_match requires red or blue\n");
        if (match_has_ended("end_match")) return;
        out(fmt::format("[admin] end_match \u2192 {}\n", local_team(c.team)));
        s_.send_server_chat_to_all(fmt::format("[ADMIN] ending match, winner: {}", chat_team(c.team)));
        s_.finalize_match_and_log_winner(c.team);
    }
    void operator()(cmd::Money& c) {
        const auto id = resolve(c.target);
        if (!id) return;
        s_.set_player_money(*id, c.amount);
        out(fmt::format("[admin] set money for {} ({}) = {}\n", s_.name_in_table(*id), id->value, c.amount));
    }
    void operator()(cmd::MoneyAll c) {
        std::vector<PlayerId> ids;
        // The ids are collected first, so the loop that changes money does not walk the player
        // table while set_player_money and the functions it calls work on the server.
        for (const auto& [id, player] : s_.game_state.players) ids.push_back(id);
        for (PlayerId id : ids) s_.set_player_money(id, c.amount);
        out(fmt::format("[admin] set money for {} player(s) = {}\n", ids.size(), c.amount));
        s_.send_server_chat_to_all(fmt::format("[ADMIN] set all money to ${}", c.amount));
    }
    void operator()(cmd::Slay& c) { slay(c.target); }
    void operator()(cmd::TeamSwitch& c) { team_switch(c.target, c.team); }
    void operator()(cmd::TeamSize c) { team_size(c.size); }
    void operator()(cmd::SkipRound) {
        if (match_has_ended("skip_round")) return;
        out("[admin] skip_round\n");
        s_.send_server_chat_to_all("[ADMIN] skipping round");
        // Unlike end_round, this does not go through finalize_round_win_and_broadcast: it sets the
        // phase and its timer directly and names no winner.
        s_.match.phase = RoundState::RoundEnd;
        s_.match.phase_timer = 0.0f;
    }
    void operator()(cmd::ForceStart) { force_start(); }

private:
    void out(std::string_view text) { s_.admin_output(text); }

    // Once the match is decided its map vote is under way: a round started
    // or ended then would run into the vote (which could change the map
    // mid-round). A fresh match comes from restart_match or changelevel.
    bool match_has_ended(std::string_view command) {
        // When this returns true the operator has already been told why, so the caller just
        // returns. Callers ask before printing or announcing, so a refused command leaves no trace
        // in chat.
        if (s_.match.phase != RoundState::MatchEnd) return false;
        out(fmt::format("[admin] {}: the match has ended (state=MatchEnd); restart_match or changelevel starts another\n",
                        command));
        return true;
    }

    // Turns an id or part of a name into a player id. On failure the reason is already on the
    // console, so callers return without a message of their own.
    std::optional<PlayerId> resolve(std::string_view target) {
        auto id = s_.resolve_player_arg(target);
        if (id) return *id;
        out("[admin] " + id.error() + "\n");
        return std::nullopt;
    }

    // The answer's line is written once the store has answered, on a later
    // loop pass; the server never waits for it.
    template <class T, class Line>
    void await(stats::Pending<T> pending, Line line) {
        // The shared pointer lets the lambda be copied even if the pending answer itself can only
        // be moved; all copies then look at the same answer.
        auto slot = std::make_shared<stats::Pending<T>>(std::move(pending));
        // Captured in place of this, because the Executor is destroyed when execute_admin_command
        // returns, before the waiting lambda is done.
        GameServer& s = s_;
        s_.store_waits.push_back([&s, slot, line] {
            auto reply = slot->try_take();
            // The reply has two layers. An empty outer one means no answer yet, and false says the
            // wait goes on. Once there is an answer, error or value, one line is written and true
            // says the wait is over.
            if (!reply) return false;
            if (!*reply) {
                s.admin_output("[admin] " + reply->error().message + "\n");
                return true;
            }
            s.admin_output(line(std::move(**reply)));
            return true;
        });
    }

    void status() {
        const auto [red, blue] = GameServer::count_total_players_per_team(s_.game_state);
        // Players on neither team are what remains: 10 in the table with 4 red and 5 blue leave 1.
        // Both counts must come from this same table, or the unsigned subtraction could wrap.
        const std::size_t spec = s_.game_state.players.size() - red - blue;
        const MatchFlow& m = s_.match;
        // players= counts client slots while red, blue and spec count the player table. Bots have
        // no client slot, so the three can add up to more than players=.
        out(fmt::format("[admin] map={} phase={} round={} score={}-{} players={} (red={} blue={} spec={}) "
                        "sides_swapped={}\n",
                        s_.map_path, msg::name(m.phase), m.round_number, m.red_score, m.blue_score,
                        s_.clients.size(), red, blue, spec, m.sides_swapped));
    }

    void maps() {
        const std::vector<std::string> names = admin::scan_available_maps(s_.admin_map_roots);
        if (names.empty()) return out("[admin] no maps found in data/maps/\n");
        std::string text = fmt::format("[admin] {} map(s) in data/maps/:\n", names.size());
        // map_path names the map file, and a map is known by its folder, so
        // "data/maps/arena/map.glb" is compared as "data/maps/arena".
        const std::filesystem::path current = std::filesystem::path(s_.map_path).parent_path();
        for (const std::string& name : names) {
            text += " " + name;
            if (same_folder(current, map_folder(name, s_.admin_map_roots))) text += " (current)";
            text += "\n";
        }
        out(text);
    }

    void ban(const cmd::Ban& c) {
        const auto id = resolve(c.target);
        if (!id) return;
        // The identity and MAC to ban are kept in the client slot, so a player without one cannot
        // be banned even though the name resolves.
        const auto client = s_.clients.find(*id);
        if (client == s_.clients.end())
            return out(fmt::format("[admin] no client slot for player id {} \u2014 bots can't be banned\n", id->value));
        const std::string client_id = client->second.client_id;
        const std::string mac = client->second.mac;
        const std::string name = s_.name_in_table(*id);
        if (mac.empty()) out("[admin] note: " + name + " reported no MAC \u2014 ban holds by identity only\n");
        // Client ids are logins and MACs identify machines: the console
        // shows neither.
        out(fmt::format("[admin] banning {} ({}, mac '<hidden>'): {}\n", name, s_.public_client_id(client_id),
                        c.reason));
        s_.stats.event(stats::stats_event::Ban{client_id, mac, name, c.reason});
        s_.send_server_chat_to_all("[ADMIN] banned " + name);
        s_.announce_ban(name, msg::BanAnnounceReason::Admin, true);
        // The kick comes last: the steps above use what was read from the client slot, and
        // admin_kick looks the target up again from the same text, which works only while the
        // player is still in the table.
        s_.admin_kick(c.target);
    }

    void change_level(const std::string& map) {
        const std::filesystem::path path = admin::resolve_map_name(map, s_.admin_map_roots);
        std::error_code ec;
        // The error_code form does not throw: a path that cannot be examined is reported as not
        // found. resolve_map_name returns a path even when no file matched, so this check is what
        // catches a mistyped name.
        if (!std::filesystem::exists(path, ec)) return out("[admin] map not found: " + path.string() + "\n");
        // The map's identity in the statistics is its folder's name.
        if (path.parent_path().filename().empty()) {
            return out("[admin] map path '" + path.string() +
                       "' has no parent folder \u2014 map identity is the folder name\n");
        }
        // Tried before the announcement and the reload, so a map that fails to load leaves the
        // running match and the players' chat untouched.
        if (auto why = game::scene_loader::map_load_failure(*s_.resources, path.string()))
            return out("[admin] map cannot be loaded, staying on the current one: " + *why + "\n");
        out("[admin] changelevel \u2192 " + path.string() + "\n");
        s_.send_server_chat_to_all("[ADMIN] changing level to " + map);
        s_.reload_map(path.string());
    }

    void restart_match() {
        // There is no match_has_ended check here, since this command is one of the two ways out of
        // a decided match.
        out("[admin] restart_match\n");
        s_.send_server_chat_to_all("[ADMIN] match restarting");
        // A fresh match gets a fresh record at its first round, with its own
        // ranked check and no void left over from the old one.
        s_.stats_abandon_open_match("match restarted");
        // Round 0 of a fresh match; the round start below makes it round 1.
        s_.reset_match_for_next_map(true);
        // A restart is allowed while the map vote is under way, so the pending vote start and both
        // votes are dropped before the new round begins. Otherwise a vote from the old match could
        // carry over into the new one.
        s_.pending_map_vote_start.reset();
        s_.map_vote.reset();
        s_.chat_vote.reset();
        s_.initialize_new_round_and_spawn_players();
    }

    void slay(std::string_view target) {
        const auto id = resolve(target);
        if (!id) return;
        const std::string name = s_.name_in_table(*id);
        const auto* player = s_.game_state.get_player(*id);
        // An id with no player behind it gets the same answer as a dead player, and no damage is
        // applied.
        if (!player || !player->is_alive) return out(fmt::format("[admin] {} ({}) is already dead\n", name, id->value));
        out(fmt::format("[admin] slay {} ({})\n", name, id->value));
        s_.send_server_chat_to_all("[ADMIN] slayed " + name);
        s_.apply_environmental_damage_and_check_death(*id, SLAY_DAMAGE, msg::KillType::KillZone{});
    }

    void team_switch(std::string_view target, Team team) {
        const auto id = resolve(target);
        if (!id) return;
        // Checked before the announcement, so asking for the team the player is already on has no
        // effect in the game.
        if (s_.game_state.get_player_team(*id) == team)
            return out(fmt::format("[admin] {} is already on {}\n", id->value, local_team(team)));
        const std::string name = s_.name_in_table(*id);
        out(fmt::format("[admin] team_switch {} ({}) \u2192 {}\n", name, id->value, local_team(team)));
        s_.send_server_chat_to_all(fmt::format("[ADMIN] moved {} to {}", name, chat_team(team)));
        s_.apply_team_change(*id, team);
    }

    void team_size(std::uint64_t size) {
        const auto [red, blue] = GameServer::count_total_players_per_team(s_.game_state);
        // The larger team decides: with red=5 and blue=3 a size of 4 is refused and 5 is accepted.
        // Nobody is removed to make room.
        if (size < std::max(red, blue)) {
            return out(fmt::format("[admin] team_size: refusing shrink to {} (current red={} blue={}); kick first\n",
                                   size, red, blue));
        }
        // The total of both teams must stay countable.
        if (size > std::numeric_limits<std::uint64_t>::max() / 2)
            return out(fmt::format("[admin] team_size: refusing {}; the total of both teams would overflow\n", size));
        const std::uint64_t old = s_.team_size;
        s_.team_size = size;
        out(fmt::format("[admin] team_size {} -> {}\n", old, size));
        // Doubling cannot overflow here because sizes above half the range were refused earlier. A
        // size of 5 is announced as a cap of 10.
        s_.send_server_chat_to_all(fmt::format("[ADMIN] team size is now {} (cap {} total)", size, 2 * size));
    }

    void force_start() {
        if (s_.match.rules.mode == game::GameMode::Casual)
            return out("[admin] force_start is comp-only (casual uses wall-clock warmup)\n");
        // Only a match still in warmup can be started this way; in a later phase it would begin a
        // new round on top of the one in play.
        if (s_.match.phase != RoundState::Warmup)
            return out(fmt::format("[admin] force_start: not in Warmup (state={})\n", msg::name(s_.match.phase)));
        out("[admin] force_start: bypassing ready gate\n");
        s_.send_server_chat_to_all("[ADMIN] force-starting match");
        s_.match.ready_set.clear();
        for (auto& [id, player] : s_.game_state.players) player.died_this_round = true;
        s_.initialize_new_round_and_spawn_players();
    }

    GameServer& s_;
};

}  // namespace

// The command is taken by value and visited as an lvalue, so handlers bind references to this copy
// and may move texts out of it.
void GameServer::execute_admin_command(AdminCommand command) { std::visit(Executor(*this), command.value); }

// Reads the text as an id if it is a number, otherwise as part of a name in any letter case. "42"
// is player 42 or an error, never a search for a name containing 42. A number above UNKNOWN_VALUE
// does not parse as an id and is searched for as a name.
std::expected<PlayerId, std::string> GameServer::resolve_player_arg(std::string_view text) const {
    if (const auto number = admin::parse_unsigned(text, PlayerId::UNKNOWN_VALUE)) {
        const PlayerId id{static_cast<std::uint32_t>(*number)};
        if (game_state.get_player(id)) return id;
        return std::unexpected(fmt::format("no player with id {}", *number));
    }
    // An empty fragment would be found in every name, so the parser has to refuse empty targets
    // before a command gets this far.
    const std::string fragment = to_full_lower(text);
    std::vector<const msg::NetworkPlayer*> matches;
    for (const auto& [id, player] : game_state.players)
        if (to_full_lower(player.name).find(fragment) != std::string::npos) matches.push_back(&player);
    if (matches.empty()) return std::unexpected(fmt::format("no player matching '{}'", text));
    // Only a single match is accepted, and an exact name has no precedence: "Ann" is ambiguous
    // while both Ann and Anna play. The error lists the names, and the id settles it.
    if (matches.size() == 1) return matches.front()->id;
    std::string names;
    for (const auto* player : matches) names += (names.empty() ? "" : ", ") + player->name;
    return std::unexpected(fmt::format("ambiguous '{}' \u2014 matches: {}", text, names));
}

void GameServer::admin_kick(std::string_view target) {
    auto id = resolve_player_arg(target);
    if (!id) return admin_output("[admin] " + id.error() + "\n");
    if (!clients.contains(*id)) return admin_output(fmt::format("[admin] no socket for player id {}\n", id->value));
    // Read before the kick, while the player is certain to be in the table still.
    const std::string name = name_in_table(*id);
    admin_output(fmt::format("[admin] kicking {} ({})\n", name, id->value));
    send_server_chat_to_all("[ADMIN] kicked " + name);
    kick_player_now(*id);
}

void GameServer::set_player_money(PlayerId player, std::uint32_t amount) {
    const std::uint32_t money = std::min(amount, MONEY_CEILING);
    auto* p = game_state.get_player(player);
    // An unknown id changes nothing and broadcasts nothing; callers get no sign of it.
    if (!p) return;
    const std::uint32_t old = p->money;
    p->money = money;
    // Gets only the id and not the amount, so it has to run after the new value is stored.
    mirror_player_money_from_authoritative(player);
    // Worked out in signed 64-bit numbers so that a cut comes out negative: from 1000 to 800 the
    // change is -200.
    const auto change = static_cast<std::int32_t>(static_cast<std::int64_t>(money) - std::int64_t{old});
    quarn::log::info(LOG_ADMIN, "[ADMIN] set money for {}: {} \u2192 {} (\u0394{})", player.value, old, money, change);
    broadcast_money_update(player, money, change, msg::MoneyReason::Admin);
}

void GameServer::admin_list_players() {
    if (game_state.players.empty()) return admin_output("[admin] no players connected\n");
    std::string text = fmt::format("[admin] {} player(s):\n", game_state.players.size());
    text += list_row("id", "name", "team", "hp", "$", "k", "d", "a");
    // The table is ordered by id.
    for (const auto& [id, p] : game_state.players) {
        // Health is rounded for display, so a living player with 0.4 left shows 0; DEAD depends on
        // is_alive alone.
        text += list_row(std::to_string(id.value), list_name(p.name), std::string(list_team(p.team)),
                         p.is_alive ? fmt::format("{:.0f}", p.health) : "DEAD", std::to_string(p.money),
                         std::to_string(p.kills), std::to_string(p.deaths), std::to_string(p.assists));
    }
    admin_output(text);
}

}  // namespace server
