// The per-frame voice send step and the voice frame intake of the Game:
// captured frames go to a loopback fake server with running sequence
// numbers, and a lost connection releases the whole voice session.
#include <gtest/gtest.h>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "client/tests/support/fake_audio.hpp"
#include "client/tests/support/fake_server.hpp"
#include "foundation/log/log.hpp"

namespace voice_send_test {

using namespace std::chrono_literals;
using client::audio::SampleFormat;
using game::protocol::messages::ClientMessage;

// Drives the game's voice send step and frame intake against a fake audio host and a loopback
// server. The fixture assembles the client by hand, speak() pushes microphone samples,
// voice_send_step() turns them into messages, and sent_sequences() reads those back on the server
// side. Tests press the key with push_to_talk_edge(true) before they speak, because speak() goes
// through the input device's stream pointer.
struct SendFixture : game_test_support::GameFixture {
    fake_audio::FakeHost host;
    client::Game game;
    client_test_support::FakeServer server;
    quarn::log::Capture log;

    SendFixture() {
        auto s = services();
        s.audio_host = &host;
        game.services = s;
        game.initialized = true;
        game.voice_decoder = client::VoiceStreamRegistry(clock);
        game.voice_playback = client::VoicePlayback(clock);
        host.default_input = host.add_input("Mic", {48000, 1, SampleFormat::I16});
        client::ConnectRequest request;
        request.server_address = server.address();
        // The receive that follows discards whatever connecting itself sent, so sent_sequences()
        // starts from an empty queue.
        game.network = client::NetworkClient::connect(request).value();
        (void)server.receive();
    }
    // At 48 kHz mono, 960 samples last 20 ms and make one voice frame: speak(3) pushes 2880
    // samples and yields three sequence numbers.
    void speak(std::size_t frames) { host.default_input->stream->push(std::vector<std::int16_t>(960 * frames, 2000)); }
    // Drains the server, so a second call returns just the frames sent since the first. It also
    // checks that no payload exceeds 400 bytes.
    std::vector<std::uint32_t> sent_sequences() {
        std::vector<std::uint32_t> out;
        for (const ClientMessage& m : server.receive())
            if (const auto* v = std::get_if<ClientMessage::VoiceFrame>(&m)) {
                EXPECT_LE(v->data.size(), 400u);
                out.push_back(v->seq);
            }
        return out;
    }
};

TEST(VoiceSend, FramesGoOutInOrderAndTheSequenceSpansBursts) {
    SendFixture f;
    f.game.push_to_talk_edge(true);
    f.speak(3);
    f.game.voice_send_step(nullptr);
    EXPECT_EQ(f.sent_sequences(), (std::vector<std::uint32_t>{0, 1, 2}));
    f.game.push_to_talk_edge(false);
    f.game.voice_send_step(nullptr);
    f.game.push_to_talk_edge(true);
    f.speak(2);
    // A second has to pass on the fake clock before the step logs its rate line and zeroes the
    // frame counter. The line reports two pumps although three steps ran: the one with the key up
    // is not counted.
    f.clock.time += 1s;
    f.game.voice_send_step(nullptr);
    EXPECT_EQ(f.sent_sequences(), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_TRUE(f.log.contains("frames/sec, "));
    EXPECT_TRUE(f.log.contains(", pumps=2, biggest_batch=3, seq_now=5"));
    EXPECT_EQ(f.game.voice_send_frames, 0u);
}

TEST(VoiceSend, NothingIsSentWhileNotInitialisedOrTheKeyIsUp) {
    SendFixture f;
    f.game.push_to_talk_edge(true);
    f.speak(1);
    f.game.initialized = false;
    f.game.voice_send_step(nullptr);
    EXPECT_TRUE(f.sent_sequences().empty());
    f.game.initialized = true;
    // Clears the flag directly rather than through push_to_talk_edge(false), so the step itself
    // must refuse to send.
    f.game.ptt_held = false;
    f.game.voice_send_step(nullptr);
    EXPECT_TRUE(f.sent_sequences().empty());
    EXPECT_EQ(f.game.voice_seq, 0u);
}

TEST(VoiceSend, ALostConnectionReleasesTheSessionOnceAndRemovesSpeakerNodes) {
    SendFixture f;
    audio_test::AudioScene scene;
    f.game.push_to_talk_edge(true);
    f.speak(1);
    f.game.voice_send_step(&scene.scene);
    f.game.handle_voice_frame(game::PlayerId{7}, client::VoiceChannel{client::VoiceChannel::Team{}}, 0, {});
    f.game.voice_playback.pump(f.game.voice_decoder, scene.scene, client::VoicePumpInputs{});
    ASSERT_EQ(scene.sounds().size(), 1u);
    f.game.network.reset();
    // Repeated steps without a connection must release the session on the first one alone, hence
    // one log line after three calls.
    for (int i = 0; i < 3; ++i) f.game.voice_send_step(&scene.scene);
    EXPECT_EQ(f.log.count("voice: releasing session state after disconnect"), 1u);
    EXPECT_FALSE(f.game.voice_capture);
    EXPECT_FALSE(f.game.voice_encoder);
    EXPECT_FALSE(f.game.ptt_held);
    EXPECT_EQ(f.game.voice_seq, 0u);
    EXPECT_TRUE(f.game.voice_decoder.streams.empty());
    EXPECT_EQ(f.game.voice_decoder.last_log, f.clock.now());
    EXPECT_TRUE(f.game.voice_playback.speakers.empty());
    EXPECT_TRUE(scene.sounds().empty());
}

TEST(VoiceSend, IntakeFilesFramesIntoTheRegistry) {
    SendFixture f;
    const client::VoiceChannel team{client::VoiceChannel::Team{}};
    // One byte over the 400-byte limit: the frame is dropped before it is counted, so
    // packets_received ends at 2. Frame 9 arrives after 10 and is counted, yet pending still holds
    // one entry.
    f.game.handle_voice_frame(game::PlayerId{3}, team, 10, std::vector<std::uint8_t>(401, 0));
    EXPECT_TRUE(f.game.voice_decoder.streams.empty());
    f.game.handle_voice_frame(game::PlayerId{3}, team, 10, std::vector<std::uint8_t>(3, 0));
    f.game.handle_voice_frame(game::PlayerId{3}, team, 9, std::vector<std::uint8_t>(3, 0));
    ASSERT_EQ(f.game.voice_decoder.streams.size(), 1u);
    EXPECT_EQ(f.game.voice_decoder.streams.at(game::PlayerId{3}).pending.size(), 1u);
    EXPECT_EQ(f.game.voice_decoder.packets_received, 2u);
}

}  // namespace voice_send_test
