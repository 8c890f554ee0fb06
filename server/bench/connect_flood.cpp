// A loop pass under a Connect flood from one host: 4,000 ports of 127.0.0.1,
// 200 of them sending a Connect in every pass (each port about every 0.1 s,
// as often as a real client resends), on a full server; then the pass's
// intake, admissions and tick. Against the budget of one tick, 5,208 µs:
// the mean is the benchmark's time, p99_us and max_us the tail, from the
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

constexpr std::size_t FLOOD_PORTS = 4000;
constexpr std::size_t SENDS_PER_PASS = 200;

double thread_cpu_seconds() { return std::chrono::duration<double>(quarn::thread_cpu_time()).count(); }

class Flood {
public:
    Flood() {
        folder_ = server_bench::private_folder("bench_connect_flood");
        server_ = server_bench::start_bench_server(folder_, clock_);
        server_->match.rules.mode = game::GameMode::Casual;
        loop_ = std::make_unique<server::MainLoop>(*server_);
        server_->outbox.start_thread();
        const auto bound = server_->socket.local_addr().value();
        addr_ = game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", bound.port())).value();
        for (std::size_t i = 0; i < FLOOD_PORTS; ++i) {
            ports_.push_back(game::protocol::NetworkSocket::bind("127.0.0.1:0").value());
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
    double pass() {
        for (std::size_t k = 0; k < SENDS_PER_PASS; ++k) {
            const std::size_t i = next_++ % FLOOD_PORTS;
            (void)ports_[i].send_to(msg::ClientMessage(connects_[i]), addr_);
        }
        clock_.time += server::MainLoop::TICK_PERIOD;
        const double started = thread_cpu_seconds();
        loop_->pass();
        const double spent = thread_cpu_seconds() - started;
        server_->outbox.wait_sent();
        // The refusals, read now and then so that no port's buffer fills.
        if (next_ % (FLOOD_PORTS * 4) < SENDS_PER_PASS) {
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
    server_bench::StepClock clock_;
    fs::path folder_;
    std::unique_ptr<server::GameServer> server_;
    std::unique_ptr<server::MainLoop> loop_;
    game::protocol::SocketAddr addr_;
    std::vector<game::protocol::NetworkSocket> ports_;
    std::vector<msg::ClientMessage::Connect> connects_;
    std::size_t next_ = 0;
};

void BM_LoopPass_ConnectFloodFromOneHost(benchmark::State& state) {
    Flood flood;
    // A second of flood first: the server full and every port's start known.
    for (int i = 0; i < 400; ++i) (void)flood.pass();
    std::vector<double> passes;
    for (auto _ : state) {
        const double spent = flood.pass();
        passes.push_back(spent);
        state.SetIterationTime(spent);
    }
    std::sort(passes.begin(), passes.end());
    if (!passes.empty()) {
        state.counters["p99_us"] = passes[passes.size() * 99 / 100] * 1e6;
        state.counters["max_us"] = passes.back() * 1e6;
    }
    state.counters["players"] = static_cast<double>(flood.players());
    state.counters["starts"] = static_cast<double>(flood.starts());
}

BENCHMARK(BM_LoopPass_ConnectFloodFromOneHost)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace connect_flood_bench
