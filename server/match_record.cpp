// The end of a recorded match: one stored row per accumulator, the
// scoreboard for every client and the closing of the record. The tick never
// waits for the store: the scoreboard's career queries are queued before the
// record (so careers leave this match out) and the scoreboard goes out when
// their last answer is in.
#include <algorithm>
#include <cmath>
#include <set>

#include "foundation/log/log.hpp"
#include "game/weapon/weapon_def.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::weapon::WeaponType;

constexpr std::string_view LOG_MATCH_RECORD = "server::stats_recorder";

// Anything but red or blue becomes "spectator", which is also what the record stores as winner
// when a match is voided. The views point at string literals, so they can outlive the call.
std::string_view team_text(Team team) {
    switch (team) {
        case Team::Red: return "red";
        case Team::Blue: return "blue";
        default: return "spectator";
    }
}

// Looks the weapon up with find, so a weapon that was never used reads as 0 without being added to
// the map.
std::uint32_t count_of(const game::stats::WeaponCounts& map, std::uint8_t weapon) {
    const auto found = map.find(weapon);
    return found == map.end() ? 0 : found->second;
}

std::uint32_t sum_of(const game::stats::WeaponCounts& map) {
    std::uint32_t total = 0;
    for (const auto& [weapon, n] : map) total += n;
    return total;
}

// Damage as a whole number: halves away from zero, limited to the u32 range;
// a non-finite value counts 0.
std::uint32_t whole_damage(float damage) {
    if (!std::isfinite(damage)) return 0;
    // Widened to double because the u32 maximum, 4294967295, has no exact float: it would round up
    // to 4294967296 and the clamped value would no longer fit. For example 26.5 gives 27 and -3
    // gives 0.
    const double rounded = std::round(static_cast<double>(damage));
    return static_cast<std::uint32_t>(std::clamp(rounded, 0.0, 4294967295.0));
}

// Puts 0 in place of every non-finite float of a row, one warning per field.
struct NonFiniteMender {
    std::string player;
    template <class T>
    void field(std::string_view name, T& value) {
        // Fields of other types pass through untouched, so one visitor can be handed every field
        // of a row whatever its type.
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(value)) {
                quarn::log::warn(LOG_MATCH_RECORD, "stats: non-finite {} of player {} stored as 0", name, player);
                value = 0;
            }
        }
    }
};

// The scoreboard waiting for its career answers, one pair per line.
struct ScoreboardWait {
    // The four vectors share one index: entry i of each belongs to the same player, so lines and
    // queries have to be filled together and the answer lists sized to match.
    std::vector<game::protocol::messages::MatchStatLine> lines;
    std::vector<std::pair<stats::Pending<stats::RankSummary>, stats::Pending<stats::CareerSummary>>> queries;
    // An empty entry means the answer has not come yet. A query that failed is stored as a default
    // summary, so a store error cannot hold the scoreboard back for good.
    std::vector<std::optional<stats::RankSummary>> ranks;
    std::vector<std::optional<stats::CareerSummary>> careers;
};

}  // namespace

// Builds a JSON object keyed by weapon id. A weapon 3 with 10 shots, 4 hits, 1 kill, 87.5 damage
// and no headshots gives {"3":{"f":10,"h":4,"k":1,"d":88,"hs":0}}; with no weapons at all the text
// is {}.
std::string stats_recorder::weapon_stats_text(const game::stats::PlayerMatchStats& s) {
    // Collects the ids from all five maps, since a weapon may appear in one and be absent from
    // another. The set also removes duplicates and gives the keys in rising order.
    std::set<std::uint8_t> ids;
    for (const auto* map : {&s.weapon_shots, &s.weapon_hits, &s.weapon_kills, &s.weapon_headshots})
        for (const auto& [weapon, n] : *map) ids.insert(weapon);
    for (const auto& [weapon, amount] : s.weapon_damage) ids.insert(weapon);
    std::string out = "{";
    for (std::uint8_t weapon : ids) {
        // The text holds just the opening brace before the first entry, so the comma appears from
        // the second entry on.
        if (out.size() > 1) out += ',';
        const auto damage = s.weapon_damage.find(weapon);
        fmt::format_to(std::back_inserter(out), R"("{}":{{"f":{},"h":{},"k":{},"d":{},"hs":{}}})", weapon,
                       count_of(s.weapon_shots, weapon), count_of(s.weapon_hits, weapon),
                       count_of(s.weapon_kills, weapon),
                       damage == s.weapon_damage.end() ? 0u : whole_damage(damage->second),
                       count_of(s.weapon_headshots, weapon));
    }
    out += '}';
    return out;
}

// An unset won means that the match gives this player neither a win nor a loss, which is different
// from false.
stats::MatchPlayerRow GameServer::match_row_of(const std::string& client_id, const MatchAccum& accum,
                                               std::optional<bool> won, bool abandoned, float duration) const {
    const game::stats::PlayerMatchStats& m = accum.stats;
    const AimAccum& a = accum.aim;
    stats::MatchPlayerRow row;
    row.client_id = client_id;
    row.name = accum.name;
    row.team = team_text(accum.team);
    row.won = won;
    row.abandoned = abandoned;
// The included list expands each of its entries through these macros into one assignment, so a
// counter listed there needs the same name in the row and in its source struct.
#define MATCH_PLAYER_COUNTER(type, row_type, name) row.name = m.name;
#define MATCH_PLAYER_AIM(type, name) row.name = a.name;
#include "game/match_player_fields.def"
    // From here come the fields that are summed over weapons, picked out for one weapon, taken
    // from the accumulator itself or computed.
    row.shots_fired = sum_of(m.weapon_shots);
    row.shots_hit = sum_of(m.weapon_hits);
    row.sniper_kills = count_of(m.weapon_kills, static_cast<std::uint8_t>(WeaponType::Sniper));
    row.big_pistol_kills = count_of(m.weapon_kills, static_cast<std::uint8_t>(WeaponType::BigPistol));
    row.smg_kills = count_of(m.weapon_kills, static_cast<std::uint8_t>(WeaponType::SMG));
    row.shotgun_kills = count_of(m.weapon_kills, static_cast<std::uint8_t>(WeaponType::Shotgun));
    row.enemies_flashed = accum.enemies_flashed;
    row.team_flashes = accum.team_flashes;
    row.score = accum.score;
    row.duration_secs = duration;
    row.skill_rating = game::stats::skill_rating(m, match.rules.mode);
    row.weapon_stats = stats_recorder::weapon_stats_text(m);
    NonFiniteMender mender{fmt::format("{} ({})", accum.name, public_client_id(client_id))};
    // Runs after every assignment, so that computed values such as skill_rating are checked too
    // before the row goes to the store.
    row.describe(mender);
    return row;
}

game::protocol::messages::MatchStatLine GameServer::scoreboard_line_of(const MatchAccum& accum) const {
    const game::stats::PlayerMatchStats& m = accum.stats;
    // A player who joined but finished no round would otherwise cause a division by zero; the
    // average is then 0.
    const auto per_round = [&](float value) {
        return m.rounds_played == 0 ? 0.0f : value / static_cast<float>(m.rounds_played);
    };
    game::protocol::messages::MatchStatLine line;
    line.name = accum.name;
    line.team = accum.team;
    line.kills = m.kills;
    line.deaths = m.deaths;
    line.assists = m.assists;
    line.adr = per_round(m.damage_dealt);
    // Despite hs_pct's name, this and the headshot share are fractions, not percentages: 7 of 10
    // rounds give 0.7, and 3 headshots in 4 kills give 0.75.
    line.kast = per_round(static_cast<float>(m.kast_rounds));
    line.hs_pct = m.kills == 0 ? 0.0f : static_cast<float>(m.headshots) / static_cast<float>(m.kills);
    line.rating = game::stats::skill_rating(m, match.rules.mode);
    line.opening_kills = m.opening_kills;
    line.first_deaths = m.first_deaths;
    line.clutch_wins = m.clutch_wins;
    line.triple_kills = m.multi_3k;
    line.had_ace = m.multi_5k > 0;
    line.flash_assists = m.flash_assists;
    line.enemies_flashed = accum.enemies_flashed;
    line.team_flashes = accum.team_flashes;
    line.utility_damage = m.utility_damage;
    return line;
}

// Closes the open record exactly once: match_open is cleared at the end, so a second call for the
// same match returns at once. Everything the store and the scoreboard need is copied out of the
// accumulators before they are cleared.
void GameServer::stats_on_match_end(Team winner) {
    StatsRecorder& r = stats_recorder;
    if (!r.match_open) return;
    // Has to come before the rows are built, because those read the accumulators and not the live
    // players.
    for (const auto& [id, player] : game_state.players) stats_refresh_extras(id);

    const quarn::Instant now = clock_->now();
    const auto elapsed = quarn::elapsed_since(r.started_at, now);
    const float duration = static_cast<float>(std::chrono::duration<double>(elapsed).count());
    const bool no_result = r.match_voided || match.unranked_match;
    // A player counts as having abandoned when already marked so, or when away for at least
    // ABANDON_AFTER at this moment. A shorter absence does not count.
    const auto abandoned = [&](const MatchAccum& a) {
        return a.abandoned ||
               (!a.connected && a.left_at && quarn::elapsed_since(*a.left_at, now) >= stats_recorder::ABANDON_AFTER);
    };
    const bool someone_abandoned =
        std::any_of(r.accums.begin(), r.accums.end(), [&](const auto& entry) { return abandoned(entry.second); });
    const std::string mode = match.rules.mode == game::GameMode::Casual ? "casual" : "comp";

    std::vector<stats::MatchPlayerRow> rows;
    auto board = std::make_shared<ScoreboardWait>();
    for (const auto& [client_id, accum] : r.accums) {
        // One abandonment changes the result for everybody: who abandoned gets a loss, and the
        // others get no result. Without one, connected players win or lose with their team, and a
        // player briefly away gets none. A voided or unranked match leaves the result unset for
        // all.
        std::optional<bool> won;
        bool left = false;
        if (no_result) {
        } else if (abandoned(accum)) {
            won = false;
            left = true;
        } else if (accum.connected && !someone_abandoned) {
            won = accum.team == winner;
        }
        rows.push_back(match_row_of(client_id, accum, won, left, duration));
        board->lines.push_back(scoreboard_line_of(accum));
        board->queries.emplace_back(stats.rank(client_id, mode), stats.career(client_id, mode));
    }
    board->ranks.resize(board->lines.size());
    board->careers.resize(board->lines.size());

    stats.event(stats::stats_event::MatchRecord{stats_recorder::map_display_name(map_path), mode, match.red_score,
                                                match.blue_score, std::string(team_text(winner)), duration,
                                                std::move(rows)});
    // The waiter runs after this function has returned, so it shares ownership of the board and
    // holds no reference to the accumulators. Returning false keeps it queued. Answers already
    // taken stay in ranks and careers, so each query is asked only until it has delivered.
    store_waits.push_back([this, board] {
        for (std::size_t i = 0; i < board->lines.size(); ++i) {
            auto& [rank_query, career_query] = board->queries[i];
            if (!board->ranks[i])
                if (auto reply = rank_query.try_take()) board->ranks[i] = reply->value_or(stats::RankSummary{});
            if (!board->careers[i])
                if (auto reply = career_query.try_take()) board->careers[i] = reply->value_or(stats::CareerSummary{});
            if (!board->ranks[i] || !board->careers[i]) return false;
        }
        // A player with no earlier matches is shown a career rating of 0 instead of whatever
        // rating the store's summary holds.
        for (std::size_t i = 0; i < board->lines.size(); ++i)
            board->lines[i].career_rating = board->careers[i]->matches > 0 ? board->ranks[i]->rating : 0.0f;
        // The lines are moved out here, which works because returning true takes the waiter off
        // the queue and it does not run again.
        broadcast_message_with_reliability(ServerMessage::MatchStats{std::move(board->lines)});
        return true;
    });

    r.match_open = false;
    // The flag was already read into no_result above; it is cleared so that the next match does
    // not begin as voided.
    r.match_voided = false;
    r.accums.clear();
    forget_match_chat_windows();
    forget_match_report_counts();
}

// Only the front of the queue is asked, and it is removed once it reports being done. Scoreboards
// therefore go out in the order their matches ended, and a slow one holds back those behind it.
void GameServer::poll_store_waits() {
    while (!store_waits.empty() && store_waits.front()()) store_waits.pop_front();
}

}  // namespace server
