// Starting game sounds: checks and their texts, the audibility cull, class
// gains, occlusion at start, and a 3D sound played to its end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/audio/occlusion.hpp"
#include "client/audio/spawning.hpp"
#include "client/presentation/camera_presentation.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/sound/listener.hpp"
#include "foundation/log/fatal.hpp"
#include "game/player.hpp"

namespace client::audio {
namespace {

using audio_test::AudioScene;
using audio_test::tone;

// Adds the tracker that every spawn call here takes. Each test builds its own scene and tracker,
// so node lists and tracked handles start empty.
struct SpawnScene : AudioScene {
    SoundTracker tracker;
};

// The guard must be alive while `f` runs, so that a fatal stop arrives as a FatalError whose text
// can be compared. A call that returns normally gives "no stop", which matches none of the
// expected texts.
std::string stop_text(auto&& f) {
    quarn::ScopedFatalThrow fatal;
    try {
        f();
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return "no stop";
}

// Only a lower-case ".ogg" at the very end is cut, and only '/' separates directories, so a path
// with backslashes keeps them in its stem. A bare ".ogg" leaves an empty stem, and "og", shorter
// than the suffix, stays whole.
TEST(SoundStem, IsTheFileNameWithoutOgg) {
    const struct {
        std::string_view path, stem;
    } cases[] = {
        {"data/sounds/weapons/sniper_a1.ogg", "sniper_a1"},
        {"sniper_a1", "sniper_a1"},
        {"a/b.OGG", "b.OGG"},
        {"data\\sounds\\sniper_a1.ogg", "data\\sounds\\sniper_a1"},
        {"dir/.ogg", ""},
        {"x/og", "og"},
    };
    for (const auto& c : cases) EXPECT_EQ(stem_of(c.path), c.stem) << c.path;
}

// Each row spoils one argument and keeps the others valid, so the text can only come from the
// check the row is about. The texts are compared whole, so rewording a message means changing its
// row too.
TEST(SpawnChecks, StopWithTheirTexts) {
    SpawnScene s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {"2d gain above 4", [&] { spawn_2d(s.scene, s.tracker, SoundClass::Ui, tone(), 4.0001f); },
         "audio: spawn_2d.gain = 4.0001 out of range [0, 4] (negative inverts phase, runaway risks clipping)"},
        {"3d negative gain", [&] { spawn_3d(s.scene, s.tracker, SoundClass::Gunshot, tone(), {}, -1.0f, 1.0); },
         "audio: spawn_3d.gain = -1 out of range [0, 4] (negative inverts phase, runaway risks clipping)"},
        {"nan gain", [&] { spawn_2d(s.scene, s.tracker, SoundClass::Ui, tone(), nan); },
         "audio: spawn_2d.gain = nan (non-finite f32 reaching audio engine — would poison filter / envelope state and "
         "pin the bus to silence)"},
        {"position", [&] { spawn_3d(s.scene, s.tracker, SoundClass::Gunshot, tone(), {1, nan, 0}, 1.0f, 1.0); },
         "audio: spawn_3d position non-finite: Vec3(1, nan, 0)"},
        {"loop position", [&] { spawn_3d_loop(s.scene, s.tracker, SoundClass::Ambience, tone(), {nan, 0, 0}, 0.35f); },
         "audio: spawn_3d_loop position non-finite: Vec3(nan, 0, 0)"},
        {"pitch", [&] { spawn_3d(s.scene, s.tracker, SoundClass::Gunshot, tone(), {}, 1.0f, 0.0); },
         "audio: spawn_3d pitch non-finite or non-positive: 0"},
        {"ui in 3d", [&] { spawn_3d(s.scene, s.tracker, SoundClass::Ui, tone(), {1, 0, 0}, 1.0f, 1.0); },
         "audio: spawn_3d with 2D-only class Ui (radius=0, max_distance=0) — use spawn_2d or give the class a spatial "
         "config"},
    };
    for (const auto& c : cases) EXPECT_EQ(stop_text(c.call), c.text) << c.what;
    // All seven calls ran on this one scene, so a single look at the end shows that none of them
    // left a sound node behind.
    EXPECT_TRUE(s.sounds().empty());
}

// The upper bound of the range is inclusive. A request of 4 for Ui comes out as 1, and a request
// of 1 for Footstep as 0.398, about -8 dB. The indices rely on sounds() walking the pool in slot
// order, which here is the order of spawning.
TEST(SpawnGain, FourIsAcceptedAndCappedByTheClass) {
    SpawnScene s;
    spawn_2d(s.scene, s.tracker, SoundClass::Ui, tone(), 4.0f);
    spawn_2d(s.scene, s.tracker, SoundClass::Footstep, tone(), 1.0f);
    ASSERT_EQ(s.sounds().size(), 2u);
    EXPECT_EQ(s.sounds()[0]->gain(), 1.0f);
    EXPECT_NEAR(s.sounds()[1]->gain(), 0.398f, 0.001f);
}

// The same class and gain go through both paths: the 2D call makes a node and tracks it, the 3D
// call makes neither. The single tracked handle has to be the one the 2D call returned.
TEST(SpawnGain, ZeroIsKeptIn2DAndCulledIn3D) {
    SpawnScene s;
    const NodeHandle flat = spawn_2d(s.scene, s.tracker, SoundClass::Reload, tone(), 0.0f);
    spawn_3d(s.scene, s.tracker, SoundClass::Reload, tone(), {1, 0, 0}, 0.0f, 1.0);
    ASSERT_EQ(s.sounds().size(), 1u);
    EXPECT_EQ(s.tracker.tracked[SoundClass::Reload].size(), 1u);
    EXPECT_EQ(s.tracker.tracked[SoundClass::Reload].front(), flat);
}

// 500 is the class's max_distance, so the second pass checks that the limit itself is not culled.
// The cutoff falls as 22000 * exp(-d / 30): about 785 Hz at 100, and practically 0 at 500. No box
// is added, so walls play no part in it.
TEST(Spawn3D, DistantRemoteGunshotsStayAudible) {
    for (float d : {100.0f, 500.0f}) {
        SpawnScene s;
        spawn_3d(s.scene, s.tracker, SoundClass::RemoteGunshot, tone(), {d, 0, 0}, 0.6f, 1.0);
        ASSERT_EQ(s.sounds().size(), 1u) << d;
        const auto& n = *s.sounds()[0];
        EXPECT_EQ(n.radius(), 2.5f);
        EXPECT_EQ(n.max_distance(), 500.0f);
        EXPECT_EQ(n.rolloff_factor(), 1.1f);
        EXPECT_EQ(n.reverb_send(), 1.0f);
        EXPECT_EQ(n.audio_bus(), "Gameplay");
        EXPECT_TRUE(n.play_once());
        EXPECT_EQ(n.status(), quarn::sound::Status::Playing);
        // Open air only: the cutoff is the air's.
        EXPECT_NEAR(n.lowpass_cutoff_hz(), 22000.0f * std::exp(-d / 30.0f), 0.5f);
    }
}

TEST(Spawn3D, AVolumeOfZeroCullsBeforeTheTracker) {
    SpawnScene s;
    volume_scales().movement = 0.0f;
    spawn_3d(s.scene, s.tracker, SoundClass::Movement, tone(), {1, 0, 0}, 1.0f, 1.0);
    // The scales are not part of the scene, so the value is put back here, ahead of the checks,
    // and later tests find the class at full volume.
    volume_scales().movement = 1.0f;
    EXPECT_TRUE(s.sounds().empty());
    // The whole map must be empty: even an entry without handles for the class would show that the
    // tracker had been touched.
    EXPECT_TRUE(s.tracker.tracked.empty());
}

// Two walls, each 0.1 thick, meet at x = 5 between the origin and the sound at x = 10. Air alone
// would leave about 15764 Hz by the formula used for remote gunshots, so the 1100 Hz and the gain
// of 0.65 come from the walls. Nothing ticks between the spawn and the checks: the values are
// already on the node when spawn_3d returns.
TEST(Spawn3D, OcclusionIsTakenOnceAtTheStart) {
    SpawnScene s;
    s.add_box({4.9f, -50, -50}, {5.0f, 50, 50});
    s.add_box({5.0f, -50, -50}, {5.1f, 50, 50});
    // The boxes go through graph updates before the spawn, because walls are looked for during
    // that call and not later.
    s.tick();
    s.tick();
    spawn_3d(s.scene, s.tracker, SoundClass::Gunshot, tone(), {10, 0, 0}, 1.0f, 1.0);
    const auto sounds = s.sounds();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_NEAR(sounds[0]->lowpass_cutoff_hz(), 1100.0f, 1.0f);
    EXPECT_NEAR(sounds[0]->gain(), 0.65f, 0.001f);
}

// The box encloses the origin, where the sound starts. The path to the ear has no length and so no
// direction to search along; the result must be exactly the open, full-gain sound.
TEST(Spawn3D, ASoundAtTheListenerIsNotOccluded) {
    SpawnScene s;
    s.add_box({-0.05f, -5, -5}, {0.05f, 5, 5});
    s.tick();
    s.tick();
    spawn_3d(s.scene, s.tracker, SoundClass::Gunshot, tone(), {0, 0, 0}, 1.0f, 1.0);
    ASSERT_EQ(s.sounds().size(), 1u);
    EXPECT_EQ(s.sounds()[0]->lowpass_cutoff_hz(), 22000.0f);
    EXPECT_EQ(s.sounds()[0]->gain(), 1.0f);
}

TEST(Spawn3D, PlaysThroughTheRendererAndItsNodeGoesWhenItEnds) {
    SpawnScene s;
    {
        // The spawned sound names the bus "Gameplay", so it is added under "Primary" before
        // anything plays. The braces end the life of `state` before the scene uses the sound
        // context again.
        auto state = s.scene.graph.sound_context().state();
        state->bus_graph.add_bus(quarn_sound::AudioBus("Gameplay"), state->bus_graph.find_bus("Primary"));
    }
    // 600 frames at 44100 Hz last about 13.6 ms, short enough for the one block of 1024 frames
    // below to play the tone to its end.
    spawn_3d(s.scene, s.tracker, SoundClass::Gunshot, tone(600), {2, 0, 0}, 1.0f, 1.0);
    s.tick();
    std::vector<quarn_sound::StereoFrame> block(1024);
    s.scene.graph.sound_context().state()->render(block);
    float energy = 0.0f;
    for (const auto& f : block) energy += std::abs(f.first) + std::abs(f.second);
    EXPECT_GT(energy, 0.0f);
    // Rendering finishes the source, but the node goes only in a graph update, hence the ticks
    // after it. The source count is checked as well, so that a removed node does not leave its
    // source alive.
    s.tick();
    s.tick();
    EXPECT_TRUE(s.sounds().empty());
    EXPECT_EQ(s.scene.graph.sound_context().state()->sources.alive_count(), 0u);
}

// The ears follow the picture: with the listener under the camera as the
// game hangs it, a shot on the player's right (the side the right strafe
// moves to, the right of the screen) is louder in the right channel.
TEST(Spawn3D, AShotOnThePlayersRightIsHeardOnTheRight) {
    // At yaw 0 a flipped sign in the yaw would go unnoticed; the other two angles turn the player
    // far enough to expose it.
    for (const float yaw : {0.0f, 0.9f, -2.4f}) {
        SCOPED_TRACE(yaw);
        SpawnScene s;
        {
            auto state = s.scene.graph.sound_context().state();
            state->bus_graph.add_bus(quarn_sound::AudioBus("Gameplay"), state->bus_graph.find_bus("Primary"));
        }
        game::PlayerState player;
        player.yaw = yaw;
        const auto camera = quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
                                                    quarn::TransformBuilder()
                                                        .with_local_rotation(game_camera::yaw_pitch_rotation(yaw, 0.0f))
                                                        .build()))
                                .build(s.scene.graph);
        const auto listener = s.scene.graph.add_node(quarn::Node::make(quarn::sound::Listener()));
        s.scene.graph.link_nodes(listener, camera);
        s.tick();
        // The direction comes from the player's own movement vector and the ears from the camera's
        // rotation, so the test fails if the two disagree about which side is right.
        const glm::vec3 right = glm::vec3(player.right_vector());
        spawn_3d(s.scene, s.tracker, SoundClass::Gunshot, tone(), right * 3.0f, 1.0f, 1.0);
        s.tick();
        std::vector<quarn_sound::StereoFrame> block(1024);
        s.scene.graph.sound_context().state()->render(block);
        float left = 0.0f, right_ear = 0.0f;
        for (const auto& f : block) left += std::abs(f.first), right_ear += std::abs(f.second);
        EXPECT_GT(right_ear, 2.0f * left);
    }
}

// A loop never ends by itself, so play_once must be off and the tracked handle is the way back to
// it. The requested 0.35 arrives unchanged.
TEST(SpawnLoop, LoopsWithoutPlayOnceAndIsTracked) {
    SpawnScene s;
    const NodeHandle h = spawn_3d_loop(s.scene, s.tracker, SoundClass::Ambience, tone(), {3, 0, 0}, 0.35f);
    ASSERT_EQ(s.sounds().size(), 1u);
    EXPECT_TRUE(s.sounds()[0]->looping());
    EXPECT_FALSE(s.sounds()[0]->play_once());
    EXPECT_NEAR(s.sounds()[0]->gain(), 0.35f, 1e-6f);
    EXPECT_EQ(s.tracker.tracked[SoundClass::Ambience].front(), h);
}

}  // namespace
}  // namespace client::audio
