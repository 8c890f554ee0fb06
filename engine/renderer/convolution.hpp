#pragma once
// Prefiltered specular and irradiance cube maps of an environment or a
// reflection probe, for image-based ambient light. Both are 8-bit: source
// radiance above 1 is clipped when stored.
#include <cstdint>
#include <memory>

#include "engine/renderer/bundle_draw.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

class UniformBufferCache;
struct RendererResources;

class EnvironmentMapSpecularConvolution {
public:
    // floor(log2(size)) + 1 levels, level 0 of the source's side.
    static GraphicsResult<EnvironmentMapSpecularConvolution> create(GraphicsBackend& backend, std::uint32_t size);

    // Every level, roughness rising from 0 at level 0 to 1 at the last; six
    // draws a level. An error stops at once, leaving later faces as they were.
    GraphicsResult<PassCounters> render(GraphicsBackend& backend, const std::shared_ptr<BackendTexture>& source,
                                        UniformBufferCache& uniform_buffer_cache,
                                        const RendererResources& renderer_resources);

    const std::shared_ptr<BackendTexture>& cube_map() const;
    std::uint32_t size() const { return size_; }
    std::uint32_t mip_count() const { return mip_count_; }

    // Roughness of one level; a single-level map has only roughness 0.
    static float level_roughness(std::uint32_t level, std::uint32_t mip_count);

private:
    std::shared_ptr<BackendFrameBuffer> frame_buffer_;
    std::uint32_t mip_count_ = 1;
    std::uint32_t size_ = 0;
};

class EnvironmentMapIrradianceConvolution {
public:
    static constexpr std::uint32_t kSize = 32;

    static GraphicsResult<EnvironmentMapIrradianceConvolution> create(GraphicsBackend& backend);

    // Six draws into the one level.
    GraphicsResult<PassCounters> render(GraphicsBackend& backend, const std::shared_ptr<BackendTexture>& source,
                                        UniformBufferCache& uniform_buffer_cache,
                                        const RendererResources& renderer_resources);

    const std::shared_ptr<BackendTexture>& cube_map() const;
    std::uint32_t size() const { return kSize; }

private:
    std::shared_ptr<BackendFrameBuffer> frame_buffer_;
};

// A reflection probe's two convolutions and the texture they were made from.
struct HdriProbeConvolution {
    EnvironmentMapSpecularConvolution specular;
    EnvironmentMapIrradianceConvolution irradiance;
    Uuid source_uuid;
};

}  // namespace quarn
