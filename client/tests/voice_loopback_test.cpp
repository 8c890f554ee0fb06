// Voice end to end: two clients signed on to the game server on the loopback
// address, a speech-like signal at A's fake microphone, B's fake speakers
// pulled on the injected clock. Each burst has its own pitch, so the order of
// the bursts in B's output shows by correlation.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "client/tests/support/voice_clients.hpp"
#include "game/net_sim.hpp"
#include "sound/bus.hpp"

namespace voice_loopback_test {

using namespace voice_clients;

constexpr int kBursts = 6;
constexpr int kBurstFrames = 20;
// Shorter than the idle eviction, so one stream carries every burst.
constexpr int kGapFrames = 15;

struct VoiceRun {
    std::vector<float> heard;  // B's output mixed to mono, 48 kHz
    std::uint32_t frames_pushed = 0;
    std::uint32_t full_drops = 0;
    std::uint32_t concealed = 0;
    std::uint64_t packets = 0;
    std::optional<client::VoiceChannel> channel;
    std::uint64_t sim_dropped = 0;
};

enum class Relation { Teammates, Opponents };

VoiceRun talk(Relation relation, std::optional<std::string_view> profile) {
    VoiceRun run;
    server_test_support::TestServer server;
    const std::string addr = fmt::format("127.0.0.1:{}", server.addr().port());
    // A first, in its own folder; B's folder is the working one afterwards.
    Client a(addr, "Alice", "00:11:22:33:44:55");
    sign_on(a, server);
    Client b(addr, "Bob", "00:11:22:33:44:66");
    sign_on(b, server);
    if (::testing::Test::HasFatalFailure()) return run;
    const auto id_a = *a.game.my_player_id;
    const auto id_b = *b.game.my_player_id;
    {
        auto c = b.context();
        b.game.start_audio_output(c);
        // The game's bus layout is not built by the client yet; voice plays on its bus.
        auto state = b.scene().graph.sound_context().state();
        state->bus_graph.add_bus(quarn_sound::AudioBus("Gameplay"), state->bus_graph.find_bus("Primary"));
    }
    EXPECT_TRUE(b.game.audio_output.has_value());
    auto* speakers = b.host.default_output->stream;
    if (!speakers) {
        ADD_FAILURE() << "no output stream";
        return run;
    }
    if (profile) server->net_sim.emplace(*game::net_sim::NetSimProfile::preset(*profile), 0x5eed);

    // The arrangement the relay reads, set again before every pass as ticks run.
    auto arrange = [&] {
        auto* pa = server->game_state.get_player(id_a);
        auto* pb = server->game_state.get_player(id_b);
        pa->team = game::Team::Red;
        pb->team = relation == Relation::Teammates ? game::Team::Red : game::Team::Blue;
        pa->is_alive = pb->is_alive = true;
        pa->position = game::WorldPos(glm::vec3(pb->position) + glm::vec3(1.5f, 0.0f, 0.0f));
        server->match.phase = game::protocol::messages::RoundState::Playing;
    };
    client::VoicePumpInputs inputs;
    inputs.dt = 0.02f;
    inputs.peer_client_ids = &b.game.peer_client_ids;
    inputs.overrides = &b.game.settings.voice_player_overrides;

    auto step = [&](std::optional<std::vector<float>> spoken) {
        if (spoken) a.host.default_input->stream->push(std::move(*spoken));
        const std::uint32_t sent_before = a.game.voice_seq;
        a.update(kFrame);
        const std::uint32_t sent = a.game.voice_seq - sent_before;
        server.clock.time += kFrame;
        arrange();
        if (server->net_sim) {
            // The sent frames are taken in before the simulator's clock moves on.
            const std::uint64_t before = server->net_sim->stats().ingested;
            server.pass();
            for (int i = 0; i < 1000 && server->net_sim->stats().ingested - before < sent; ++i) {
                arrange();
                server.pass();
            }
        } else {
            const std::uint64_t before = b.game.voice_decoder.packets_received;
            server.pass();
            b.update(0ns);
            for (int i = 0; i < 1000 && b.game.voice_decoder.packets_received - before < sent; ++i) {
                arrange();
                server.pass();
                b.update(0ns);
            }
        }
        b.update(kFrame);
        // The per-frame audio update; its statistics kept whole for the test.
        b.game.voice_playback.last_log = b.fixture.clock.now();
        b.game.voice_decoder.last_log = b.fixture.clock.now();
        auto& scene = b.scene();
        // B hears where the server has B.
        const glm::vec3 ear(server->game_state.get_player(id_b)->position);
        scene.graph.sound_context().state()->listener.position = ear;
        b.game.voice_playback.pump(b.game.voice_decoder, scene, inputs);
        if (auto s = b.game.voice_decoder.streams.find(id_a); s != b.game.voice_decoder.streams.end())
            run.channel = s->second.channel;
        scene.graph.update({320.0f, 240.0f}, 0.02f, quarn::GraphUpdateSwitches{});
        scene.graph.sound_context().state()->listener.position = ear;
        const auto block = speakers->pull<float>(2 * kFrameSamples);
        for (std::size_t i = 0; i < kFrameSamples; ++i) run.heard.push_back(0.5f * (block[2 * i] + block[2 * i + 1]));
    };

    for (int burst = 0; burst < kBursts; ++burst) {
        a.game.push_to_talk_edge(true);
        for (int f = 0; f < kBurstFrames; ++f) step(speech_frame(burst, f));
        a.game.push_to_talk_edge(false);
        for (int f = 0; f < kGapFrames; ++f) step(std::nullopt);
    }
    // The tail plays out.
    for (int f = 0; f < 30; ++f) step(std::nullopt);
    EXPECT_EQ(a.game.voice_seq, std::uint32_t(kBursts * kBurstFrames));

    run.frames_pushed = b.game.voice_playback.frames_pushed;
    run.full_drops = b.game.voice_playback.full_drops;
    run.concealed = b.game.voice_decoder.concealed_since_log;
    run.packets = b.game.voice_decoder.packets_received;
    if (server->net_sim) run.sim_dropped = server->net_sim->stats().dropped;
    return run;
}

// The loud stretches of the output, in 20 ms windows, split by at least
// 100 ms of quiet.
std::vector<std::span<const float>> segments(const std::vector<float>& x) {
    std::vector<std::span<const float>> out;
    std::optional<std::size_t> start;
    std::size_t quiet = 0, last_loud = 0;
    for (std::size_t w = 0; w + kFrameSamples <= x.size(); w += kFrameSamples) {
        double e = 0;
        for (std::size_t i = w; i < w + kFrameSamples; ++i) e += double(x[i]) * x[i];
        const bool loud = std::sqrt(e / kFrameSamples) > 0.005;
        if (loud) {
            if (!start) start = w;
            last_loud = w + kFrameSamples;
            quiet = 0;
        } else if (start && ++quiet >= 5) {
            out.emplace_back(x.data() + *start, last_loud - *start);
            start.reset();
        }
    }
    if (start) out.emplace_back(x.data() + *start, last_loud - *start);
    return out;
}

// Each heard stretch is closest in pitch to the burst of its place.
void expect_bursts_in_order(const VoiceRun& run) {
    const auto heard = segments(run.heard);
    ASSERT_EQ(heard.size(), std::size_t(kBursts));
    for (int k = 0; k < kBursts; ++k) {
        SCOPED_TRACE(k);
        int best = -1;
        double best_power = 0;
        for (int j = 0; j < kBursts; ++j) {
            const double p = power_at(heard[k], pitch_of(j));
            if (p > best_power) best_power = p, best = j;
        }
        EXPECT_EQ(best, k);
        // Most of the burst is heard.
        EXPECT_GE(heard[k].size(), std::size_t(kBurstFrames - 3) * kFrameSamples);
    }
}

TEST(NetVoiceLoopback, BurstsReachTheListenerInOrderOnTheirChannel) {
    struct Case {
        const char* name;
        Relation relation;
        bool spatial;
    };
    for (const Case c : {Case{"teammates", Relation::Teammates, false}, Case{"opponents at 1.5 m", Relation::Opponents, true}}) {
        SCOPED_TRACE(c.name);
        const VoiceRun run = talk(c.relation, std::nullopt);
        ASSERT_TRUE(run.channel.has_value());
        EXPECT_EQ(std::get_if<client::VoiceChannel::Spatial>(&static_cast<const client::VoiceChannel::Base&>(*run.channel)) != nullptr,
                  c.spatial);
        EXPECT_EQ(run.packets, std::uint64_t(kBursts * kBurstFrames));
        EXPECT_EQ(run.frames_pushed, std::uint32_t(kBursts * kBurstFrames));
        EXPECT_EQ(run.full_drops, 0u);
        EXPECT_EQ(run.concealed, 0u);
        expect_bursts_in_order(run);
    }
}

// A lossy, jittery, reordering and duplicating path: every sequence number
// plays once, a lost one as concealment.
TEST(NetVoiceLoopback, BadNetworkLossesAreConcealedAndNothingPlaysTwice) {
    const VoiceRun run = talk(Relation::Teammates, "bad");
    EXPECT_GT(run.sim_dropped, 0u);
    EXPECT_GT(run.concealed, 0u);
    // Every sequence number is released once: played, or dropped when a late
    // bunch overfills the speaker's channel.
    EXPECT_EQ(run.frames_pushed + run.full_drops, std::uint32_t(kBursts * kBurstFrames));
    EXPECT_LE(run.full_drops, 6u);
    EXPECT_GE(segments(run.heard).size(), std::size_t(kBursts));
}

}  // namespace voice_loopback_test
