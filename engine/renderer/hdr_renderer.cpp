/*
 * Converts the lit frame to the LDR frame buffer with a single quad draw, handing the world
 * saturation and brightness to the shader as uniforms. The renderer keeps no state of its own: all
 * it needs arrives in the arguments.
 */
#include "engine/renderer/hdr_renderer.hpp"

#include "engine/renderer/blit.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/color_grade.hpp"
#include "engine/renderer/renderer_resources.hpp"

namespace quarn {

// The parameters are unnamed because nothing is allocated, so the result does not depend on the
// size and creation cannot fail.
GraphicsResult<HighDynamicRangeRenderer> HighDynamicRangeRenderer::create(GraphicsBackend&, std::uint32_t,
                                                                          std::uint32_t) {
    return HighDynamicRangeRenderer{};
}

GraphicsResult<PassCounters> HighDynamicRangeRenderer::render(const HdrRenderArgs& args) const {
    static const InternedString sampler_name("hdrSampler"), properties_name("properties"),
        matrix_name("worldViewProjection"), saturation_name("worldSaturation"), brightness_name("worldBrightness");
    const DebugScope hdr_scope = args.backend.begin_scope("HDR");
    const DebugScope tone_map_scope = args.backend.begin_scope("ToneMap");
    // Built from width and height alone; the viewport's offset reaches the draw through run_pass.
    const MaterialValue matrix(make_viewport_matrix(args.viewport.width, args.viewport.height));
    const MaterialValue saturation(color_grade::world_saturation());
    const MaterialValue brightness(color_grade::world_brightness());
    // The group stores the addresses of these three values, so they must outlive the draw.
    const auto properties = PropertyGroup<3>::from(
        {{{matrix_name, &matrix}, {saturation_name, &saturation}, {brightness_name, &brightness}}});
    const RendererResources& resources = args.renderer_resources;
    const auto material = RenderMaterial<2>::from({{
        {sampler_name, GpuResourceBinding::texture(args.hdr_scene_frame, resources.nearest_clamp_sampler)},
        {properties_name, GpuResourceBinding::property_group(properties.values())},
    }});
    auto drawn = resources.shaders.hdr_map->run_pass(render_pass_names().primary, args.ldr_frame_buffer,
                                                     *resources.quad, args.viewport, material,
                                                     args.uniform_buffer_cache, DrawRange{DrawRange::All{}},
                                                     std::nullopt);
    // Counters are returned only for a completed draw.
    if (!drawn) return std::unexpected(std::move(drawn).error());
    return PassCounters{1, drawn->triangles};
}

}  // namespace quarn
