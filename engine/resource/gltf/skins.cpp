/*
 * Reads the joints and inverse bind matrices of the skins into a table that import_nodes uses to
 * place bind matrices on nodes.
 */
#include "engine/resource/gltf/skins.hpp"

#include <tiny_gltf.h>

#include <algorithm>

#include <glm/gtc/type_ptr.hpp>

#include "engine/resource/gltf/accessor.hpp"

namespace quarn {

std::expected<std::vector<std::vector<SkinBone>>, GltfLoadError> import_skins(const GltfDocument& document,
                                                                              std::span<const GltfBuffer> buffers) {
    std::vector<std::vector<SkinBone>> table;
    for (const tinygltf::Skin& skin : document.model().skins) {
        // Left empty when the skin names no accessor or its data is unavailable, which selects the
        // identity branch below.
        std::optional<std::vector<float>> matrices;
        if (skin.inverseBindMatrices >= 0) {
            auto read = read_floats(document, buffers, std::size_t(skin.inverseBindMatrices), AccessorShape::Mat4,
                                    FloatComponents::Float);
            if (!read) return std::unexpected(GltfLoadError::gltf(read.error()));
            matrices = std::move(*read);
        }
        std::vector<SkinBone> bones;
        if (matrices) {
            // Five joints with 48 floats give min(5, 3) = 3 bones.
            const std::size_t count = std::min(skin.joints.size(), matrices->size() / 16);
            for (std::size_t k = 0; k < count; ++k)
                bones.push_back({glm::make_mat4(matrices->data() + 16 * k), std::size_t(skin.joints[k])});
        } else {
            // A negative joint wraps to a huge index here, which import_nodes rejects as
            // InvalidIndex.
            for (int joint : skin.joints) bones.push_back({glm::mat4(1.0f), std::size_t(joint)});
        }
        // Pushed even when empty, so that table positions equal glTF skin indices.
        table.push_back(std::move(bones));
    }
    return table;
}

}  // namespace quarn
