// A map-sized static triangle mesh for the physics benchmarks: 64 bumpy
// ground patches of 2,048 triangles each plus 96 box-shaped walls.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/scene/physics/physics_world.hpp"

namespace bench_support {

constexpr int PATCHES = 8;      // per side
constexpr int CELLS = 32;       // per patch side
constexpr float PATCH = 32.0f;  // metres
constexpr float MAP_SIZE = PATCHES * PATCH;

inline float ground_height(float x, float z) { return 0.5f * std::sin(x * 0.3f) * std::cos(z * 0.2f); }

inline quarn::SharedNativeShape ground_patch(int px, int pz) {
    std::vector<glm::vec3> v;
    std::vector<quarn::IndexedTriangle> t;
    for (int z = 0; z <= CELLS; ++z)
        for (int x = 0; x <= CELLS; ++x) {
            const float wx = float(px) * PATCH + float(x) * PATCH / CELLS;
            const float wz = float(pz) * PATCH + float(z) * PATCH / CELLS;
            v.emplace_back(wx, ground_height(wx, wz), wz);
        }
    for (int z = 0; z < CELLS; ++z)
        for (int x = 0; x < CELLS; ++x) {
            const std::uint32_t a = std::uint32_t(z * (CELLS + 1) + x), b = a + 1, c = a + CELLS + 1, d = c + 1;
            t.push_back({a, c, b});
            t.push_back({b, c, d});
        }
    return quarn::make_trimesh_shape(std::move(v), std::move(t));
}

inline quarn::SharedNativeShape wall(glm::vec3 lo, glm::vec3 hi) {
    std::vector<glm::vec3> v;
    for (int i = 0; i < 8; ++i) v.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    std::vector<quarn::IndexedTriangle> t = {{0, 1, 3}, {0, 3, 2}, {4, 7, 5}, {4, 6, 7}, {0, 4, 5}, {0, 5, 1},
                                             {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    return quarn::make_trimesh_shape(std::move(v), std::move(t));
}

// Adds the map's colliders to one fixed body; `user_data` names each
// collider's node. Returns the generator, seeded and advanced past the walls,
// for the benchmark's own samples.
template <class UserData>
std::mt19937 build_map(quarn::PhysicsWorld& world, UserData&& user_data) {
    quarn::NativeBodyDesc b;
    b.kind = quarn::NativeBodyKind::Fixed;
    const quarn::RigidBodyHandle body = world.insert_body(b);
    auto add = [&](quarn::SharedNativeShape shape) {
        quarn::NativeColliderDesc c;
        c.shape = std::move(shape);
        c.user_data = user_data();
        world.insert_collider(c, body);
    };
    for (int z = 0; z < PATCHES; ++z)
        for (int x = 0; x < PATCHES; ++x) add(ground_patch(x, z));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0.0f, MAP_SIZE);
    std::uniform_real_distribution<float> len(2.0f, 12.0f);
    for (int i = 0; i < 96; ++i) {
        const glm::vec3 lo(pos(rng), -1.0f, pos(rng));
        add(wall(lo, lo + glm::vec3(len(rng), 4.0f, 0.3f + (i % 2) * len(rng))));
    }
    return rng;
}

}  // namespace bench_support
