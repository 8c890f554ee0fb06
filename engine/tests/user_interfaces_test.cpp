/*
 * Checks when a user interface lays out, draws and asks for a redraw. Widgets are added to a
 * context, update() lays them out for a screen size, and draw_list() gives the commands to
 * inspect. Messages sit in a queue until poll_message() takes them out and applies them, so a
 * change shows up in the drawing after a send, a poll and a further layout, in that order.
 */
#include <gtest/gtest.h>

#include "engine/core/built_in_resources.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/material/material.hpp"
#include "foundation/ui/font_atlas.hpp"

namespace user_interfaces_test {

using namespace quarn;

TEST(UserInterface, TextDrawsWithTheBuiltInFontAndMaterialAndChangesAskForARedraw) {
    UiContext ui(glm::vec2(320.0f, 240.0f));
    TextWidget text;
    text.text = "Hi";
    const WidgetHandle h = ui.add(WidgetLayout{{10, 20}}, text);
    ui.update(glm::vec2(320.0f, 240.0f), 0.016f);
    ASSERT_EQ(ui.draw_list().commands.size(), 1u);
    const UiDrawCommand& command = ui.draw_list().commands[0];
    const auto* glyphs = std::get_if<UiCommandTexture::Font>(&command.texture.value);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->font, built_ins::regular_font_built_in().resource.typed<FontAsset>());
    EXPECT_EQ(command.material, built_ins::standard_widget_material_built_in().resource.typed<MaterialAsset>());
    EXPECT_EQ(command.bounds.x, 10.0f);
    EXPECT_TRUE(ui.need_redraw());

    // Nothing changed: no new request.
    ui.clear_redraw_request();
    ui.update(glm::vec2(320.0f, 240.0f), 0.016f);
    EXPECT_FALSE(ui.need_redraw());

    // A message is applied when polled, and the next update draws it.
    ui.send_message(UiMessage(h, UiMessageData::Visibility{false}));
    // This update runs while the message is still queued, so the text is drawn once more.
    ui.update(glm::vec2(320.0f, 240.0f), 0.016f);
    EXPECT_EQ(ui.draw_list().commands.size(), 1u);
    const auto polled = ui.poll_message();
    ASSERT_TRUE(polled);
    EXPECT_EQ(polled->destination(), h);
    ui.update(glm::vec2(320.0f, 240.0f), 0.016f);
    EXPECT_TRUE(ui.draw_list().commands.empty());
    EXPECT_TRUE(ui.need_redraw());
}

// A skipped layout takes the new screen size and leaves the bounds; the
// frame that follows, or the next update, lays the tree out again.
TEST(UserInterface, ASkippedLayoutWaitsForTheNextFrameOrUpdate) {
    for (const bool by_frame : {true, false}) {
        SCOPED_TRACE(by_frame ? "frame" : "update");
        UiContext ui(glm::vec2(320.0f, 240.0f));
        BorderWidget box;
        box.fill = Color::WHITE;
        const WidgetHandle h = ui.add(WidgetLayout{{10, 20}, 30, 40}, box);
        ui.update(glm::vec2(320.0f, 240.0f), 0.016f);
        ASSERT_EQ(ui.draw_list().commands.size(), 1u);
        EXPECT_FALSE(ui.layout_skipped());

        ui.send_message(UiMessage(h, UiMessageData::DesiredPosition{{50, 60}}));
        ASSERT_TRUE(ui.poll_message());
        // Set after the poll, so the box already has its new position when the layout is skipped.
        // The tree therefore still shows x = 10 while the desired x is 50.
        ui.skip_next_layout();
        ui.update(glm::vec2(640.0f, 480.0f), 0.016f);
        EXPECT_EQ(ui.screen_size(), glm::vec2(640.0f, 480.0f));
        EXPECT_EQ(ui.tree().get(h)->bounds.x, 10.0f);
        EXPECT_TRUE(ui.layout_skipped());

        // Asking for the draw list is enough to run the postponed layout. The checks above must
        // come before it, since they look at the state in between.
        if (by_frame) {
            ASSERT_EQ(ui.draw_list().commands.size(), 1u);
            EXPECT_EQ(ui.draw_list().commands[0].bounds.x, 50.0f);
        } else {
            ui.update(glm::vec2(640.0f, 480.0f), 0.016f);
        }
        EXPECT_EQ(ui.tree().get(h)->bounds.x, 50.0f);
        EXPECT_FALSE(ui.layout_skipped());
    }
}

}  // namespace user_interfaces_test
