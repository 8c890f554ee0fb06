// Remote players drawn each frame: the render clock behind the newest
// snapshot, the velocity at that clock, the bounded correction, and the
// rig, body and nameplate placed where the player is drawn.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "client/core/game_struct.hpp"
#include "client/core/remote_placement.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"

namespace remote_placement_test {

using namespace std::chrono_literals;
using client::PlayerSnapshot;
using namespace client::remote_placement;

// Drives client::Game through frames on a clock the test sets and checks where remote players are
// drawn, then checks the velocity, correction and smoothing functions on their own. A test puts
// snapshots into interp_tracks and a receive time with its tick into last_snapshot_recv, then
// calls Frames::frame to move time and place the players. Results are read back from the render
// clock, the graph nodes, remote_anim_states and the captured log. Ticks run at 192 a second, so
// 10 ms is 1.92 ticks.
PlayerSnapshot snap(std::uint64_t tick, glm::vec3 position, glm::vec3 velocity = glm::vec3(0.0f)) {
    PlayerSnapshot s;
    s.server_tick = tick;
    s.position = position;
    s.velocity = velocity;
    return s;
}

struct Frames {
    game_test_support::GameFixture fixture;
    client::Game game = fixture.build(client::ClientConfig{});
    quarn::Scene scene = quarn::Scene::create();
    game::PlayerId pid{3};

    quarn::Instant now() { return fixture.clock.time; }
    void frame(std::chrono::nanoseconds advance = 0ns) {
        fixture.clock.time += advance;
        game.place_remote_players(now(), scene.graph);
    }
    // Call after frame(): the clock is an optional that placing the players fills, and its second
    // element is the render tick.
    double clock() const { return std::get<1>(*game.smoothed_render_clock); }
};

TEST(RemotePlacement, TheRenderClockStartsFourTicksBackThenStepsCappedAndPulled) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds frame;
        // A snapshot of this tick received at the second frame, if any.
        std::optional<std::uint64_t> fresh;
        double expected;
    };
    // Share of the remaining gap closed in one frame, with a time constant of 0.15 s: about 0.064
    // for 10 ms and 0.487 for the 0.1 s that a long frame is capped to.
    const double pull_01 = 1.0 - std::exp(-0.01 / 0.15);
    const double pull_cap = 1.0 - std::exp(-0.1 / 0.15);
    // With no fresh snapshot, 10 ms adds 1.92 ticks to clock and target alike, so nothing is
    // pulled. Tick 1003 puts the target at 999, a gap of 1.08. For 500 ms the step stops at 19.2
    // ticks, reaching 1015.2, while the target moves the full 96 to 1092; the pull then ends near
    // 1052.6.
    const Case cases[] = {
        {"on target", 10ms, std::nullopt, 997.92},
        {"pulled", 10ms, 1003, 997.92 + (999.0 - 997.92) * pull_01},
        {"long frame capped", 500ms, std::nullopt, 996.0 + 19.2 + (1000.0 + 96.0 - 4.0 - 1015.2) * pull_cap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        f.game.interp_tracks[f.pid].buffer = {snap(1000, glm::vec3(0.0f))};
        f.game.last_snapshot_recv = std::tuple(f.now(), std::uint64_t(1000));
        f.frame();
        EXPECT_DOUBLE_EQ(f.clock(), 996.0);
        f.fixture.clock.time += c.frame;
        if (c.fresh) f.game.last_snapshot_recv = std::tuple(f.now(), *c.fresh);
        f.frame();
        EXPECT_NEAR(f.clock(), c.expected, 1e-9);
    }
}

TEST(RemotePlacement, VelocityFollowsTheCurveAndStopsPastTheExtrapolationLimit) {
    const std::vector<PlayerSnapshot> moving = {snap(100, {0, 0, 0}, {1, 0, 0}), snap(110, {10.0f / 192.0f, 0, 0}, {1, 0, 0})};
    // A curve whose tangents disagree with its chord is held to the faster snapshot.
    const std::vector<PlayerSnapshot> jumpy = {snap(100, {0, 0, 0}, {0.5f, 0, 0}), snap(101, {1, 0, 0}, {1, 0, 0})};
    // A runner at 5.76 m/s whom the server moves three inputs at a time: the
    // positions hold for three ticks and then jump.
    std::vector<PlayerSnapshot> steps;
    // t / 3 is integer division: steps 0 to 2 share 0 m and 3 to 5 share 0.09 m. A jump of 0.09 m
    // per 3/192 s averages 5.76 m/s.
    for (std::uint64_t t = 0; t < 60; ++t)
        steps.push_back(snap(100 + t, {float(t / 3) * 3.0f * 0.03f, 0, 0}, {5.76f, 0, 0}));
    struct Case {
        const char* name;
        const std::vector<PlayerSnapshot>* buffer;
        double render;
        glm::vec3 expected;
        // Zero takes the slope at the render tick itself; a positive value is the span of ticks
        // averaged over, which has to cover the three-tick holds to come near the true speed.
        double frame_ticks = 0.0;
        float tolerance = 1e-4f;
    };
    // The chord of jumpy is 1 m in one tick, or 192 m/s, yet the result stays at 1. Past the
    // newest snapshot the velocity still holds after 0.2 s and is zero after 0.3 s.
    const Case cases[] = {
        {"straight line", &moving, 105.0, {1, 0, 0}},
        {"straight line over a frame", &moving, 108.0, {1, 0, 0}, 3.0},
        {"before the oldest", &moving, 100.0, {0, 0, 0}},
        {"just past the newest", &moving, 110.0 + 0.2 * 192.0, {1, 0, 0}},
        {"0.3 s past the newest", &moving, 110.0 + 0.3 * 192.0, {0, 0, 0}},
        {"capped to the faster", &jumpy, 100.5, {1, 0, 0}},
        // 60 frames a second span about 3.2 ticks, 30 about 6.4.
        {"steps at 60 frames a second", &steps, 130.4, {5.76f, 0, 0}, 3.2, 0.6f},
        {"steps at 30 frames a second", &steps, 140.4, {5.76f, 0, 0}, 6.4, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec3 v = track_velocity(*c.buffer, c.render, c.frame_ticks);
        EXPECT_NEAR(v.x, c.expected.x, c.tolerance);
        EXPECT_NEAR(v.y, c.expected.y, 1e-6f);
    }
    EXPECT_EQ(track_velocity(std::vector<PlayerSnapshot>{snap(1, {1, 2, 3}, {4, 5, 6})}, 5.0), glm::vec3(0.0f));
    // The instant's slope on the steps: the failure the frame mean avoids.
    EXPECT_LT(track_velocity(steps, 131.5).x, 0.0f);
}

TEST(RemotePlacement, TheCorrectionIsCappedAndNeverPassesTheTarget) {
    struct Case {
        const char* name;
        glm::vec3 target;
        glm::vec3 velocity;
        glm::vec3 expected;
    };
    // The pull is 4 m/s per metre of error over a 10 ms step: 0.1 m gives 0.4 × 0.01 = 0.004 m,
    // while 1 m would ask for 4 m/s and is capped. In the last case the velocity alone adds 0.05 m
    // on x, past the target at 0.01 m. The cap applies to the vector's length, hence the division
    // by √1.0001.
    const Case cases[] = {
        {"1 m: capped at 2.5 m/s", {1, 0, 0}, {0, 0, 0}, {0.025f, 0, 0}},
        {"0.1 m: 0.4 m/s", {0.1f, 0, 0}, {0, 0, 0}, {0.004f, 0, 0}},
        // x would pass its target; y still closes by its own correction.
        {"lands on the passed axis", {0.01f, 1, 0}, {5, 0, 0}, {0.01f, 0.025f * (1.0f / std::sqrt(1.0001f)), 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec3 n = step_towards(glm::vec3(0.0f), c.target, c.velocity, 0.01f);
        EXPECT_NEAR(n.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(n.y, c.expected.y, 1e-6f);
        EXPECT_EQ(n.z, 0.0f);
    }
}

TEST(RemotePlacement, SmoothedVelocityClosesWithTheTimeConstant) {
    const glm::vec3 v = smooth_velocity(glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.01f, 0, 0), 0.01f);
    EXPECT_NEAR(v.x, 1.0f - std::exp(-0.01f / 0.12f), 1e-6f);
    // A frame of zero length has no speed to measure, so the old velocity comes back unchanged.
    EXPECT_EQ(smooth_velocity(glm::vec3(2.0f), glm::vec3(0.0f), glm::vec3(1.0f), 0.0f), glm::vec3(2.0f));
}

TEST(RemotePlacement, ANewPlayerIsDrawnOnItsSampleThenRigBodyAndNameplateFollow) {
    Frames f;
    f.game.config.net_sim_trace = true;
    quarn::Graph& graph = f.scene.graph;
    const auto root = graph.add_node(quarn::PivotBuilder(quarn::BaseBuilder()).build_node());
    const auto body = graph.add_node(quarn::PivotBuilder(quarn::BaseBuilder()).build_node());
    const auto plate = graph.add_node(quarn::PivotBuilder(quarn::BaseBuilder()).build_node());
    f.game.character_manager.emplace();
    game::character::CharacterInstance rig;
    rig.root = root;
    rig.body_yaw = 0.5f;
    f.game.character_manager->characters.emplace(f.pid, std::move(rig));
    f.game.debug_cylinders[f.pid] = body;
    f.game.nameplate_sprites[f.pid] = plate;
    // The false flag says no previous position is held, so the zero vector beside it must not
    // count as the start of a 5 m step. The velocity of 7 shows whether the first frame touches
    // it.
    f.game.remote_anim_states[f.pid] = client::RemoteAnimState{glm::vec3(7.0f), glm::vec3(0.0f), false};
    // Standing at (5, 0, 0); a far second sample would pull a spike later.
    f.game.interp_tracks[f.pid].buffer = {snap(1000, {5, 0, 0})};
    f.game.last_snapshot_recv = std::tuple(f.now(), std::uint64_t(1000));

    quarn::log::Capture logs;
    f.frame();
    EXPECT_FALSE(logs.contains("[RDRSPIKE]"));
    EXPECT_TRUE(logs.contains("[RDR] pid=3 render_tick=996.00 pose_tick=1000 pos=(5.0000,0.0000,0.0000)"));
    const auto& anim = f.game.remote_anim_states[f.pid];
    EXPECT_EQ(anim.smoothed_velocity, glm::vec3(7.0f));
    EXPECT_TRUE(anim.has_prev_position);
    EXPECT_EQ(*graph[root].base().local_transform().position(), glm::vec3(5, 0, 0));
    const glm::quat yaw = *graph[root].base().local_transform().rotation();
    // A quaternion holds half the angle, so a body_yaw of 0.5 gives sin and cos of 0.25.
    EXPECT_NEAR(yaw.y, std::sin(0.25f), 1e-6f);
    EXPECT_NEAR(yaw.w, std::cos(0.25f), 1e-6f);
    EXPECT_EQ(*graph[body].base().local_transform().position(), glm::vec3(5, 0, 0));
    EXPECT_EQ(*graph[plate].base().local_transform().position(), glm::vec3(5, 2.1f, 0));

    // The sample jumps 10 m away: the drawn player moves at 2.5 m/s, no spike.
    f.game.interp_tracks[f.pid].buffer = {snap(1000, {15, 0, 0})};
    logs.clear();
    f.frame(10ms);
    EXPECT_NEAR(graph[root].base().local_transform().position()->x, 5.025f, 1e-5f);
    EXPECT_FALSE(logs.contains("[RDRSPIKE]"));
    EXPECT_NE(f.game.remote_anim_states[f.pid].smoothed_velocity, glm::vec3(7.0f));
}

TEST(RemotePlacement, AFastDrawnStepLogsTheSpikeLine) {
    Frames f;
    // Both snapshots agree on 20 m/s. The frames draw at ticks 996 and 997.92, so the drawn player
    // moves 0.2 m in 10 ms.
    f.game.interp_tracks[f.pid].buffer = {snap(990, {0, 0, 0}, {20, 0, 0}), snap(1000, {10.0f * 20.0f / 192.0f, 0, 0}, {20, 0, 0})};
    f.game.last_snapshot_recv = std::tuple(f.now(), std::uint64_t(1000));
    f.frame();
    quarn::log::Capture logs;
    f.frame(10ms);
    EXPECT_TRUE(logs.contains("[RDRSPIKE] pid=3 step_mps="));
}

}  // namespace remote_placement_test
