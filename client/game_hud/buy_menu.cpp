// The buy menu: money, carried weight and speed, and nine entries in three
// groups, coloured by whether they can be refunded or afforded. It only
// shows; the keys that buy and refund are the keyboard routing's.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "client/game_hud/hud_helpers.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "foundation/ui/text_layout.hpp"
#include "game/weapon/buy_codes.hpp"

namespace client::game_hud {

namespace {

using ui::hud::HudTextSpec;

struct BuyMenuEntry {
    std::string_view label;
    std::uint32_t price;
};

// Entry i shows the buy slot MENU_ORDER[i]; entry 0 is never shown.
constexpr std::array<std::uint8_t, 10> MENU_ORDER{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Prices belong to the HUD, not to the weapon definitions.
constexpr std::array<BuyMenuEntry, 10> BUY_MENU_ENTRIES{{
    {"", 0},
    {"2 BIG_PISTOL", 700},
    {"3 SMG", 1250},
    {"4 RIFLE", 2700},
    {"5 SNIPER", 4750},
    {"6 SHOTGUN", 1050},
    {"7 FLASH", 200},
    {"8 SMOKE", 300},
    {"9 MOLOTOV", 400},
    {"0 HE", 300},
}};

struct BuyGroup {
    std::string_view header;
    float top;  // of the header, from the panel's top
    std::size_t first_entry;
    std::size_t count;
};
constexpr std::array<BuyGroup, 3> GROUPS{{{"PISTOLS", 45, 1, 1}, {"PRIMARY", 138, 2, 4}, {"GRENADES", 231, 6, 4}}};

const quarn::Color PANEL = quarn::Color::rgba(20, 25, 35, 245);
const quarn::Color TITLE = quarn::Color::rgba(255, 200, 50, 255);
const quarn::Color HEADER = quarn::Color::rgba(150, 150, 150, 255);
const quarn::Color BOX = quarn::Color::rgba(40, 45, 55, 255);
const quarn::Color REFUNDABLE = quarn::Color::rgba(100, 255, 100, 255);
const quarn::Color UNAFFORDABLE = quarn::Color::rgba(100, 100, 100, 255);

// The widest title the menu can show: money stops at 16000.
constexpr std::string_view WIDEST_TITLE = "BUY MENU (B) $16000 99.9kg SPD 100% [shift+key refunds]";
constexpr float TITLE_FONT_SIZE = 18.0f;
constexpr float TITLE_MARGIN = 20.0f;

// The title's font size: 18, or the largest pixel size below it at which the
// widest title still fits between the panel's margins (pixel sizes round, so
// each HUD scale is measured).
float title_font_size(const Game& game, float s, float panel_width) {
    float size = TITLE_FONT_SIZE * s;
    if (!game.hud_font) return size;
    const quarn::ResourceHandle<quarn::FontAsset> font = *game.hud_font;
    auto data = font.data();
    if (!data) return size;
    const std::vector<char32_t> scalars = quarn::decode_utf8(WIDEST_TITLE);
    const float room = panel_width - 2 * TITLE_MARGIN * s;
    for (std::uint32_t px = quarn::font_pixel_size(size); px > 1; --px) {
        const quarn::TextLayout layout =
            quarn::layout_text(*data, quarn::TextLayoutRequest{std::u32string_view(scalars.data(), scalars.size()), px});
        if (layout.text_size.x <= room) break;
        size = float(px - 1);
    }
    return size;
}

const game::weapon::WeaponDef& slot_def(std::uint8_t slot) {
    const auto kind = game::weapon::kind_of_buy_code(slot);
    if (!kind) quarn::stop("MENU_ORDER slot must resolve to a WeaponDef");
    return game::weapon::weapon_def(*kind);
}

}  // namespace

void build_buy_menu(Game& game, const HudPass& pass) {
    const float s = pass.s;
    const glm::vec2 size{480 * s, 360 * s};
    const glm::vec2 at = pass.screen * 0.5f - size * 0.5f;
    quarn::BorderWidget panel;
    panel.fill = PANEL;
    panel.outline = PANEL;
    panel.outline_thickness = quarn::Thickness::uniform(1.0f);
    game.buy_menu_panel = pass.ui.add(quarn::WidgetLayout{at, size.x, size.y, false}, panel);
    // The headers and boxes sit on a canvas inside the panel, so that they
    // show and hide with it.
    const WidgetHandle canvas =
        pass.ui.add(quarn::WidgetLayout{{0, 0}, size.x, size.y, true}, quarn::CanvasWidget{}, game.buy_menu_panel);
    game.buy_menu_title =
        hud_text(game, pass, HudTextSpec{"BUY MENU $0", at + glm::vec2(TITLE_MARGIN * s, 10 * s), TITLE,
                                         title_font_size(game, s, size.x), {}, false, false, std::nullopt});
    for (const BuyGroup& group : GROUPS) {
        quarn::TextWidget header = plain_text(game, 12 * s, HEADER);
        header.text = group.header;
        pass.ui.add(quarn::WidgetLayout{{20 * s, group.top * s}}, header, canvas);
        const float row_top = (group.top + 18) * s;
        for (std::size_t k = 0; k < group.count; ++k) {
            const std::size_t i = group.first_entry + k;
            quarn::BorderWidget box;
            box.fill = BOX;
            box.margins = {8 * s, 12 * s, 0, 0};
            game.buy_weapon_boxes[i] = pass.ui.add(
                quarn::WidgetLayout{{(20 + float(k) * 110) * s, row_top}, 100 * s, 60 * s, false}, box, canvas);
            quarn::TextWidget text = plain_text(game, 14 * s, quarn::Color::WHITE);
            text.text = fmt::format("{}\n${}", BUY_MENU_ENTRIES[i].label, BUY_MENU_ENTRIES[i].price);
            game.buy_weapon_texts[i] = pass.ui.add(quarn::WidgetLayout{}, text, game.buy_weapon_boxes[i]);
        }
    }
}

void update_buy_menu(Game& game, const HudPass& pass) {
    const bool visible = game.buy_menu_open && !game.tab_held && !game.match_recap_active &&
                         !game.config.permanent_scoreboard && !game.map_vote_active;
    set_visible(game, pass, game.buy_menu_panel, visible);
    set_visible(game, pass, game.buy_menu_title, visible);
    for (std::size_t i = 0; i < game.buy_weapon_boxes.size(); ++i) {
        set_visible(game, pass, game.buy_weapon_boxes[i], visible);
        set_visible(game, pass, game.buy_weapon_texts[i], visible);
    }
    if (!game.buy_menu_open || game.buy_menu_title.is_none()) return;

    const game::weapon::WeaponInventory& inventory = game.player.weapons;
    const float speed = inventory.weight_speed_multiplier() * 100.0f;
    set_text(game, pass, game.buy_menu_title,
             fmt::format("BUY MENU (B) ${} {:.1f}kg SPD {:.0f}% [shift+key refunds]", inventory.money,
                         inventory.carried_weight_kg(), speed));
    for (std::size_t i = 1; i < BUY_MENU_ENTRIES.size(); ++i) {
        const std::uint8_t slot = MENU_ORDER[i];
        const game::weapon::WeaponDef& def = slot_def(slot);
        const BuyMenuEntry& entry = BUY_MENU_ENTRIES[i];
        const std::uint32_t owned = inventory.count_of_type(def.weapon_type);
        const std::string suffix = owned > 0 ? fmt::format(" x{}", owned) : std::string();
        set_text(game, pass, game.buy_weapon_texts[i],
                 fmt::format("{}{}\n${} {:.1f}kg", entry.label, suffix, entry.price, def.weight_kg));
        const bool refundable = std::ranges::find(game.my_refundable_slots, slot) != game.my_refundable_slots.end();
        set_color(pass, game.buy_weapon_texts[i],
                  refundable                       ? REFUNDABLE
                  : inventory.money < entry.price ? UNAFFORDABLE
                                                   : quarn::Color::WHITE);
    }
}

}  // namespace client::game_hud
