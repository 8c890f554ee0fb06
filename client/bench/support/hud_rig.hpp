#pragma once
// What the HUD and client-frame benches set up alike: a hidden OpenGL window,
// and the playing HUD they measure (comp round, nine remote players, a flash
// fading) with the step of one of its frames.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_build.hpp"
#include "engine/core/user_interfaces.hpp"
#include "graphics_gl/server.hpp"

namespace bench_support {

struct GlWindow {
    std::unique_ptr<quarn::Window> window;
    std::shared_ptr<quarn::GraphicsBackend> backend;
    // Empty when the window and its back end were made.
    std::string error;
};

inline GlWindow open_gl_window(std::uint32_t width, std::uint32_t height) {
    GlWindow out;
    quarn::WindowAttributes attributes;
    attributes.inner_size = quarn::PhysicalSize{width, height};
    attributes.visible = false;
    const quarn_gl::GlKind kinds[] = {quarn_gl::GlKind::OpenGL};
    auto created = quarn_gl::GlGraphicsServer::create(0, std::nullopt, attributes, false, kinds);
    if (!created) {
        out.error = "no OpenGL context: " + created.error().to_string();
        return out;
    }
    out.window = std::move(created->first);
    out.backend = std::move(created->second);
    return out;
}

inline void create_playing_hud(client::Game& game, quarn::UiContext& ui) {
    game.my_player_id = game::PlayerId{1};
    game.local_team = game::Team::Red;
    game.round_attacker_team = game::Team::Red;
    game.bomb_carrier_team = game::Team::Red;
    game.game_phase = client::GamePhase::Playing;
    game.mode = game::GameMode::Comp;
    game.round_number = 4;
    for (std::uint32_t id = 2; id <= 10; ++id) {
        auto& p = game.remote_players[game::PlayerId{id}];
        p.team = id % 2 ? game::Team::Red : game::Team::Blue;
        p.name = "player";
    }
    client::game_hud::create_hud(game, ui);
}

// The refresh of every section, the messages it sends applied and the layout.
inline void step_playing_hud(client::Game& game, quarn::UiContext& ui, glm::vec2 size, float dt) {
    game.phase_timer = 100.0f - std::fmod(game.phase_timer + dt, 100.0f);
    game.local_flash_peak = 1.0f;
    game.local_flash_duration_remaining = 2.5f;
    client::game_hud::update_hud_content(game, ui, dt);
    while (ui.poll_message()) {
    }
    ui.update(size, dt);
}

}  // namespace bench_support
