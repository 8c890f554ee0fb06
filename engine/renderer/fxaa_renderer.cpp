#include "engine/renderer/fxaa_renderer.hpp"

#include <glm/vec2.hpp>

#include "engine/renderer/blit.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/renderer_resources.hpp"

namespace quarn {

GraphicsResult<PassCounters> FxaaRenderer::render(GraphicsBackend& backend, Rect viewport,
                                                  const std::shared_ptr<BackendTexture>& input,
                                                  BackendFrameBuffer& output, UniformBufferCache& uniform_buffer_cache,
                                                  const RendererResources& resources) {
    static const InternedString texture_name("screenTexture"), properties_name("properties"),
        matrix_name("worldViewProjection"), inverse_size_name("inverseScreenSize");
    const DebugScope scope = backend.begin_scope("FXAA");
    const MaterialValue matrix(make_viewport_matrix(viewport.width, viewport.height));
    const MaterialValue inverse_size(glm::vec2(1.0f / float(viewport.width), 1.0f / float(viewport.height)));
    const auto properties = PropertyGroup<2>::from({{{matrix_name, &matrix}, {inverse_size_name, &inverse_size}}});
    // Linear: the filter blends through its sub-texel fetches; whole texels
    // would only ever copy a neighbour's colour.
    const auto material = RenderMaterial<2>::from({{
        {texture_name, GpuResourceBinding::texture(input, resources.linear_clamp_sampler)},
        {properties_name, GpuResourceBinding::property_group(properties.values())},
    }});
    auto drawn = resources.shaders.fxaa->run_pass(render_pass_names().primary, output, *resources.quad, viewport,
                                                  material, uniform_buffer_cache, DrawRange{DrawRange::All{}},
                                                  std::nullopt);
    if (!drawn) return std::unexpected(std::move(drawn).error());
    return PassCounters{1, drawn->triangles};
}

}  // namespace quarn
