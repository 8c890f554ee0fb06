#pragma once
// A light as one collection saw it: the node's placement and the numbers of
// its kind, copied so that drawing never goes back to the graph.
#include <cmath>
#include <optional>
#include <variant>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/light/directional_light.hpp"
#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {

class Node;
class TextureAsset;

struct SpotLightSource {
    // Hotspot plus falloff delta, radians.
    float full_cone_angle = 0.0f;
    float hotspot_cone_angle = 0.0f;
    float distance = 0.0f;
    float shadow_bias = 0.0f;
    std::optional<ResourceHandle<TextureAsset>> cookie_texture;

    struct ConeCosines {
        float hotspot;
        float cone;
    };
    // The cosines of the half angles, the hotspot's kept strictly above the
    // cone's: the shaders' smoothstep is undefined for edges equal or out of
    // order (no falloff, or a falloff below zero).
    ConeCosines cone_cosines() const {
        const float cone = std::cos(full_cone_angle / 2.0f);
        const float hotspot = std::cos(hotspot_cone_angle / 2.0f);
        return {hotspot > cone + kMinConeEdgeGap ? hotspot : cone + kMinConeEdgeGap, cone};
    }
    static constexpr float kMinConeEdgeGap = 1e-4f;
};
struct PointLightSource {
    float radius = 0.0f;
    float shadow_bias = 0.0f;
};
struct DirectionalLightSource {
    CsmOptions csm_options;
};
// Light data of a kind the renderer does not know.
struct OtherLightSource {};

using LightSourceVariant = std::variant<SpotLightSource, PointLightSource, DirectionalLightSource, OtherLightSource>;

struct LightSource {
    PoolHandle<Node> handle;
    glm::mat4 global_transform{1.0f};
    LightSourceVariant kind{OtherLightSource{}};
    glm::vec3 position{0.0f};
    // Columns 1, 0 and 2 of the global transform, not normalised; spot cones
    // point along up_vector.
    glm::vec3 up_vector{0.0f};
    glm::vec3 side_vector{0.0f};
    glm::vec3 look_vector{0.0f};
    // The node's local scale.
    glm::vec3 scale{1.0f};
    Color color;
    float intensity = 1.0f;
    glm::vec3 scatter{0.0f};
    bool scatter_enabled = false;
    bool cast_shadows = false;

    // Null when the node carries no light data.
    static std::optional<LightSource> from_node(PoolHandle<Node> handle, const Node& node);
};

}  // namespace quarn
