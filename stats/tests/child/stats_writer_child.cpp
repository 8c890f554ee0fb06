// A writer that the fault-injection test runs as a child process and kills.
// It records ten-row matches through the store and prints a line for each
// match its own read has seen complete, so the parent knows what must
// survive a kill.
//
//   stats_writer_child DB record FIRST COUNT  records COUNT matches
//   stats_writer_child DB hold FIRST COUNT    the last two go back to back;
//                                             the last holds after row 5
//   stats_writer_child DB exit FIRST COUNT    queues COUNT matches and exits
//                                             with the store still running
#include <fmt/core.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "stats/stats_handle.hpp"

namespace stats_writer_child {

void say(std::string_view line) {
    std::string text(line);
    text += '\n';
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

std::string match_name(long index) { return fmt::format("fi-{}", index); }

stats::StatsEvent ten_row_match(long index) {
    stats::stats_event::MatchRecord record;
    record.map = match_name(index);
    record.mode = "comp";
    record.red_score = 13;
    record.blue_score = std::uint32_t(index % 12);
    record.winner = "red";
    record.duration_secs = 1500.0f;
    for (int p = 0; p < 10; ++p) {
        stats::MatchPlayerRow row;
        row.client_id = fmt::format("fi-player-{}", p);
        row.name = fmt::format("P{}", p);
        row.team = p < 5 ? "red" : "blue";
        row.won = p < 5;
        row.kills = std::uint32_t(index + p);
        row.rounds_played = 25;
        row.damage_dealt = 100.5 * p;
        row.weapon_stats = R"({"5":{"f":120,"h":31,"k":6,"d":742,"hs":3}})";
        record.rows.push_back(std::move(row));
    }
    return stats::StatsEvent(std::move(record));
}

// Rows the database holds for the match, through a connection of our own.
int stored_rows(sqlite3* reader, long index) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(reader,
                       "SELECT count(*) FROM match_players JOIN matches ON matches.id = match_players.match_id "
                       "WHERE matches.map_name = ?1",
                       -1, &stmt, nullptr);
    const std::string name = match_name(index);
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    int rows = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) rows = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return rows;
}

// Every request queued before this one has been handled once it answers.
void barrier(stats::StatsHandle& store) {
    (void)store.ask(stats::request::IsBanned{.client_id = "fi-barrier", .mac = ""}).wait();
}

// Records one match and prints it once a later query and our own read have
// seen all ten rows.
bool record_and_confirm(stats::StatsHandle& store, sqlite3* reader, long index) {
    store.event(ten_row_match(index));
    barrier(store);
    if (stored_rows(reader, index) != 10) return false;
    say(fmt::format("RECORDED {}", match_name(index)));
    return true;
}

int run(const std::string& db, std::string_view mode, long first, long count) {
    std::atomic<long> completed{0};
    const long hold_in = count;  // the count-th match of this run, 1-based
    stats::StoreOptions options;
    if (mode == "hold") {
        options.match_row_written = [&completed, hold_in](std::size_t rows) {
            if (rows == 10) ++completed;
            if (rows == 5 && completed.load() == hold_in - 1) {
                say("HOLD");
                for (;;) ::pause();
            }
        };
    }
    // Kept reachable until the process ends, like the server's handle.
    static stats::StatsHandle* store = nullptr;
    store = new stats::StatsHandle(stats::StatsHandle::spawn(db, std::move(options)));
    say("OPEN");

    if (mode == "exit") {
        for (long i = first; i < first + count; ++i) store->event(ten_row_match(i));
        say("QUEUED");
        std::exit(0);
    }

    sqlite3* reader = nullptr;
    if (sqlite3_open_v2(db.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 2;
    sqlite3_busy_timeout(reader, 5000);
    const long confirmed = mode == "hold" ? count - 2 : count;
    for (long i = first; i < first + confirmed; ++i) {
        if (!record_and_confirm(*store, reader, i)) return 3;
    }
    if (mode == "hold") {
        store->event(ten_row_match(first + count - 2));
        store->event(ten_row_match(first + count - 1));
        barrier(*store);
    }
    sqlite3_close(reader);
    say("DONE");
    return 0;
}

}  // namespace stats_writer_child

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DB record|hold|exit FIRST COUNT\n", argv[0]);
        return 64;
    }
    return stats_writer_child::run(argv[1], argv[2], std::atol(argv[3]), std::atol(argv[4]));
}
