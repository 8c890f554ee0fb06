#pragma once
// Prefiltered specular and irradiance cube maps of an environment or a
// reflection probe, for image-based ambient light.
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
    static GraphicsResult<EnvironmentMapSpecularConvolution> create(GraphicsBackend& backend, std::uint32_t size);

    GraphicsResult<PassCounters> render(GraphicsBackend& backend, const std::shared_ptr<BackendTexture>& source,
                                        UniformBufferCache& uniform_buffer_cache,
                                        const RendererResources& renderer_resources);

    const std::shared_ptr<BackendTexture>& cube_map() const;
    std::uint32_t size() const { return size_; }

private:
    std::shared_ptr<BackendFrameBuffer> frame_buffer_;
    std::uint32_t size_ = 0;
};

class EnvironmentMapIrradianceConvolution {
public:
    static GraphicsResult<EnvironmentMapIrradianceConvolution> create(GraphicsBackend& backend);

    GraphicsResult<PassCounters> render(GraphicsBackend& backend, const std::shared_ptr<BackendTexture>& source,
                                        UniformBufferCache& uniform_buffer_cache,
                                        const RendererResources& renderer_resources);

    const std::shared_ptr<BackendTexture>& cube_map() const;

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
