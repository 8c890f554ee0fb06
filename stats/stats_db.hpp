#pragma once
// The state the store thread owns: the connection, the open map sessions and
// the open map vote. Opening (folder, settings, fingerprint, fresh schema or
// in-place upgrade) runs on the caller's thread before the store thread
// exists; everything else runs on the store thread, one request at a time.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/rank_index.hpp"
#include "stats/replies.hpp"
#include "stats/request.hpp"
#include "stats/sqlite.hpp"
#include "stats/suspicion_metrics.hpp"
#include "stats/wall_clock.hpp"

namespace stats {

template <class T>
using Result = std::expected<T, StoreError>;

struct StoreOptions {
    // Null means the system's wall clock.
    std::shared_ptr<WallClock> clock;
    // Called inside the match transaction after each match_players row,
    // with the number of rows written so far. For fault injection.
    std::function<void(std::size_t rows_written)> match_row_written;
};

// Raised where the store thread itself must end (a wall clock before 1970).
struct StoreThreadEnds : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class StatsDb {
public:
    // Creates the folder, opens the file, applies the connection settings and
    // brings the schema to the current fingerprint. The error is the text
    // the caller stops with.
    static Result<StatsDb> open(const std::filesystem::path& path, StoreOptions options = {});

    StatsDb(StatsDb&&) noexcept = default;
    StatsDb& operator=(StatsDb&&) noexcept = default;

    // Handles one request completely: its statements, its log lines and, for
    // a query, its answer. A failing statement ends only this request.
    // Throws StoreThreadEnds when the thread must end.
    void handle(Request request);

    // Whole seconds since 1970 from the store's clock.
    std::int64_t now();

    // Identity and ban helpers shared by the handlers.
    Result<std::int64_t> user_id(std::string_view client_id);
    Result<bool> user_has_ban(std::int64_t user_id);
    Result<void> ban_user(std::int64_t user_id, std::string_view reason);

    // Queries over the recorded matches of one mode. The rank answers from
    // the in-memory rating windows; the statement gives the same answer
    // straight from the tables.
    Result<RankSummary> rank(std::string_view client_id, std::string_view mode);
    Result<RankSummary> rank_by_statement(std::string_view client_id, std::string_view mode);
    Result<std::vector<WeaponAgg>> career_weapons(std::string_view client_id, std::string_view mode);
    Result<std::vector<MapVoteStats>> map_vote_stats();

    // Reports, kick votes and moderation flags.
    Result<std::uint32_t> active_report_count(std::int64_t target, std::string_view reason, std::int64_t since);
    Result<std::uint8_t> reporter_mask_for(std::int64_t reporter, std::int64_t target, std::int64_t since);
    // Creates no users; 0 for an unknown client id.
    Result<std::uint8_t> report_mask(std::string_view reporter, std::string_view target);
    Result<bool> has_recent_flag(std::int64_t user_id, std::string_view kind, std::int64_t since);
    Result<void> insert_flag(std::int64_t user_id, std::string_view kind, std::string_view detail);

    // Automatic bans of the latest match of the mode, and the moderation
    // overview.
    Result<std::vector<AutoBan>> check_autobans(std::string_view mode);
    Result<std::string> suspicion();

private:
    StatsDb(sql::Connection conn, StoreOptions options);

    // Opening steps.
    static Result<sql::Connection> open_raw(const std::filesystem::path& path);
    Result<void> bring_schema_up_to_date(std::int64_t stored, std::int64_t fingerprint,
                                         const std::filesystem::path& path);
    Result<void> migrate();
    Result<void> backfill_new_stats();
    // Every table and column of the schema text is in the file.
    Result<void> check_schema_present();
    Result<void> enable_wal();
    // The rating windows of both modes, from one scan, so that no rank
    // waits for them; a failure leaves them to be built on first use.
    void build_rank_indexes(const std::filesystem::path& path);

    // Statement helpers: a cached statement with its values bound, or the
    // failure text followed by the database's error.
    template <class... A>
    Result<sql::Statement> bound(const char* sql, std::string_view failure, const A&... values);
    template <class... A>
    Result<void> execute(const char* sql, std::string_view failure, const A&... values);
    template <class... A>
    Result<std::optional<std::int64_t>> select_int(const char* sql, std::string_view failure, const A&... values);

    // Identities and bans.
    Result<void> on_player_seen(const stats_event::PlayerSeen& e);
    Result<void> on_ban(const stats_event::Ban& e);
    Result<bool> is_banned(const request::IsBanned& r);
    Result<std::string> resolve_mac(const request::ResolveMac& r);
    Result<std::uint32_t> unban(const request::Unban& r);

    // Sessions, matches and map votes.
    Result<void> close_session(std::int64_t session_id, SessionEndReason reason);
    Result<void> on_session_start(const stats_event::SessionStart& e);
    Result<void> on_session_end(const stats_event::SessionEnd& e);
    Result<void> on_match_record(stats_event::MatchRecord& e);
    // The rated rows a match record wrote, for the rating windows.
    struct RatedRow {
        std::int64_t user_id;
        bool bot_like;
        float rating;
    };
    Result<void> insert_match(stats_event::MatchRecord& e, std::int64_t now, std::int64_t& match_id,
                              std::vector<RatedRow>& rated);
    Result<void> on_vote_opened(const stats_event::VoteOpened& e);
    Result<void> on_vote_cast(const stats_event::VoteCast& e);
    Result<void> on_vote_finalized(const stats_event::VoteFinalized& e);

    // Career, and the rating windows of a mode (built on first use, built
    // again when another connection has written to the file).
    Result<CareerSummary> career(const request::Career& r);
    Result<RankIndex*> rank_index(std::string_view mode);
    // Drops the windows when another connection has written to the file.
    Result<void> sync_rank_data_version();
    // Builds the windows of these modes from one scan of the file.
    Result<void> load_rank_indexes(std::span<const std::string_view> modes);

    // Reports and kick votes; flags and bans that respect earlier ones.
    Result<ReportVerdict> report(const request::Report& r);
    Result<KickVoteVerdict> kick_vote(const request::KickVote& r);
    Result<void> flag_unless_recent(std::int64_t user_id, std::string_view kind, std::string_view detail,
                                    std::int64_t since);
    // True when this call wrote the ban.
    Result<bool> ban_unless_banned(std::int64_t user_id, std::string_view reason);

    // Automatic bans.
    template <class... A>
    Result<std::vector<MetricRow>> load_metric_rows(const char* sql, const A&... values);
    Result<void> ban_repeat_abandoners(std::int64_t latest_match, std::int64_t now, std::vector<AutoBan>& bans);
    Result<AutoBan> banned_entry(std::int64_t user_id, std::string reason, bool repeat_abandon);

    Result<void> on_event(StatsEvent& event);
    void rollback_if_open();

    sql::Connection conn_;
    StoreOptions options_;
    // Id of the map_votes row opened and not yet finalised.
    std::optional<std::int64_t> open_vote_;
    // Each client's open map_sessions row.
    std::unordered_map<std::string, std::int64_t> open_sessions_;
    // Rating windows by mode, valid for the file's data version.
    std::unordered_map<std::string, RankIndex> rank_indexes_;
    std::int64_t rank_data_version_ = -1;
};

// Unix seconds of a wall-clock reading; throws StoreThreadEnds before 1970.
std::int64_t unix_seconds(std::chrono::system_clock::time_point t);

}  // namespace stats
