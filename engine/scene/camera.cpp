/*
 * Turns a camera node's stored settings into a view and a projection matrix, and exposes those
 * settings to reflection, serialization and debug text. update() computes both matrices and caches
 * them in the node; frustum() and debug_draw() work from that cache, so a changed projection or
 * render target shows only after the next update. Degenerate planes and sizes are corrected while
 * a matrix is built, and the stored projection keeps the values it was given. The builder at the
 * end moves its collected settings into a new camera, which can then be wrapped as a node and
 * added to a graph.
 */
#include "engine/scene/camera.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/debug_form.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

namespace {

constexpr float L = CAMERA_SEPARATION;

// Width over height, at least L: 1920 by 1080 gives about 1.778, and a zero width gives L.
float aspect_of(glm::vec2 frame_size) {
    const float aspect = frame_size.x / frame_size.y;
    // 0 by 0 divides to NaN, and NaN < L is false, so it needs its own test to end up as L.
    return std::isnan(aspect) || aspect < L ? L : aspect;
}

// A value within L of zero moves to L, keeping its sign.
float away_from_zero(float x) {
    if (x > -L && x < 0.0f) return -L;
    // Zero itself, including -0.0, becomes +L.
    if (x >= 0.0f && x < L) return L;
    return x;
}

// Ordered planes at least L apart. Planes so far out that L is lost to
// rounding move one float apart instead, so the matrix never divides by 0.
std::pair<float, float> planes(float z_near, float z_far) {
    // Swapped planes are put in order, so 10 and 1 come back as 1 and 10.
    float near = std::fmin(z_near, z_far), far = std::fmax(z_near, z_far);
    if (far - near < L) far = far + L;
    // At 2048 neighbouring floats are about 0.00024 apart, so adding L changes nothing and the
    // planes are still equal; nextafter then gives the smallest far plane that differs. Near 5 the
    // addition alone is enough.
    if (far == near) far = std::nextafter(far, INFINITY);
    return {near, far};
}

}  // namespace

void PerspectiveProjection::describe(Describer& d) {
    d.type("quarn_impl::scene::camera::PerspectiveProjection");
    d.field("fov", fov, meta::Min{0.0}, meta::Max{6.28}, meta::Step{0.1});
    // The limits here are only metadata handed to the describer; matrix() orders and separates the
    // planes itself and does not rely on them.
    d.field("z_near", z_near, meta::Min{0.0}, meta::Step{0.1});
    d.field("z_far", z_far, meta::Min{0.0}, meta::Step{0.1});
}

glm::mat4 PerspectiveProjection::matrix(glm::vec2 frame_size) const {
    const auto [near, far] = planes(z_near, z_far);
    // RH_NO means a right-handed view space looking down -Z with depth mapped to [-1, 1], which
    // matches the lookAtRH view built in update().
    return glm::perspectiveRH_NO(fov, aspect_of(frame_size), near, far);
}

void OrthographicProjection::describe(Describer& d) {
    d.type("quarn_impl::scene::camera::OrthographicProjection");
    d.field("z_near", z_near, meta::Min{0.0}, meta::Step{0.1});
    d.field("z_far", z_far, meta::Min{0.0}, meta::Step{0.1});
    d.field("vertical_size", vertical_size, meta::Step{0.1});
}

glm::mat4 OrthographicProjection::matrix(glm::vec2 frame_size) const {
    const float v = away_from_zero(vertical_size);
    // The product needs its own guard although both factors have been kept off zero: aspect L
    // times 0.5 is below L again. With a size of 5 and a 1920 by 1080 frame, v is 5 and h about
    // 8.89. A negative size makes both negative, which mirrors both axes.
    const float h = away_from_zero(aspect_of(frame_size) * v);
    const auto [near, far] = planes(z_near, z_far);
    return glm::orthoRH_NO(-h, h, -v, v, near, far);
}

glm::mat4 projection_matrix(const Projection& projection, glm::vec2 frame_size) {
    // The generic lambda requires each alternative of Projection to have a matrix(frame_size)
    // member.
    return std::visit([&](const auto& p) { return p.matrix(frame_size); }, projection);
}

void Exposure::describe(Describer& d) {
    d.type("quarn_impl::scene::camera::Exposure");
    // Only the fields of the active alternative are described, so the set of fields changes when
    // the mode does.
    if (auto* a = std::get_if<Auto>(&value)) {
        d.field("Auto@min_luminance", a->min_luminance, meta::Display{"Min Luminance"}, meta::Min{0.0}, meta::Step{0.1});
        d.field("Auto@max_luminance", a->max_luminance, meta::Display{"Max Luminance"}, meta::Min{0.0}, meta::Step{0.1});
    } else {
        d.field("Manual@0", std::get<Manual>(value).value, meta::Display{"0"});
    }
}

VisitResult Exposure::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // The id is the variant index, 0 for Auto and 1 for Manual, so reordering the alternatives
    // would change the meaning of stored data.
    std::uint32_t id = std::uint32_t(value.index());
    QUARN_VISIT_TRY(v.value("Id", id));
    // When reading, the alternative has to be switched before the fields are visited, because the
    // code below picks the fields by the active one. An unknown id returns an error with the old
    // value untouched.
    if (v.is_reading()) {
        if (id == 0) value = Auto{};
        else if (id == 1) value = Manual{};
        else return std::unexpected(FieldVisitError::unknown_id("Exposure", id));
    }
    if (auto* a = std::get_if<Auto>(&value)) {
        QUARN_VISIT_TRY(v.value("MinLuminance", a->min_luminance));
        return v.value("MaxLuminance", a->max_luminance);
    }
    return v.value("0", std::get<Manual>(value).value);
}

void ColorGradingLut::describe(Describer& d) {
    d.type("quarn_impl::scene::camera::ColorGradingLut");
    d.field("unwrapped_lut", unwrapped_lut, meta::Display{"Unwrapped Lut"});
    d.field("lut", lut, meta::Hidden{}, meta::Transient{});
}

VisitResult ColorGradingLut::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(visit_field(v, "UnwrappedLut", unwrapped_lut));
    // The 3D table belongs to the previous image once a new one has been read, so it is dropped.
    if (v.is_reading()) lut.reset();
    return {};
}

void ViewportRect::describe(Describer& d) {
    d.type("quarn_impl::core::math::Rect<f32>");
    d.field("position", position);
    d.field("size", size);
}

Uuid Camera::type_uuid() {
    static const Uuid id = Uuid::from_literal("198d3aca-433c-4ce1-bb25-3190699b757f");
    return id;
}

NodeConstructor Camera::constructor() {
    return NodeConstructor{
        .variants = {{"Camera", [] { return CameraBuilder(BaseBuilder().with_name("Camera")).build_node(); }}},
        .default_node = [] { return CameraBuilder(BaseBuilder().with_name("Camera")).build_node(); },
        .group = "",
        .assembly_name = "quarn-impl",
    };
}

void Camera::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("projection", projection_);
    // Reflected edits go through set_viewport and are clamped like direct calls. The setter
    // captures this, so it must not be used after the camera is moved or destroyed.
    d.field("viewport", viewport_, meta::Setter{[this](ViewportRect r) { set_viewport(r); }});
    d.field("enabled", enabled_);
    d.field("environment", environment_);
    d.field("exposure", exposure_);
    d.field("color_grading_lut", color_grading_lut_, meta::Key{"ColorGradingLut"});
    d.field("color_grading_enabled", color_grading_enabled_);
    d.field("hdr_adaptation_speed", hdr_adaptation_speed_);
    d.field("render_target", render_target_, meta::Transient{});
}

namespace {

std::string projection_text(const Projection& projection) {
    if (const auto* p = std::get_if<PerspectiveProjection>(&projection))
        return fmt::format("Perspective(PerspectiveProjection {{ fov: {}, z_near: {}, z_far: {} }})", p->fov, p->z_near,
                           p->z_far);
    const auto& o = std::get<OrthographicProjection>(projection);
    return fmt::format("Orthographic(OrthographicProjection {{ z_near: {}, z_far: {}, vertical_size: {} }})", o.z_near,
                       o.z_far, o.vertical_size);
}

std::string exposure_text(const Exposure& exposure) {
    if (const auto* a = std::get_if<AutoExposure>(&exposure.value))
        return fmt::format("Auto {{ min_luminance: {}, max_luminance: {} }}", a->min_luminance, a->max_luminance);
    return fmt::format("Manual({})", std::get<ManualExposure>(exposure.value).value);
}

std::string lut_text(const std::optional<ColorGradingLut>& lut) {
    if (!lut) return "None";
    return fmt::format("Some(ColorGradingLut {{ unwrapped_lut: {}, lut: {} }})",
                       debug_form::optional_resource(lut->unwrapped_lut), debug_form::optional_resource(lut->lut));
}

}  // namespace

std::string Camera::debug_text(bool) const {
    const ViewportRect& v = *viewport_;
    return fmt::format(
        "Camera {{ base: {}, projection: {}, viewport: ViewportRect {{ position: {}, size: {} }}, enabled: {}, "
        "environment: {}, exposure: {}, color_grading_lut: {}, color_grading_enabled: {}, hdr_adaptation_speed: {}, "
        "render_target: {}, view_matrix: {}, projection_matrix: {} }}",
        base.debug_text(), projection_text(*projection_), debug_form::vec2(v.position), debug_form::vec2(v.size),
        *enabled_, debug_form::optional_resource(*environment_), exposure_text(*exposure_),
        lut_text(*color_grading_lut_), *color_grading_enabled_, *hdr_adaptation_speed_,
        debug_form::optional_resource(render_target_), debug_form::mat4(view_matrix_),
        debug_form::mat4(projection_matrix_));
}

ViewportRect Camera::set_viewport(ViewportRect r) {
    auto unit = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    // Components are clamped one by one: position (-0.2, 0.5) becomes (0, 0.5), and position 0.5
    // with size 1 passes unchanged.
    r.position = {unit(r.position.x), unit(r.position.y)};
    r.size = {unit(r.size.x), unit(r.size.y)};
    return viewport_.set(r);
}

float Camera::z_near() const {
    return std::visit([](const auto& p) { return p.z_near; }, *projection_);
}

float Camera::z_far() const {
    return std::visit([](const auto& p) { return p.z_far; }, *projection_);
}

void Camera::update(NodeUpdateContext& context) {
    glm::vec2 frame_size = context.frame_size;
    // A rectangle texture as render target replaces the frame size, so the aspect follows the
    // target. Without a target, without texture data or with another texture kind, the context's
    // size stays.
    if (render_target_) {
        auto texture = render_target_->data();
        if (texture && texture->kind().type() == TextureKind::Type::Rectangle)
            frame_size = {float(texture->kind().width()), float(texture->kind().height())};
    }
    const glm::mat4& g = base.global_transform();
    // Column 3 of the global transform is the position, column 2 the local +Z axis to look along
    // and column 1 the up axis. lookAtRH normalizes the directions, so a positive node scale does
    // not alter the view.
    const glm::vec3 eye(g[3]);
    view_matrix_ = glm::lookAtRH(eye, eye + glm::vec3(g[2]), glm::vec3(g[1]));
    // The quarn:: prefix is needed because the member projection_matrix() hides the free function.
    projection_matrix_ = quarn::projection_matrix(*projection_, frame_size);
}

ViewFrustum Camera::frustum() const {
    // View is applied first, then projection.
    return ViewFrustum::from_view_projection_matrix(projection_matrix_ * view_matrix_).value_or(ViewFrustum());
}

void Camera::debug_draw(SceneDrawingContext& context) {
    const ViewFrustum f = frustum();
    const glm::mat4& g = base.global_transform();
    glm::mat4 unscaled(1.0f);
    for (int i = 0; i < 3; ++i) unscaled[i] = glm::vec4(glm::normalize(glm::vec3(g[i])), 0.0f);
    unscaled[3] = g[3];
    auto placed = [&](glm::vec3 p) { return glm::vec3(unscaled * glm::vec4(p, 1.0f)); };
    const glm::vec3 apex = placed(f.center());
    // The corners go round the far rectangle, so neighbours in the array share an edge.
    const glm::vec3 corners[4] = {
        placed(f.corner(ViewFrustum::RightTopFar)), placed(f.corner(ViewFrustum::LeftTopFar)),
        placed(f.corner(ViewFrustum::LeftBottomFar)), placed(f.corner(ViewFrustum::RightBottomFar))};
    constexpr Color green{0, 255, 0, 255};
    // Each pass draws one side triangle of the pyramid; the modulo joins the last corner to the
    // first. That makes twelve lines, with each edge from the apex drawn twice.
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 a = corners[i], b = corners[(i + 1) % 4];
        context.lines.push_back({apex, a, green});
        context.lines.push_back({a, b, green});
        context.lines.push_back({b, apex, green});
    }
}

Camera CameraBuilder::build_camera() && {
    Camera c;
    c.base = std::move(base_builder_).build_base();
    // Settings are wrapped as modified even when the builder still holds their defaults. The
    // render target is not inheritable and is moved in directly.
    c.projection_ = InheritableValue<Projection>::modified(std::move(projection_));
    c.viewport_ = InheritableValue<ViewportRect>::modified(viewport_);
    c.enabled_ = InheritableValue<bool>::modified(enabled_);
    c.environment_ = InheritableValue<std::optional<ResourceHandle<TextureAsset>>>::modified(std::move(environment_));
    c.exposure_ = InheritableValue<Exposure>::modified(exposure_);
    c.color_grading_lut_ = InheritableValue<std::optional<ColorGradingLut>>::modified(std::move(color_grading_lut_));
    c.color_grading_enabled_ = InheritableValue<bool>::modified(color_grading_enabled_);
    c.hdr_adaptation_speed_ = InheritableValue<float>::modified(hdr_adaptation_speed_);
    c.render_target_ = std::move(render_target_);
    return c;
}

PoolHandle<Node> CameraBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
