// The first-person weapon models: the pivot under the camera, loading and
// attaching the model of each weapon kind, its muzzle marker, the one-time
// palette preparation of its shared surface data, show and hide.
#include "client/presentation/viewmodel.hpp"
#include "client/presentation/viewmodel_setup.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/util/math_constants.hpp"
#include "engine/material/viewmodel_pbr.hpp"
#include "engine/resource/gltf/gltf_loader.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/graph/subtree.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/resource/resource_io.hpp"
#include "foundation/texture/texture.hpp"
#include "game/scene_util.hpp"

namespace client {

namespace {

using game::weapon::WeaponType;
using NodeHandle = Viewmodel::NodeHandle;

// Turns a weapon kind into a model hanging from a pivot node under the camera.
// Viewmodel::switch_weapon drives the rest: it drops the old model, looks up the table row, loads
// or builds the new node, prepares it and links it to the pivot, and only then records the new
// weapon. A file that can't be loaded ends in the same plain-shape branch that grenades and the
// bomb use. Imported glTF models stay in a process-wide cache, so edits to their surface data
// carry over to later instances. A pivot has to be made by create or create_mirrored before a
// switch has any effect.
constexpr std::string_view LOG_VIEWMODEL = "client::viewmodel";

// Where a weapon's model comes from and how it sits relative to the pivot. The table order has to
// follow the WeaponType values, because row_for indexes it by the enum's number without a lookup.
struct ModelRow {
    // Empty for the built-in placeholders.
    std::string_view path;
    float scale;
    // In the pivot's space, so it moves with the camera. The sign of x picks the side, and row_for
    // flips it for the offhand.
    glm::vec3 position;
    // Radians about x, y and z. place_model_root applies x first, then y, then z.
    glm::vec3 angles;
};

// Indexed by WeaponType.
constexpr std::array<ModelRow, 12> MODEL_ROWS = {{
    {"data/weapons/Knife_Lowpoly.fbx", 0.004f, {-0.18f, -0.12f, 0.28f}, {-PI / 3.0f, PI, -PI / 4.0f}},
    {"data/weapons/pistol_2.glb", 0.12f, {-0.18f, -0.12f, 0.25f}, {0.0f, PI, 0.0f}},
    {"data/weapons/pistol_4.glb", 0.12f, {-0.18f, -0.12f, 0.25f}, {0.0f, PI, 0.0f}},
    {"data/weapons/smg_5.glb", 0.1f, {-0.16f, -0.11f, 0.22f}, {0.0f, PI, 0.0f}},
    {"data/weapons/rifle_4.glb", 0.12f, {-0.15f, -0.11f, 0.22f}, {0.0f, PI, 0.0f}},
    {"data/weapons/rifle_1.glb", 0.1f, {-0.15f, -0.1f, 0.2f}, {0.0f, PI, 0.0f}},
    {"data/weapons/sniper_1.glb", 0.12f, {-0.15f, -0.12f, 0.22f}, {0.0f, PI, 0.0f}},
    {"", 1.0f, {-0.18f, -0.1f, 0.25f}, {0.0f, PI, 0.0f}},
    {"", 1.0f, {-0.18f, -0.1f, 0.25f}, {0.0f, PI, 0.0f}},
    {"", 1.0f, {-0.18f, -0.1f, 0.25f}, {0.0f, PI, 0.0f}},
    {"", 1.0f, {-0.18f, -0.1f, 0.25f}, {0.0f, PI, 0.0f}},
    {"", 1.0f, {-0.18f, -0.1f, 0.25f}, {0.0f, PI, 0.0f}},
}};

// Works on a copy, so the table keeps its main-hand values. Mirroring moves the model to the other
// side and reverses its roll, but leaves the scale positive, so the mesh itself is not flipped.
// For the knife, x goes from -0.18 to 0.18 and the z angle from -PI/4 to PI/4, while the x angle
// stays at -PI/3. The weapon's number must lie within the table's 12 rows.
ModelRow row_for(WeaponType weapon, bool mirrored) {
    ModelRow row = MODEL_ROWS[static_cast<std::size_t>(weapon)];
    if (mirrored) {
        row.position.x = -row.position.x;
        row.angles.y = -PI;
        row.angles.z = -row.angles.z;
    }
    return row;
}

// Depends on the enum order: the grenades and the bomb must come from Flashbang onward and the
// guns and knife before it. A new gun placed after Flashbang would never have its file loaded.
bool is_placeholder(WeaponType w) { return w >= WeaponType::Flashbang; }

std::string vec3_debug(glm::vec3 v) { return fmt::format("Vec3({}, {}, {})", v.x, v.y, v.z); }

std::string lower(std::string_view s) {
    std::string out(s);
    // The step through unsigned char is needed because std::tolower is undefined for negative
    // values other than EOF, which a plain char can hold for non-ASCII bytes.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Depth first from `root`, children in stored order.
template <class F>
void walk_in_order(const quarn::Graph& graph, NodeHandle root, F&& f) {
    // Stored order matters to two callers: choose_muzzle_marker settles ties by the first node
    // met, and current_mesh_render_path_name reports the first mesh.
    quarn::walk_subtree(graph, root, std::forward<F>(f), quarn::ChildOrder::StoredOrder);
}

// Gathers handles before anything is changed, so callers can modify the nodes once the walk over
// the const graph has finished. The root itself is included if it is a mesh.
std::vector<NodeHandle> meshes_in(const quarn::Graph& graph, NodeHandle root) {
    std::vector<NodeHandle> out;
    walk_in_order(graph, root, [&](NodeHandle h, const quarn::Node& n) {
        if (n.cast<quarn::Mesh>()) out.push_back(h);
    });
    return out;
}

// Covers the whole subtree, since an imported model may hold several meshes. Values are written
// only where they differ, so running it again changes nothing.
void forward_without_shadows(quarn::Graph& graph, NodeHandle root) {
    for (const NodeHandle h : meshes_in(graph, root)) {
        quarn::Node& node = graph[h];
        quarn::Mesh* mesh = node.cast<quarn::Mesh>();
        if (mesh->render_path() != quarn::RenderPath::Forward) mesh->set_render_path(quarn::RenderPath::Forward);
        if (*node.base().cast_shadows()) node.base_mut().set_cast_shadows(false);
    }
}

quarn::Color placeholder_color(WeaponType w) {
    switch (w) {
        case WeaponType::Flashbang: return quarn::Color::rgba(220, 220, 200, 255);
        case WeaponType::Smoke: return quarn::Color::rgba(80, 80, 90, 255);
        case WeaponType::Molotov: return quarn::Color::rgba(180, 80, 30, 255);
        case WeaponType::HE: return quarn::Color::rgba(60, 120, 60, 255);
        case WeaponType::Bomb: return quarn::Color::rgba(250, 230, 70, 255);
        // A gun whose model could not be loaded.
        default: return quarn::Color::rgba(70, 72, 78, 255);
    }
}

// Smoke, flashbang, molotov and any gun without a usable model share the cylinder. Its shift of
// -0.085 is half of the 0.17 length.
quarn::SurfaceData placeholder_shape(WeaponType w) {
    switch (w) {
        case WeaponType::HE: return quarn::SurfaceData::make_sphere(24, 24, 0.06f, glm::mat4(1.0f));
        case WeaponType::Bomb:
            return quarn::SurfaceData::make_cube(glm::scale(glm::mat4(1.0f), glm::vec3(0.06f, 0.028f, 0.04f)));
        default:
            return quarn::SurfaceData::make_cylinder(20, 0.05f, 0.17f,
                                                     glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.085f, 0.0f)));
    }
}

// Imported viewmodel models, one per file for the program's life, so that
// every instance shares the surface data the palette step prepares.
std::expected<quarn::ModelResource, std::string> load_viewmodel_gltf(quarn::ResourceHub& hub, const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, quarn::ModelResource> cache;
    // Held through the import as well as the lookup, so two threads asking for the same file can't
    // both import it and end up with separate surface data.
    const std::lock_guard lock(mutex);
    // By the file it names now: a working folder of other data is other models.
    const std::string key = std::filesystem::absolute(path).lexically_normal().string();
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    auto model = quarn::gltf::load_with_shader(path, hub.io(), hub.weak_from_this().lock(), quarn::ModelImportOptions{},
                                               false, quarn::viewmodel_pbr_shader());
    // A failure is not cached, so a later request for the same file tries the import again.
    if (!model) return std::unexpected(model.error().text());
    return cache.emplace(key, quarn::ModelResource::new_embedded(std::move(*model))).first->second;
}

std::expected<quarn::ModelResource, std::string> load_hub_model(quarn::ResourceHub& hub, const std::string& path) {
    const quarn::ModelResource model = hub.request<quarn::Model>(path);
    // Blocks until the hub has finished with the request, so the caller gets either a loaded model
    // or an error text.
    if (model.wait() != quarn::LoadStateKind::Ok) {
        const auto error = model.load_error();
        return std::unexpected(error ? error->debug_text() : std::string("not loaded"));
    }
    return model;
}

// The weapon's model, instantiated under the scene's graph, or why not.
std::expected<NodeHandle, std::string> instantiate_weapon_model(quarn::Scene& scene, const std::string& path,
                                                               quarn::ResourceHub& resources) {
    // Checked first, so that a missing file gives one short reason whichever loader would have
    // handled it. A hub without an io object gives the same answer.
    if (!resources.io() || !resources.io()->exists(path)) return std::unexpected(std::string("no such file"));
    // Lowered so that ".GLB" takes the glTF route too. That route applies the viewmodel shader at
    // import; other formats, such as the knife's .fbx, go through the hub.
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    const auto model = ext == ".glb" || ext == ".gltf" ? load_viewmodel_gltf(resources, path)
                                                       : load_hub_model(resources, path);
    if (!model) return std::unexpected(model.error());
    auto instance = quarn::instantiate(*model, scene);
    if (!instance) return std::unexpected(std::string(instance.error()));
    return *instance;
}

// The marker is the first best-scoring candidate; the other candidates are
// helper geometry of the modelling tool and are hidden.
NodeHandle choose_muzzle_marker(quarn::Graph& graph, NodeHandle root) {
    // Matched anywhere in the lowered node name. "point", "plane" and "shot" are left out because
    // they only count as a whole name, which keeps ordinary parts that merely contain them
    // visible.
    static constexpr std::array<std::string_view, 8> CANDIDATE_PARTS = {
        "muzzle", "flash", "helper", "shot_point", "shotpoint", "fire_point", "firepoint", "muzzle_plane"};
    static constexpr std::array<std::string_view, 4> POINT_PARTS = {"shot_point", "shotpoint", "fire_point",
                                                                    "firepoint"};
    struct Candidate {
        NodeHandle node;
        std::string name;
    };
    std::vector<Candidate> candidates;
    NodeHandle chosen;
    int best = 0;
    walk_in_order(graph, root, [&](NodeHandle h, const quarn::Node& node) {
        const std::string name = node.base().name_owned();
        const std::string n = lower(name);
        const auto has = [&](std::string_view part) { return n.find(part) != std::string::npos; };
        const bool candidate = std::ranges::any_of(CANDIDATE_PARTS, has) || n == "point" || n == "plane" ||
                               n == "shot";
        if (!candidate) return;
        // The strict comparison with a best that starts at 0 means that the first of equal scores
        // wins and a score of 0 is never chosen. For nodes "Plane", "ShotPoint" and "MuzzleFlash"
        // the scores are 0, 1 and 3, so "MuzzleFlash" becomes the marker and the other two are
        // hidden.
        const int score = has("muzzle")  ? 3
                          : has("flash") ? 2
                          : (std::ranges::any_of(POINT_PARTS, has) || n == "point" || n == "shot") ? 1
                                                                                                   : 0;
        candidates.push_back({h, name});
        if (score > best) {
            best = score;
            chosen = h;
        }
    });
    // Hiding has to wait until the walk is over, since a later node can still beat the current
    // choice. If no candidate scored above 0, all of them are hidden and the returned handle is
    // empty.
    for (const Candidate& c : candidates) {
        if (c.node == chosen) continue;
        graph[c.node].base_mut().set_visibility(false);
        quarn::log::info(LOG_VIEWMODEL, "Hidden helper node: {}", c.name);
    }
    if (chosen.is_some()) quarn::log::info(LOG_VIEWMODEL, "Muzzle marker: {}", graph[chosen].base().name_owned());
    return chosen;
}

// Maps a coordinate to its cell number: 0.237 gives 23. Negative and NaN values become 0, and
// large ones are capped before the cast, because converting a float that doesn't fit into an
// unsigned integer is undefined.
std::uint32_t palette_cell(float mean) {
    const float c = std::floor(100.0f * mean);
    return c < 0.0f || std::isnan(c) ? 0u : static_cast<std::uint32_t>(std::min(c, 1000.0f));
}
// Cell 23 gives 0.235. Numbers above 99 land on the last centre, so a coordinate of 1.0 or more
// yields 0.995 instead of wrapping round.
float cell_centre(std::uint32_t c) { return c > 99 ? 0.995f : (static_cast<float>(c) + 0.5f) / 100.0f; }

// Every triangle gets vertices of its own whose first texture coordinate is
// the centre of the 100 x 100 cell holding the triangle's mean coordinate.
void palettise_surface(quarn::SurfaceData& data) {
    const quarn::VertexBuffer& vb = data.vertex_buffer();
    if (!vb.has_attribute(quarn::VertexAttributeUsage::TexCoord0)) return;
    const std::uint32_t count = vb.vertex_count();
    // This first pass only reads. It rejects bad indices before anything is modified, and finds
    // out whether any vertex is used by more than one corner.
    std::vector<std::uint8_t> used(count, 0);
    bool shared = false;
    for (const quarn::TriangleDefinition& t : data.geometry_buffer().triangles())
        for (const std::uint32_t i : t.indices) {
            if (i >= count) return;  // a broken triangle list is left as it is
            shared = shared || used[i] != 0;
            used[i] = 1;
        }
    std::vector<quarn::TriangleDefinition> triangles(data.geometry_buffer().triangles().begin(),
                                                     data.geometry_buffer().triangles().end());
    // With sharing, every corner gets a copy, even those that were not shared: a quad of 4
    // vertices and 2 triangles grows to 10 vertices, with the triangles using 4 to 9. The
    // originals keep their coordinates, so a later triangle sharing them still computes its mean
    // from unsnapped values. A second run finds no sharing, adds no vertices and snaps to the same
    // centres.
    quarn::VertexBufferRefMut vertices = data.modify_vertex_buffer();
    for (quarn::TriangleDefinition& t : triangles) {
        glm::vec2 mean(0.0f);
        for (const std::uint32_t i : t.indices)
            mean += vertices.buffer().read_2_f32(i, quarn::VertexAttributeUsage::TexCoord0).value_or(glm::vec2(0.0f));
        mean /= 3.0f;
        const glm::vec2 uv(cell_centre(palette_cell(mean.x)), cell_centre(palette_cell(mean.y)));
        for (std::uint32_t& i : t.indices) {
            // Corners already of their own (data prepared through another record) are snapped in place.
            if (shared) {
                // The count taken before the duplication is the index of the copy appended by it,
                // so these two steps must stay in this order.
                const std::uint32_t copy = vertices.buffer().vertex_count();
                (void)vertices.duplicate_vertex(i);
                i = copy;
            }
            (void)vertices.write_2_f32(i, quarn::VertexAttributeUsage::TexCoord0, uv);
        }
    }
    // Stored last, because the new indices refer to vertices that exist only after the loop.
    data.modify_geometry_buffer().triangles() = std::move(triangles);
}

// Changes data that instances share, not just this subtree. Surfaces or materials without loaded
// data are skipped.
void prepare_palette(quarn::Graph& graph, NodeHandle root) {
    std::vector<quarn::ResourceHandle<quarn::TextureAsset>> textures;
    for (const NodeHandle h : meshes_in(graph, root)) {
        quarn::Mesh* mesh = graph[h].cast<quarn::Mesh>();
        for (const quarn::Surface& surface : mesh->surfaces()) {
            if (*surface.data) {
                if (auto data = (*surface.data).data()) palettise_surface(*data);
            }
            const quarn::MaterialResource& material = *surface.material;
            if (!material) continue;
            const auto m = material.data();
            if (!m) continue;
            for (const quarn::MaterialBinding& b : m->bindings())
                if (const auto* t = std::get_if<quarn::MaterialTextureBinding>(&b.binding); t && t->value)
                    textures.push_back(*t->value);
        }
        mesh->set_local_bounding_box_dirty();
    }
    // Nearest filtering returns a single texel, so neighbouring palette colours don't blend into
    // each other around the snapped coordinates.
    for (const auto& texture : textures) {
        if (auto t = texture.data()) {
            t->set_minification_filter(quarn::TextureMinificationFilter::Nearest);
            t->set_magnification_filter(quarn::TextureMagnificationFilter::Nearest);
        }
    }
}

void place_model_root(quarn::Graph& graph, NodeHandle root, const ModelRow& row) {
    quarn::Node& node = graph[root];
    const glm::vec3 scale(row.scale);
    // The rightmost factor acts first. Swapping factors would tilt rows with more than one
    // non-zero angle, such as the knife's, differently.
    const glm::quat rotation = glm::angleAxis(row.angles.z, glm::vec3(0.0f, 0.0f, 1.0f)) *
                               glm::angleAxis(row.angles.y, glm::vec3(0.0f, 1.0f, 0.0f)) *
                               glm::angleAxis(row.angles.x, glm::vec3(1.0f, 0.0f, 0.0f));
    const quarn::Transform& t = node.base().local_transform();
    if (*t.scale() != scale) node.base_mut().local_transform_mut().set_scale(scale);
    if (*t.rotation() != rotation) node.base_mut().local_transform_mut().set_rotation(rotation);
    if (*t.position() != row.position) node.base_mut().local_transform_mut().set_position(row.position);
}

}  // namespace

Viewmodel Viewmodel::create(quarn::Scene& scene, NodeHandle camera) {
    quarn::Graph& graph = scene.graph;
    const NodeHandle pivot = quarn::PivotBuilder(quarn::BaseBuilder().with_name("WeaponPivot")).build(graph);
    graph.link_nodes(pivot, camera);
    quarn::log::info(LOG_VIEWMODEL, "Created weapon pivot {} as child of camera {}", pivot, camera);
    Viewmodel vm;
    vm.weapon_pivot = pivot;
    return vm;
}

Viewmodel Viewmodel::create_mirrored(quarn::Scene& scene, NodeHandle camera) {
    Viewmodel vm = create(scene, camera);
    // Must be set before the first switch_weapon, which reads it when placing a model; changing it
    // later does not move a model already in place.
    vm.mirrored = true;
    scene.graph[vm.weapon_pivot].base_mut().set_name("OffhandWeaponPivot");
    return vm;
}

// Neither early return changes current_weapon, so a choice made without a valid pivot can be
// repeated later and will then build the model. After a failed load the weapon does count as
// current, so the file is tried again only after switching to another weapon and back.
void Viewmodel::switch_weapon(quarn::Scene& scene, WeaponType weapon, quarn::ResourceHub& resources) {
    // 1, 2
    if (current_weapon == weapon) return;
    quarn::Graph& graph = scene.graph;
    // A game that never made its viewmodels (no camera yet) only keeps the
    // choice, so the model follows once they exist.
    if (!graph.is_valid_handle(weapon_pivot)) return;
    if (weapon_model.is_some() && graph.is_valid_handle(weapon_model)) graph.remove_node(weapon_model);
    weapon_model = NodeHandle{};
    // The marker is a node inside the old model, so its handle must not outlive it. It stays empty
    // for plain shapes.
    muzzle_marker = NodeHandle{};
    // 3
    const ModelRow row = row_for(weapon, mirrored);

    // 5, 6
    const std::string path(row.path);
    // Starts as an error with empty text, so grenades and the bomb reach the plain-shape branch
    // below without a load attempt or a logged error.
    std::expected<NodeHandle, std::string> instance = std::unexpected(std::string());
    if (!is_placeholder(weapon)) {
        instance = instantiate_weapon_model(scene, path, resources);
        // A model that cannot be read leaves the weapon drawn as a plain
        // shape: the match goes on.
        if (!instance)
            quarn::log::error(LOG_VIEWMODEL, "Weapon model '{}' for weapon {} could not be loaded: {}; it is drawn as a plain shape",
                              path, game::weapon::debug_name(weapon), instance.error());
    }

    // 4: grenades and the bomb are built-in shapes.
    if (!instance) {
        quarn::MaterialAsset material(quarn::viewmodel_pbr_shader());
        (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(placeholder_color(weapon)));
        (void)material.set_property("properties", "metallicFactor", quarn::MaterialValue(0.0f));
        (void)material.set_property("properties", "roughnessFactor", quarn::MaterialValue(0.65f));
        (void)material.set_property("properties", "sunDirection", quarn::MaterialValue(cached_sun_dir));
        (void)material.set_property("properties", "sunColor", quarn::MaterialValue(cached_sun_color));
        std::vector<quarn::Surface> surfaces;
        surfaces.emplace_back(quarn::SurfaceResource::new_embedded(placeholder_shape(weapon)),
                              quarn::MaterialResource::new_embedded(std::move(material)));
        const NodeHandle node = quarn::MeshBuilder(quarn::BaseBuilder().with_name(
                                                       is_placeholder(weapon) ? "GrenadeViewmodel" : "PlainWeaponViewmodel"))
                                    .with_surfaces(std::move(surfaces))
                                    .build(graph);
        graph.link_nodes(node, weapon_pivot);
        game::scene_util::sanitize_tangents_in_subtree(graph, node);
        forward_without_shadows(graph, node);
        weapon_model = node;
        current_weapon = weapon;
        switch_progress = 0.0f;
        quarn::log::info(LOG_VIEWMODEL, "Switched to grenade viewmodel: {}", game::weapon::debug_name(weapon));
        return;
    }

    const NodeHandle root = *instance;

    // 7, 8
    muzzle_marker = choose_muzzle_marker(graph, root);
    game::scene_util::sanitize_tangents_in_subtree(graph, root);
    forward_without_shadows(graph, root);

    // 9: once per kind; the surface data are shared with later instances.
    if (!processed_weapons.contains(weapon)) {
        // Works once per kind because the cached glTF model keeps the edited surface data after an
        // instance is removed from the graph.
        prepare_palette(graph, root);
        processed_weapons.insert(weapon);
    }

    // 10, 11
    place_model_root(graph, root, row);
    graph.link_nodes(root, weapon_pivot);
    weapon_model = root;
    current_weapon = weapon;
    switch_progress = 0.0f;
    quarn::log::info(LOG_VIEWMODEL, "Loaded weapon viewmodel: {} from {} (scale {})", game::weapon::debug_name(weapon), path,
                     vec3_debug(glm::vec3(row.scale)));
}

// Acts on the pivot, which a weapon switch leaves in place, so the shown or hidden state outlasts
// a change of model. Without a valid pivot nothing happens.
void Viewmodel::show(quarn::Graph& graph) const {
    if (quarn::Node* node = graph.try_get(weapon_pivot); node && !node->base().visibility())
        node->base_mut().set_visibility(true);
}

void Viewmodel::hide(quarn::Graph& graph) const {
    if (quarn::Node* node = graph.try_get(weapon_pivot); node && node->base().visibility())
        node->base_mut().set_visibility(false);
}

// Reports the first mesh found, and calls any path other than Forward "Deferred". An empty handle
// or a subtree without meshes gives no value.
std::optional<std::string_view> Viewmodel::current_mesh_render_path_name(NodeHandle node, const quarn::Graph& graph) {
    std::optional<std::string_view> found;
    if (node.is_none()) return found;
    walk_in_order(graph, node, [&](NodeHandle, const quarn::Node& n) {
        if (found) return;
        if (const quarn::Mesh* mesh = n.cast<quarn::Mesh>())
            found = mesh->render_path() == quarn::RenderPath::Forward ? "Forward" : "Deferred";
    });
    return found;
}

void create_game_viewmodels(quarn::Scene& scene, Viewmodel::NodeHandle camera, game::weapon::WeaponType start,
                            quarn::ResourceHub& resources, Viewmodel& main, Viewmodel& offhand) {
    // Both pivots are made before the switch, which would return early without one. The offhand
    // gets no model here; it stays an empty pivot until its own switch_weapon call.
    main = Viewmodel::create(scene, camera);
    offhand = Viewmodel::create_mirrored(scene, camera);
    main.switch_weapon(scene, start, resources);
}

}  // namespace client
