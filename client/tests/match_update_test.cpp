// The per-frame match update on fake clocks: the tick schedule, the
// connection timeout and the scripted-test verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "client/tests/match_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"

namespace match_update_test {

using game::protocol::messages::ClientMessage;
using match_test_support::MatchFixture;

// Drives whole match updates on the fixture's fake clocks: a test moves `clock.time`, sets `lag`,
// calls `update()` and then reads what changed in `game`. The engine belongs to each instance, so
// every case that builds its own `Updates` starts from fresh state.
struct Updates : MatchFixture {
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    // The headless loop controller holds a pointer to this flag, so it lives beside the executor
    // and outlasts each context made from it.
    bool running = true;
    // Both input and output: a test sets it to what the engine owes before `update()`, and the
    // update may write back a larger value to bring the next engine step forward.
    float lag = 0.0f;

    Updates() { executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(320.0f, 240.0f))); }
    void update() {
        // The step length stays 1/192 s in every call; lateness and owed steps reach the game
        // through `lag` and the clock alone.
        auto context = executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                                       1.0f / 192.0f, lag);
        game.game_update(context);
    }
};

// One update runs the whole ticks that fit in the time since `last_physics_time`, and
// `render_alpha` is the fraction left over. 26 ms / 5.208333 ms = 4.992 gives 4 ticks and alpha
// 0.992. 200 ms would be 38.4 ticks, so the cap of 20 applies, the rest is dropped and alpha is 1.
// 2 ms gives no tick and 0.384.
TEST(MatchUpdate, DueTicksRunUpToTwentyAndABacklogIsDropped) {
    struct Case {
        const char* what;
        std::chrono::nanoseconds since;
        std::uint32_t ticks;
        bool jumps;
        float alpha;
    };
    const Case cases[] = {
        {"26 ms", std::chrono::milliseconds(26), 4, false, 0.992f},
        {"200 ms", std::chrono::milliseconds(200), 20, true, 1.0f},
        {"under a tick", std::chrono::milliseconds(2), 0, false, 0.384f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Updates u;
        // Copied before the update, which moves `last_physics_time` itself.
        const quarn::Instant start = *u.game.last_physics_time;
        u.clock.time += c.since;
        u.update();
        EXPECT_EQ(u.game.perf_physics_ticks, c.ticks);
        EXPECT_EQ(u.game.game_tick, c.ticks);
        EXPECT_NEAR(u.game.render_alpha, c.alpha, 1e-3f);
        // Without a drop the anchor advances by whole ticks, not to the present, so the remainder
        // counts towards the next frame: after 26 ms it stands at start + 20.83 ms with 5.17 ms
        // left over. After a drop it jumps to the clock, or the backlog would come back in the
        // next frame.
        const quarn::Instant want = c.jumps ? u.clock.time : start + c.ticks * std::chrono::nanoseconds(5'208'333);
        EXPECT_EQ(*u.game.last_physics_time, want);
    }
}

// Engine steps due every tick, the first and some later ones running late
// (as the lag past the step says): on the real clock each step runs one tick
// and sends its input at once, also when the engine owes many steps (no
// backlog of ticks is made from them); anchored where the phase reads the
// clock, an on-time step after a late first one found no tick and the next two.
TEST(NetMatchUpdate, OnTheRealClockEveryStepRunsOneTickAndSendsItsInput) {
    constexpr std::chrono::nanoseconds TICK(5'208'333);
    struct Case {
        const char* what;
        bool real_time;
        std::vector<int> late_us;
        std::vector<std::uint32_t> ticks;
        // Whole steps the engine owes besides.
        int behind = 0;
    };
    // The injected row follows from these delays. The first step anchors at 1.0 ms; the second, at
    // 5.2 ms, finds 4.2 ms and runs nothing; the third, at 13.4 ms, finds 12.4 ms and runs two.
    // The anchor then stands at 11.4 ms, so the fourth step, at 15.6 ms, again comes too early.
    const std::vector<int> late = {1000, 0, 3000, 0, 4500, 200, 0, 0};
    const Case cases[] = {
        {"real clock", true, late, {0, 1, 1, 1, 1, 1, 1, 1}},
        {"real clock, the first step on time", true, {0, 0, 4500, 4500, 0, 0}, {0, 1, 1, 1, 1, 1}},
        {"real clock, the engine 200 steps behind", true, late, {0, 1, 1, 1, 1, 1, 1, 1}, 200},
        {"injected clock", false, late, {0, 0, 2, 0, 2, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Updates u;
        u.connect();
        u.clock.real_time = c.real_time;
        // With no anchor the first update just sets one and runs no tick, which is why each
        // expected list starts with 0.
        u.game.last_physics_time.reset();
        const quarn::Instant start = u.clock.time;
        std::vector<std::uint32_t> ticks;
        for (std::size_t k = 0; k < c.late_us.size(); ++k) {
            const std::chrono::microseconds late(c.late_us[k]);
            u.clock.time = start + std::int64_t(k) * TICK + late;
            // The lag holds the step now running, the whole steps still owed and the lateness. 200
            // steps behind and 1 ms late gives 201/192 + 0.001 = about 1.048 s, and that must
            // still yield one tick per step, not a burst.
            u.lag = float(1 + c.behind) / 192.0f + std::chrono::duration<float>(late).count();
            u.update();
            ticks.push_back(u.game.perf_physics_ticks);
            // One batch per tick of this step, each ending with that tick.
            std::vector<std::uint64_t> newest;
            for (const ClientMessage& m : u.sent())
                if (const auto* batch = std::get_if<ClientMessage::InputBatch>(&m); batch && !batch->frames.empty())
                    newest.push_back(batch->frames.back().client_tick.value);
            std::vector<std::uint64_t> made;
            // Tick numbers made by this step, oldest first: two ticks ending at 7 give 6 and 7.
            // With no tick run the loop starts past its end and the list stays empty, so a step
            // without ticks must not send a batch either.
            for (std::uint64_t t = u.game.game_tick - u.game.perf_physics_ticks + 1; t <= u.game.game_tick; ++t)
                made.push_back(t);
            // Comparing the lists checks the number of batches and their order as well as the
            // newest tick in each.
            EXPECT_EQ(newest, made) << "step " << k;
        }
        EXPECT_EQ(ticks, c.ticks);
    }
}

// A bot nobody watches steps its engine at a fraction of the tick rate: each
// step on the real clock runs several ticks, and their inputs leave in one
// batch that holds them all (the window's last frames), where a seen window
// sends a batch for each tick. A step that runs one tick still sends it.
TEST(NetMatchUpdate, ABotNobodyWatchesSendsTheTicksOfAStepInOneBatch) {
    constexpr std::chrono::nanoseconds TICK(5'208'333);
    struct Case {
        const char* what;
        bool unseen;
        std::vector<int> ticks_per_step;
    };
    const Case cases[] = {
        {"seen window", false, {3, 3, 2, 1, 4}},
        {"unseen window", true, {3, 3, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Updates u;
        u.connect();
        u.clock.real_time = true;
        u.game.unseen_window = c.unseen;
        // The fixture has already set the anchor, so here the first step runs its ticks too,
        // unlike after a reset.
        const quarn::Instant start = *u.game.last_physics_time;
        int due = 0;
        for (std::size_t k = 0; k < c.ticks_per_step.size(); ++k) {
            due += c.ticks_per_step[k];
            // Due ticks add up over the steps (3, 6, 8, 9, 13), so the clock stays on one tick
            // grid. The extra 100 µs puts each step just past its last due tick, as a slightly
            // late engine step would be.
            u.clock.time = start + due * TICK + std::chrono::microseconds(100);
            u.lag = float(c.ticks_per_step[k]) / 192.0f;
            u.update();
            // Stops the case on a mismatch, because the batch count and the tick range below are
            // both derived from this number.
            ASSERT_EQ(u.game.perf_physics_ticks, std::uint32_t(c.ticks_per_step[k])) << "step " << k;
            std::vector<std::vector<std::uint64_t>> batches;
            for (const ClientMessage& m : u.sent()) {
                const auto* batch = std::get_if<ClientMessage::InputBatch>(&m);
                if (!batch || batch->frames.empty()) continue;
                std::vector<std::uint64_t> ticks;
                for (const auto& f : batch->frames) ticks.push_back(f.client_tick.value);
                batches.push_back(ticks);
            }
            const std::uint64_t last = u.game.game_tick;
            // Each entry in `ticks_per_step` is at least 1, so at least one batch is expected and
            // `batches.back()` below exists once the size check has passed.
            const std::size_t want = c.unseen ? 1 : std::size_t(c.ticks_per_step[k]);
            ASSERT_EQ(batches.size(), want) << "step " << k;
            EXPECT_EQ(batches.back().back(), last) << "step " << k;
            // Every tick of the step went out in a window.
            for (std::uint64_t t = last - std::uint64_t(c.ticks_per_step[k]) + 1; t <= last; ++t)
                EXPECT_NE(std::find(batches.back().begin(), batches.back().end(), t), batches.back().end())
                    << "step " << k << " tick " << t;
        }
    }
}

// Server ticks that applied none of this client's input, seen often enough
// in the snapshots, move the client's ticks half a tick earlier: the next
// engine step comes that much sooner and still runs one tick, and so does
// every step after it. The odd late input, a dead player and the injected
// clock move nothing.
TEST(NetMatchUpdate, InputThatKeepsMissingTheServerTicksMovesTheTicksEarlier) {
    using game::protocol::messages::NetworkPlayer;
    using game::protocol::messages::ServerMessage;
    constexpr std::chrono::nanoseconds TICK(5'208'333);
    constexpr float STEP = 1.0f / 192.0f;
    const game::PlayerId me{1};
    struct Case {
        const char* what;
        bool real_time;
        bool alive;
        // Server ticks, of each 192, that found none of our input.
        int stalls_per_second;
        bool moves;
        // A bot nobody watches, whose ticks leave several at once by design.
        bool unseen = false;
    };
    // The two sparse rows bracket the trigger: two stalls in 192 server ticks are put up with,
    // three are not.
    const Case cases[] = {
        {"every other tick", true, true, 96, true},
        {"every other tick, a bot nobody watches", true, true, 96, false, true},
        {"three a second", true, true, 3, true},
        {"two a second", true, true, 2, false},
        {"dead", true, false, 96, false},
        {"injected clock", false, true, 96, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Updates u;
        u.connect();
        u.clock.real_time = c.real_time;
        u.game.my_player_id = me;
        u.game.player.state.is_alive = c.alive;
        u.game.unseen_window = c.unseen;
        u.game.last_physics_time.reset();
        // Steps between two stalls: 96 a second gives 2, 3 gives 64 and 2 gives 96. The counts
        // divide 192 evenly, so the spacing is exact.
        const int spacing = 192 / c.stalls_per_second;
        quarn::Instant step_at = u.clock.time;
        std::uint64_t acked = 0;
        int moves = 0;
        std::vector<std::uint32_t> ticks;
        // A little over two seconds of steps, 404 in all, so that stalls go on long after the
        // first move and a repeated move would show in the count.
        for (int k = 0; k < 2 * 192 + 20; ++k) {
            // On a stall step `acked` keeps its old value, so the snapshot names the same client
            // tick as the one before: the server moved on a tick without using new input. On other
            // steps it catches up with the newest tick the client made.
            if (k % spacing != 0) acked = u.game.game_tick;
            NetworkPlayer p;
            p.id = me;
            p.name = "me";
            p.is_alive = c.alive;
            p.health = c.alive ? 100.0f : 0.0f;
            p.acked_client_tick = game::Tick{acked};
            // Sent before `update()`, so that the same step reads it. The server tick rises by one
            // per step, which makes each snapshot stand for one new server tick.
            u.server->send(ServerMessage(ServerMessage::GameState{{p}, game::Tick{1000 + std::uint64_t(k)}, {}, {}, {}, {}}));
            u.clock.time = step_at;
            u.lag = STEP;
            const std::optional<quarn::Instant> before = u.game.last_physics_time;
            u.update();
            // The first step after the reset sets the anchor and runs no tick, so it is left out
            // of the one-tick-per-step check.
            if (k > 0) ticks.push_back(u.game.perf_physics_ticks);
            step_at += TICK;
            // The update asks for an earlier step by raising the lag from 1 to 1.5 steps; 1.25
            // lies midway and tells the two apart despite float rounding.
            if (u.lag > 1.25f * STEP) {
                ++moves;
                EXPECT_NEAR(u.lag, 1.5f * STEP, 1e-6f);
                ASSERT_TRUE(before.has_value());
                // The step's own tick moves the anchor on by a tick and the shift takes half a
                // tick back. TICK is odd, so TICK / 2 rounds down to 2604166 ns and the difference
                // is 2604167 ns; writing TICK / 2 here would be one nanosecond off.
                EXPECT_EQ(*u.game.last_physics_time, *before + TICK - TICK / 2);
                // Plays the engine's part: the added lag makes its next step come half a tick
                // sooner, and later steps keep that new phase.
                step_at -= TICK / 2;
            }
        }
        EXPECT_EQ(moves, c.moves ? 1 : 0);
        // The injected clock anchors its ticks elsewhere (see above).
        if (c.real_time) {
            EXPECT_EQ(ticks, std::vector<std::uint32_t>(ticks.size(), 1u));
        }
    }
}

// The limit itself still counts as connected: 5000 ms stays and 5010 ms leaves. A bot stays even
// after a minute. A datagram that is already waiting has to be read before the silence is judged,
// or one long frame on the client would end a live session.
TEST(NetMatchUpdate, FiveSecondsOfSilenceAreToleratedButNotMore) {
    struct Case {
        std::chrono::milliseconds silence;
        bool bot;
        // The server spoke during a frame of ours that stalled, unread.
        bool datagram_waiting;
        bool left;
    };
    for (const Case c : {Case{std::chrono::milliseconds(5000), false, false, false},
                         Case{std::chrono::milliseconds(5010), false, false, true},
                         Case{std::chrono::milliseconds(60000), true, false, false},
                         Case{std::chrono::milliseconds(6000), false, true, false}}) {
        Updates u;
        u.connect();
        if (c.bot) {
            u.game.config.test_scenario = "bot_ai";
            u.game.test_player.emplace().bot_brain.emplace();
        }
        u.game.config.server_addr = "10.0.0.1:27015";
        if (c.datagram_waiting)
            u.server->send(game::protocol::messages::ServerMessage(
                game::protocol::messages::ServerMessage::ServerTick{game::Tick{1}}));
        u.clock.time += c.silence;
        // Moving the anchor along with the clock leaves no ticks due, so the update does not also
        // work through seconds of backlog.
        u.game.last_physics_time = u.clock.time;
        u.update();
        EXPECT_EQ(!u.game.network.has_value(), c.left) << c.silence.count();
        if (!c.left) continue;
        EXPECT_EQ(u.game.game_state, client::GameState::MainMenu);
        EXPECT_EQ(u.game.disconnect_notice, "CONNECTION LOST\nNo response from 10.0.0.1:27015 for 5s");
        // The client has to send its Disconnect before it drops the network object, and exactly
        // one may arrive.
        EXPECT_EQ(client_test_support::FakeServer::count<ClientMessage::Disconnect>(u.server->receive()), 1u);
    }
}

// A server that dropped the client still answers its pings: six seconds of
// frames with nothing but ping answers end the session as silence does,
// while any game message in between keeps it.
TEST(NetMatchUpdate, PingAnswersAloneDoNotKeepTheConnection) {
    namespace messages = game::protocol::messages;
    for (const bool game_traffic : {false, true}) {
        SCOPED_TRACE(game_traffic ? "a ServerTick every second" : "ping answers only");
        Updates u;
        u.connect();
        u.game.config.server_addr = "10.0.0.1:27015";
        std::optional<int> left_at;
        // Each frame is 100 ms. Frame 50 reaches exactly 5.0 s, which is still tolerated, so the
        // session ends on frame 51.
        for (int frame = 1; frame <= 60 && !left_at; ++frame) {
            u.server->send(messages::ServerMessage(messages::ServerMessage::Pong{1, 10, "srv", 0}));
            if (game_traffic && frame % 10 == 0)
                u.server->send(messages::ServerMessage(messages::ServerMessage::ServerTick{game::Tick{1}}));
            u.clock.time += std::chrono::milliseconds(100);
            u.game.last_physics_time = u.clock.time;
            u.update();
            if (!u.game.network) left_at = frame;
        }
        if (game_traffic) {
            EXPECT_FALSE(left_at);
            EXPECT_EQ(u.game.game_state, client::GameState::Playing);
            continue;
        }
        EXPECT_EQ(left_at, 51);  // 5.1 s after the last game traffic (the Connect's answer time)
        EXPECT_EQ(u.game.game_state, client::GameState::MainMenu);
        EXPECT_EQ(u.game.disconnect_notice, "CONNECTION LOST\nNo response from 10.0.0.1:27015 for 5s");
    }
}

// Statuses passed to the exit service, in call order. `record_exit` returns where a real exit
// would not, so the game code runs on after it and a second exit would show up here. The list is
// shared by all tests: clear it before each run.
std::vector<int> g_exits;
void record_exit(int status) { g_exits.push_back(status); }

namespace ta = client::test_input::assertion;

// A scripted player whose steps are all played.
client::TestInputPlayer finished(std::vector<client::TestAssertion> checks, std::size_t steps = 1) {
    // The frames are left at their defaults, since just their number matters: an index equal to
    // the frame count means that every step has been played. `steps` is used for the index because
    // `s` has been moved from by then.
    client::TestScenario s;
    s.name = "walk";
    s.frames.resize(steps);
    s.assertions = std::move(checks);
    client::TestInputPlayer p = client::TestInputPlayer::for_scenario(std::move(s));
    p.frame_index = steps;
    return p;
}

// Runs the verdict step until it exits or `limit` ticks have passed, one
// tick a frame; `between` runs before each frame.
struct VerdictRun {
    // Empty when the limit passed without an exit.
    std::optional<int> status;
    // Ticks since the run began at the last frame judged: the tick of the exit, or `limit` if
    // there was none.
    std::uint64_t ticks = 0;
    std::string out;
};
// Sets `game_tick` by hand and calls the test phase alone, so no physics, network or clock takes
// part. The limit is inclusive: a limit of 5 allows six frames, at ticks 0 to 5. Output is
// captured for the whole run and handed back in `out`.
VerdictRun run_verdict(Updates& u, std::uint64_t limit, const std::function<void(std::uint64_t)>& between = {}) {
    g_exits.clear();
    u.game.services.exit = &record_exit;
    VerdictRun r;
    testing::internal::CaptureStdout();
    const std::uint64_t start = u.game.game_tick;
    for (std::uint64_t t = 0; t <= limit && g_exits.empty(); ++t) {
        u.game.game_tick = start + t;
        if (between) between(t);
        u.game.run_test_phase();
        r.ticks = t;
    }
    r.out = testing::internal::GetCapturedStdout();
    if (!g_exits.empty()) r.status = g_exits.front();
    // The loop stops after the first frame that exits, so a larger count would mean two exits
    // within one frame.
    EXPECT_LE(g_exits.size(), 1u);
    return r;
}

// The grace runs from the tick of completion and its length follows the current result: 2 s = 384
// ticks for a pass, 8 s = 1536 for a fail. A pass that arrives at tick 100 still waits until 384.
// One that arrives at 1000 is already past 384 and ends the run at once.
TEST(MatchUpdate, TheVerdictEndsTheRunAfterTheGraceOfTheCurrentOutcome) {
    struct Case {
        const char* what;
        std::vector<client::TestAssertion> checks;
        // Made true at the given tick after completion, when set.
        std::optional<std::uint64_t> connects_at;
        int status;
        std::uint64_t at;
        const char* last_line;
    };
    const Case cases[] = {
        {"passes", {ta::IsAlive{}}, std::nullopt, 0, 384, "[TEST] verdict-and-exit: frames + 2s grace elapsed (exit 0)"},
        {"fails", {ta::Connected{}}, std::nullopt, 1, 1536,
         "[TEST] verdict-and-exit: frames + 8s grace elapsed (exit 1)"},
        {"fails, then passes within the grace", {ta::Connected{}}, 100, 0, 384,
         "[TEST] verdict-and-exit: frames + 2s grace elapsed (exit 0)"},
        {"fails, then passes late", {ta::Connected{}}, 1000, 0, 1000,
         "[TEST] verdict-and-exit: frames + 2s grace elapsed (exit 0)"},
        {"no checks", {}, std::nullopt, 0, 384, "[TEST] verdict-and-exit: frames + 2s grace elapsed (exit 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Updates u;
        u.game.game_tick = 5000;
        u.game.test_player = finished(c.checks);
        // The limit lies above the longest grace of 1536 ticks, so each case can reach its exit.
        const VerdictRun r = run_verdict(u, 2000, [&](std::uint64_t t) {
            if (c.connects_at && t == *c.connects_at) u.game.test_player->connected = true;
        });
        ASSERT_TRUE(r.status);
        EXPECT_EQ(*r.status, c.status);
        EXPECT_EQ(r.ticks, c.at);
        // Completion is stamped on the first frame and must stay put, or the grace would start
        // afresh each frame and not run out.
        EXPECT_EQ(u.game.test_complete_tick, 5000u);
        EXPECT_TRUE(r.out.ends_with(std::string(c.last_line) + "\n")) << r.out.substr(r.out.size() - 200);
        // Every frame judges and prints its verdict.
        std::size_t verdicts = 0;
        for (auto at = r.out.find("\n[TEST] walk "); at != std::string::npos; at = r.out.find("\n[TEST] walk ", at + 1))
            ++verdicts;
        // Tick 0 is judged too, so an exit at tick 384 comes with 385 verdicts.
        EXPECT_EQ(verdicts, c.at + 1);
    }
}

// With `exit_on_complete` even a failing verdict gets no grace: the run exits with 1 on its first
// frame. The output is compared whole, so the grace line must be absent.
TEST(MatchUpdate, ExitOnCompleteEndsAtTheFirstVerdictAndSaysGoodbye) {
    Updates u;
    u.connect();
    u.game.config.exit_on_complete = true;
    u.game.test_player = finished({ta::Connected{}});
    const VerdictRun r = run_verdict(u, 10);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.ticks, 0u);
    EXPECT_EQ(r.out, "\n[TEST] Checking 1 assertions...\n[ASSERT:FAIL] Connected: false\n\n[TEST] walk FAILED: Connected: "
                     "false\n");
    EXPECT_EQ(client_test_support::FakeServer::count<ClientMessage::Disconnect>(u.server->receive()), 1u);
}

// `exit_on_complete` is set so that a grace period cannot be the reason for the missing exit
// within these few ticks. The bot has played all its steps and has no checks, so its brain is what
// holds the verdict back.
TEST(MatchUpdate, NoVerdictWhileStepsRemainOrForABot) {
    Updates u;
    u.game.config.exit_on_complete = true;
    u.game.test_player = finished({}, 2);
    u.game.test_player->frame_index = 1;
    EXPECT_FALSE(run_verdict(u, 5).status);
    u.game.test_player = finished({});
    u.game.test_player->bot_brain.emplace();
    EXPECT_FALSE(run_verdict(u, 5).status);
}

TEST(NetMatchUpdate, AScriptedRunThatLosesItsServerIsJudgedAtOnce) {
    struct Case {
        const char* what;
        bool steps_done;
        int status;
    };
    const Case cases[] = {{"steps left", false, 3}, {"steps done", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Updates u;
        u.connect();
        u.game.config.test_scenario = "walk";
        u.game.test_player = finished({ta::Connected{}}, 4);
        u.game.test_player->frame_index = c.steps_done ? 4 : 2;
        // Makes the check pass in both cases, so the status depends on the steps alone: 3 when the
        // server went away at step 2 of 4, although the verdict printed is PASSED, and 0 when all
        // four were played.
        u.game.test_player->connected = true;
        u.game.services.exit = &record_exit;
        g_exits.clear();
        // The server goes quiet for good.
        u.clock.time += std::chrono::seconds(6);
        u.game.last_physics_time = u.clock.time;
        testing::internal::CaptureStdout();
        u.game.initialized = true;
        u.update();
        // A second pass, through the outer `update`, follows the match update that meets the
        // silence. The list of exits spans both calls, so the run must end exactly once between
        // them.
        auto context = u.executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&u.running}}, 1.0f / 192.0f, u.lag);
        (void)u.game.update(context);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(g_exits, std::vector<int>{c.status}) << out;
        EXPECT_NE(out.find(c.steps_done ? "[TEST] connection lost at step 4 of 4\n" : "[TEST] connection lost at step 2 of 4\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("\n[TEST] walk PASSED\n"), std::string::npos) << out;
    }
}

// A scripted run stopped at step 1 of 4 exits with 2, as it was not judged. With all steps played
// its checks decide, and here a failing one gives 1. A bot is judged by its checks however far its
// steps got, and a run without a test player exits with 0.
TEST(MatchUpdate, ATimedExitEndsAnUnjudgedRunWithTwoAndABotWithItsChecks) {
    struct Case {
        const char* what;
        bool bot;
        std::size_t frame_index;
        std::vector<client::TestAssertion> checks;
        int status;
    };
    const Case cases[] = {
        {"scripted, steps left", false, 1, {}, 2},
        {"scripted, judged", false, 4, {ta::Connected{}}, 1},
        {"bot without checks", true, 0, {}, 0},
        {"bot with a failing check", true, 0, {ta::GotKill{}}, 1},
        {"no scenario", false, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Updates u;
        u.game.initialized = true;
        u.game.game_state = client::GameState::MainMenu;
        u.game.config.exit_after = 5.0f;
        // The time already stands at the limit, so a single update has to exit.
        u.game.elapsed_time = 5.0f;
        // The label selects the setup here: renaming that case would give it a player with steps
        // left and change its status to 2.
        if (std::string(c.what) != "no scenario") {
            u.game.test_player = finished(c.checks, 4);
            u.game.test_player->frame_index = c.frame_index;
            if (c.bot) u.game.test_player->bot_brain.emplace();
        }
        u.game.services.exit = &record_exit;
        g_exits.clear();
        testing::internal::CaptureStdout();
        auto context = u.executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&u.running}}, 1.0f / 192.0f, u.lag);
        (void)u.game.update(context);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_exits, std::vector<int>{c.status}) << out;
    }
}

// Two separate flags are at work: a weapon change asks for a rebuild, while movement marks the
// visual dirty and leaves the rebuild flag alone.
TEST(MatchUpdate, AWeaponChangeAsksForOneCrosshairRebuildAndMovementKeepsItDirty) {
    Updates u;
    u.game.settings.crosshair.default_style.dynamic = client::DynamicMode::ExpandOnMove;
    u.update();
    // The first update asks for a rebuild without any weapon change, so the flag is cleared by
    // hand before the change under test.
    EXPECT_TRUE(u.game.crosshair_pending_rebuild);
    u.game.crosshair_pending_rebuild = false;
    u.game.player.weapons.pistol = game::weapon::Weapon(game::weapon::WeaponType::Pistol);
    u.game.player.weapons.current_slot = game::weapon::WeaponSlot::Pistol;
    u.update();
    EXPECT_TRUE(u.game.crosshair_pending_rebuild);
    u.game.crosshair_pending_rebuild = false;
    for (int i = 0; i < 3; ++i) {
        // Cleared in each round, so the phase must set it again every frame while the player
        // moves, not just on the first.
        u.game.crosshair_visual_dirty = false;
        u.game.player.state.velocity = {0.6f, 0.0f, 0.0f};
        auto context = u.executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&u.running}}, 1.0f / 192.0f, u.lag);
        // Runs the crosshair phase by itself, so the velocity set above reaches it unchanged.
        u.game.run_crosshair_phase(context);
        EXPECT_TRUE(u.game.crosshair_visual_dirty);
        EXPECT_GT(u.game.crosshair_runtime.move_pulse, 0.9f);
    }
    EXPECT_FALSE(u.game.crosshair_pending_rebuild);
}

}  // namespace match_update_test
