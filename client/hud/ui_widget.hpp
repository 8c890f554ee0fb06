#pragma once
// Widgets of the UI toolkit are addressed by handles into its widget pool.
#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class UiWidget;
}

namespace client {
using WidgetHandle = quarn::PoolHandle<quarn::UiWidget>;
}
