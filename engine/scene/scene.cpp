/*
 * Gives a scene its defaults, its per-frame step and its debug text. Rendering options copy by
 * value except for the render target, which a copy starts without; a move keeps it. Scene::create
 * puts a single named root in the graph, and update runs the graph first and then copies out its
 * statistics, so the scene's figures belong to the update just done.
 */
#include "engine/scene/scene.hpp"

#include <fmt/format.h>

#include "engine/scene/pivot.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

// render_target is left out of the list and so starts empty. A field added to the struct must be
// added here by hand, or copies silently get its default value.
SceneRenderingOptions::SceneRenderingOptions(const SceneRenderingOptions& o)
    : clear_color(o.clear_color),
      polygon_rasterization_mode(o.polygon_rasterization_mode),
      ambient_lighting_color(o.ambient_lighting_color),
      environment_lighting_source(o.environment_lighting_source),
      environment_lighting_brightness(o.environment_lighting_brightness) {}

SceneRenderingOptions& SceneRenderingOptions::operator=(const SceneRenderingOptions& o) {
    // The temporary drops the render target, and the defaulted move assignment then takes that
    // empty value, so the assigned object loses its own target as well. Without the self check, `a
    // = a` would clear a's target.
    if (this != &o) *this = SceneRenderingOptions(o);
    return *this;
}

void SceneRenderingOptions::describe(Describer& d) {
    d.type("quarn_impl::scene::SceneRenderingOptions");
    d.field("render_target", render_target);
    d.field("clear_color", clear_color);
    d.field("polygon_rasterization_mode", polygon_rasterization_mode);
    d.field("ambient_lighting_color", ambient_lighting_color);
    d.field("environment_lighting_source", environment_lighting_source);
    d.field("environment_lighting_brightness", environment_lighting_brightness, meta::Lenient{});
}

Scene Scene::create() {
    Scene scene;
    scene.graph = Graph::with_root(PivotBuilder(BaseBuilder().with_name("SceneRoot")).build_node());
    return scene;
}

void Scene::update(GraphUpdateSwitches switches) {
    graph.update(glm::vec2(1.0f, 1.0f), 1.0f / 192.0f, std::move(switches));
    performance_statistics.graph = graph.performance_statistics();
}

std::string Scene::debug_text() const {
    const SceneRenderingOptions& o = *rendering_options;
    std::string clear = o.clear_color ? fmt::format("Some(Color {{ r: {}, g: {}, b: {}, a: {} }})", o.clear_color->r,
                                                    o.clear_color->g, o.clear_color->b, o.clear_color->a)
                                      : std::string("None");
    // Indexed by the enum's number, so the names must stand in declaration order: Fill is 2 and
    // gives modes[2].
    constexpr const char* modes[] = {"Point", "Line", "Fill"};
    constexpr const char* sources[] = {"SkyBox", "AmbientColor"};
    return fmt::format(
        "Scene {{ graph: {}, rendering_options: SceneRenderingOptions {{ render_target: {}, clear_color: {}, "
        "polygon_rasterization_mode: {}, ambient_lighting_color: Color {{ r: {}, g: {}, b: {}, a: {} }}, "
        "environment_lighting_source: {}, environment_lighting_brightness: {} }}, drawing_context: {}, "
        "performance_statistics: PerformanceStatistics, sky_box: {}, hdri_probes: {} probes, hdri_probe_geometries: {} "
        "entries, active_hdri_probes: [{}, {}], hdri_probe_blend: {}, enabled: {} }}",
        graph.debug_text(), o.render_target ? o.render_target->summary() : std::string("None"), clear,
        modes[int(o.polygon_rasterization_mode)], o.ambient_lighting_color.r, o.ambient_lighting_color.g,
        o.ambient_lighting_color.b, o.ambient_lighting_color.a, sources[int(o.environment_lighting_source)],
        o.environment_lighting_brightness, drawing_context.debug_text(), sky_box->has_value() ? "Some(SkyBox)" : "None",
        hdri_probes.size(), hdri_probe_geometries.size(),
        active_hdri_probes[0] ? fmt::format("Some({})", *active_hdri_probes[0]) : std::string("None"),
        active_hdri_probes[1] ? fmt::format("Some({})", *active_hdri_probes[1]) : std::string("None"), hdri_probe_blend,
        *enabled);
}

}  // namespace quarn
