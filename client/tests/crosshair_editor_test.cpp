// The crosshair editor: its lines, navigation in declaration order, slot
// overrides, presets, colours and the clipboard actions.
#include <gtest/gtest.h>

#include "client/tests/game_test_support.hpp"
#include "client/ui/clipboard.hpp"
#include "client/ui/crosshair_editor.hpp"
#include "client/ui/crosshair_presets.hpp"
#include "client/ui/crosshair_share_code.hpp"
#include "foundation/log/log.hpp"

namespace crosshair_editor_test {

using client::CrosshairEditorOption;
using client::CrosshairSlot;
using quarn::KeyCode;
using O = CrosshairEditorOption;
namespace editor = client::crosshair_editor;

// Exercises the crosshair editor by choosing a row, sending key codes or a step, and then reading
// back the generated text lines, the style in the settings and the editor's message. The fixture
// builds a new Game for each test and swaps its clipboard for an in-memory one that can be told to
// fail. The Default slot holds a full style, while a weapon slot holds an optional override and
// uses the Default style as long as it has none. Changes stay in memory until the editor is left,
// which is when they are saved.
class FakeClipboard final : public client::Clipboard {
public:
    std::expected<void, std::string> set_text(std::string_view t) override {
        if (error) return std::unexpected(*error);
        text = std::string(t);
        return {};
    }
    std::expected<std::string, std::string> get_text() override {
        if (error) return std::unexpected(*error);
        return text;
    }
    std::string text;
    // While this is set, both calls fail with it and text keeps its last value.
    std::optional<std::string> error;
};

// Members are destroyed in reverse order, so game goes first. It holds a plain pointer to
// clipboard, which must outlive it: keep game declared after it.
struct Editor : ::testing::Test {
    game_test_support::GameFixture fixture;
    FakeClipboard clipboard;
    client::Game game;

    Editor() {
        client::ClientConfig config;
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
        // Must follow the assignment above, which replaces the whole Game, services included.
        game.services.clipboard = &clipboard;
        game.game_state = client::GameState::CrosshairEditor;
    }
    // Generates the lines anew on each call. A vector taken earlier does not follow later changes
    // to game, so call it again after each step that should show.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : editor::generate_crosshair_editor_lines(game)) out.push_back(l.text);
        return out;
    }
    void keys(std::initializer_list<KeyCode> ks) {
        for (KeyCode k : ks) game.process_crosshair_editor_input(k);
    }
    void select(O row) { game.crosshair_editor_selection = row; }
    // Hands out the live Default style. Writing through it bypasses the editor, so no message
    // appears and no rebuild is requested.
    client::CrosshairConfig& defaults() { return game.settings.crosshair.default_style; }
};

TEST_F(Editor, LinesAndHiddenRows) {
    auto t = texts();
    // The count with no message showing and the two Expand rows hidden; the fixed indices below
    // depend on this layout.
    ASSERT_EQ(t.size(), 46u);
    EXPECT_EQ(t[0], "CROSSHAIR EDITOR");
    EXPECT_EQ(t[3], "> Slot < Default >");
    EXPECT_EQ(t[13], "  Colour < #00F0FF >");
    EXPECT_EQ(t.back(), "[Up/Down] Navigate [Left/Right] Adjust [Enter] Toggle/Action");
    // Down walks declaration order: Colour to Arm length, past the shown Outline rows.
    select(O::Color);
    keys({KeyCode::ArrowDown});
    EXPECT_EQ(game.crosshair_editor_selection, O::ArmLength);
    select(O::Dynamic);
    keys({KeyCode::ArrowDown});
    EXPECT_EQ(game.crosshair_editor_selection, O::ExpandMax);
    t = texts();
    // The selection now rests on Expand Max, which has no line in this mode, so no line carries
    // the marker. Navigation does not skip hidden rows.
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& s) { return s.starts_with(">"); }), 0);
    keys({KeyCode::ArrowRight});  // a hidden row still changes
    EXPECT_EQ(defaults().expand_max, 11.0f);
    // The first step lands on Expand Decay, which is hidden as well, and the second on SpreadRing.
    keys({KeyCode::ArrowDown, KeyCode::ArrowDown});
    EXPECT_EQ(game.crosshair_editor_selection, O::SpreadRing);
    select(O::Back);
    keys({KeyCode::ArrowDown});
    EXPECT_EQ(game.crosshair_editor_selection, O::Slot);
    keys({KeyCode::ArrowUp});
    EXPECT_EQ(game.crosshair_editor_selection, O::Back);

    defaults().dynamic = client::DynamicMode::ExpandOnFire;
    t = texts();
    // The two Expand rows now have lines, 46 + 2. Expand Max reads 11.0 because the press made
    // while it was hidden was kept.
    ASSERT_EQ(t.size(), 48u);
    EXPECT_EQ(t[27], "  Expand Max < 11.0 >");
    EXPECT_EQ(t[28], "  Expand Decay < 0.25s >");
    game.crosshair_editor_message = "hello";
    t = texts();
    // A message adds two lines at the end, 48 + 2, so the key help is no longer the last line.
    ASSERT_EQ(t.size(), 50u);
    EXPECT_EQ(t.back(), " * hello *");
}

TEST_F(Editor, AnOverrideIsMadeOnTheFirstChange) {
    select(O::Slot);
    keys({KeyCode::ArrowRight});
    EXPECT_EQ(game.crosshair_editor_slot, CrosshairSlot::Rifle);
    // Visiting a slot creates nothing; the suffix shows that Rifle still borrows the Default
    // style.
    EXPECT_EQ(texts()[3], "> Slot < Rifle > (using default)");
    select(O::ArmLength);
    keys({KeyCode::ArrowRight});
    ASSERT_TRUE(game.settings.crosshair.rifle);
    // The override starts as the Default style and then takes the step: 5 + 1 = 6, while Default
    // itself stays at 5.
    EXPECT_EQ(game.settings.crosshair.rifle->arm_length, 6.0f);
    EXPECT_EQ(defaults().arm_length, 5.0f);
    EXPECT_EQ(texts()[3], "  Slot < Rifle >");
    EXPECT_TRUE(game.crosshair_pending_rebuild);
    select(O::Slot);
    // From Rifle the first press returns to Default and the second wraps round to Knife.
    keys({KeyCode::ArrowLeft, KeyCode::ArrowLeft});
    EXPECT_EQ(game.crosshair_editor_slot, CrosshairSlot::Knife);
}

TEST_F(Editor, StepsPresetsAndColours) {
    // One step on one row. setup edits a fresh classic green style, delta is the direction, and
    // check judges the result. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    struct Case {
        O row;
        void (*setup)(client::CrosshairConfig&);
        std::int32_t delta;
        bool (*check)(const client::CrosshairConfig&);
    };
    using C = client::CrosshairConfig;
    // Numeric rows stop at their limits, and a value far outside is pulled back in: an arm length
    // of 1000 stepped down ends at 30, not 999. A style with gap 7 matches no preset, so a step
    // forward gives classic green and a step back gives x-only, not the ring-plus that stepping
    // back from classic green gives.
    const Case cases[] = {
        {O::Gap, [](C& c) { c.gap = -10.0f; }, -1, [](const C& c) { return c.gap == -10.0f; }},
        {O::RingRadius, [](C& c) { c.ring_radius = 60.0f; }, 1, [](const C& c) { return c.ring_radius == 60.0f; }},
        {O::ArmLength, [](C& c) { c.arm_length = 1000.0f; }, -1, [](const C& c) { return c.arm_length == 30.0f; }},
        {O::Dynamic, [](C&) {}, -1, [](const C& c) { return c.dynamic == client::DynamicMode::ExpandAll; }},
        {O::Color, [](C&) {}, 1,
         [](const C& c) { return c.color == client::Rgba8{0, 255, 255, 220}; }},
        {O::SpreadRingColor, [](C&) {}, -1,
         [](const C& c) { return c.spread_ring_color == client::Rgba8{255, 0, 255, 220}; }},
        {O::LoadPreset, [](C& c) { c = client::crosshair::preset_tiny_cyan_dot(); }, 1,
         [](const C& c) { return c == client::crosshair::preset_t_shape_white(); }},
        {O::LoadPreset, [](C&) {}, -1, [](const C& c) { return c == client::crosshair::preset_ring_plus(); }},
        {O::LoadPreset, [](C& c) { c.gap = 7.0f; }, 1,
         [](const C& c) { return c == client::crosshair::preset_classic_green(); }},
        {O::LoadPreset, [](C& c) { c.gap = 7.0f; }, -1, [](const C& c) { return c == client::crosshair::preset_x_only(); }},
        {O::SpreadRingFadeIn, [](C&) {}, 1, [](const C& c) { return c.spread_ring_fade_in == 0.05f; }},
    };
    for (const Case& c : cases) {
        // Start over for each case, since the step writes into the same style and an earlier
        // result would change what the next one starts from.
        Editor::defaults() = client::crosshair::preset_classic_green();
        c.setup(defaults());
        select(c.row);
        editor::adjust_crosshair_editor(game, c.delta);
        EXPECT_TRUE(c.check(defaults())) << int(c.row) << " " << client::debug_string(defaults());
    }
    // Left by the last LoadPreset case; the fade-in step that ran after it does not touch the
    // message.
    EXPECT_EQ(game.crosshair_editor_message, "Preset: X_WITH_DOT");
}

TEST(CrosshairEditorColours, NamesAndCycles) {
    EXPECT_EQ(editor::crosshair_color_name({0, 255, 255, 3}), "Cyan");
    EXPECT_EQ(editor::crosshair_color_name({0, 240, 255, 255}), "#00F0FF");
    // A colour is matched by red, green and blue alone: the alpha of 10 does not matter, and the
    // result carries alpha 220 whatever came in.
    EXPECT_EQ(editor::cycle_crosshair_color({0, 255, 0, 10}, -1), (client::Rgba8{0, 128, 255, 220}));
    EXPECT_EQ(editor::cycle_crosshair_color({0, 128, 255, 10}, 1), (client::Rgba8{0, 255, 0, 220}));
}

TEST_F(Editor, ClipboardActions) {
    // Sniper has no override yet, so copying encodes the Default style. Reading a slot must not
    // create an override, which the last check of this step confirms.
    game.crosshair_editor_slot = CrosshairSlot::Sniper;
    select(O::CopyCode);
    keys({KeyCode::Enter});
    EXPECT_EQ(clipboard.text, client::crosshair::encode_share_code(defaults()));
    EXPECT_EQ(game.crosshair_editor_message, "Copied: " + clipboard.text);
    EXPECT_FALSE(game.settings.crosshair.sniper);

    // The editor trims the whitespace around the text before decoding; the decoder itself refuses
    // a code with a space or newline around it.
    clipboard.text = " \n" + client::crosshair::encode_share_code(client::crosshair::preset_sniper_dot()) + "\n ";
    select(O::PasteCode);
    keys({KeyCode::Enter});
    EXPECT_EQ(game.crosshair_editor_message, "Pasted crosshair code");
    // The pasted style becomes the override of the slot being edited, and Default is left alone.
    EXPECT_EQ(game.settings.crosshair.sniper, client::crosshair::preset_sniper_dot());
    EXPECT_EQ(defaults(), client::crosshair::preset_classic_green());

    // Snapshot for the end of the test: neither a bad code nor a failing clipboard may alter any
    // slot.
    const auto before = game.settings.crosshair;
    clipboard.text = "TX1-nonsense";
    {
        quarn::log::Capture log;
        keys({KeyCode::Enter});
        EXPECT_EQ(game.crosshair_editor_message, "Invalid share code in clipboard");
        EXPECT_EQ(log.count("Invalid share code in clipboard; the style is unchanged"), 1u);
    }
    clipboard.error = "no display";
    keys({KeyCode::Enter});
    EXPECT_EQ(game.crosshair_editor_message, "Clipboard error: no display");
    select(O::CopyCode);
    keys({KeyCode::Space});
    EXPECT_EQ(game.crosshair_editor_message, "Clipboard error: no display");
    EXPECT_EQ(game.settings.crosshair, before);
}

// Reset has two meanings. On a weapon slot it drops that override only; on Default it restores
// classic green and leaves the overrides in place.
TEST_F(Editor, ResetCopyToAllAndBack) {
    quarn::log::Capture log;
    game.settings.crosshair.knife = client::crosshair::preset_x_only();
    game.settings.crosshair.rifle = client::crosshair::preset_ring_plus();
    defaults().gap = 9.0f;
    game.crosshair_editor_slot = CrosshairSlot::Knife;
    select(O::Reset);
    keys({KeyCode::Enter});
    EXPECT_FALSE(game.settings.crosshair.knife);
    EXPECT_TRUE(game.settings.crosshair.rifle);
    EXPECT_EQ(game.crosshair_editor_message, "Knife override cleared (using default)");
    game.crosshair_editor_slot = CrosshairSlot::Default;
    // The row is still Reset; only the slot has changed.
    keys({KeyCode::Enter});
    EXPECT_EQ(defaults(), client::crosshair::preset_classic_green());
    EXPECT_TRUE(game.settings.crosshair.rifle);
    EXPECT_EQ(game.crosshair_editor_message, "Reset to defaults");

    game.crosshair_editor_slot = CrosshairSlot::Rifle;
    // The style of the current slot becomes the Default and the Rifle override goes, so Rifle then
    // reads the same style through the fallback.
    select(O::CopyToAll);
    keys({KeyCode::Enter});
    EXPECT_EQ(defaults(), client::crosshair::preset_ring_plus());
    EXPECT_FALSE(game.settings.crosshair.rifle);
    EXPECT_EQ(game.crosshair_editor_message, "Applied Rifle config to all weapons");

    // Enter on a value row or the preset row does nothing; only leaving saves.
    for (O row : {O::LoadPreset, O::Gap, O::Color}) {
        select(row);
        keys({KeyCode::Enter});
    }
    EXPECT_EQ(defaults(), client::crosshair::preset_ring_plus());
    // The capture has run since the start of the test, so this covers the resets and the copy as
    // well as the loop above.
    EXPECT_EQ(log.count("Saved settings to"), 0u);
    // Earlier changes may have left the flag set. Clearing it makes the last check prove that
    // leaving the editor requests a rebuild by itself.
    game.crosshair_pending_rebuild = false;
    keys({KeyCode::Escape});
    EXPECT_EQ(log.count("Saved settings to"), 1u);
    EXPECT_EQ(game.game_state, client::GameState::SettingsMenu);
    EXPECT_TRUE(game.crosshair_pending_rebuild);
}

}  // namespace crosshair_editor_test
