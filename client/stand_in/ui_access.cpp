// Until the UI toolkit's widgets exist: the user interface is found, but
// widgets have nowhere to live, so showing, hiding and texts change nothing.
#include "client/core/ui_access.hpp"

#include "engine/core/user_interfaces.hpp"
#include "foundation/log/fatal.hpp"

namespace client::ui_access {

quarn::UiContext& first_user_interface(quarn::ObjectPool<quarn::UiContext>& user_interfaces) {
    for (auto& ui : user_interfaces) return ui;
    quarn::stop("The container must have at least one user interface.");
}

void set_visible(quarn::UiContext&, WidgetHandle, bool) {}
void set_text(quarn::UiContext&, WidgetHandle, std::string_view) {}

}  // namespace client::ui_access
