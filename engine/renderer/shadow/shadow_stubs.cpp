// Shadow-map targets are made here; drawing into them is not built yet, so
// every map keeps its cleared contents and lights are drawn unshadowed.
#include <algorithm>

#include "engine/renderer/shadow/csm_renderer.hpp"
#include "engine/renderer/shadow/point_shadow_renderer.hpp"
#include "engine/renderer/shadow/spot_shadow_renderer.hpp"

namespace quarn {

// Precision alone decides the format: Half takes 16-bit normalized depth, anything else 32-bit
// float. The cascaded, spot and point targets below all ask here, so they agree for a given
// precision.
GpuPixelFormat shadow_map_format(ShadowMapPrecision precision) {
    return precision == ShadowMapPrecision::Half ? GpuPixelFormat::D16 : GpuPixelFormat::D32F;
}

namespace {

// Makes a square depth texture and wraps it as the sole attachment, with an empty colour list. A
// failure of either backend call comes back as the error, so callers have one result to test.
GraphicsResult<std::shared_ptr<BackendFrameBuffer>> depth_only_target(GraphicsBackend& backend,
                                                                      std::string_view name,
                                                                      ShadowMapPrecision precision,
                                                                      std::uint32_t edge) {
    auto texture = backend.create_2d_render_target(name, shadow_map_format(precision), edge, edge);
    if (!texture) return std::unexpected(texture.error());
    return backend.create_frame_buffer(FrameAttachment{AttachmentRole::Depth, *texture, 0, CubeFace::PositiveX}, {});
}

// Halves the base edge once per cascade and never goes below 1: size 2048 gives 2048, 1024 and
// 512, while size 1 at cascade 1 shifts to 0 and is raised to 1. The cascade must stay below 64
// for the shift to be defined; the loops here pass 0 to 2.
std::uint32_t cascade_edge(std::uint64_t size, std::size_t cascade) {
    return std::uint32_t(std::max<std::uint64_t>(size >> cascade, 1));
}

}  // namespace

// Unlike the spot and point maps, every cascade gets the full base edge, so cascade_edge is not
// used.
GraphicsResult<CsmRenderer> CsmRenderer::create(GraphicsBackend& backend, std::uint64_t size,
                                                ShadowMapPrecision precision) {
    CsmRenderer renderer;
    renderer.size_ = size;
    renderer.precision_ = precision;
    for (auto& cascade : renderer.cascades_) {
        auto frame_buffer = depth_only_target(backend, "CsmCascadeTexture", precision, std::uint32_t(size));
        // Leaving here discards the renderer, so a caller receives either a complete set of
        // cascades or an error.
        if (!frame_buffer) return std::unexpected(frame_buffer.error());
        cascade.frame_buffer = *frame_buffer;
    }
    return renderer;
}

// Reads nothing from the context and cannot fail; the result is a value-initialized set of
// counters.
GraphicsResult<PassCounters> CsmRenderer::render(const CsmRenderContext&) { return PassCounters{}; }

GraphicsResult<SpotShadowMapRenderer> SpotShadowMapRenderer::create(GraphicsBackend& backend, std::uint64_t size,
                                                                    ShadowMapPrecision precision) {
    SpotShadowMapRenderer renderer;
    renderer.size_ = size;
    renderer.precision_ = precision;
    // The bound of 3 matches the length of the cascades_ array. Size 512 gives depth maps of 512,
    // 256 and 128.
    for (std::size_t i = 0; i < 3; ++i) {
        auto frame_buffer = depth_only_target(backend, "SpotShadowMapCascade", precision, cascade_edge(size, i));
        if (!frame_buffer) return std::unexpected(frame_buffer.error());
        renderer.cascades_[i] = *frame_buffer;
    }
    return renderer;
}

// The parameters are unnamed because none is read, so the result is the same for any light,
// cascade or range.
GraphicsResult<PassCounters> SpotShadowMapRenderer::render(GraphicsBackend&, Graph&, BitMask, float, glm::vec3,
                                                           const glm::mat4&, float, const glm::mat4&,
                                                           GeometryCache&, std::size_t, ShaderCache&,
                                                           TextureCache&, const RendererResources&,
                                                           UniformMemoryAllocator&, DynamicSurfaceCache&,
                                                           ResourceHub&) {
    return PassCounters{};
}

// Each cascade needs two textures: a flat one for depth testing and a cube whose single float
// channel can hold distances above 1.
GraphicsResult<PointShadowMapRenderer> PointShadowMapRenderer::create(GraphicsBackend& backend, std::uint64_t size,
                                                                      ShadowMapPrecision precision) {
    PointShadowMapRenderer renderer;
    renderer.size_ = size;
    renderer.precision_ = precision;
    for (std::size_t i = 0; i < 3; ++i) {
        // One edge serves both textures, so the depth attachment covers a cube face exactly.
        const std::uint32_t edge = cascade_edge(size, i);
        auto depth = backend.create_2d_render_target("PointShadowMapDepthTexture", shadow_map_format(precision),
                                                     edge, edge);
        if (!depth) return std::unexpected(depth.error());
        auto cube = backend.create_texture(TextureSpec{"PointLightShadowCubeMap", TextureShape::cube(edge),
                                                       GpuPixelFormat::R16F, 1, 0, 1000, std::nullopt});
        if (!cube) return std::unexpected(cube.error());
        // An attachment names one face of the cube, and PositiveX is the one attached at creation.
        // The cube goes in as the first colour attachment, where cascade_texture looks for it.
        auto frame_buffer =
            backend.create_frame_buffer(FrameAttachment{AttachmentRole::Depth, *depth, 0, CubeFace::PositiveX},
                                        {FrameAttachment{AttachmentRole::Color, *cube, 0, CubeFace::PositiveX}});
        if (!frame_buffer) return std::unexpected(frame_buffer.error());
        renderer.cascades_[i] = *frame_buffer;
    }
    return renderer;
}

// Neither clears nor attaches a face, so the cubes stay as they were, and the call succeeds with
// empty counters.
GraphicsResult<PassCounters> PointShadowMapRenderer::render(const PointShadowRenderContext&) {
    return PassCounters{};
}

}  // namespace quarn
