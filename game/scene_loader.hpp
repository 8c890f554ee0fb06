#pragma once
// Map loading: a map model copied into a scene, its nodes sorted into roles
// by their names, netcode-irrelevant meshes removed, and the static map
// colliders built. Server and client load the same file the same way, so
// both get the same colliders and the same glass pane ids.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/scene/physics/interaction_groups.hpp"
#include "foundation/math/bounding_box.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "game/surface_material.hpp"

namespace quarn {
class Collider;
class Graph;
class Model;
class Node;
class ResourceHub;
class Scene;
}  // namespace quarn

namespace game::scene_loader {

using NodeHandle = quarn::PoolHandle<quarn::Node>;
using ColliderHandle = quarn::PoolHandle<quarn::Collider>;
// Minimum corner then maximum corner, world metres.
using Aabb = quarn::BoundingBox;

struct AreaCallout {
    // The text after "area_", letter case and underscores kept.
    std::string callout;
    Aabb aabb;
    bool operator==(const AreaCallout&) const = default;
};

// What a loaded map hands back; all lists in walk order unless noted.
struct LoadedMapHandles {
    // Tag of every MapCollision_ and Wallbang_ collider.
    std::unordered_map<ColliderHandle, SurfaceMaterial> collider_materials;
    std::vector<ColliderHandle> kill_zone_colliders;
    // In building order.
    std::vector<NodeHandle> static_bodies;
    // Meshes of the material, wallbang and invisible_col colliders.
    std::vector<NodeHandle> collision_meshes;
    std::vector<NodeHandle> kill_zone_meshes;
    std::vector<NodeHandle> bomb_zone_red_meshes;
    std::vector<NodeHandle> bomb_zone_blue_meshes;
    std::vector<NodeHandle> bomb_markers;
    std::vector<NodeHandle> invisible_col_meshes;
    std::vector<NodeHandle> sky_dome_meshes;
    std::vector<NodeHandle> spawn_nodes;
    std::vector<NodeHandle> no_col_meshes;
    std::vector<AreaCallout> area_callouts;
    // Parallel to area_callouts.
    std::vector<NodeHandle> area_nodes;
    std::unordered_map<ColliderHandle, std::uint16_t> wallbang_softness;
    std::vector<NodeHandle> wallbang_meshes;
    // The four glass lists are parallel; the index is the pane id.
    std::vector<NodeHandle> glass_window_breakable_mesh_handles;
    std::vector<ColliderHandle> glass_window_breakable_collider_handles;
    std::vector<Aabb> glass_window_breakable_aabbs;
    std::vector<std::string> glass_window_breakable_raw_names;
    NodeHandle map_root;
    NodeHandle concrete_body;
    ColliderHandle bomb_zone_red_collider;
    ColliderHandle bomb_zone_blue_collider;
    ColliderHandle invisible_collider;
    std::size_t untagged_collision_mesh_count = 0;
};

// Requests the map from the hub, waits until it has stopped loading (polling
// every 10 ms) and finishes the load.
LoadedMapHandles load_map_into(quarn::Scene& scene, quarn::ResourceHub& resources, const std::string& map_path);

// Finishes a load the caller waited for; stops the program when the model
// is still loading or failed. The path decides the netcode-test rule and
// names the map in messages.
LoadedMapHandles finish_map_load(quarn::Scene& scene, quarn::ResourceHandle<quarn::Model> model,
                                 const std::string& map_path);

// The name without a trailing "." followed only by ASCII digits.
std::string strip_blender_suffix(std::string_view name);

// The "wallbang_<N>" softness of a node name as stored (1-9999); nothing
// when the name has no token; a malformed or out-of-range token stops the
// load with a message naming the node.
std::optional<std::uint16_t> parse_wallbang_softness(std::string_view name);

// Makes the folder that holds the generated game data (in its "data"
// folder) the working directory: the current one when it has it, else the
// executable's; why neither has it otherwise.
std::expected<void, std::string> chdir_to_data_root();
// The same with the executable's path (or why it could not be read) given.
std::expected<void, std::string> chdir_to_data_root(const std::expected<std::filesystem::path, std::string>& executable);
// Whether `folder` holds the generated game data in its "data" folder.
bool holds_game_data(const std::filesystem::path& folder);

struct StaticColliderDesc {
    std::string body_name;
    std::string collider_name;
    std::vector<NodeHandle> sources;
    bool sensor = false;
    float friction = 0.5f;
    quarn::InteractionGroups groups = quarn::InteractionGroups::all();
};

struct StaticCollider {
    NodeHandle body;
    ColliderHandle collider;
};

// A static rigid body at the graph root with one triangle-mesh collider
// over the source meshes linked under it, both at identity transforms. The
// physics world gets them at the graph's next update.
StaticCollider build_static_collider(quarn::Graph& graph, const StaticColliderDesc& desc);

// The collider of glass pane `id` over its mesh: not a sensor, friction 0.3,
// only in the glass group and seeing everything but ragdolls, grenades and
// other panes. `suffix` ends both names ("_round_reset" for a rebuilt one).
StaticColliderDesc glass_pane_collider_desc(std::size_t id, NodeHandle mesh, std::string_view suffix = {});

// "[Idx: i; Gen: g]", the form of handles in the loader's log lines.
std::string handle_text(ColliderHandle handle);

}  // namespace game::scene_loader

namespace game {
using scene_loader::LoadedMapHandles;
}  // namespace game
