// Voice playback on a real scene with libopus on a fake clock: speakers and
// their nodes, volumes and overrides, the positional fade and smoothing,
// channel limits, the sample source, the mute toggle and the auto-level.
#include <gtest/gtest.h>

#include <cmath>

#include "client/audio/occlusion.hpp"
#include "client/audio/voice_encoder.hpp"
#include "client/audio/voice_playback.hpp"
#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "foundation/log/log.hpp"

namespace voice_playback_test {

using namespace client;
using namespace std::chrono_literals;
using game::player_id::PlayerId;
using game_test_support::FakeClock;

const VoiceChannel TEAM{VoiceChannel::Team{}};
VoiceChannel at(glm::vec3 p) {
    VoiceChannel::Spatial s;
    s.position.x = p.x;
    s.position.y = p.y;
    s.position.z = p.z;
    return VoiceChannel{s};
}

// A real scene with a registry and a playback on the same fake clock, so a test moves both
// timeouts together. The sequence number is shared by the speakers: one speaker's numbers run
// without gaps only while nobody else talks in between.
struct Playback : audio_test::AudioScene {
    FakeClock clock;
    VoiceStreamRegistry registry{clock};
    VoicePlayback playback{clock};
    VoiceEncoder enc = VoiceEncoder::create();
    HashMap<PlayerId, std::string> client_ids;
    std::map<std::string, PlayerVoiceOverride> overrides;
    VoicePumpInputs in;
    std::uint32_t seq = 0;

    Playback() {
        in.dt = 0.02f;
        in.enemy_volume = 0.8f;
        in.teammate_volume = 0.6f;
        // The inputs hold pointers to the fixture's maps, so a test can edit the maps between
        // pumps and the next pump sees the change.
        in.peer_client_ids = &client_ids;
        in.overrides = &overrides;
    }
    void talk(std::uint32_t id, const VoiceChannel& ch, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            // A constant level is enough here, since these tests look at nodes, gains and counters
            // and not at the sound.
            const std::vector<std::int16_t> pcm(960, 3000);
            auto p = enc.encode(pcm);
            registry.ingest(PlayerId{id}, ch, seq++, std::vector<std::uint8_t>(p->begin(), p->end()));
        }
    }
    void pump() { playback.pump(registry, scene, in); }
    // Null stands for both a speaker without an entry and an entry whose node has left the scene.
    quarn::sound::Sound* node_of(std::uint32_t id) {
        auto it = playback.speakers.find(PlayerId{id});
        if (it == playback.speakers.end() || !scene.graph.is_valid_handle(it->second.node)) return nullptr;
        return scene.graph[it->second.node].cast<quarn::sound::Sound>();
    }
};

TEST(VoicePlayback, PcmSourcePlaysQueuedFramesAndSilenceOtherwise) {
    auto [tx, rx] = quarn::bounded_channel<VoiceFrameSamples>(12);
    VoicePcmSource source(std::move(rx));
    // An empty queue yields silence and does not end the source, so a speaker can pause and go on.
    EXPECT_EQ(source.next(), 0.0f);
    (void)tx.try_send(VoiceFrameSamples(960, 16384));
    // Samples are scaled by 1/32768: 16384 / 32768 = 0.5.
    EXPECT_EQ(source.next(), 0.5f);
    // One sample was taken above, so the loop reads the remaining 959 and the next read finds the
    // queue empty.
    for (int i = 1; i < 960; ++i) (void)source.next();
    EXPECT_EQ(source.next(), 0.0f);
    { auto closed = std::move(tx); }
    // The sender was destroyed at the end of the scope above; a closed channel reads as silence
    // too.
    EXPECT_EQ(source.next(), 0.0f);
    EXPECT_EQ(source.sample_rate(), 48000u);
    EXPECT_EQ(source.channel_count(), 1u);
    // The reported length is one hour: 48000 samples a second * 3600 s = 172,800,000.
    EXPECT_EQ(source.channel_duration_in_samples(), 172'800'000u);
    EXPECT_TRUE(source.rewind().has_value());
    EXPECT_EQ(source.debug_text(), "VoicePcmSource { .. }");
}

TEST(VoicePlayback, TeamSpeakerIsFlatAtTheTeammateVolumeTimesItsOverride) {
    Playback p;
    p.talk(1, TEAM);
    p.pump();
    auto* node = p.node_of(1);
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->gain(), 0.6f);
    EXPECT_EQ(node->spatial_blend(), 0.0f);
    EXPECT_EQ(node->audio_bus(), "Gameplay");
    EXPECT_FALSE(node->play_once());
    struct Case {
        std::optional<PlayerVoiceOverride> o;
        bool known_id;
        float gain;
    };
    // Overrides are found by client id, not player id. Muted gives 0 whatever the volume; a volume
    // of 0.5 gives 0.6 * 0.5 = 0.3. In the third case the player's client id is unknown, so the
    // stored override cannot be matched and the plain 0.6 stays, as it does with no override.
    const Case cases[] = {{PlayerVoiceOverride{true, 1.0f}, true, 0.0f},
                          {PlayerVoiceOverride{false, 0.5f}, true, 0.3f},
                          {PlayerVoiceOverride{false, 0.5f}, false, 0.6f},
                          {std::nullopt, true, 0.6f}};
    for (const Case& c : cases) {
        p.overrides.clear();
        p.client_ids.clear();
        if (c.o) p.overrides["cid-1"] = *c.o;
        if (c.known_id) p.client_ids[PlayerId{1}] = "cid-1";
        p.talk(1, TEAM);
        p.pump();
        // A single pump reaches the new gain exactly: flat team voice is not smoothed the way
        // positional voice is.
        EXPECT_FLOAT_EQ(p.node_of(1)->gain(), c.gain);
    }
}

TEST(VoicePlayback, SpatialSpeakerFadesWithDistanceAndSmoothsItsGain) {
    Playback p;
    p.set_listener(glm::vec3(0.0f));
    const glm::vec3 four(4.0f, 0.0f, 0.0f);
    p.talk(2, at(four));
    p.pump();
    auto* node = p.node_of(2);
    ASSERT_NE(node, nullptr);
    // The expected occlusion is computed with the same function, so this test checks how its
    // result is applied and not the occlusion values themselves.
    const auto occ4 = audio::occlusion::compute_occlusion_params(p.scene, glm::vec3(0.0f), four, false);
    // The factors are the enemy volume 0.8, the occlusion gain, and a distance fade of 0.5 at 4 m,
    // halfway to the 8 m limit.
    EXPECT_FLOAT_EQ(node->gain(), 0.8f * occ4.gain * 0.5f);  // first value taken as is
    EXPECT_FLOAT_EQ(node->lowpass_cutoff_hz(), occ4.cutoff_hz);
    EXPECT_EQ(node->spatial_blend(), 1.0f);
    EXPECT_EQ(node->radius(), 0.6f);
    EXPECT_EQ(node->max_distance(), 20.0f);
    EXPECT_EQ(node->rolloff_factor(), 0.2f);
    EXPECT_EQ(node->reverb_send(), 0.35f);
    // Beyond 8 m the target is 0; with dt = 20 ms the gain moves 1 - 1/e.
    const float before = node->gain();
    p.talk(2, at(glm::vec3(9.0f, 0.0f, 0.0f)));
    p.pump();
    node = p.node_of(2);
    // About 37% of the old gain is left after one pump: a gain of 0.4 would fall to about 0.147.
    EXPECT_NEAR(node->gain(), before * std::exp(-1.0f), 1e-6f);
    // The position takes effect at once, while the gain lags behind it.
    EXPECT_EQ(p.scene.graph[p.playback.speakers.at(PlayerId{2}).node].base().local_transform().position()->x, 9.0f);
}

TEST(VoicePlayback, AChannelKindChangeMakesANewNodeAndEvictionRemovesIt) {
    Playback p;
    p.talk(1, TEAM);
    p.pump();
    // The handles are kept so that they can be tested after their nodes are gone; the entry itself
    // is overwritten or removed.
    const auto first = p.playback.speakers.at(PlayerId{1}).node;
    p.talk(1, at(glm::vec3(1.0f, 0, 0)));
    p.pump();
    const auto second = p.playback.speakers.at(PlayerId{1}).node;
    EXPECT_NE(first, second);
    EXPECT_FALSE(p.scene.graph.is_valid_handle(first));
    EXPECT_EQ(p.playback.speakers.at(PlayerId{1}).channel_kind, VoiceChannelKind::Spatial);
    // The last frame was already pulled by the pump above, so no queued audio keeps the stream
    // alive and 500 ms of idling is enough. The test makes no eviction call of its own: the pump
    // alone clears both the speaker and its node.
    p.clock.time += 500ms;
    p.pump();
    EXPECT_TRUE(p.playback.speakers.empty());
    EXPECT_FALSE(p.scene.graph.is_valid_handle(second));
    EXPECT_TRUE(p.sounds().empty());
}

// The engine's streaming buffer reads its first 4096 samples when it is made,
// which takes the silent cushion out of the channel at once.
TEST(VoicePlayback, ABurstFillsTheChannelAndTheRestAreFullDrops) {
    Playback p;
    quarn::log::Capture log;
    // 13 frames against a channel that takes 12 before anything plays.
    p.talk(1, TEAM, 13);
    p.pump();
    EXPECT_EQ(p.playback.frames_pushed, 12u);
    EXPECT_EQ(p.playback.full_drops, 1u);
    p.clock.time += 1s;
    // The new packet keeps the speaker from being evicted after a second of idling. Nothing has
    // drained the channel in the meantime, so this frame is dropped as well, which makes the 2
    // full drops in the log line.
    p.talk(1, TEAM);
    p.pump();
    EXPECT_TRUE(log.contains("[voice] playback: 12 frames pushed/sec, 2 full-drops/sec, 1 active speakers"));
}

TEST(VoicePlayback, At24SpeakersFurtherTalkersGetNoNodeAndCountAsDrops) {
    Playback p;
    // 25 speakers are well within the registry's 64 streams, so the limit met here is that of the
    // playback.
    for (std::uint32_t id = 0; id < 25; ++id) p.talk(id, TEAM);
    p.pump();
    EXPECT_EQ(p.playback.speakers.size(), 24u);
    EXPECT_EQ(p.sounds().size(), 24u);
    EXPECT_EQ(p.playback.frames_pushed, 24u);
    // The frame of the speaker without a node is still pulled from the registry and counted as a
    // full drop.
    EXPECT_EQ(p.playback.full_drops, 1u);
}

TEST(VoicePlayback, ReleaseClosesChannelsAndRemovesNodes) {
    Playback p;
    p.talk(1, TEAM);
    p.talk(2, at(glm::vec3(1.0f, 0, 0)));
    p.pump();
    ASSERT_EQ(p.sounds().size(), 2u);
    // One flat and one positional speaker are let go together, and their nodes leave the scene
    // without another pump.
    p.playback.release(&p.scene);
    EXPECT_TRUE(p.playback.speakers.empty());
    EXPECT_TRUE(p.sounds().empty());
    EXPECT_EQ(p.playback.debug_string(), "VoicePlayback { active_speakers: 0, .. }");
}

// The base fixture is built before the game, so its services are ready to hand over in the
// constructor.
struct MuteFixture : game_test_support::GameFixture {
    client::Game game;
    quarn::log::Capture log;
    MuteFixture() { game.services = services(); }
};

TEST(VoicePlayback, MuteToggle) {
    MuteFixture f;
    // Mutes are stored under the client id; without one there is nothing to store, so no settings
    // file is written.
    f.game.toggle_player_mute(PlayerId{4});
    EXPECT_TRUE(f.log.contains("[voice] toggle_player_mute: no client_id cached for player 4"));
    EXPECT_FALSE(std::filesystem::exists("settings.json"));
    f.game.peer_client_ids[PlayerId{4}] = "cid-4";
    f.game.remote_players[PlayerId{4}].name = "Ann";
    f.game.toggle_player_mute(PlayerId{4});
    EXPECT_TRUE(f.game.settings.voice_player_overrides.at("cid-4").muted);
    EXPECT_TRUE(f.log.contains("[voice] muted player 4 (Ann)"));
    EXPECT_TRUE(std::filesystem::exists("settings.json"));
    f.game.toggle_player_mute(PlayerId{4});
    // An unmuted entry that holds no volume change of its own is erased, not kept as a default.
    EXPECT_FALSE(f.game.settings.voice_player_overrides.contains("cid-4"));
    EXPECT_TRUE(f.log.contains("[voice] unmuted player 4 (Ann)"));
    // With a volume of 0.5 the entry has to outlive the unmute; just its muted flag changes.
    f.game.settings.voice_player_overrides["cid-4"] = PlayerVoiceOverride{true, 0.5f};
    // Player 5 has the same client id, so the toggle reaches the entry that was stored for player
    // 4.
    f.game.peer_client_ids[PlayerId{5}] = "cid-4";
    f.game.toggle_player_mute(PlayerId{5});
    EXPECT_EQ(f.game.settings.voice_player_overrides.at("cid-4"), (PlayerVoiceOverride{false, 0.5f}));
    // Player 5 has no entry among the remote players, so the log shows a question mark for the
    // name.
    EXPECT_TRUE(f.log.contains("[voice] unmuted player 5 (?)"));
}

// --- Auto-level --------------------------------------------------------------

std::vector<std::int16_t> tone(float amplitude, std::size_t n = 960, double hz = 1000, std::size_t offset = 0) {
    // The offset is the index of the first sample, which lets successive frames continue one sine:
    // offsets 0, 960 and 1920 join up.
    std::vector<std::int16_t> f(n);
    for (std::size_t i = 0; i < n; ++i)
        f[i] = std::int16_t(amplitude * 32767.0f * std::sin(2 * M_PI * hz * double(i + offset) / 48000));
    return f;
}

TEST(VoiceAutoLevel, SilenceStaysSilentAndUnvoiced) {
    auto level = voice_dsp::AutoLevel::create(-24.0f, 5.0f);
    std::vector<std::int16_t> frame(960, 0);
    level.level(frame, -24.0f, 5.0f, voice_dsp::envelope_coefficient(5.0f));
    EXPECT_EQ(frame, std::vector<std::int16_t>(960, 0));
    // Silence does not count as voiced, so the gain rests at 1 and is not driven up towards the
    // -24 dB target.
    EXPECT_EQ(level.voiced_frames, 0u);
    EXPECT_EQ(level.target_gain, 1.0f);
}

TEST(VoiceAutoLevel, SteadyTalkersReachTheirClampedGains) {
    struct Case {
        float amplitude;
        float gain_db;
    };
    // Sine peaks: weighted level ≈ 20·log10(a/√2) at 1 kHz.
    const Case cases[] = {{std::pow(10.0f, -33.0f / 20.0f), 12.0f}, {std::pow(10.0f, -45.0f / 20.0f), 18.0f}, {1.0f, -12.0f}};
    for (const Case& c : cases) {
        auto level = voice_dsp::AutoLevel::create(-24.0f, 0.05f);
        const float k = voice_dsp::envelope_coefficient(0.05f);
        // 100 frames of 20 ms are 2 s, or 40 half-lives of 0.05 s, so the envelope has settled by
        // the check.
        for (int i = 0; i < 100; ++i) {
            // The frame is made anew for each pass because level() rewrites it in place; reusing
            // it would feed the gain back into the measurement.
            auto f = tone(c.amplitude, 960, 1000, std::size_t(i) * 960);
            level.level(f, -24.0f, 0.05f, k);
        }
        EXPECT_NEAR(20.0f * std::log10(level.target_gain), c.gain_db, 0.5f) << c.amplitude;
    }
}

TEST(VoiceAutoLevel, PeaksLimitTheGainAndTheSoftClipCapsFullScale) {
    auto level = voice_dsp::AutoLevel::create(-24.0f, 5.0f);
    const float k = voice_dsp::envelope_coefficient(5.0f);
    std::vector<std::int16_t> loud(960, 32767);
    level.level(loud, -24.0f, 5.0f, k);
    // Peak at full scale: the gain is at most -1 dB.
    EXPECT_NEAR(20.0f * std::log10(level.target_gain), -1.0f - 20.0f * std::log10(32767.0f / 32768.0f), 1e-3f);
    // A gain of -1 dB alone would leave about 0.891; the lower value shows the soft clip at work
    // after it.
    EXPECT_NEAR(float(loud[0]) / 32768.0f, 0.7204f, 1e-3f);
    // The loud frame and these three fill the four-frame peak history, so the old peak still holds
    // the gain down.
    for (int i = 0; i < 3; ++i) {
        std::vector<std::int16_t> quiet(960, 0);
        level.level(quiet, -24.0f, 5.0f, k);
        EXPECT_LT(level.target_gain, 1.0f);
    }
    std::vector<std::int16_t> quiet(960, 0);
    level.level(quiet, -24.0f, 5.0f, k);
    EXPECT_EQ(level.target_gain, 1.0f);  // the peak left the four-frame history
    // A new half-life takes effect without resetting the envelope.
    const float ms = level.mean_square;
    level.level(quiet, -24.0f, 1.0f, voice_dsp::envelope_coefficient(1.0f));
    EXPECT_EQ(level.halflife_s, 1.0f);
    EXPECT_EQ(level.envelope_coefficient, voice_dsp::envelope_coefficient(1.0f));
    EXPECT_LT(level.mean_square, ms);
    EXPECT_GT(level.mean_square, 0.0f);
}

}  // namespace voice_playback_test
