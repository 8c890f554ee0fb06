/*
 * Builds outlined texts, bare texts and bordered panels on the pass's user interface, and sends
 * their later changes as messages. Outlined texts go through the game's shadow table when they are
 * built and again when their text or visibility changes, which is why those two updates take the
 * game as well. Colour, background, width and plain visibility go straight to the one widget the
 * handle names.
 */
#pragma once
// Small helpers the HUD's sections share: outlined texts and plain widgets
// built with the game's font and shadow records, and the updates that skip a
// none handle. Include only from client/game_hud/*.cpp.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "client/core/game_struct.hpp"
#include "foundation/math/saturating.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "client/ui/hud/hud_text.hpp"
#include "engine/core/user_interfaces.hpp"

namespace client::game_hud {

inline WidgetHandle hud_text(Game& game, const HudPass& pass, ui::hud::HudTextSpec spec) {
    return ui::hud::build_hud_text(pass.ui, game.hud_text_shadows, game.hud_font, std::move(spec));
}

inline quarn::TextWidget plain_text(const Game& game, float font_size, quarn::Color color) {
    quarn::TextWidget text;
    // Without a loaded HUD font the widget keeps the font it was constructed with.
    if (game.hud_font) text.font = *game.hud_font;
    text.font_size = font_size;
    text.color = color;
    return text;
}

inline WidgetHandle border(const HudPass& pass, glm::vec2 position, glm::vec2 size, quarn::Color fill, bool visible,
                           WidgetHandle parent = {}) {
    quarn::BorderWidget b;
    b.fill = fill;
    return pass.ui.add(quarn::WidgetLayout{position, size.x, size.y, visible}, b, parent);
}

inline void set_text(Game& game, const HudPass& pass, WidgetHandle h, std::string_view text) {
    if (!h.is_none()) ui::hud::hud_set_text(pass.ui, game.hud_text_shadows, h, text);
}
inline void set_visible(Game& game, const HudPass& pass, WidgetHandle h, bool visible) {
    if (!h.is_none()) ui::hud::hud_set_visibility(pass.ui, game.hud_text_shadows, h, visible);
}
// The main text only: the shadows stay black.
inline void set_color(const HudPass& pass, WidgetHandle h, quarn::Color color) {
    if (!h.is_none()) pass.ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Foreground{color}));
}
inline void set_background(const HudPass& pass, WidgetHandle h, quarn::Color color) {
    if (!h.is_none()) pass.ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Background{color}));
}
// For widgets that have no shadow records, such as a `border` panel; an outlined text goes through
// `set_visible`, which is handed the shadow table.
inline void set_plain_visible(const HudPass& pass, WidgetHandle h, bool visible) {
    if (!h.is_none()) pass.ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Visibility{visible}));
}
inline void set_width(const HudPass& pass, WidgetHandle h, float width) {
    if (!h.is_none()) pass.ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Width{width}));
}

using quarn::saturating_i32;
// Alpha bytes: truncate(clamp(v x 255, 0, 255)); NaN gives 0.
inline std::uint8_t alpha_of(float v) {
    // 0.5 gives 127.5 and is truncated to 127; 1.2 gives 306 and is capped at 255.
    const float a = v * 255.0f;
    // The negated comparison also catches NaN, which must not reach the conversion below: turning
    // NaN into an integer is undefined.
    if (!(a > 0.0f)) return 0;
    return std::uint8_t(std::min(a, 255.0f));
}

}  // namespace client::game_hud
