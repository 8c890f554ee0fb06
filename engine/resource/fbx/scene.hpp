#pragma once
// The typed FBX scene: every object of the file the import understands as
// one component in a pool, linked by the file's connections.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/resource/fbx/document.hpp"
#include "engine/resource/fbx/geometry.hpp"
#include "foundation/math/color.hpp"

namespace quarn {

struct FbxComponent;
using FbxComponentHandle = PoolHandle<FbxComponent>;

struct FbxDeformer {
    std::vector<FbxComponentHandle> subdeformers;
};

struct FbxCluster {
    // (control point, weight) in file order.
    std::vector<std::pair<std::int32_t, float>> weights;
    FbxComponentHandle model;
    glm::mat4 transform{1.0f};
};

struct FbxBlendShapeChannel {
    std::string name;
    FbxComponentHandle geometry;
    float deform_percent = 100.0f;
};

struct FbxTexture {
    std::string filename;
    std::vector<std::uint8_t> content;
    FbxComponentHandle linked_texture;
};

struct FbxVideo {
    std::vector<std::uint8_t> content;
};

struct FbxLight {
    // 0 point, 1 directional, 2 spot, 3 area, 4 volume.
    std::uint8_t light_type = 0;
    Color color{255, 255, 255, 255};
    float radius = 10.0f;
    float hotspot_cone_angle = 1.5707964f;
    float falloff_angle_delta = 0.08726646f;
};

struct FbxModel {
    std::string name;
    std::vector<FbxComponentHandle> geoms;
    std::vector<FbxComponentHandle> materials;
    std::vector<FbxComponentHandle> animation_curve_nodes;
    std::vector<FbxComponentHandle> children;
    glm::mat4 inv_bind_transform{1.0f};
    FbxComponentHandle light;
    // Degrees for the rotations, as stored.
    glm::vec3 pre_rotation{0.0f};
    glm::vec3 post_rotation{0.0f};
    glm::vec3 rotation_offset{0.0f};
    glm::vec3 rotation_pivot{0.0f};
    glm::vec3 scaling_offset{0.0f};
    glm::vec3 scaling_pivot{0.0f};
    glm::vec3 rotation{0.0f};
    glm::vec3 scale{1.0f};
    glm::vec3 translation{0.0f};
    glm::vec3 geometric_translation{0.0f};
    glm::vec3 geometric_rotation{0.0f};
    glm::vec3 geometric_scale{1.0f};
};

struct FbxMaterial {
    // (connection property, texture) in connection order.
    std::vector<std::pair<std::string, FbxComponentHandle>> textures;
    Color diffuse_color{255, 255, 255, 255};
};

struct FbxTimeValuePair {
    float time = 0.0f;  // seconds
    float value = 0.0f;
};

struct FbxAnimationCurve {
    std::vector<FbxTimeValuePair> keys;
};

enum class FbxAnimationCurveNodeType { Unknown, Translation, Rotation, Scale };

struct FbxAnimationCurveNode {
    FbxAnimationCurveNodeType actual_type = FbxAnimationCurveNodeType::Unknown;
    // (channel name, curve) in the order the names were first connected; a
    // repeated name replaces the curve.
    std::vector<std::pair<std::string, FbxComponentHandle>> curves;
};

struct FbxComponent {
    // Variant order is fixed.
    std::variant<FbxDeformer, FbxCluster, FbxBlendShapeChannel, FbxTexture, FbxVideo, FbxLight,
                 std::unique_ptr<FbxModel>, FbxMaterial, FbxAnimationCurveNode, FbxAnimationCurve,
                 std::unique_ptr<FbxMeshGeometry>, std::unique_ptr<FbxShapeGeometry>>
        value;

    template <class T>
    T* as() {
        if constexpr (std::is_same_v<T, FbxModel> || std::is_same_v<T, FbxMeshGeometry> ||
                      std::is_same_v<T, FbxShapeGeometry>) {
            auto* boxed = std::get_if<std::unique_ptr<T>>(&value);
            return boxed ? boxed->get() : nullptr;
        } else {
            return std::get_if<T>(&value);
        }
    }
    template <class T>
    const T* as() const {
        return const_cast<FbxComponent*>(this)->as<T>();
    }
};

using FbxComponentPool = ObjectPool<FbxComponent>;

// The component of that kind, InvalidPoolHandle for a dead handle and
// UnexpectedType for another kind.
template <class T>
std::expected<const T*, FbxError> fbx_component(const FbxComponentPool& pool, FbxComponentHandle h) {
    const FbxComponent* c = pool.try_borrow(h);
    if (!c) return std::unexpected(FbxError::of(FbxError::Kind::InvalidPoolHandle));
    const T* typed = c->as<T>();
    if (!typed) return std::unexpected(FbxError::of(FbxError::Kind::UnexpectedType));
    return typed;
}

// The path of the texture, following linked textures while it is empty; a
// loop of empty paths ends with the empty path.
std::string fbx_texture_root_file_path(const FbxComponentPool& pool, const FbxTexture& texture);

// A scene other importers may extend; the FBX import's own is this one.
class FbxScene {
public:
    virtual ~FbxScene() = default;

    FbxComponentPool components;

    static std::expected<std::unique_ptr<FbxScene>, FbxError> from_document(const FbxDocument& document);
};

}  // namespace quarn
