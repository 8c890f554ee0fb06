#pragma once
// The outline of a remote player's character: an inflated copy of each
// skinned mesh, drawn from its back faces in one flat colour without a depth
// test, so the silhouette shows through walls.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class Graph;
class Node;
class MaterialAsset;
class ShaderAsset;
}  // namespace quarn

namespace client::player_outline {

using NodeHandle = quarn::PoolHandle<quarn::Node>;

inline constexpr float MIN_THICKNESS = 0.005f;
inline constexpr float MAX_THICKNESS = 0.05f;

struct Shell {
    NodeHandle node;
    // The shell's own material, so its colour and thickness can change.
    quarn::ResourceHandle<quarn::MaterialAsset> material;
};

struct PlayerOutline {
    std::vector<Shell> shells;
    // Held so that the shader lives as long as the outline.
    quarn::ResourceHandle<quarn::ShaderAsset> _shader;
    // The colour and clamped thickness every shell material holds; none
    // until a refresh has written them all.
    std::optional<std::pair<quarn::Color, float>> shown;
};

// The built-in shader definition text.
std::string_view shader_text();

// One shell under each skinned mesh of the subtree (the root included), each
// a child of its source mesh; none, with a warning, when there is no skinned
// mesh.
std::optional<PlayerOutline> spawn(quarn::Graph& graph, NodeHandle root);

// Shows or hides every live shell and sets the colour and the thickness
// (clamped to [0.005, 0.05]) on every loaded shell material; the materials
// are left alone while they already hold both.
void refresh(quarn::Graph& graph, PlayerOutline& outline, bool enabled, quarn::Color colour, float thickness);

// Removes every shell node still in the graph.
void remove_shells(quarn::Graph& graph, const PlayerOutline& outline);

// (team is Red) XOR (local team is not Red).
bool is_ally(bool player_red, bool local_red);

}  // namespace client::player_outline

namespace client {
using player_outline::PlayerOutline;
}  // namespace client
