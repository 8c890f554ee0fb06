// One bot tick on the generated example map with nine remote players: the
// context assembly plus `BotBrain::think` (goal: under 1 ms), `think` alone
// (goal: under 20 µs), the tick's own call alive and dead, and the raw
// physics ray cast on the rays a context casts, to set the assembly's cost
// against its rays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "client/bot_brain/bot_context.hpp"
#include "client/core/game_struct.hpp"
#include "client/core/test_player_setup.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "foundation/log/log.hpp"
#include "game/bench/support/example_map.hpp"
#include "game/scene_util.hpp"

namespace {

namespace messages = game::protocol::messages;

constexpr std::uint32_t REMOTES = 9;
// The assembly's rays at most: per probe two wall rays and five ledge steps,
// two per danger point, the ceiling, the zone, one sight line per player.
constexpr std::uint32_t MAX_RAYS_PER_TICK = 16 * 7 + 16 * 2 + 2 + REMOTES;

struct BotMatch {
    std::unique_ptr<bench_support::LoadedMap> map = bench_support::load_example_map("bench_bot_brain");
    client::Game game;
    glm::vec3 spawn{0.0f};

    BotMatch() {
        quarn::log::set_level(quarn::log::Level::Warn);
        if (!map->handles.spawn_nodes.empty())
            spawn = map->scene.graph[map->handles.spawn_nodes.front()].base().global_position();
        game.my_player_id = game::PlayerId{1};
        game.local_team = game::Team::Red;
        game.player.state.team = game::Team::Red;
        game.player.state.position = spawn;
        // The zone colliders, as the client's map load leaves them, so that
        // the ring's and the site's zone rays are cast.
        const game::LoadedMapHandles& h = map->handles;
        if (!h.kill_zone_colliders.empty())
            game.kill_zone_collider = h.kill_zone_colliders.front().transmute<quarn::Node>();
        game.bomb_zone_red_collider = h.bomb_zone_red_collider.transmute<quarn::Node>();
        game.bomb_zone_blue_collider = h.bomb_zone_blue_collider.transmute<quarn::Node>();
        game.game_phase = client::GamePhase::Playing;
        game.phase_timer = 90.0f;
        game.test_player.emplace().bot_brain = client::test_player_setup::make_bot_brain(99);
        for (std::uint32_t i = 0; i < REMOTES; ++i) {
            messages::NetworkPlayer p;
            p.id = game::PlayerId{10 + i};
            p.team = i < 4 ? game::Team::Red : game::Team::Blue;
            p.is_alive = true;
            p.health = 100.0f;
            const float a = float(i) * 0.7f;
            p.position = spawn + glm::vec3(6.0f * std::sin(a), 0.0f, 6.0f + 6.0f * std::cos(a));
            game.remote_players.emplace(p.id, p);
        }
        game.build_navigation_once(graph());
        game.update_bot_goal();
    }
    const quarn::Graph* graph() const { return &map->scene.graph; }
    client::BotBrain& brain() { return *game.test_player->bot_brain; }

    client::BotContext context() { return client::assemble_bot_context(game, graph(), brain().target_id); }

    // The bot walks a 3 m circle (fast enough never to count as stuck) and
    // the others drift, so that sight and targets change.
    static glm::vec3 on_circle(glm::vec3 centre, std::uint64_t n) {
        const float a = float(n % 942) * (6.2831855f / 942.0f);
        return centre + glm::vec3(3.0f * std::sin(a), 0.0f, 3.0f * std::cos(a));
    }
    void move_remotes(std::uint64_t n) {
        game.player.state.position = on_circle(spawn, n);
        for (auto& [id, p] : game.remote_players)
            p.position.x += std::sin(float(n % 384) * 0.016f + float(id.value)) * 0.01f;
    }
};

void BM_BotTickContextAndThink(benchmark::State& state) {
    BotMatch m;
    std::uint64_t n = 0;
    for (auto _ : state) {
        m.move_remotes(++n);
        m.game.update_bot_goal();
        const client::BotContext ctx = m.context();
        benchmark::DoNotOptimize(m.brain().think(ctx));
    }
}
BENCHMARK(BM_BotTickContextAndThink)->Unit(benchmark::kMicrosecond);

// In a window nobody sees (arg 1) or a shown one (arg 0).
void BM_BotContextAlone(benchmark::State& state) {
    BotMatch m;
    m.game.unseen_window = state.range(0) != 0;
    // As the client's map load leaves it.
    m.map->scene.graph.physics().time_ray_casts = !m.game.unseen_window;
    std::uint64_t n = 0;
    for (auto _ : state) {
        m.move_remotes(++n);
        benchmark::DoNotOptimize(m.context());
    }
    state.counters["max_rays_per_tick"] = double(MAX_RAYS_PER_TICK);
}
BENCHMARK(BM_BotContextAlone)->ArgName("unseen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The tick's own call, alive (arg 1) or dead (arg 0): a dead bot's brain
// idles without reading a ray, so its tick casts none.
void BM_BotTickInput(benchmark::State& state) {
    BotMatch m;
    m.game.player.state.is_alive = state.range(0) != 0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        m.move_remotes(++n);
        benchmark::DoNotOptimize(m.game.bot_tick_input(m.graph()));
    }
}
BENCHMARK(BM_BotTickInput)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_BotThinkAlone(benchmark::State& state) {
    BotMatch m;
    client::BotContext ctx = m.context();
    std::uint64_t n = 0;
    for (auto _ : state) {
        ctx.position = BotMatch::on_circle(m.spawn, ++n);
        benchmark::DoNotOptimize(m.brain().think(ctx));
    }
}
BENCHMARK(BM_BotThinkAlone)->Unit(benchmark::kMicrosecond);

// The raw cast on a tick's worth of rays of the kinds a context casts: two
// horizontal 10 m rays and five 2.5 m drops per direction, two drops per
// danger point, the ceiling, the zone and the sight lines.
void BM_RawCastRayPerTick(benchmark::State& state) {
    BotMatch m;
    const auto& physics = m.graph()->physics();
    std::vector<quarn::Intersection> hits;
    const glm::vec3 feet = m.spawn;
    const auto cast = [&](glm::vec3 origin, glm::vec3 dir, float len) {
        quarn::RayCastOptions o;
        o.ray_origin = origin;
        o.ray_direction = dir;
        o.max_len = len;
        o.groups = quarn::InteractionGroups::of(0xFFFFFFFF, game::scene_util::kSceneRayFilter);
        o.sort_results = true;
        physics.cast_ray(o, hits);
        return hits.size();
    };
    std::size_t sink = 0;
    for (auto _ : state) {
        for (int k = 0; k < 16; ++k) {
            const float a = float(k) * 0.39269908f;
            const glm::vec3 dir(std::sin(a), 0.0f, std::cos(a));
            sink += cast(feet + glm::vec3(0, 1.0f, 0), dir, 10.0f);
            sink += cast(feet + glm::vec3(0, 1.7f, 0), dir, 10.0f);
            for (int s = 1; s <= 5; ++s) sink += cast(feet + dir * (0.4f * float(s)) + glm::vec3(0, 1.0f, 0), {0, -1, 0}, 2.5f);
            sink += cast(feet + dir * 1.5f + glm::vec3(0, 1.9f, 0), {0, -1, 0}, 2.1f);
            sink += cast(feet + dir * 1.5f + glm::vec3(0, 0.5f, 0), {0, -1, 0}, 2.5f);
        }
        sink += cast(feet + glm::vec3(0, 1.7f, 0), {0, 1, 0}, 3.0f);
        sink += cast(feet + glm::vec3(0, 1.9f, 0), {0, -1, 0}, 2.4f);
        for (const auto& [id, p] : m.game.remote_players) {
            const glm::vec3 to = glm::vec3(p.position) + glm::vec3(0, 1.2f, 0) - (feet + glm::vec3(0, 1.7f, 0));
            sink += cast(feet + glm::vec3(0, 1.7f, 0), to, glm::length(to));
        }
    }
    benchmark::DoNotOptimize(sink);
    state.counters["rays_per_iteration"] = double(MAX_RAYS_PER_TICK);
}
BENCHMARK(BM_RawCastRayPerTick)->Unit(benchmark::kMicrosecond);

}  // namespace
