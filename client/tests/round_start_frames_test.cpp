// Whole rounds on the headless client: a round's effects, marks and deaths
// through the client's frames, the engine's step and the renderer on the
// recording back end, then the round's end and the next start from the
// server. Each round start leaves behind what the one before left: in the
// scene, in the renderer's caches and in the resource hub.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "client/tests/support/fake_window.hpp"
#include "client/tests/support/full_round.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "game/character/character_manager.hpp"

namespace round_start_frames_test {

namespace M = game::protocol::messages;
using game::PlayerId;

constexpr float kDt = 1.0f / 60.0f;
constexpr int kRoundFrames = 90;

// What a round start left behind.
struct Left {
    std::uint32_t nodes = 0;
    std::size_t geometry = 0, textures = 0, shaders = 0, resources = 0;
    bool operator==(const Left&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Left& l) {
    return os << "nodes " << l.nodes << ", geometry " << l.geometry << ", textures " << l.textures << ", shaders "
              << l.shaders << ", resources " << l.resources;
}

struct RoundStarts : presentation_test::FullRound, ::testing::Test {
    std::shared_ptr<quarn::test::RecordingBackend> backend = quarn::test::RecordingBackend::make();
    std::shared_ptr<quarn::Renderer> renderer;
    std::uint32_t seq = 1, shots = 0, tick = 0;
    float time = 0.0f;

    RoundStarts() {
        renderer = quarn::Renderer::new_(backend, quarn::PhysicalSize{64, 48}, hub()).value();
        // The recording back end clears no float cube maps; the map's point
        // lights would need them for their shadows.
        quarn::QualitySettings settings = renderer->quality_settings();
        settings.point_shadows_enabled = false;
        EXPECT_TRUE(renderer->set_quality_settings(settings).has_value());
        session.executor.engine->graphics_context.state = quarn::InitializedGraphicsContext(
            quarn::GraphicsContextParams{}, renderer, std::make_unique<client_test_support::FakeWindow>());
        game.character_manager = game::character::CharacterManager::new_with_cosmetics(hub());
        for (const std::uint32_t id : {2u, 3u}) {
            M::NetworkPlayer p;
            p.id = PlayerId{id};
            p.name = id == 2 ? "Bob" : "Eve";
            p.team = id == 2 ? game::Team::Red : game::Team::Blue;
            p.current_weapon = std::uint8_t(id == 2 ? game::weapon::WeaponType::Rifle : game::weapon::WeaponType::SMG);
            game.remote_players[p.id] = p;
        }
        revive();
    }

    void revive() {
        float x = 0.0f;
        for (auto& [id, p] : game.remote_players) {
            p.position = game::WorldPos(x += 2.0f, 0.0f, 6.0f);
            p.is_alive = p.is_grounded = true;
            p.health = 100.0f;
        }
    }
    // The client's frame, the engine's step (its hub, GPU caches and
    // scenes) and the renderer's frame, as the window loop runs them.
    void step() {
        frame(kDt);
        session.executor.engine->pre_update(kDt, quarn::LoopController::headless(running), lag);
        time += kDt;
        ASSERT_TRUE(renderer->render_frame(session.executor.engine->scenes, time,
                                           session.executor.engine->user_interfaces, hub()));
    }
    void from_server(M::ServerMessage message) {
        session.server.send_reliable(seq++, std::move(message));
        session.pump();
    }

    Left play_round(std::uint32_t round) {
        start_round();
        for (int i = 0; i < kRoundFrames; ++i) {
            queue_remote_shot(shots++);
            if (i == kRoundFrames / 2) game.queue_remote_ragdoll(PlayerId{2}, {0.0f, 0.0f, -1.0f}, 12.0f);
            step();
        }
        tick += 2000;
        from_server(M::ServerMessage::RoundEnded{game::Tick{tick}, game::Team::Blue, M::RoundEndReason::BombExploded,
                                                 0, round});
        for (int i = 0; i < 10; ++i) step();
        from_server(M::ServerMessage::RoundStarted{game::Tick{tick + 500}, round + 1,
                                                   {{PlayerId{1}, game::WorldPos(-2.0f, 0.0f, 6.0f), 0.0f},
                                                    {PlayerId{2}, game::WorldPos(2.0f, 0.0f, 6.0f), 0.0f},
                                                    {PlayerId{3}, game::WorldPos(4.0f, 0.0f, 6.0f), 0.0f}}});
        EXPECT_EQ(game.round_number, round + 1);
        revive();
        for (int i = 0; i < 10; ++i) step();
        return Left{graph().pool().alive_count(), renderer->geometry_cache.alive_count(),
                    renderer->texture_cache.alive_count(), renderer->shader_cache.alive_count(),
                    hub().resources().size()};
    }
};

// The first round makes what any round first needs (models, shaders);
// from then on a round start leaves what the one before left.
TEST_F(RoundStarts, EachLeavesBehindWhatTheOneBeforeLeft) {
    (void)play_round(1);
    ASSERT_TRUE(game.ragdolls.empty());
    ASSERT_EQ(game.character_manager->characters.size(), 2u);
    const Left second = play_round(2);
    const Left third = play_round(3);
    const Left fourth = play_round(4);
    EXPECT_EQ(third, second);
    EXPECT_EQ(fourth, third);
}

}  // namespace round_start_frames_test
