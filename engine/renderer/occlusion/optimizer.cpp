/*
 * Builds the target that holds one 32-bit word per tile, and fills it by drawing a quad that
 * samples the full-size visibility mask. create makes the texture, the frame buffer around it and
 * the read-back buffer in that order, since each later step is sized or built from the earlier
 * ones. run clears the target, draws into it and then queues its transfer, so the words reach the
 * CPU through read_buffer() some time after run has returned.
 */
#include "engine/renderer/occlusion/optimizer.hpp"

#include "engine/renderer/blit.hpp"
#include "engine/renderer/renderer_resources.hpp"

namespace quarn {

GraphicsResult<VisibilityBufferOptimizer> VisibilityBufferOptimizer::create(GraphicsBackend& backend,
                                                                            std::uint32_t width,
                                                                            std::uint32_t height) {
    // Filled in step by step; on an early error return the resources already held are released
    // with it.
    VisibilityBufferOptimizer o;
    auto texture = backend.create_2d_render_target("OptimizedVisibilityTexture", GpuPixelFormat::R32UI, width, height);
    if (!texture) return std::unexpected(std::move(texture).error());
    o.texture_ = std::move(*texture);
    auto frame_buffer =
        backend.create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, o.texture_, 0}});
    if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
    o.frame_buffer_ = std::move(*frame_buffer);
    // Four bytes for each R32UI texel: 121 x 68 tiles take 32912 bytes. The cast makes the
    // multiplication run in size_t instead of 32 bits.
    auto read_buffer = backend.create_async_read_buffer("OcclusionReadBuffer", 4, std::size_t(width) * height);
    if (!read_buffer) return std::unexpected(std::move(read_buffer).error());
    o.read_buffer_ = std::move(*read_buffer);
    o.width_ = width;
    o.height_ = height;
    return o;
}

GraphicsResult<void> VisibilityBufferOptimizer::run(GraphicsBackend& backend,
                                                    const std::shared_ptr<BackendTexture>& visibility_mask,
                                                    UniformBufferCache& uniform_buffers,
                                                    const RendererResources& resources) {
    static const InternedString properties_name("properties"), view_projection_name("viewProjection"),
        tile_size_name("tileSize"), visibility_buffer_name("visibilityBuffer");
    const DebugScope scope = backend.begin_scope("VisibilityOptimizer");
    // Width and height count tiles, so one pixel of this viewport is one tile.
    const Rect viewport{0, 0, std::int32_t(width_), std::int32_t(height_)};
    frame_buffer_->clear(viewport, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);

    // The property group below stores pointers to these two values, so they must stay named locals
    // that live until run_pass returns.
    const MaterialValue view_projection(make_viewport_matrix(viewport.width, viewport.height));
    // Must equal kOcclusionTileSize, by which the CPU side divides the screen; change the two
    // together.
    const MaterialValue tile_size{std::int32_t(16)};
    const auto properties = PropertyGroup<2>::from(std::array<NamedRenderValue<const MaterialValue*>, 2>{{
        {view_projection_name, &view_projection},
        {tile_size_name, &tile_size},
    }});
    // Nearest sampling matters because the mask's texels are bit sets, and blending neighbours
    // would produce bits that belong to no object.
    const auto material = RenderMaterial<2>::from(std::array<NamedRenderValue<GpuResourceBinding>, 2>{{
        {visibility_buffer_name, GpuResourceBinding::texture(visibility_mask, resources.nearest_clamp_sampler)},
        {properties_name, GpuResourceBinding::property_group(properties.values())},
    }});
    auto drawn = resources.shaders.visibility_optimizer->run_pass(render_pass_names().primary, *frame_buffer_,
                                                                  *resources.quad, viewport, material, uniform_buffers,
                                                                  DrawRange{DrawRange::All{}}, std::nullopt);
    // Leaving here keeps a failed draw from queuing a read-back of a target that was only cleared.
    if (!drawn) return std::unexpected(std::move(drawn).error());
    return read_buffer_->schedule_pixels_transfer(*frame_buffer_, 0, std::nullopt);
}

}  // namespace quarn
