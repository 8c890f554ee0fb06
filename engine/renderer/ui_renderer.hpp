#pragma once
// Menus and the HUD: a user interface's draw list turned into one draw per
// command, clipped by scissor and, where a command asks, by a stencil mask.
#include "engine/renderer/bundle_draw.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class UiRenderer {
public:
    static GraphicsResult<UiRenderer> create(GraphicsBackend& backend);
};

}  // namespace quarn
