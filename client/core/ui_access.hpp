#pragma once
// The few widget operations the frame update and the sign-on use on the
// game's user interface.
#include <string_view>

#include "client/hud/ui_widget.hpp"
#include "foundation/pool/object_pool.hpp"

namespace quarn {
class UiContext;
}

namespace client::ui_access {

// The first present user interface; none stops the program with "The
// container must have at least one user interface.".
quarn::UiContext& first_user_interface(quarn::ObjectPool<quarn::UiContext>& user_interfaces);
// The same, or none.
quarn::UiContext* any_user_interface(quarn::ObjectPool<quarn::UiContext>& user_interfaces);

// Each does nothing for the none handle.
void set_visible(quarn::UiContext& ui, WidgetHandle widget, bool visible);
void set_text(quarn::UiContext& ui, WidgetHandle widget, std::string_view text);

}  // namespace client::ui_access
