// The room estimator on a Bullet world of boxes: open ground, a closed
// concrete room and one wall on a side; the timed estimate, the smoothing,
// and a reverb whose tail rings on through new parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "client/audio/reverb.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/transform.hpp"
#include "sound/effects/effect.hpp"

namespace client::audio::reverb {
namespace {

using audio_test::AudioScene;
using game::SurfaceMaterial;

// Builds small box worlds in a physics scene and checks the reverb values estimated from them,
// from ray results through smoothing to the effect on the bus. Room holds the scene, the surface
// materials by collider and a camera; a test adds boxes, ticks the scene, then uses Room::estimate
// for bare targets or update() for the timed path that also writes to the live reverb. Other tests
// skip the scene and feed estimate_targets or apply_to directly.
struct Room : AudioScene {
    SurfaceTable surfaces;
    quarn::PoolHandle<quarn::Node> camera;

    // The camera turned by `yaw` radians about the vertical axis.
    explicit Room(float yaw = 0.0f) {
        camera = quarn::PivotBuilder(
                     quarn::BaseBuilder().with_local_transform(
                         quarn::TransformBuilder()
                             .with_local_rotation(glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f)))
                             .build()))
                     .build(scene.graph);
    }
    void concrete(glm::vec3 min, glm::vec3 max) {
        surfaces[add_box(min, max).transmute<quarn::Collider>()] = SurfaceMaterial::Concrete;
    }
    // The x slabs take the full outer height and depth, the y slabs fit between them, and the z
    // slabs fill the opening left. With side 4 the inner faces lie at ±2, and the slabs meet
    // without gaps that would let a ray out.
    void closed_cube(float side) {
        const float h = side * 0.5f, t = 0.2f;
        concrete({-h - t, -h - t, -h - t}, {-h, h + t, h + t});
        concrete({h, -h - t, -h - t}, {h + t, h + t, h + t});
        concrete({-h, -h - t, -h - t}, {h, -h, h + t});
        concrete({-h, h, -h - t}, {h, h + t, h + t});
        concrete({-h, -h, -h - t}, {h, h, -h});
        concrete({-h, -h, h}, {h, h, h + t});
    }
    void closed_4m() { closed_cube(4.0f); }
    // A large wall whose near face is 1.5 m along +x: on the left of a
    // camera looking along +z.
    void wall_on_plus_x() { concrete({1.5f, -20.0f, -20.0f}, {1.7f, 20.0f, 20.0f}); }
    void add_reverb_bus() {
        auto state = scene.graph.sound_context().state();
        quarn_sound::AudioBus bus("Reverb", 1.0f);
        bus.effects.emplace_back(quarn_sound::StereoReverb{});
        state->bus_graph.add_bus(std::move(bus), state->bus_graph.root);
    }
    // Needs add_reverb_bus() first. The reference points at the effect inside the graph, so it
    // shows what later updates write.
    quarn_sound::StereoReverb& live_reverb() {
        auto state = scene.graph.sound_context().state();
        auto& graph = state->bus_graph;
        return std::get<quarn_sound::StereoReverb>(graph.bus(graph.find_bus("Reverb"))->effects.front().kind);
    }
    ReverbParams estimate() {
        tick();
        tick();
        const glm::mat4 m = scene.graph[camera].base().global_transform();
        // The third column is the camera's forward and the second its up, so at yaw 0 side is z ×
        // y = −x, the listener's right. A wall at +x is then on the left, and a half turn swaps
        // the two.
        const glm::vec3 side = glm::normalize(glm::cross(glm::vec3(m[2]), glm::vec3(m[1])));
        return estimate_room(scene.graph, {0, 0, 0}, side, surfaces);
    }
};

TEST(RoomEstimator, TargetsOfOpenGroundAClosedRoomAndOneWall) {
    const float pi = std::numbers::pi_v<float>;
    const struct {
        const char* what;
        void (Room::*build)();
        float yaw;
        ReverbParams want;
        float tolerance;  // relative
    } cases[] = {
        {"open ground", nullptr, 0.0f, {0.0f, 0.0f, 0.0092f, 0.0092f, 0.150f, 0.088f, 20000.0f}, 0.02f},
        {"closed concrete cube of 4 m",
         &Room::closed_4m,
         0.0f,
         {0.323f, 0.323f, 0.246f, 0.246f, 1.37f, 0.176f, 777.0f},
         0.01f},
        {"a wall on the left", &Room::wall_on_plus_x, 0.0f, {0.063f, 0.0f, 0.045f, 0.0f, 0, 0, 0}, 0.03f},
        {"turned round, the wall is on the right",
         &Room::wall_on_plus_x,
         pi,
         {0.0f, 0.063f, 0.0f, 0.045f, 0, 0, 0},
         0.03f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Room room(c.yaw);
        if (c.build) (room.*c.build)();
        const ReverbParams got = room.estimate();
        // The floor of 1e-4 matters where zero is expected, since a relative tolerance would be
        // zero as well.
        const auto near = [&](float g, float w) { EXPECT_NEAR(g, w, std::max(std::abs(w) * c.tolerance, 1e-4f)); };
        near(got.wet_l, c.want.wet_l);
        near(got.wet_r, c.want.wet_r);
        near(got.early_wet_l, c.want.early_wet_l);
        near(got.early_wet_r, c.want.early_wet_r);
        // A decay time of 0 marks a case that checks just the left and right levels.
        if (c.want.decay_time > 0.0f) {
            near(got.decay_time, c.want.decay_time);
            near(got.fc, c.want.fc);
            near(got.pre_delay_samples, c.want.pre_delay_samples);
        }
    }
}

TEST(RoomEstimator, FewMaterialHitsLeanTheAbsorptionTowardsATenth) {
    // Three carpet hits against the same three hits of unknown colliders.
    std::array<RayResult, 26> known{}, unknown{};
    for (std::size_t i : {0u, 1u, 4u}) {
        known[i] = {3.0f, true, SurfaceMaterial::Carpet};
        unknown[i] = {3.0f, true, std::nullopt};
    }
    const glm::vec3 side(1, 0, 0);
    // Both sets share the same rays and distances, so whatever depends on geometry cancels in the
    // ratios and the absorption is left. Unknown colliders count as 0.1, which gives the 0.9 and
    // the 0.95 = 1 − 0.5 × 0.1.
    const ReverbParams k = estimate_targets(known, side), u = estimate_targets(unknown, side);
    // Half weight: α_mid = 0.1 + 0.5 × (0.45 − 0.1).
    const float alpha = 0.275f;
    EXPECT_NEAR(k.wet_l / u.wet_l, std::sqrt(1.0f - alpha) / std::sqrt(0.9f), 1e-4f);
    const float alpha_high = 0.1f + 0.5f * (0.65f - 0.1f);
    EXPECT_NEAR(k.fc / u.fc, (1.0f - 0.5f * alpha_high) / 0.95f, 1e-4f);
}

TEST(RoomEstimator, EstimatesEveryTwentiethSecondAndSmoothesEveryFrame) {
    Room room;
    room.add_reverb_bus();
    room.closed_cube(4.0f);
    room.tick();
    room.tick();
    RoomEstimator est = RoomEstimator::initial();

    // A long frame: estimate at once, the values jump to the targets.
    update(est, room.scene, room.camera, room.surfaces, 1.0f / 15.0f);
    EXPECT_NEAR(est.current.wet_l, 0.323f, 0.004f);
    EXPECT_EQ(est.update_timer, ESTIMATE_INTERVAL);
    const quarn_sound::StereoReverb& r = room.live_reverb();
    EXPECT_EQ(r.wet_l, est.current.wet_l);
    EXPECT_EQ(r.decay_time_l, est.current.decay_time);
    EXPECT_EQ(r.decay_time_r, est.current.decay_time);
    EXPECT_EQ(r.fc, est.current.fc);
    EXPECT_EQ(r.pre_delay_samples, std::uint32_t(est.current.pre_delay_samples));

    // Out in the open: the old targets hold until the timer runs out, the
    // current values move a fifth of the way per 1/75 s meanwhile.
    room.set_listener({500.0f, 0.0f, 0.0f});
    const ReverbParams indoor = est.target;
    const float dt = 0.02f;
    update(est, room.scene, room.camera, room.surfaces, dt);
    update(est, room.scene, room.camera, room.surfaces, dt);
    EXPECT_EQ(est.target.wet_l, indoor.wet_l);
    update(est, room.scene, room.camera, room.surfaces, dt);
    EXPECT_EQ(est.target.wet_l, 0.0f);
    // The timer ran 0.05, 0.03, 0.01 and then below zero, so the third update estimates and sets
    // it to the full interval.
    EXPECT_EQ(est.update_timer, ESTIMATE_INTERVAL);
    // The first two updates had target equal to current and moved nothing; the third covers 15 ×
    // 0.02 = 0.3 of the way to 0, leaving 0.7 of the indoor level.
    EXPECT_NEAR(est.current.wet_l, indoor.wet_l * (1.0f - 15.0f * dt), 1e-4f);
    EXPECT_EQ(r.pre_delay_samples, std::uint32_t(est.current.pre_delay_samples));

    // A long pause: one estimate, never catch-up estimates.
    update(est, room.scene, room.camera, room.surfaces, 3.0f);
    // 3 s spans 60 intervals, yet the timer stands at one full interval and not at a deficit to be
    // worked off.
    EXPECT_EQ(est.update_timer, ESTIMATE_INTERVAL);
}

TEST(RoomEstimator, WithoutAReverbBusTheEstimateStillRuns) {
    Room room;
    room.wall_on_plus_x();
    room.tick();
    room.tick();
    RoomEstimator est = RoomEstimator::initial();
    // At 15 per second, 0.1 s would cover 1.5 of the way; the expected value is the target itself,
    // so the share is held at 1.
    update(est, room.scene, room.camera, room.surfaces, 0.1f);
    EXPECT_NEAR(est.current.wet_l, 0.063f, 0.002f);
}

TEST(RoomEstimator, TheTailRingsOnThroughNewDecayAndDamping) {
    // Two reverbs ring from one impulse; one of them gets new values.
    quarn_sound::StereoReverb changed, kept;
    const ReverbParams first{0.3f, 0.3f, 0.2f, 0.2f, 2.0f, 0.15f, 100.0f};
    apply_to(changed, first);
    apply_to(kept, first);
    std::vector<quarn_sound::StereoFrame> in(4410, {0.0f, 0.0f}), out(4410);
    in[0] = {1.0f, 1.0f};
    changed.process(in, out);
    kept.process(in, out);
    // Silence from here on, so whatever comes out next is the tail alone.
    in[0] = {0.0f, 0.0f};
    const auto state_before = changed.late.damping[0].last;

    apply_to(changed, {0.3f, 0.3f, 0.2f, 0.2f, 1.2f, 0.09f, 100.0f});
    // The filter's memory stays while its coefficient changes; clearing it would cut into the
    // ringing tail.
    EXPECT_EQ(changed.late.damping[0].last, state_before);
    EXPECT_NEAR(changed.late.damping[0].b1, std::exp(-2.0f * std::numbers::pi_v<float> * 0.09f), 1e-6f);
    EXPECT_EQ(changed.late.decay_time_l, 1.2f);
    const auto energy = [&](quarn_sound::StereoReverb& r) {
        r.process(in, out);
        float e = 0.0f;
        for (const auto& [l, rr] : out) e += l * l + rr * rr;
        return e;
    };
    const float rang_on = energy(changed), reference = energy(kept);
    EXPECT_GT(reference, 0.0f);
    // The shorter decay of 1.2 s against 2.0 s may lose energy, so a fifth is enough; a reverb
    // cleared by apply_to would give 0.
    EXPECT_GT(rang_on, 0.2f * reference) << "the change silenced the reverb";
}

TEST(RoomEstimator, ApplyClampsTheValues) {
    quarn_sound::StereoReverb reverb;
    apply_to(reverb, {1.5f, -0.2f, 2.0f, -1.0f, -3.0f, 1.7f, 30000.0f});
    EXPECT_EQ(reverb.wet_l, 1.0f);
    EXPECT_EQ(reverb.wet_r, 0.0f);
    EXPECT_EQ(reverb.early_wet_l, 1.0f);
    EXPECT_EQ(reverb.early_wet_r, 0.0f);
    EXPECT_EQ(reverb.decay_time_l, 0.01f);
    EXPECT_EQ(reverb.fc, 1.0f);
    EXPECT_EQ(reverb.pre_delay_samples, 20000u);
    // A negative float has to be limited before it becomes unsigned, as that conversion is
    // undefined in C++.
    apply_to(reverb, {0, 0, 0, 0, 1, 0.1f, -5.0f});
    EXPECT_EQ(reverb.pre_delay_samples, 0u);
}

}  // namespace
}  // namespace client::audio::reverb
