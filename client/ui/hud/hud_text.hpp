#pragma once
// Outlined texts of the HUD: a main text widget drawn over 17 black copies of
// itself (16 around it, one soft drop shadow beneath), and the helpers that
// change all 18 together.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <glm/vec2.hpp>

#include "client/core/hash_map.hpp"
#include "client/hud/ui_widget.hpp"
#include "foundation/math/color.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/ui/widget.hpp"

namespace quarn {
class UiContext;
class FontAsset;
}  // namespace quarn

namespace client::ui::hud {

inline constexpr std::size_t HUD_SHADOW_COUNT = 17;

// Offsets in pixels before scaling: 0..15 a circle of radius 2 turning from
// +x towards +y, 16 the drop shadow.
inline constexpr std::array<glm::vec2, HUD_SHADOW_COUNT> HUD_SHADOW_OFFSETS{{
    {2.0f, 0.0f}, {1.848f, 0.765f}, {1.414f, 1.414f}, {0.765f, 1.848f},
    {0.0f, 2.0f}, {-0.765f, 1.848f}, {-1.414f, 1.414f}, {-1.848f, 0.765f},
    {-2.0f, 0.0f}, {-1.848f, -0.765f}, {-1.414f, -1.414f}, {-0.765f, -1.848f},
    {0.0f, -2.0f}, {0.765f, -1.848f}, {1.414f, -1.414f}, {1.848f, -0.765f},
    {4.0f, 4.0f},
}};

// Main text handle -> (shadow handles indexed as HUD_SHADOW_OFFSETS, the
// scale they were placed with).
using HudTextShadows =
    HashMap<WidgetHandle, std::tuple<std::array<WidgetHandle, HUD_SHADOW_COUNT>, float>>;

using HudFont = std::optional<quarn::ResourceHandle<quarn::FontAsset>>;

struct HudTextSpec {
    std::string text;
    glm::vec2 position{0.0f};
    quarn::Color color = quarn::Color::WHITE;
    float font_size = 14.0f;
    // A component of 0 or less leaves that dimension automatic.
    glm::vec2 size{0.0f};
    bool visible = true;
    bool wrap = false;
    // None keeps the toolkit's default.
    std::optional<quarn::HorizontalAlignment> alignment{};
};

// clamp(font_size / 22, 0.75, 3): a 22-pixel font gets the table offsets.
float hud_shadow_scale(float font_size);

// Builds the 17 shadows (the drop shadow first) and then the main text as
// children of the UI root, records the shadows and returns the main handle.
WidgetHandle build_hud_text(quarn::UiContext& ui, HudTextShadows& shadows, const HudFont& font, HudTextSpec spec);

// Each sends to the main widget and, for an outlined text, to its 17 shadows;
// any other handle gets the message alone. Sent on every call.
void hud_set_text(quarn::UiContext& ui, const HudTextShadows& shadows, WidgetHandle widget, std::string_view text);
void hud_set_position(quarn::UiContext& ui, const HudTextShadows& shadows, WidgetHandle widget, glm::vec2 position);
void hud_set_visibility(quarn::UiContext& ui, const HudTextShadows& shadows, WidgetHandle widget, bool visible);

// A border at (x, y) of w x h filled with one colour, under the parent (none:
// the UI root).
WidgetHandle hud_rect(quarn::UiContext& ui, float x, float y, float w, float h, quarn::Color color,
                      WidgetHandle parent = {});

// A bordered button holding a centred label of font size 10 x scale.
WidgetHandle hud_labelled_button(quarn::UiContext& ui, const HudFont& font, std::string_view label, glm::vec2 position,
                                 glm::vec2 size, float scale, WidgetHandle parent = {});

}  // namespace client::ui::hud
