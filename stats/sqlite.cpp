/*
 * Wraps SQLite calls so that failures come back as error text copied into a string. A Connection
 * prepares statements in two ways: cached ones stay in its map and are finalized on close, while
 * those from prepare() belong to the Statement handle that carries them. Statement's destructor
 * follows the same split, and step() gives the row-or-done answer that run() and the readers loop
 * on.
 */
#include "stats/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace stats::sql {

namespace {

std::unexpected<std::string> failure(sqlite3* db) { return std::unexpected(std::string(sqlite3_errmsg(db))); }

DbResult check_bind(int rc, sqlite3* db) {
    if (rc == SQLITE_OK) return {};
    return failure(db);
}

}  // namespace

// Taking the pointer out leaves the source's destructor with nothing to do, so the statement is
// reset or finalized once.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_), owned_(other.owned_) {}

Statement::~Statement() {
    if (!stmt_) return;
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        // The reset ends the read before the next use. Clearing matters because SQLite keeps
        // bindings across a reset: a parameter left unbound would otherwise carry the previous
        // use's value.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

DbResult Statement::bind(int position, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, position, value), db_);
}
DbResult Statement::bind(int position, double value) {
    return check_bind(sqlite3_bind_double(stmt_, position, value), db_);
}
DbResult Statement::bind(int position, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may die before step() runs.
    return check_bind(sqlite3_bind_text64(stmt_, position, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
                      db_);
}
DbResult Statement::bind_null(int position) { return check_bind(sqlite3_bind_null(stmt_, position), db_); }

int Statement::parameter_index(const char* name) const { return sqlite3_bind_parameter_index(stmt_, name); }
std::string_view Statement::parameter_name(int position) const {
    const char* name = sqlite3_bind_parameter_name(stmt_, position);
    return name ? std::string_view(name) : std::string_view();
}

std::expected<bool, std::string> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return failure(db_);
}

DbResult Statement::run() {
    for (;;) {
        auto more = step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
    }
}

ColumnType Statement::column_type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER: return ColumnType::Integer;
        case SQLITE_FLOAT: return ColumnType::Float;
        case SQLITE_TEXT: return ColumnType::Text;
        case SQLITE_BLOB: return ColumnType::Blob;
        default: return ColumnType::Null;
    }
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Statement::column_text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    // The byte count is asked for after the text, so that it describes the converted UTF-8 form;
    // using it keeps zero bytes inside the value.
    return std::string(reinterpret_cast<const char*>(text), std::size_t(sqlite3_column_bytes(stmt_, column)));
}

std::expected<Connection, std::string> Connection::open(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    // Each connection is used by one thread at a time (the store's own
    // thread), so SQLite need not lock it around every call.
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // SQLite can hand back a connection even when opening fails, so it is closed here, after
        // its error text has been copied.
        sqlite3_close(db);
        return std::unexpected(std::move(text));
    }
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
    // With close_v2, SQLite puts off the real close while a Statement from prepare() is still
    // alive, until that one is finalized.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Handles for the same literal share one SQLite statement, so let one go before asking again: a
// second would rebind or reset it under the first.
std::expected<Statement, std::string> Connection::cached(const char* sql) {
    auto found = cache_.find(sql);
    if (found == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            return failure(db_);
        }
        found = cache_.emplace(sql, stmt).first;
    }
    return Statement(found->second, db_);
}

std::expected<Statement, std::string> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so the text needs no closing zero byte; only its first statement is
    // compiled.
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) return failure(db_);
    Statement s(stmt, db_);
    // Without this mark the destructor would only reset the statement and leak it.
    s.owned_ = true;
    return s;
}

DbResult Connection::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return std::unexpected(std::move(text));
    }
    return {};
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
bool Connection::read_only() const { return sqlite3_db_readonly(db_, "main") == 1; }
std::string Connection::error_text() const { return sqlite3_errmsg(db_); }

}  // namespace stats::sql
