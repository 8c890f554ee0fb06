#pragma once
// At a round start: every effect of the old round leaves the scene and the
// breakable glass stands whole again.
namespace quarn {
class Scene;
}

namespace client::game_struct {
class Game;
}

namespace client::round_reset {

// Empties the effect lists (removing their nodes), the ground weapons and
// the shards, restores every pane, drops queued breaks and clears the flag.
void reset_round_visuals(game_struct::Game& game, quarn::Scene& scene);

}  // namespace client::round_reset
