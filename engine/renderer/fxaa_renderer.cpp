#include "engine/renderer/fxaa_renderer.hpp"

#include <glm/vec2.hpp>

#include "engine/renderer/blit.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/renderer_resources.hpp"

namespace quarn {

GraphicsResult<PassCounters> FxaaRenderer::render(GraphicsBackend& backend, Rect viewport,
                                                  const std::shared_ptr<BackendTexture>& input,
                                                  BackendFrameBuffer& output, UniformBufferCache& uniform_buffer_cache,
                                                  const RendererResources& resources, OutputStencil output_stencil) {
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
    const InternedString& primary = render_pass_names().primary;
    const RenderPassContainer& filter = *resources.shaders.fxaa;

    // Only the pixels past the contrast threshold need the filter. A first
    // draw copies the others and fails the depth test on these, which marks
    // them in the stencil; the filter then runs where the mark is. A stale
    // mark only runs the filter over a pixel it leaves as it is, so the
    // stencil is not cleared first.
    std::optional<DrawState> filter_state;
    PassCounters counters;
    const TextureShape input_shape = input->kind();
    const bool input_fits = input_shape.width == std::uint32_t(viewport.width) &&
                            input_shape.height == std::uint32_t(viewport.height);
    if (output_stencil == OutputStencil::Free && input_fits && output.depth_attachment()) {
        const RenderPassData* pass = filter.pass(primary);
        DrawState marking = pass ? pass->draw_params : DrawState{};
        marking.depth_write = false;
        marking.depth_test = CompareFunc::Less;
        marking.stencil_test = StencilFunc{CompareFunc::Always, 1, 0xFF};
        marking.stencil_op = StencilOp{StencilAction::Keep, StencilAction::Replace, StencilAction::Keep, 0xFF};
        filter_state = pass ? pass->draw_params : DrawState{};
        filter_state->stencil_test = StencilFunc{CompareFunc::Equal, 1, 0xFF};
        filter_state->stencil_op = StencilOp{StencilAction::Keep, StencilAction::Keep, StencilAction::Keep, 0};

        auto marked = resources.shaders.fxaa_edge_marks->run_pass(primary, output, *resources.quad, viewport,
                                                                   material, uniform_buffer_cache,
                                                                   DrawRange{DrawRange::All{}}, marking);
        if (!marked) return std::unexpected(std::move(marked).error());
        counters += PassCounters{1, marked->triangles};
    }
    auto drawn = filter.run_pass(primary, output, *resources.quad, viewport, material, uniform_buffer_cache,
                                 DrawRange{DrawRange::All{}}, filter_state);
    if (!drawn) return std::unexpected(std::move(drawn).error());
    counters += PassCounters{1, drawn->triangles};
    return counters;
}

}  // namespace quarn
