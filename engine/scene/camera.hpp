#pragma once
// The node a scene is seen through. Every graph update it derives a view
// matrix (looking along its local +Z) and a projection matrix from its
// global transform and the size of the frame it renders into; the renderer
// takes each enabled camera as an observer.
#include <optional>
#include <variant>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

class TextureAsset;

// Ten times the float epsilon: how far the projection keeps its planes and
// sizes apart from each other and from zero.
inline constexpr float CAMERA_SEPARATION = 1.1920929e-6f;

struct PerspectiveProjection {
    // Vertical field of view, radians.
    float fov = 1.3089969f;
    float z_near = 0.025f;
    float z_far = 2048.0f;

    void describe(Describer& d);
    glm::mat4 matrix(glm::vec2 frame_size) const;
    bool operator==(const PerspectiveProjection&) const = default;
};

struct OrthographicProjection {
    float z_near = 0.0f;
    float z_far = 2048.0f;
    // Half the height of the view box; the half width follows the aspect.
    float vertical_size = 5.0f;

    void describe(Describer& d);
    glm::mat4 matrix(glm::vec2 frame_size) const;
    bool operator==(const OrthographicProjection&) const = default;
};

using Projection = std::variant<PerspectiveProjection, OrthographicProjection>;

template <>
struct VariantInfo<Projection> {
    static constexpr std::string_view name = "Projection";
};

glm::mat4 projection_matrix(const Projection& projection, glm::vec2 frame_size);

struct AutoExposure {
    float min_luminance = 0.0f;
    float max_luminance = 10.0f;
    bool operator==(const AutoExposure&) const = default;
};
struct ManualExposure {
    float value = 1.0f;
    bool operator==(const ManualExposure&) const = default;
};

struct Exposure {
    using Auto = AutoExposure;
    using Manual = ManualExposure;

    std::variant<Auto, Manual> value{Manual{}};

    void describe(Describer& d);
    // Region {"Id" u32; Auto: "MinLuminance", "MaxLuminance"; Manual: "0"}.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    bool operator==(const Exposure&) const = default;
};

struct ColorGradingLut {
    // The table as an unwrapped 2D image.
    std::optional<ResourceHandle<TextureAsset>> unwrapped_lut;
    // The 3D lookup texture made from it; neither stored nor reflected.
    std::optional<ResourceHandle<TextureAsset>> lut;

    void describe(Describer& d);
    // Region {"UnwrappedLut"}; reading leaves `lut` empty.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    bool operator==(const ColorGradingLut&) const = default;
};

// Fractions of the frame.
struct ViewportRect {
    glm::vec2 position{0.0f};
    glm::vec2 size{1.0f};

    void describe(Describer& d);
    bool operator==(const ViewportRect&) const = default;
};

class Camera : public NodeImpl<Camera> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::camera::Camera";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    void describe(Describer& d);
    // The fields by name, in declaration order.
    std::string debug_text(bool alternate = false) const override;

    void update(NodeUpdateContext& context) override;
    // The frustum pyramid in green lines.
    void debug_draw(SceneDrawingContext& context) override;

    const Projection& projection() const { return *projection_; }
    Projection set_projection(Projection p) { return projection_.set(std::move(p)); }
    const ViewportRect& viewport() const { return *viewport_; }
    // Each component clamped to [0, 1].
    ViewportRect set_viewport(ViewportRect r);
    bool is_enabled() const { return *enabled_; }
    bool set_enabled(bool on) { return enabled_.set(on); }
    const std::optional<ResourceHandle<TextureAsset>>& environment() const { return *environment_; }
    std::optional<ResourceHandle<TextureAsset>> set_environment(std::optional<ResourceHandle<TextureAsset>> e) {
        return environment_.set(std::move(e));
    }
    const Exposure& exposure() const { return *exposure_; }
    Exposure set_exposure(Exposure e) { return exposure_.set(e); }
    const std::optional<ColorGradingLut>& color_grading_lut() const { return *color_grading_lut_; }
    std::optional<ColorGradingLut> set_color_grading_lut(std::optional<ColorGradingLut> l) {
        return color_grading_lut_.set(std::move(l));
    }
    bool color_grading_enabled() const { return *color_grading_enabled_; }
    bool set_color_grading_enabled(bool on) { return color_grading_enabled_.set(on); }
    float hdr_adaptation_speed() const { return *hdr_adaptation_speed_; }
    float set_hdr_adaptation_speed(float s) { return hdr_adaptation_speed_.set(s); }
    const std::optional<ResourceHandle<TextureAsset>>& render_target() const { return render_target_; }
    std::optional<ResourceHandle<TextureAsset>> set_render_target(std::optional<ResourceHandle<TextureAsset>> t) {
        return std::exchange(render_target_, std::move(t));
    }

    // Identity until the first update.
    const glm::mat4& view_matrix() const { return view_matrix_; }
    const glm::mat4& projection_matrix() const { return projection_matrix_; }
    // From projection x view; the default frustum when none can be built.
    ViewFrustum frustum() const;
    // The near and far planes of the projection, as stored.
    float z_near() const;
    float z_far() const;

    Base base;

private:
    friend class CameraBuilder;

    InheritableValue<Projection> projection_{PerspectiveProjection{}};
    InheritableValue<ViewportRect> viewport_{ViewportRect{}};
    InheritableValue<bool> enabled_{true};
    InheritableValue<std::optional<ResourceHandle<TextureAsset>>> environment_;
    InheritableValue<Exposure> exposure_{Exposure{}};
    InheritableValue<std::optional<ColorGradingLut>> color_grading_lut_;
    InheritableValue<bool> color_grading_enabled_{false};
    InheritableValue<float> hdr_adaptation_speed_{0.5f};
    std::optional<ResourceHandle<TextureAsset>> render_target_;
    glm::mat4 view_matrix_{1.0f};
    glm::mat4 projection_matrix_{1.0f};
};

class CameraBuilder {
public:
    explicit CameraBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    CameraBuilder with_projection(Projection p) && { return projection_ = std::move(p), std::move(*this); }
    CameraBuilder with_viewport(ViewportRect r) && { return viewport_ = r, std::move(*this); }
    CameraBuilder with_enabled(bool on) && { return enabled_ = on, std::move(*this); }
    CameraBuilder with_environment(std::optional<ResourceHandle<TextureAsset>> e) && {
        return environment_ = std::move(e), std::move(*this);
    }
    CameraBuilder with_exposure(Exposure e) && { return exposure_ = e, std::move(*this); }
    CameraBuilder with_color_grading_lut(std::optional<ColorGradingLut> l) && {
        return color_grading_lut_ = std::move(l), std::move(*this);
    }
    CameraBuilder with_color_grading_enabled(bool on) && { return color_grading_enabled_ = on, std::move(*this); }
    CameraBuilder with_hdr_adaptation_speed(float s) && { return hdr_adaptation_speed_ = s, std::move(*this); }
    CameraBuilder with_render_target(std::optional<ResourceHandle<TextureAsset>> t) && {
        return render_target_ = std::move(t), std::move(*this);
    }
    // Kept for callers that set them; the built camera takes its projection
    // from with_projection only.
    CameraBuilder with_fov(float fov) && { return fov_ = fov, std::move(*this); }
    CameraBuilder with_z_near(float z) && { return z_near_ = z, std::move(*this); }
    CameraBuilder with_z_far(float z) && { return z_far_ = z, std::move(*this); }

    Camera build_camera() &&;
    Node build_node() && { return Node::make(std::move(*this).build_camera()); }
    // Adds the camera at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    Projection projection_{PerspectiveProjection{}};
    ViewportRect viewport_;
    bool enabled_ = true;
    std::optional<ResourceHandle<TextureAsset>> environment_;
    Exposure exposure_;
    std::optional<ColorGradingLut> color_grading_lut_;
    bool color_grading_enabled_ = false;
    float hdr_adaptation_speed_ = 0.5f;
    std::optional<ResourceHandle<TextureAsset>> render_target_;
    float fov_ = 1.3089969f;
    float z_near_ = 0.025f;
    float z_far_ = 2048.0f;
};

}  // namespace quarn
