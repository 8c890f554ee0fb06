/*
 * Collects nodes, meshes, materials and lights in one GltfDocument and turns them into GLB bytes
 * at the end. A caller first makes groups, which become scene roots, then passes a group's index
 * to the calls that add boxes, shapes, markers and lights beneath it. Materials of the finishes,
 * shared_box meshes and the marker box are created on first use and found again later, so repeats
 * add a node but no second copy. Every node name is checked on its way in, and a duplicate stops
 * the build.
 */
#pragma once
// Assembles a map document from named boxes, marker boxes, lights and shared
// meshes, with one material per finish; node names are checked to be unique.
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/quaternion.hpp>

#include "foundation/log/fatal.hpp"
#include "tools/datagen/geometry/shapes.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"
#include "tools/datagen/map/map_layout.hpp"
#include "tools/datagen/map/map_probes.hpp"
#include "tools/datagen/texture/patterns.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace datagen {

// The surface tag of a ground finish, as node names carry it.
inline std::string tag(Look look) {
    // Looks that are not ground, such as Glass or Sky, have no tag and end in the default branch.
    switch (look) {
        case Look::Concrete: return "concrete";
        case Look::Dirt: return "dirt";
        case Look::Sand: return "sand";
        case Look::Tile: return "tile";
        case Look::Wood: return "wood";
        case Look::Metal: return "metal";
        case Look::Steel: return "steel";
        case Look::Carpet: return "carpet";
        case Look::Grass: return "grass";
        case Look::Mud: return "mud";
        default: quarn::invariant_failed("a ground finish has a surface tag: look {}", static_cast<int>(look));
    }
}

constexpr float kWallHeight = 5.0f;
constexpr float kWallThickness = 0.4f;
constexpr float kDoorHeight = 2.6f;
constexpr float kSillHeight = 1.2f;
constexpr float kLintelHeight = 2.2f;
constexpr float kGlassThickness = 0.04f;

// A door has bottom 0, so no sill is built under it; a window has a sill below and a lintel above.
// Openings of one wall must not overlap, as the wall is built in a single sweep past them.
struct Opening {
    float from, to;          // along the wall
    float bottom, top;       // heights
    std::string glass_name;  // a breakable pane fills the opening when named
};

// One builder makes one map: the indices it returns refer to its own document, and a name used in
// one group is taken in all the others too.
class MapBuilder {
public:
    int group(const std::string& name) {
        const int g = doc_.add_node(NodeDesc(checked(name)));
        doc_.add_scene_root(g);
        return g;
    }

    // A box mesh between two corners, its node placed at the box centre.
    int solid(int group, const std::string& name, glm::vec3 lo, glm::vec3 hi, Look look, float uv_tile = 2.0f) {
        // The mesh is centred on its own origin and the node carries the position, so lo must be
        // below hi on each axis. Corners (0, 0, 0) and (4, 5, 0.4) give half extents (2, 2.5, 0.2)
        // and a node at that same point.
        const glm::vec3 half = (hi - lo) * 0.5f;
        MeshData m = box(half, uv_tile);
        const int mesh = doc_.add_mesh(name, {{&m, material(look)}});
        return place(group, name, mesh, (lo + hi) * 0.5f);
    }

    // Boxes of equal size and finish share one mesh.
    int shared_box(int group, const std::string& name, glm::vec3 centre, glm::vec3 size, Look look) {
        // Sizes are compared as exact floats, so boxes that differ by a rounding error get a mesh
        // each. The name is not part of the key: the mesh keeps the name of the first box that
        // needed it.
        const auto key = std::make_tuple(size.x, size.y, size.z, static_cast<int>(look));
        auto it = shared_.find(key);
        if (it == shared_.end()) {
            MeshData m = box(size * 0.5f, 1.2f);
            it = shared_.emplace(key, doc_.add_mesh(name + "_shape", {{&m, material(look)}})).first;
        }
        return place(group, name, it->second, centre);
    }

    // Takes a mesh index already in the document, so one mesh can be placed many times under
    // different node names. The default rotation is the identity, as glm::quat takes w first.
    int place(int group, const std::string& name, int mesh, glm::vec3 at, glm::quat rotation = glm::quat(1, 0, 0, 0)) {
        NodeDesc n{checked(name)};
        n.translation = at;
        n.rotation = rotation;
        n.mesh = mesh;
        const int node = doc_.add_node(n);
        doc_.add_child(group, node);
        return node;
    }

    // Adds a mesh without a node; it appears in the scene once place is called with the returned
    // index.
    int mesh(const std::string& name, const MeshData& m, Look look) { return doc_.add_mesh(name, {{&m, material(look)}}); }

    // A straight wall with doors and windows cut out of it, made of the
    // pieces around the openings. `along_x` runs it along x (thin in z).
    void wall(int group, const std::string& prefix, bool along_x, float from, float to, float across_lo, float across_hi,
              std::vector<Opening> openings, Look look, int glass_group) {
        // The sweep below needs the openings in ascending order. The vector is a copy, so the
        // caller's order is left alone.
        std::sort(openings.begin(), openings.end(), [](const Opening& a, const Opening& b) { return a.from < b.from; });
        int piece = 0;
        auto add = [&](float a, float b, float y0, float y1) {
            // Drops pieces under 1 mm, such as the sill of a door or the stretch before an opening
            // that starts at the wall's end.
            if (b - a < 1e-3f || y1 - y0 < 1e-3f) return;
            const glm::vec3 lo = along_x ? glm::vec3(a, y0, across_lo) : glm::vec3(across_lo, y0, a);
            const glm::vec3 hi = along_x ? glm::vec3(b, y1, across_hi) : glm::vec3(across_hi, y1, b);
            // The number goes up after the check above, so the pieces count from 1 without gaps.
            // Two walls need different prefixes, or their first pieces would clash in checked.
            solid(group, prefix + "_" + std::to_string(++piece), lo, hi, look);
        };
        // The cursor marks how far along the wall is built. A wall from 0 to 10 with a door from 4
        // to 5 and 2.6 high gives three pieces: 0 to 4 at full height, the lintel from 2.6 to 5
        // above the door, and 5 to 10 at full height.
        float cursor = from;
        for (const auto& o : openings) {
            add(cursor, o.from, 0.0f, kWallHeight);
            add(o.from, o.to, 0.0f, o.bottom);
            add(o.from, o.to, o.top, kWallHeight);
            if (!o.glass_name.empty()) {
                // The pane sits in the middle of the wall's thickness, reaching 2 cm to each side.
                const float mid = (across_lo + across_hi) * 0.5f, h = kGlassThickness * 0.5f;
                const glm::vec3 lo = along_x ? glm::vec3(o.from, o.bottom, mid - h) : glm::vec3(mid - h, o.bottom, o.from);
                const glm::vec3 hi = along_x ? glm::vec3(o.to, o.top, mid + h) : glm::vec3(mid + h, o.top, o.to);
                solid(glass_group, o.glass_name, lo, hi, Look::Glass, 1.0f);
                // Panes shade the floor through a caster of their own, hidden.
                solid(glass_group, "shadow_blocker_" + o.glass_name, lo, hi, Look::ShadowCaster, 1.0f);
            }
            cursor = o.to;
        }
        add(cursor, to, 0.0f, kWallHeight);
    }

    // A marker box: a unit box mesh scaled to the half extents.
    int marker(int group, const MarkerBox& b) {
        // The mesh is made with the first marker, so a map without markers does not carry it.
        if (!unit_box_) {
            const MeshData unit = box(glm::vec3(1.0f), 1.0f);
            unit_box_ = doc_.add_mesh("Marker_Box", {{&unit, material(Look::Volume)}});
        }
        NodeDesc n{checked(b.name)};
        n.translation = b.centre;
        // The mesh reaches 1 from its centre on each axis, so the half extents serve directly as
        // the scale: (2, 1, 3) gives a box of 4 by 2 by 6.
        n.scale = b.half;
        n.mesh = *unit_box_;
        const int node = doc_.add_node(n);
        doc_.add_child(group, node);
        return node;
    }

    // A punctual light node in the group.
    int light(int group, NodeDesc node, const LightDesc& light) {
        // The node goes straight to the document rather than through place, so its name has to be
        // checked here.
        checked(node.name);
        node.light = doc_.add_light(light);
        const int n = doc_.add_node(node);
        doc_.add_child(group, n);
        return n;
    }

    // A box with a material of its own rather than one of the finishes.
    int solid_custom(int group, const std::string& name, glm::vec3 lo, glm::vec3 hi, const MaterialDesc& look) {
        // Materials are looked up by name alone: a second description under a known name gets the
        // first one's material, so different looks need different names.
        auto it = custom_.find(look.name);
        if (it == custom_.end()) it = custom_.emplace(look.name, doc_.add_material(look)).first;
        const MeshData m = box((hi - lo) * 0.5f, 1.0f);
        return place(group, name, doc_.add_mesh(name, {{&m, it->second}}), (lo + hi) * 0.5f);
    }

    // A finished mesh node placed at `at`.
    int shape(int group, const std::string& name, const MeshData& m, Look look, glm::vec3 at,
              glm::quat rotation = glm::quat(1, 0, 0, 0)) {
        return place(group, name, mesh(name, m, look), at, rotation);
    }

    // Call this last, since nodes added afterwards are not in the bytes already returned.
    std::vector<std::uint8_t> finish() { return doc_.to_glb(); }

private:
    // Returns its argument so that it can wrap a name where a node is built. Mesh and material
    // names do not pass through here, which lets a mesh share its node's name.
    const std::string& checked(const std::string& name) {
        if (!names_.insert(name).second) quarn::invariant_failed("map node names are unique: {} appears twice", name);
        return name;
    }

    // Creates a finish's material, and its texture if it has one, at the first request, so the
    // document holds just the finishes the map uses.
    int material(Look look) {
        auto it = materials_.find(look);
        if (it != materials_.end()) return it->second;
        MaterialDesc d;
        // Fills d by reference; the material is added after the switch, so a case may still change
        // fields once this returns.
        auto textured = [&](const char* name, Pattern p, float roughness, float metallic = 0.0f) {
            d.name = name;
            d.base_color_texture = doc_.add_png_texture(name, encode_png(make_pattern(p, 64)), TextureWrap::Repeat);
            d.roughness = roughness;
            d.metallic = metallic;
        };
        // Leaves roughness at the MaterialDesc default; Glass sets its own afterwards.
        auto plain = [&](const char* name, glm::vec4 colour, bool blend) {
            d.name = name;
            d.base_color = colour;
            d.alpha_blend = blend;
        };
        // There is no default case, so a compiler that checks enum switches can point out a Look
        // added without a material.
        switch (look) {
            case Look::Concrete: textured("Concrete", Pattern::Concrete, 0.9f); break;
            case Look::Dirt: textured("Dirt", Pattern::Dirt, 1.0f); break;
            case Look::Sand: textured("Sand", Pattern::Sand, 1.0f); break;
            case Look::Tile: textured("Tile", Pattern::Tile, 0.4f); break;
            case Look::Wood: textured("Wood", Pattern::WoodPlanks, 0.8f); break;
            case Look::Metal: textured("Metal", Pattern::MetalPlate, 0.5f, 0.8f); break;
            case Look::Steel: textured("Steel", Pattern::Steel, 0.45f, 0.9f); break;
            case Look::Carpet: textured("Carpet", Pattern::Carpet, 1.0f); break;
            case Look::Grass: textured("Grass", Pattern::Grass, 1.0f); break;
            case Look::Mud: textured("Mud", Pattern::Mud, 0.6f); break;
            case Look::Foliage: textured("Foliage", Pattern::Foliage, 0.9f); break;
            case Look::Cardboard: textured("Cardboard", Pattern::Cardboard, 0.9f); break;
            case Look::Sky:
                d.name = "Sky";
                // Clamping keeps texture filtering from blending in the opposite edge, as
                // repeating would.
                d.base_color_texture = doc_.add_png_texture("Sky", encode_png(make_pattern(Pattern::Sky, 16)), TextureWrap::ClampToEdge);
                d.roughness = 1.0f;
                break;
            case Look::BombTarget:
                d.name = "Bomb_Target";
                d.base_color_texture = doc_.add_png_texture("Bomb_Target", encode_png(make_pattern(Pattern::BombTarget, 64)), TextureWrap::ClampToEdge);
                d.roughness = 0.7f;
                d.alpha_blend = true;
                break;
            case Look::Glass:
                plain("Window_Glass", {0.62f, 0.76f, 0.82f, 0.35f}, true);
                d.roughness = 0.05f;
                d.double_sided = true;
                break;
            case Look::MarkerRed: plain("Marker_Red", {0.85f, 0.15f, 0.12f, 1.0f}, false); break;
            case Look::MarkerBlue: plain("Marker_Blue", {0.15f, 0.30f, 0.85f, 1.0f}, false); break;
            case Look::Volume: plain("Zone_Volume", {0.2f, 0.8f, 0.3f, 0.25f}, true); break;
            case Look::Hidden: plain("Invisible_Wall", {1.0f, 1.0f, 1.0f, 0.1f}, true); break;
            case Look::ShadowCaster: plain("Shadow_Caster", {0.1f, 0.1f, 0.1f, 1.0f}, false); break;
            // The importer gives "movement_" materials the wind-sway shader.
            case Look::Swaying: textured("movement_foliage", Pattern::Foliage, 0.9f); break;
            case Look::Puddle: plain("Puddle_Water", {0.18f, 0.24f, 0.28f, 1.0f}, false); break;
        }
        const int index = doc_.add_material(d);
        materials_.emplace(look, index);
        return index;
    }

    GltfDocument doc_;
    std::map<Look, int> materials_;
    // Keyed by full size in x, y and z, then the finish.
    std::map<std::tuple<float, float, float, int>, int> shared_;
    std::set<std::string> names_;
    std::optional<int> unit_box_;
    // Kept apart from materials_, so a custom material never replaces a finish, even under the
    // same name.
    std::map<std::string, int> custom_;
};

}  // namespace datagen
