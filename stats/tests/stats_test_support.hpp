/*
 * Lets a test run a store against a throwaway SQLite file and steer the time it sees. open_store
 * hands the test's clock to a store on a file inside a TempFolder; the test sends events built
 * with match_of and rows_for, waits with barrier until they have been handled, then reads the file
 * through an Inspector. The clock is shared by the test thread and the store thread, so its state
 * sits behind one mutex. Declare the folder before the store and the Inspector, so that its
 * removal comes last.
 */
#pragma once
// Shared pieces of the store's tests: a temporary folder, clocks the tests
// drive, a second connection to look at (or damage) the file, and rows.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "stats/stats_handle.hpp"

namespace stats_test_support {

// Longest that wait_for_reader blocks; if no reader arrives by then it gives false instead of
// hanging the test.
inline constexpr auto kBound = std::chrono::seconds(60);

class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X in place, so the pattern has to be a writable string, and
        // it then holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "stats-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // With an error_code a failed removal is not thrown, as an exception leaving a destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A wall clock the test sets. Optionally gated: a reading then waits until
// the test opens the gate, so the test knows the store thread is inside a
// handler and holds it there.
class TestClock final : public stats::WallClock {
public:
    explicit TestClock(std::int64_t seconds = 1'700'000'000) : seconds_(seconds) {}

    std::chrono::system_clock::time_point now() override {
        std::unique_lock lock(mutex_);
        if (gated_) {
            // Counted and announced before the wait, which releases the mutex, so wait_for_reader
            // can see this reader and the test can still set the time while it is held.
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !gated_; });
            --waiting_;
        }
        // Read after the gate, so a held reader returns the newest time: held at 100 and released
        // by open_gate(200), it returns 200.
        return std::chrono::system_clock::time_point(std::chrono::seconds(seconds_));
    }

    void set(std::int64_t seconds) {
        std::lock_guard lock(mutex_);
        seconds_ = seconds;
    }
    void advance(std::int64_t seconds) {
        std::lock_guard lock(mutex_);
        seconds_ += seconds;
    }
    std::int64_t seconds() const {
        std::lock_guard lock(mutex_);
        return seconds_;
    }

    void close_gate() {
        std::lock_guard lock(mutex_);
        gated_ = true;
    }
    // Waits until a reader is held at the gate.
    bool wait_for_reader() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return waiting_ > 0; });
    }
    void open_gate(std::optional<std::int64_t> seconds = std::nullopt) {
        {
            // The time and the gate change under one lock, so a reader can't get through between
            // them with the old time.
            std::lock_guard lock(mutex_);
            if (seconds) seconds_ = *seconds;
            gated_ = false;
        }
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t seconds_;
    bool gated_ = false;
    int waiting_ = 0;
};

// A connection of the test's own to the store's file.
class Inspector {
public:
    explicit Inspector(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path;
        }
        // Waits up to 5000 ms for a lock held by another connection, such as the store's, before a
        // statement fails as busy.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Inspector() { sqlite3_close_v2(db_); }
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            ADD_FAILURE() << "exec failed: " << (message ? message : "") << "\n" << sql;
        }
        sqlite3_free(message);
    }

    // Each row of the result as texts (NULL as "NULL").
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << "\n" << sql;
            return out;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = sqlite3_column_text(stmt, c);
                // Copied at once, as SQLite may free or reuse the column's text at the next step.
                row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return out;
    }

    std::string text(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? "<no row>" : r[0][0];
    }
    // Takes the first column of the first row. A failed prepare or an empty result records a test
    // failure and gives -1; an SQL NULL reads as 0.
    std::int64_t integer(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::int64_t v = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            v = sqlite3_column_int64(stmt, 0);
        } else {
            ADD_FAILURE() << "query failed: " << sqlite3_errmsg(db_) << "\n" << sql;
        }
        sqlite3_finalize(stmt);
        return v;
    }
    double real(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        double v = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            v = sqlite3_column_double(stmt, 0);
        } else {
            ADD_FAILURE() << "query failed: " << sqlite3_errmsg(db_) << "\n" << sql;
        }
        sqlite3_finalize(stmt);
        return v;
    }
    std::vector<std::string> columns(const std::string& table) {
        std::vector<std::string> names;
        // In table_info's result column 0 is the position and column 1 the name; an unknown table
        // gives no rows, hence an empty list.
        for (auto& row : rows("PRAGMA table_info(" + table + ")")) names.push_back(row[1]);
        return names;
    }

private:
    sqlite3* db_ = nullptr;
};

// Every request sent before it has been handled once this returns.
inline void barrier(stats::StatsHandle& store) {
    auto answer = store.ask(stats::request::IsBanned{.client_id = "barrier", .mac = ""}).wait();
    // ASSERT_TRUE returns from barrier alone, so on failure the caller still runs on to its next
    // line.
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
}

// A row whose every counter differs from its neighbours.
inline stats::MatchPlayerRow sample_row(const std::string& client_id, std::uint32_t seed) {
    stats::MatchPlayerRow row;
    // Visitor for describe; the field's type picks the overload. One running number serves the
    // three numeric types: from seed 100, a uint32 followed by a float get 100 and 101.5. Halves
    // and quarters are exact in binary, so with small seeds the values can be compared for
    // equality after a round trip.
    struct Fill {
        std::uint32_t next;
        void field(std::string_view, std::string&) {}
        void field(std::string_view, std::optional<bool>& v) { v = true; }
        void field(std::string_view, bool& v) { v = false; }
        void field(std::string_view, std::uint32_t& v) { v = next++; }
        void field(std::string_view, float& v) { v = float(next++) + 0.5f; }
        void field(std::string_view, double& v) { v = double(next++) + 0.25; }
    } fill{seed};
    row.describe(fill);
    row.client_id = client_id;
    row.name = "name-" + client_id;
    row.team = "red";
    row.weapon_stats = R"({"5":{"f":120,"h":31,"k":6,"d":742,"hs":3}})";
    return row;
}

inline stats::StatsEvent match_of(std::string map, std::vector<stats::MatchPlayerRow> rows, std::uint32_t red = 13,
                                  std::uint32_t blue = 9, float duration = 1500.0f) {
    stats::stats_event::MatchRecord record;
    record.map = std::move(map);
    record.mode = "comp";
    record.red_score = red;
    record.blue_score = blue;
    record.winner = red > blue ? "red" : "blue";
    record.duration_secs = duration;
    record.rows = std::move(rows);
    return stats::StatsEvent(std::move(record));
}

inline std::vector<stats::MatchPlayerRow> rows_for(const std::string& prefix, int count) {
    std::vector<stats::MatchPlayerRow> rows;
    // Seeds lie 100 apart (100, 200, 300), so the rows' counters don't overlap as long as a row
    // has at most 100 numeric fields.
    for (int i = 0; i < count; ++i) rows.push_back(sample_row(prefix + std::to_string(i), 100u * std::uint32_t(i + 1)));
    return rows;
}

// A store on a fresh file in the folder, driven by the clock.
inline stats::StatsHandle open_store(const TempFolder& folder, const std::shared_ptr<TestClock>& clock,
                                     const std::string& name = "stats.sqlite") {
    stats::StoreOptions options;
    // The caller keeps its own pointer to this same clock, which is how it moves the time while
    // the store is running.
    options.clock = clock;
    return stats::StatsHandle::spawn(folder / name, std::move(options));
}

}  // namespace stats_test_support
