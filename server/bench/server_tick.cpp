// One server tick with ten players on the example map: their input
// datagrams taken in from the socket, then the whole tick. Every player
// moves; half of them fire rifles at the other team whenever the rifle
// lets them (full auto) or, in the worst case, on every tick with the
// cadence lifted. Against the budget of one tick, 5,208 µs. The counters
// give the time the server's shot phase took per tick (shot_us) and its
// share of the tick (shot_share), and the same for the shared movement step
// (movement_us, movement_share) and the scene's graph update (graph_us,
// graph_share), from the server's own tally.
#include <benchmark/benchmark.h>

#include <glm/geometric.hpp>


#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/clock.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/network_socket.hpp"
#include "server/bench/bench_server.hpp"
#include "server/lib.hpp"
#include "server/main_loop.hpp"

namespace server_tick_bench {

namespace msg = game::protocol::messages;
namespace fs = std::filesystem;
using server::PlayerId;

using server_bench::StepClock;

double thread_cpu_seconds() { return std::chrono::duration<double>(quarn::thread_cpu_time()).count(); }

enum class Firing { Nobody, AtRifleRate, EveryTick };

struct Player {
    PlayerId id;
    game::protocol::NetworkSocket socket;
    bool shooter = false;
    std::uint64_t client_tick = 0;
};

class Match {
public:
    Match() {
        folder_ = server_bench::private_folder("bench_server_tick");
        server_ = server_bench::start_bench_server(folder_, clock_);
        server_->match.phase = msg::RoundState::Playing;
        // The round never times out, so every tick does the same work.
        server_->match.phase_timer = 1.0e9f;
        server_->match.round_attacker = game::Team::Red;
        loop_ = std::make_unique<server::MainLoop>(*server_);
        // As the server's own loop does.
        server_->outbox.start_thread();
        addr_ = server_->socket.local_addr().value();
        addr_ = game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", addr_.port())).value();
        for (int i = 0; i < 10; ++i) add_player(i % 2 == 0 ? game::Team::Red : game::Team::Blue);
    }

    ~Match() {
        loop_.reset();
        server_.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // One tick: every player's datagram, then the pass that takes them in
    // and runs the tick. Gives the CPU seconds (user and kernel) the server
    // thread spent, the clients' sending and reading left out; on a busy
    // machine wall time would count the waits for a core too.
    double tick(Firing firing) {
        ++ticks_;
        for (Player& p : players_) {
            msg::InputFrame f = frame(p, firing);
            (void)p.socket.send_to(msg::ClientMessage(msg::ClientMessage::InputBatch{{f}, std::nullopt}), addr_);
        }
        clock_.time += server::MainLoop::TICK_PERIOD;
        const double started = thread_cpu_seconds();
        loop_->pass();
        const double spent = thread_cpu_seconds() - started;
        server_->outbox.wait_sent();
        // Nobody dies and the rifles never run dry, so every tick does the
        // same work.
        for (Player& p : players_) {
            auto* e = server_->game_state.get_player(p.id);
            e->health = 1.0e9f;
            e->is_alive = true;
            server_->mirror_player_health_from_authoritative(p.id);
            auto& rifle = *server_->server_players.at(p.id).inventory.primary;
            rifle.ammo = 30;
            if (firing == Firing::EveryTick) rifle.fire_cooldown = 0.0f;
        }
        // Drain what the server sent back.
        for (Player& p : players_)
            while (true) {
                auto got = p.socket.recv_bytes();
                if (!got || !*got) break;
            }
        return spent;
    }

    const server::GameServer::ShotPhaseCost& shot_phase() const { return server_->shot_phase_cost; }
    std::uint64_t movement_nanoseconds() const { return server_->movement_nanoseconds; }
    std::uint64_t graph_update_nanoseconds() const { return server_->graph_update_nanoseconds; }
    std::uint64_t sending_nanoseconds() const {
        return static_cast<std::uint64_t>(server_->outbox.thread_cpu_time().count());
    }

    // One more graph update right after a tick, over what the tick's
    // character pass changed (the rigs' poses and places): wall seconds.
    std::size_t node_count() const { return server_->scene.graph.pool().alive_count(); }

    double graph_update() {
        const auto started = std::chrono::steady_clock::now();
        server_->scene.update(quarn::GraphUpdateSwitches{});
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

private:
    // Red players shoot, each at the Blue player added after it.
    void add_player(game::Team team) {
        Player p{PlayerId{server_->next_player_id++}, game::protocol::NetworkSocket::bind("127.0.0.1:0").value(),
                 team == game::Team::Red};
        server::Client client;
        client.addr = p.socket.local_addr().value();
        client.addr = game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", client.addr.port())).value();
        client.player_id = p.id;
        client.stage = server::ClientStage::Playing;
        client.last_heard = client.connected_at = clock_.now();
        server_->clients.emplace(p.id, std::move(client));
        // Two lines facing each other across Mid, 20 m apart.
        const float x = team == game::Team::Red ? -12.0f : 8.0f;
        const float z = -3.0f + static_cast<float>(players_.size() / 2) * 1.5f;
        server_->game_state.add_player(p.id, fmt::format("P{}", p.id.value), team,
                                       game::game_state::SpawnPoint{{x, 0.0f, z}, 0.0f});
        server::ServerPlayer sp;
        sp.state.position = {x, 0.0f, z};
        sp.state.team = team;
        sp.inventory.primary = game::weapon::Weapon(game::weapon::WeaponType::Rifle);
        sp.inventory.current_slot = game::weapon::WeaponSlot::Primary;
        server_->server_players.emplace(p.id, std::move(sp));
        players_.push_back(std::move(p));
    }

    msg::InputFrame frame(Player& p, Firing firing) {
        const auto& sp = server_->server_players.at(p.id);
        msg::InputFrame f;
        f.client_tick = game::Tick{++p.client_tick};
        f.current_weapon = static_cast<std::uint8_t>(game::weapon::WeaponType::Rifle);
        // Strafe back and forth, half a second each way.
        f.left = (ticks_ / 96) % 2 == 0;
        f.right = !f.left;
        f.yaw = sp.state.team == game::Team::Red ? 1.5707964f : -1.5707964f;
        const bool fires = p.shooter && firing != Firing::Nobody &&
                           (firing == Firing::EveryTick || sp.inventory.primary->fire_cooldown <= 0.0052083335f);
        if (!fires) return f;
        // At the chest of the enemy facing it, as seen two ticks ago.
        const Player& target = players_[(&p - players_.data()) + 1];
        const auto& ts = server_->server_players.at(target.id).state;
        const glm::vec3 eye{sp.state.position.x, sp.state.position.y + 1.7f, sp.state.position.z};
        const glm::vec3 dir = glm::normalize(glm::vec3(ts.position.x, ts.position.y + 1.33f, ts.position.z) - eye);
        msg::ShotRequest shot;
        shot.weapon_id = f.current_weapon;
        shot.origin = eye;
        shot.direction = dir;
        shot.shot_seed = static_cast<std::uint32_t>(p.client_tick);
        shot.rewind_to_server_tick = static_cast<double>(server_->game_state.tick) - 1.0;
        f.yaw = std::atan2(dir.x, dir.z);
        f.pitch = -std::asin(dir.y);
        f.fire = true;
        f.shot = shot;
        return f;
    }

    StepClock clock_;
    fs::path folder_;
    std::unique_ptr<server::GameServer> server_;
    std::unique_ptr<server::MainLoop> loop_;
    game::protocol::SocketAddr addr_;
    std::vector<Player> players_;
    std::uint64_t ticks_ = 0;
};

void run(benchmark::State& state, Firing firing) {
    Match match;
    // Histories full, rigs built, caches warm.
    for (int i = 0; i < 200; ++i) match.tick(firing);
    const auto before = match.shot_phase();
    const std::uint64_t movement_before = match.movement_nanoseconds();
    const std::uint64_t graph_before = match.graph_update_nanoseconds();
    const std::uint64_t sending_before = match.sending_nanoseconds();
    double spent = 0.0;
    for (auto _ : state) {
        const double tick = match.tick(firing);
        spent += tick;
        state.SetIterationTime(tick);
    }
    const auto& after = match.shot_phase();
    const double shot_seconds = static_cast<double>(after.nanoseconds - before.nanoseconds) * 1e-9;
    const double ticks = static_cast<double>(state.iterations());
    state.counters["shot_us"] = ticks > 0.0 ? shot_seconds * 1e6 / ticks : 0.0;
    state.counters["shot_share"] = spent > 0.0 ? shot_seconds / spent : 0.0;
    state.counters["shots"] = ticks > 0.0 ? static_cast<double>(after.shots - before.shots) / ticks : 0.0;
    const auto phase = [&](const char* name, std::uint64_t from, std::uint64_t to) {
        const double seconds = static_cast<double>(to - from) * 1e-9;
        state.counters[fmt::format("{}_us", name)] = ticks > 0.0 ? seconds * 1e6 / ticks : 0.0;
        state.counters[fmt::format("{}_share", name)] = spent > 0.0 ? seconds / spent : 0.0;
    };
    phase("movement", movement_before, match.movement_nanoseconds());
    phase("graph", graph_before, match.graph_update_nanoseconds());
    // The sends, on the outbox's thread and outside the timed figure.
    state.counters["sending_us"] =
        ticks > 0.0 ? static_cast<double>(match.sending_nanoseconds() - sending_before) * 1e-3 / ticks : 0.0;
}

void BM_ServerTick_NobodyFires(benchmark::State& state) { run(state, Firing::Nobody); }
void BM_ServerTick_HalfFireAtRifleRate(benchmark::State& state) { run(state, Firing::AtRifleRate); }
void BM_ServerTick_HalfFireEveryTick(benchmark::State& state) { run(state, Firing::EveryTick); }

// The scene's graph update on its own, on the server's scene (the example
// map and ten moving rigs), as a tick of NobodyFires leaves it.
void BM_GraphUpdate_TenMovingRigs(benchmark::State& state) {
    Match match;
    for (int i = 0; i < 200; ++i) match.tick(Firing::Nobody);
    for (auto _ : state) {
        (void)match.tick(Firing::Nobody);
        state.SetIterationTime(match.graph_update());
    }
    state.counters["nodes"] = static_cast<double>(match.node_count());
}

BENCHMARK(BM_ServerTick_NobodyFires)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerTick_HalfFireAtRifleRate)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerTick_HalfFireEveryTick)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphUpdate_TenMovingRigs)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace server_tick_bench
