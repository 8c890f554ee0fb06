// The store's read queries on a large file written by statsgen: rank for a
// human, a bot and an unknown id, career and career weapons, each through
// the store's queue, against a plain scan of match_players. The file is
// named by TARVEX_STATS_BENCH_FILE; without it every benchmark is skipped.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <optional>
#include <string>

#include <fmt/core.h>

#include "foundation/log/log.hpp"
#include "stats/bot_id.hpp"
#include "stats/sqlite.hpp"
#include "stats/stats_handle.hpp"

namespace bench_stats_queries {

struct Subject {
    std::string path;
    std::string human;
    std::string bot;
    std::optional<stats::StatsHandle> store;
};

std::string first_text(stats::sql::Connection& conn, const std::string& sql) {
    auto s = conn.prepare(sql);
    if (!s) return {};
    auto row = s->step();
    return row && *row ? s->column_text(0) : std::string();
}

// Opened once for every benchmark; nothing when the variable is unset.
Subject* subject() {
    static std::optional<Subject> shared = []() -> std::optional<Subject> {
        const char* path = ::getenv("TARVEX_STATS_BENCH_FILE");
        if (!path || !*path) return std::nullopt;
        quarn::log::set_level(quarn::log::Level::Warn);
        Subject s;
        s.path = path;
        s.store.emplace(stats::StatsHandle::spawn(s.path));
        auto conn = stats::sql::Connection::open(s.path);
        if (!conn) return std::nullopt;
        // Players in the middle of the table, with a full rating window.
        const std::string bots = stats::bot_client_id_pattern();
        s.human = first_text(*conn,
                             fmt::format("SELECT client_id FROM users WHERE client_id NOT LIKE '{}' "
                                         "ORDER BY id LIMIT 1 OFFSET (SELECT count(*) / 2 FROM users)",
                                         bots));
        s.bot = first_text(*conn, fmt::format("SELECT client_id FROM users WHERE client_id LIKE '{}' LIMIT 1", bots));
        return s;
    }();
    return shared ? &*shared : nullptr;
}

template <class Ask>
void run_query(benchmark::State& state, Ask ask) {
    Subject* s = subject();
    if (!s) {
        state.SkipWithError("TARVEX_STATS_BENCH_FILE is not set (run statsgen to make a file)");
        return;
    }
    for (auto _ : state) {
        if (!ask(*s)) {
            state.SkipWithError("query failed");
            return;
        }
    }
}

void BM_RankHuman(benchmark::State& state) {
    run_query(state, [](Subject& s) { return s.store->rank(s.human, "comp").wait().has_value(); });
}
void BM_RankBot(benchmark::State& state) {
    run_query(state, [](Subject& s) { return s.store->rank(s.bot, "comp").wait().has_value(); });
}
void BM_RankUnknown(benchmark::State& state) {
    run_query(state, [](Subject& s) { return s.store->rank("no-such-client", "comp").wait().has_value(); });
}
void BM_Career(benchmark::State& state) {
    run_query(state, [](Subject& s) { return s.store->career(s.human, "comp").wait().has_value(); });
}
void BM_CareerWeapons(benchmark::State& state) {
    run_query(state, [](Subject& s) {
        return s.store->ask(stats::request::CareerWeapons{.client_id = s.human, .mode = "comp"}).wait().has_value();
    });
}

// Opening the file as the server does: schema check, then the rating
// windows of both modes built before anyone is admitted; then one rank,
// which finds them ready; three repetitions of one open each, for a median.
// The peak resident size of the process so far is reported beside it. It
// needs no shared store, so run alone (--benchmark_filter=Open) the peak is
// this open's own.
void BM_OpenWithRatingWindows(benchmark::State& state) {
    const char* path = ::getenv("TARVEX_STATS_BENCH_FILE");
    if (!path || !*path) {
        state.SkipWithError("TARVEX_STATS_BENCH_FILE is not set (run statsgen to make a file)");
        return;
    }
    quarn::log::set_level(quarn::log::Level::Warn);
    for (auto _ : state) {
        auto db = stats::StatsDb::open(path);
        if (!db || !db->rank("no-such-client", "comp") || !db->rank("no-such-client", "casual")) {
            state.SkipWithError("open or query failed");
            return;
        }
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}
void BM_RankStatement(benchmark::State& state) {
    Subject* s = subject();
    if (!s) {
        state.SkipWithError("TARVEX_STATS_BENCH_FILE is not set (run statsgen to make a file)");
        return;
    }
    auto db = stats::StatsDb::open(s->path);
    for (auto _ : state) {
        if (!db || !db->rank_by_statement(s->human, "comp")) {
            state.SkipWithError("query failed");
            return;
        }
    }
}

// What reading every row once costs on this file and machine.
void BM_ScanReference(benchmark::State& state) {
    Subject* s = subject();
    if (!s) {
        state.SkipWithError("TARVEX_STATS_BENCH_FILE is not set (run statsgen to make a file)");
        return;
    }
    auto conn = stats::sql::Connection::open(s->path);
    if (!conn) {
        state.SkipWithError("cannot open the file");
        return;
    }
    for (auto _ : state) {
        auto count = conn->prepare("SELECT count(*) FROM match_players");
        if (!count || !count->step()) {
            state.SkipWithError("scan failed");
            return;
        }
        benchmark::DoNotOptimize(count->column_int64(0));
    }
}

BENCHMARK(BM_RankHuman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankBot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankUnknown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Career)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CareerWeapons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWithRatingWindows)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RankStatement)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace bench_stats_queries
