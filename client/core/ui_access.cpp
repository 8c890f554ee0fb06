/*
 * Finds a user interface in the pool and changes its widgets by sending messages. Both lookups
 * return from the first pass of their loop, so they differ only when the pool yields nothing.
 */
#include "client/core/ui_access.hpp"

#include "engine/core/user_interfaces.hpp"
#include "foundation/log/fatal.hpp"

namespace client::ui_access {

quarn::UiContext& first_user_interface(quarn::ObjectPool<quarn::UiContext>& user_interfaces) {
    for (auto& ui : user_interfaces) return ui;
    quarn::stop("The container must have at least one user interface.");
}

quarn::UiContext* any_user_interface(quarn::ObjectPool<quarn::UiContext>& user_interfaces) {
    for (auto& ui : user_interfaces) return &ui;
    return nullptr;
}

void set_visible(quarn::UiContext& ui, WidgetHandle widget, bool visible) {
    if (widget.is_none()) return;
    ui.send_message(quarn::UiMessage(widget, quarn::UiMessageData::Visibility{visible}));
}

void set_text(quarn::UiContext& ui, WidgetHandle widget, std::string_view text) {
    if (widget.is_none()) return;
    // The message is given its own copy of the text, so the caller's view need not outlive this
    // call.
    ui.send_message(quarn::UiMessage(widget, quarn::UiMessageData::Text{std::string(text)}));
}

}  // namespace client::ui_access
