// One client frame of a match on the generated example map with nine remote
// players: a GameState intake with position frames, the remote sampling
// pass, an accepting reconciliation and one local tick (goal: under 1 ms).
// Also timed alone: the movement step; counted: allocations per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "client/core/game_struct.hpp"
#include "client/test_input/test_input_player.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/bench/support/allocation_counter.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"
#include "game/scene_loader.hpp"
#include "game/simulate.hpp"

namespace {

namespace fs = std::filesystem;
namespace messages = game::protocol::messages;

// Remotes take the ids from 10 to 18, clear of the local player's id 1.
constexpr std::uint32_t REMOTES = 9;

using Loaded = bench_support::LoadedMap;
std::unique_ptr<Loaded> load_example_map() { return bench_support::load_example_map("bench_client_tick"); }

// A client standing at the first spawn, walking in circles, with nine others.
struct Match {
    std::unique_ptr<Loaded> map = load_example_map();
    client::Game game;
    // Stays at the origin when the map has no spawn nodes; the remotes are placed relative to it
    // as well.
    glm::vec3 spawn{0.0f};
    std::uint64_t server_tick = 1000;

    Match() {
        quarn::log::set_level(quarn::log::Level::Warn);
        // The check comes first because front() on an empty list is undefined.
        if (!map->handles.spawn_nodes.empty())
            spawn = map->scene.graph[map->handles.spawn_nodes.front()].base().global_position();
        game.my_player_id = game::PlayerId{1};
        game.player.state.position = spawn;
        game.last_physics_time = game.services.clock->now();
        game.input.forward = true;
        game.input.left = true;
        game.input.mouse_delta = {2.0f, 0.0f};
    }
    // Points into the loaded map, so it is valid only as long as the Match.
    const quarn::Graph* graph() const { return &map->scene.graph; }

    // Builds the server's message for the next tick. The state and its position frame carry the
    // same tick number, and the local player's entry echoes the client's own prediction, which
    // makes the reconciliation an accepting one.
    messages::ServerMessage::GameState snapshot() {
        messages::ServerMessage::GameState s;
        s.tick = game::Tick{++server_tick};
        messages::NetworkPlayer me;
        me.id = game::PlayerId{1};
        me.is_alive = true;
        me.health = 100.0f;
        me.team = game::Team::Red;
        // Before the first prediction there is nothing to acknowledge, so the tick, position and
        // velocity keep their defaults.
        if (!game.predicted_states.empty()) {
            const auto& last = game.predicted_states.back();
            // Acknowledges the newest predicted tick with exactly the position and velocity
            // predicted for it, so the comparison finds no difference to correct.
            me.acked_client_tick = game::Tick{last.client_tick};
            me.position = last.state_after.position;
            me.velocity = last.state_after.velocity;
        }
        s.players.push_back(me);
        messages::PosFrame frame;
        frame.tick = game::Tick{server_tick};
        for (std::uint32_t i = 0; i < REMOTES; ++i) {
            messages::NetworkPlayer p;
            p.id = game::PlayerId{10 + i};
            p.name = "bot";
            p.team = game::Team::Blue;
            p.is_alive = true;
            p.health = 100.0f;
            // Remotes stand 1 apart along x and move 0.01 along z a tick. Tick 1001 gives 0.01,
            // tick 1099 gives 0.99 and tick 1100 starts again at 0.
            p.position = spawn + glm::vec3(float(i), 0.0f, 0.01f * float(server_tick % 100));
            p.velocity = {0.0f, 0.0f, 1.92f};
            s.players.push_back(p);
            // Each remote is sent twice, as a full player and as a pose, with the same position
            // and velocity in both.
            messages::PoseEntry e;
            e.player_id = p.id;
            e.position = p.position;
            e.velocity = p.velocity;
            frame.poses.push_back(e);
        }
        s.pos_frames.push_back(std::move(frame));
        return s;
    }

    // Allocations made building the messages, which decoding makes in a run.
    std::uint64_t message_allocations = 0;

    // Runs one frame in the order intake, sampling, reconciliation, local tick. The reconciliation
    // comes before the tick, so the new step starts from a state already checked against the
    // server; the next snapshot() then acknowledges the newest prediction.
    void frame() {
        const std::uint64_t before = bench_support::g_allocations.load();
        auto s = snapshot();
        // Only the building of the message lies between the two readings, so BM_ClientFrame can
        // take its allocations off the total.
        message_allocations += bench_support::g_allocations.load() - before;
        game.handle_game_state(std::move(s.players), s.tick, std::move(s.pos_frames), std::move(s.grenades),
                               std::move(s.glass_panes), std::move(s.dropped_weapons));
        // Without a render clock there is no time to sample at, and the pass is skipped for this
        // frame.
        if (auto clock = game.advance_render_clock()) game.sample_remote_tracks(*clock);
        game.reconcile_prediction(graph());
        // Set before every tick, so the turn stays at 2 a tick whatever the previous tick left in
        // the input.
        game.input.mouse_delta = {2.0f, 0.0f};
        game.run_single_physics_tick(graph());
    }
};

void BM_ClientFrame(benchmark::State& state) {
    Match m;
    // The warm-up fills the tracks and the prediction history, so the timed frames work on buffers
    // that have already grown.
    for (int i = 0; i < 600; ++i) m.frame();
    const std::uint64_t before = bench_support::g_allocations.load();
    // Reset together with the reading of before, so both counts cover the same frames. With 1000
    // allocations in all and 900 for messages, 100 frames report 1 and 9.
    m.message_allocations = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        m.frame();
        ++frames;
    }
    const double n = double(std::max<std::uint64_t>(frames, 1));
    state.counters["allocs_per_frame"] =
        double(bench_support::g_allocations.load() - before - m.message_allocations) / n;
    state.counters["allocs_building_message"] = double(m.message_allocations) / n;
    // The count is not reset after the warm-up, so it covers the whole life of the match.
    state.counters["snaps"] = double(m.game.reconcile_snap_count);
}
BENCHMARK(BM_ClientFrame)->Unit(benchmark::kMicrosecond);

void BM_MovementStepAlone(benchmark::State& state) {
    Match m;
    for (int i = 0; i < 600; ++i) m.frame();
    // Works on copies taken after the warm-up, so the timed step starts from a player in motion
    // and leaves the match's own state alone.
    game::PlayerState s = m.game.player.state;
    game::PlayerInput in = m.game.input;
    // Set again as in frame(), because the last tick may have changed the input.
    in.mouse_delta = {2.0f, 0.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            game::simulate::execute_player_simulation_tick(s, in, *m.graph(), 0.002f, false, 1.0f, std::nullopt));
    }
}
BENCHMARK(BM_MovementStepAlone)->Unit(benchmark::kMicrosecond);

// The harness's records of one tick in a bot among nine other players, each
// with a rig turning at 110 degrees a second (a "[TICK:n] POSE_OBSERVED"
// line each quarter second); argument 1: a hidden bot on the real clock,
// whose checks read no other player's pose.
void BM_BotHarnessTick(benchmark::State& state) {
    Match m;
    // Argument 0 is the seen window and 1 the hidden bot.
    m.game.unseen_window = state.range(0) != 0;
    client::TestScenario scenario;
    scenario.name = "bot_ai";
    scenario.is_bot = true;
    m.game.test_player = client::TestInputPlayer::for_scenario(std::move(scenario));
    // A default manager with bare characters is enough here, as the loop sets only their body yaw
    // and no scene or hub takes part.
    m.game.character_manager.emplace();
    for (std::uint32_t i = 0; i < REMOTES; ++i) {
        const game::PlayerId id{10 + i};
        // The index creates a default player, so its id has to be filled in to match the key.
        m.game.remote_players[id].id = id;
        m.game.character_manager->characters.emplace(id, game::character::CharacterInstance{});
    }
    float yaw = 0.0f;
    for (auto _ : state) {
        // In radians, 0.01 a tick at 192 ticks a second is 1.92 a second, the 110 degrees named
        // above.
        yaw += 0.01f;
        for (auto& [id, rig] : m.game.character_manager->characters) rig.body_yaw = yaw;
        m.game.report_tick_to_harness();
        // No frame runs in this loop, so it moves the harness's tick on by itself and each report
        // belongs to a new tick.
        m.game.test_player->current_tick += 1;
    }
    benchmark::DoNotOptimize(m.game.test_player->remote_observations.size());
}
BENCHMARK(BM_BotHarnessTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
