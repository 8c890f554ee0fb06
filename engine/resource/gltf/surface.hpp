#pragma once
// Surface building of the glTF mesh step: one primitive's vertices in one of
// three layouts (skinned, static, position only), its triangles, morph
// targets, and computed normals and tangents.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/resource/gltf/buffer.hpp"
#include "engine/resource/gltf/document.hpp"
#include "engine/resource/gltf/error.hpp"
#include "engine/scene/mesh/surface_data.hpp"

namespace quarn {

struct BuiltSurface {
    SurfaceData data;
    // The highest bone index of a skinned surface.
    std::optional<std::uint8_t> max_bone_index;
};

// Nothing for point and line primitives. Errors: Surface with the
// SurfaceDataError, Gltf for attribute data of a type the attribute does not
// allow or morph targets beyond the storage limits.
std::expected<std::optional<BuiltSurface>, GltfLoadError> build_surface_data(
    const GltfDocument& document, std::size_t mesh, std::size_t primitive, std::span<const std::string> target_names,
    std::span<const float> default_weights, std::span<const GltfBuffer> buffers);

}  // namespace quarn
