// The camera of each spectator mode, the death camera's hand-over, the
// followed player's hidden model, the landing dip and the field of view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <glm/gtc/quaternion.hpp>

#include "client/presentation/camera_presentation.hpp"
#include "client/tests/support/presentation_frame.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

using game::PlayerId;
constexpr float PI = std::numbers::pi_v<float>;

// Compares by the length of the difference, so the tolerance bounds the error over all three axes
// together.
void expect_near(glm::vec3 got, glm::vec3 want, float eps = 1e-5f) {
    EXPECT_NEAR(glm::length(got - want), 0.0f, eps) << got.x << ", " << got.y << ", " << got.z;
}
// A quaternion and its negative are the same rotation, so the dot product may come out as 1 or -1
// and the sign is dropped. The wanted value has unit length, so a result that points the same way
// but is not normalized fails as well.
void expect_same_turn(glm::quat got, glm::quat want) {
    EXPECT_NEAR(std::abs(glm::dot(got, want)), 1.0f, 1e-5f);
}

// Kept apart from the gtest fixture so that a table test can build a fresh one for each case
// inside its loop, while CameraFrame below adds the fixture base for tests that need just one.
struct CameraRig : presentation_test::PresentationFrame {
    CameraRig() { game.mode = game::GameMode::Comp; }
    // Health and the alive flag are set to agree here. A test that wants them to differ changes
    // the stored entry afterwards.
    void add_player(std::uint32_t id, glm::vec3 at, bool alive = true, glm::quat rotation = {1, 0, 0, 0}) {
        game::protocol::messages::NetworkPlayer p;
        p.id = PlayerId{id};
        p.name = "p" + std::to_string(id);
        p.team = game.local_team;
        p.position = game::WorldPos(at);
        p.rotation = rotation;
        p.health = alive ? 100.0f : 0.0f;
        p.is_alive = alive;
        game.remote_players[PlayerId{id}] = p;
    }
    // Puts the local player into the death camera with an explicit pose and time left. The
    // spectated player is left as it was, so a test can plant an old one and watch what the
    // hand-over does with it.
    void die(glm::vec3 eye, float yaw, float pitch, float timer = 1.5f) {
        game.player.state.is_alive = false;
        game.spectator_mode = SpectatorMode::DeathCam;
        game.death_cam_timer = timer;
        game.death_cam_position = eye;
        game.death_cam_yaw = yaw;
        game.death_cam_pitch = pitch;
    }
    glm::vec3 camera_position() { return *camera().base().local_transform().position(); }
    glm::quat camera_rotation() { return *camera().base().local_transform().rotation(); }
};
struct CameraFrame : CameraRig, ::testing::Test {};

TEST(CameraTurn, YawAboutUpAfterPitchAboutX) {
    // The pairs cover no turn, a mixed turn, and one with both angles negative and past a quarter
    // turn in yaw. With both angles nonzero the order of the two factors matters, so a swapped
    // product would fail on the last two.
    for (const auto& [yaw, pitch] : {std::pair{0.0f, 0.0f}, {1.2f, 0.3f}, {-2.5f, -1.1f}}) {
        const glm::quat want = glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(pitch, glm::vec3(1, 0, 0));
        expect_same_turn(game_camera::yaw_pitch_rotation(yaw, pitch), want);
    }
}

TEST_F(CameraFrame, TheDeathCameraHoldsItsPoseUntilTheCountdownEnds) {
    // The timer of 0.1 outlasts the frame of 0.05, so the countdown is still running when the pose
    // is checked.
    die({1, 2, 3}, 0.7f, -0.2f, 0.1f);
    frame(0.05f);
    expect_near(camera_position(), {1, 2, 3});
    expect_same_turn(camera_rotation(), game_camera::yaw_pitch_rotation(0.7f, -0.2f));
    EXPECT_EQ(game.spectator_mode, SpectatorMode::DeathCam);
}

TEST(CameraHandOver, TheEndedDeathCameraHandsOverByModeAndCandidates) {
    // The outcome depends on two inputs, the game mode and whether a living teammate exists. The
    // log line is part of what is expected, since it tells the player which controls apply.
    const struct {
        const char* what;
        game::GameMode mode;
        bool teammate;
        SpectatorMode want;
        const char* line;
    } cases[] = {
        {"a living teammate is followed", game::GameMode::Comp, true, SpectatorMode::FollowPlayer,
         "Spectating teammate (LMB=next, RMB=prev, SPACE=free roam)"},
        {"casual without one roams free", game::GameMode::Casual, false, SpectatorMode::FreeRoam,
         "Free roam spectator mode (WASD to move, mouse to look)"},
        {"competitive without one stays", game::GameMode::Comp, false, SpectatorMode::DeathCam,
         "No teammate to spectate (comp: no free roam)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig per case keeps players, spectator state and camera pose of one case out of the
        // next.
        CameraRig f;
        quarn::log::Capture log;
        f.game.mode = c.mode;
        // Position and yaw differ from the death camera's on purpose: the free camera must start
        // from the player's own state, not from the pose the death camera held.
        f.game.player.state.position = game::WorldPos(4.0f, 1.0f, -2.0f);
        f.game.player.state.yaw = 1.1f;
        if (c.teammate) f.add_player(7, {30, 0, 30});
        // A timer of 0.01 runs out within the one frame of 0.02 below, so that frame is the
        // hand-over.
        f.die({1, 2, 3}, 0.7f, -0.2f, 0.01f);
        // No player has id 99, so a leftover id must be replaced by the teammate's or cleared, not
        // kept.
        f.game.spectated_player_id = PlayerId{99};
        f.frame(0.02f);
        EXPECT_EQ(f.game.spectator_mode, c.want);
        EXPECT_EQ(log.count(c.line), 1u);
        // The hand-over frame leaves the camera where it was.
        expect_near(f.camera_position(), {0, 0, 0});
        if (c.want == SpectatorMode::FollowPlayer) EXPECT_EQ(f.game.spectated_player_id, PlayerId{7});
        else EXPECT_EQ(f.game.spectated_player_id, std::nullopt);
        // The free camera starts 5 above the player's position, so a y of 1 becomes 6 with x and z
        // unchanged. Yaw is the player's 1.1 rather than the death camera's 0.7, and pitch starts
        // at 0.3. The camera itself takes this pose one frame later.
        if (c.want == SpectatorMode::FreeRoam) {
            expect_near(f.game.free_cam_position, {4, 6, -2});
            EXPECT_EQ(f.game.free_cam_yaw, 1.1f);
            EXPECT_EQ(f.game.free_cam_pitch, 0.3f);
            f.frame();
            expect_near(f.camera_position(), {4, 6, -2});
            expect_same_turn(f.camera_rotation(), game_camera::yaw_pitch_rotation(1.1f, 0.3f));
        }
        if (c.want == SpectatorMode::DeathCam) {
            // Decided again, and logged again, every frame.
            f.frame();
            f.frame();
            // One line from the hand-over frame and one from each of the two frames after it.
            EXPECT_EQ(log.count(c.line), 3u);
            expect_near(f.camera_position(), {0, 0, 0});
        }
    }
}

TEST_F(CameraFrame, FollowingSitsAtTheEyesAndHidesOnlyThatModel) {
    const glm::quat turn = glm::angleAxis(0.8f, glm::vec3(0, 1, 0));
    // The rotation is scaled to length 2, as a value from the network need not be normalized. The
    // camera must end up with the same turn at unit length, which is checked below.
    add_player(7, {3, 1, 4}, true, turn * 2.0f);
    add_player(8, {-3, 1, -4});
    game.character_manager.emplace();
    // A character needs no mesh here: a bare pivot as its root has the visibility flag that the
    // test reads.
    for (const std::uint32_t id : {7u, 8u}) {
        game::character::CharacterInstance rig;
        rig.root = quarn::PivotBuilder(quarn::BaseBuilder()).build(graph());
        game.character_manager->characters.emplace(PlayerId{id}, std::move(rig));
    }
    const auto visible = [&](std::uint32_t id) {
        return graph()[game.character_manager->characters.at(PlayerId{id}).root].base().visibility();
    };
    game.player.state.is_alive = false;
    game.spectator_mode = SpectatorMode::FollowPlayer;
    game.spectated_player_id = PlayerId{7};
    frame();
    // The eye is 1.8 above the followed player's position, so a y of 1 gives 2.8.
    expect_near(camera_position(), {3, 2.8f, 4});
    expect_same_turn(camera_rotation(), turn);
    EXPECT_NEAR(glm::length(camera_rotation()), 1.0f, 1e-6f);
    EXPECT_FALSE(visible(7));
    EXPECT_TRUE(visible(8));

    // A direct change of target must show the model hidden before as well as hide the new one, or
    // player 7 would stay invisible.
    game.spectated_player_id = PlayerId{8};
    frame();
    EXPECT_TRUE(visible(7));
    EXPECT_FALSE(visible(8));
    // Leaving the follow mode has to give the last hidden model back too.
    game.spectator_mode = SpectatorMode::FreeRoam;
    frame();
    EXPECT_TRUE(visible(8));

    // A followed player who died is replaced by the next candidate; the
    // camera moves from the next frame on.
    game.spectator_mode = SpectatorMode::FollowPlayer;
    game.spectated_player_id = PlayerId{7};
    frame();
    // Health alone drops to zero while the alive flag stays true, and that is enough to stop being
    // a candidate.
    game.remote_players[PlayerId{7}].health = 0.0f;
    frame();
    EXPECT_EQ(game.spectated_player_id, PlayerId{8});
    // Still at player 7's eyes: the frame that picks the replacement does not move the camera.
    expect_near(camera_position(), {3, 2.8f, 4});
    frame();
    expect_near(camera_position(), {-3, 2.8f, -4});
}

TEST_F(CameraFrame, ALandingDipsTheEyeAndDecays) {
    // The dip grows more slowly than the speed: a fall four times as fast dips less than twice as
    // deep.
    const struct {
        float fall_speed;
        float dip;
    } cases[] = {{20.0f, 0.08f}, {5.0f, 0.045f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fall_speed);
        // The case before leaves about half its dip behind, which would add to or hide the new
        // one.
        game.camera_land_impulse = 0.0f;
        game.pending_land_dip_fall_speed = c.fall_speed;
        // The frame is a microsecond long, so the landing is taken in while the decay is still too
        // small to measure.
        frame(1e-6f);
        EXPECT_FALSE(game.pending_land_dip_fall_speed.has_value());
        EXPECT_NEAR(game.camera_land_impulse, c.dip, 1e-5f);
        // The eye went down by the dip.
        EXPECT_NEAR(camera_position().y, 1.7f - game.camera_land_impulse, 1e-5f);
        // 104 frames of a millisecond halve the dip. For an exponential decay that is a time
        // constant of 0.15 seconds, as 0.15 times ln 2 is about 0.104.
        for (int i = 0; i < 104; ++i) frame(0.001f);
        EXPECT_NEAR(game.camera_land_impulse, c.dip / 2.0f, c.dip * 0.005f);
    }
}

TEST_F(CameraFrame, TheFieldOfViewFollowsZoomAndSpeedInEveryMode) {
    game.settings.fov = game::axis::Degrees{90.0f};
    // Starts at the setting's value, so the first frame has nothing to ease towards and shows the
    // bare conversion.
    game.current_h_fov = 90.0f;
    const float dt = 0.01f;
    // Turns a horizontal angle in degrees into the vertical one in radians; dividing by 360 rather
    // than 180 takes the half angle. For 90 degrees the half angle's tangent is 1, divided by 16/9
    // it is 0.5625, and the result is about 58.7 degrees.
    const auto vertical = [](float h) { return 2.0f * std::atan(std::tan(h * PI / 360.0f) / (16.0f / 9.0f)); };

    // Without a window the aspect is 16/9.
    frame(dt);
    EXPECT_NEAR(camera_fov(), vertical(90.0f), 1e-6f);

    game.is_zoomed = true;
    frame(dt);
    // One step of an exponential ease from 90 towards the zoomed 25 with a time constant of 0.033
    // seconds. A frame of 0.01 covers about 26 percent of the way, which gives roughly 73 degrees.
    const float h = 90.0f + (25.0f - 90.0f) * (1.0f - std::exp(-dt / 0.033f));
    EXPECT_NEAR(game.current_h_fov, h, 1e-4f);
    EXPECT_NEAR(camera_fov(), vertical(h), 1e-5f);
    // A full second is about thirty time constants, so the ease has reached its target.
    for (int i = 0; i < 100; ++i) frame(dt);
    EXPECT_NEAR(camera_fov(), vertical(25.0f), 1e-4f);

    // Running widens it, by up to 3 degrees, only when alive, unzoomed and playing.
    game.is_zoomed = false;
    // The pulse rises in a straight line from 0 at speed 6 to 3 at 14.4 and stays there. At 10.2
    // it is halfway, 4.2 of 8.4, hence 1.5.
    const struct {
        float speed;
        SpectatorMode mode;
        bool alive;
        float pulse;
    } cases[] = {{6.0f, SpectatorMode::None, true, 0.0f},
                 {14.4f, SpectatorMode::None, true, 3.0f},
                 {20.0f, SpectatorMode::None, true, 3.0f},
                 {10.2f, SpectatorMode::None, true, 1.5f},
                 {20.0f, SpectatorMode::None, false, 0.0f},
                 {20.0f, SpectatorMode::FreeRoam, false, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        // The factors 0.6 and 0.8 split the speed over x and z without changing its length. The
        // fall of 3 must not count: with it, 10.2 would become about 10.6 and the pulse about
        // 1.65.
        game.player.state.velocity = game::WorldVec(c.speed * 0.6f, -3.0f, c.speed * 0.8f);
        game.player.state.is_alive = c.alive;
        game.spectator_mode = c.mode;
        // Three seconds let the pulse settle, so a case does not depend on the one before it.
        for (int i = 0; i < 300; ++i) frame(dt);
        EXPECT_NEAR(game.current_speed_fov_pulse, c.pulse, 1e-3f);
        EXPECT_NEAR(camera_fov(), vertical(90.0f + c.pulse), 1e-4f);
    }
    // Back to zero, so that the single frame below measures the first step of the ease: with a
    // time constant of 0.12 it reaches about 0.24 of the 3 degrees.
    game.current_speed_fov_pulse = 0.0f;
    game.player.state.is_alive = true;
    game.spectator_mode = SpectatorMode::None;
    game.player.state.velocity = game::WorldVec(20.0f, 0.0f, 0.0f);
    frame(dt);
    EXPECT_NEAR(game.current_speed_fov_pulse, 3.0f * (1.0f - std::exp(-dt / 0.12f)), 1e-4f);
}

TEST(CameraFov, AWindowWithoutAreaGivesNoAngle) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At aspect 1 the vertical angle equals the horizontal one, so 90 degrees comes back as half
    // of pi.
    EXPECT_NEAR(*game_camera::vertical_fov(90.0f, 1.0f), PI / 2.0f, 1e-6f);
    // A width of zero gives aspect 0, a height of zero gives infinity, and both at zero give a
    // NaN. Each must yield no angle instead of a projection built from it.
    for (const float aspect : {0.0f, inf, nan, -1.0f}) EXPECT_EQ(game_camera::vertical_fov(90.0f, aspect), std::nullopt);
}

}  // namespace
}  // namespace client
