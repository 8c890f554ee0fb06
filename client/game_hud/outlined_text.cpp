// A main text drawn over 16 black outline copies and a soft drop shadow.
// Stand-in with the HUD foundation's shape until the two meet.
#include <algorithm>
#include <array>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "engine/core/user_interfaces.hpp"

namespace client::game_hud {

namespace {

constexpr std::array<glm::vec2, 17> SHADOW_OFFSETS{{
    {2.0f, 0.0f},     {1.848f, 0.765f},   {1.414f, 1.414f},   {0.765f, 1.848f},  {0.0f, 2.0f},
    {-0.765f, 1.848f}, {-1.414f, 1.414f}, {-1.848f, 0.765f},  {-2.0f, 0.0f},     {-1.848f, -0.765f},
    {-1.414f, -1.414f}, {-0.765f, -1.848f}, {0.0f, -2.0f},    {0.765f, -1.848f}, {1.414f, -1.414f},
    {1.848f, -0.765f}, {4.0f, 4.0f},
}};

quarn::WidgetHandle ui_handle(WidgetHandle h) { return h.transmute<quarn::Widget>(); }
WidgetHandle game_handle(quarn::WidgetHandle h) { return h.transmute<quarn::UiWidget>(); }

}  // namespace

WidgetHandle make_outlined_text(quarn::UiContext& ui, Game& game,
                                const std::optional<quarn::ResourceHandle<quarn::FontAsset>>& font, HudTextSpec spec) {
    const float shadow_scale = std::clamp(spec.font_size / 22.0f, 0.75f, 3.0f);
    const auto text_widget = [&](quarn::Color color) {
        quarn::TextWidget t;
        t.text = spec.text;
        if (font) t.font = *font;
        t.font_size = spec.font_size;
        t.wrap = spec.wrap;
        if (spec.alignment) t.alignment = *spec.alignment;
        t.color = color;
        return t;
    };
    const auto layout = [&](glm::vec2 at) {
        return quarn::WidgetLayout{at, spec.size.x, spec.size.y, spec.visible};
    };
    std::array<WidgetHandle, 17> shadows{};
    for (std::size_t k = 0; k < 17; ++k) {
        const std::size_t i = k == 0 ? 16 : k - 1;
        const quarn::Color color = i == 16 ? quarn::Color::rgba(0, 0, 0, 140) : quarn::Color::BLACK;
        shadows[i] = game_handle(ui.add(layout(spec.position + SHADOW_OFFSETS[i] * shadow_scale), text_widget(color)));
    }
    const WidgetHandle main = game_handle(ui.add(layout(spec.position), text_widget(spec.color)));
    game.hud_text_shadows.insert_or_assign(main, std::tuple(shadows, shadow_scale));
    return main;
}

void set_outlined_text(quarn::UiContext& ui, Game& game, WidgetHandle widget, const std::string& text) {
    ui.send_message(quarn::UiMessage(ui_handle(widget), quarn::UiMessageData::Text{text}));
    if (const auto it = game.hud_text_shadows.find(widget); it != game.hud_text_shadows.end())
        for (WidgetHandle shadow : std::get<0>(it->second))
            ui.send_message(quarn::UiMessage(ui_handle(shadow), quarn::UiMessageData::Text{text}));
}

void set_outlined_visibility(quarn::UiContext& ui, Game& game, WidgetHandle widget, bool visible) {
    ui.send_message(quarn::UiMessage(ui_handle(widget), quarn::UiMessageData::Visibility{visible}));
    if (const auto it = game.hud_text_shadows.find(widget); it != game.hud_text_shadows.end())
        for (WidgetHandle shadow : std::get<0>(it->second))
            ui.send_message(quarn::UiMessage(ui_handle(shadow), quarn::UiMessageData::Visibility{visible}));
}

}  // namespace client::game_hud
