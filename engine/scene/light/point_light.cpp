/*
 * Implements a light bounded by a radius, together with the builder that assembles it. The radius
 * drives both the local bounding box and the debug circles, so the two stay in step when it
 * changes. The builder gives up its base light, copies its two numbers into the finished light and
 * can add that light to a graph as a node.
 */
#include "engine/scene/light/point_light.hpp"

#include <fmt/format.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/graph/graph.hpp"

namespace quarn {

Uuid PointLight::type_uuid() {
    static const Uuid id = Uuid::from_literal("c81dcc31-7cb9-465f-abd9-b385ac6f4d37");
    return id;
}

NodeConstructor PointLight::constructor() {
    return NodeConstructor{
        .variants = {{"Point Light",
                      [] {
                          return PointLightBuilder(BaseLightBuilder(BaseBuilder().with_name("PointLight"))).build_node();
                      }}},
        .default_node = [] { return Node::make(PointLight()); },
        .group = "Light",
        .assembly_name = "quarn-impl",
    };
}

void PointLight::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base_light", base_light, meta::Key{"BaseLight"});
    d.field("shadow_bias", shadow_bias, meta::Min{0.0}, meta::Step{0.001});
    d.field("radius", radius, meta::Min{0.0}, meta::Step{0.1});
}

std::string PointLight::debug_text(bool) const {
    return fmt::format("PointLight {{ base_light: {}, shadow_bias: {}, radius: {} }}", base_light.debug_text(),
                       *shadow_bias, *radius);
}

BoundingBox PointLight::local_bounding_box() const {
    return BoundingBox::from_min_max(glm::vec3(-*radius), glm::vec3(*radius));
}

BoundingBox PointLight::world_bounding_box() const {
    return light_world_box_without_scale(base_light.base, local_bounding_box());
}

void PointLight::debug_draw(SceneDrawingContext& context) {
    // Built from the position alone, so the node's rotation and scale do not affect the circles.
    const glm::mat4 at = glm::translate(glm::mat4(1.0f), base_light.base.global_position());
    const float quarter = 1.5707964f;
    context.draw_circle(*radius, at);
    // glm::rotate multiplies on the right, so the quarter turn happens about the light's position
    // and not about the world origin.
    context.draw_circle(*radius, glm::rotate(at, quarter, glm::vec3(1.0f, 0.0f, 0.0f)));
    context.draw_circle(*radius, glm::rotate(at, quarter, glm::vec3(0.0f, 1.0f, 0.0f)));
}

PointLight PointLightBuilder::build_point_light() && {
    PointLight light;
    light.base_light = std::move(base_light_builder_).build();
    // Both numbers pass through modified() even when the caller kept the builder's defaults.
    light.shadow_bias = InheritableValue<float>::modified(shadow_bias_);
    light.radius = InheritableValue<float>::modified(radius_);
    return light;
}

PoolHandle<Node> PointLightBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
