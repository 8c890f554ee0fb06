#pragma once
// The crosshair refresh of the frame update, on the user interfaces alone.
#include "foundation/pool/object_pool.hpp"

namespace quarn {
class UiContext;
}

namespace client::game_struct {

class Game;

void refresh_crosshair(Game& game, quarn::ObjectPool<quarn::UiContext>& user_interfaces);

}  // namespace client::game_struct
