#pragma once
// A reflection probe: the renderer captures the scene around a point into
// the probe's cube target and uses it as the environment of observers
// inside the probe's box (the unit box under the node's global transform).
// The node holds the capture settings and two flags that tell the renderer
// when a capture is due; the capture itself is the renderer's work.
#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/environment_lighting_source.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/math/color.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {

class TextureAsset;

enum class UpdateMode {
    // After creation, reading or a resolution change.
    Once,
    EachFrame,
};

template <>
struct EnumInfo<UpdateMode> {
    static constexpr std::string_view name = "UpdateMode";
    static constexpr std::uint32_t count = 2;
};

// Cube faces the probe accepts: a stored or set resolution outside is
// clamped, so no scene can ask for a giant target.
inline constexpr std::uint64_t PROBE_MIN_RESOLUTION = 16;
inline constexpr std::uint64_t PROBE_MAX_RESOLUTION = 2048;

class ReflectionProbe : public NodeImpl<ReflectionProbe> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::probe::ReflectionProbe";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // The type defaults, what reading a scene starts from: near 0.001, far
    // 128, a fresh 512 cube target, due for capture.
    ReflectionProbe();

    void describe(Describer& d);
    // The fields by name, in declaration order.
    std::string debug_text(bool alternate = false) const override;
    // Every field is optional: a missing or bad one keeps its value. After
    // a read the probe gets a fresh target of its resolution and is due.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

    // EachFrame makes the probe due every update; Once only after it was
    // made fresh.
    void update(NodeUpdateContext& context) override;

    std::uint64_t resolution() const { return *resolution_; }
    // A new target of that size (clamped) and a new capture; gives the
    // previous resolution.
    std::uint64_t set_resolution(std::uint64_t resolution);
    const ResourceHandle<TextureAsset>& render_target() const { return render_target_; }
    bool need_update() const { return need_update_; }
    // Whether the renderer has taken the current capture.
    bool updated() const { return updated_; }
    // The renderer sets it as it starts a capture.
    void set_updated(bool on) { updated_ = on; }
    // Global position plus the rendering offset (rotation and scale ignored).
    glm::vec3 capture_position() const { return base.global_position() + *rendering_position; }

    Base base;
    // Offset of the capture point, world axes.
    InheritableValue<glm::vec3> rendering_position{glm::vec3(0.0f)};
    InheritableValue<float> z_near{0.001f};
    InheritableValue<float> z_far{128.0f};
    InheritableValue<UpdateMode> update_mode{UpdateMode::Once};
    InheritableValue<Color> ambient_lighting_color{Color{120, 120, 120, 255}};
    InheritableValue<EnvironmentLightingSource> environment_lighting_source{EnvironmentLightingSource::SkyBox};

private:
    friend class ReflectionProbeBuilder;
    void make_fresh();

    InheritableValue<std::uint64_t> resolution_{std::uint64_t(512)};
    bool need_update_ = true;
    bool updated_ = false;
    ResourceHandle<TextureAsset> render_target_;
};

class ReflectionProbeBuilder {
public:
    explicit ReflectionProbeBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    ReflectionProbeBuilder with_resolution(std::uint64_t r) && { return resolution_ = r, std::move(*this); }
    ReflectionProbeBuilder with_rendering_local_position(glm::vec3 p) && {
        return rendering_position_ = p, std::move(*this);
    }
    ReflectionProbeBuilder with_z_near(float z) && { return z_near_ = z, std::move(*this); }
    ReflectionProbeBuilder with_z_far(float z) && { return z_far_ = z, std::move(*this); }
    ReflectionProbeBuilder with_update_mode(UpdateMode m) && { return update_mode_ = m, std::move(*this); }
    ReflectionProbeBuilder with_ambient_lighting_color(Color c) && { return ambient_lighting_color_ = c, std::move(*this); }
    ReflectionProbeBuilder with_environment_lighting_source(EnvironmentLightingSource s) && {
        return environment_lighting_source_ = s, std::move(*this);
    }

    ReflectionProbe build_reflection_probe() &&;
    Node build_node() && { return Node::make(std::move(*this).build_reflection_probe()); }
    // Adds the probe at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    std::uint64_t resolution_ = 512;
    glm::vec3 rendering_position_{0.0f};
    float z_near_ = 0.1f;
    float z_far_ = 32.0f;
    UpdateMode update_mode_ = UpdateMode::Once;
    Color ambient_lighting_color_{120, 120, 120, 255};
    EnvironmentLightingSource environment_lighting_source_ = EnvironmentLightingSource::SkyBox;
};

}  // namespace quarn
