// Red arcs around the screen centre on the side damage came from, fading
// over 1.5 s; rebuilt from scratch every frame.
#include <algorithm>
#include <cmath>

#include "client/game_hud/hud_helpers.hpp"

namespace client::game_hud {

namespace {

constexpr float INDICATOR_SECONDS = 1.5f;
constexpr float HALF_SPAN = 0.4363323f;  // 25 degrees
constexpr int STEPS = 8;

// Angle 0 points straight up, angles grow clockwise.
glm::vec2 at_angle(glm::vec2 c, float radius, float angle) {
    return {c.x + radius * std::sin(angle), c.y - radius * std::cos(angle)};
}

quarn::VectorImageWidget arc(glm::vec2 c, float s, float start, quarn::Color color) {
    const float inner = 110 * s, outer = 122 * s, step = 2 * HALF_SPAN / STEPS;
    quarn::VectorImageWidget image;
    for (int i = 0; i < STEPS; ++i) {
        const float a0 = start + float(i) * step, a1 = a0 + step;
        const glm::vec2 i0 = at_angle(c, inner, a0), i1 = at_angle(c, inner, a1);
        const glm::vec2 o0 = at_angle(c, outer, a0), o1 = at_angle(c, outer, a1);
        image.triangles.push_back({{i0, o0, o1}, color});
        image.triangles.push_back({{i0, o1, i1}, color});
    }
    return image;
}

}  // namespace

void age_damage_indicators(Game& game, float dt) {
    for (auto& [angle, left] : game.damage_indicators) left -= dt;
    std::erase_if(game.damage_indicators, [](const auto& d) { return !(std::get<1>(d) > 0.0f); });
}

void update_damage_indicators(Game& game, const HudPass& pass) {
    age_damage_indicators(game, pass.dt);
    for (WidgetHandle h : game.damage_indicator_handles)
        pass.ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Remove{}));
    game.damage_indicator_handles.clear();
    if (game.spectator_mode != SpectatorMode::None) return;

    const glm::vec2 centre = pass.screen * 0.5f;
    for (const auto& [angle, left] : game.damage_indicators) {
        const auto alpha = std::uint8_t(std::clamp(left / INDICATOR_SECONDS, 0.0f, 1.0f) * 210.0f);
        // Yaw grows turning left, the arc's angle turning right (clockwise):
        // an attacker on the right has a direction below the view yaw.
        const float start = game.player.state.yaw - angle - HALF_SPAN;
        game.damage_indicator_handles.push_back(
            pass.ui.add(quarn::WidgetLayout{{0, 0}, pass.screen.x, pass.screen.y, true},
                        arc(centre, pass.s, start, quarn::Color::rgba(225, 45, 45, alpha))));
    }
}

}  // namespace client::game_hud
