#pragma once
// Breakable window panes: each pane of a map as a thin axis-aligned
// rectangle with a stable id (its position in the loader's walk), so that
// server and client test shots against the same panes and name them alike
// on the wire.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/scene_loader.hpp"

namespace quarn {
class Scene;
}

namespace game::glass {

struct GlassPane {
    std::uint16_t id = 0;
    // The mesh node's name exactly as stored in the map file.
    std::string raw_name;
    // Centre of the mesh's world box at load.
    glm::vec3 origin{0.0f};
    // Unit world axes: along the longer in-plane side, the other in-plane
    // side, and through the thickness.
    glm::vec3 basis_x{0.0f};
    glm::vec3 basis_y{0.0f};
    glm::vec3 normal{0.0f};
    // Half sizes along basis_x and basis_y.
    glm::vec2 half_extents{0.0f};
    float thickness = 0.0f;
    scene_loader::NodeHandle mesh_handle;
    scene_loader::ColliderHandle collider_handle;
    bool alive = true;
};

struct PaneHit {
    std::uint16_t id = 0;
    float distance = 0.0f;
    bool operator==(const PaneHit&) const = default;
};

class GlassRegistry {
public:
    // One pane per entry of the loader's glass lists. Stops when the lists
    // disagree in length, when there are more panes than u16 ids, or when a
    // pane's box is not thin.
    static GlassRegistry from_loaded_handles(const LoadedMapHandles& handles);

    // The standing panes whose mid-plane the ray crosses within the maximum
    // distance, nearest first (equal distances in id order). Distances are
    // in units of the direction's length.
    std::vector<PaneHit> ray_alive_sorted(glm::vec3 origin, glm::vec3 direction, float max_distance) const;

    // In id order: the pane with id n is at index n.
    std::vector<GlassPane> panes;
};

// Marks the pane broken and removes its collider together with the static
// body made for it, so that no empty body stays behind in the scene or the
// physics world. A collider already gone is left alone.
void break_pane(quarn::Scene& scene, GlassPane& pane);

// A new static body and collider for the pane, with the load-time pane
// collider's parameters; the collider is stored in the pane. Leaves `alive`
// and every other node alone.
void rebuild_pane_collider(quarn::Scene& scene, GlassPane& pane);

}  // namespace game::glass

namespace game {
using glass::GlassPane;
using glass::GlassRegistry;
}  // namespace game
