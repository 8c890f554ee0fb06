#pragma once
// A light that shines in every direction up to its radius.
#include "engine/scene/light/base_light.hpp"

namespace quarn {

class PointLight : public LightNode<PointLight> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::light::point::PointLight";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    void describe(Describer& d);
    std::string debug_text(bool alternate = false) const override;

    // The cube of half size `radius` around the light.
    BoundingBox local_bounding_box() const override;
    BoundingBox world_bounding_box() const override;
    // Three circles of the radius through the light's position.
    void debug_draw(SceneDrawingContext& context) override;

    InheritableValue<float> shadow_bias{0.025f};
    InheritableValue<float> radius{10.0f};
};

class PointLightBuilder {
public:
    explicit PointLightBuilder(BaseLightBuilder base_light_builder) : base_light_builder_(std::move(base_light_builder)) {}

    PointLightBuilder with_shadow_bias(float bias) && { return shadow_bias_ = bias, std::move(*this); }
    PointLightBuilder with_radius(float radius) && { return radius_ = radius, std::move(*this); }

    PointLight build_point_light() &&;
    Node build_node() && { return Node::make(std::move(*this).build_point_light()); }
    // Adds the light at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseLightBuilder base_light_builder_;
    float shadow_bias_ = 0.025f;
    float radius_ = 10.0f;
};

}  // namespace quarn
