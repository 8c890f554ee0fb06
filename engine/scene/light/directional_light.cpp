/*
 * Implements a light that shines along one direction, its builder, and the options that place its
 * three shadow cascades. FrustumSplitOptions keeps one of two alternatives in a variant, and the
 * methods defined here branch on the active one, so a new alternative has to be handled in all of
 * them. The builder is consumed as it runs: it finishes the base light, wraps the cascade options
 * and passes the result on as a node. Debug drawing starts from the global transform held by the
 * base light.
 */
#include "engine/scene/light/directional_light.hpp"

#include <cmath>

#include <fmt/format.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

constexpr float FLOAT_MAX = 3.4028235e38f;
constexpr Color ARROW_GREEN{0, 255, 0, 255};

// A capped cylinder around local Y: per side one triangle in each cap and
// two for the side face.
void draw_cylinder(SceneDrawingContext& context, float radius, float height, const glm::mat4& transform) {
    const float half = height * 0.5f;
    // Sixteen steps of pi/8 make a full turn, so this divisor and the loop bound must change
    // together. At k = 15 the second angle is 2 pi, which closes the ring.
    const float step = 3.1415927f / 8.0f;
    auto at = [&](float x, float y, float z) { return transform_point_projective(transform, {x, y, z}); };
    // Pushes the three edges as lines, so the shape comes out as a wireframe, and an edge shared
    // by two triangles is pushed twice.
    auto triangle = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        context.lines.push_back({a, b, ARROW_GREEN});
        context.lines.push_back({b, c, ARROW_GREEN});
        context.lines.push_back({c, a, ARROW_GREEN});
    };
    const glm::vec3 top = at(0.0f, half, 0.0f), bottom = at(0.0f, -half, 0.0f);
    for (int k = 0; k < 16; ++k) {
        const float a0 = float(k) * step, a1 = float(k + 1) * step;
        const float x0 = radius * std::cos(a0), z0 = radius * std::sin(a0);
        const float x1 = radius * std::cos(a1), z1 = radius * std::sin(a1);
        const glm::vec3 t0 = at(x0, half, z0), t1 = at(x1, half, z1);
        const glm::vec3 b0 = at(x0, -half, z0), b1 = at(x1, -half, z1);
        triangle(top, t0, t1);
        triangle(bottom, b1, b0);
        triangle(b0, t0, t1);
        triangle(b0, t1, b1);
    }
}

}  // namespace

glm::vec3 FrustumSplitOptions::cascade_far_planes(float z_far) const {
    // Absolute distances ignore z_far, while fractions scale with it: 0.1, 0.25 and 1 at a far
    // plane of 200 give 20, 50 and 200.
    if (const auto* a = std::get_if<Absolute>(&value)) return a->far_planes;
    return std::get<Relative>(value).fractions * z_far;
}

void FrustumSplitOptions::describe(Describer& d) {
    d.type("quarn_impl::scene::light::directional::FrustumSplitOptions",
           meta::Doc{"Frustum split options defines how to split camera's frustum to generate cascades."});
    // Just the active alternative is described, and the field name says which one it is.
    if (auto* a = std::get_if<Absolute>(&value)) d.field("Absolute@far_planes", a->far_planes, meta::Display{"Far Planes"});
    else d.field("Relative@fractions", std::get<Relative>(value).fractions, meta::Display{"Fractions"});
}

VisitResult FrustumSplitOptions::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // The variant index doubles as the stored id, 0 for Absolute and 1 for Relative, so reordering
    // the alternatives would change the meaning of data already written.
    std::uint32_t id = std::uint32_t(value.index());
    QUARN_VISIT_TRY(v.value("Id", id));
    // The id read may name a different alternative from the one now held, so the switch has to
    // come before the values are visited below. An unknown id returns an error and leaves the
    // value as it was.
    if (v.is_reading()) {
        if (id == 0) value = Absolute{glm::vec3(0.0f)};
        else if (id == 1) value = Relative{glm::vec3(0.0f)};
        else return std::unexpected(FieldVisitError::unknown_id("FrustumSplitOptions", id));
    }
    if (auto* a = std::get_if<Absolute>(&value)) return v.value("FarPlanes", a->far_planes);
    return v.value("Fractions", std::get<Relative>(value).fractions);
}

std::string FrustumSplitOptions::debug_text() const {
    if (const auto* a = std::get_if<Absolute>(&value))
        return fmt::format("Absolute {{ far_planes: [{}, {}, {}] }}", a->far_planes.x, a->far_planes.y, a->far_planes.z);
    const glm::vec3& f = std::get<Relative>(value).fractions;
    return fmt::format("Relative {{ fractions: [{}, {}, {}] }}", f.x, f.y, f.z);
}

void CsmOptions::describe(Describer& d) {
    d.type("quarn_impl::scene::light::directional::CsmOptions", meta::Doc{"Cascade Shadow Mapping (CSM) options."});
    d.field("split_options", split_options, meta::Doc{" See [`FrustumSplitOptions`]."});
    d.field("shadow_bias", shadow_bias, meta::Min{0.0}, meta::Step{2.5e-5});
}

std::string CsmOptions::debug_text() const {
    return fmt::format("CsmOptions {{ split_options: {}, shadow_bias: {} }}", split_options.debug_text(), shadow_bias);
}

Uuid DirectionalLight::type_uuid() {
    static const Uuid id = Uuid::from_literal("8b8248e1-1cdf-42a3-9abe-0691de82c519");
    return id;
}

NodeConstructor DirectionalLight::constructor() {
    return NodeConstructor{
        .variants = {{"Directional Light",
                      [] {
                          // This path goes through the builders and names the node, while
                          // default_node wraps a plain DirectionalLight that no builder has
                          // touched.
                          return DirectionalLightBuilder(BaseLightBuilder(BaseBuilder().with_name("DirectionalLight")))
                              .build_node();
                      }}},
        .default_node = [] { return Node::make(DirectionalLight()); },
        .group = "Light",
        .assembly_name = "quarn-impl",
    };
}

void DirectionalLight::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base_light", base_light, meta::Key{"BaseLight"});
    d.field("csm_options", csm_options, meta::Doc{" See [`CsmOptions`]."});
}

std::string DirectionalLight::debug_text(bool) const {
    return fmt::format("DirectionalLight {{ base_light: {}, csm_options: {} }}", base_light.debug_text(),
                       csm_options->debug_text());
}

BoundingBox DirectionalLight::local_bounding_box() const {
    return BoundingBox::from_min_max(glm::vec3(FLOAT_MAX), glm::vec3(-FLOAT_MAX));
}

BoundingBox DirectionalLight::world_bounding_box() const {
    return local_bounding_box().transform(base_light.base.global_transform());
}

void DirectionalLight::debug_draw(SceneDrawingContext& context) {
    // The arrow is modelled along +Y and turned half about X to point down -Y.
    const glm::mat4 turned =
        glm::rotate(base_light.base.global_transform(), 3.1415927f, glm::vec3(1.0f, 0.0f, 0.0f));
    // The shaft is centred on the light and reaches 0.5 to either side of it.
    draw_cylinder(context, 0.2f, 1.0f, turned);
    // The head is 0.8 high and centred at 0.9, so it runs from 0.5, where the shaft ends, to the
    // tip at 1.3.
    context.draw_cone(0.4f, 0.8f, glm::translate(turned, glm::vec3(0.0f, 0.9f, 0.0f)), true);
}

DirectionalLight DirectionalLightBuilder::build_directional_light() && {
    DirectionalLight light;
    light.base_light = std::move(base_light_builder_).build();
    light.csm_options = InheritableValue<CsmOptions>::modified(std::move(csm_options_));
    return light;
}

PoolHandle<Node> DirectionalLightBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
