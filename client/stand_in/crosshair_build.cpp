// Until the crosshair is drawn: one empty canvas stands for its widgets.
#include "client/ui/crosshair_build.hpp"

#include "engine/core/user_interfaces.hpp"

namespace client::crosshair {

CrosshairWidgets build(quarn::UiContext& ui, const CrosshairConfig&, glm::vec2, glm::vec2) {
    return CrosshairWidgets{ui.add(quarn::WidgetLayout{}, quarn::CanvasWidget{})};
}

}  // namespace client::crosshair
