// A loop pass under a Connect flood, on a server that the flood keeps full,
// then the pass's intake, admissions and tick. From one host: 4,000 ports of
// 127.0.0.1, 200 of them sending a Connect in every pass (each port about
// every 0.1 s, as often as a real client resends). From many hosts: 11,000
// addresses across 127.1.0.0/16, 150 a pass, so that no per-host limit
// refuses them before admission. The baseline is the same full server once
// the flood has stopped. Against the budget of one tick, 5,208 us: the mean
// is the benchmark's time, p50_us, p99_us and max_us the spread, from the
// server thread's CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/clock.hpp"
#include "game/protocol/build_id.hpp"
#include "game/protocol/network_socket.hpp"
#include "server/bench/bench_server.hpp"
#include "server/lib.hpp"
#include "server/main_loop.hpp"

namespace connect_flood_bench {

namespace msg = game::protocol::messages;
namespace fs = std::filesystem;

struct FloodShape {
    std::size_t addresses = 0;
    // Addresses spread over this many hosts of 127.1.0.0/16; 0 for 127.0.0.1.
    bool many_hosts = false;
    std::size_t sends_per_pass = 0;
};

double thread_cpu_seconds() { return std::chrono::duration<double>(quarn::thread_cpu_time()).count(); }

class Flood {
public:
    explicit Flood(FloodShape shape) : shape_(shape) {
        folder_ = server_bench::private_folder("bench_connect_flood");
        server_ = server_bench::start_bench_server(folder_, clock_);
        server_->match.rules.mode = game::GameMode::Casual;
        loop_ = std::make_unique<server::MainLoop>(*server_);
        server_->outbox.start_thread();
        const auto bound = server_->socket.local_addr().value();
        addr_ = game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", bound.port())).value();
        for (std::size_t i = 0; i < shape_.addresses; ++i) {
            const std::string host =
                shape_.many_hosts ? fmt::format("127.1.{}.{}", 1 + i / 250, 1 + i % 250) : std::string("127.0.0.1");
            ports_.push_back(game::protocol::NetworkSocket::bind(host + ":0").value());
            connects_.push_back(msg::ClientMessage::Connect{"Flood", game::Team::Spectator, fmt::format("{:016x}", 0x10000 + i),
                                                            std::string(game::protocol::build_id()), "", false});
        }
    }

    ~Flood() {
        loop_.reset();
        server_.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // One pass with its share of the flood; the server thread's CPU seconds.
    double pass(bool flooded = true) {
        for (std::size_t k = 0; flooded && k < shape_.sends_per_pass; ++k) {
            const std::size_t i = next_++ % ports_.size();
            (void)ports_[i].send_to(msg::ClientMessage(connects_[i]), addr_);
        }
        clock_.time += server::MainLoop::TICK_PERIOD;
        const double started = thread_cpu_seconds();
        loop_->pass();
        const double spent = thread_cpu_seconds() - started;
        server_->outbox.wait_sent();
        // The refusals, read now and then so that no port's buffer fills.
        if (!ports_.empty() && next_ % (ports_.size() * 4) < shape_.sends_per_pass) {
            for (auto& p : ports_)
                while (true) {
                    auto got = p.recv_bytes();
                    if (!got || !*got) break;
                }
        }
        return spent;
    }

    std::size_t players() const { return server_->game_state.players.size(); }
    std::size_t starts() const { return server_->admission_starts.size(); }

private:
    FloodShape shape_;
    server_bench::StepClock clock_;
    fs::path folder_;
    std::unique_ptr<server::GameServer> server_;
    std::unique_ptr<server::MainLoop> loop_;
    game::protocol::SocketAddr addr_;
    std::vector<game::protocol::NetworkSocket> ports_;
    std::vector<msg::ClientMessage::Connect> connects_;
    std::size_t next_ = 0;
};

// `flooded` false: the flood stops after the warm-up, the server still full.
void run_passes(benchmark::State& state, FloodShape shape, bool flooded) {
    Flood flood(shape);
    // A second of flood first: the server full and every port's start known.
    for (int i = 0; i < 400; ++i) (void)flood.pass();
    std::vector<double> passes;
    for (auto _ : state) {
        const double spent = flood.pass(flooded);
        passes.push_back(spent);
        state.SetIterationTime(spent);
    }
    std::sort(passes.begin(), passes.end());
    if (!passes.empty()) {
        state.counters["p50_us"] = passes[passes.size() / 2] * 1e6;
        state.counters["p99_us"] = passes[passes.size() * 99 / 100] * 1e6;
        state.counters["max_us"] = passes.back() * 1e6;
    }
    state.counters["players"] = static_cast<double>(flood.players());
    state.counters["starts"] = static_cast<double>(flood.starts());
}

constexpr FloodShape ONE_HOST{4000, false, 200};
constexpr FloodShape MANY_HOSTS{11000, true, 150};

void BM_LoopPass_FullServerAfterTheFlood(benchmark::State& state) { run_passes(state, ONE_HOST, false); }
void BM_LoopPass_ConnectFloodFromOneHost(benchmark::State& state) { run_passes(state, ONE_HOST, true); }
void BM_LoopPass_ConnectFloodFromManyHosts(benchmark::State& state) { run_passes(state, MANY_HOSTS, true); }

// 1,500 passes: the seats the warm-up filled are still held (a caller that
// never answers keeps one for 10 s).
BENCHMARK(BM_LoopPass_FullServerAfterTheFlood)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(BM_LoopPass_ConnectFloodFromOneHost)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_LoopPass_ConnectFloodFromManyHosts)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace connect_flood_bench
