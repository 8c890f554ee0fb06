#pragma once
// A scene: one independent world of nodes with how it is rendered, its
// debug lines, the statistics of its last update and its enabled flag.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/environment_lighting_source.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "engine/scene/sky_box.hpp"
#include "foundation/math/color.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

class TextureAsset;

enum class RasterizationMode { Point, Line, Fill };

template <>
struct EnumInfo<RasterizationMode> {
    static constexpr std::string_view name = "PolygonFillMode";
    static constexpr std::uint32_t count = 3;
};

struct SceneRenderingOptions {
    // When present the scene is drawn into this texture.
    std::optional<ResourceHandle<TextureAsset>> render_target;
    // Absent: the back buffer's clear colour.
    std::optional<Color> clear_color;
    RasterizationMode polygon_rasterization_mode = RasterizationMode::Fill;
    // Used only with EnvironmentLightingSource::AmbientColor.
    Color ambient_lighting_color{100, 100, 100, 255};
    EnvironmentLightingSource environment_lighting_source = EnvironmentLightingSource::SkyBox;
    float environment_lighting_brightness = 1.0f;

    SceneRenderingOptions() = default;
    // A copy never carries the render target over.
    SceneRenderingOptions(const SceneRenderingOptions& o);
    SceneRenderingOptions& operator=(const SceneRenderingOptions& o);
    SceneRenderingOptions(SceneRenderingOptions&&) noexcept = default;
    SceneRenderingOptions& operator=(SceneRenderingOptions&&) noexcept = default;

    void describe(Describer& d);
    bool operator==(const SceneRenderingOptions&) const = default;
};

struct HdriProbeGeometry {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    glm::vec3 capture_position{0.0f};
};

struct PerformanceStatistics {
    GraphPerformanceStatistics graph;
};

class Scene {
public:
    // Scene::default: the scene-level defaults over a graph with no root.
    Scene() = default;
    // A scene whose graph has one root pivot, "SceneRoot", at 0:1.
    static Scene create();

    Scene(Scene&&) noexcept = default;
    Scene& operator=(Scene&&) noexcept = default;

    // The graph update with frame size 1 x 1 and a step of 1/192 s; then
    // copies the graph's statistics.
    void update(GraphUpdateSwitches switches);

    // A copy whose nodes sit at their sources' handles, and the map from
    // each source node to its copy. The copy has no render target and zero
    // statistics.
    std::pair<Scene, NodeHandleRemap> clone_one_to_one() const;

    // The whole scene under the region "Scene". Reading stops with "Graph
    // pool must be empty on load!" unless the graph has no slot at all.
    VisitResult visit(FieldVisitor& v);

    // Finishes a scene read from a file: builds the sky box's cube map and
    // resolves the graph.
    void resolve();

    std::string debug_text() const;

    Graph graph;
    InheritableValue<SceneRenderingOptions> rendering_options{SceneRenderingOptions{}};
    SceneDrawingContext drawing_context;
    PerformanceStatistics performance_statistics;
    InheritableValue<std::optional<SkyBox>> sky_box{SkyBox::built_in()};
    std::vector<ResourceHandle<TextureAsset>> hdri_probes;
    // Parallel to hdri_probes.
    std::vector<std::optional<HdriProbeGeometry>> hdri_probe_geometries;
    std::array<std::optional<std::size_t>, 2> active_hdri_probes{};
    // Weight of the second active probe.
    float hdri_probe_blend = 0.0f;
    InheritableValue<bool> enabled{true};
};

}  // namespace quarn
