// The buy menu: entry colours by refund and price, the carried counts and
// weights, the title, and what hides the open menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "client/game_hud/hud_build.hpp"
#include "client/tests/hud_panel_support.hpp"
#include "client/ui/hud/hud_scale.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "game/weapon/buy_codes.hpp"

namespace hud_buy_menu_test {

namespace hud = client::game_hud;
using game::weapon::Weapon;
using game::weapon::WeaponType;
using quarn::Color;

// Builds and opens the menu once. A test then changes `game`, calls refresh() and reads the
// widgets back, so a change made after the last refresh() does not show in what the helpers
// return.
struct BuyMenu : hud_panel_support::HudPanels {
    BuyMenu() {
        hud::build_buy_menu(game, pass());
        game.buy_menu_open = true;
    }
    // update_buy_menu works from the current game state, and apply() has to follow it before the
    // widgets are read.
    void refresh() {
        hud::update_buy_menu(game, pass(0.016f));
        apply();
    }
    // 'w' white, 'g' grey, 'r' green (refundable), entries 1 to 9.
    std::string colours() const {
        std::string out;
        // Entry 0 has no box, so the count starts at 1 and the string has nine letters: letter 0
        // stands for entry 1, letter 8 for entry 9.
        for (std::size_t i = 1; i < 10; ++i) {
            const Color c = text(game.buy_weapon_texts[i]).color;
            // A colour outside the three known ones becomes '?', which no expected string
            // contains, so it fails the comparison instead of passing as grey.
            out += c == Color::WHITE                      ? 'w'
                   : c == Color::rgba(100, 100, 100, 255) ? 'g'
                   : c == Color::rgba(100, 255, 100, 255) ? 'r'
                                                          : '?';
        }
        return out;
    }
};

// The refundable list holds buy codes, which are one above the entry number: {4, 10} turns entries
// 3 and 9 green, giving "ggrgggggr". Green wins over price, as those two stay green with no money
// at all. With $1050 the shotgun, entry 5, turns white while the $1250 SMG before it stays grey.
TEST(HudBuyMenu, EntryColoursByRefundThenPrice) {
    struct Case {
        const char* name;
        std::uint32_t money;
        std::vector<std::uint8_t> refundable;
        const char* want;
    };
    // Entries: big pistol 700, SMG 1250, rifle 2700, sniper 4750, shotgun
    // 1050, flash 200, smoke 300, molotov 400, HE 300.
    const Case cases[] = {
        {"$1000: primaries grey", 1000, {}, "wggggwwww"},
        {"exactly the price is white", 1050, {}, "wgggwwwww"},
        {"a dollar short is grey", 699, {}, "gggggwwww"},
        {"refundable green even when broke", 0, {4, 10}, "ggrgggggr"},
        {"slot 1 and unknown slots colour nothing", 0, {1, 11}, "ggggggggg"},
        {"an empty list from the server", 1000, {}, "wggggwwww"},
    };
    // One menu serves all the cases, so a colour left over from the case before would show up.
    // Each case therefore sets both the money and the list.
    BuyMenu f;
    for (const Case& c : cases) {
        f.game.player.weapons.money = c.money;
        f.game.my_refundable_slots = c.refundable;
        f.refresh();
        EXPECT_EQ(f.colours(), c.want) << c.name;
    }
}

TEST(HudBuyMenu, TextsCountCarriedWeaponsAndTheTitleWeighsThem) {
    BuyMenu f;
    // Created with the label and price.
    f.apply();
    // Before the first update a row has only its label and price, and the title has no key hint,
    // weight or speed. The same row gains "1.9kg" after refresh() below.
    EXPECT_EQ(f.text(f.game.buy_weapon_texts[1]).text, "2 BIG_PISTOL\n$700");
    EXPECT_EQ(f.text(f.game.buy_menu_title).text, "BUY MENU $0");

    auto& inv = f.game.player.weapons;
    inv.money = 1234;
    inv.primary = Weapon(WeaponType::Rifle);
    inv.utility = {Weapon(WeaponType::Flashbang), Weapon(WeaponType::Flashbang), Weapon(WeaponType::HE)};
    f.refresh();
    // The count is added only for weapons carried, so the smoke row has no "x0". The weight is
    // that of a single item: two flashes still read 0.2kg in their row, while the title counts
    // both.
    EXPECT_EQ(f.text(f.game.buy_weapon_texts[3]).text, "4 RIFLE x1\n$2700 3.7kg");
    EXPECT_EQ(f.text(f.game.buy_weapon_texts[6]).text, "7 FLASH x2\n$200 0.2kg");
    EXPECT_EQ(f.text(f.game.buy_weapon_texts[9]).text, "0 HE x1\n$300 0.4kg");
    EXPECT_EQ(f.text(f.game.buy_weapon_texts[7]).text, "8 SMOKE\n$300 0.5kg");
    EXPECT_EQ(f.text(f.game.buy_weapon_texts[1]).text, "2 BIG_PISTOL\n$700 1.9kg");
    // Knife 0.2 + rifle 3.7 + flashes 0.4 + HE 0.4 = 4.7 kg: 2 % per kilogram
    // above the first, 92.6 % shown as 93.
    EXPECT_EQ(f.text(f.game.buy_menu_title).text, "BUY MENU (B) $1234 4.7kg SPD 93% [shift+key refunds]");
}

TEST(HudBuyMenu, HiddenButStillOpenUnderScoreboardVoteOrRecap) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; a
        // capturing one would not convert.
        void (*set)(client::Game&);
        bool shown;
    };
    const Case cases[] = {
        {"open", [](client::Game&) {}, true},
        {"scoreboard held", [](client::Game& g) { g.tab_held = true; }, false},
        {"map vote", [](client::Game& g) { g.map_vote_active = true; }, false},
        {"recap", [](client::Game& g) { g.match_recap_active = true; }, false},
        {"permanent scoreboard", [](client::Game& g) { g.config.permanent_scoreboard = true; }, false},
        {"closed", [](client::Game& g) { g.buy_menu_open = false; }, false},
    };
    for (const Case& c : cases) {
        // A fresh menu for each case, since the setters change flags and nothing sets them back.
        BuyMenu f;
        c.set(f.game);
        // Taken after the setter, because the "closed" case clears the flag itself. The comparison
        // at the end then shows that the refresh hides the widgets without closing the menu.
        const bool was_open = f.game.buy_menu_open;
        f.refresh();
        EXPECT_EQ(f.shown(f.game.buy_menu_panel), c.shown) << c.name;
        EXPECT_EQ(f.shown(f.game.buy_menu_title), c.shown) << c.name;
        // Boxes and texts are separate widgets with their own visibility, so hiding the panel
        // alone would not satisfy these checks.
        for (std::size_t i = 1; i < 10; ++i) {
            EXPECT_EQ(f.shown(f.game.buy_weapon_boxes[i]), c.shown) << c.name << " box " << i;
            EXPECT_EQ(f.shown(f.game.buy_weapon_texts[i]), c.shown) << c.name << " text " << i;
        }
        EXPECT_TRUE(f.game.buy_weapon_boxes[0].is_none());
        EXPECT_EQ(f.game.buy_menu_open, was_open) << c.name;
    }

    // Releasing the scoreboard key shows the menu again.
    BuyMenu f;
    f.game.tab_held = true;
    // This refresh really hides the menu first; without it the last check would only see a menu
    // that had never been hidden.
    f.refresh();
    f.game.tab_held = false;
    f.refresh();
    EXPECT_TRUE(f.shown(f.game.buy_menu_panel));
}

// With the menu open, the digit a row shows buys that row's weapon and
// Shift with it refunds it.
TEST(HudBuyMenu, EachRowsDigitBuysAndRefundsThatRow) {
    const std::pair<std::string_view, WeaponType> names[] = {
        {"BIG_PISTOL", WeaponType::BigPistol}, {"SMG", WeaponType::SMG},         {"RIFLE", WeaponType::Rifle},
        {"SNIPER", WeaponType::Sniper},        {"SHOTGUN", WeaponType::Shotgun}, {"FLASH", WeaponType::Flashbang},
        {"SMOKE", WeaponType::Smoke},          {"MOLOTOV", WeaponType::Molotov}, {"HE", WeaponType::HE},
    };
    // Builds the window event for a physical key, so the digits and Shift go through the same
    // routing as real input.
    const auto key = [](quarn::KeyCode k, bool pressed) {
        return quarn::OsEvent{quarn::WindowEvent{quarn::WindowEvent::KeyboardInput{
            quarn::PhysicalKey::code(k), pressed ? quarn::ElementState::Pressed : quarn::ElementState::Released,
            std::nullopt, false}}};
    };
    using game::protocol::messages::ClientMessage;
    BuyMenu f;
    f.connect();
    // Enough for the dearest row, the sniper at 4750, so price stands in the way of none of the
    // purchases.
    f.game.player.weapons.money = 16000;
    f.refresh();
    for (std::size_t i = 1; i < 10; ++i) {
        const std::string label = f.text(f.game.buy_weapon_texts[i]).text;
        SCOPED_TRACE(label);
        // The name runs from after the digit and space up to the line break: in "4 RIFLE\n$2700
        // 3.7kg" the break is at 7, so 5 characters from position 2 give "RIFLE". This needs a
        // menu with none of the listed weapons carried, as " x1" would become part of the name.
        const std::string name = label.substr(2, label.find('\n') - 2);
        const auto named = std::ranges::find(names, std::string_view(name), &std::pair<std::string_view, WeaponType>::first);
        // Must stop the test here, because the next line dereferences the iterator.
        ASSERT_NE(named, std::end(names));
        const std::uint8_t code = game::weapon::buy_code_of(named->second).value();
        // Relies on the digit key codes being consecutive from Digit0. Row 9 is labelled '0' and
        // so maps to Digit0 itself, not to Digit9.
        const auto digit = quarn::KeyCode(std::uint32_t(quarn::KeyCode::Digit0) + std::uint32_t(label[0] - '0'));
        f.game.route_os_event(key(digit, true), nullptr, nullptr);
        f.game.route_os_event(key(digit, false), nullptr, nullptr);
        // The whole list is compared, so the press must send exactly one message and the release
        // none. The refund check below expects only its own message, so sent() must not return
        // this purchase again.
        EXPECT_EQ(f.sent(), (std::vector<ClientMessage>{ClientMessage::BuyWeapon{code, false}}));
        f.game.my_refundable_slots = {code};
        // Shift goes down before the digit and up after it. Left held, it would turn the next
        // row's purchase into a refund.
        f.game.route_os_event(key(quarn::KeyCode::ShiftLeft, true), nullptr, nullptr);
        f.game.route_os_event(key(digit, true), nullptr, nullptr);
        f.game.route_os_event(key(digit, false), nullptr, nullptr);
        f.game.route_os_event(key(quarn::KeyCode::ShiftLeft, false), nullptr, nullptr);
        EXPECT_EQ(f.sent(), (std::vector<ClientMessage>{ClientMessage::RefundWeapon{code}}));
        EXPECT_TRUE(f.game.buy_menu_open);
    }
}

// With the HUD's own font, the widest title the game shows stays inside the
// panel's margins at every HUD scale.
TEST(HudBuyMenu, TheTitleFitsItsPanelAtEveryScale) {
    // The font is looked up beside the running executable, through Linux's /proc link, so the
    // working directory does not matter.
    const auto font_file = std::filesystem::read_symlink("/proc/self/exe").parent_path() / client::game_hud::HUD_FONT_PATH;
    auto bytes = quarn::read_file(font_file.string());
    ASSERT_TRUE(bytes) << font_file;
    auto font = quarn::FontAsset::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    ASSERT_TRUE(font);
    const auto handle = quarn::ResourceHandle<quarn::FontAsset>::new_embedded(std::move(*font));
    for (const float hud_scale : {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f}) {
        for (const float height : {480.0f, 720.0f, 1080.0f, 2160.0f}) {
            const float s = client::ui::hud::hud_scale(hud_scale, height);
            SCOPED_TRACE(testing::Message() << "scale " << hud_scale << ", height " << height << ", s " << s);
            BuyMenu f;
            f.game.hud_font = handle;
            const client::game_hud::HudPass pass{f.ui, s, glm::vec2(height * 16 / 9, height), 0.0f};
            // The constructor has already built a menu with the fixture's own pass, so it is built
            // again with the font, scale and screen size under test. The screen is 16:9: a height
            // of 720 gives a width of 1280.
            hud::build_buy_menu(f.game, pass);
            auto& inv = f.game.player.weapons;
            inv.money = 16000;
            inv.primary = Weapon(WeaponType::Sniper);
            inv.utility = {Weapon(WeaponType::HE), Weapon(WeaponType::Smoke), Weapon(WeaponType::Molotov)};
            // refresh() would use the fixture's own pass, so the update, the emptying of the
            // message queue and the layout are done by hand here. The layout must come last, as
            // the bounds read below result from it.
            hud::update_buy_menu(f.game, pass);
            while (f.ui.poll_message()) {
            }
            f.ui.update(pass.screen, 0.0f);
            // Makes sure the long title from the update is being measured, not the short one from
            // the build.
            EXPECT_EQ(f.text(f.game.buy_menu_title).text.find("BUY MENU (B) $16000"), 0u);
            const quarn::UiRect panel = f.widget(f.game.buy_menu_panel).bounds;
            const quarn::UiRect title = f.widget(f.game.buy_menu_title).bounds;
            // A title with no width would pass the two edge checks without proving anything.
            EXPECT_GT(title.width, 0.0f);
            EXPECT_GE(title.x, panel.x);
            EXPECT_LE(title.x + title.width, panel.x + panel.width);
        }
    }
}

}  // namespace hud_buy_menu_test
