#pragma once
// The bomb lying in the world: a small yellow box while it is dropped or
// planted, and an amber light above it while planted (the bomb beep makes
// it flash).
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::game_bomb {

struct BombPose {
    glm::vec3 position{0.0f};
    // Unit length.
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// Planted: at the bomb, unturned; else the dropped pose; else none.
std::optional<BombPose> bomb_pose(const game_struct::Game& game);

// A point light named "bomb_beacon" at `position`.
quarn::PoolHandle<quarn::Node> create_bomb_beacon_light(quarn::Graph& graph, glm::vec3 position);

// The box follows the pose; without one it goes, and the beacon with it.
void update_dropped_bomb(game_struct::Game& game, quarn::Graph& graph);
// The beacon hangs above a planted bomb; otherwise it goes and its phase is 0.
void update_bomb_beacon(game_struct::Game& game, quarn::Graph& graph);

}  // namespace client::game_bomb
