/*
 * Turns a loaded map model into scene nodes, lists of handles and static physics colliders,
 * steered by substrings in the node names. finish_map_load drives the work: it checks the
 * resource, instantiates it, refreshes the graph, walks the nodes to sort them, removes unwanted
 * meshes and finally builds the colliders from the sorted lists. LoadedMapHandles is filled along
 * the way and returned, while WalkLists carries what is needed only between the walk and the later
 * steps. Content mistakes in a map stop the program with a message that says what to rename. A
 * separate group of functions at the end picks the working directory from which the game data can
 * be found.
 */
#include "game/scene_loader.hpp"

#include <array>
#include <chrono>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "engine/resource/model.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "game/map_load_check.hpp"
#include "game/text_case.hpp"

namespace game::scene_loader {
namespace {

namespace fs = std::filesystem;
namespace log = quarn::log;
using quarn::Graph;
using quarn::Node;

constexpr std::string_view LOG_SCENE_LOADER = "game::scene_loader";
// Lower case, because it is searched for in a lowered name.
constexpr std::string_view kWallbangToken = "wallbang_";
// Pane ids travel as u16.
constexpr std::size_t kMaxGlassPanes = 65'536;

std::string box_text(const Aabb& box) {
    return fmt::format("aabb_min=[{:.2f},{:.2f},{:.2f}] aabb_max=[{:.2f},{:.2f},{:.2f}]", box.min.x, box.min.y,
                       box.min.z, box.max.x, box.max.y, box.max.z);
}

// What the walk gathers besides the record itself.
struct WalkLists {
    // Indexed by the numeric value of the tag; each list that is not empty becomes one
    // MapCollision_ collider.
    std::array<std::vector<NodeHandle>, surface_material::kSurfaceMaterialCount> materials;
    // Sorted by (tag index, softness), the order the colliders are built in.
    std::map<std::pair<SurfaceMaterial, std::uint16_t>, std::vector<NodeHandle>> wallbang_groups;
    // Kept until the walk is over, because the walk still descends into the children of these
    // meshes.
    std::vector<NodeHandle> netcode_removals;
};

// Pairs a node's stored name, used for messages and parsing, with a lowered copy used for
// matching. The stored name is only a view, so the object must not outlive the text it was made
// from. Arguments to has() must be lower case, or they can never match.
class NodeName {
public:
    explicit NodeName(std::string_view stored) : stored_(stored), lower_(to_lower_unicode(stored)) {}
    std::string_view stored() const { return stored_; }
    bool has(std::string_view part) const { return lower_.find(part) != std::string::npos; }

private:
    std::string_view stored_;
    std::string lower_;
};

// Substring matches anywhere in the name, so "Ramp_Speed_2" qualifies through "speed".
bool is_netcode_irrelevant(const NodeName& n) {
    return n.has("speed") || n.has("surf") || n.has("stair") || n.has("test_wall") || n.has("testwall");
}

// Records a named region from a marker mesh. "area_Long_A.001" loses its numeric suffix, the text
// after "area_" is "Long_A", and that is stored together with the mesh's world box. "area_.001"
// strips down to "area_" and stops the load, since the region would have no name.
void add_area(NodeHandle handle, const quarn::Mesh& mesh, std::string_view stored, LoadedMapHandles& out) {
    const std::string stripped = strip_blender_suffix(stored);
    const std::size_t at = find_ascii_ignoring_case(stripped, "area_");
    const std::string callout = at == std::string::npos ? std::string() : stripped.substr(at + 5);
    if (callout.empty())
        quarn::fatal_contentf(
            "FATAL: area marker '{}' has empty callout (just 'area_' with nothing after). Rename it in Blender to "
            "area_<callout>, e.g. area_Bathroom or area_Long_A.",
            stored);
    const Aabb box = mesh.world_bounding_box();
    // The version with spaces, "Long A" for "Long_A", goes only into the log; the record keeps the
    // underscores.
    std::string spoken = callout;
    for (char& c : spoken)
        if (c == '_') c = ' ';
    log::info(LOG_SCENE_LOADER, "scene_loader: area '{}' → callout='{}' {}", stored, spoken, box_text(box));
    // Pushed as a pair, so that area_callouts and area_nodes keep matching indices.
    out.area_callouts.push_back({callout, box});
    out.area_nodes.push_back(handle);
}

// Files a solid mesh under its surface tag. A name without a tag is counted, warned about and
// treated as concrete, so it still gets a collider and a surface.
void add_collision_mesh(NodeHandle handle, std::string_view stored, LoadedMapHandles& out, WalkLists& lists) {
    std::optional<SurfaceMaterial> tag = surface_material::tag_from_node_name(stored);
    if (!tag) {
        ++out.untagged_collision_mesh_count;
        log::warn(LOG_SCENE_LOADER,
                  "scene_loader: untagged collision mesh '{}' — defaulting to concrete. Rename in Blender to e.g. "
                  "'material_concrete_{}' to pick a specific footstep + impact bank (tags: concrete, dirt, wood, "
                  "glass, metal, steel, tile, carpet, sand, mud, grass, foliage, cardboard).",
                  stored, stored);
        tag = SurfaceMaterial::Concrete;
    }
    // A wallbang mesh goes into a group of its own tag and softness and stays out of the plain
    // material list. Otherwise its triangles would be built into two colliders, one of them
    // without a softness.
    if (const std::optional<std::uint16_t> softness = parse_wallbang_softness(stored)) {
        lists.wallbang_groups[{*tag, *softness}].push_back(handle);
        out.wallbang_meshes.push_back(handle);
    } else {
        lists.materials[static_cast<std::size_t>(*tag)].push_back(handle);
    }
    out.collision_meshes.push_back(handle);
}

// Rules 1 to 15 for a mesh: the first that matches decides.
void classify_mesh(NodeHandle handle, const quarn::Mesh& mesh, const NodeName& n, bool netcode_test,
                   LoadedMapHandles& out, WalkLists& lists) {
    // Tested before the other rules, so on a netcode test map "kill_zone_surf" is removed and
    // never becomes a kill zone.
    if (netcode_test && is_netcode_irrelevant(n)) {
        log::info(LOG_SCENE_LOADER, "scene_loader: removing netcode-irrelevant mesh: {}", n.stored());
        lists.netcode_removals.push_back(handle);
    } else if (n.has("kill_zone") || n.has("killzone")) {
        out.kill_zone_meshes.push_back(handle);
    } else if (n.has("glass_window_breakable") && !n.has("shadow_blocker_")) {
        // These three lists grow together, and the position reached here is the pane id. The
        // matching collider list is filled later, in the same order, by build_colliders. A pane
        // name that also contains "shadow_blocker_" is passed on to the later rules and gets no
        // id.
        out.glass_window_breakable_mesh_handles.push_back(handle);
        out.glass_window_breakable_aabbs.push_back(mesh.world_bounding_box());
        out.glass_window_breakable_raw_names.emplace_back(n.stored());
    } else if (n.has("bomb_zone_red")) {
        out.bomb_zone_red_meshes.push_back(handle);
    } else if (n.has("bomb_zone_blue")) {
        out.bomb_zone_blue_meshes.push_back(handle);
    } else if (n.has("bomb_marker")) {
        out.bomb_markers.push_back(handle);
    } else if (n.has("invisible_col")) {
        // Listed twice on purpose of lookup: collision_meshes names all solid meshes, while the
        // separate collider is built from invisible_col_meshes alone. Such a mesh gets no surface
        // tag.
        out.collision_meshes.push_back(handle);
        out.invisible_col_meshes.push_back(handle);
    } else if (n.has("sky_dome")) {
        out.sky_dome_meshes.push_back(handle);
    } else if (n.has("area_")) {
        // Comes before the "spawn" test below, so "area_spawn_red" is a callout. walk_map makes
        // the same exception when it gathers spawn nodes.
        add_area(handle, mesh, n.stored(), out);
    } else if (n.has("shadow_blocker_") || n.has("ambience_") || n.has("hdri_") || n.has("spawn")) {
        // No collision and no list: the client treats these itself.
    } else if (n.has("no_col")) {
        // A "no_col" mesh never gets a collider; with "shader_" in its name as well it is not
        // listed either.
        if (!n.has("shader_")) out.no_col_meshes.push_back(handle);
    } else {
        // Whatever no rule claimed is solid, so a mesh with an unknown name blocks movement as
        // concrete and does not vanish from collision.
        add_collision_mesh(handle, n.stored(), out, lists);
    }
}

// Depth first with an explicit stack, parents before children, the last
// child first: pane ids are positions in this order.
void walk_map(const Graph& graph, bool netcode_test, LoadedMapHandles& out, WalkLists& lists) {
    // With children A, B and C under the root, C is popped first, then all of C's descendants,
    // then B, then A. Changing this order would renumber the panes, and the ids would no longer
    // agree with a peer that walks the old way.
    std::vector<NodeHandle> stack{out.map_root};
    while (!stack.empty()) {
        const NodeHandle handle = stack.back();
        stack.pop_back();
        const Node* node = graph.try_get(handle);
        // A handle that no longer resolves is skipped together with whatever was below it.
        if (!node) continue;
        const NodeName name(node->base().name().view());
        // Tested on every node, mesh or not, because a spawn point may be an empty node that
        // classify_mesh never sees.
        if (name.has("spawn") && !name.has("area_")) out.spawn_nodes.push_back(handle);
        if (const quarn::Mesh* mesh = node->cast<quarn::Mesh>())
            classify_mesh(handle, *mesh, name, netcode_test, out, lists);
        // Children are followed whatever the node was classified as, so a mesh under a kill zone
        // or a removed mesh is still sorted by its own name.
        const std::vector<NodeHandle>& children = node->base().children();
        stack.insert(stack.end(), children.begin(), children.end());
    }
}

// The invisible_col and untagged figures are parts of the collision mesh count, not additions to
// it.
void log_summary(const LoadedMapHandles& h) {
    log::info(LOG_SCENE_LOADER,
              "scene_loader: collected {} collision meshes ({} invisible_col, {} untagged), {} kill-zone, {} "
              "red-zone, {} blue-zone, {} bomb-marker, {} sky-dome, {} spawn, {} area-callout",
              h.collision_meshes.size(), h.invisible_col_meshes.size(), h.untagged_collision_mesh_count,
              h.kill_zone_meshes.size(), h.bomb_zone_red_meshes.size(), h.bomb_zone_blue_meshes.size(),
              h.bomb_markers.size(), h.sky_dome_meshes.size(), h.spawn_nodes.size(), h.area_callouts.size());
}

// Solid map geometry (friction 0.5) or a zone sensor (friction 0), in
// every group, recorded as a static body.
StaticCollider build_map_collider(Graph& graph, std::string body_name, const std::vector<NodeHandle>& sources,
                                  bool sensor, LoadedMapHandles& out) {
    // The collider itself is left unnamed; only the body carries a name. Groups are not given and
    // so stay at their default, which is all.
    const StaticCollider built =
        build_static_collider(graph, {std::move(body_name), "", sources, sensor, sensor ? 0.0f : 0.5f});
    out.static_bodies.push_back(built.body);
    return built;
}

// Builds in a fixed sequence: surface materials, wallbang groups, invisible collision, zones, then
// panes. static_bodies is filled in that same sequence. Empty lists are skipped, so the matching
// handle in the result stays default constructed and a user of it must allow for that.
void build_colliders(Graph& graph, const WalkLists& lists, LoadedMapHandles& out) {
    for (const SurfaceMaterial tag : surface_material::all_tags()) {
        const std::vector<NodeHandle>& meshes = lists.materials[static_cast<std::size_t>(tag)];
        if (meshes.empty()) continue;
        const std::string_view name = surface_material::tag_name(tag);
        const StaticCollider built =
            build_map_collider(graph, fmt::format("MapCollision_{}", name), meshes, false, out);
        // The tag is kept per collider, which is why meshes of different materials cannot share
        // one.
        out.collider_materials[built.collider] = tag;
        if (tag == SurfaceMaterial::Concrete) out.concrete_body = built.body;
        log::info(LOG_SCENE_LOADER, "scene_loader: built MapCollision_{} with {} mesh(es)", name, meshes.size());
    }
    if (out.untagged_collision_mesh_count > 0)
        log::warn(LOG_SCENE_LOADER,
                  "scene_loader: map has {} untagged collision mesh(es) defaulting to concrete. Rename each one in "
                  "Blender with a `material_<tag>_` prefix so its footsteps and bullet-impacts match the surface (see "
                  "per-mesh warnings above).",
                  out.untagged_collision_mesh_count);

    // The map iterates by tag first and softness second: for one tag, 15 is built before 50
    // whatever order the walk met them in.
    for (const auto& [key, meshes] : lists.wallbang_groups) {
        const auto [tag, softness] = key;
        const std::string_view name = surface_material::tag_name(tag);
        const StaticCollider built =
            build_map_collider(graph, fmt::format("Wallbang_{}_{}", name, softness), meshes, false, out);
        out.collider_materials[built.collider] = tag;
        out.wallbang_softness[built.collider] = softness;
        log::info(LOG_SCENE_LOADER, "scene_loader: built Wallbang_{}_{} with {} mesh(es)", name, softness, meshes.size());
    }

    // No entry is made in collider_materials for this one, so a lookup there must cope with a
    // missing key.
    if (!out.invisible_col_meshes.empty()) {
        out.invisible_collider =
            build_map_collider(graph, "InvisibleCollision", out.invisible_col_meshes, false, out).collider;
        log::info(LOG_SCENE_LOADER, "scene_loader: built invisible_col collider with {} mesh(es)",
                  out.invisible_col_meshes.size());
    }
    // All kill zone meshes share a single sensor, so this step adds at most one handle to the
    // list.
    if (!out.kill_zone_meshes.empty()) {
        const ColliderHandle c =
            build_map_collider(graph, "KillZoneCollision", out.kill_zone_meshes, true, out).collider;
        out.kill_zone_colliders.push_back(c);
        log::info(LOG_SCENE_LOADER, "scene_loader: built kill zone sensor {}", handle_text(c));
    }
    if (!out.bomb_zone_red_meshes.empty()) {
        out.bomb_zone_red_collider =
            build_map_collider(graph, "BombZoneRedCollision", out.bomb_zone_red_meshes, true, out).collider;
        log::info(LOG_SCENE_LOADER, "scene_loader: built bomb_zone_red collider {}", handle_text(out.bomb_zone_red_collider));
    }
    if (!out.bomb_zone_blue_meshes.empty()) {
        out.bomb_zone_blue_collider =
            build_map_collider(graph, "BombZoneBlueCollision", out.bomb_zone_blue_meshes, true, out).collider;
        log::info(LOG_SCENE_LOADER, "scene_loader: built bomb_zone_blue collider {}", handle_text(out.bomb_zone_blue_collider));
    }

    // One body and collider per pane, so that each can be handled by its id. The loop index is
    // that id, and it also appears in the names, as in GlassPane_0_body. Panes bypass
    // build_map_collider because they have their own friction and collision groups.
    const std::size_t panes = out.glass_window_breakable_mesh_handles.size();
    for (std::size_t i = 0; i < panes; ++i) {
        const StaticCollider built =
            build_static_collider(graph, glass_pane_collider_desc(i, out.glass_window_breakable_mesh_handles[i]));
        out.static_bodies.push_back(built.body);
        out.glass_window_breakable_collider_handles.push_back(built.collider);
        log::info(LOG_SCENE_LOADER, "scene_loader: built GlassPane_{} ({}) — collider={} {}", i,
                  out.glass_window_breakable_raw_names[i], handle_text(built.collider),
                  box_text(out.glass_window_breakable_aabbs[i]));
    }
    if (panes > 0) log::info(LOG_SCENE_LOADER, "scene_loader: collected {} glass_window_breakable pane(s)", panes);
}

// The state of a resource in its debug form, as the load failure shows it.
std::string state_debug_text(const quarn::ResourceHeader& header) {
    // A failed load shows its error wrapped in "LoadError(...)"; other states show just their
    // name.
    if (const quarn::LoadError* error = header.error()) return "LoadError(" + error->debug_text() + ")";
    return std::string(quarn::to_string(header.state_kind()));
}

// Takes its verdict while the header is locked, then acts on it after the lock's scope has ended.
// An empty failure text together with pending being false means the model is usable. A null handle
// is reported as unloaded without being locked.
void require_loaded(const quarn::ResourceHandle<quarn::Model>& model, const std::string& map_path) {
    bool pending = false;
    std::string failure;
    if (!model) {
        failure = std::string(quarn::to_string(quarn::LoadStateKind::Unloaded));
    } else {
        const auto header = model.lock();
        pending = header->is_loading();
        if (!pending && !header->is_ok()) failure = state_debug_text(*header);
    }
    // Being too early is a mistake of the caller, so it is reported apart from a map that failed
    // to load.
    if (pending)
        quarn::stop(
            fmt::format("FATAL: scene_loader::finish_map_load called on still-loading map '{}' — caller must "
                        "poll Resource::is_loading() to false first",
                        map_path));
    if (!failure.empty()) quarn::fatal_contentf("FATAL: failed to load map '{}': {}", map_path, failure);
}

std::string quoted(const fs::path& path) { return fmt::format("{:?}", path.string()); }

}  // namespace

std::string handle_text(ColliderHandle handle) {
    return fmt::format("[Idx: {}; Gen: {}]", handle.index, handle.generation);
}

// Only the last numeric part goes: "wall.001" becomes "wall" and "wall.001.002" becomes
// "wall.001". "wall." and "wall.a1" come back unchanged.
std::string strip_blender_suffix(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::string(name);
    for (const char c : name.substr(dot + 1))
        if (c < '0' || c > '9') return std::string(name);
    return std::string(name.substr(0, dot));
}

std::optional<std::uint16_t> parse_wallbang_softness(std::string_view name) {
    // The suffix must go first. In "wallbang_50.001" the token would otherwise be "50.001" and the
    // dot would stop the load.
    const std::string lower = to_lower_unicode(strip_blender_suffix(name));
    const std::size_t at = lower.find(kWallbangToken);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t begin = at + kWallbangToken.size();
    // The token runs to the next underscore or to the end of the name: "Wood_Wallbang_50_door"
    // yields "50". A second underscore straight after the first, as in "wallbang__door", leaves it
    // empty.
    const std::size_t end = lower.find('_', begin);
    const std::string token = lower.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (token.empty())
        quarn::fatal_contentf(
            "FATAL: wallbang mesh '{}' has empty softness token after 'wallbang_'. Use 'wallbang_<N>' anywhere in the "
            "mesh name, where N is 1-9999 (e.g. wallbang_50, wallbang_15, wallbang_400).",
            name);

    // Unsigned 16-bit decimal: an optional "+", then digits, read in order so
    // that the first fault met is the one reported.
    std::string_view digits = token;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // A lone "+" leaves no digits and counts as invalid, not as zero.
    const char* parse_error = digits.empty() ? "invalid digit found in string" : nullptr;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (parse_error) break;
        if (c < '0' || c > '9') {
            parse_error = "invalid digit found in string";
        } else {
            // Checked after each digit, so value is at most 65535 before the multiplication and
            // 655359 after it, which fits in 32 bits however long the token is.
            value = value * 10 + std::uint32_t(c - '0');
            if (value > 0xFFFF) parse_error = "number too large to fit in target type";
        }
    }
    if (parse_error)
        quarn::fatal_contentf(
            "FATAL: wallbang mesh '{}': could not parse '{}' as integer softness 1-9999: {}. Common values: 15 "
            "(concrete), 30 (brick), 50 (wood door), 75 (drywall), 100 (plywood), 200 (sheet metal), 400 (cardboard / "
            "curtain).",
            name, token, parse_error);
    // A second, tighter limit than the 16-bit one: "12000" parses but is refused here, and so is
    // "0".
    if (value == 0 || value > 9999)
        quarn::fatal_contentf("FATAL: wallbang mesh '{}': softness {} out of range [1, 9999].", name, value);
    return static_cast<std::uint16_t>(value);
}

// Keeps the first build of a pane and any rebuild identical except for the names: id 3 with
// "_round_reset" gives "GlassPane_3_body_round_reset". In the filter 0xFFFF'FFE5 bits 1, 3 and 4
// are clear; bit 4 is the 0x10 that panes themselves belong to, which is why they ignore one
// another.
StaticColliderDesc glass_pane_collider_desc(std::size_t id, NodeHandle mesh, std::string_view suffix) {
    return {fmt::format("GlassPane_{}_body{}", id, suffix),
            fmt::format("GlassPane_{}_collider{}", id, suffix),
            {mesh},
            false,
            0.3f,
            quarn::InteractionGroups::of(0x10, 0xFFFF'FFE5)};
}

// Creates the body first, then a collider whose shape refers to the source meshes by handle, and
// links the two last. No transform is set on either node. Map geometry, zones and panes all pass
// through here, so a change to the restitution or solver groups affects all of them.
StaticCollider build_static_collider(Graph& graph, const StaticColliderDesc& desc) {
    const NodeHandle body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name(desc.body_name))
                                .with_body_type(quarn::RigidBodyType::Static)
                                .build(graph);
    quarn::TrimeshShape shape;
    shape.sources.reserve(desc.sources.size());
    for (const NodeHandle source : desc.sources) shape.sources.push_back({source});
    const NodeHandle collider = quarn::ColliderBuilder(quarn::BaseBuilder().with_name(desc.collider_name))
                                    .with_shape(std::move(shape))
                                    .with_friction(desc.friction)
                                    .with_restitution(0.0f)
                                    .with_sensor(desc.sensor)
                                    .with_collision_groups(desc.groups)
                                    .with_solver_groups(quarn::InteractionGroups::all())
                                    .build(graph);
    // The child comes first and the parent second.
    graph.link_nodes(collider, body);
    // The builder hands back a plain node handle; transmute only retypes it, which is sound
    // because the node was just built as a collider.
    return {body, collider.transmute<quarn::Collider>()};
}

LoadedMapHandles load_map_into(quarn::Scene& scene, quarn::ResourceHub& resources, const std::string& map_path) {
    quarn::ResourceHandle<quarn::Model> model = resources.request<quarn::Model>(map_path);
    // The hub's loader threads read the file; the lock is held only to look.
    while (model.lock()->is_loading()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait ends on failure as well as on success, so finish_map_load has to tell them apart.
    return finish_map_load(scene, std::move(model), map_path);
}

// Requests and waits like load_map_into, but hands the reason back as text where the other stops
// the program. No value means the map loaded. Nothing is put into a scene, so it can be asked
// before committing to a map.
std::optional<std::string> map_load_failure(quarn::ResourceHub& resources, const std::string& map_path) {
    quarn::ResourceHandle<quarn::Model> model = resources.request<quarn::Model>(map_path);
    if (!model) return std::string(quarn::to_string(quarn::LoadStateKind::Unloaded));
    while (model.lock()->is_loading()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto header = model.lock();
    if (header->is_ok()) return std::nullopt;
    return state_debug_text(*header);
}

LoadedMapHandles finish_map_load(quarn::Scene& scene, quarn::ResourceHandle<quarn::Model> model,
                                 const std::string& map_path) {
    // Must come first: instantiating needs a model that has finished loading.
    require_loaded(model, map_path);
    LoadedMapHandles out;
    out.map_root = quarn::instantiate_or_stop(model, scene);
    log::info(LOG_SCENE_LOADER, "scene_loader: instantiated map '{}'", map_path);

    Graph& graph = scene.graph;
    // The walk reads world bounding boxes for panes and areas, so the global transforms of the new
    // nodes have to be current before it starts.
    graph.update_global_transform_recursively(graph.root());
    graph.update_enabled_flag_recursively(graph.root());
    graph.update_visibility_recursively(graph.root());

    // Looks at the whole path, so a folder name containing "test_netcode" switches the rule on
    // too.
    const bool netcode_test = map_path.find("test_netcode") != std::string::npos;
    WalkLists lists;
    walk_map(graph, netcode_test, out, lists);
    // Exactly 65,536 panes still pass, since their ids run from 0 to 65,535 and fit in 16 bits.
    if (out.glass_window_breakable_mesh_handles.size() > kMaxGlassPanes)
        quarn::fatal_contentf(
            "FATAL: map '{}' has {} glass_window_breakable panes, more than the {} that pane ids can number. Merge "
            "panes or turn some into plain glass in Blender.",
            map_path, out.glass_window_breakable_mesh_handles.size(), kMaxGlassPanes);
    log_summary(out);

    // The removed meshes were put in no collision list, so build_colliders will not look for them.
    // The validity check skips a node that is already gone by the time its turn comes.
    for (const NodeHandle h : lists.netcode_removals)
        if (graph.is_valid_handle(h)) graph.remove_node(h);
    // Area markers are hidden and not removed, so the handles in area_nodes stay usable.
    for (const NodeHandle h : out.area_nodes)
        if (Node* node = graph.try_get(h)) node->base_mut().set_visibility(false);

    build_colliders(graph, lists, out);
    return out;
}

std::expected<void, std::string> chdir_to_data_root() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // Failing to read the link is not final: the reason is passed on, and the current directory
    // can still turn out to hold the data.
    if (error) return chdir_to_data_root(std::unexpected(error.message()));
    return chdir_to_data_root(executable);
}

bool holds_game_data(const fs::path& folder) {
    // The generated character model: a source checkout has a data/ of its own
    // (shaders, lists) that the game cannot run from.
    std::error_code error;
    // The overload with an error code makes a missing or unreadable path count as false instead of
    // throwing.
    return fs::is_regular_file(folder / "data" / "characters" / "soldier.glb", error);
}

std::expected<void, std::string> chdir_to_data_root(const std::expected<fs::path, std::string>& executable) {
    std::error_code error;
    // Read only for the final message. A failure here stays in error until that message, because
    // the one later call that overwrites it is followed by a return on both branches.
    const fs::path cwd = fs::current_path(error);
    // A folder that links the game data in (a scripted client's own) keeps
    // its files apart from the others'.
    if (holds_game_data(".")) return {};
    if (executable) {
        const fs::path folder = executable->parent_path();
        // parent_path() is empty for a bare file name such as "client" and equals the path itself
        // for "/", so neither is taken as a folder to enter.
        if (!folder.empty() && folder != *executable && holds_game_data(folder)) {
            // Once the data is found here, failing to enter the folder is reported as such and not
            // as missing data.
            fs::current_path(folder, error);
            if (error)
                return std::unexpected(
                    fmt::format("cannot enter the game's folder {}: {}", quoted(folder), error.message()));
            return {};
        }
    }
    // Names both places that were tried, with a placeholder for either one whose path could not be
    // read.
    const std::string beside = executable ? quoted(executable->parent_path()) : std::string("(unknown)");
    return std::unexpected(fmt::format(
        "the game's data (data/characters/soldier.glb) is neither beside the executable in {} nor in {}: build it "
        "with 'bash scripts/run' or run the client from its build folder",
        beside, error ? std::string("the working directory") : quoted(cwd)));
}

}  // namespace game::scene_loader
