#pragma once
// Where the map load hands its bomb-site and spawn-area outlines and labels
// to the HUD's builders.
#include <span>
#include <vector>

#include "client/map_load/map_sites.hpp"
#include "foundation/math/bounding_box.hpp"
#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace client {
struct SkyLabel;
namespace game_struct {
class Game;
}
}  // namespace client

namespace client::site_labels {

// A thin frame along the box's horizontal outline.
quarn::PoolHandle<quarn::Node> create_zone_outline(quarn::Graph& graph, const quarn::BoundingBox& box,
                                                   quarn::Color colour);

// The labels of the plans (none without a font), then one label update.
void create_labels(game_struct::Game& game, quarn::Graph& graph, std::span<const map_sites::LabelPlan> plans);

}  // namespace client::site_labels
