#include "stats/match_player_insert.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace stats {

namespace {

// The insert follows the row's description; bound by name, so a migrated
// file whose added columns sit at the end takes the same statement.
struct InsertText {
    std::string columns = "match_id, user_id";
    std::string values = ":match_id, :user_id";

    template <class T>
    void field(std::string_view name, const T&) {
        if (name == "client_id") return;
        columns += fmt::format(", {}", name);
        values += fmt::format(", :{}", name);
    }
};

const std::string& insert_match_player_text() {
    static const std::string text = [] {
        InsertText text;
        MatchPlayerRow row;
        row.describe(text);
        return fmt::format("INSERT INTO match_players ({}) VALUES ({})", text.columns, text.values);
    }();
    return text;
}

// Binds every field of a row to the parameter of its name.
struct RowBinder {
    sql::Statement& statement;
    const std::string& client_id;
    sql::DbResult result{};

    // Parameters are numbered in the order of the insert text, which is the
    // order of the description; each is checked against its name.
    int next = 0;

    int index_of(std::string_view name) {
        const int index = ++next;
        const std::string_view actual = statement.parameter_name(index);
        if (actual.size() != name.size() + 1 || actual.substr(1) != name) {
            quarn::invariant_failed("match_players insert parameter {} is {}, expected :{}", index, actual, name);
        }
        return index;
    }

    template <class T>
    void field(std::string_view name, const T& value) {
        if (!result || name == "client_id") return;
        const int index = index_of(name);
        if constexpr (std::is_same_v<T, std::optional<bool>>) {
            result = value ? statement.bind(index, std::int64_t{*value}) : statement.bind_null(index);
        } else if constexpr (std::is_same_v<T, bool>) {
            result = statement.bind(index, std::int64_t{value});
        } else if constexpr (std::is_floating_point_v<T>) {
            // SQLite would store a NaN as NULL and refuse the row.
            double v = double(value);
            if (!std::isfinite(v)) {
                quarn::log::warn("stats", "stats: match row of {}: {} is {}, stored as 0", client_id, name, v);
                v = 0.0;
            }
            result = statement.bind(index, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            result = statement.bind(index, std::string_view(value));
        } else {
            result = statement.bind(index, std::int64_t{value});
        }
    }
};

}  // namespace

sql::DbResult insert_match_player(sql::Connection& conn, std::int64_t match_id, std::int64_t user_id,
                                  MatchPlayerRow& row) {
    auto insert = conn.cached(insert_match_player_text().c_str());
    if (!insert) return std::unexpected(std::move(insert.error()));
    RowBinder binder{*insert, row.client_id};
    binder.result = insert->bind(binder.index_of("match_id"), match_id);
    if (binder.result) binder.result = insert->bind(binder.index_of("user_id"), user_id);
    row.describe(binder);
    if (!binder.result) return binder.result;
    return insert->run();
}

}  // namespace stats
