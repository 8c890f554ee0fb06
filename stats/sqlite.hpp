#pragma once
// A thin layer over SQLite's C API: an owned connection, statements prepared
// once and reset after each use, and the database's error text on failure.
// sqlite3.h stays in the .cpp.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace stats::sql {

// The database's error text.
using DbResult = std::expected<void, std::string>;

enum class ColumnType { Integer, Float, Text, Blob, Null };

class Connection;

// One use of a prepared statement: bind, step, read; reset and unbound when
// it goes, so no read stays open between requests.
class Statement {
public:
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Positions start at 1. A bind fails only on a bad position or when
    // SQLite runs out of memory.
    DbResult bind(int position, std::int64_t value);
    DbResult bind(int position, double value);
    DbResult bind(int position, std::string_view value);
    DbResult bind_null(int position);
    // 0 when the statement has no parameter of that name (":name").
    int parameter_index(const char* name) const;
    // The name of a numbered parameter (":name"), empty when it has none.
    std::string_view parameter_name(int position) const;

    // Binds positions 1, 2, ... in order.
    template <class... A>
    DbResult bind_all(const A&... values) {
        int position = 0;
        DbResult result;
        ((result = result ? bind_one(++position, values) : result), ...);
        return result;
    }

    // True while a row is ready, false when done.
    std::expected<bool, std::string> step();
    // Steps to the end, ignoring rows.
    DbResult run();

    ColumnType column_type(int column) const;
    std::int64_t column_int64(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;

private:
    DbResult bind_one(int position, std::int64_t v) { return bind(position, v); }
    DbResult bind_one(int position, std::uint32_t v) { return bind(position, std::int64_t{v}); }
    DbResult bind_one(int position, int v) { return bind(position, std::int64_t{v}); }
    DbResult bind_one(int position, double v) { return bind(position, v); }
    DbResult bind_one(int position, std::string_view v) { return bind(position, v); }
    DbResult bind_one(int position, const std::string& v) { return bind(position, std::string_view(v)); }
    DbResult bind_one(int position, const char* v) { return bind(position, std::string_view(v)); }

    sqlite3_stmt* stmt_;
    sqlite3* db_;
    bool owned_ = false;
    friend class Connection;
};

class Connection {
public:
    // Read and write, creating the file when missing.
    static std::expected<Connection, std::string> open(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // A statement prepared once per text (keyed by the text's address, so
    // pass string literals) and kept for the connection's life.
    std::expected<Statement, std::string> cached(const char* sql);
    // A statement prepared for this use only.
    std::expected<Statement, std::string> prepare(std::string_view sql);
    // Runs a batch of statements.
    DbResult exec(const char* sql);

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    bool in_transaction() const;
    // The main database could not be opened for writing.
    bool read_only() const;
    std::string error_text() const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    void close();

    sqlite3* db_ = nullptr;
    // Statements owned by the cache; Statement handles over them only reset.
    std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

}  // namespace stats::sql
