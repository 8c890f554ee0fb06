// The movement scripts replayed through the shared movement step on a flat
// floor, with their phase waits already met and each purchase granted on the
// tick it is asked for: what every script does to the player, figure by
// figure, whether or not start-up would run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "client/test_scenarios/movement.hpp"
#include "engine/core/clock.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "game/simulate.hpp"
#include "game/weapon/buy_codes.hpp"
#include "game/weapon/inventory.hpp"
#include "server/clients.hpp"

namespace scenario_movement_replay_test {

using client::test_input::InputFrame;
using game::PlayerInput;
using game::PlayerState;
namespace movement = client::test_scenarios::movement;

// Radians per look unit while a scenario runs.
constexpr float LOOK_SENSITIVITY = 0.002f;
// 6.0 m/s times the spawn load's factor (knife and pistol, 1.1 kg).
constexpr float SPAWN_RUN_SPEED = 5.988f;

// A static slab whose top is the plane y = 0, wider than any script runs;
// the cases share it for the whole process.
const quarn::Graph& flat_floor() {
    // The initialiser runs once, on the first call. The scene is allocated on the heap and not
    // deleted, so the returned graph reference stays valid for every later case and no destructor
    // runs at exit.
    static const quarn::Scene* scene = [] {
        auto* s = new quarn::Scene(quarn::Scene::create());
        const quarn::Transform at = quarn::TransformBuilder().with_local_position({0.0f, -1.0f, 0.0f}).build();
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("Floor").with_local_transform(at))
                              .with_body_type(quarn::RigidBodyType::Static)
                              .build(s->graph);
        // The cuboid is given by half extents: the body sits at y = -1 and the shape reaches 1 up
        // from there, which puts the top at y = 0. Changing either number alone moves the floor
        // away from the spawn at the origin.
        const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("FloorCollider"))
                                  .with_shape(quarn::CuboidShape{{500.0f, 1.0f, 500.0f}})
                                  .build(s->graph);
        s->graph.link_nodes(collider, body);
        // The one update comes after the collider is linked to its body, and before the graph is
        // handed to the simulation.
        s->update(quarn::GraphUpdateSwitches{});
        return s;
    }();
    return scene->graph;
}

// Time stands still, so the collision pass never calls a tick slow.
class StillClock final : public quarn::Clock {
public:
    // Each call returns the same default instant, so the difference between two readings is zero
    // however long a tick really takes.
    quarn::Instant now() override { return {}; }
    void sleep_for(std::chrono::nanoseconds) override {}
};

// The server's placement of a granted purchase.
void grant(game::weapon::WeaponInventory& inventory, std::uint8_t buy_slot) {
    using game::weapon::Weapon;
    using game::weapon::WeaponSlot;
    // A code that maps to no weapon leaves the inventory as it was. The caller has already counted
    // the request by then, so Replay::purchases counts requests and not items received.
    const auto kind = game::weapon::kind_of_buy_code(buy_slot);
    if (!kind) return;
    // A primary or a pistol replaces the one carried, while any other slot appends to the utility
    // list. Buying two primaries therefore leaves one, and buying two utility items leaves both.
    switch (game::weapon::slot_of(*kind)) {
        case WeaponSlot::Primary:
            inventory.primary = Weapon(*kind);
            break;
        case WeaponSlot::Pistol:
            inventory.pistol = Weapon(*kind);
            break;
        default:
            inventory.utility.emplace_back(*kind);
    }
}

// The record of one run, filled by replay() and then only read by the checks. The vector holds one
// state more than there were ticks, so index t means "after tick t" and t - 1 means "as tick t
// began".
struct Replay {
    // states[t] after tick t; states[0] the spawn, standing still at the origin
    // facing +z.
    std::vector<PlayerState> states;
    // Requests sent: a buy slot held on a tick that did not hold it before.
    int purchases = 0;
    // The load's speed factor at the end.
    float weight = 1.0f;

    int ticks() const { return int(states.size()) - 1; }
    // Only the horizontal part counts, so neither a jump nor a fall shows up as speed.
    float speed(int t) const { return std::hypot(states[t].velocity.x, states[t].velocity.z); }
    // Both ends are inclusive, and a negative `to` stands for the last tick. The default start of
    // 1 leaves out the spawn state.
    float max_speed(int from = 1, int to = -1) const {
        float m = 0.0f;
        for (int t = from; t <= (to < 0 ? ticks() : to); ++t) m = std::max(m, speed(t));
        return m;
    }
    // Ticks whose movement launched a jump.
    std::vector<int> takeoffs() const {
        std::vector<int> out;
        // A take-off is the tick on which the upward speed crosses 5, not each tick spent above
        // it, so the rise after a jump is not counted again. The loop starts at 1 because it reads
        // the state before.
        for (int t = 1; t <= ticks(); ++t)
            if (states[t].velocity.y > 5.0f && states[t - 1].velocity.y <= 5.0f) out.push_back(t);
        return out;
    }
    // The first tick after `t` that starts on the ground.
    int landing_after(int t) const {
        // The test reads the state before tick u, so the result is the first tick that can act
        // from the ground, one later than the tick that touched down. For a take-off on 97 the
        // state after 235 is grounded and the result is 236. Zero means no landing was recorded.
        for (int u = t + 1; u <= ticks(); ++u)
            if (states[u - 1].is_grounded) return u;
        return 0;
    }
    // The first tick from `from` on after which the predicate holds, or 0.
    int first(const std::function<bool(const PlayerState&)>& p, int from = 1) const {
        // Callers subtract a start tick from the result without testing for 0. A predicate that is
        // not met then gives a negative number, such as 0 - 288, which cannot match the positive
        // count expected.
        for (int t = from; t <= ticks(); ++t)
            if (p(states[t])) return t;
        return 0;
    }
};

// Runs the frames tick by tick, each from the state the previous one left, with a fresh inventory
// per call. Of a frame only the input and the duration are read.
Replay replay(const std::vector<InputFrame>& frames) {
    StillClock clock;
    game::weapon::WeaponInventory inventory = server::initial_loadout();
    std::optional<std::uint8_t> last_buy;
    Replay r;
    r.states.emplace_back();
    for (const InputFrame& frame : frames) {
        // A frame with a duration of 0 still runs for one tick.
        for (std::uint32_t i = 0; i < std::max<std::uint32_t>(frame.duration_ticks, 1); ++i) {
            const PlayerInput& input = frame.input;
            // A purchase is made on the change, not on the hold: a slot held for many ticks, even
            // across frames, is bought once. Going straight from one slot to another buys again,
            // while buying the same slot twice needs a tick in between without it.
            if (input.buy_weapon && input.buy_weapon != last_buy) {
                r.purchases += 1;
                // The grant comes before the movement step, so the new weight already slows the
                // player on the tick of the purchase.
                grant(inventory, *input.buy_weapon);
            }
            // Stored on ticks without a request too, as an empty value; that is what lets the same
            // slot be bought again later.
            last_buy = input.buy_weapon;
            // The step changes its state in place, so it works on a copy and the earlier entry
            // stays as recorded. A reference into the vector would also dangle once push_back
            // reallocates.
            PlayerState s = r.states.back();
            game::simulate::execute_player_simulation_tick(s, input, flat_floor(), LOOK_SENSITIVITY, false,
                                                           inventory.weight_speed_multiplier(), {}, clock);
            r.states.push_back(std::move(s));
        }
    }
    r.weight = inventory.weight_speed_multiplier();
    return r;
}

InputFrame keys(std::uint32_t ticks, bool forward, bool jump) {
    InputFrame f;
    f.duration_ticks = ticks;
    f.input.forward = forward;
    f.input.jump = jump;
    return f;
}

// A running take-off on tick 97 (after `prelude`), then no keys but one
// jump tap `tap` ticks after the take-off.
std::vector<InputFrame> tap_after_takeoff(std::uint32_t tap, std::vector<InputFrame> prelude = {}) {
    // A prelude shifts everything after it: behind the 305 ticks of the heavy loadout the take-off
    // falls on tick 402 instead of 97.
    std::vector<InputFrame> frames = std::move(prelude);
    frames.push_back(keys(96, true, false));
    frames.push_back(keys(1, true, true));
    // The idle frame fills the ticks between take-off and tap. With tap = 158 it covers 98 to 254
    // and the tap falls on 255. The value must be at least 2: at 1 the frame has length 0, which
    // replay() still runs for a tick, and at 0 the unsigned subtraction wraps round.
    frames.push_back(keys(tap - 1, false, false));
    frames.push_back(keys(1, false, true));
    // The tail is longer than LANDING, so the first landing is on record even when the tap comes
    // before it.
    frames.push_back(keys(200, false, false));
    return frames;
}

// For the take-off on tick 97 the landing tick is 236. A tap at LANDING - 20 falls on 216, which
// leaves 217 to 235, nineteen ticks, in the air.
constexpr int LANDING = 139;  // ticks from a level take-off to its landing tick

// The jump on the tap `tap` ticks after the take-off on `takeoff` is a
// bunny-hop step (a tenth of the friction) or an ordinary jump.
void expect_hop(const Replay& r, int takeoff, int tap, bool bunny_hop) {
    // This comes first because the speeds below are read at the second take-off: once the list
    // matches, that tick is known to lie inside the recording. A failed ASSERT leaves this
    // function only.
    ASSERT_EQ(r.takeoffs(), (std::vector<int>{takeoff, takeoff + tap}));
    ASSERT_EQ(r.landing_after(takeoff), takeoff + LANDING);
    const int t = takeoff + tap;
    ASSERT_GT(r.speed(t - 1), 1.0f) << "above the stop speed";
    // The share of speed that survives the jump tick. No direction key is held then, so friction
    // is what lowers it. Going from 3.00 to 2.98 keeps 0.993 and counts as a hop; going from 3.00
    // to 2.85 keeps 0.95 and counts as an ordinary jump. The gap between the two limits leaves
    // room for rounding.
    const float kept = r.speed(t) / r.speed(t - 1);
    if (bunny_hop)
        EXPECT_GT(kept, 0.99f);
    else
        EXPECT_LT(kept, 0.96f);
}

// The spawn load reaches the ground maximum on the sixth tick of holding.
void reaches_run_speed_on_sixth_tick(const Replay& r) {
    // The pair of checks pins the tick: still at least 0.1 short after five, at the maximum after
    // six.
    EXPECT_LT(r.speed(5), SPAWN_RUN_SPEED - 0.1f);
    EXPECT_NEAR(r.speed(6), SPAWN_RUN_SPEED, 1e-4f);
    EXPECT_NEAR(r.max_speed(), SPAWN_RUN_SPEED, 1e-4f) << "neither a diagonal nor a held key goes past it";
}

// The key held from the first tick through the landing gives one jump.
void one_jump(const Replay& r, int takeoff, int released) {
    // `released` is the last tick with the key still down, take-off + ticks held - 1: a press on
    // 193 held for 297 ticks gives 489.
    EXPECT_EQ(r.takeoffs(), std::vector<int>{takeoff});
    EXPECT_TRUE(r.states[released].is_grounded) << "on the ground when the key is let go";
    EXPECT_NEAR(r.max_speed(), SPAWN_RUN_SPEED, 1e-3f);
}

// is_crouching flips part way through the duck, while crouch_progress runs on to 1 or back to 0;
// the duck cases below measure the two separately.
auto crouched = [](const PlayerState& s) { return s.is_crouching; };
auto standing = [](const PlayerState& s) { return !s.is_crouching; };

// The frames are stored by value, so a row keeps them after the scenario they came from is gone.
// `check` takes either a named function or a lambda.
struct Case {
    const char* what;
    std::vector<InputFrame> frames;
    std::function<void(const Replay&)> check;
};

TEST(MovementScenarioReplay, FlatFloorFigures) {
    const Case cases[] = {
        {"walk_forward", movement::walk_forward().frames, reaches_run_speed_on_sixth_tick},
        {"walk_backward", movement::walk_backward().frames, reaches_run_speed_on_sixth_tick},
        {"strafe_left", movement::strafe_left().frames, reaches_run_speed_on_sixth_tick},
        {"strafe_right", movement::strafe_right().frames, reaches_run_speed_on_sixth_tick},
        {"diagonal_no_speedboost", movement::diagonal_no_speedboost().frames, reaches_run_speed_on_sixth_tick},
        {"movement_basic: each key in turn", movement::movement_basic().frames,
         [](const Replay& r) {
             // The first sample is at tick 96 and the others follow 120 ticks apart. Speed ignores
             // direction, so one figure fits all four keys.
             for (int end : {96, 216, 336, 456}) EXPECT_NEAR(r.speed(end), SPAWN_RUN_SPEED, 1e-4f) << end;
         }},
        {"walk_speed_cap: the walk speed", movement::walk_speed_cap().frames,
         [](const Replay& r) {
             EXPECT_NEAR(r.speed(r.ticks()), 2.6447f, 1e-4f);
             EXPECT_NEAR(r.max_speed(), 2.6447f, 1e-4f);
         }},
        {"crouch_speed_limit: the crouch speed from the first ticks", movement::crouch_speed_limit().frames,
         [](const Replay& r) {
             EXPECT_NEAR(r.speed(10), 1.8463f, 1e-4f) << "long before the duck completes, on the 24th";
             EXPECT_NEAR(r.max_speed(), 1.8463f, 1e-4f);
         }},
        {"friction_deceleration: a stop 63 ticks after release", movement::friction_deceleration().frames,
         [](const Replay& r) {
             const int release = 288;
             const auto still = [](const PlayerState& s) { return s.velocity.x == 0.0f && s.velocity.z == 0.0f; };
             // Tick 288 is the last one before friction acts alone, so the player must be still
             // after tick 351. The comparison with 0.0f is exact: a slow remaining drift would not
             // pass.
             EXPECT_EQ(r.first(still, release + 1) - release, 63);
             for (int t = release + 1; t <= r.ticks(); ++t) {
                 ASSERT_LE(r.speed(t), r.speed(t - 1)) << t;
                 ASSERT_GE(r.states[t].velocity.z, 0.0f) << "friction never reverses the velocity, tick " << t;
             }
             EXPECT_EQ(r.speed(r.ticks()), 0.0f);
         }},
        {"weight_walk_slowdown: ten purchases, the loaded run speed", movement::weight_walk_slowdown().frames,
         [](const Replay& r) {
             EXPECT_EQ(r.purchases, 10);
             // The factor and the speed belong together: 6.0 times 0.8064 is 4.8384. An item that
             // changes in weight moves both figures.
             EXPECT_NEAR(r.weight, 0.8064f, 1e-5f);
             EXPECT_NEAR(r.max_speed(), 4.8384f, 1e-4f);
             EXPECT_NEAR(r.speed(r.ticks()), 4.8384f, 1e-4f);
         }},
        {"basic_jump: landing on the 139th tick", movement::basic_jump().frames,
         [](const Replay& r) {
             ASSERT_EQ(r.takeoffs(), std::vector<int>{97});
             EXPECT_EQ(r.landing_after(97) - 97, LANDING);
             EXPECT_TRUE(r.states.back().is_grounded);
         }},
        {"jump_requires_release: 902 ticks held", movement::jump_requires_release().frames,
         [](const Replay& r) { one_jump(r, 1, 902); }},
        {"jump_prebuffer_too_early: 297 ticks held", movement::jump_prebuffer_too_early().frames,
         [](const Replay& r) { one_jump(r, 193, 489); }},
        {"coyote_jump_expired: 576 ticks held", movement::coyote_jump_expired().frames,
         [](const Replay& r) { one_jump(r, 193, 768); }},
        {"spawn load: a tap on the 19th tick after landing hops", tap_after_takeoff(LANDING + 19),
         [](const Replay& r) { expect_hop(r, 97, LANDING + 19, true); }},
        {"spawn load: a tap on the 20th tick after landing jumps", tap_after_takeoff(LANDING + 20),
         [](const Replay& r) { expect_hop(r, 97, LANDING + 20, false); }},
        {"heavy load: a tap on the 15th tick after landing hops",
         tap_after_takeoff(LANDING + 15, movement::heavy_loadout_buy_frames()),
         [](const Replay& r) { expect_hop(r, 305 + 97, LANDING + 15, true); }},
        {"heavy load: a tap on the 16th tick after landing jumps",
         tap_after_takeoff(LANDING + 16, movement::heavy_loadout_buy_frames()),
         [](const Replay& r) { expect_hop(r, 305 + 97, LANDING + 16, false); }},
        {"pre-buffer: a tap with 19 airborne ticks before the landing fires on it", tap_after_takeoff(LANDING - 20),
         [](const Replay& r) { EXPECT_EQ(r.takeoffs(), (std::vector<int>{97, 97 + LANDING})); }},
        {"pre-buffer: a tap with 20 airborne ticks before the landing does not", tap_after_takeoff(LANDING - 21),
         [](const Replay& r) { EXPECT_EQ(r.takeoffs(), std::vector<int>{97}); }},
        {"jump_prebuffer_success: the press 62 ticks early fires nothing", movement::jump_prebuffer_success().frames,
         [](const Replay& r) { EXPECT_EQ(r.takeoffs(), (std::vector<int>{193, 412, 554, 696, 838})); }},
        {"bhop_forward: nine take-offs past the base speed", movement::bhop_forward().frames,
         [](const Replay& r) {
             const std::vector<int> up = r.takeoffs();
             // The size is asserted first because the lines below index the list. The expected
             // take-offs are 673, 815 and then every 151 ticks up to 1872.
             ASSERT_EQ(up.size(), 9u);
             EXPECT_EQ(up[0], 673);
             EXPECT_EQ(up[1] - up[0], 142) << "the 3rd tick after landing";
             for (std::size_t i = 2; i < up.size(); ++i) EXPECT_EQ(up[i] - up[i - 1], 151) << "the 12th, hop " << i;
             EXPECT_GT(r.max_speed(), 6.0f);
         }},
        {"bhop_speed_cap: sixteen take-offs, short of 7.8", movement::bhop_speed_cap().frames,
         [](const Replay& r) {
             EXPECT_EQ(r.takeoffs().size(), 16u);
             EXPECT_GT(r.max_speed(), 6.0f);
             // The literal is the float just below 7.8f and the comparison is strict, so the top
             // speed has to stay under even that.
             EXPECT_LT(r.max_speed(), 7.7999997f);
         }},
        {"bhop_chain_reset: back at the ground maximum", movement::bhop_chain_reset().frames,
         [](const Replay& r) {
             EXPECT_EQ(r.takeoffs().size(), 5u);
             EXPECT_NEAR(r.speed(r.ticks()), SPAWN_RUN_SPEED, 1e-4f);
         }},
        {"duck_down_responsive: crouched on the 12th tick, full on the 24th", movement::duck_down_responsive().frames,
         [](const Replay& r) {
             // The duck is counted from tick 20, after 19 ticks of lead-in: crouched after tick 31
             // and fully down after tick 43.
             EXPECT_EQ(r.first(crouched) - 19, 12);
             EXPECT_EQ(r.first([](const PlayerState& s) { return s.crouch_progress >= 1.0f; }) - 19, 24);
             EXPECT_TRUE(r.states.back().is_crouching);
         }},
        {"duck_commit_holds: 19 released ticks keep the duck", movement::duck_commit_holds().frames,
         [](const Replay& r) {
             EXPECT_NEAR(r.states.back().crouch_progress, 0.780f, 1e-3f);
             EXPECT_TRUE(r.states.back().is_crouching);
         }},
        {"duck_fully_uncrouches: standing on the 44th released tick, upright on the 87th",
         movement::duck_fully_uncrouches().frames,
         [](const Replay& r) {
             const int released = 19 + 38;
             // The search has to start after the release on tick 57. The player also stands, with
             // a progress of 0, before the duck begins, so a search from tick 1 would stop there
             // at once. The expected ticks are 101 and 144.
             EXPECT_EQ(r.first(standing, released + 1) - released, 44);
             EXPECT_EQ(r.first([](const PlayerState& s) { return s.crouch_progress == 0.0f; }, released + 1) - released,
                       87);
         }},
        {"duck_spam_cant_pop_up: three flips, 0.699 at the end", movement::duck_spam_cant_pop_up().frames,
         [](const Replay& r) {
             // Each change of is_crouching is noted, counted from the end of the 19 lead-in ticks.
             // Starting from a standing spawn, the three flips are down, up and down again, so the
             // script ends crouched.
             std::vector<int> flips;
             for (int t = 1; t <= r.ticks(); ++t)
                 if (r.states[t].is_crouching != r.states[t - 1].is_crouching) flips.push_back(t - 19);
             EXPECT_EQ(flips, (std::vector<int>{21, 24, 30}));
             EXPECT_NEAR(r.states.back().crouch_progress, 0.699f, 1e-3f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own replay, and with it a new inventory and spawn; only the floor is
        // shared. A fatal failure inside a check ends that check, and the next case still runs.
        c.check(replay(c.frames));
    }
}

}  // namespace scenario_movement_replay_test
