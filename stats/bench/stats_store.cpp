// The store's two costs: what a write costs the sending thread (no disk),
// and how many ten-row matches per second reach the disk, against the plain
// price of one synced 4 KiB write on the same file system.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/log/log.hpp"
#include "stats/stats_handle.hpp"

namespace bench_stats_store {

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "stats-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // string and is copied to path only afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Serves as a barrier: sends a question and blocks until its answer is there. This holds as long
// as the store handles what it is sent in order.
void drain(stats::StatsHandle& store) {
    (void)store.ask(stats::request::IsBanned{.client_id = "bench", .mac = ""}).wait();
}

// Only the map name depends on index; the same ten client ids return in each match. The figures
// agree with each other: 13 + 9 is the 22 rounds played, and 3 + 17 in the weapon text is the 20
// kills.
stats::StatsEvent ten_row_match(int index) {
    stats::stats_event::MatchRecord record;
    record.map = fmt::format("bench-{}", index);
    record.mode = "comp";
    record.red_score = 13;
    record.blue_score = 9;
    record.winner = "red";
    record.duration_secs = 1800.0f;
    for (int p = 0; p < 10; ++p) {
        stats::MatchPlayerRow row;
        row.client_id = fmt::format("bench-player-{}", p);
        row.name = fmt::format("P{}", p);
        row.team = p < 5 ? "red" : "blue";
        row.won = p < 5;
        row.kills = 20;
        row.rounds_played = 22;
        row.damage_dealt = 2100.5;
        row.weapon_stats = R"({"1":{"f":40,"h":12,"k":3,"d":300,"hs":1},"5":{"f":220,"h":61,"k":17,"d":1800,"hs":8}})";
        record.rows.push_back(std::move(row));
    }
    return stats::StatsEvent(std::move(record));
}

void BM_EventOnSender(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    // Declared before the store so that it is destroyed after it; the directory must outlive the
    // database inside.
    Folder folder;
    auto store = stats::StatsHandle::spawn(folder.path / "stats.sqlite");
    for (auto _ : state) {
        // A session end for a client without a session: the store does no
        // statement, so only the queue is measured.
        store.event(stats::StatsEvent(stats::stats_event::SessionEnd{"nobody", stats::SessionEndReason::Quit}));
    }
    // Lets the queued events finish outside the timed loop.
    drain(store);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventOnSender);

void BM_MatchesPerSecondAgainstSyncedWrites(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    Folder folder;
    auto store = stats::StatsHandle::spawn(folder.path / "stats.sqlite");
    const int fd = ::open((folder.path / "sync-probe").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(4096, 'x');
    constexpr int kBatch = 10;
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> match_time{0};
    std::chrono::duration<double> sync_time{0};
    int index = 0;
    std::int64_t matches = 0;
    for (auto _ : state) {
        std::vector<stats::StatsEvent> batch;
        // Built before the clock starts, so formatting the rows is not counted. index runs on
        // across iterations, which keeps the map names distinct.
        for (int i = 0; i < kBatch; ++i) batch.push_back(ten_row_match(index++));
        const auto t0 = Clock::now();
        for (auto& m : batch) store.event(std::move(m));
        // Inside the timed span: without it t1 would mark only the end of queueing, not of the
        // store's work.
        drain(store);
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            // The offsets repeat in each iteration, so after the first one the same 40 KiB are
            // overwritten and the file stops growing.
            if (::pwrite(fd, block.data(), block.size(), off_t(i) * 4096) != ssize_t(block.size())) std::abort();
            ::fdatasync(fd);
        }
        const auto t2 = Clock::now();
        match_time += t1 - t0;
        sync_time += t2 - t1;
        matches += kBatch;
        // Only the match part counts as iteration time; the probe's time appears in the counters
        // alone.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    ::close(fd);
    const double matches_per_s = double(matches) / match_time.count();
    // matches also counts the synced writes, since an iteration does kBatch of each.
    const double syncs_per_s = double(matches) / sync_time.count();
    state.counters["matches_per_s"] = matches_per_s;
    state.counters["syncs_per_s"] = syncs_per_s;
    // Ten matches in 20 ms against ten syncs in 40 ms give 500 / 250 = 2; above 1, a match costs
    // less than one synced write.
    state.counters["ratio"] = matches_per_s / syncs_per_s;
}
BENCHMARK(BM_MatchesPerSecondAgainstSyncedWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace bench_stats_store
