// The repairs imported models get before use: normals, materials of the
// standard shader, finite tangents.
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/shader/shader.hpp"
#include "game/scene_util.hpp"

namespace game::scene_util {
namespace {

constexpr std::string_view LOG_SCENE_UTIL_FIXUPS = "game::scene_util";
constexpr std::string_view PROPERTIES = "properties";
constexpr std::string_view DIFFUSE_TEXTURE = "diffuseTexture";
constexpr std::string_view NORMAL_TEXTURE = "normalTexture";
constexpr std::string_view DIFFUSE_COLOR = "diffuseColor";

// Every mesh below the root, the last child first; each one's box is marked
// stale before `f` sees it.
template <class F>
void for_each_mesh(quarn::Graph& graph, NodeHandle root, F&& f) {
    // An explicit stack replaces recursion, so a deep model does not use up the call stack. The
    // root is visited as well and is treated like the others if it is a mesh itself.
    std::vector<NodeHandle> stack{root};
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        quarn::Node* node = graph.try_get(h);
        // A handle that no longer names a node is skipped, and nothing below it is reached.
        if (!node) continue;
        const auto& children = node->base().children();
        // Children are pushed whatever the node's type, so meshes under plain grouping nodes are
        // found too. This happens before `f` runs on the node.
        stack.insert(stack.end(), children.begin(), children.end());
        if (quarn::Mesh* mesh = node->cast<quarn::Mesh>()) {
            mesh->set_local_bounding_box_dirty();
            f(*mesh);
        }
    }
}

// Missing or unloaded data is treated as fatal and not as a surface to skip, so the callers use
// the result without a check of their own. The meshes must therefore be fully loaded before
// normals or tangents are repaired.
quarn::ResourceDataRef<quarn::SurfaceData> loaded_data(const quarn::Surface& surface) {
    if (!*surface.data) quarn::stop("mesh fix-up on a surface without data");
    auto data = (*surface.data).data();
    if (!data) quarn::stop("mesh fix-up on a surface whose data is not loaded");
    return data;
}

bool finite(const glm::vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// The standard-shader material with what the old one had worth keeping;
// none when the old one is not a loaded material.
std::optional<quarn::MaterialAsset> standard_copy(const quarn::MaterialResource& old) {
    // An empty handle and a material that has not loaded both give none, which tells the caller to
    // leave the surface as it is.
    if (!old) return std::nullopt;
    const auto data = old.data();
    if (!data) return std::nullopt;
    // Starts from a fresh material, so whatever is not copied below is lost, including the old
    // shader and its other properties.
    quarn::MaterialAsset made(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    // A slot the old material has no texture for is left as the new material starts out.
    for (const std::string_view slot : {DIFFUSE_TEXTURE, NORMAL_TEXTURE})
        if (auto texture = data->texture(slot)) (void)made.bind_texture(slot, std::move(texture));
    // The value is handed over as it was stored. If the new material refuses it, the conversion
    // goes on without the colour and a warning is logged.
    if (const quarn::MaterialValue* colour = data->property(PROPERTIES, DIFFUSE_COLOR))
        if (auto done = made.set_property(PROPERTIES, DIFFUSE_COLOR, *colour); !done)
            quarn::log::warn(LOG_SCENE_UTIL_FIXUPS, "diffuseColor not kept: {}", done.error().message);
    return made;
}

}  // namespace

void recalculate_normals_in_subtree(quarn::Graph& graph, NodeHandle root) {
    for_each_mesh(graph, root, [](quarn::Mesh& mesh) {
        for (const quarn::Surface& surface : mesh.surfaces()) {
            auto data = loaded_data(surface);
            // A failure concerns this surface alone; the loop goes on with the next one.
            if (auto done = data->calculate_normals(); !done)
                quarn::log::warn(LOG_SCENE_UTIL_FIXUPS, "Failed to recalc normals on surface: {}", done.error().text());
        }
    });
}

void convert_gltf_materials_to_standard_in_subtree(quarn::Graph& graph, NodeHandle root) {
    for_each_mesh(graph, root, [](quarn::Mesh& mesh) {
        // Set once per mesh and before its materials are looked at, so it holds even when no
        // surface gets a new material.
        mesh.base.set_cast_shadows(false);
        for (quarn::Surface& surface : mesh.surfaces_mut()) {
            std::optional<quarn::MaterialAsset> made = standard_copy(*surface.material);
            // Each converted surface receives a material of its own, so surfaces that shared one
            // before no longer do, and a later change to one does not reach the others.
            if (made) surface.material.set(quarn::MaterialResource::new_embedded(std::move(*made)));
        }
    });
}

void sanitize_tangents_in_subtree(quarn::Graph& graph, NodeHandle root) {
    // Summed over the whole subtree, so a model yields at most one log line however many meshes it
    // has.
    std::size_t replaced = 0;
    for_each_mesh(graph, root, [&](quarn::Mesh& mesh) {
        for (const quarn::Surface& surface : mesh.surfaces()) {
            auto data = loaded_data(surface);
            quarn::VertexBufferRefMut vertices = data->modify_vertex_buffer();
            // Without this attribute there is nothing to repair, and the surface is left without
            // tangents.
            if (!vertices.buffer().has_attribute(quarn::VertexAttributeUsage::Tangent)) continue;
            for (std::uint32_t v = 0; v < vertices.buffer().vertex_count(); ++v) {
                const auto tangent = vertices.buffer().read_4_f32(v, quarn::VertexAttributeUsage::Tangent);
                // One bad component replaces the whole vector: (NaN, 0, 1, 1) becomes (1, 0, 0,
                // 1). Finite tangents stay untouched, even those that are not of unit length.
                if (!tangent || finite(*tangent)) continue;
                (void)vertices.write_4_f32(v, quarn::VertexAttributeUsage::Tangent, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
                ++replaced;
            }
        }
    });
    if (replaced > 0) quarn::log::info(LOG_SCENE_UTIL_FIXUPS, "sanitize_tangents_in_subtree: replaced {} NaN/Inf tangents", replaced);
}

}  // namespace game::scene_util
