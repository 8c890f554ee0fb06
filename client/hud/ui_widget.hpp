#pragma once
// Widgets of the UI toolkit are addressed by handles into its widget pool.
#include "foundation/pool/pool_handle.hpp"

namespace quarn {
struct Widget;
using UiWidget = Widget;
}  // namespace quarn

namespace client {
using WidgetHandle = quarn::PoolHandle<quarn::UiWidget>;
}
