#pragma once
// The per-frame presentation on a headless client: a scene of the engine's
// with a perspective camera, a user interface, the build's game data behind
// the engine's resource hub, and a fake server that reads what was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/core/scene_sound.hpp"
#include "client/tests/support/game_data_io.hpp"
#include "client/tests/support/session_fixture.hpp"
#include "engine/core/engine.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace presentation_test {

struct PresentationFrame {
    client_test_support::Session session;
    // In play while still in the session's own folder, where its stand-in
    // map file goes (never into the build's data).
    bool in_play = (session.play(), true);
    // The engine's hub reads relative paths from here, where the data is.
    client_test_support::InBinFolder bin;
    client::Game& game = session.game;
    float lag = 0.0f;
    bool running = true;

    PresentationFrame() {
        auto& engine = *session.executor.engine;
        game.scene = engine.scenes.add(quarn::Scene::create());
        game.camera = quarn::CameraBuilder(quarn::BaseBuilder().with_name("camera"))
                          .with_projection(quarn::PerspectiveProjection{1.0f, 0.05f, 500.0f})
                          .build(graph());
        client::game_plugin_init::build_scene_buses(scene().graph.sound_context().state()->bus_graph);
        game.player.state.is_alive = true;
    }
    ~PresentationFrame() {
        for (const auto& r : hub().resources()) (void)r.wait_for(std::chrono::seconds(30));
    }

    quarn::PluginContext context(float dt) {
        return session.executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&running}}, dt, lag);
    }
    void frame(float dt = 1.0f / 60.0f) {
        auto c = context(dt);
        game.update_audio_and_vfx(c);
        graph().update_global_transform_recursively(graph().root());
    }
    quarn::Scene& scene() { return session.executor.engine->scenes[game.scene]; }
    quarn::Graph& graph() { return scene().graph; }
    quarn::ResourceHub& hub() { return *session.executor.engine->resource_manager; }

    quarn::Node& camera() { return graph()[game.camera]; }
    float camera_fov() const {
        auto& g = const_cast<PresentationFrame*>(this)->graph();
        return std::get<quarn::PerspectiveProjection>(g[game.camera].cast<quarn::Camera>()->projection()).fov;
    }
    // The files of the sounds now in the scene.
    std::vector<std::string> sound_files() {
        std::vector<std::string> out;
        auto& pool = graph().pool();
        for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
            const auto h = pool.handle_from_index(i);
            if (h.is_none()) continue;
            if (auto* s = graph()[h].cast<quarn::sound::Sound>(); s && s->buffer())
                out.push_back(s->buffer()->kind().path().generic_string());
        }
        return out;
    }
    // The sound messages among what reached the server, once at least
    // `count` datagrams came (loopback delivers a datagram as it is sent).
    std::vector<game::protocol::messages::PlayerSoundType> sent_sounds(std::size_t count) {
        std::vector<game::protocol::messages::PlayerSoundType> out;
        for (auto& m : session.server.receive_for(count))
            if (auto* p = std::get_if<game::protocol::messages::ClientMessage::PlaySound>(&m)) out.push_back(p->sound);
        return out;
    }
};

}  // namespace presentation_test
