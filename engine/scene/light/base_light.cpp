/*
 * Implements the data shared by lights: its field description, storage, debug text and building,
 * plus placing a light's box in the world without scale. Storage goes through the same description
 * that reflection uses. The box helper relies on light_rotation_at_position for its matrix, which
 * reads the node's global transform, so that must be current.
 */
#include "engine/scene/light/base_light.hpp"

#include <fmt/format.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "foundation/math/nearest_rotation.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

void BaseLight::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{"Light scene node. It contains common properties of light such as color, scattering factor (per "
                     "color channel) and other useful properties. Exact behavior defined by specific light kind."},
           meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("color", color);
    d.field("scatter", scatter, meta::Key{"ScatterFactor"});
    d.field("scatter_enabled", scatter_enabled);
    d.field("intensity", intensity, meta::Min{0.0}, meta::Step{0.1});
}

VisitResult BaseLight::visit(std::string_view, FieldVisitor& v) { return visit_described(*this, "BaseLight", v); }

std::string BaseLight::debug_text() const {
    const Color& c = *color;
    return fmt::format(
        "BaseLight {{ base: {}, color: Color {{ r: {}, g: {}, b: {}, a: {} }}, scatter: [{}, {}, {}], "
        "scatter_enabled: {}, intensity: {} }}",
        base.debug_text(), c.r, c.g, c.b, c.a, scatter->x, scatter->y, scatter->z, *scatter_enabled, *intensity);
}

// Moves the base builder out, so a builder can be built from once.
BaseLight BaseLightBuilder::build() && {
    BaseLight light;
    light.base = std::move(base_builder_).build_base();
    light.color = InheritableValue<Color>::modified(color_);
    light.scatter = InheritableValue<glm::vec3>::modified(scatter_);
    light.scatter_enabled = InheritableValue<bool>::modified(scatter_enabled_);
    light.intensity = InheritableValue<float>::modified(intensity_);
    return light;
}

glm::mat4 light_rotation_at_position(const Base& base, float epsilon) {
    const glm::mat4& g = base.global_transform();
    // The upper 3x3 part may hold scale or shear from the parents; the nearest rotation leaves
    // both out.
    const glm::quat rotation = nearest_rotation(glm::mat3(g), epsilon, 16);
    // Rotates first, then moves to the translation column; the other order would swing the
    // position around the world origin.
    return glm::translate(glm::mat4(1.0f), glm::vec3(g[3])) * glm::mat4_cast(rotation);
}

BoundingBox light_world_box_without_scale(const Base& base, const BoundingBox& local) {
    // Under a parent scaled by 3, a box reaching 5 units from the light still reaches 5.
    return local.transform(light_rotation_at_position(base, 1.1920929e-6f));
}

}  // namespace quarn
