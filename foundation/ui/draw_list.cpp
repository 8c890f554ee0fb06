#include "foundation/ui/draw_list.hpp"

namespace quarn {

void UiDrawList::clear() {
    vertices.clear();
    triangles.clear();
    commands.clear();
}

}  // namespace quarn
