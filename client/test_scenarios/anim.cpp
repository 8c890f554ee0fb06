/*
 * Builds scripted player inputs that show movement, stance and look, each bundled with a map, an
 * optional role and the checks that judge the run. Every scenario function lists its frames in
 * playing order and hands them to scenario(). Six of the scenarios form walker and observer pairs.
 * The two halves of a pair share no running state, so they line up by tick counts alone, and the
 * observer's script is the longer one. The pose pair also shares one table, which the walker turns
 * into look input and the observer checks against. Durations are in ticks, 192 to the second.
 */
#include "client/test_scenarios/anim.hpp"

#include "client/test_scenarios/frame_builders.hpp"

namespace client::test_scenarios::anim {
namespace {

using namespace frames;
namespace a = test_input::assertion;

// Pi over the 0.002 rad a look unit turns.
constexpr float HALF_TURN = 1570.7963f;
// Just under 1.8 s (345 / 192 = 1.797). The walker spends this once per pose, so raising it
// lengthens that script elevenfold, and the observer's fixed idle(5760) must still outlast the
// total.
constexpr std::uint32_t POSE_HOLD_TICKS = 345;

// Pitch in radians with down positive, the same sign as a look's y. The walker uses only
// differences between two results, so a move from Up to Down comes out as 2 rad.
float bucket_pitch(PitchBucket b) {
    switch (b) {
        case PitchBucket::Up: return -1.0f;
        case PitchBucket::Down: return 1.0f;
        case PitchBucket::Level: break;
    }
    // Level leaves the switch by its break and lands here, as would a value outside the enum, so
    // there is a result on every path.
    return 0.0f;
}

// Air-strafe turns alternate so the run weaves instead of circling.
float weave(int i) { return i % 2 == 0 ? 0.8f : -0.8f; }

}  // namespace

// The order matters, because the walker turns by the difference between neighbouring rows:
// inserting or moving a row changes the turns around it. Adding one also means changing the array
// size here and in the header.
const std::array<ExpectedPose, 11>& pose_matrix() {
    using enum PitchBucket;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for both callers.
    static const std::array<ExpectedPose, 11> poses{{
        {"stand_idle_front", false, Level, 0.0f, 18.0f},
        {"stand_look_up", false, Up, 0.0f, 18.0f},
        {"stand_look_down", false, Down, 0.0f, 18.0f},
        {"stand_turn_left45", false, Level, 45.0f, 20.0f},
        {"stand_turn_right45", false, Level, -45.0f, 20.0f},
        // Not a full 180: the seam would make the facing ambiguous.
        {"stand_turn_around", false, Level, -160.0f, 45.0f},
        {"crouch_idle_front", true, Level, 0.0f, 18.0f},
        {"crouch_look_up", true, Up, 0.0f, 18.0f},
        {"crouch_look_down", true, Down, 0.0f, 18.0f},
        {"crouch_turn_left45", true, Level, 45.0f, 20.0f},
        {"crouch_turn_right45", true, Level, -45.0f, 20.0f},
    }};
    return poses;
}

TestScenario spread_ring_showcase() {
    // The gaits come in rising order, with a standing pause between walking and running so that
    // the ring can be seen to settle before it grows again.
    Frames f{wait_playing(19), idle(384), hold(288, {FORWARD, WALK}), idle(96), hold(288, {FORWARD}),
             hold(9, {FORWARD, JUMP})};
    for (int i = 0; i < 5; ++i)
        append(f, {look(133, weave(i), 0.0f, {FORWARD}), hold(9, {FORWARD, JUMP}), hold(9, {FORWARD, JUMP})});
    // The loop's five turns end on +0.8, so this sixth one at -0.8 completes the third left-right
    // pair and the turns cancel out. The closing 288 ticks show the ring at rest again.
    append(f, {look(133, -0.8f, 0.0f, {FORWARD}), hold(9, {FORWARD, JUMP}), idle(288)});
    return scenario("spread_ring_showcase",
                    "A visual ladder of the crosshair's spread ring: standing, walking, running, bunny-hopping with "
                    "alternating air-strafe turns, and standing again.",
                    maps::DETERMINISTIC, std::nullopt, std::move(f), {a::Connected{}});
}

TestScenario material_showcase() {
    Frames f{idle(192), look(192, 0.0f, -0.35f), idle(192)};
    // Each round trip takes 576 + 768 + 576 + 768 = 2688 ticks, or 14 s, so ten take 140 s. The
    // backward and forward legs are equally long; otherwise the player would drift a little
    // further from the grid on each trip.
    for (int i = 0; i < 10; ++i)
        append(f, {hold(576, {BACKWARD, WALK}), idle(768), hold(576, {FORWARD, WALK}), idle(768)});
    return scenario("material_showcase",
                    "Walks slowly back and forth in front of the material grid for about two and a half minutes, "
                    "so the highlights on the metallic row shift with distance.",
                    maps::DETERMINISTIC, std::nullopt, std::move(f), {a::Connected{}});
}

TestScenario anim_showcase_walker() {
    // The sideways legs of 115 left, 230 right and 115 left cancel out, as do the two half turns,
    // which keeps the walker in front of the observer. The looks of 500, -1000 and 500 units go 1
    // rad down, 1 rad past level to the other side, and back to level. After the opening wait the
    // script runs 2244 ticks.
    return scenario(
        "anim_showcase_walker",
        "Goes through every locomotion direction, crouch-walks, turns round crouched and looks down and up, so the "
        "observer sees the whole locomotion cycle and the upper-body weapon hold.",
        maps::NETCODE, TestRole::Shooter,
        {wait_playing(19),
         hold(153, {BACKWARD}),
         idle(192),
         hold(115, {LEFT}),
         idle(57),
         hold(230, {RIGHT}),
         idle(57),
         hold(115, {LEFT}),
         idle(96),
         hold(76, {FORWARD}),
         idle(57),
         hold(96, {BACKWARD}),
         idle(57),
         hold(96, {FORWARD, CROUCH}),
         hold(115, {CROUCH}),
         look(1, -HALF_TURN, 0.0f, {CROUCH}),
         hold(153, {CROUCH}),
         look(1, HALF_TURN, 0.0f, {CROUCH}),
         hold(153, {CROUCH}),
         idle(76),
         look(1, 0.0f, 500.0f),
         idle(115),
         look(1, 0.0f, -1000.0f),
         idle(115),
         look(1, 0.0f, 500.0f),
         idle(115)},
        {a::Connected{}, a::IsAlive{}});
}

TestScenario anim_showcase_observer() {
    // 96 + 2496 = 2592 ticks after the wait, 348 more than the walker's script, so the observer is
    // still watching when the last look ends. Lengthening the walker beyond that margin needs a
    // longer idle here.
    return scenario("anim_showcase_observer", "Stands still facing the walker for the whole showcase.", maps::NETCODE,
                    TestRole::Target, {wait_playing(19), hold(96, {BACKWARD}), idle(2496)},
                    {a::Connected{}, a::IsAlive{}, a::RemotePlayersObserved{1}});
}

TestScenario backpedal_spin_probe_walker() {
    // The three retreats are split by short stops, so the body yaw is seen through several starts
    // and stops and not just in steady motion. The long idle at the end keeps the walker present
    // while the observer's script, 61 ticks longer, runs out.
    return scenario("backpedal_spin_probe_walker",
                    "Faces the observer, then retreats straight backward at walking speed with the aim held, so "
                    "travel is exactly opposite the aim.",
                    maps::NETCODE, TestRole::Shooter,
                    {wait_playing(19), look(1, -HALF_TURN, 0.0f), idle(96), hold(153, {BACKWARD, WALK}), idle(28),
                     hold(153, {BACKWARD, WALK}), idle(28), hold(153, {BACKWARD, WALK}), idle(1536)},
                    {a::Connected{}, a::IsAlive{}});
}

TestScenario backpedal_spin_probe_observer() {
    // The drift check guards the yaw check: a walker that stood still would show no winding and
    // would pass the 40 degree limit without testing anything.
    return scenario("backpedal_spin_probe_observer",
                    "Watches the walker back away: it must be seen to move at least 0.5 m, and its body yaw on the "
                    "180-degree seam may wind at most 40 degrees.",
                    maps::NETCODE, TestRole::Target,
                    {wait_playing(19), look(1, -HALF_TURN, 0.0f), hold(96, {BACKWARD}), idle(2112)},
                    {a::Connected{}, a::IsAlive{}, a::RemotePlayersObserved{1}, a::RemotePlayerMaxDrift{0.5f},
                     a::MaxRemoteBodyYawWindDeg{40.0f}});
}

TestScenario pose_matrix_walker() {
    Frames f{wait_playing(19), hold(96, {BACKWARD})};
    // The offsets are measured from the facing at the start. Nothing before the loop turns the
    // player, so both previous values begin at the neutral pose.
    float previous_yaw = 0.0f;
    PitchBucket previous_pitch = PitchBucket::Level;
    for (const ExpectedPose& pose : pose_matrix()) {
        // Looks are relative, so only the change from the last pose is sent, in degrees to radians
        // to look units. Going from 45 to -45 degrees gives -90 * 0.01745 / 0.002, about -785
        // units. The difference is not wrapped: from -160 back to 0 the player turns the same 160
        // degrees in reverse.
        const float x = (pose.yaw_off_deg - previous_yaw) * 0.017453292f / 0.002f;
        // 499.99997 is 1 / 0.002 in single precision. From Up to Down the factor is 2, giving
        // about 1000 units.
        const float y = (bucket_pitch(pose.pitch) - bucket_pitch(previous_pitch)) * 499.99997f;
        InputFrame turn = look(1, x, y);
        InputFrame held = idle(POSE_HOLD_TICKS);
        // Both frames need the stance. With it on the held frame alone, the player would stand up
        // for the one tick of the turn between two crouched poses.
        turn.input.crouch = held.input.crouch = pose.crouch;
        append(f, {turn, held});
        previous_yaw = pose.yaw_off_deg;
        previous_pitch = pose.pitch;
    }
    // No look undoes the last pose, so these steps start from a facing of -45 degrees, now
    // standing. The pauses separate the four directions.
    append(f, {hold(67, {FORWARD}), idle(48), hold(67, {BACKWARD}), idle(48), hold(67, {LEFT}), idle(48),
               hold(67, {RIGHT}), idle(115)});
    return scenario("pose_matrix_walker",
                    "Cycles in place through the look-by-stance matrix, standing and crouched, holding each pose "
                    "1.8 s, then steps once in each direction.",
                    maps::NETCODE, TestRole::Shooter, std::move(f), {a::Connected{}, a::IsAlive{}});
}

TestScenario pose_matrix_observer() {
    const auto& poses = pose_matrix();
    // The table passed to the coverage check is the one the walker plays, so a changed pose
    // reaches both sides at once. The walker needs 96 + 11 * 346 + 527 = 4429 ticks after the
    // shared wait, which leaves 1331 of the 5760 idle ticks spare.
    return scenario("pose_matrix_observer",
                    "Every scripted pose must be seen on the remote character with its stance, pitch bucket and "
                    "yaw offset, with at most three animation-state flips a second.",
                    maps::NETCODE, TestRole::Target, {wait_playing(19), idle(5760)},
                    {a::Connected{}, a::IsAlive{}, a::RemotePlayersObserved{1},
                     a::PoseMatrixCovered{{poses.begin(), poses.end()}}, a::MaxAnimStateFlipsPerSec{3.0f}});
}

}  // namespace client::test_scenarios::anim
