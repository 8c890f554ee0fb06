// Occlusion through a Bullet world of boxes: walls, detours, air, bypass,
// and the bound on rays per call.
#include <gtest/gtest.h>

#include <cmath>

#include "client/audio/occlusion.hpp"
#include "client/tests/support/audio_scene.hpp"

namespace client::audio::occlusion {
namespace {

using audio_test::AudioScene;

constexpr float AIR_10M = 15764.0f;

// Thin walls across the x axis, 40 m wide: no detour gets round them.
struct WallScene : AudioScene {
    void walls_at(std::initializer_list<float> xs, float half = 20.0f) {
        for (float x : xs) add_box({x - 0.02f, -half, -half}, {x + 0.02f, half, half});
        tick();
        tick();
    }
};

TEST(Occlusion, WallsOnTheLineGiveTheirCutoffAndGain) {
    const struct {
        const char* what;
        std::vector<float> walls;
        float cutoff;
        float gain;
    } cases[] = {
        {"clear", {}, AIR_10M, 1.0f},
        {"one wall", {5.0f}, 12100.0f, 0.806f},
        {"two walls", {4.0f, 6.0f}, 1100.0f, 0.65f},
        {"three walls", {3.0f, 5.0f, 7.0f}, 778.0f, 0.524f},
        {"sixteen walls reach the floor",
         {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f, 7.0f, 7.5f, 8.0f},
         60.0f,
         0.032f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WallScene s;
        for (float x : c.walls) s.add_box({x - 0.02f, -20, -20}, {x + 0.02f, 20, 20});
        s.tick();
        s.tick();
        const OcclusionParams p = compute_occlusion_params(s.scene, {0, 0, 0}, {10, 0, 0}, false);
        EXPECT_NEAR(p.cutoff_hz, c.cutoff, c.cutoff * 0.002f);
        EXPECT_NEAR(p.gain, c.gain, 0.001f);
    }
}

TEST(Occlusion, AirFlybyNearnessAndBypass) {
    WallScene s;
    s.walls_at({0.1f, 15.0f});
    // Flyby: walls ignored, air only.
    const OcclusionParams flyby = compute_occlusion_params(s.scene, {0, 0, 0}, {30, 0, 0}, true);
    EXPECT_NEAR(flyby.cutoff_hz, 8093.0f, 1.0f);
    EXPECT_EQ(flyby.gain, 1.0f);
    // Within 0.3 m: no rays, air only.
    const OcclusionParams near = compute_occlusion_params(s.scene, {0, 0, 0}, {0.2f, 0, 0}, false);
    EXPECT_NEAR(near.cutoff_hz, 21853.0f, 1.0f);
    EXPECT_EQ(near.gain, 1.0f);
    occ_bypass = true;
    const OcclusionParams open = compute_occlusion_params(s.scene, {0, 0, 0}, {200, 0, 0}, false);
    occ_bypass = false;
    EXPECT_EQ(open.cutoff_hz, 22000.0f);
    EXPECT_EQ(open.gain, 1.0f);
}

TEST(Occlusion, AWayRoundTheWallsCountsItsExtraLength) {
    // Two walls 4 m square at the middle of an 11.7 m line: the first clear
    // detour passes 2.2 m to the side, 0.8 m longer, worth half a wall.
    WallScene s;
    s.add_box({5.80f, -2, -2}, {5.82f, 2, 2});
    s.add_box({5.88f, -2, -2}, {5.90f, 2, 2});
    s.tick();
    s.tick();
    const OcclusionParams p = compute_occlusion_params(s.scene, {0, 0, 0}, {11.7f, 0, 0}, false);
    EXPECT_NEAR(p.cutoff_hz, 12100.0f, 30.0f);
    EXPECT_NEAR(p.gain, 0.806f, 0.002f);
}

// Every ray from the listener is clear except the direct one; every ray
// from a detour point is blocked: the most casts a call can make.
struct WorstRays : OcclusionRays {
    glm::vec3 listener;
    std::size_t casts = 0;
    std::size_t hits(glm::vec3 origin, glm::vec3, float) override {
        ++casts;
        if (casts == 1) return 1;
        return origin == listener ? 0 : 1;
    }
};

struct CountingRays : OcclusionRays {
    WorldRays inner;
    std::size_t casts = 0;
    explicit CountingRays(const quarn::Scene& scene) : inner(scene.graph) {}
    std::size_t hits(glm::vec3 o, glm::vec3 d, float l) override {
        ++casts;
        return inner.hits(o, d, l);
    }
};

TEST(Occlusion, AnOccludedCallCastsAtMost81Rays) {
    WorstRays worst;
    worst.listener = {0, 0, 0};
    const OcclusionParams p = compute_occlusion_params(worst, worst.listener, {10, 0, 0}, false);
    EXPECT_EQ(worst.casts, MAX_CASTS);
    EXPECT_NEAR(p.cutoff_hz, 12100.0f, 1.0f);

    WallScene s;
    s.walls_at({2.0f, 4.0f, 6.0f});
    CountingRays counting(s.scene);
    compute_occlusion_params(counting, {0, 0, 0}, {10, 0, 0}, false);
    EXPECT_LE(counting.casts, MAX_CASTS);
    EXPECT_GT(counting.casts, 1u);

    WallScene open;
    open.tick();
    CountingRays one(open.scene);
    compute_occlusion_params(one, {0, 0, 0}, {10, 0, 0}, false);
    EXPECT_EQ(one.casts, 1u);
}

}  // namespace
}  // namespace client::audio::occlusion
