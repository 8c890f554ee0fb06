// Reconciliation of the predicted local player with the server's word on an
// acknowledged tick, on a small scene with a floor.
#include <gtest/gtest.h>

#include "client/tests/match_test_support.hpp"

namespace reconcile_test {

using client::PendingReconcile;
using match_test_support::BoxScene;
using match_test_support::MatchFixture;

// A client that predicted `ticks` ticks standing on the floor (walking
// forward for the first `walk` of them).
struct Predicted {
    // Declared before the fixture, so it is built first and destroyed last, and its graph outlives
    // everything that ticked on it.
    BoxScene scene;
    MatchFixture f;
    // Tick numbers start at 1, so after construction index i of the history holds client tick i +
    // 1.
    explicit Predicted(int ticks, int walk = 0) {
        for (int i = 0; i < ticks; ++i) {
            f.game.input.forward = i < walk;
            f.tick(scene.graph());
        }
    }
    // Searches by tick because indices shift once acknowledged entries are dropped. The reference
    // points into the live history, so callers copy what they need before reconciling.
    const client::PredictedTick& entry(std::uint64_t tick) const {
        for (std::size_t i = 0; i < f.game.predicted_states.size(); ++i)
            if (f.game.predicted_states[i].client_tick == tick) return f.game.predicted_states[i];
        throw std::runtime_error("no entry");
    }
    // Plants a server answer and handles it at once, without running another tick, so any change
    // in the player comes from the reconciliation alone.
    void reconcile(std::uint64_t acked, glm::vec3 position, glm::vec3 velocity) {
        f.game.pending_reconcile = PendingReconcile{acked, position, velocity};
        f.game.reconcile_prediction(scene.graph());
    }
};

TEST(Reconcile, DriftDecidesBetweenAcceptingAndSnapping) {
    struct Case {
        const char* what;
        glm::vec3 position_drift;
        glm::vec3 velocity_drift;
        bool snap;
        std::uint32_t counted;
        float max_correction;
        bool error_reset;
    };
    // The rows bracket the limits: 0.149 m and 0.49 of speed pass, 0.2 m or 0.6 of speed snap. A
    // snap on velocity alone is not counted, and the 7 m jump is counted but leaves the largest
    // correction at zero.
    const Case cases[] = {
        {"within both bounds", {0.149f, 0, 0}, {0.49f, 0, 0}, false, 0, 0.0f, false},
        {"velocity alone", {0, 0, 0}, {0.6f, 0, 0}, true, 0, 0.0f, false},
        {"0.2 m", {0.2f, 0, 0}, {0, 0, 0}, true, 1, 0.2f, false},
        {"7 m", {7.0f, 0, 0}, {0, 0, 0}, true, 1, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Predicted p(20);
        const auto before = p.f.game.player.state;
        const auto acked = p.entry(10).state_after;
        p.reconcile(10, glm::vec3(acked.position) + c.position_drift, glm::vec3(acked.velocity) + c.velocity_drift);
        const auto& g = p.f.game;
        EXPECT_FALSE(g.pending_reconcile);
        EXPECT_EQ(g.reconcile_snap_count, c.counted);
        EXPECT_NEAR(g.reconcile_max_correction_m, c.max_correction, 1e-5f);
        // Accepted or snapped, the acknowledged tick and all before it leave the history: 20
        // predicted minus 10 acknowledged keeps ticks 11 to 20.
        ASSERT_EQ(g.predicted_states.size(), 10u);
        EXPECT_EQ(g.predicted_states.front().client_tick, 11u);
        EXPECT_EQ(g.predicted_states.back().client_tick, 20u);
        if (!c.snap) {
            EXPECT_EQ(g.player.state, before);
            continue;
        }
        // The newest entry must be rewritten along with the player, since later server answers are
        // compared with the history.
        EXPECT_EQ(g.predicted_states.back().state_after, g.player.state);
        if (c.velocity_drift != glm::vec3(0.0f)) {
            EXPECT_GT(g.player.state.position.x, before.position.x) << "the server's speed carries into the replay";
            continue;
        }
        // Standing still, the replay carries the server's offset through.
        EXPECT_NEAR(g.player.state.position.x, before.position.x + c.position_drift.x, 1e-3f);
        // The render error is the opposite of the jump: a snap of +0.2 m leaves -0.2 m, and the
        // two add up to the old position. The 7 m case clears it instead.
        if (c.error_reset)
            EXPECT_EQ(g.local_render_error, glm::vec3(0.0f));
        else
            EXPECT_NEAR(g.local_render_error.x, -c.position_drift.x, 1e-3f);
        EXPECT_EQ(g.prev_player_position, glm::vec3(g.player.state.position));
    }
}

TEST(Reconcile, ASpawnFallIntoTheVoidIsIgnoredButCounted) {
    struct Case {
        float server_y, predicted_y;
        bool ignored;
    };
    // The ignored case has a gap of 26 m and the applied one 29 m, so a large gap is not in itself
    // what excuses a correction.
    for (const Case c : {Case{-12.0f, 14.0f, true}, Case{-9.0f, 20.0f, false}}) {
        Predicted p(6);
        auto& history = p.f.game.predicted_states;
        // Only the recorded states move. The live player stays put, so a later change in it can
        // only come from the replay.
        for (std::size_t i = 0; i < history.size(); ++i) history[i].state_after.position.y = c.predicted_y;
        const auto before = p.f.game.player.state;
        p.reconcile(3, {0.0f, c.server_y, 0.0f}, {0.0f, 0.0f, 0.0f});
        EXPECT_EQ(p.f.game.reconcile_snap_count, 1u);
        EXPECT_EQ(p.f.game.predicted_states.front().client_tick, 4u);
        EXPECT_EQ(p.f.game.player.state == before, c.ignored) << c.server_y;
    }
}

TEST(Reconcile, AnUnknownTickOnlyConsumesTheCorrection) {
    // Tick 0 precedes the first predicted tick and 40 lies beyond the fifth. The position sent is
    // far off, so applying it by mistake would show.
    for (const std::uint64_t acked : {std::uint64_t(0), std::uint64_t(40)}) {
        Predicted p(5);
        const auto history = p.f.game.predicted_states.size();
        const auto before = p.f.game.player.state;
        p.reconcile(acked, {9.0f, 9.0f, 9.0f}, {0.0f, 0.0f, 0.0f});
        EXPECT_FALSE(p.f.game.pending_reconcile);
        EXPECT_EQ(p.f.game.predicted_states.size(), history);
        EXPECT_EQ(p.f.game.player.state, before);
        EXPECT_EQ(p.f.game.reconcile_snap_count, 0u);
    }
}

TEST(Reconcile, TheReplayKeepsTicksAndArgumentsAndMatchesALiveRun) {
    // A walk snapped back to its own prediction replays to the same states.
    Predicted p(30, 30);
    std::vector<client::PredictedTick> before(p.f.game.predicted_states.begin(), p.f.game.predicted_states.end());
    // A copy, because reconciling drops entry 12 from the history.
    const auto acked = p.entry(12).state_after;
    // A velocity drift alone forces the replay without moving the player.
    p.reconcile(12, acked.position, glm::vec3(acked.velocity) + glm::vec3(0.0f, 0.0f, 0.7f));
    const auto& after = p.f.game.predicted_states;
    ASSERT_EQ(after.size(), 18u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Ticks 1 to 12 are gone, so after[i] is tick 13 + i, which sat at index 12 + i of the
        // saved copy.
        const auto& was = before[12 + i];
        EXPECT_EQ(after[i].client_tick, was.client_tick);
        EXPECT_EQ(after[i].input_used.forward, was.input_used.forward);
        EXPECT_EQ(after[i].effective_sensitivity, was.effective_sensitivity);
        EXPECT_EQ(after[i].weight_mult, was.weight_mult);
    }
    EXPECT_GT(p.f.game.player.state.position.z, before.back().state_after.position.z)
        << "the extra forward speed carries into the replay";
}

TEST(Reconcile, ReplayingALandingDoesNotApplyFallDamageTwice) {
    BoxScene scene;
    MatchFixture f;
    f.game.player.state.position = {0.0f, 30.0f, 0.0f};
    f.game.player.state.is_grounded = false;
    int ticks = 0;
    // The cap ends the loop if the player never lands; the health check below then fails instead
    // of the test hanging.
    while (!f.game.player.state.is_grounded && ticks < 500) {
        f.tick(scene.graph());
        ++ticks;
    }
    const float live_health = f.game.player.state.health.get();
    ASSERT_LT(live_health, 100.0f) << "the fall must hurt";
    ASSERT_GT(live_health, 0.0f);
    // An entry near the front of the history, so the replay runs on through the landing, which is
    // the newest tick.
    const auto acked = f.game.predicted_states[5].state_after;
    // A sideways drift of 0.3 m is over the position limit and forces the snap, while the height
    // of the fall stays the same.
    f.game.pending_reconcile = PendingReconcile{f.game.predicted_states[5].client_tick,
                                                glm::vec3(acked.position) + glm::vec3(0.3f, 0.0f, 0.0f),
                                                acked.velocity};
    f.game.reconcile_prediction(scene.graph());
    EXPECT_EQ(f.game.reconcile_snap_count, 1u);
    // Exact equality: a second helping of damage during the replay would lower the value, and the
    // player survived the first, so there is health left to lose.
    EXPECT_EQ(f.game.player.state.health.get(), live_health);
    EXPECT_TRUE(f.game.player.state.is_alive);
}

}  // namespace reconcile_test
