// The movement tick on a small fixture map loaded as the server loads maps:
// a floor with a wall, a 0.3 m step, a 0.6 m ledge, a low ceiling and a
// platform to walk off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/clock.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/character/character_instance.hpp"
#include "game/player.hpp"
#include "game/simulate.hpp"
#include "game/tests/map_fixture.hpp"
#include "game/time_units.hpp"
#include "game/tuning.hpp"

namespace movement_test {

using game::PlayerInput;
using game::PlayerState;
using game::WorldPos;
using game::WorldVec;

constexpr float kDt = game::time_units::TICK_DT;
// Yaw 0 looks along +z and a quarter turn along +x, so with this yaw the forward key means growing
// x.
constexpr float kFacingX = 1.5707964f;
// Upward launch speed of a jump. The jump tick also applies one tick of gravity, 0.079375, so the
// state after it shows 5.590625 m/s.
constexpr float kJumpForce = 5.67f;

// Built on first use and then shared by the tests, hence const: anything added to its scene would
// be in the way of later cases. The temporary folder lives only until the lambda returns, so the
// load must be done with the written file by then.
const map_fixture::LoadedMap& fixture_map() {
    static const std::unique_ptr<map_fixture::LoadedMap> map = [] {
        map_fixture::MapBuilder m;
        // Boxes are given by their low and high corners, and the floor's top is y = 0. Wall, step
        // and ledge all begin at x = 5 in separate z bands, so a run along +x meets just the one
        // at its own z. The ceiling's underside at 2.0 leaves a 1.8 m player 0.2 m of headroom.
        m.box("material_concrete_floor", {-30, -1, -30}, {30, 0, 30});
        m.box("material_concrete_wall", {5, 0, -2}, {6, 4, 2});
        m.box("material_concrete_step", {5, 0, 8}, {7, 0.3f, 12});
        m.box("material_concrete_ledge", {5, 0, 18}, {7, 0.6f, 22});
        m.box("material_concrete_ceiling", {-2, 2.0f, -12}, {2, 2.2f, -8});
        m.box("material_concrete_platform", {-25, 0, -25}, {-15, 1, -15});
        map_fixture::TempFolder dir("movement");
        return map_fixture::load(m.write(dir.path()));
    }();
    return *map;
}

float horizontal_speed(const PlayerState& s) { return std::sqrt(s.velocity.x * s.velocity.x + s.velocity.z * s.velocity.z); }

PlayerState standing_at(WorldPos at, float yaw = kFacingX) {
    PlayerState s;
    s.position = at;
    s.yaw = yaw;
    return s;
}

// Clears both grounded flags, so the first tick is a tick in mid-fall and not one that has just
// left the ground.
PlayerState falling_at(WorldPos at, float vy) {
    PlayerState s = standing_at(at);
    s.velocity.y = vy;
    s.is_grounded = false;
    s.was_grounded = false;
    s.time_since_grounded = 1.0f;  // long out of coyote reach
    return s;
}

// What a case sees when it chooses the keys of a tick.
struct TickView {
    int tick;                // 1 for the first
    // Refers to simulate's working copy, which the step changes right after the keys are chosen,
    // so a key function must not keep the reference.
    const PlayerState& now;  // before the tick
    int airborne;            // consecutive ticks started in the air, this one included
    int landing;             // first tick starting on the ground, for the same start without keys
};

// Both vectors hold one entry more than there are ticks, so the same index t means the same tick
// in each.
struct Trace {
    std::vector<PlayerState> states;  // states[t] after tick t; states[0] is the start
    std::vector<float> damage;        // damage[t] of tick t; damage[0] unused
    int landing = 0;                  // as in TickView

    // Ticks whose movement launched a jump.
    std::vector<int> jumps() const {
        // Finds the ticks where the upward speed crosses 5 m/s. A launch leaves 5.59 m/s after
        // gravity, above the line, and a second jump counts only once the speed has dropped back
        // to 5 or less.
        std::vector<int> out;
        for (std::size_t t = 1; t < states.size(); ++t)
            if (states[t].velocity.y > 5.0f && states[t - 1].velocity.y <= 5.0f) out.push_back(int(t));
        return out;
    }
    // The first tick after which the predicate holds, or 0.
    int first(const std::function<bool(const PlayerState&)>& p) const {
        // Starts at 1 because states[0] is the start. That leaves 0 free to mean that no tick
        // matched.
        for (std::size_t t = 1; t < states.size(); ++t)
            if (p(states[t])) return int(t);
        return 0;
    }
};

// Runs the tick on a copy of the last state and keeps each result, so a check can look at any
// moment of the run. The keys are chosen from the state before the tick. landing is not worked out
// here: the caller finds it in an earlier run without keys and passes it in.
Trace simulate(PlayerState start, int ticks, const std::function<PlayerInput(const TickView&)>& keys, float weight = 1.0f,
             int landing = 0) {
    Trace run;
    run.landing = landing;
    run.states.push_back(start);
    run.damage.push_back(0.0f);
    int airborne = 0;
    for (int t = 1; t <= ticks; ++t) {
        PlayerState s = run.states.back();
        // Counts from the state before the tick: a player who leaves the ground during tick 30 has
        // airborne 1 in tick 31.
        airborne = s.is_grounded ? 0 : airborne + 1;
        const PlayerInput input = keys(TickView{t, s, airborne, landing});
        run.damage.push_back(
            game::simulate::execute_player_simulation_tick(s, input, fixture_map().graph(), 1.0f, false, weight, {}));
        run.states.push_back(std::move(s));
    }
    return run;
}

PlayerInput no_keys(const TickView&) { return {}; }
PlayerInput forward(const TickView&) {
    PlayerInput in;
    in.forward = true;
    return in;
}

// One row of the table: a start, the keys for each tick and a check on the finished run. weight
// comes last with a default, so rows that run at full speed leave it out.
struct Case {
    const char* what;
    PlayerState start;
    int ticks;
    std::function<PlayerInput(const TickView&)> keys;
    std::function<void(const Trace&)> check;
    float weight = 1.0f;
};

TEST(MovementTick, EdgeCasesOnTheFixtureMap) {
    const WorldPos open{-20.0f, 0.0f, 5.0f};
    PlayerState sliding = standing_at(open);
    sliding.velocity = WorldVec{3.0f, 0.0f, 0.0f};
    // On top of the platform, 0.3 m short of its edge at x = -15.
    const PlayerState off_edge = standing_at({-15.3f, 1.0f, -20.0f});
    // Drops from 0.3 m, which takes a little under 40 ticks and leaves room in a 60-tick run for a
    // press 20 ticks after the landing. The 20 m/s sideways keep the player fast enough by then
    // for the friction on the jump tick to be measured.
    PlayerState landing_run = falling_at({-20.0f, 0.3f, 0.0f}, 0.0f);
    landing_run.velocity.x = 20.0f;

    auto jump_when = [](std::function<bool(const TickView&)> when, bool walk = false) {
        return [when, walk](const TickView& v) {
            PlayerInput in;
            // Without walk no movement key is down, so on the ground friction alone changes the
            // horizontal speed.
            in.forward = in.walk = walk;
            in.jump = when(v);
            return in;
        };
    };
    auto coyote_on = [&](int k) {
        // Equality makes it a press of a single tick. Walking takes the player off the platform
        // first, and k counts from the first tick that starts in the air.
        return jump_when([k](const TickView& v) { return v.airborne == k; }, true);
    };
    auto bhop_on = [&](int k) {
        // The landing tick itself is number 1, so k = 20 presses at landing + 19. A start on the
        // ground has landing 0, and the guard keeps it from pressing at tick k - 1.
        return jump_when([k](const TickView& v) { return v.landing > 0 && v.tick == v.landing + k - 1; });
    };
    // The horizontal speed kept on the jump tick: a bunny hop loses a tenth
    // of the friction.
    auto speed_kept = [](bool bhop) {
        return [bhop](const Trace& r) {
            ASSERT_EQ(1u, r.jumps().size());
            const int t = r.jumps()[0];
            const float before = horizontal_speed(r.states[t - 1]);
            // Friction is a share of the speed only above 1 m/s; below that it takes a fixed
            // amount, and the shares compared here would not hold.
            ASSERT_GT(before, 1.0f);
            const float share = (before - horizontal_speed(r.states[t])) / before;
            // In numbers, 8.5 / 192 = 0.0443 of the speed is lost with full friction and 0.0044
            // with a bunny hop.
            EXPECT_NEAR(bhop ? 8.5f * kDt * 0.1f : 8.5f * kDt, share, 1e-5f);
        };
    };

    // Limits are pinned by pairs one tick apart: coyote 9 and 10, bunny hop 20 and 21, early press
    // 20 and 21. A change of the tick length or of one of these times therefore moves the expected
    // ticks too.
    const Case cases[] = {
        {"friction alone stops a slide at exactly 0", sliding, 200, no_keys,
         [](const Trace& r) {
             EXPECT_FLOAT_EQ(3.0f - 0.1328125f, r.states[1].velocity.x);
             // From the first state under 1 m/s the loss per tick is the constant 8.5 * kDt, about
             // 0.044 m/s. A loss in proportion to the speed would only creep towards 0, while this
             // reaches it exactly.
             const int slow = r.first([](const PlayerState& s) { return s.velocity.x < 1.0f; });
             ASSERT_GT(slow, 0);
             EXPECT_NEAR(8.5f * kDt, r.states[slow].velocity.x - r.states[slow + 1].velocity.x, 1e-6f);
             EXPECT_EQ(0.0f, r.states.back().velocity.x);
             EXPECT_EQ(0.0f, r.states.back().velocity.z);
         }},
        {"running from rest holds 6 m/s", standing_at(open), 100, forward,
         [](const Trace& r) {
             // Looks at each tick and not only at the end, so a short overshoot above the running
             // speed fails as well.
             for (std::size_t t = 1; t < r.states.size(); ++t) EXPECT_LE(horizontal_speed(r.states[t]), 6.0f + 1e-5f);
             EXPECT_NEAR(6.0f, horizontal_speed(r.states.back()), 1e-5f);
         }},
        {"half the weight factor holds 3 m/s", standing_at(open), 100, forward,
         [](const Trace& r) { EXPECT_NEAR(3.0f, horizontal_speed(r.states.back()), 1e-5f); }, 0.5f},
        {"crouch in 12 and 24 ticks, stand in 44 and 87", standing_at(open), 24 + 87,
         [](const TickView& v) {
             // Crouch is held for 24 ticks and then let go for 87, so the run ends on the very
             // tick the player should be fully upright.
             PlayerInput in;
             in.crouch = v.tick <= 24;
             return in;
         },
         [](const Trace& r) {
             EXPECT_EQ(12, r.first([](const PlayerState& s) { return s.is_crouching; }));
             EXPECT_EQ(24, r.first([](const PlayerState& s) { return s.crouch_progress == 1.0f; }));
             // Index 0 is the state after tick 24, the last with the key down, so the counts below
             // run from the release.
             const std::vector<PlayerState> after(r.states.begin() + 24, r.states.end());
             auto first_after = [&](auto p) {
                 for (std::size_t t = 1; t < after.size(); ++t)
                     if (p(after[t])) return int(t);
                 return 0;
             };
             EXPECT_EQ(44, first_after([](const PlayerState& s) { return s.crouch_progress < 0.5f; }));
             EXPECT_EQ(87, first_after([](const PlayerState& s) { return s.crouch_progress == 0.0f; }));
         }},
        {"crouching in the air lifts the feet at once", falling_at({-20, 3, 5}, 0.0f), 1,
         [](const TickView&) {
             PlayerInput in;
             in.crouch = true;
             return in;
         },
         [](const Trace& r) {
             // The feet rise by the whole lift in one tick, and gravity's first step then takes
             // off 0.079375 * kDt, about 0.0004 m. The comparison is exact, so even the rounding
             // of this sum matters.
             EXPECT_EQ((3.0f + 0.5999999f) + (0.0f - 0.079375f) * kDt, r.states[1].position.y);
             EXPECT_EQ(0.5999999f, r.states[1].air_feet_lift);
         }},
        {"walking off a ledge starts the fall", off_edge, 160, jump_when([](const TickView&) { return false; }, true),
         [](const Trace& r) {
             const int left = r.first([](const PlayerState& s) { return !s.is_grounded; });
             ASSERT_GT(left, 0);
             EXPECT_NEAR(1.0f, r.states[left - 1].position.y, 1e-3f);
             // The player's centre gets about 0.28 m past the edge before the ground is lost, so
             // the first airborne state must lie beyond x = -14.74.
             EXPECT_GT(r.states[left].position.x, -15.0f + 0.28f - 0.02f);
             EXPECT_NEAR(0.0f, r.states.back().position.y, 1e-3f);
         }},
        {"coyote jump on the 9th airborne tick", off_edge, 100, coyote_on(9),
         [](const Trace& r) {
             ASSERT_EQ(1u, r.jumps().size());
             // The jump puts the timer far past the coyote time, the same value falling_at uses,
             // so one walk off an edge cannot give a second coyote jump.
             EXPECT_EQ(1.0f, r.states[r.jumps()[0]].time_since_grounded);
             EXPECT_FLOAT_EQ(kJumpForce - 0.079375f, r.states[r.jumps()[0]].velocity.y);
         }},
        {"no coyote jump on the 10th", off_edge, 100, coyote_on(10),
         [](const Trace& r) { EXPECT_TRUE(r.jumps().empty()); }},
        {"a held jump under a ceiling fires again at T + 49", standing_at({0, 0, -10}), 120,
         jump_when([](const TickView& v) { return v.tick == 1 || v.now.is_grounded; }),
         [](const Trace& r) {
             // The key is pressed again at each landing and held on the ground. The player is down
             // before tick 50, so it is the minimum interval that holds the second jump back: 49
             // ticks are about 0.255 s.
             ASSERT_GE(r.jumps().size(), 2u);
             EXPECT_EQ(1, r.jumps()[0]);
             EXPECT_EQ(50, r.jumps()[1]);
             // Feet plus 1.8 m of body must stay under the ceiling at 2.0 on the way up too, not
             // just when the jump is over.
             for (const PlayerState& s : r.states) EXPECT_LE(s.position.y + 1.8f, 2.0f + 1e-3f);
         }},
        {"bunny hop on the 20th grounded tick", landing_run, 60, bhop_on(20), speed_kept(true)},
        {"no bunny hop on the 21st", landing_run, 60, bhop_on(21), speed_kept(false)},
        {"a press 5 ticks before landing jumps on the landing tick", landing_run, 60,
         jump_when([](const TickView& v) { return v.tick == v.landing - 5; }),
         [](const Trace& r) {
             // The press falls on landing - 5, which has to be tick 1 or later for it to happen at
             // all. The step remembers it and launches on the first tick that starts on the
             // ground.
             ASSERT_GT(r.landing, 5);
             EXPECT_EQ((std::vector<int>{r.landing}), r.jumps());
         }},
        {"a press 20 ticks before landing still jumps on it", landing_run, 60,
         jump_when([](const TickView& v) { return v.tick == v.landing - 20; }),
         [](const Trace& r) { EXPECT_EQ((std::vector<int>{r.landing}), r.jumps()); }},
        {"a press 21 ticks before landing does not", landing_run, 60,
         jump_when([](const TickView& v) { return v.tick == v.landing - 21; }),
         [](const Trace& r) { EXPECT_TRUE(r.jumps().empty()); }},
        {"a jump held through the landing does not", landing_run, 60,
         jump_when([](const TickView&) { return true; }),
         [](const Trace& r) { EXPECT_TRUE(r.jumps().empty()); }},
        {"landing at -20 m/s costs 11.8", falling_at({-20, 0.05f, 5}, -20.0f), 1, no_keys,
         [](const Trace& r) {
             // (20 - 14.84) * 2.29 is about 11.82. The speed that counts is the one at the start
             // of the tick, without this tick's gravity. At 20 m/s a tick covers 0.104 m, so a
             // start at 0.05 m lands at once.
             EXPECT_FLOAT_EQ((20.0f - 14.84f) * 2.29f, r.damage[1]);
             EXPECT_FLOAT_EQ(100.0f - r.damage[1], r.states[1].health.get());
             EXPECT_TRUE(r.states[1].is_grounded);
         }},
        {"landing at -14.84 m/s costs nothing", falling_at({-20, 0.05f, 5}, -14.84f), 1, no_keys,
         [](const Trace& r) {
             EXPECT_TRUE(r.states[1].is_grounded);
             EXPECT_EQ(0.0f, r.damage[1]);
         }},
        {"landing at -70 m/s costs 100 and kills", falling_at({-20, 0.05f, 5}, -70.0f), 2, no_keys,
         [](const Trace& r) {
             // By the same formula the landing would cost 126.3, but the returned damage stops at
             // the 100 health the player had.
             EXPECT_EQ(100.0f, r.damage[1]);
             EXPECT_FALSE(r.states[1].is_alive);
             EXPECT_EQ(3.0f, r.states[1].respawn_timer);
             // The tick after the death only counts the timer down: one kDt is gone and no second
             // damage is reported.
             EXPECT_EQ(3.0f - kDt, r.states[2].respawn_timer);
             EXPECT_EQ(0.0f, r.damage[2]);
         }},
        {"a wall straight on stops the player 0.42 m off it", standing_at({3.5f, 0, 0}), 60, forward,
         [](const Trace& r) {
             const PlayerState& end = r.states.back();
             EXPECT_NEAR(5.0f - 0.42f, end.position.x, 1e-4f);
             EXPECT_NEAR(0.0f, end.velocity.x, 1e-4f);
             // The probes with a component towards +x see it.
             EXPECT_EQ(7u, end.wall_contact_normals.size());
             for (const WorldVec& n : end.wall_contact_normals) {
                 EXPECT_NEAR(-1.0f, n.x, 1e-4f);
                 EXPECT_EQ(0.0f, n.y);
             }
         }},
        {"a 0.3 m step is climbed in one tick", standing_at({4.0f, 0, 10}), 60,
         [](const TickView&) {
             PlayerInput in;
             in.forward = true;
             in.walk = true;
             return in;
         },
         [](const Trace& r) {
             const int up = r.first([](const PlayerState& s) { return s.position.y > 0.1f; });
             ASSERT_GT(up, 0);
             EXPECT_NEAR(0.3f, r.states[up].position.y, 1e-4f);
             // The climb also carries the player forward onto the step, at least 0.45 m in one
             // tick. An ordinary tick covers at most 6 / 192, about 0.03 m, so this tells a climb
             // from plain walking.
             EXPECT_GE(r.states[up].position.x - r.states[up - 1].position.x, 0.45f);
             EXPECT_TRUE(r.states[up].is_grounded);
         }},
        {"a 0.6 m ledge is a wall", standing_at({4.0f, 0, 20}), 60, forward,
         [](const Trace& r) {
             EXPECT_NEAR(0.0f, r.states.back().position.y, 1e-3f);
             // The same stopping distance as at the tall wall, x = 4.58, so the climb's height
             // limit lies somewhere between 0.3 and 0.6 m.
             EXPECT_NEAR(5.0f - 0.42f, r.states.back().position.x, 1e-4f);
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A first run without keys shows when the start touches down. A start in the air must
        // therefore land within c.ticks, or the landing handed to the keys means nothing.
        const Trace dry = simulate(c.start, c.ticks, no_keys, c.weight);
        // The first tick whose movement step starts on the ground.
        const int landing = c.start.is_grounded ? 0 : dry.first([](const PlayerState& s) { return s.is_grounded; }) + 1;
        c.check(simulate(c.start, c.ticks, c.keys, c.weight, landing));
    }
}

// Sets one tunable, as the server's replication sets it, and puts the
// default back at the end of the scope.
class ScopedTunable {
public:
    // Keeps a reference, so the record must outlive the scope. The value goes in by name, the way
    // a replicated one arrives.
    ScopedTunable(const game::tuning::Tunable& record, float value) : record_(record) {
        game::tuning::client_apply(record.name, value);
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests see the default again.
    // It restores the default and not the earlier value, so scopes on one record should not be
    // nested.
    ~ScopedTunable() { game::tuning::client_apply(record_.name, record_.default_value); }
    ScopedTunable(const ScopedTunable&) = delete;
    ScopedTunable& operator=(const ScopedTunable&) = delete;

private:
    const game::tuning::Tunable& record_;
};

// dt added k times in single precision, as the step's timers add it.
float ticks_of_dt(int k) {
    float t = 0.0f;
    // Adding and multiplying round differently. 48 ticks are 0.25 s on paper, but summed one by
    // one they can fall just to either side, and that decides on which tick a timer passes its
    // limit.
    for (int i = 0; i < k; ++i) t += kDt;
    return t;
}

// The fewest ticks whose single-precision sum of dt reaches `interval`.
int ticks_to_reach(float interval) {
    // An interval of 0 or less gives 0. For 0.05 s it gives 10, as nine ticks sum to about 0.047
    // and ten to about 0.052.
    int k = 0;
    while (ticks_of_dt(k) < interval) ++k;
    return k;
}

TEST(MovementTick, TheJumpFrictionAndReversalTunablesChangeTheStep) {
    using namespace game::player;
    const PlayerState off_edge = standing_at({-15.3f, 1.0f, -20.0f});
    PlayerState landing_run = falling_at({-20.0f, 0.3f, 0.0f}, 0.0f);
    landing_run.velocity.x = 20.0f;
    PlayerState backing = standing_at({-20.0f, 0.0f, 5.0f});
    backing.velocity.x = -3.0f;  // against the forward key

    // Walks off the platform and presses jump on the k-th airborne tick only.
    auto jump_on_airborne = [](int k) {
        return [k](const TickView& v) {
            PlayerInput in;
            in.forward = in.walk = true;
            in.jump = v.airborne == k;
            return in;
        };
    };
    // A jump fires while the step's air timer is still under the coyote time.
    auto coyote = [](int k) {
        return [k](const Trace& r, float coyote_time) {
            // The expectation follows the value under test. For k = 10 the timer reads about
            // 0.052, under 0.1, so the jump fires; for k = 9 it reads about 0.047, not under 0.04,
            // so it is refused.
            const bool jumps = ticks_of_dt(k) < coyote_time;
            EXPECT_EQ(jumps ? 1u : 0u, r.jumps().size());
        };
    };
    // Jump held whenever the player stands under the low ceiling: the second
    // jump waits for the landing and for the minimum interval.
    auto held_under_ceiling = [](const TickView& v) {
        PlayerInput in;
        in.jump = v.tick == 1 || v.now.is_grounded;
        return in;
    };
    auto second_jump = [](const Trace& r, float interval) {
        ASSERT_GE(r.jumps().size(), 2u);
        ASSERT_EQ(1, r.jumps()[0]);
        // Looks for the first tick after the jump that starts on the ground. The loop ends because
        // the key is down only on tick 1 or on the ground, so the second jump asserted above needs
        // a grounded state before it.
        int landed = 2;
        while (!r.states[landed - 1].is_grounded) ++landed;
        // Whichever comes later decides. With 0.05 s the interval is over by tick 11 and the
        // landing sets the tick; with 0.5 s the player stands waiting for the interval.
        EXPECT_EQ(std::max(landed, 1 + ticks_to_reach(interval)), r.jumps()[1]);
    };
    auto jump_on_landing = [](const TickView& v) {
        PlayerInput in;
        in.jump = v.landing > 0 && v.tick == v.landing;
        return in;
    };
    // The share of the horizontal speed a bunny hop's friction takes.
    auto bhop_share = [](const Trace& r, float mult) {
        ASSERT_EQ(1u, r.jumps().size());
        const int t = r.jumps()[0];
        const float before = horizontal_speed(r.states[t - 1]);
        const float share = (before - horizontal_speed(r.states[t])) / before;
        // A factor of 0 keeps the whole speed on the landing tick, and a factor of 1 takes the
        // full 0.0443 of it.
        EXPECT_NEAR(8.5f * kDt * mult, share, 1e-5f);
    };
    // One tick of forward against a 3 m/s backwards slide: friction, then the
    // ground acceleration scaled by the reversal factor.
    auto reversal = [](const Trace& r, float mult) {
        // Friction first brings -3 to about -2.867. The forward key then adds 40 * 6 / 192 = 1.25
        // m/s times the factor, so the result is -2.867 at factor 0 and -1.617 at factor 1.
        const float slid = -(3.0f - 3.0f * 8.5f * kDt);
        EXPECT_NEAR(slid + 40.0f * mult * 6.0f * kDt, r.states[1].velocity.x, 1e-5f);
    };

    // The check also receives the value in force and works out its expectation from it, so the
    // same function serves the default and the changed values.
    struct TunedCase {
        const char* what;
        const game::tuning::Tunable& record;
        std::vector<float> values;  // besides the default
        PlayerState start;
        int ticks;
        std::function<PlayerInput(const TickView&)> keys;
        std::function<void(const Trace&, float)> check;
    };
    const TunedCase cases[] = {
        {"a longer coyote time lets the 10th airborne tick jump", COYOTE_TIME_T, {0.1f}, off_edge, 100,
         jump_on_airborne(10), coyote(10)},
        {"a shorter coyote time refuses the 9th", COYOTE_TIME_T, {0.04f}, off_edge, 100, jump_on_airborne(9),
         coyote(9)},
        {"no coyote time refuses the 1st", COYOTE_TIME_T, {0.0f}, off_edge, 100, jump_on_airborne(1), coyote(1)},
        {"a longer minimum interval holds the second jump back", MIN_JUMP_INTERVAL_T, {0.5f}, standing_at({0, 0, -10}),
         200, held_under_ceiling, second_jump},
        {"a shorter minimum interval lets it fire on the landing", MIN_JUMP_INTERVAL_T, {0.05f},
         standing_at({0, 0, -10}), 200, held_under_ceiling, second_jump},
        {"the bunny-hop friction factor scales the landing tick's friction", BHOP_FRICTION_MULT_T, {0.0f, 1.0f},
         landing_run, 60, jump_on_landing, bhop_share},
        {"the reversal factor scales the acceleration against the slide", REVERSAL_ACCEL_MULT_T, {0.0f, 1.0f},
         backing, 1, forward, reversal},
    };

    for (const TunedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Trace dry = simulate(c.start, c.ticks, no_keys);
        const int landing = c.start.is_grounded ? 0 : dry.first([](const PlayerState& s) { return s.is_grounded; }) + 1;
        // Has to run before a value is set, as the loop below compares against it. The landing
        // tick is likewise found at the defaults and reused for the changed values.
        const Trace at_default = simulate(c.start, c.ticks, c.keys, 1.0f, landing);
        c.check(at_default, c.record.default_value);
        for (float value : c.values) {
            SCOPED_TRACE(value);
            const ScopedTunable set(c.record, value);
            // Confirms that the value arrived; otherwise the check would expect results for a
            // number the step never used.
            ASSERT_EQ(value, c.record.value());
            const Trace tuned = simulate(c.start, c.ticks, c.keys, 1.0f, landing);
            c.check(tuned, value);
            // Guards against a check that passes while the step ignores the record. It also means
            // that a listed value must differ from the default in effect.
            EXPECT_TRUE(at_default.states != tuned.states) << "the record changed nothing";
        }
    }
}

// Another player's capsule, standing at the origin of an open floor.
struct StandingPlayer {
    std::unique_ptr<map_fixture::LoadedMap> map;
    StandingPlayer() {
        // Uses a map of its own, because a capsule at the origin of the shared fixture would stand
        // in the way of other tests. The second update follows the new collider, before any walker
        // queries the scene.
        map_fixture::MapBuilder m;
        m.box("material_concrete_floor", {-30, -1, -30}, {30, 0, 30});
        map_fixture::TempFolder dir("movement_capsule");
        map = map_fixture::load(m.write(dir.path()));
        game::character::CharacterInstance::create_player_collider(map->scene.graph, WorldPos{0.0f, 0.0f, 0.0f});
        map->update();
    }
};

TEST(MovementTick, AStandingPlayersCapsuleBlocksAWalkerAndAGlancingOneGoesRound) {
    const StandingPlayer standing;
    const float quarter = 1.5707964f;
    struct Case {
        const char* what;
        WorldPos start;
        float yaw;
        int ticks;
        // False leaves all keys up, so movement in that case comes from the collision pass alone.
        bool walks;
        // Where the walker ends, within 0.1 m.
        float end_x;
        float end_z;
    };
    // Five seconds of running from 4 m away toward the axis, or 0.6 m beside it.
    const Case cases[] = {
        {"head-on along +x", {-4.0f, 0.0f, 0.0f}, quarter, 960, true, -0.85f, 0.0f},
        {"head-on along -z", {0.0f, 0.0f, 4.0f}, 2.0f * quarter, 960, true, 0.0f, 0.85f},
        {"head-on along a diagonal", {-2.8284271f, 0.0f, -2.8284271f}, 0.5f * quarter, 960, true, -0.601f, -0.601f},
        {"head-on a hair off the line", {-4.0f, 0.0f, 0.0001f}, quarter, 960, true, -0.85f, 0.0f},
        {"started inside it, pushed straight out", {-0.5f, 0.0f, 0.0f}, quarter, 1, false, -0.82f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerState s = standing_at(c.start, c.yaw);
        float travelled = 0.0f;
        float closest = 100.0f;
        for (int t = 0; t < c.ticks; ++t) {
            PlayerInput in;
            in.forward = c.walks;
            game::simulate::execute_player_simulation_tick(s, in, standing.map->graph(), 1.0f, false, 0.998f, {});
            // Keeps the largest distance from the start and the smallest to the axis over the
            // whole run, so a detour that ends in the right place is still caught. Stopping at
            // 0.85 from 4 m away means about 3.15 m travelled.
            travelled = std::max(travelled, std::hypot(s.position.x - c.start.x, s.position.z - c.start.z));
            closest = std::min(closest, std::hypot(s.position.x, s.position.z));
        }
        EXPECT_NEAR(c.end_x, s.position.x, 0.1f);
        EXPECT_NEAR(c.end_z, s.position.z, 0.1f);
        EXPECT_TRUE(s.is_grounded);
        // The two 0.4 m bodies never overlap after a pass, and the runner stays
        // far within the 5 m a blocked walker may cover.
        EXPECT_GE(closest, 0.8f);
        EXPECT_LT(travelled, 3.5f);
    }

    // Aimed 0.6 m beside the axis, the walker slides round and runs on.
    PlayerState glancing = standing_at({-4.0f, 0.0f, 0.6f}, quarter);
    for (int t = 0; t < 960; ++t) {
        PlayerInput in;
        in.forward = true;
        game::simulate::execute_player_simulation_tick(glancing, in, standing.map->graph(), 1.0f, false, 0.998f, {});
        EXPECT_GE(std::hypot(glancing.position.x, glancing.position.z), 0.8f) << "tick " << t;
    }
    // The walker has to get clearly past the body and not just stop beside it. Unhindered, five
    // seconds would take it to about x = 26, still on the floor that ends at 30.
    EXPECT_GT(glancing.position.x, 15.0f);
    // It began at z = 0.6, closer to the axis than the 0.8 m two bodies need, so it must have been
    // pushed outwards on its own side.
    EXPECT_GT(glancing.position.z, 0.6f);
}

TEST(MovementTick, BrokenInvariantsStop) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Takes the state by value, so a step made through it never changes the caller's player.
    auto step = [](PlayerState s, glm::vec2 mouse, float weight) {
        PlayerInput in;
        in.mouse_delta = mouse;
        s.simulate_movement_tick_with_all_options(in, 1.0f, false, weight);
    };
    PlayerState nan_yaw;
    nan_yaw.yaw = nan;
    struct Case {
        std::function<void()> run;
        std::string message;
    };
    // The texts are compared whole. An infinite mouse x shows as a yaw of -inf because moving the
    // mouse to the right lowers the yaw, and a NaN pitch gets through the clamp, so the check
    // behind it has to stop it.
    const Case cases[] = {
        {[&] { step({}, {0, 0}, 0.0f); }, "simulate_movement_tick: weight_mult must be in (0, 1], got 0"},
        {[&] { step({}, {0, 0}, 1.5f); }, "simulate_movement_tick: weight_mult must be in (0, 1], got 1.5"},
        {[&] { step({}, {0, 0}, nan); }, "simulate_movement_tick: weight_mult must be in (0, 1], got NaN"},
        {[&] { step({}, {inf, 0}, 1.0f); }, "yaw became non-finite after mouse input: -inf"},
        {[&] { step({}, {0, nan}, 1.0f); }, "pitch out of range after clamp: NaN"},
        {[&] { nan_yaw.forward_vector(); },
         "forward_vector: yaw=NaN pitch=0 (NaN propagation would silently corrupt aim)"},
        {[&] { nan_yaw.right_vector(); }, "right_vector: yaw=NaN (NaN propagation would silently corrupt movement)"},
    };
    // Turns a fatal stop into a FatalError for as long as it lives, so it must stay in scope
    // around the loop that catches them.
    quarn::ScopedFatalThrow throws;
    for (const Case& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << "no stop, expected: " << c.message;
        } catch (const quarn::FatalError& e) {
            EXPECT_EQ(c.message, std::string(e.what()));
        }
    }
    // A dead player's steps only count down, whatever the keys.
    PlayerState dead;
    dead.is_alive = false;
    dead.respawn_timer = 1.0f;
    const PlayerState before = dead;
    // Works on a copy and shows only that a dead player's step does not stop the program. The call
    // below is the one that changes dead, which is why exactly one kDt is missing from its timer.
    step(dead, {5, 5}, 1.0f);
    dead.simulate_movement_tick_with_all_options(PlayerInput{true, false, false, false, true}, 1.0f, false, 1.0f);
    EXPECT_EQ(1.0f - kDt, dead.respawn_timer);
    // With the timer put back, a single comparison shows that no other compared field has moved.
    dead.respawn_timer = before.respawn_timer;
    EXPECT_EQ(before, dead);
}

TEST(MovementTick, VelocityBoundsResetAndClampWithALogLine) {
    struct Case {
        float in;
        float out;
        const char* log;
    };
    // Finite values beyond the bound are cut to it, while NaN and infinity become 0, since they
    // carry no usable speed. Exactly 320 is still in range and must pass without a log line.
    const Case cases[] = {
        {400.0f, 320.0f, "velocity.y = 400.0 clamped to ±320"},
        {-400.0f, -320.0f, "velocity.y = -400.0 clamped to ±320"},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, "velocity.y non-finite (NaN); resetting to 0"},
        {-std::numeric_limits<float>::infinity(), 0.0f, "velocity.y non-finite (-inf); resetting to 0"},
        {320.0f, 320.0f, nullptr},
    };
    for (const Case& c : cases) {
        quarn::log::Capture logs;
        // A dead player's tick still bounds the velocity.
        PlayerState s;
        s.is_alive = false;
        s.velocity.y = c.in;
        EXPECT_EQ(0.0f, game::simulate::execute_player_simulation_tick(s, {}, fixture_map().graph(), 1.0f, false,
                                                                      1.0f, {}));
        EXPECT_EQ(c.out, s.velocity.y);
        const auto records = logs.records();
        // A row without a text demands complete silence, so any record at all fails it.
        if (!c.log) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(1u, records.size()) << c.log;
        EXPECT_EQ(c.log, records[0].message);
        EXPECT_EQ("game::simulate", records[0].target);
        EXPECT_EQ(quarn::log::Level::Warn, records[0].level);
    }
}

// A clock that moves on by a fixed step each time it is read.
class SteppingClock final : public quarn::Clock {
public:
    explicit SteppingClock(std::chrono::nanoseconds step) : step_(step) {}
    // Moves on before it answers, so two reads in a row lie exactly one step apart. A pass timed
    // by one read before and one after seems to take c.pass, however fast the machine is.
    quarn::Instant now() override { return time_ += step_; }
    void sleep_for(std::chrono::nanoseconds d) override { time_ += d; }

private:
    std::chrono::nanoseconds step_;
    quarn::Instant time_{std::chrono::seconds(1)};
};

TEST(MovementTick, ACollisionPassOverOneMillisecondWarnsWithThePlaceAfterTheMovementStep) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::chrono::nanoseconds pass;
        quarn::log::Level level;
        const char* log;
    };
    // level is the threshold set for the run; the line itself is a warning in each case that logs.
    // The limit is strict: 1 ms is silent, while 1.00125 ms is reported although it prints as
    // 1.00. With the threshold at Error even 5 ms leaves no line.
    const Case cases[] = {
        {"slow", 2ms, quarn::log::Level::Warn,
         "[SLOW_RESOLVE] resolve_player_collision=2.00ms pos=(1.00,2.99,-3.00)"},
        {"just slow", 1001us + 250ns, quarn::log::Level::Info,
         "[SLOW_RESOLVE] resolve_player_collision=1.00ms pos=(1.00,2.99,-3.00)"},
        {"exactly one millisecond", 1ms, quarn::log::Level::Warn, nullptr},
        {"fast", 200us, quarn::log::Level::Warn, nullptr},
        {"slow with warnings off", 5ms, quarn::log::Level::Error, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteppingClock clock(c.pass);
        // In the air above the floor: after the movement step the feet are
        // at 3 - 1.079375 * dt.
        PlayerState s = falling_at({1.0f, 3.0f, -3.0f}, -1.0f);
        quarn::log::Capture logs;
        quarn::log::set_level(c.level);
        game::simulate::execute_player_simulation_tick(s, {}, fixture_map().graph(), 1.0f, false, 1.0f, {}, clock);
        // The threshold reaches beyond this test, so it goes back before the first assertion that
        // could leave the loop body early.
        quarn::log::set_level(quarn::log::Level::Info);
        std::vector<quarn::log::Record> slow;
        // Other records may be captured as well, so the count below looks only at lines with this
        // prefix.
        for (const auto& r : logs.records())
            if (r.message.starts_with("[SLOW_RESOLVE]")) slow.push_back(r);
        if (!c.log) {
            EXPECT_TRUE(slow.empty());
            continue;
        }
        ASSERT_EQ(slow.size(), 1u);
        EXPECT_EQ(c.log, slow[0].message);
        EXPECT_EQ("game::scene_util", slow[0].target);
        EXPECT_EQ(quarn::log::Level::Warn, slow[0].level);
    }
}

}  // namespace movement_test
