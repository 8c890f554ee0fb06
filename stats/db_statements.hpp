#pragma once
// The statement helpers of StatsDb, shared by the files that hold its
// handlers. Include only from those .cpp files.
#include <fmt/core.h>

#include "stats/counts.hpp"
#include "stats/stats_db.hpp"

namespace stats {

inline std::unexpected<StoreError> failed(std::string_view failure, std::string_view db_error) {
    return std::unexpected(StoreError{fmt::format("{}: {}", failure, db_error)});
}

// An integer column as a 32-bit total, saturating rather than wrapping.
inline std::uint32_t column_u32(const sql::Statement& s, int column) { return saturated_u32(s.column_int64(column)); }

template <class... A>
Result<sql::Statement> StatsDb::bound(const char* sql, std::string_view failure, const A&... values) {
    auto statement = conn_.cached(sql);
    if (!statement) return failed(failure, statement.error());
    if (auto b = statement->bind_all(values...); !b) return failed(failure, b.error());
    return std::move(*statement);
}

template <class... A>
Result<void> StatsDb::execute(const char* sql, std::string_view failure, const A&... values) {
    auto statement = bound(sql, failure, values...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto r = statement->run(); !r) return failed(failure, r.error());
    return {};
}

// The first column of the first row, or nothing when there is no row.
template <class... A>
Result<std::optional<std::int64_t>> StatsDb::select_int(const char* sql, std::string_view failure,
                                                        const A&... values) {
    auto statement = bound(sql, failure, values...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto row = statement->step();
    if (!row) return failed(failure, row.error());
    if (!*row) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{statement->column_int64(0)};
}

}  // namespace stats
