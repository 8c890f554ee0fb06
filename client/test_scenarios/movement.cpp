/*
 * Builds scripted input runs for player movement: each scenario is a list of key and mouse frames
 * plus the assertions its run has to meet. Small builders make single frames, cat, times and first
 * join them into longer scripts, and scenario() packs the result with a map and an optional role.
 * Nothing is simulated here and no state is shared, so the functions can be called in any order.
 * Durations are in ticks, 192 to the second (960 ticks are the 5 s of boost_walker). Many scripts
 * are tuned to walking distances and flight times, so a change to a map, the run speed or the jump
 * can call for new tick counts.
 */
#include "client/test_scenarios/movement.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace client::test_scenarios::movement {
namespace {

using test_input::InputFrame;
namespace check = test_input::assertion;

// The default map of scenario(). Scenarios that name no map depend on its spawn, walls, corner and
// low ceiling for their frame lengths.
constexpr const char* DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";
// Shared by boost_walker and boost_pedestal, which have to meet on the same map.
constexpr const char* NETCODE = "data/maps/_tests/test_netcode/map.glb";
constexpr const char* STAIRS = "data/maps/_tests/stairs_climb/map_baked.glb";
constexpr const char* STEP_0375 = "data/maps/_tests/test_step_0375/map.glb";

// Start-up refuses a scripted run shorter than this.
constexpr std::uint32_t MIN_RUN_TICKS = 1920;

// Thresholds are the run speed (6.0) times a factor, rounded once in single
// precision; the stored values are written out so that their bits are fixed.
constexpr float NINETY_PERCENT_RUN = 5.3999996f;  // 0.9 x 6.0
// Both multiples serve as floor and as ceiling: bhop_direction_change must exceed 1.2 times the
// run speed while jump_requires_release must stay under it, and bhop_speed_cap and
// jump_prebuffer_too_early do the same with 1.3.
constexpr float RUN_TIMES_1_2 = 7.2000003f;
constexpr float RUN_TIMES_1_3 = 7.7999997f;

// The keys a frame holds.
enum Keys : unsigned {
    // Each key is one bit, so keys combine with |: FORWARD | JUMP is 1 + 16 = 17. The enum is
    // unscoped on purpose of use, since hold() takes the combination as a plain unsigned.
    NONE = 0,
    FORWARD = 1u << 0,
    BACKWARD = 1u << 1,
    LEFT = 1u << 2,
    RIGHT = 1u << 3,
    JUMP = 1u << 4,
    CROUCH = 1u << 5,
    WALK = 1u << 6,
};

// The base of the other frame builders. The look value applies on every tick of the frame, so the
// total turn is look times ticks. Two neighbouring frames with the same key make one continuous
// press, because nothing is released between them.
InputFrame hold(unsigned keys, std::uint32_t ticks, glm::vec2 look = glm::vec2(0.0f)) {
    InputFrame f;
    f.duration_ticks = ticks;
    f.input.forward = keys & FORWARD;
    f.input.backward = keys & BACKWARD;
    f.input.left = keys & LEFT;
    f.input.right = keys & RIGHT;
    f.input.jump = keys & JUMP;
    f.input.crouch = keys & CROUCH;
    f.input.walk = keys & WALK;
    f.input.mouse_delta = look;
    return f;
}

// Releases all keys and keeps the view still. Besides waiting, such a gap ends a jump or crouch
// press so that the next one counts as new.
InputFrame idle(std::uint32_t ticks) { return hold(NONE, ticks); }

// Horizontal turn only. With look_x 0.8 over 133 ticks the view moves 106.4 mouse units in total.
InputFrame turning(unsigned keys, float look_x, std::uint32_t ticks) { return hold(keys, ticks, {look_x, 0.0f}); }

// Marks a copy of the frame to wait for the playing phase. Put it ahead of the first movement that
// must not be spent during the buy phase; the frames after it follow in order.
InputFrame once_playing(InputFrame f) {
    f.wait_for_playing_phase = true;
    return f;
}

// Requests one shop slot with no movement key held, for the whole length of the frame.
InputFrame buy(std::uint8_t slot, std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.input.buy_weapon = slot;
    return f;
}

using Frames = std::vector<InputFrame>;

// Joins the parts in the order given. An empty part adds nothing.
Frames cat(std::initializer_list<Frames> parts) {
    Frames out;
    for (const Frames& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Repeats a group n times back to back; zero or less gives an empty list. If the group ends and
// begins with the same key, the two presses merge at the seam.
Frames times(int n, const Frames& group) {
    Frames out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), group.begin(), group.end());
    return out;
}

// Keeps the first n frames of its own copy. n must not exceed the group's size, since resize would
// then append default frames; callers take 5 or 2 of the 6 frames of sway_hops.
Frames first(Frames group, std::size_t n) {
    group.resize(n);
    return group;
}

// One hop cycle of the bunny-hop chains: the view sways `look` per tick one
// way while running, a fresh 18-tick press, the sway back, another press.
Frames sway_hops(float look) {
    // One cycle lasts 302 ticks: twice 133 + 9 + 9. The two sways cancel, so the view ends where
    // it began and chained cycles keep their heading. The press is split into two frames of 9 so
    // that first() can cut a chain halfway through it.
    return {turning(FORWARD, look, 133), hold(FORWARD | JUMP, 9), hold(FORWARD | JUMP, 9),
            turning(FORWARD, -look, 133), hold(FORWARD | JUMP, 9), hold(FORWARD | JUMP, 9)};
}

// A paired run must not be refused: a last frame of `keys` makes up the
// minimum when the script falls short of it.
Frames filled_to_minimum(Frames frames, unsigned keys) {
    std::uint32_t ticks = 0;
    for (const InputFrame& f : frames) ticks += f.duration_ticks;
    // Compare before subtracting: the ticks are unsigned and a longer script would wrap.
    // player_collision_fast has 2380 ticks and gets no filler, while player_collision_slow has
    // 1171 and gets 749.
    if (ticks < MIN_RUN_TICKS) frames.push_back(hold(keys, MIN_RUN_TICKS - ticks));
    return frames;
}

// Packs the parts into a TestScenario. The map falls back to DETERMINISTIC and the role stays
// empty unless given; paired runs pass both explicitly, so that the two sides share a map and take
// different roles.
TestScenario scenario(std::string name, std::string description, Frames frames, std::vector<TestAssertion> assertions,
                      std::string map = DETERMINISTIC, std::optional<TestRole> role = std::nullopt) {
    TestScenario s;
    s.name = std::move(name);
    s.description = std::move(description);
    s.frames = std::move(frames);
    s.assertions = std::move(assertions);
    s.role = role;
    s.map = std::move(map);
    return s;
}

// Hold one direction long enough to reach the run speed, then let go.
TestScenario run_one_way(std::string name, std::string description, unsigned keys) {
    // 441 ticks are about 2.3 s of running, followed by 0.75 s of release. The speed floor has to
    // be met while the key is down, since the player slows in the tail.
    return scenario(std::move(name), std::move(description), {hold(keys, 441), idle(144)},
                    {check::MinSpeed{NINETY_PERCENT_RUN}});
}

}  // namespace

// Twelve frames, 96 + 11 x 19 = 305 ticks. The grenade slots rotate, and an idle frame precedes
// the last flashbang, so no two neighbouring frames ask for the same slot. There is no wait for
// the playing phase in here: callers append a once_playing frame before they start to run.
std::vector<InputFrame> heavy_loadout_buy_frames() {
    constexpr std::uint8_t SNIPER = 5, FLASHBANG = 7, SMOKE = 8, HE = 10;
    return {idle(96),          buy(SNIPER, 19), buy(FLASHBANG, 19), buy(HE, 19),
            buy(SMOKE, 19),    buy(FLASHBANG, 19), buy(HE, 19),     buy(SMOKE, 19),
            buy(FLASHBANG, 19), buy(HE, 19),     idle(19),          buy(FLASHBANG, 19)};
}

// Opens the menu, buys one slot, closes the menu, and only then waits for the playing phase, turns
// and walks. The order matters: the purchase belongs before the playing phase and the walk after
// it. The caller continues from the spot reached after 172 ticks forward.
std::vector<InputFrame> ramp_setup_frames(std::uint8_t buy_slot) {
    InputFrame open = idle(19);
    // The same frame is used twice in the list below; the second toggle undoes the first, so the
    // menu is no longer open when the walk begins.
    open.input.toggle_buy_menu = true;
    InputFrame wait = idle(19);
    wait.wait_for_playing_phase = true;
    InputFrame turn = idle(96);
    // 96 ticks of 16.35 add up to 1569.6 mouse units, almost the amount boost_walker turns in a
    // single tick, in the opposite direction.
    turn.input.mouse_delta = {16.35f, 0.0f};
    InputFrame walk = idle(172);
    walk.input.forward = true;
    return {idle(96), open, buy(buy_slot, 19), open, wait, turn, walk};
}

// Walking, speed limits and friction.

TestScenario walk_forward() {
    return run_one_way("walk_forward", "Forward movement reaches MOVE_SPEED", FORWARD);
}

TestScenario walk_backward() {
    return run_one_way("walk_backward", "Backward movement reaches correct speed", BACKWARD);
}

TestScenario strafe_left() { return run_one_way("strafe_left", "Pure left strafe reaches move speed", LEFT); }

TestScenario strafe_right() { return run_one_way("strafe_right", "Pure right strafe reaches move speed", RIGHT); }

TestScenario movement_basic() {
    // The idle gaps of 24 ticks let one direction slow down before the opposite or sideways key
    // takes over.
    return scenario("movement_basic", "Basic WASD movement works correctly",
                    {hold(FORWARD, 96), idle(24), hold(BACKWARD, 96), idle(24), hold(LEFT, 96), idle(24),
                     hold(RIGHT, 96), idle(24)},
                    {check::MinSpeed{NINETY_PERCENT_RUN}});
}

TestScenario diagonal_no_speedboost() {
    // Without normalizing, two keys at once would give 6.0 x 1.414, about 8.5, well over the
    // ceiling of 6.6. The floor of 5.4 also catches a diagonal that is slowed too much.
    return scenario("diagonal_no_speedboost", "Diagonal movement normalized - no speed boost beyond MOVE_SPEED",
                    {hold(FORWARD | RIGHT, 441), idle(144)},
                    {check::MinSpeed{NINETY_PERCENT_RUN}, check::MaxSpeedBelow{6.6000004f}});  // 1.1 x 6.0
}

TestScenario walk_speed_cap() {
    // The walk's wish speed at spawn is 2.65 m/s (weight factor included):
    // the last sample is judged against it, not against a window above it.
    return scenario("walk_speed_cap", "Holding walk caps ground speed at ~WALK_SPEED, well below MOVE_SPEED",
                    {once_playing(idle(19)), hold(FORWARD | WALK, 384)},
                    {check::MaxSpeedBelow{5.2f}, check::FinalSpeed{2.65f, 0.5f}});
}

TestScenario crouch_speed_limit() {
    // 0.9 and 1.2 times the crouch speed 1.85.
    return scenario("crouch_speed_limit", "Crouching limits max speed to CROUCH_SPEED (3.5)",
                    {hold(FORWARD | CROUCH, 441), idle(144)}, {check::MinSpeed{1.665f}, check::MaxSpeedBelow{2.22f}});
}

TestScenario friction_deceleration() {
    // 1.5 s of running, then 3 s without input. The last sample may be at most 0.5 from zero.
    return scenario("friction_deceleration", "Player decelerates to stop when releasing movement keys",
                    {hold(FORWARD, 288), idle(576)}, {check::FinalSpeed{0.0f, 0.5f}});
}

TestScenario weight_walk_slowdown() {
    // Loaded weight factor 0.8064: 0.9 x 6.0 x 0.8064 and 6.0 x (0.8064 + 0.1).
    return scenario("weight_walk_slowdown",
                    "A 12.3 kg loadout (sniper+shotgun+4 nades) caps run speed at weight_speed_multiplier x "
                    "MOVE_SPEED on both client and server (NoReconcileSnaps = prediction parity).",
                    cat({{idle(1152)}, heavy_loadout_buy_frames(),
                         {once_playing(idle(19)), idle(57), hold(FORWARD, 480)}}),
                    {check::Connected{}, check::IsAlive{}, check::MinSpeed{4.35456f},
                     check::MaxSpeedBelow{5.4384003f}, check::NoReconcileSnaps{}});
}

// Collisions, steps, ramps and boosts.

TestScenario step_up_0375() {
    // 0.375 m at 75 % of the margin means a step limit of 0.5 m. The long idle tail lets the
    // player settle and brings the run to 2016 ticks, above MIN_RUN_TICKS.
    return scenario("step_up_0375",
                    "Walk into a 0.375 m step on test_step_0375.glb. Asserts the player ended up on top — proves "
                    "resolve_player_collision auto-step works at 75 % of STEP_HEIGHT margin.",
                    {once_playing(idle(96)), hold(FORWARD, 576), idle(1344)},
                    {check::AtPosition{{3.0f, 0.375f, 0.0f}, 3.0f}}, STEP_0375);
}

TestScenario stairs_climb() {
    // The way back is longer than the way up, 960 ticks against 672, so that the player gets past
    // the lowest tread and onto the floor. The limit on speed reversals catches a player who jerks
    // back and forth on the treads even when the end position is right.
    return scenario("stairs_climb",
                    "Walk up a 6-step staircase and back down. Asserts the player returns to the bottom floor — "
                    "proves step-up AND step-down both work on treads narrower than the foot disk.",
                    {once_playing(idle(96)), hold(FORWARD, 672), idle(192), hold(BACKWARD, 960), idle(384)},
                    {check::AtPosition{{-12.0f, 0.0f, 0.0f}, 6.0f}, check::MaxSpeedReversalsPerSec{5.0f}}, STAIRS);
}

TestScenario corner_wedge() {
    // The first two frames hold the same keys and act as one push of 1920 ticks into the corner.
    // The idle tail then shows whether the player stays grounded there. The reversal and
    // frame-time limits are there for jitter, which the end position alone would not show.
    return scenario("corner_wedge",
                    "Diagonal walk into a free-standing inside corner resolves cleanly: no collision damage, player "
                    "stays grounded, ends wedged at the expected position (regression guard for the corner "
                    "microstutter bug).",
                    {hold(BACKWARD | RIGHT, 1536), hold(BACKWARD | RIGHT, 384), idle(192)},
                    {check::IsAlive{}, check::HealthAt{100.0f, 1.0f}, check::IsGrounded{},
                     check::AtPosition{{-34.58f, 0.0f, -0.42f}, 2.0f}, check::MaxSpeedReversalsPerSec{5.0f},
                     check::MaxFrameTimeSpike{6.0f}});
}

TestScenario corner_turn_jitter() {
    Frames frames{hold(BACKWARD | RIGHT, 1536)};
    // 62 sweeps of 7 ticks, each 105 mouse units one way and then the other. The count is even, so
    // the view ends at its starting heading, and the keys stay down so that contact with the walls
    // never stops.
    for (int i = 0; i < 62; ++i) frames.push_back(turning(BACKWARD | RIGHT, i % 2 == 0 ? 15.0f : -15.0f, 7));
    frames.push_back(idle(192));
    return scenario("corner_turn_jitter",
                    "Wedge into an inside corner and sweep the aim continuously (moving wish_dir basis vs fixed "
                    "wall normal). Repro for 'movement jitters when I turn around corners' — the sustained-turn "
                    "case the single-nudge corner tests don't cover.",
                    std::move(frames),
                    {check::IsAlive{}, check::HealthAt{100.0f, 1.0f}, check::IsGrounded{},
                     check::MaxSpeedReversalsPerSec{5.0f}});
}

TestScenario wall_graze_speed() {
    // Forward is never released: 13 s bring the player to the wall and keep the pressure on, one
    // tick turns the view by 100 units, and 5 s follow along the wall. The ceiling is only 2 %
    // above the run speed, so even a small gain from sliding fails.
    return scenario("wall_graze_speed",
                    "Pressing W into a wall while drifting yaw slightly must not let along-wall speed exceed "
                    "MOVE_SPEED.",
                    {hold(FORWARD, 2496), turning(FORWARD, 100.0f, 1), hold(FORWARD, 960)},
                    {check::MaxSpeedBelow{6.12f}, check::MaxSpeedReversalsPerSec{5.0f}});  // 1.02 x 6.0
}

TestScenario ceiling_collision() {
    // The turn of 96 x -8.2 = -787.2 units and the walk of 3 s put the player under the low
    // ceiling; both depend on the spawn and the map. Each of the three jumps is released for 134
    // ticks, because a held jump does not start another.
    return scenario("ceiling_collision", "Jumping under low ceiling bumps head — player Y stays clamped",
                    cat({{turning(NONE, -8.2f, 96), hold(FORWARD, 576)}, times(3, {hold(JUMP, 24), idle(134)})}),
                    {check::MaxHeightBelow{0.6f}});
}

TestScenario surf_ramp() {
    // The four strafe frames are alike and act as one strafe of 192 ticks with a slow turn. The
    // floor is the run speed itself, so plain running up to the ramp does not clear it by a
    // margin.
    return scenario("surf_ramp", "Surfing on angled surfaces accelerates player",
                    cat({{hold(FORWARD, 96), hold(FORWARD | JUMP, 24)}, times(4, {turning(LEFT, 0.03f, 48)}),
                         {hold(FORWARD | JUMP, 24), idle(96)}}),
                    {check::MinSpeed{6.0f}});
}

TestScenario boost_walker() {
    // The whole turn happens in one tick before the walk, so no distance is travelled on the wrong
    // heading. Unblocked, 5 s at 6.0 m/s would cover 30 m against the limit of 5. The final idle
    // lifts the run from 980 to 1940 ticks, above the minimum for a paired run.
    return scenario("boost_walker",
                    "Walks straight forward into the stationary `boost_pedestal` for 5 s. Without player-vs-player "
                    "capsule collision the walker travels ~30 m past the teammate; with collision they stop within "
                    "a few metres of spawn. Hard regression guard for `CharacterInstance`'s capsule body.",
                    {once_playing(idle(19)), turning(NONE, -1570.7963f, 1), hold(FORWARD, 960), idle(960)},
                    {check::Connected{}, check::IsAlive{}, check::MaxHorizontalDistanceTraveled{5.0f}}, NETCODE,
                    TestRole::Shooter);
}

TestScenario boost_pedestal() {
    // Stands still for 2131 ticks, longer than the walker's 1940, so that the obstacle outlasts
    // the walk. Both sides wait for the playing phase, which lines up their starts.
    return scenario("boost_pedestal",
                    "Stationary teammate that the paired `boost_walker` walks into. Asserts only "
                    "Connected/IsAlive — the regression bar lives on the walker's distance metric.",
                    {once_playing(idle(19)), idle(2112)}, {check::Connected{}, check::IsAlive{}}, NETCODE,
                    TestRole::Target);
}

TestScenario player_collision_fast() {
    Frames frames{once_playing(idle(19)), hold(FORWARD, 96)};
    // Each round ends with a 9-tick press and the next begins with one, so they merge into the
    // same 18-tick press as in sway_hops. The alternating sway keeps the heading roughly towards
    // the other player.
    for (int i = 0; i < 15; ++i) {
        frames.push_back(hold(FORWARD | JUMP, 9));
        frames.push_back(turning(FORWARD, i % 2 == 0 ? 0.8f : -0.8f, 133));
        frames.push_back(hold(FORWARD | JUMP, 9));
    }
    // The whole script is 19 + 96 + 15 x 151 = 2380 ticks, so the filler is not needed unless it
    // is shortened. SpeedAboveBase makes sure the hops really gained speed, without which this
    // side would not be the fast one.
    return scenario("player_collision_fast", "Fast player collides with slow player (takes less damage)",
                    filled_to_minimum(std::move(frames), FORWARD),
                    {check::Connected{}, check::SpeedAboveBase{}, check::TookPlayerCollisionDamage{}},
                    DETERMINISTIC, TestRole::Shooter);
}

TestScenario player_collision_slow() {
    // Plain walking with no hops keeps this side at normal speed. The filler of 749 ticks holds no
    // key, so the player stands still once the approach is over.
    return scenario("player_collision_slow", "Slow player walks towards fast player (takes more damage)",
                    filled_to_minimum({once_playing(idle(19)), hold(FORWARD, 1152)}, NONE),
                    {check::Connected{}, check::TookPlayerCollisionDamage{}, check::MinPlayerCollisionDamage{15.0f}},
                    DETERMINISTIC, TestRole::Target);
}

TestScenario four_player_join_walker() {
    // Three remote players are the four of the test less the walker itself, so the check fails if
    // one of the others is not seen.
    return scenario("four_player_join_walker", "Walker for 4-player join test, moves around",
                    {idle(192), hold(FORWARD, 384), hold(LEFT, 192), hold(FORWARD, 384), idle(384)},
                    {check::Connected{}, check::RemotePlayersObserved{3}});
}

// Jumping and bunny hopping.

TestScenario basic_jump() {
    // A tap of 24 ticks, then 2 s without input, which leaves time to land before the grounded
    // check.
    return scenario("basic_jump", "Jump launches player up and returns to ground", {idle(96), hold(JUMP, 24), idle(384)},
                    {check::IsGrounded{}, check::Connected{}});
}

TestScenario gravity_fall() {
    // The input and checks match basic_jump, so a change in jump timing concerns both.
    return scenario("gravity_fall", "Gravity accelerates player downward during fall",
                    {idle(96), hold(JUMP, 24), idle(384)}, {check::IsGrounded{}, check::Connected{}});
}

TestScenario jump_preserves_momentum() {
    // The floor of 4.8 is 0.8 times the run speed. Forward stays down through the take-off and the
    // landing.
    return scenario("jump_preserves_momentum", "Horizontal velocity is preserved through jump",
                    {hold(FORWARD, 192), hold(FORWARD | JUMP, 24), hold(FORWARD, 192), idle(96)},
                    {check::MinSpeed{4.8f}});
}

TestScenario crouch_jump() {
    // Crouch is pressed together with jump and held for another 96 ticks, so the duck covers the
    // flight. The long idle brings the run to 1958 ticks.
    return scenario("crouch_jump", "Jump while crouching",
                    {once_playing(idle(19)), hold(FORWARD, 96), hold(FORWARD | JUMP | CROUCH, 19),
                     hold(FORWARD | CROUCH, 96), idle(1728)},
                    {check::Connected{}, check::MinSpeed{3.0f}});
}

TestScenario strafe_air() {
    // The strafe key and the sign of the turn change together: left goes with negative look, right
    // with positive. Forward is up during the strafes, so the sideways key alone steers in the
    // air.
    return scenario("strafe_air", "Air strafing allows direction control in air",
                    {hold(FORWARD, 96), hold(FORWARD | JUMP, 24), turning(LEFT, -0.02f, 48), turning(RIGHT, 0.02f, 48),
                     turning(LEFT, -0.02f, 48), idle(48), hold(FORWARD | JUMP, 24), turning(RIGHT, 0.02f, 72),
                     turning(LEFT, -0.02f, 72), idle(48)},
                    {check::MinSpeed{3.0f}});
}

TestScenario bhop_direction_change() {
    // Three straight hops build speed before three turning ones. Jump is let go for 142 ticks in
    // each round, which makes the next press a new one.
    return scenario("bhop_direction_change", "Bhop while changing direction",
                    cat({{once_playing(idle(19))}, times(3, {hold(FORWARD | JUMP, 133), hold(FORWARD, 142)}),
                         times(3, {turning(FORWARD | LEFT | JUMP, -50.0f, 133), turning(FORWARD | LEFT, -50.0f, 142)}),
                         {idle(96)}}),
                    {check::Connected{}, check::MinSpeed{RUN_TIMES_1_2}});
}

TestScenario jump_requires_release() {
    // One press of 902 ticks, about 4.7 s, is far longer than a single flight. If holding the key
    // were enough to hop again, the chain would push the speed past the ceiling.
    return scenario("jump_requires_release", "Holding jump in air prevents next jump (must release)",
                    {hold(FORWARD | JUMP, 902), idle(192)}, {check::IsGrounded{}, check::MaxSpeedBelow{RUN_TIMES_1_2}});
}

TestScenario jump_prebuffer_too_early() {
    // The three jump frames form one press of 297 ticks. It is never renewed before the landing,
    // so it must not count as a buffered jump.
    return scenario("jump_prebuffer_too_early", "Jump held too early doesn't trigger bhop (must release)",
                    {idle(96), hold(FORWARD, 96), hold(FORWARD | JUMP, 9), hold(FORWARD | JUMP, 96),
                     hold(FORWARD | JUMP, 192), idle(96)},
                    {check::MaxSpeedBelow{RUN_TIMES_1_3}});
}

TestScenario coyote_jump_expired() {
    // The single press lasts 3 s and so spans the landing. The ceiling of 7.5 is 1.25 times the
    // run speed.
    return scenario("coyote_jump_expired", "Holding jump prevents coyote time bhop bonus",
                    {idle(96), hold(FORWARD, 96), hold(FORWARD | JUMP, 576), idle(96)},
                    {check::IsGrounded{}, check::MaxSpeedBelow{7.5f}});
}

TestScenario coyote_jump_success() {
    // The second press comes 9 + 133 = 142 ticks after the first, about 0.74 s, and has to fall
    // into the landing window. Changing the jump height or gravity moves the landing and calls for
    // a new gap.
    return scenario("coyote_jump_success", "Jump within coyote time window after landing triggers bhop",
                    cat({{idle(96), hold(FORWARD, 96)}, times(2, {hold(FORWARD | JUMP, 9), hold(FORWARD, 133)}),
                         {idle(96)}}),
                    {check::IsGrounded{}, check::IsAlive{}, check::SpeedAboveBase{}});
}

TestScenario jump_prebuffer_success() {
    // The second press starts 77 ticks after the first, 65 ticks sooner than in
    // coyote_jump_success; the later ones keep the 142-tick rhythm. Jump is up between them, so
    // each is a new press.
    return scenario("jump_prebuffer_success", "Jump pressed before landing buffers and triggers bhop",
                    cat({{idle(96), hold(FORWARD, 96), hold(FORWARD | JUMP, 9), hold(FORWARD, 57), hold(FORWARD, 11)},
                         times(4, {hold(FORWARD | JUMP, 9), hold(FORWARD, 133)}),
                         {hold(FORWARD | JUMP, 9), idle(96)}}),
                    {check::SpeedAboveBase{}});
}

TestScenario bhop_forward() {
    // Nine presses in all: the opening one, six from the full cycles and two from the cut one.
    // Dropping the sixth frame halves the last press, and the run ends with 48 ticks of plain
    // running at 1928 ticks.
    return scenario("bhop_forward", "Bunny hop preserves and builds speed beyond base movement",
                    cat({{idle(576), hold(FORWARD, 96), hold(FORWARD | JUMP, 9)}, times(3, sway_hops(0.8f)),
                         first(sway_hops(0.8f), 5), {hold(FORWARD, 48)}}),
                    {check::SpeedAboveBase{}});
}

TestScenario bhop_speed_cap() {
    // The same chain as bhop_forward but with sixteen presses, so that the gain can add up to the
    // floor of 1.3 times the run speed.
    return scenario("bhop_speed_cap", "Bhop speed is uncapped (no 1.5x ceiling)",
                    cat({{idle(576), hold(FORWARD, 96), hold(FORWARD | JUMP, 9)}, times(7, sway_hops(0.8f)),
                         first(sway_hops(0.8f), 2), {idle(96)}}),
                    {check::SpeedAboveBase{}, check::MinSpeed{RUN_TIMES_1_3}});
}

TestScenario bhop_chain_reset() {
    // After the last hop forward stays down for 192 ticks, enough to land and run without jumping.
    // The end speed must lie between 4.0 and 8.0, so the run must not end in an idle frame, which
    // would drop it below the lower bound.
    return scenario("bhop_chain_reset", "Staying grounded too long resets bhop bonus",
                    cat({{hold(FORWARD, 96), hold(FORWARD | JUMP, 9)}, sway_hops(0.4f), first(sway_hops(0.4f), 5),
                         {hold(FORWARD, 96), hold(FORWARD, 96)}}),
                    {check::FinalSpeed{6.0f, 2.0f}});
}

TestScenario bhop_into_wall() {
    // The hops build speed first, then 4 s of forward carry the player into the wall. The negative
    // look sways the other way first, which shifts the path compared with the other chains.
    return scenario("bhop_into_wall", "High-speed collision with wall causes impact damage",
                    cat({{hold(FORWARD, 96), hold(FORWARD | JUMP, 9)}, times(2, sway_hops(-0.3f)),
                         first(sway_hops(-0.3f), 5), {hold(FORWARD, 768), idle(288)}}),
                    {check::TookCollisionDamage{}});
}

TestScenario weight_bhop_window_shrinks() {
    // 1.25 x the loaded ground maximum 4.8384.
    return scenario("weight_bhop_window_shrinks",
                    "Carried weight shrinks the bhop windows: an ~85 ms post-land jump tap (inside the unweighted "
                    "100 ms window) no longer bhops under a 12.3 kg loadout, so no speed survives the landings.",
                    cat({heavy_loadout_buy_frames(), {once_playing(idle(19)), idle(57), hold(FORWARD, 153)},
                         times(3, {hold(FORWARD | JUMP, 9), turning(FORWARD, 0.3f, 158), hold(FORWARD | JUMP, 9),
                                   turning(FORWARD, -0.3f, 158)}),
                         {hold(FORWARD, 96), idle(480)}}),
                    {check::Connected{}, check::IsAlive{}, check::MaxSpeedBelow{6.048f}, check::NoReconcileSnaps{}});
}

// Ducking.

TestScenario duck_down_responsive() {
    return scenario("duck_down_responsive",
                    "Crouch-down is responsive: <=150ms of holding crouch must put you fully into the duck.",
                    {once_playing(idle(19)), hold(CROUCH, 28)}, {check::IsCrouching{}});
}

TestScenario duck_commit_holds() {
    return scenario("duck_commit_holds",
                    "200ms after releasing crouch you are still crouched (DUCK_UP_TIME=450ms commitment).",
                    {once_playing(idle(19)), hold(CROUCH, 76), idle(19)}, {check::IsCrouching{}});
}

TestScenario duck_fully_uncrouches() {
    return scenario("duck_fully_uncrouches", "After 600ms of idle post-crouch, player is fully standing again.",
                    {once_playing(idle(19)), hold(CROUCH, 38), idle(115), idle(1824)}, {check::NotCrouching{}});
}

TestScenario duck_spam_cant_pop_up() {
    return scenario("duck_spam_cant_pop_up",
                    "After duck-spam, a brief release still leaves you crouched — no hitbox pop-up.",
                    cat({{once_playing(idle(19))}, times(12, {hold(CROUCH, 7), idle(7)}), {idle(19)}}),
                    {check::IsCrouching{}});
}

}  // namespace client::test_scenarios::movement
