// The crosshair's texture size, and the refresh that rebuilds its widgets or
// rewrites its pixels in place.
#include <gtest/gtest.h>

#include "client/core/crosshair_refresh.hpp"
#include "client/settings/crosshair.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/texture/texture.hpp"

namespace crosshair_refresh_test {

using client::CrosshairConfig;
using client::crosshair::SpreadRing;

// Checks the crosshair's size arithmetic first, then the refresh that acts on two flags in Game: a
// pending rebuild replaces the widgets, while a dirty visual only redraws the texture. The size
// tests call plain functions; the refresh tests set a flag, run one refresh and inspect the widget
// tree and the texture. Both start from this bare plus, whose arms end at gap 2 + length 4 = 6 px
// from the centre and need a 16 px side. The texture only grows within a test unless its recorded
// capacity is reset.
CrosshairConfig plain_plus() {
    CrosshairConfig c;
    c.outline = false;
    c.dot = false;
    c.ring = false;
    c.spread_ring = false;
    c.arm_length = 4.0f;
    c.gap = 2.0f;
    c.arm_thickness = 2.0f;
    return c;
}

TEST(CrosshairSize, SideLengthOfShapes) {
    // edit changes a plain plus; expansion is the share of expand_max added to the arms' reach,
    // and ring is the already computed spread ring, if there is one.
    struct Case {
        const char* name;
        void (*edit)(CrosshairConfig&);
        float expansion;
        std::optional<SpreadRing> ring;
        std::uint32_t side;
    };
    // The side is twice half, where half = ceil(outline + R + 2) and R is the furthest reach of
    // any shape. The plain plus has R = 6 and no outline, so half = 8 and the side is 16. With no
    // shape at all the side is 8, the smallest used.
    const Case cases[] = {
        {"plus 4/2/2", [](CrosshairConfig&) {}, 0.0f, std::nullopt, 16},
        {"every shape off", [](CrosshairConfig& c) { c.plus = false; }, 0.0f, std::nullopt, 8},
        // R = 6 + 10 * 0.5 = 11, half = ceil(1 + 11 + 2) = 14.
        {"outline and half expansion", [](CrosshairConfig& c) { c.outline = true; c.expand_max = 10.0f; }, 0.5f,
         std::nullopt, 28},
        // t + 6 * 0.7071 = 1 + 4.24: below the plus arm.
        {"x with plus", [](CrosshairConfig& c) { c.x = true; }, 0.0f, std::nullopt, 16},
        // 16 + 0.75 = 16.75, half = ceil(18.75) = 19.
        {"ring", [](CrosshairConfig& c) { c.ring = true; }, 0.0f, std::nullopt, 38},
        // 20 + 1 = 21, half = 23.
        {"spread ring", [](CrosshairConfig&) {}, 0.0f, SpreadRing{20.0f, 255}, 46},
    };
    for (const Case& c : cases) {
        CrosshairConfig config = plain_plus();
        c.edit(config);
        EXPECT_EQ(client::crosshair::side_length(config, c.expansion, c.ring), c.side) << c.name;
    }
}

TEST(CrosshairSize, SpreadRingAndFades) {
    CrosshairConfig c = plain_plus();
    c.spread_ring = true;
    c.spread_ring_fade_in = 1.0f;
    c.spread_ring_color = {255, 255, 255, 200};
    using client::crosshair::spread_ring;
    // A radius of 0.4 is too small to give a ring, even at full movement.
    EXPECT_EQ(spread_ring(c, 0.4f, 1.0f), std::nullopt);
    // Fully faded in with no movement: alpha 0, no ring, so no larger texture.
    EXPECT_EQ(spread_ring(c, 20.0f, 0.0f), std::nullopt);
    // A ring of radius 20 would have raised this to 46, as in the table above.
    EXPECT_EQ(client::crosshair::side_length(c, 0.0f, spread_ring(c, 20.0f, 0.0f)), 16u);
    // With a full fade-in the ring's alpha follows movement: 200 * 0.5 = 100.
    EXPECT_EQ(spread_ring(c, 20.0f, 0.5f), (SpreadRing{20.0f, 100}));
    c.spread_ring_fade_in = 0.0f;
    // Without a fade-in, movement has no say and the ring keeps its full alpha of 200 even at
    // rest.
    EXPECT_EQ(spread_ring(c, 20.0f, 0.0f), (SpreadRing{20.0f, 200}));
    c.spread_ring = false;
    EXPECT_EQ(spread_ring(c, 20.0f, 1.0f), std::nullopt);

    c.center_fade_on_move = 0.5f;
    // The fade takes its share of the movement away from the alpha: 1 - 0.5 * 1 = 0.5.
    EXPECT_FLOAT_EQ(client::crosshair::center_alpha(c, 1.0f), 0.5f);
    c.center_fade_on_move = 0.0f;
    EXPECT_FLOAT_EQ(client::crosshair::center_alpha(c, 1.0f), 1.0f);

    c.dynamic = client::DynamicMode::ExpandAll;
    // The arguments after the config are the fire pulse and the movement. ExpandAll yields 0.75
    // here, not the sum of 1.0; ExpandOnFire then looks at the pulse alone, and Static at neither.
    EXPECT_FLOAT_EQ(client::crosshair::expansion(c, 0.25f, 0.75f), 0.75f);
    c.dynamic = client::DynamicMode::ExpandOnFire;
    EXPECT_FLOAT_EQ(client::crosshair::expansion(c, 0.25f, 0.75f), 0.25f);
    c.dynamic = client::DynamicMode::Static;
    EXPECT_FLOAT_EQ(client::crosshair::expansion(c, 0.25f, 0.75f), 0.0f);
}

// Runs the refresh without a window, against a pool that holds one 640 x 360 interface. The centre
// is therefore (320, 180), from which the expected widget positions follow.
struct Refresh : ::testing::Test {
    game_test_support::GameFixture fixture;
    client::Game game;
    quarn::ObjectPool<quarn::UiContext> uis;
    quarn::PoolHandle<quarn::UiContext> ui_handle;

    Refresh() {
        client::ClientConfig config;
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
        ui_handle = uis.spawn(quarn::UiContext(glm::vec2(640.0f, 360.0f)));
        // Without this the refresh would build and draw nothing; tests of that case switch it off
        // again.
        game.hud_created = true;
        game.settings.crosshair.default_style = plain_plus();
    }
    quarn::UiContext& ui() { return uis[ui_handle]; }
    // Runs one refresh and then empties the interface's message queue, so that checks on the tree
    // are not made with messages still waiting.
    void refresh() {
        client::game_struct::refresh_crosshair(game, uis);
        while (ui().poll_message()) {
        }
    }
    // Gives null once the widget has been removed, which is how tests see that an old one is gone.
    const quarn::Widget* widget(client::WidgetHandle h) { return ui().tree().get(h); }
    // An image widget in place of the drawing's own, to watch the refresh's messages.
    void use_image_widget() {
        game.crosshair.image = ui().add(quarn::WidgetLayout{}, quarn::ImageWidget{});
        // With no capacity and no texture recorded, the next redraw has to create a texture of
        // exactly the size it needs.
        game.crosshair.capacity = 0;
        game.crosshair.texture = {};
    }
    // Counts the modifications of the current texture. Compare two readings only while the texture
    // is the same one, as a newly created texture has its own counter.
    std::uint64_t texture_changes() {
        auto header = game.crosshair.texture.lock();
        return header->data_as<quarn::TextureAsset>()->modifications_counter();
    }
};

TEST_F(Refresh, RebuildWithoutHudIsDropped) {
    game.hud_created = false;
    game.crosshair_pending_rebuild = true;
    game.crosshair_visual_dirty = true;
    refresh();
    EXPECT_FALSE(game.crosshair_pending_rebuild);
    // Only the rebuild request is used up; the redraw request survives, because nothing was drawn.
    EXPECT_TRUE(game.crosshair_visual_dirty);
    EXPECT_TRUE(game.crosshair.image.is_none());
    // Dropped, not deferred: the HUD coming up builds nothing by itself.
    game.hud_created = true;
    // Cleared by hand so that the second refresh has no request of either kind left to act on.
    game.crosshair_visual_dirty = false;
    refresh();
    EXPECT_TRUE(game.crosshair.image.is_none());
}

TEST_F(Refresh, RebuildReplacesWidgetsAndClearsBothFlags) {
    for (const bool zoomed : {false, true}) {
        SCOPED_TRACE(zoomed ? "zoomed" : "not zoomed");
        // None in the first pass, so the checks that the old widget left both the tree and
        // hud_handles run in the second pass, when there is something to replace.
        const client::WidgetHandle before = game.crosshair.image;
        game.is_zoomed = zoomed;
        game.crosshair_pending_rebuild = true;
        game.crosshair_visual_dirty = true;
        refresh();
        EXPECT_FALSE(game.crosshair_pending_rebuild);
        EXPECT_FALSE(game.crosshair_visual_dirty);
        ASSERT_NE(widget(game.crosshair.image), nullptr);
        // The widgets are built while zoomed too, but hidden through their root.
        EXPECT_EQ(widget(game.crosshair.root)->layout.visible, !zoomed);
        EXPECT_EQ(std::count(game.hud_handles.begin(), game.hud_handles.end(), game.crosshair.image), 1);
        if (!before.is_none()) {
            EXPECT_EQ(widget(before), nullptr);
            EXPECT_EQ(std::count(game.hud_handles.begin(), game.hud_handles.end(), before), 0);
        }
    }
    game.is_zoomed = false;
    // Free roam hides the crosshair by itself: zoom was switched off just above.
    game.spectator_mode = client::SpectatorMode::FreeRoam;
    game.crosshair_pending_rebuild = true;
    refresh();
    EXPECT_FALSE(widget(game.crosshair.root)->layout.visible);
}

TEST_F(Refresh, TextureGrowsAndIsRedrawnInPlace) {
    use_image_widget();
    CrosshairConfig& c = game.settings.crosshair.default_style;
    // Lets the test steer the size through fire_pulse: 0 needs 16 px, and 1 adds the whole
    // expand_max of 10 to the reach.
    c.dynamic = client::DynamicMode::ExpandOnFire;
    c.expand_max = 10.0f;

    game.crosshair_visual_dirty = true;
    refresh();
    EXPECT_FALSE(game.crosshair_visual_dirty);
    ASSERT_EQ(game.crosshair.capacity, 16u);
    const auto* image = std::get_if<quarn::ImageWidget>(&widget(game.crosshair.image)->kind);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->texture.resource_uuid(), game.crosshair.texture.resource_uuid());
    EXPECT_EQ(widget(game.crosshair.image)->layout.width, 16.0f);
    // The image is centred: 320 - 8 = 312 and 180 - 8 = 172.
    EXPECT_EQ(widget(game.crosshair.image)->layout.position, glm::vec2(312.0f, 172.0f));

    const quarn::Uuid first = game.crosshair.texture.resource_uuid();

    // Wider: a new, larger texture. R = 16, half = 18.
    game.crosshair_runtime.fire_pulse = 1.0f;
    game.crosshair_visual_dirty = true;
    refresh();
    ASSERT_EQ(game.crosshair.capacity, 36u);
    const auto grown = game.crosshair.texture.resource_uuid();
    EXPECT_NE(grown, first);
    // The widget has to be given the new texture as well, or it would go on showing the old one.
    EXPECT_EQ(std::get<quarn::ImageWidget>(widget(game.crosshair.image)->kind).texture.resource_uuid(), grown);
    // Moved along with the larger side, to 320 - 18 and 180 - 18, so the centre stays put.
    EXPECT_EQ(widget(game.crosshair.image)->layout.position, glm::vec2(302.0f, 162.0f));

    // Narrower again: the same texture, rewritten and marked changed.
    const std::uint64_t changes = texture_changes();
    game.crosshair_runtime.fire_pulse = 0.0f;
    game.crosshair_visual_dirty = true;
    refresh();
    // The style needs just 16 px again, but the larger texture is kept, which spares a new one
    // each time a pulse fades.
    EXPECT_EQ(game.crosshair.capacity, 36u);
    EXPECT_EQ(game.crosshair.texture.resource_uuid(), grown);
    EXPECT_EQ(texture_changes(), changes + 1);
}

TEST_F(Refresh, RedrawWaitsForWidgetsAndHud) {
    game.crosshair_visual_dirty = true;
    refresh();  // no image widget yet
    // The flag stays set, so the redraw is still owed once there is a widget to draw into.
    EXPECT_TRUE(game.crosshair_visual_dirty);
    use_image_widget();
    game.hud_created = false;
    refresh();
    EXPECT_TRUE(game.crosshair_visual_dirty);
    EXPECT_EQ(game.crosshair.capacity, 0u);
}

// In the editor the crosshair shows the slot being edited. Without a Sniper override that is the
// Default plus, 16 px; the saved override has no shapes, hence 8 px.
TEST_F(Refresh, EditorSlotChoosesTheStyle) {
    game.game_state = client::GameState::CrosshairEditor;
    game.crosshair_editor_slot = client::CrosshairSlot::Sniper;
    for (const bool saved_sniper : {false, true}) {
        if (saved_sniper) {
            CrosshairConfig sniper = plain_plus();
            sniper.plus = false;
            game.settings.crosshair.sniper = sniper;
        }
        // Needed in each pass: a kept capacity of 16 would be large enough for the second style
        // and hide the change to 8.
        use_image_widget();
        game.crosshair_visual_dirty = true;
        refresh();
        EXPECT_EQ(game.crosshair.capacity, saved_sniper ? 8u : 16u);
    }
}

}  // namespace crosshair_refresh_test
