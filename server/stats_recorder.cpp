// Opening the match record, the per-player accumulators keyed by client id
// and the ways the rest of the server reaches them.
#include <filesystem>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

constexpr std::string_view LOG_STATS_RECORDER = "server::stats_recorder";

}  // namespace

// The identity is the last folder of the path: "maps/alpha/map_baked.glb" gives "alpha", whatever
// the file itself is called. A bare "map.glb" has an empty parent, and a file directly under the
// root has a parent with no file name; both end in quarn::stop.
std::string stats_recorder::map_display_name(std::string_view map_path) {
    const std::filesystem::path parent = std::filesystem::path(map_path).parent_path();
    if (parent.filename().empty()) {
        quarn::stop(fmt::format("map path '{}' has no parent folder \u2014 map identity is the folder name", map_path));
    }
    return parent.filename().string();
}

// Returns at once while a record is open, so the event functions below can call it before each
// event they count.
void GameServer::stats_maybe_open_match() {
    StatsRecorder& r = stats_recorder;
    // A record opened in MatchEnd would belong to no match and never close.
    if (r.match_open || match.phase == RoundState::Warmup || match.phase == RoundState::MatchEnd ||
        match.rules.practice_lobby) {
        return;
    }
    r.match_open = true;
    r.match_voided = false;
    if (match.rules.mode == game::GameMode::Casual) {
        match.unranked_match = false;
    } else {
        const auto [red, blue] = count_total_players_per_team(game_state);
        // One short team is enough: with team_size 5, a 5 against 4 start is unranked. Casual play
        // skips this test.
        match.unranked_match = red < team_size || blue < team_size;
    }
    r.started_at = clock_->now();
    r.opening_done = false;
    // Must come before the seeding below, which reuses an existing entry and would carry the last
    // match's totals into this one.
    r.accums.clear();
    r.input_watch.clear();
    for (const auto& [id, player] : game_state.players) stats_seed_accum(id);
    quarn::log::info(LOG_STATS_RECORDER, "stats: match record opened ({} players)", r.accums.size());
}

// Serves both the opening of a record and a player who comes back. Spectators and players without
// a client get no entry, so the logged count can be lower than the number of players.
void GameServer::stats_seed_accum(PlayerId player) {
    const auto client = clients.find(player);
    if (client == clients.end()) return;
    const auto* p = game_state.get_player(player);
    if (!p || p->team == Team::Spectator) return;
    // Creates the entry or finds the one kept under the same client id, so earned totals survive a
    // reconnect.
    MatchAccum& accum = stats_recorder.accums[client->second.client_id];
    accum.name = p->name;
    accum.team = p->team;
    accum.connected = true;
    if (accum.left_at) {
        // Exactly 120 s away already counts as abandoned, 119 s does not. The reset below keeps
        // the same absence from being measured again at a later seeding.
        if (quarn::elapsed_since(*accum.left_at, clock_->now()) >= stats_recorder::ABANDON_AFTER) accum.abandoned = true;
        accum.left_at.reset();
    }
    // These marks take the player's present counters on every seeding, including that of a
    // returning player whose entry already holds totals.
    accum.stats.seen_kills = p->kills;
    accum.stats.seen_deaths = p->deaths;
    accum.stats.seen_assists = p->assists;
    accum.stats.seen_flash_assists = p->flash_assists;
}

// Null when no record is open, the player has no client, or it was never seeded. The pointer leads
// into the accums map: other insertions leave it valid, but clearing the map ends it.
MatchAccum* GameServer::stats_accum_of(PlayerId player) {
    if (!stats_recorder.match_open) return nullptr;
    const auto client = clients.find(player);
    if (client == clients.end()) return nullptr;
    const auto found = stats_recorder.accums.find(client->second.client_id);
    return found == stats_recorder.accums.end() ? nullptr : &found->second;
}

RoundAccum* GameServer::stats_round_accum_of(PlayerId player) {
    MatchAccum* accum = stats_accum_of(player);
    return accum ? &accum->round : nullptr;
}

AimAccum* GameServer::stats_aim_accum_of(PlayerId player) {
    MatchAccum* accum = stats_accum_of(player);
    return accum ? &accum->aim : nullptr;
}

// Unlike the lookups above, this works without an open record and hands out a copy.
std::optional<std::string> GameServer::stats_client_id_of(PlayerId player) const {
    const auto client = clients.find(player);
    if (client == clients.end()) return std::nullopt;
    return client->second.client_id;
}

// Overwrites instead of adding, so repeated calls do no harm. It does not ask whether a record is
// open.
void GameServer::stats_refresh_extras(PlayerId player) {
    const auto client = clients.find(player);
    const auto* p = game_state.get_player(player);
    if (client == clients.end() || !p) return;
    const auto found = stats_recorder.accums.find(client->second.client_id);
    if (found == stats_recorder.accums.end()) return;
    MatchAccum& accum = found->second;
    accum.score = p->score;
    accum.team_flashes = p->team_flashes;
    accum.enemies_flashed = p->enemies_flashed;
    accum.team = p->team;
    accum.name = p->name;
}

// Has to run while the player is still in clients, since the client id is found there. The entry
// itself stays for a possible return.
void GameServer::stats_note_left(PlayerId player) {
    const auto client = clients.find(player);
    if (client == clients.end()) return;
    const auto found = stats_recorder.accums.find(client->second.client_id);
    if (found == stats_recorder.accums.end()) return;
    found->second.connected = false;
    if (stats_recorder.match_open) found->second.left_at = clock_->now();
}

void GameServer::stats_note_bomb_planted(PlayerId planter) {
    stats_maybe_open_match();
    // The record had to be opened first, because this lookup gives null while none is open.
    if (RoundAccum* round = stats_round_accum_of(planter)) round->planted = true;
}

void GameServer::stats_note_bomb_defused(PlayerId defuser) {
    stats_maybe_open_match();
    if (RoundAccum* round = stats_round_accum_of(defuser)) round->defused = true;
}

// Clouds are kept whether or not a record is open.
void GameServer::stats_note_smoke_cloud(game::WorldPos center, std::uint32_t until_tick) {
    stats_recorder.smoke_clouds.push_back(SmokeCloud{center, until_tick});
}

void GameServer::stats_abandon_open_match(std::string_view why) {
    // The chat strikes of the match end with it; the map change has no other
    // way to reach them.
    forget_match_chat_windows();
    // A void armed by a ban belongs to the match dropped here, not to the next one.
    pending_match_void.reset();
    // The two steps above run even without an open record; what follows drops the totals without
    // storing them.
    if (!stats_recorder.match_open) return;
    quarn::log::info(LOG_STATS_RECORDER, "stats: abandoning open match record ({})", why);
    stats_recorder.match_open = false;
    stats_recorder.match_voided = false;
    stats_recorder.accums.clear();
}

std::optional<std::uint32_t> GameServer::stats_count_silent_aim_shot(PlayerId shooter) {
    stats_maybe_open_match();
    AimAccum* aim = stats_aim_accum_of(shooter);
    if (!aim) return std::nullopt;
    // The count includes this shot, so the first one returns 1. An empty result means the shooter
    // has no entry, not zero shots.
    return ++aim->silent_aim_shots;
}

}  // namespace server
