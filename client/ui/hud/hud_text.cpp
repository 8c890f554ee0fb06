/*
 * Builds outlined HUD texts and keeps each one's copies in step with it. build_hud_text adds the
 * copies and the main text and records them in the caller's map under the main handle. The setters
 * look that handle up and repeat each message for the copies, so they need the same map that was
 * filled at building. The two box helpers stand apart and do not touch the map.
 */
#include "client/ui/hud/hud_text.hpp"

#include <algorithm>

#include "engine/core/user_interfaces.hpp"

namespace client::ui::hud {

namespace {

quarn::TextWidget text_kind(const HudTextSpec& spec, const HudFont& font, quarn::Color color) {
    quarn::TextWidget text;
    text.text = spec.text;
    // Without a font the widget keeps its own default; so does the alignment below.
    if (font) text.font = *font;
    text.font_size = spec.font_size;
    text.wrap = spec.wrap;
    if (spec.alignment) text.alignment = *spec.alignment;
    text.color = color;
    return text;
}

// Null means the widget has no recorded copies, and then scale is left as it was. The result
// points into the map, so do not use it after changing the map.
const std::array<WidgetHandle, HUD_SHADOW_COUNT>* shadows_of(const HudTextShadows& shadows, WidgetHandle widget,
                                                             float* scale = nullptr) {
    const auto it = shadows.find(widget);
    if (it == shadows.end()) return nullptr;
    if (scale) *scale = std::get<1>(it->second);
    return &std::get<0>(it->second);
}

}  // namespace

// A 14-pixel font would give 0.64 and is raised to 0.75; a 44-pixel font gives 2.
float hud_shadow_scale(float font_size) { return std::clamp(font_size / 22.0f, 0.75f, 3.0f); }

// Build order is drawing order here: drop shadow, outline, then the main text on top.
WidgetHandle build_hud_text(quarn::UiContext& ui, HudTextShadows& shadows, const HudFont& font, HudTextSpec spec) {
    const float scale = hud_shadow_scale(spec.font_size);
    auto layout_at = [&](glm::vec2 position) {
        return quarn::WidgetLayout{position, spec.size.x, spec.size.y, spec.visible};
    };
    std::array<WidgetHandle, HUD_SHADOW_COUNT> copies{};
    // The drop shadow first, so it lies beneath the outline.
    constexpr std::size_t drop = HUD_SHADOW_COUNT - 1;
    auto build_copy = [&](std::size_t i) {
        const quarn::Color color = i == drop ? quarn::Color::rgba(0, 0, 0, 140) : quarn::Color::rgba(0, 0, 0, 255);
        copies[i] = ui.add(layout_at(spec.position + HUD_SHADOW_OFFSETS[i] * scale), text_kind(spec, font, color));
    };
    build_copy(drop);
    for (std::size_t i = 0; i < drop; ++i) build_copy(i);
    quarn::TextWidget main = text_kind(spec, font, spec.color);
    // The text is moved out only now, since each copy above still read it from spec.
    main.text = std::move(spec.text);
    const WidgetHandle handle = ui.add(layout_at(spec.position), std::move(main));
    // Replaces an entry left under an equal handle, so the setters never reach the copies of an
    // earlier text. The scale is stored because hud_set_position does not know the font size.
    shadows.insert_or_assign(handle, std::tuple{copies, scale});
    return handle;
}

void hud_set_text(quarn::UiContext& ui, const HudTextShadows& shadows, WidgetHandle widget, std::string_view text) {
    ui.send_message(quarn::UiMessage(widget, quarn::UiMessageData::Text{std::string(text)}));
    if (const auto* copies = shadows_of(shadows, widget))
        for (WidgetHandle h : *copies) ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Text{std::string(text)}));
}

// The copies are placed from the new position, not moved by a difference, so repeated calls gather
// no error. At (100, 50) with scale 2 the drop shadow goes to (108, 58).
void hud_set_position(quarn::UiContext& ui, const HudTextShadows& shadows, WidgetHandle widget, glm::vec2 position) {
    ui.send_message(quarn::UiMessage(widget, quarn::UiMessageData::DesiredPosition{position}));
    float scale = 1.0f;
    if (const auto* copies = shadows_of(shadows, widget, &scale))
        for (std::size_t i = 0; i < HUD_SHADOW_COUNT; ++i)
            ui.send_message(
                quarn::UiMessage((*copies)[i], quarn::UiMessageData::DesiredPosition{position + HUD_SHADOW_OFFSETS[i] * scale}));
}

// The copies are separate widgets, not children of the main text, so hiding the main one alone
// would leave a black ghost.
void hud_set_visibility(quarn::UiContext& ui, const HudTextShadows& shadows, WidgetHandle widget, bool visible) {
    ui.send_message(quarn::UiMessage(widget, quarn::UiMessageData::Visibility{visible}));
    if (const auto* copies = shadows_of(shadows, widget))
        for (WidgetHandle h : *copies) ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Visibility{visible}));
}

WidgetHandle hud_rect(quarn::UiContext& ui, float x, float y, float w, float h, quarn::Color color, WidgetHandle parent) {
    quarn::BorderWidget border;
    border.fill = color;
    return ui.add(quarn::WidgetLayout{{x, y}, w, h, true}, border, parent);
}

// scale affects the font size only; position and size are used as given, so the caller scales
// them.
WidgetHandle hud_labelled_button(quarn::UiContext& ui, const HudFont& font, std::string_view label, glm::vec2 position,
                                 glm::vec2 size, float scale, WidgetHandle parent) {
    quarn::BorderWidget border;
    border.fill = quarn::Color::rgba(45, 50, 62, 235);
    border.outline = quarn::Color::rgba(120, 130, 150, 255);
    border.outline_thickness = quarn::Thickness::uniform(1.0f);
    const WidgetHandle button = ui.add(quarn::WidgetLayout{position, size.x, size.y, true}, border, parent);
    quarn::TextWidget text;
    text.text = std::string(label);
    if (font) text.font = *font;
    text.font_size = 10.0f * scale;
    text.alignment = quarn::HorizontalAlignment::Center;
    text.vertical_center = true;
    text.color = quarn::Color::rgba(235, 235, 240, 255);
    // The label is a child of the button, so it belongs to it and needs no position of its own.
    ui.add(quarn::WidgetLayout{}, std::move(text), button);
    // The caller gets the button's handle; the label's is not kept.
    return button;
}

}  // namespace client::ui::hud
