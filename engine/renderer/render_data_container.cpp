/*
 * Builds the render targets and helper renderers of one view in a single run, where the first step
 * that fails ends the build and hands back its error. The G-buffer's size then serves as the
 * record of what was built: a later size request is cut to whole pixels, compared with it and
 * ignored when equal. Otherwise a complete replacement is built first and moved over the old
 * container only on success. The texture accessors keep no pointers of their own but read colour
 * attachment 0 of the stored frame buffers.
 */
#include "engine/renderer/render_data_container.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

// NaN and negatives as 0, beyond the type's range as its maximum.
template <class Int>
Int saturate_whole(float v) {
    constexpr float lowest = float(std::numeric_limits<Int>::min());
    // For the 32-bit types used here the maximum has no exact float and rounds up, for
    // std::uint32_t to 4294967296. The test below must therefore be >=: with > that very value
    // would reach the cast, which is undefined for a value out of range.
    constexpr float highest = float(std::numeric_limits<Int>::max());
    // NaN compares false with everything, so without this line it would pass both range tests and
    // reach the cast.
    if (std::isnan(v)) return 0;
    if (v <= lowest) return std::numeric_limits<Int>::min();
    if (v >= highest) return std::numeric_limits<Int>::max();
    return Int(v);
}

FrameAttachment color(const std::shared_ptr<BackendTexture>& texture) {
    return FrameAttachment{AttachmentRole::Color, texture, 0};
}

const std::shared_ptr<BackendTexture>& color_texture(const std::shared_ptr<BackendFrameBuffer>& frame_buffer) {
    const auto attachments = frame_buffer->color_attachments();
    // Element 0 of an empty list must not be read, so the next line relies on stop not returning.
    if (attachments.empty()) stop("a render data frame buffer must have colour attachment 0");
    return attachments[0].texture;
}

}  // namespace

// Expands to two statements and declares var in the caller's scope, so it needs a braced body
// around it and a fresh name for each use there. var stays the whole result, which is why later
// lines write *var.
#define QUARN_TRY_MAKE(var, expression)                                  \
    auto var = (expression);                                             \
    if (!var) return std::unexpected(std::move(var).error())

GraphicsResult<RenderDataContainer> RenderDataContainer::create(GraphicsBackend& backend, glm::vec2 size, bool cube) {
    const std::uint32_t width = saturate_whole<std::uint32_t>(size.x);
    const std::uint32_t height = saturate_whole<std::uint32_t>(size.y);
    // Compared after the fractions are cut, so 256.2 by 256.9 passes as 256 by 256. The cube
    // texture below takes its side from the width alone.
    if (cube && width != height)
        invariant_failed("assertion `left == right` failed: a cube render target is square (left: {}, right: {})",
                         width, height);

    QUARN_TRY_MAKE(depth_stencil,
                   backend.create_2d_render_target("ObserverDepthStencil", GpuPixelFormat::D24S8, width, height));
    QUARN_TRY_MAKE(hdr_frame, backend.create_2d_render_target("ObserverHdrFrame", GpuPixelFormat::RGB10A2, width, height));
    // One depth-stencil goes into the HDR, LDR and scratch frame buffers, so all of them must have
    // its width and height. The container has no field of its own for it.
    const FrameAttachment shared_depth{AttachmentRole::DepthStencil, *depth_stencil, 0};
    QUARN_TRY_MAKE(hdr_frame_buffer, backend.create_frame_buffer(shared_depth, {color(*hdr_frame)}));

    QUARN_TRY_MAKE(color_copy,
                   backend.create_2d_render_target("ObserverSceneColorCopy", GpuPixelFormat::RGB10A2, width, height));
    // Unlike the other frame buffers built in this function, the copy gets no depth attachment.
    QUARN_TRY_MAKE(color_copy_frame_buffer, backend.create_frame_buffer(std::nullopt, {color(*color_copy)}));

    QUARN_TRY_MAKE(ldr_frame,
                   backend.create_texture(TextureSpec{"LdrFrameTexture",
                                                      cube ? TextureShape::cube(width)
                                                           : TextureShape::rectangle(width, height),
                                                      GpuPixelFormat::RGBA8, 1, 0, 1000, std::nullopt}));
    QUARN_TRY_MAKE(ldr_frame_buffer, backend.create_frame_buffer(shared_depth, {color(*ldr_frame)}));

    QUARN_TRY_MAKE(irradiance, EnvironmentMapIrradianceConvolution::create(backend));
    QUARN_TRY_MAKE(ssao, ScreenSpaceAmbientOcclusionRenderer::create(backend, std::int32_t(width), std::int32_t(height)));
    QUARN_TRY_MAKE(gbuffer, GBuffer::create(backend, std::int32_t(width), std::int32_t(height)));
    QUARN_TRY_MAKE(hdr, HighDynamicRangeRenderer::create(backend, width, height));

    std::array<std::shared_ptr<BackendFrameBuffer>, 2> temps;
    for (auto& temp : temps) {
        // Rectangular even when cube is set: of the textures made directly here only the LDR frame
        // becomes a cube.
        QUARN_TRY_MAKE(texture, backend.create_texture(TextureSpec{"LdrTempTexture", TextureShape::rectangle(width, height),
                                                                   GpuPixelFormat::RGBA8, 1, 0, 1000, std::nullopt}));
        QUARN_TRY_MAKE(frame_buffer, backend.create_frame_buffer(shared_depth, {color(*texture)}));
        temp = std::move(*frame_buffer);
    }

    // A new container has no specular or probe convolutions yet, so the flag that asks for them
    // starts raised.
    return RenderDataContainer{
        .environment_map_specular_convolution = std::nullopt,
        .environment_map_irradiance_convolution = std::move(*irradiance),
        .hdri_probe_convolutions = {},
        .ssao_renderer = std::move(*ssao),
        .gbuffer = std::move(*gbuffer),
        .hdr_scene_frame_buffer = std::move(*hdr_frame_buffer),
        .scene_color_copy_frame_buffer = std::move(*color_copy_frame_buffer),
        .ldr_scene_frame_buffer = std::move(*ldr_frame_buffer),
        .ldr_temp_frame_buffers = std::move(temps),
        .hdr_renderer = std::move(*hdr),
        .statistics = {},
        .need_recalculate_convolution = true,
    };
}

#undef QUARN_TRY_MAKE

const std::shared_ptr<BackendTexture>& RenderDataContainer::hdr_scene_frame_texture() const {
    return color_texture(hdr_scene_frame_buffer);
}
const std::shared_ptr<BackendTexture>& RenderDataContainer::scene_color_copy_texture() const {
    return color_texture(scene_color_copy_frame_buffer);
}
const std::shared_ptr<BackendTexture>& RenderDataContainer::ldr_scene_frame_texture() const {
    return color_texture(ldr_scene_frame_buffer);
}
const std::shared_ptr<BackendTexture>& RenderDataContainer::ldr_temp_frame_texture(std::size_t index) const {
    // index is unsigned, so one upper bound is enough: a -1 arrives as a huge value and is caught
    // here as well.
    if (index > 1) invariant_failed("an LDR temporary frame index is 0 or 1, not {}", index);
    return color_texture(ldr_temp_frame_buffers[index]);
}

GraphicsResult<void> recreate_render_data_if_needed(GraphicsBackend& backend, RenderDataContainer& container,
                                                    glm::vec2 size, bool cube, std::string_view owner) {
    const std::int32_t width = saturate_whole<std::int32_t>(size.x);
    const std::int32_t height = saturate_whole<std::int32_t>(size.y);
    // Whole pixels are compared, so going from 1280.2 to 1280.9 changes nothing, while 1281
    // rebuilds everything.
    if (width == container.gbuffer.width() && height == container.gbuffer.height()) return {};
    // Written before the build, so the line appears even when create fails. The old size has to be
    // read before the assignment below replaces the G-buffer.
    EngineLog::info(fmt::format("Associated scene rendering data was re-created for {} (quarn_impl::scene::Scene), "
                                "because render frame size was changed. Old is {}x{}, new {}x{}!",
                                owner, container.gbuffer.width(), container.gbuffer.height(), size.x, size.y));
    auto made = RenderDataContainer::create(backend, size, cube);
    if (!made) return std::unexpected(std::move(made).error());
    // Until this assignment the old and new targets exist side by side, which takes memory for
    // both. Convolutions and statistics are replaced too, not carried over.
    container = std::move(*made);
    return {};
}

}  // namespace quarn
