/*
 * Adds and subtracts frame counters field by field, sending each operation through checked_add or
 * checked_sub. The pipeline counters share one field list for sums and differences, and add_scene
 * folds one scene's counts into the frame's totals.
 */
#include "engine/renderer/renderer_statistics.hpp"

#include "foundation/log/fatal.hpp"

namespace quarn {

// The builtin stores the wrapped sum and reports whether it overflowed, so UINT64_MAX + 1 stops
// here instead of returning 0.
std::uint64_t checked_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) stop("attempt to add with overflow");
    return sum;
}

namespace {

// Compares first, because unsigned 3 - 5 would wrap to a huge count.
std::uint64_t checked_sub(std::uint64_t a, std::uint64_t b) {
    if (a < b) stop("attempt to subtract with overflow");
    return a - b;
}

// The six counters in one order, for the field-by-field operations.
template <class S, class F>
void each_pipeline_field(S& a, const BackendPipelineStats& b, F f) {
    // A counter missing from this list is skipped by the sum and keeps its later reading in the
    // difference.
    f(a.texture_binding_changes, b.texture_binding_changes);
    f(a.spare_binding_changes, b.spare_binding_changes);
    f(a.vao_binding_changes, b.vao_binding_changes);
    f(a.blend_state_changes, b.blend_state_changes);
    f(a.framebuffer_binding_changes, b.framebuffer_binding_changes);
    f(a.program_binding_changes, b.program_binding_changes);
}

}  // namespace

LightingStatistics& LightingStatistics::operator+=(const LightingStatistics& o) {
    point_lights_rendered = checked_add(point_lights_rendered, o.point_lights_rendered);
    point_shadow_maps_rendered = checked_add(point_shadow_maps_rendered, o.point_shadow_maps_rendered);
    spot_lights_rendered = checked_add(spot_lights_rendered, o.spot_lights_rendered);
    spot_shadow_maps_rendered = checked_add(spot_shadow_maps_rendered, o.spot_shadow_maps_rendered);
    directional_lights_rendered = checked_add(directional_lights_rendered, o.directional_lights_rendered);
    csm_rendered = checked_add(csm_rendered, o.csm_rendered);
    return *this;
}

void add_checked(PassCounters& to, const PassCounters& from) {
    to.draw_calls = std::size_t(checked_add(to.draw_calls, from.draw_calls));
    to.triangles = std::size_t(checked_add(to.triangles, from.triangles));
}

void add_checked(BackendPipelineStats& to, const BackendPipelineStats& from) {
    each_pipeline_field(to, from, [](std::uint64_t& a, std::uint64_t b) { a = checked_add(a, b); });
}

// Works on a copy of now: readings of 120 and 100 leave 20. The start must be an earlier reading
// of the same counters.
BackendPipelineStats pipeline_difference(const BackendPipelineStats& now, const BackendPipelineStats& start) {
    BackendPipelineStats d = now;
    each_pipeline_field(d, start, [](std::uint64_t& a, std::uint64_t b) { a = checked_sub(a, b); });
    return d;
}

// Call it once per scene, as a second call counts the scene twice. Cache sizes and timing are left
// alone.
void RendererStatistics::add_scene(const SceneStatistics& scene) {
    add_checked(pipeline, scene.pipeline);
    lighting += scene.lighting;
    add_checked(geometry, scene.geometry);
}

}  // namespace quarn
