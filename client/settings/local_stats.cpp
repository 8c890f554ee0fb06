/*
 * Keeps the player's career record in memory and in a JSON file. Loading reads the text, parses it
 * strictly and fills the record, falling back to an empty one after setting the bad file aside;
 * saving turns the whole record into text and replaces the file. The two recording functions
 * change only the record passed to them, so a caller must save afterwards for the change to last.
 */
#include "client/settings/local_stats.hpp"

#include <algorithm>

#include "client/settings/json_fields.hpp"
#include "client/settings/json_file.hpp"
#include "client/ui/main_menu/prettify_map_name.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/wire.hpp"

namespace client {
namespace {

namespace log = quarn::log;
namespace msg = game::protocol::messages;
using Ordered = nlohmann::ordered_json;

constexpr std::string_view LOG_LOCAL_STATS = "client::local_stats";
// Used for the saved file and its backup alike: the owner may write, others only read.
constexpr mode_t STATS_MODE = 0644;
// Floats that are not finite are written as 0 so the file always reads back.
constexpr auto STATS_NON_FINITE = json_fields::NonFinite::Zero;

}  // namespace

// The mark is refused first, then the text is parsed, then the fields are read. A JsonFieldError
// from the last step becomes an error text, so callers handle one kind of failure for all three.
std::expected<LocalStats, std::string> parse_local_stats(std::string_view text) {
    if (auto bom = json_file::refuse_byte_order_mark(text); !bom) return std::unexpected(bom.error());
    auto root = msg::parse_json_strict(text);
    if (!root) return std::unexpected(root.error());
    LocalStats s;
    try {
        json_fields::read_record(*root, s);
    } catch (const json_fields::JsonFieldError& e) {
        return std::unexpected(std::string(e.what()));
    }
    return s;
}

std::string write_local_stats(const LocalStats& s) {
    return msg::dump_json_pretty(json_fields::value_of<Ordered, STATS_NON_FINITE>(s));
}

std::string debug_string(const LocalStats& s) { return json_fields::debug_text(s); }

LocalStats LocalStats::load(const std::filesystem::path& path) {
    auto text = json_file::read_utf8(path);
    if (!text) {
        // No file yet is an ordinary start, so it gives no warning and no backup.
        if (text.error().kind == json_file::ReadFailure::Missing) return {};
        log::warn(LOG_LOCAL_STATS, "stats.json at {} is unreadable ({}); starting an empty stats panel", path.string(),
                  text.error().message);
        // Kept aside: the next save would replace it.
        if (auto kept = json_file::back_up(path, STATS_MODE); !kept) {
            log::warn(LOG_LOCAL_STATS, "Failed to keep a copy of {}: {}", path.string(), kept.error());
        }
        return {};
    }
    auto parsed = parse_local_stats(*text);
    if (!parsed) {
        log::warn(LOG_LOCAL_STATS, "stats.json at {} is unreadable ({}); starting an empty stats panel", path.string(),
                  parsed.error());
        // The text was valid UTF-8 but not a usable record. The copy is taken from the file on
        // disk, and a failed copy is only logged, so loading still returns an empty record.
        if (auto kept = json_file::back_up(path, STATS_MODE); !kept) {
            log::warn(LOG_LOCAL_STATS, "Failed to keep a copy of {}: {}", path.string(), kept.error());
        }
        return {};
    }
    return std::move(*parsed);
}

void LocalStats::save(const std::filesystem::path& path) const {
    if (auto written = json_file::replace_file(path, write_local_stats(*this), STATS_MODE); !written) {
        log::error(LOG_LOCAL_STATS, "Failed to save stats.json to {}: {}", path.string(), written.error());
        return;
    }
    log::info(LOG_LOCAL_STATS, "Saved stats to {}", path.string());
}

// Takes the last folder, not the file name: "maps/harbor/a.map" looks at "harbor", while a bare
// "a.map" has no folder and gives none.
std::optional<std::string> map_display_name(const std::filesystem::path& map_file) {
    const std::string folder = map_file.parent_path().filename().string();
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(folder.data()), folder.size());
    // A path may hold arbitrary bytes, but this name goes into a file that must read back as
    // UTF-8.
    if (folder.empty() || !game::protocol::wire::valid_utf8(bytes)) return std::nullopt;
    return ui::main_menu::prettify_map_name(folder);
}

// Replaces the identity, ranks and career only; weapons, maps, rating history and the last match
// stay as they were.
void record_connect_snapshot(LocalStats& stats, std::string_view player_name, const msg::PlayerRanks& ranks,
                             const msg::CareerCard& career, std::uint64_t now_unix) {
    stats.player_name = player_name;
    stats.ranks = ranks;
    stats.career = career;
    stats.updated_unix = now_unix;
}

bool record_match_end(LocalStats& stats, const MatchEnd& match) {
    // Looked up before anything is changed, which is what keeps the record untouched on false. If
    // two rows share the name, the first counts.
    const auto row = std::ranges::find(match.scoreboard, match.player_name, &msg::MatchStatLine::name);
    if (row == match.scoreboard.end()) return false;

    stats.player_name = match.player_name;
    stats.ranks = match.ranks;
    stats.career = match.career;
    if (!match.weapons.empty()) stats.weapons.assign(match.weapons.begin(), match.weapons.end());

    stats.rating_history.push_back(RatingPoint{row->rating, row->career_rating, match.now_unix});
    // At the cap of 200, one more point makes 201 and the oldest is dropped. A loaded history of
    // 250 becomes 251 and loses 51 at once.
    if (stats.rating_history.size() > RATING_HISTORY_CAP) {
        const auto excess = static_cast<std::ptrdiff_t>(stats.rating_history.size() - RATING_HISTORY_CAP);
        stats.rating_history.erase(stats.rating_history.begin(), stats.rating_history.begin() + excess);
    }

    // Without a usable map name only the per-map totals are skipped; the rest of the match is
    // still recorded. Folders with the same display name share a row.
    if (const auto name = match.map_file ? map_display_name(*match.map_file) : std::nullopt) {
        auto map = std::ranges::find(stats.maps, *name, &MapStat::map);
        // Inserting may move the rows in memory, so the iterator it returns replaces the old one.
        if (map == stats.maps.end()) map = stats.maps.insert(stats.maps.end(), MapStat{.map = *name});
        map->matches += 1;
        // Both teams default to Spectator, so comparing them alone would count an undecided match
        // as a win for a spectator.
        const bool decided = match.winner == game::Team::Red || match.winner == game::Team::Blue;
        if (decided && match.winner == match.local_team) map->wins += 1;
        map->kills += row->kills;
        map->deaths += row->deaths;
        // Sums, not averages: matches of 40 and 60 store 100, and dividing by the row's two
        // matches gives 50.
        map->hs_sum += row->hs_pct;
        map->adr_sum += row->adr;
        map->rating_sum += row->rating;
    }

    stats.last_match = *row;
    stats.updated_unix = match.now_unix;
    return true;
}

}  // namespace client
