// 10,000 sorted ray casts against a map-sized static triangle mesh: 64
// bumpy ground patches of 2,048 triangles each plus 96 box-shaped walls, all
// colliders of one fixed body. Counts heap allocations made by the casts
// once the result buffer is warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "engine/scene/physics/physics_world.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

// Kept out of line so that the compiler does not pair the replaced
// operators' malloc and free by itself.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = std::size_t(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

using namespace quarn;

constexpr int PATCHES = 8;      // per side
constexpr int CELLS = 32;       // per patch side
constexpr float PATCH = 32.0f;  // metres

SharedNativeShape ground_patch(int px, int pz) {
    std::vector<glm::vec3> v;
    std::vector<IndexedTriangle> t;
    for (int z = 0; z <= CELLS; ++z)
        for (int x = 0; x <= CELLS; ++x) {
            const float wx = float(px) * PATCH + float(x) * PATCH / CELLS;
            const float wz = float(pz) * PATCH + float(z) * PATCH / CELLS;
            v.emplace_back(wx, 0.5f * std::sin(wx * 0.3f) * std::cos(wz * 0.2f), wz);
        }
    for (int z = 0; z < CELLS; ++z)
        for (int x = 0; x < CELLS; ++x) {
            const std::uint32_t a = std::uint32_t(z * (CELLS + 1) + x), b = a + 1, c = a + CELLS + 1, d = c + 1;
            t.push_back({a, c, b});
            t.push_back({b, c, d});
        }
    return make_trimesh_shape(std::move(v), std::move(t));
}

SharedNativeShape wall(glm::vec3 lo, glm::vec3 hi) {
    std::vector<glm::vec3> v;
    for (int i = 0; i < 8; ++i) v.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    std::vector<IndexedTriangle> t = {{0, 1, 3}, {0, 3, 2}, {4, 7, 5}, {4, 6, 7}, {0, 4, 5}, {0, 5, 1},
                                      {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    return make_trimesh_shape(std::move(v), std::move(t));
}

struct Map {
    PhysicsWorld world;
    std::vector<RayCastOptions> rays;

    Map() {
        NativeBodyDesc b;
        b.kind = NativeBodyKind::Fixed;
        const RigidBodyHandle body = world.insert_body(b);
        std::uint32_t id = 1;
        auto add = [&](SharedNativeShape shape) {
            NativeColliderDesc c;
            c.shape = std::move(shape);
            c.user_data = NativeUserData::from_node({id++, 1});
            world.insert_collider(c, body);
        };
        for (int z = 0; z < PATCHES; ++z)
            for (int x = 0; x < PATCHES; ++x) add(ground_patch(x, z));
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(0.0f, PATCHES * PATCH);
        std::uniform_real_distribution<float> len(2.0f, 12.0f);
        for (int i = 0; i < 96; ++i) {
            const glm::vec3 lo(pos(rng), -1.0f, pos(rng));
            add(wall(lo, lo + glm::vec3(len(rng), 4.0f, 0.3f + (i % 2) * len(rng))));
        }
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < 10'000; ++i) {
            RayCastOptions r;
            r.ray_origin = glm::vec3(pos(rng), 1.7f, pos(rng));
            r.ray_direction = glm::vec3(unit(rng), unit(rng) * 0.3f - 0.1f, unit(rng));
            r.max_len = 100.0f;
            r.sort_results = true;
            rays.push_back(r);
        }
        world.update(1.0f / 192.0f, true);
    }
};

void BM_SortedRayCasts(benchmark::State& state) {
    Map map;
    std::vector<Intersection> hits;
    std::size_t total_hits = 0;
    for (const auto& r : map.rays) map.world.cast_ray(r, hits);  // warm the buffers
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (const auto& r : map.rays) {
            map.world.cast_ray(r, hits);
            total_hits += hits.size();
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(hits.data());
    }
    const double casts = double(state.iterations()) * double(map.rays.size());
    state.SetItemsProcessed(std::int64_t(casts));
    state.counters["rays_per_s"] = benchmark::Counter(casts, benchmark::Counter::kIsRate);
    state.counters["allocs_per_cast"] = double(allocations) / casts;
    state.counters["hits_per_cast"] = double(total_hits) / casts;
}
BENCHMARK(BM_SortedRayCasts)->Unit(benchmark::kMillisecond);

}  // namespace
