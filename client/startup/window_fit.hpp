#pragma once
// Window sizes that fit the display they open on: a window larger than the
// display's usable area puts the HUD's corners off the screen.
#include <optional>

#include "client/settings/game_settings.hpp"
#include "foundation/graphics/window.hpp"

namespace client::window_fit {

// The largest listed resolution inside `usable`; `usable` itself when even
// the smallest listed one is larger.
SizePair largest_listed_inside(quarn::PhysicalSize usable);

// What a window asked for `wanted` gets on a display of `usable` (none:
// unknown, any size serves): `wanted` when it fits, else the largest listed
// resolution inside, with one log line. The setting itself is not touched.
SizePair fit_to_display(SizePair wanted, std::optional<quarn::PhysicalSize> usable);

}  // namespace client::window_fit
