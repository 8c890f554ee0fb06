#pragma once
// Where the map load hands its bomb-site and spawn-area labels to the HUD's
// builders.
#include <span>
#include <vector>

#include "client/map_load/map_sites.hpp"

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

// The labels of the plans (none without a font), then one label update.
void create_labels(game_struct::Game& game, quarn::Graph& graph, std::span<const map_sites::LabelPlan> plans);

}  // namespace client::site_labels
