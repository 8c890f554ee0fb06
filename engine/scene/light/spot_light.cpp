/*
 * Implements a cone-shaped light and its builder. The distance sets the size of the bounding box
 * and the length of the debug cone, while the hotspot angle and the falloff delta add up to the
 * cone's opening. The builder moves its base light and cookie texture into the result, so it is
 * spent after one build.
 */
#include "engine/scene/light/spot_light.hpp"

#include <cmath>

#include <fmt/format.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

Uuid SpotLight::type_uuid() {
    static const Uuid id = Uuid::from_literal("9856a3c1-ced7-47ec-b682-4dc4dea89d8f");
    return id;
}

NodeConstructor SpotLight::constructor() {
    return NodeConstructor{
        .variants = {{"Spot Light",
                      [] {
                          return SpotLightBuilder(BaseLightBuilder(BaseBuilder().with_name("SpotLight"))).build_node();
                      }}},
        .default_node = [] { return Node::make(SpotLight()); },
        .group = "Light",
        .assembly_name = "quarn-impl",
    };
}

void SpotLight::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base_light", base_light, meta::Key{"BaseLight"});
    // The editing limit is pi to five decimals.
    d.field("hotspot_cone_angle", hotspot_cone_angle, meta::Min{0.0}, meta::Max{3.14159}, meta::Step{0.1});
    d.field("falloff_angle_delta", falloff_angle_delta, meta::Min{0.0}, meta::Step{0.1});
    d.field("shadow_bias", shadow_bias, meta::Min{0.0}, meta::Step{0.001});
    d.field("distance", distance, meta::Min{0.0}, meta::Step{0.1});
    d.field("cookie_texture", cookie_texture);
}

std::string SpotLight::debug_text(bool) const {
    // The texture sits behind two layers, the inheritable wrapper and the optional. The
    // has_value() test guards the second one, and a light without a texture prints None.
    return fmt::format(
        "SpotLight {{ base_light: {}, hotspot_cone_angle: {}, falloff_angle_delta: {}, shadow_bias: {}, distance: {}, "
        "cookie_texture: {} }}",
        base_light.debug_text(), *hotspot_cone_angle, *falloff_angle_delta, *shadow_bias, *distance,
        cookie_texture->has_value() ? "Some(" + (*cookie_texture)->summary() + ")" : std::string("None"));
}

BoundingBox SpotLight::local_bounding_box() const {
    // The angles play no part here, so editing them leaves the box unchanged.
    return BoundingBox::from_min_max(glm::vec3(-*distance), glm::vec3(*distance));
}

BoundingBox SpotLight::world_bounding_box() const {
    return light_world_box_without_scale(base_light.base, local_bounding_box());
}

void SpotLight::debug_draw(SceneDrawingContext& context) {
    const float reach = *distance;
    // The cone angle is the full apex angle, hence the half for the tangent. With the defaults the
    // sum is about 0.8203 radians, the tangent of its half is about 0.435, and a distance of 10
    // gives a base radius of about 4.35.
    const float radius = reach * std::tan(full_cone_angle() * 0.5f);
    // The cone's centre sits half way along -Y, so its apex lands on the light.
    const glm::mat4 transform = glm::translate(light_rotation_at_position(base_light.base, 1.1920929e-7f),
                                               glm::vec3(0.0f, -reach * 0.5f, 0.0f));
    context.draw_cone(radius, reach, transform, false);
}

SpotLight SpotLightBuilder::build_spot_light() && {
    SpotLight light;
    light.base_light = std::move(base_light_builder_).build();
    light.hotspot_cone_angle = InheritableValue<float>::modified(hotspot_cone_angle_);
    light.falloff_angle_delta = InheritableValue<float>::modified(falloff_angle_delta_);
    light.shadow_bias = InheritableValue<float>::modified(shadow_bias_);
    light.distance = InheritableValue<float>::modified(distance_);
    // The optional handle is moved because the builder is expiring, while the plain numbers above
    // are copied.
    light.cookie_texture =
        InheritableValue<std::optional<ResourceHandle<TextureAsset>>>::modified(std::move(cookie_texture_));
    return light;
}

PoolHandle<Node> SpotLightBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
