/*
 * Owns a single-channel float target and fills it by drawing a quad with the blur shader over an
 * input texture. create makes the texture and wraps it in a frame buffer without depth; render
 * then draws into it at the size remembered from creation, so create has to succeed first.
 */
#include "engine/renderer/ssao/ssao_blur.hpp"

#include "engine/renderer/blit.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/renderer_resources.hpp"

namespace quarn {

GraphicsResult<SsaoBlur> SsaoBlur::create(GraphicsBackend& backend, std::uint32_t width, std::uint32_t height) {
    auto texture = backend.create_2d_render_target("BlurTexture", GpuPixelFormat::R32F, width, height);
    if (!texture) return std::unexpected(std::move(texture).error());
    auto frame_buffer =
        backend.create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, std::move(*texture)}});
    if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
    // A default SsaoBlur has no frame buffer, so one is built only after both back-end calls have
    // succeeded.
    SsaoBlur blur;
    blur.frame_buffer_ = std::move(*frame_buffer);
    blur.width_ = width;
    blur.height_ = height;
    return blur;
}

GraphicsResult<DrawCounters> SsaoBlur::render(GraphicsBackend& backend, const std::shared_ptr<BackendTexture>& input,
                                              BackendGeometryBuffer& quad, const RendererResources& renderer_resources,
                                              UniformBufferCache& uniform_buffer_cache) {
    static const InternedString input_name("inputTexture");
    static const InternedString properties_name("properties");
    static const InternedString matrix_name("worldViewProjection");
    const DebugScope scope = backend.begin_scope("BoxBlur");
    const Rect viewport{0, 0, std::int32_t(width_), std::int32_t(height_)};
    const MaterialValue matrix(make_viewport_matrix(viewport.width, viewport.height));
    // The group is given a pointer to matrix, and the material in turn takes the group's values,
    // so all of these locals have to live until run_pass returns.
    const auto properties = PropertyGroup<1>::from({{{matrix_name, &matrix}}});
    const auto material = RenderMaterial<2>::from({{
        {input_name, GpuResourceBinding::texture(input, renderer_resources.nearest_clamp_sampler)},
        {properties_name, GpuResourceBinding::property_group(properties.values())},
    }});
    return renderer_resources.shaders.blur->run_pass(render_pass_names().primary, *frame_buffer_, quad, viewport,
                                                     material, uniform_buffer_cache, DrawRange{DrawRange::All{}},
                                                     std::nullopt);
}

}  // namespace quarn
