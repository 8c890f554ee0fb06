#pragma once
// A coloured arrow along +Y from its node's origin, for debug views of a pose.
#include "foundation/pool/pool_handle.hpp"
#include "foundation/math/color.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace client::game_init {

// A "PoseArrow" mesh: a 12-sided shaft of max(length - 0.18, 0.05) and a
// cone head of 0.18 on it, each with a material of its own.
quarn::PoolHandle<quarn::Node> spawn_pose_arrow(quarn::Graph& graph, quarn::Color colour, float length, float radius);

}  // namespace client::game_init
