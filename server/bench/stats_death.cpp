// One death judged by the statistics recorder in a live round: ten players,
// five smoke clouds up and ten enemy kills already this round, every killer
// with a full view history and an engagement on its victim. The goal is
// 5 µs per death.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "server/bench/bench_server.hpp"

namespace stats_death_bench {

namespace msg = game::protocol::messages;
namespace fs = std::filesystem;
using server::PlayerId;

// Holds a server frozen at tick 100000 and the ten players on it. The constructor builds the whole
// scene once, and death() undoes its own changes, so each timed call meets nearly the same state.
class Round {
public:
    Round() {
        folder_ = server_bench::private_folder("bench_stats_death");
        server_ = server_bench::start_bench_server(folder_, clock_);
        server::GameServer& s = *server_;
        s.team_size = 5;
        for (int i = 0; i < 10; ++i) {
            const game::Team team = i % 2 == 0 ? game::Team::Red : game::Team::Blue;
            const PlayerId id{s.next_player_id++};
            server::Client client;
            client.player_id = id;
            client.client_id = fmt::format("{:016x}", 0xc0ffee00u + static_cast<unsigned>(i));
            s.clients.emplace(id, std::move(client));
            const glm::vec3 at{team == game::Team::Red ? -10.0f : 10.0f, 0.0f, static_cast<float>(i)};
            s.game_state.add_player(id, fmt::format("P{}", id.value), team, game::game_state::SpawnPoint{at, 0.0f});
            server::ServerPlayer sp;
            sp.state.position = at;
            s.server_players.emplace(id, std::move(sp));
            (team == game::Team::Red ? red : blue).push_back(id);
        }
        // The later setup is laid out around this tick: the smokes carry 200000, far ahead of it,
        // and the kills and view samples lie at or before it.
        s.game_state.tick = 100000;
        s.match.phase = msg::RoundState::Playing;
        s.stats_maybe_open_match();
        // The clouds stand at x = 0, halfway between Red at x = -10 and Blue at x = 10, with z
        // running 0, 2, 4, 6, 8.
        for (int i = 0; i < 5; ++i)
            s.stats_note_smoke_cloud(game::WorldPos(0.0f, 1.5f, static_cast<float>(2 * i)), 200000);
        // Ticks 99000 to 99090, in rising order. Each Red player appears twice as killer, each
        // time with the same victim: red[0] with blue[1], red[4] with blue[0].
        for (int i = 0; i < 10; ++i)
            s.stats_recorder.recent_kills.push_back(
                server::RecentKill{red[i % 5], blue[(i + 1) % 5], game::Team::Blue, 99000u + 10u * i});
        for (PlayerId killer : red) {
            auto& history = s.stats_recorder.pose_history[killer];
            // Sixteen samples four ticks apart, oldest first: k = 0 gives tick 99940 and k = 15
            // gives 100000, the current tick.
            for (int k = 0; k < 16; ++k)
                history.push_back({100000u - 4u * (15 - k), 0.02f * static_cast<float>(k), 0.0f, 3.0f});
            for (PlayerId victim : blue) s.stats_recorder.engagements[{killer, victim}] = {99900, 99950, 3.0f, true, true, {}, {}};
        }
    }
    ~Round() {
        // The server goes before the folder it was started on. The error_code overload reports a
        // failed removal instead of throwing out of the destructor.
        server_.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // One death; the round is put back as it was.
    void death(std::size_t n) {
        server::GameServer& s = *server_;
        // Walks through all 25 killer and victim pairs before repeating: n = 7 gives red[2] and
        // blue[1].
        const PlayerId killer = red[n % 5];
        const PlayerId victim = blue[(n / 5) % 5];
        auto* v = s.game_state.get_player(victim);
        v->is_alive = false;
        s.stats_note_death(victim, killer, msg::KillType::Weapon{5, n % 3 == 0}, 5);
        v->is_alive = true;
        // Cuts off whatever was appended behind the ten prepared kills, so the list doesn't grow
        // with the iteration count.
        s.stats_recorder.recent_kills.resize(10);
    }

    std::vector<PlayerId> red;
    std::vector<PlayerId> blue;

private:
    server_bench::StepClock clock_;
    fs::path folder_;
    std::unique_ptr<server::GameServer> server_;
};

void BM_StatsNoteDeath(benchmark::State& state) {
    Round round;
    std::size_t n = 0;
    for (auto _ : state) round.death(n++);
}
BENCHMARK(BM_StatsNoteDeath);

}  // namespace stats_death_bench

