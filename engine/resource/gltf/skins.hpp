#pragma once
// The skin step of a glTF import: per skin, its joints with their inverse
// bind matrices, in joint order.
#include <expected>
#include <span>
#include <vector>

#include "engine/resource/gltf/document.hpp"
#include "engine/resource/gltf/import_context.hpp"

namespace quarn {

// Joints pair with matrices in order and the list ends with the shorter of
// the two; matrices that cannot be read give every joint the identity. A
// matrix accessor of another type than float MAT4 is an error.
std::expected<std::vector<std::vector<SkinBone>>, GltfLoadError> import_skins(const GltfDocument& document,
                                                                              std::span<const GltfBuffer> buffers);

}  // namespace quarn
