#pragma once
// A light that shines in a cone along its local -Y axis: fully inside the
// hotspot angle, fading to nothing across the falloff angle beyond it.
#include <optional>

#include "engine/scene/light/base_light.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {

class TextureAsset;

class SpotLight : public LightNode<SpotLight> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::light::spot::SpotLight";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    void describe(Describer& d);
    std::string debug_text(bool alternate = false) const override;

    // A cube of half size `distance` around the light, not a box around
    // the cone.
    BoundingBox local_bounding_box() const override;
    BoundingBox world_bounding_box() const override;
    // The outer cone, apex on the light.
    void debug_draw(SceneDrawingContext& context) override;

    // Full apex angles, radians.
    InheritableValue<float> hotspot_cone_angle{0.7853982f};
    InheritableValue<float> falloff_angle_delta{0.034906585f};
    InheritableValue<float> shadow_bias{0.00005f};
    InheritableValue<float> distance{10.0f};
    InheritableValue<std::optional<ResourceHandle<TextureAsset>>> cookie_texture;

    // hotspot + falloff delta: the apex angle of the outer cone.
    float full_cone_angle() const { return *hotspot_cone_angle + *falloff_angle_delta; }
};

class SpotLightBuilder {
public:
    explicit SpotLightBuilder(BaseLightBuilder base_light_builder) : base_light_builder_(std::move(base_light_builder)) {}

    SpotLightBuilder with_cookie_texture(std::optional<ResourceHandle<TextureAsset>> t) && {
        return cookie_texture_ = std::move(t), std::move(*this);
    }
    SpotLightBuilder with_hotspot_cone_angle(float a) && { return hotspot_cone_angle_ = a, std::move(*this); }
    SpotLightBuilder with_falloff_angle_delta(float a) && { return falloff_angle_delta_ = a, std::move(*this); }
    SpotLightBuilder with_shadow_bias(float b) && { return shadow_bias_ = b, std::move(*this); }
    SpotLightBuilder with_distance(float d) && { return distance_ = d, std::move(*this); }

    SpotLight build_spot_light() &&;
    Node build_node() && { return Node::make(std::move(*this).build_spot_light()); }
    // Adds the light at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseLightBuilder base_light_builder_;
    std::optional<ResourceHandle<TextureAsset>> cookie_texture_;
    float hotspot_cone_angle_ = 0.7853982f;
    float falloff_angle_delta_ = 0.034906585f;
    float shadow_bias_ = 0.00005f;
    float distance_ = 10.0f;
};

}  // namespace quarn
