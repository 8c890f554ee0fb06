/*
 * Keeps a widget tree, its layout and its draw list in step by comparing tree revisions, and turns
 * window events into the form the interfaces take. An update lays the tree out but only marks the
 * draw list stale. The list is made when draw_list is called, so several updates before one frame
 * cost one build.
 */
#include "engine/core/user_interfaces.hpp"

#include <utility>

#include "engine/core/built_in_resources.hpp"
#include "foundation/material/material.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "foundation/util/overloaded.hpp"

namespace quarn {

UiContext::UiContext(glm::vec2 screen_size) : tree_(screen_size) {
    tree_.set_default_font(built_ins::regular_font_built_in().resource.typed<FontAsset>());
    tree_.set_material(built_ins::standard_widget_material_built_in().resource.typed<MaterialAsset>());
}

void UiContext::update(glm::vec2 screen_size, float /*dt*/) {
    tree_.set_screen_size(screen_size);
    // The exchange clears the request, so it skips one layout and not the following ones.
    if (std::exchange(skip_next_layout_, false)) {
        layout_skipped_ = true;
    } else {
        // Plugins read the layout at every step; a step that no frame follows
        // needs no draw list.
        tree_.update_layout();
        laid_out_revision_ = tree_.revision();
        draw_list_stale_ = true;
        layout_skipped_ = false;
    }
    // Checked after a skipped layout too, so a change made in such a step still asks for a redraw.
    // The revision is recorded when the request is made: going from 5 to 7 asks once, and a next
    // update still at 7 does not ask.
    if (tree_.revision() != drawn_revision_) {
        drawn_revision_ = tree_.revision();
        request_redraw();
    }
}

UiDrawList& UiContext::draw_list() {
    // If the update laid out revision 7 and a message has since raised it to 8, the old layout no
    // longer fits and the full build runs. With an unchanged revision the existing layout is
    // enough, and a list that is not stale is returned as it is.
    if (tree_.revision() != laid_out_revision_ || layout_skipped_) {
        tree_.build_draw_list(draw_list_);
        laid_out_revision_ = tree_.revision();
        layout_skipped_ = false;
    } else if (draw_list_stale_) {
        tree_.draw_laid_out(draw_list_);
    }
    draw_list_stale_ = false;
    return draw_list_;
}

std::optional<UiInputEvent> UiInputEvent::from_window_event(const WindowEvent& event) {
    using Out = std::optional<UiInputEvent>;
    return std::visit(
        Overloaded{
            [](const WindowEvent::KeyboardInput& e) -> Out {
                // A key without a known code is dropped along with its text.
                const KeyCode* code = e.physical_key.known();
                if (!code) return std::nullopt;
                return UiInputEvent{KeyboardInput{*code, e.state, e.text}};
            },
            [](const WindowEvent::ModifiersChanged& e) -> Out { return UiInputEvent{KeyboardModifiers{e.state}}; },
            [](const WindowEvent::CursorMoved& e) -> Out {
                return UiInputEvent{CursorMoved{glm::vec2(float(e.x), float(e.y))}};
            },
            [](const WindowEvent::MouseWheel& e) -> Out {
                // Line and pixel amounts are both passed on as plain x and y, with no scaling
                // between them.
                if (const auto* lines = std::get_if<MouseScrollDelta::Lines>(&e.delta.value))
                    return UiInputEvent{MouseWheel{lines->x, lines->y}};
                const auto& pixels = std::get<MouseScrollDelta::Pixels>(e.delta.value);
                return UiInputEvent{MouseWheel{float(pixels.x), float(pixels.y)}};
            },
            [](const WindowEvent::MouseInput& e) -> Out { return UiInputEvent{MouseInput{e.button, e.other, e.state}}; },
            [](const WindowEvent::Touch& e) -> Out {
                return UiInputEvent{Touch{e.phase, glm::vec2(float(e.x), float(e.y)), e.force, e.id}};
            },
            [](const auto&) -> Out { return std::nullopt; },
        },
        event.value);
}

}  // namespace quarn
