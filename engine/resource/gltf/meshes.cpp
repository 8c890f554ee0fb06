/*
 * Turns the document's glTF meshes into a table of surfaces and blend shapes. Target names and
 * default weights are gathered once per mesh and passed to build_surface_data with each primitive.
 * An error from any primitive ends the whole import, with no partial table.
 */
#include "engine/resource/gltf/meshes.hpp"

#include <tiny_gltf.h>

#include "engine/resource/gltf/surface.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

std::expected<std::vector<MeshData>, GltfLoadError> import_meshes(const GltfDocument& document,
                                                                  std::span<const MaterialResource> materials,
                                                                  std::span<const GltfBuffer> buffers) {
    std::vector<MeshData> result;
    const auto& meshes = document.model().meshes;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const tinygltf::Mesh& mesh = meshes[m];
        std::vector<float> default_weights;
        // Default weights are scaled by 100 here: a glTF weight of 0.5 becomes 50.
        for (double w : mesh.weights) default_weights.push_back(float(w) * 100.0f);

        std::vector<std::string> target_names;
        if (!mesh.extras_json_string.empty()) {
            auto names = extract_target_names(mesh.extras_json_string);
            if (!names) return std::unexpected(GltfLoadError::of(GltfLoadError::Kind::JSON, names.error()));
            if (names->malformed)
                EngineLog::warn("glTF: Unable to extract blend shape names from JSON: " + mesh.extras_json_string);
            target_names = std::move(names->names);
        }

        MeshData data;
        bool first = true;
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
            auto built = build_surface_data(document, m, p, target_names, default_weights, buffers);
            if (!built) return std::unexpected(built.error());
            if (!*built) continue;
            std::vector<BlendShape> shapes;
            if (const auto& container = (*built)->data.blend_shapes_container()) shapes = container->blend_shapes;

            const int material = mesh.primitives[p].material;
            if (material >= 0 && std::size_t(material) >= materials.size())
                return std::unexpected(GltfLoadError::of(GltfLoadError::Kind::InvalidIndex));
            // This test follows the build, so bad vertex data fails the import even in a primitive
            // that has no material.
            if (material < 0) continue;

            const std::optional<std::uint8_t> max_bone = (*built)->max_bone_index;
            auto resource = SurfaceResource::new_ok(Uuid::new_v4(), ResourceKind::external(), std::move((*built)->data));
            data.surfaces.emplace_back(std::move(resource), materials[std::size_t(material)]);
            // Pushed together with the surface, so both lists stay parallel. import_nodes checks
            // these values against the skin's bone count.
            data.max_bone_index.push_back(max_bone);
            // The mesh takes its shape list from the first kept surface, even if that list is
            // empty.
            if (first) data.blend_shapes = std::move(shapes);
            first = false;
        }
        // A mesh without surfaces still gets its entry, because import_node looks up this table by
        // glTF mesh index.
        result.push_back(std::move(data));
    }
    return result;
}

}  // namespace quarn
