#pragma once
// The mesh step of a glTF import: per glTF mesh its surfaces (one per kept
// primitive, each with its own surface-data resource and its material) and
// its blend-shape list.
#include <expected>
#include <span>
#include <vector>

#include "engine/resource/gltf/document.hpp"
#include "engine/resource/gltf/import_context.hpp"

namespace quarn {

// Point and line primitives and primitives without a material give no
// surface. A material index past `materials` is InvalidIndex; mesh extras
// that are no JSON are JSON.
std::expected<std::vector<MeshData>, GltfLoadError> import_meshes(const GltfDocument& document,
                                                                  std::span<const MaterialResource> materials,
                                                                  std::span<const GltfBuffer> buffers);

}  // namespace quarn
