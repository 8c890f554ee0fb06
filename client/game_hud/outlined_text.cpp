// The sections' outlined texts, kept in the game's shadow table.
#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_sections.hpp"

namespace client::game_hud {

// The spec is taken by value and moved on, so it is used up here. The widget is built against
// game.hud_text_shadows, the same table both setters below pass on; an update through another
// table would not match what was built.
WidgetHandle make_outlined_text(quarn::UiContext& ui, Game& game,
                                const std::optional<quarn::ResourceHandle<quarn::FontAsset>>& font, HudTextSpec spec) {
    return client::ui::hud::build_hud_text(ui, game.hud_text_shadows, font, std::move(spec));
}

void set_outlined_text(quarn::UiContext& ui, Game& game, WidgetHandle widget, const std::string& text) {
    client::ui::hud::hud_set_text(ui, game.hud_text_shadows, widget, text);
}

void set_outlined_visibility(quarn::UiContext& ui, Game& game, WidgetHandle widget, bool visible) {
    client::ui::hud::hud_set_visibility(ui, game.hud_text_shadows, widget, visible);
}

}  // namespace client::game_hud
