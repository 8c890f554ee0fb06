// The per-frame sound step on a real scene: shots cut their own kind,
// footsteps follow the view bob and the floor, other players' reloads are
// scheduled, the bomb's beep track and its explosion.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/audio/bomb_beep.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "client/tests/support/game_data_io.hpp"
#include "client/tests/support/session_fixture.hpp"
#include "engine/scene/particle_system/particle_system.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "sound/buffer/sound_buffer_loader.hpp"

namespace client {
namespace {

using audio_test::tone;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::PlayerSoundType;
using game::weapon::WeaponType;

// Each test sets pending flags or player state on a real Game, runs update_sfx through frame() and
// inspects the sounds that appear in the scene, the scheduled queue or the messages that reached
// the session's server. Sound nodes outlive the frame that made them, so tests count before and
// after or ask for the newest of a class. Game data is loaded by a one-thread pool while the test
// goes on, so loads are waited for before results are checked and before the fixture is destroyed.
// The volume scales are global and are put back by the tests that change them. The helper below
// yields an empty string for a sound without a buffer.
std::string path_of(const quarn::sound::Sound& s) {
    return s.buffer() ? s.buffer()->kind().path().generic_string() : std::string();
}

// Members are destroyed in reverse order, the hub first and the session last, so a load still
// running would outlive what it works with; the destructor's wait prevents that.
struct SoundStep : ::testing::Test {
    client_test_support::Session session;
    Game& game = session.game;
    audio_test::AudioScene world;
    std::shared_ptr<quarn::AsyncTaskPool> pool = quarn::AsyncTaskPool::create(1, "sound-step-test").value();
    // The session's fixture works in a folder of its own; sounds come from the build's data.
    std::shared_ptr<quarn::ResourceHub> hub =
        std::make_shared<quarn::ResourceHub>(std::make_shared<client_test_support::GameDataIo>(), pool);

    // The loader must be registered before the first frame asks the hub for a sound. The player
    // starts grounded because footsteps need it.
    SoundStep() {
        hub->add_loader(std::make_shared<quarn_sound::SoundBufferLoader>());
        session.play();
        game.player.state.is_grounded = true;
    }
    ~SoundStep() override { wait_for_loads(); }
    // Results are ignored on purpose: a failed load is ready as well, and tests that care check
    // is_ok themselves. The limit of 30 seconds holds per resource, not for the whole loop.
    void wait_for_loads() {
        for (const auto& r : hub->resources()) (void)r.wait_for(std::chrono::seconds(30));
    }
    void frame(float dt = 1.0f / 60.0f) { game.update_sfx(world.scene, dt, *hub); }
    // One footstep chance: the bob crosses zero.
    void bob_cross() {
        // The phase takes the sign opposite to the remembered one, so the sine changes sign in
        // this frame whatever ran before. Half a radian is far enough from zero to be unambiguous.
        game.viewmodel.bob_phase = game.footstep_bob_sin_positive ? -0.5f : 0.5f;
        frame();
    }
    // The newest sound of a class (pool order reuses freed slots).
    quarn::sound::Sound* newest(SoundClass c) {
        // Relies on the tracker appending each new handle at the end. Null means that nothing of
        // that class is tracked.
        const auto& live = game.sound_tracker.tracked[c];
        return live.empty() ? nullptr : world.scene.graph[live.back()].cast<quarn::sound::Sound>();
    }
    // Other kinds of message are dropped, so the result can be shorter than what the server
    // received.
    std::vector<PlayerSoundType> sent_sounds(std::size_t count) {
        std::vector<PlayerSoundType> out;
        for (auto& m : session.server.receive_for(count))
            if (auto* p = std::get_if<ClientMessage::PlaySound>(&m)) out.push_back(p->sound);
        return out;
    }
};

// A second rifle shot replaces the first, which leaves one sound; the pistol is another weapon
// type and is added beside it.
TEST_F(SoundStep, ShotCutsOnlyTheSameWeapon) {
    const auto shoot = [&](std::string_view path, WeaponType kind) {
        game.pending_weapon_sound = std::tuple(path, kind);
        frame();
    };
    shoot("data/sounds/weapons/rifle_a-1.ogg", WeaponType::Rifle);
    shoot("data/sounds/weapons/rifle_a-1.ogg", WeaponType::Rifle);
    ASSERT_EQ(world.sounds().size(), 1u);
    // The file's table gain is lowered by 0.2 and kept within 0.02 and 1, so a quiet file cannot
    // fall silent or go negative.
    const float rifle = std::clamp(audio_gains::audio_gain("rifle_a-1") - 0.2f, 0.02f, 1.0f);
    EXPECT_FLOAT_EQ(world.sounds()[0]->gain(), audio::class_gain(SoundClass::Gunshot, rifle));
    shoot("data/sounds/weapons/pistol_a_unsil-1.ogg", WeaponType::Pistol);
    EXPECT_EQ(world.sounds().size(), 2u);
    EXPECT_FALSE(game.pending_weapon_sound);
}

TEST_F(SoundStep, FootstepGainFollowsSpeedAndWalkingIsQuiet) {
    const struct {
        float speed;
        std::optional<float> gain;
        PlayerSoundType sent;
    } cases[] = {
        {1.0f, std::nullopt, {}},
        {4.3f, 0.3f * (4.3f / 12.0f) * (4.3f / 12.0f), PlayerSoundType::FootstepWalk},
        {12.0f, 0.3f, PlayerSoundType::Footstep},
        {18.0f, 0.675f, PlayerSoundType::Footstep},
        {30.0f, 0.675f, PlayerSoundType::Footstep},
    };
    for (const auto& c : cases) {
        // Earlier steps are still in the scene, so the test counts the increase. Four audible
        // steps stay under the footstep cap; with more of them an eviction would hide the new one.
        const std::size_t before = world.sounds().size();
        // The downward 3 must not count: with it the speed of 4.3 would become 5.24 and the
        // expected gain would no longer match.
        game.player.state.velocity = game::WorldVec(c.speed, -3.0f, 0.0f);
        bob_cross();
        const auto now = world.sounds();
        if (!c.gain) {
            EXPECT_EQ(now.size(), before) << c.speed;
            continue;
        }
        ASSERT_EQ(now.size(), before + 1) << c.speed;
        EXPECT_FLOAT_EQ(newest(SoundClass::Footstep)->gain(), audio::class_gain(SoundClass::Footstep, *c.gain))
            << c.speed;
        EXPECT_TRUE(path_of(*newest(SoundClass::Footstep)).starts_with("data/sounds/player/footsteps/concrete_step")) << c.speed;
        EXPECT_EQ(sent_sounds(1), std::vector<PlayerSoundType>{c.sent}) << c.speed;
    }
}

// Each condition is restored before the next is set, so that every one of them has to block the
// step alone.
TEST_F(SoundStep, NoLocalStepsWhileSpectatingDeadOrAirborne) {
    game.player.state.velocity = game::WorldVec(6.0f, 0.0f, 0.0f);
    game.spectator_mode = SpectatorMode::FollowPlayer;
    bob_cross();
    game.spectator_mode = SpectatorMode::None;
    game.player.state.is_grounded = false;
    bob_cross();
    game.player.state.is_grounded = true;
    game.player.state.health = game::Hp(0.0f);
    bob_cross();
    EXPECT_TRUE(world.sounds().empty());
    // No crossing, no step.
    game.player.state.health = game::Hp(100.0f);
    // All conditions allow a step now and the phase is left alone, which shows that the zero
    // crossing is what triggers it.
    frame();
    EXPECT_TRUE(world.sounds().empty());
}

// The box top lies at y = 0, right under the player's feet, and the surface table decides which
// set of files is used.
TEST_F(SoundStep, StepsReadTheFloorUnderTheFeet) {
    const auto cardboard = world.add_box({-5, -1, -5}, {5, 0, 5});
    world.tick();
    game.surface_colliders.insert({cardboard.transmute<quarn::Collider>(), game::SurfaceMaterial::Cardboard});
    game.player.state.velocity = game::WorldVec(6.0f, 0.0f, 0.0f);
    std::vector<std::string> heard;
    // Twelve steps exceed the footstep cap, so older nodes are evicted on the way; reading the
    // path right after each step avoids depending on how many survive.
    for (int i = 0; i < 12; ++i) {
        bob_cross();
        heard.push_back(path_of(*newest(SoundClass::Footstep)));
    }
    std::vector<std::string> expected;
    // The bag's picks 0 5 1 2 5 0 5 3 2 1 5 0, wrapped by the three cardboard steps.
    for (int k : {1, 3, 2, 3, 3, 1, 3, 1, 3, 2, 3, 1})
        expected.push_back("data/sounds/player/footsteps/cardboard_step" + std::to_string(k) + ".ogg");
    EXPECT_EQ(heard, expected);

    // The invisible blocking collider has no surface: concrete.
    game.surface_colliders.clear();
    game.invisible_collider = cardboard;
    bob_cross();
    EXPECT_TRUE(path_of(*newest(SoundClass::Footstep)).starts_with("data/sounds/player/footsteps/concrete_step"));

    // Any other collider missing from the table is a loader fault.
    game.invisible_collider = {};
    // For the rest of the scope a fatal error is thrown as an exception instead of ending the
    // process, which lets the test read its message.
    quarn::ScopedFatalThrow fatal;
    try {
        bob_cross();
        // Reached when the step went through without the fatal error, which must count as a
        // failure.
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_TRUE(std::string(e.what()).find("that is neither in surface_colliders nor the invisible collider — "
                                               "scene_loader bug") != std::string::npos)
            << e.what();
    }
}

// A remote reload is not played as one sound but split into timed parts. The shotgun has two,
// while the knife and the molotov have none and add nothing to the queue.
TEST_F(SoundStep, RemoteSoundsPlayAtTheTableGainAndReloadsAreScheduled) {
    const glm::vec3 at(3.0f, 0.0f, 0.0f);
    game.pending_remote_player_sounds = {
        {at, PlayerSoundType::Reload, std::uint8_t(4), true},   // shotgun
        {at, PlayerSoundType::Reload, std::uint8_t(0), true},   // knife
        {at, PlayerSoundType::Reload, std::uint8_t(9), true},   // molotov
        {at, PlayerSoundType::Zoom, std::uint8_t(200), false},  // an id out of range is the knife
    };
    frame();
    ASSERT_EQ(game.scheduled_audio.queue.size(), 2u);
    const auto& q = game.scheduled_audio.queue;
    // Only the distance between the two parts is compared, as their absolute times depend on when
    // the frame ran.
    EXPECT_NEAR(std::chrono::duration<double>(q[1].play_at - q[0].play_at).count(), 0.3, 1e-6);
    for (const auto& s : q) {
        EXPECT_EQ(s.tag, "reload");
        EXPECT_EQ(s.sound_class, SoundClass::Reload);
        EXPECT_EQ(s.position, at);
    }
    EXPECT_FLOAT_EQ(q[1].gain, audio_gains::audio_gain("shotgun_b_pump"));
    // Due sounds start before the remote ones are read: only the zoom plays yet.
    ASSERT_EQ(world.sounds().size(), 1u);
    bool zoom = false;
    for (auto* s : world.sounds())
        if (path_of(*s) == "data/sounds/weapons/zoom.ogg") {
            zoom = true;
            EXPECT_FLOAT_EQ(s->gain(), audio::class_gain(SoundClass::Reload, 0.3f));
            EXPECT_EQ(s->spatial_blend(), 0.0f);
        }
    EXPECT_TRUE(zoom);
    EXPECT_TRUE(game.pending_remote_player_sounds.empty());
}

// The path is read back from the playing sound, so the expected gain fits whichever file was used.
TEST_F(SoundStep, HitMarkerIsQuieterThanItsFile) {
    game.pending_hit_confirm_sound = true;
    frame();
    ASSERT_EQ(world.sounds().size(), 1u);
    const std::string p = path_of(*world.sounds()[0]);
    EXPECT_FLOAT_EQ(world.sounds()[0]->gain(),
                    audio::class_gain(SoundClass::Ui, 0.35f * audio_gains::audio_gain(audio::stem_of(p))));
}

// The beep track.

TEST(BombBeep, SeventyNineBeepsCloserAndHigherTowardsTheEnd) {
    const auto beeps = bomb_beep::beep_schedule();
    ASSERT_EQ(beeps.size(), 79u);
    const float first[] = {0.0f, 0.9879f, 1.9522f, 2.8933f, 3.8118f};
    const float last[] = {34.3506f, 34.5143f, 34.6742f, 34.8302f, 34.9825f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(beeps[i].at, first[i], 0.00006f) << i;
        EXPECT_NEAR(beeps[74 + i].at, last[i], 0.00006f) << i;
    }
    EXPECT_NEAR(beeps.back().pitch, 1.2997f, 0.00005f);

    // An impulse marks where each beep starts; a ramp shows its speed-up.
    const std::size_t rate = 8000;
    std::vector<float> ramp(200);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 1000.0f;
    std::vector<float> impulse(200, 0.0f);
    // Every beep reads its first sample at position zero whatever its pitch, so a lone 1 there
    // survives the speed-up and marks the exact start.
    impulse[0] = 1.0f;
    const auto marks = bomb_beep::render_bomb_beep_track(impulse, rate);
    // The track spans the 35 seconds plus one whole unpitched beep, 280200 samples here, so a beep
    // that starts near the end still has room.
    ASSERT_EQ(marks.size(), 200u + 35u * rate);
    std::size_t found = 0;
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i] > 0.5f) {
            // Checked before the index is used, as an extra mark would otherwise read past the
            // schedule.
            ASSERT_LT(found, beeps.size());
            EXPECT_NEAR(double(i), std::floor(double(beeps[found].at) * rate), 1.0) << found;
            ++found;
        }
    EXPECT_EQ(found, 79u);
    const auto track = bomb_beep::render_bomb_beep_track(ramp, rate);
    const std::size_t s0 = std::size_t(std::floor(double(beeps.back().at) * rate));
    // Ten samples into the last beep the source is read at 10 * 1.2997, about position 13, where
    // the ramp holds about 0.013. The beeps are over 1200 samples apart here and do not overlap.
    EXPECT_NEAR(track[s0 + 10], 10.0f * beeps.back().pitch / 1000.0f, 1e-5f);

    // Loud overlapping beeps clip sample by sample.
    const auto loud = bomb_beep::render_bomb_beep_track(std::vector<float>(20000, 0.9f), rate);
    EXPECT_FLOAT_EQ(*std::max_element(loud.begin(), loud.end()), 1.0f);
}

// The track lasts longer than the 35 second fuse, and playback begins at 35 minus the time left,
// so a bomb first heard late is still in step with its timer.
TEST_F(SoundStep, BeepTrackStartsAtTheFuseOffsetFlashesAndGoesOnDefuse) {
    game.bomb_beep_track = tone(44'100 * 36);
    game.bomb_state.planted = true;
    game.bomb_state.timer = 10.0f;
    game.bomb_state.position = game::WorldPos(2.0f, 0.0f, 0.0f);
    frame(0.01f);
    ASSERT_EQ(world.sounds().size(), 1u);
    auto* track = world.sounds()[0];
    // The local countdown runs first: 9.99 s left, 25.01 s in.
    EXPECT_FLOAT_EQ(track->playback_time(), 25.01f);
    EXPECT_EQ(track->audio_bus(), "Gameplay");
    EXPECT_FLOAT_EQ(game.bomb_beacon_phase, 1.0f);
    EXPECT_FLOAT_EQ(game.bomb_state.timer, 9.99f);
    // Lets the scene take in the new node before the smoothing is measured on the same sound.
    world.tick();

    // Gain follows its target 63 % of the way in 20 ms.
    frame(0.01f);
    const float before = *game.bomb_beep_occ_gain;
    // Halves the target, so the full way to go is half of the gain before. A step of 20 ms should
    // cover 1 - 1/e of it, about 63.2 %.
    volume_scales().combat = 0.5f;
    frame(0.02f);
    // Put back at once because the scales are shared by the whole process and would change the
    // gains in later tests.
    volume_scales().combat = 1.0f;
    const float after = *game.bomb_beep_occ_gain;
    EXPECT_NEAR((before - after) / (before - before * 0.5f), 1.0f - std::exp(-1.0f), 1e-4f);
    EXPECT_FLOAT_EQ(track->gain(), after);

    game.bomb_state.planted = false;
    // The node and its handle go, but the rendered samples stay for the next plant.
    frame();
    EXPECT_TRUE(world.sounds().empty());
    EXPECT_TRUE(game.bomb_beep_source.is_none());
    EXPECT_TRUE(game.bomb_beep_track);
    // The next plant starts the cached track from its start.
    game.bomb_state.planted = true;
    game.bomb_state.timer = 35.0f;
    // With a step of zero the countdown does not move, so 35 - 35 gives a start at exactly 0.
    frame(0.0f);
    ASSERT_EQ(world.sounds().size(), 1u);
    EXPECT_FLOAT_EQ(world.sounds()[0]->playback_time(), 0.0f);
}

// The explosion.

TEST_F(SoundStep, ExplosionIsTwiceAsLoudAndBuildsItsVisualsEvenWhenCulled) {
    const glm::vec3 p(4.0f, 0.5f, -2.0f);
    // The listener stands at the blast, which rules out culling for the first explosion.
    world.set_listener(p);
    game.pending_bomb_explode_sound = std::array<float, 3>{p.x, p.y, p.z};
    frame();
    ASSERT_EQ(world.sounds().size(), 1u);
    EXPECT_FLOAT_EQ(world.sounds()[0]->gain(),
                    audio::class_gain(SoundClass::BombExplode, 2.0f * audio_gains::audio_gain("c4_explode1")));
    wait_for_loads();
    // Waiting accepts failed loads too, so this is where a missing or unreadable file would show.
    for (const auto& r : hub->resources()) EXPECT_TRUE(r.is_ok()) << r.kind().path().generic_string();
    // Global positions are worked out by the scene update; the checks below need one after the
    // nodes were built.
    world.tick();
    ASSERT_EQ(game.smoke_clouds.size(), 1u);
    const SmokeCloud& cloud = game.smoke_clouds[0];
    // The first three nodes are addressed by index, so their order is part of the expectation:
    // fireball, shockwave, then the node 1.2 above the ground point.
    ASSERT_GE(cloud.nodes.size(), 3u);
    const auto& graph = world.scene.graph;
    EXPECT_EQ(graph[cloud.nodes[0]].base().name().view(), "BombFireball");
    EXPECT_EQ(graph[cloud.nodes[1]].base().name().view(), "BombShockwave");
    EXPECT_EQ(graph[cloud.nodes[0]].base().global_position(), p + glm::vec3(0, 1, 0));
    EXPECT_EQ(graph[cloud.nodes[1]].base().global_position(), p);
    EXPECT_EQ(graph[cloud.nodes[2]].base().global_position(), p + glm::vec3(0, 1.2f, 0));
    EXPECT_EQ(cloud.position, p);
    EXPECT_EQ(cloud.lifetime, 8.0f);
    EXPECT_EQ(cloud.overlay_tint, quarn::Color::rgba(18, 18, 18, 255));
    const auto* fireball = graph[cloud.nodes[0]].cast<quarn::ParticleSystem>();
    ASSERT_NE(fireball, nullptr);

    // Far beyond hearing: no sound, the same aftermath.
    world.set_listener(p + glm::vec3(100'000.0f, 0.0f, 0.0f));
    volume_scales().explosion = 0.01f;
    game.pending_bomb_explode_sound = std::array<float, 3>{p.x, p.y, p.z};
    frame();
    volume_scales().explosion = 1.0f;
    // The one sound left is that of the first explosion; the second added a cloud and no sound.
    EXPECT_EQ(world.sounds().size(), 1u);
    EXPECT_EQ(game.smoke_clouds.size(), 2u);
}

}  // namespace
}  // namespace client
