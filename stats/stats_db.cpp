#include "stats/stats_db.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/log/log.hpp"
#include "stats/backfill.hpp"
#include "stats/db_statements.hpp"
#include "stats/schema.hpp"

namespace stats {

namespace {

class SystemWallClock final : public WallClock {
public:
    std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
};

std::unexpected<StoreError> stop_text(std::string message) { return std::unexpected(StoreError{std::move(message)}); }

// A stored integer for an unsigned 32-bit field; nothing when it does not fit.
std::optional<std::uint32_t> u32_column(const sql::Statement& s, int column) {
    if (s.column_type(column) != sql::ColumnType::Integer) return std::nullopt;
    const std::int64_t v = s.column_int64(column);
    // The upper limit is 2^32 - 1: 4294967295 passes, while 4294967296 and -1 give nothing, where
    // the bare cast would have wrapped them to 0 and 4294967295.
    if (v < 0 || v > 4294967295) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<double> real_column(const sql::Statement& s, int column) {
    const auto type = s.column_type(column);
    // Whole numbers are accepted as well as reals. NULL, text and blobs are not, since SQLite's
    // own conversion would quietly read them as 0 or as a parsed prefix.
    if (type != sql::ColumnType::Integer && type != sql::ColumnType::Float) return std::nullopt;
    return s.column_double(column);
}

// Column numbers follow the SELECT in backfill_new_stats, so the two lists must change together.
// Types are checked before reading because SQLite does not hold a column to its declared type and
// converts on read; a row with one bad value is refused whole.
std::optional<Old> read_old(const sql::Statement& s) {
    Old row;
    if (s.column_type(0) != sql::ColumnType::Integer || s.column_type(1) != sql::ColumnType::Integer) return std::nullopt;
    row.match_id = s.column_int64(0);
    row.user_id = s.column_int64(1);
    const auto kills = u32_column(s, 2);
    const auto headshots = u32_column(s, 3);
    const auto damage = real_column(s, 4);
    const auto attempts = u32_column(s, 5);
    const auto wins = u32_column(s, 6);
    const auto preaim_sum = real_column(s, 7);
    const auto preaim_samples = u32_column(s, 8);
    const auto rounds = u32_column(s, 9);
    if (!kills || !headshots || !damage || !attempts || !wins || !preaim_sum || !preaim_samples || !rounds) {
        return std::nullopt;
    }
    if (s.column_type(10) != sql::ColumnType::Text) return std::nullopt;
    row.kills = *kills;
    row.headshots = *headshots;
    row.damage_dealt = *damage;
    row.clutch_attempts = *attempts;
    row.clutch_wins = *wins;
    row.preaim_deg_sum = *preaim_sum;
    row.preaim_samples = *preaim_samples;
    row.rounds_played = *rounds;
    row.weapon_stats = s.column_text(10);
    return row;
}

}  // namespace

std::shared_ptr<WallClock> system_wall_clock() {
    static const auto clock = std::make_shared<SystemWallClock>();
    return clock;
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
    const auto since = t.time_since_epoch();
    // Tested before the cast, which rounds toward zero: half a second before 1970 would come out
    // as 0 and go unnoticed. Past this test 1.9 s simply gives 1. handle() lets this exception
    // through and does not log it as a failed request.
    if (since < std::chrono::system_clock::duration::zero()) throw StoreThreadEnds("system clock before 1970");
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

StatsDb::StatsDb(sql::Connection conn, StoreOptions options) : conn_(std::move(conn)), options_(std::move(options)) {
    if (!options_.clock) options_.clock = system_wall_clock();
}

std::int64_t StatsDb::now() { return unix_seconds(options_.clock->now()); }

namespace {

// A file nobody may write, by its permission bits: the store writes on
// every event, so such a file is refused even where the process could
// override the bits.
bool marked_read_only(const std::filesystem::path& path) {
    using std::filesystem::perms;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return false;
    // One write bit anywhere is enough: 0644 & 0222 leaves 0200 and passes, 0444 & 0222 leaves 0
    // and counts as read-only.
    return (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

// Every table of the schema text with its columns, as SQLite itself reads
// the text.
using TableColumns = std::vector<std::pair<std::string, std::vector<std::string>>>;

Result<std::vector<std::string>> columns_of(sql::Connection& conn, std::string_view table) {
    std::vector<std::string> out;
    auto info = conn.prepare("SELECT name FROM pragma_table_info(?1)");
    if (!info) return failed("stats: schema check failed", info.error());
    if (auto b = info->bind_all(table); !b) return failed("stats: schema check failed", b.error());
    for (;;) {
        auto row = info->step();
        if (!row) return failed("stats: schema check failed", row.error());
        if (!*row) return out;
        out.push_back(info->column_text(0));
    }
}

// Runs the schema in a private in-memory database, which vanishes when mem goes out of scope, so
// the expected columns need no second list kept by hand.
Result<TableColumns> reference_schema() {
    auto mem = sql::Connection::open(":memory:");
    if (!mem) return failed("stats: schema check failed", mem.error());
    if (auto made = mem->exec(SCHEMA_SQL.data()); !made) return failed("stats: schema check failed", made.error());
    std::vector<std::string> tables;
    {
        // SQLite's own tables are left out; sqlite_sequence, for one, appears because of
        // AUTOINCREMENT.
        auto list = mem->prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        if (!list) return failed("stats: schema check failed", list.error());
        for (;;) {
            auto row = list->step();
            if (!row) return failed("stats: schema check failed", row.error());
            if (!*row) break;
            tables.push_back(list->column_text(0));
        }
    }
    TableColumns out;
    for (auto& table : tables) {
        auto columns = columns_of(*mem, table);
        if (!columns) return std::unexpected(std::move(columns.error()));
        out.emplace_back(std::move(table), std::move(*columns));
    }
    return out;
}

}  // namespace

Result<sql::Connection> StatsDb::open_raw(const std::filesystem::path& path) {
    auto conn = sql::Connection::open(path);
    if (!conn) return stop_text(fmt::format("stats: cannot open DB {}: {}", path.string(), conn.error()));
    if (marked_read_only(path) || conn->read_only()) {
        return stop_text(fmt::format("stats: cannot open DB {}: the file is read-only (the store writes to it)",
                                     path.string()));
    }
    // Reading the schema table proves the file is a database without
    // writing it; the journal switch waits until the open is sure to succeed.
    if (auto probe = conn->prepare("SELECT count(*) FROM sqlite_master"); !probe || !probe->step()) {
        return stop_text(fmt::format("stats: cannot open DB {}: {}", path.string(), conn->error_text()));
    }
    if (!conn->exec("PRAGMA busy_timeout = 5000")) return stop_text("stats: setting busy_timeout failed");
    // Foreign key enforcement belongs to the connection, not to the file, and SQLite ignores a
    // change to it inside a transaction. So it is set here, before open() begins the upgrade.
    if (!conn->exec("PRAGMA foreign_keys = ON")) return stop_text("stats: enabling foreign_keys failed");
    return std::move(*conn);
}

Result<void> StatsDb::enable_wal() {
    auto mode = conn_.prepare("PRAGMA journal_mode=WAL");
    bool wal = false;
    if (mode) {
        auto row = mode->step();
        wal = row && *row && mode->column_text(0) == "wal";
    }
    if (!wal) return stop_text("stats: enabling WAL failed");
    return {};
}

// Each table and column of the reference must exist by exact name. Extra tables and columns pass,
// and types, constraints and indexes are not compared.
Result<void> StatsDb::check_schema_present() {
    // Built on the first call and kept for the rest of the process, an error included.
    static const Result<TableColumns> reference = reference_schema();
    if (!reference) return std::unexpected(reference.error());
    for (const auto& [table, columns] : *reference) {
        auto present = columns_of(conn_, table);
        if (!present) return std::unexpected(std::move(present.error()));
        if (present->empty()) return stop_text(fmt::format("stats: schema check failed: table {} is missing", table));
        for (const auto& column : columns) {
            if (std::find(present->begin(), present->end(), column) == present->end()) {
                return stop_text(fmt::format("stats: schema check failed: column {}.{} is missing", table, column));
            }
        }
    }
    return {};
}

// Runs inside the transaction that open() has begun. A nonzero value here is the fingerprint of
// some other text, and since fingerprints have no order, a file from a later schema takes the same
// migrate path as one from an earlier schema.
Result<void> StatsDb::bring_schema_up_to_date(std::int64_t stored, std::int64_t fingerprint,
                                              const std::filesystem::path& path) {
    if (stored == 0) {
        if (!conn_.exec(SCHEMA_SQL.data())) return stop_text("stats: applying schema failed");
        quarn::log::info("stats", "stats: initialized fresh DB at {}", path.string());
    } else {
        quarn::log::info("stats", "stats: schema changed — migrating {} in place (data preserved)", path.string());
        if (auto migrated = migrate(); !migrated) return migrated;
    }
    // Checked after both paths and before the stamp: a schema change that migrate() does not cover
    // stops here, and open() rolls back.
    if (auto present = check_schema_present(); !present) return present;
    // The only statement text built at run time besides the column additions:
    // the integer is ours.
    const std::string stamp = fmt::format("PRAGMA user_version = {}", fingerprint);
    // user_version is stored in the database file and follows the transaction, so the stamp and
    // the tables it vouches for commit together.
    if (!conn_.exec(stamp.c_str())) return stop_text("stats: stamping schema fingerprint failed");
    return {};
}

Result<StatsDb> StatsDb::open(const std::filesystem::path& path, StoreOptions options) {
    const auto folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return stop_text(fmt::format("stats: cannot create DB directory {}: {}", folder.string(), ec.message()));
    }
    const std::int64_t fingerprint = schema_fingerprint(SCHEMA_SQL);

    auto conn = open_raw(path);
    if (!conn) return std::unexpected(std::move(conn.error()));
    StatsDb db(std::move(*conn), std::move(options));

    auto stored = db.select_int("PRAGMA user_version", "stats: reading user_version failed");
    // A missing value must not pass for 0, which would send the file down the fresh path.
    if (!stored || !*stored) return stop_text("stats: reading user_version failed");
    if (**stored == fingerprint) {
        // A stamp is trusted only when what it names is there.
        if (auto present = db.check_schema_present(); !present) return std::unexpected(std::move(present.error()));
    } else {
        // Every change of the upgrade commits together or not at all: a
        // refused open leaves the file byte for byte as it was.
        if (auto begun = db.conn_.exec("BEGIN IMMEDIATE"); !begun) {
            return failed("stats: schema transaction failed", begun.error());
        }
        auto upgraded = db.bring_schema_up_to_date(**stored, fingerprint, path);
        if (upgraded) {
            if (auto committed = db.conn_.exec("COMMIT"); !committed) {
                upgraded = failed("stats: schema transaction failed", committed.error());
            }
        }
        if (!upgraded) {
            // Reached by a failed upgrade and by a failed COMMIT alike; the latter may or may not
            // have left the transaction open.
            db.rollback_if_open();
            return std::unexpected(std::move(upgraded.error()));
        }
    }
    // SQLite cannot enter WAL mode inside a transaction, so this has to follow the commit.
    if (auto wal = db.enable_wal(); !wal) return std::unexpected(std::move(wal.error()));
    db.build_rank_indexes(path);
    return db;
}

Result<void> StatsDb::migrate() {
    std::set<std::string> columns;
    {
        auto info = conn_.prepare("PRAGMA table_info(match_players)");
        if (!info) return stop_text("stats: table_info prepare failed");
        for (;;) {
            auto row = info->step();
            if (!row) return stop_text("stats: table_info query failed");
            if (!*row) break;
            if (info->column_type(1) != sql::ColumnType::Text) return stop_text("stats: table_info row failed");
            columns.insert(info->column_text(1));
        }
    }
    // Must be taken before the loop, after which the column is present in any case. It marks files
    // whose rows already hold the new figures: one with crosshair_samples but without
    // wallbang_kills gets that column at its default 0, and no estimate overwrites recorded data.
    const bool had_new_stats = columns.contains("crosshair_samples");
    for (const auto& column : MIGRATION_COLUMNS) {
        if (columns.contains(std::string(column.name))) continue;
        const std::string alter =
            fmt::format("ALTER TABLE match_players ADD COLUMN {} {}", column.name, column.declaration);
        if (auto added = conn_.exec(alter.c_str()); !added) {
            return stop_text(fmt::format("stats: adding column {} failed: {}", column.name, added.error()));
        }
    }
    if (had_new_stats) return {};
    return backfill_new_stats();
}

// Reads the rows into memory first and updates after the SELECT is finalized, so no read is open
// on the table being changed. A row that does not fit its types stops the whole upgrade; an empty
// table passes with nothing to update.
Result<void> StatsDb::backfill_new_stats() {
    std::vector<Old> rows;
    {
        auto select = conn_.prepare(
            "SELECT match_id, user_id, kills, headshots, damage_dealt, clutch_attempts, clutch_wins, "
            "preaim_deg_sum, preaim_samples, rounds_played, weapon_stats FROM match_players");
        if (!select) return failed("stats: backfill select prepare failed", select.error());
        for (;;) {
            auto more = select->step();
            if (!more) return failed("stats: backfill query failed", more.error());
            if (!*more) break;
            auto row = read_old(*select);
            if (!row) return stop_text("stats: backfill row failed: a column does not fit its type");
            rows.push_back(std::move(*row));
        }
    }
    // A savepoint: the open's transaction holds the whole upgrade.
    if (auto begun = conn_.exec("SAVEPOINT backfill"); !begun) {
        return failed("stats: backfill tx begin failed", begun.error());
    }
    for (const Old& row : rows) {
        const NewStatEstimate e = estimate_new_stats(row);
        // The arguments bind in order to ?1 through ?16. Index 0 of the clutch arrays is 1v1 and
        // index 4 is 1v5. The primary key (match_id, user_id) limits each update to one row, and
        // weapon_stats is replaced too, with the text from the estimate.
        auto updated = execute(
            "UPDATE match_players SET crosshair_deg_sum = ?1, crosshair_samples = ?2, wallbang_kills = ?3, "
            "clutch_1v1_att = ?4, clutch_1v2_att = ?5, clutch_1v3_att = ?6, clutch_1v4_att = ?7, "
            "clutch_1v5_att = ?8, clutch_1v1_won = ?9, clutch_1v2_won = ?10, clutch_1v3_won = ?11, "
            "clutch_1v4_won = ?12, clutch_1v5_won = ?13, weapon_stats = ?14 "
            "WHERE match_id = ?15 AND user_id = ?16",
            "stats: backfill update failed", e.crosshair_deg_sum, e.crosshair_samples, e.wallbang_kills,
            e.clutch_att[0], e.clutch_att[1], e.clutch_att[2], e.clutch_att[3], e.clutch_att[4], e.clutch_won[0],
            e.clutch_won[1], e.clutch_won[2], e.clutch_won[3], e.clutch_won[4], e.weapon_stats, row.match_id,
            row.user_id);
        if (!updated) return updated;
    }
    // Inside an outer transaction RELEASE only merges the savepoint into it; the rows are not
    // durable until open() commits.
    if (auto committed = conn_.exec("RELEASE backfill"); !committed) {
        return failed("stats: backfill commit failed", committed.error());
    }
    quarn::log::info("stats", "stats: backfilled {} historical match_players rows with new-stat data", rows.size());
    return {};
}

void StatsDb::rollback_if_open() {
    // SQLite ends the transaction by itself on some errors, such as a full disk, and a ROLLBACK
    // would then fail, hence the test.
    if (conn_.in_transaction()) (void)conn_.exec("ROLLBACK");
}

namespace {

template <class>
constexpr bool kIsEvent = false;
template <>
constexpr bool kIsEvent<request::Event> = true;

}  // namespace

Result<void> StatsDb::on_event(StatsEvent& event) {
    return std::visit(
        [&](auto& e) -> Result<void> {
            using E = std::decay_t<decltype(e)>;
            // The last branch takes whatever is left, so a new event type needs a branch of its
            // own above it; otherwise it is handed to on_vote_finalized.
            if constexpr (std::is_same_v<E, stats_event::PlayerSeen>) return on_player_seen(e);
            else if constexpr (std::is_same_v<E, stats_event::Ban>) return on_ban(e);
            else if constexpr (std::is_same_v<E, stats_event::SessionStart>) return on_session_start(e);
            else if constexpr (std::is_same_v<E, stats_event::SessionEnd>) return on_session_end(e);
            else if constexpr (std::is_same_v<E, stats_event::MatchRecord>) return on_match_record(e);
            else if constexpr (std::is_same_v<E, stats_event::VoteOpened>) return on_vote_opened(e);
            else if constexpr (std::is_same_v<E, stats_event::VoteCast>) return on_vote_cast(e);
            else return on_vote_finalized(e);
        },
        static_cast<StatsEventBase&>(event));
}

// Neither begins nor commits a transaction: a method that opens one must finish it before
// returning success, since only failures are rolled back here.
void StatsDb::handle(Request request) {
    std::visit(
        [&](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (kIsEvent<R>) {
                // The lambda is called on the spot, so a returned error and a caught exception end
                // up in the same Result and share the handling below.
                Result<void> done = [&]() -> Result<void> {
                    try {
                        return on_event(r.event);
                    } catch (const StoreThreadEnds&) {
                        // The first matching handler wins, so this one stands before the general
                        // one, which must not turn it into an ordinary failed request.
                        throw;
                    } catch (const std::exception& e) {
                        return stop_text(fmt::format("stats: request failed: {}", e.what()));
                    }
                }();
                if (!done) {
                    // Without this, a transaction left half done would stay open and take in the
                    // writes of the requests that follow.
                    rollback_if_open();
                    quarn::log::error("stats", "{}", done.error().message);
                }
            } else {
                Result<typename R::Answer> answer = [&]() -> Result<typename R::Answer> {
                    try {
                        if constexpr (std::is_same_v<R, request::IsBanned>) return is_banned(r);
                        else if constexpr (std::is_same_v<R, request::ResolveMac>) return resolve_mac(r);
                        else if constexpr (std::is_same_v<R, request::Unban>) return unban(r);
                        else if constexpr (std::is_same_v<R, request::Rank>) return rank(r.client_id, r.mode);
                        else if constexpr (std::is_same_v<R, request::Career>) return career(r);
                        else if constexpr (std::is_same_v<R, request::CareerWeapons>) {
                            return career_weapons(r.client_id, r.mode);
                        } else if constexpr (std::is_same_v<R, request::MapPickRates>) return map_vote_stats();
                        else if constexpr (std::is_same_v<R, request::Report>) return report(r);
                        else if constexpr (std::is_same_v<R, request::ReportMask>) {
                            return report_mask(r.reporter, r.target);
                        } else if constexpr (std::is_same_v<R, request::KickVote>) return kick_vote(r);
                        else if constexpr (std::is_same_v<R, request::CheckAutobans>) return check_autobans(r.mode);
                        else {
                            // A request type without a branch fails to compile here instead of
                            // being answered by suspicion().
                            static_assert(std::is_same_v<R, request::Suspicion>);
                            return suspicion();
                        }
                    } catch (const StoreThreadEnds&) {
                        throw;
                    } catch (const std::exception& e) {
                        return stop_text(fmt::format("stats: request failed: {}", e.what()));
                    }
                }();
                if (!answer) {
                    // The rollback comes before the reply, so a waiting caller gets the error only
                    // after the partial work has been dealt with.
                    rollback_if_open();
                    quarn::log::error("stats", "{}", answer.error().message);
                }
                // A caller that stopped waiting loses only the answer.
                (void)r.reply.send(std::move(answer));
            }
        },
        static_cast<RequestBase&>(request));
}

}  // namespace stats
