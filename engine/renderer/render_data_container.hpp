#pragma once
// Everything of one view that depends on its size: the G-buffer, ambient
// occlusion, the HDR frame with the depth-stencil it shares with the LDR
// frames, the colour copy the forward pass samples, the final LDR frame, two
// LDR scratch frames, the HDR-to-LDR step and the environment convolutions.
// Kept across frames, made again only when the whole-pixel size changes.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/renderer/convolution.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/hdr_renderer.hpp"
#include "engine/renderer/renderer_statistics.hpp"
#include "engine/renderer/ssao/ssao_renderer.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {

class Node;

struct RenderDataContainer {
    std::optional<EnvironmentMapSpecularConvolution> environment_map_specular_convolution;
    EnvironmentMapIrradianceConvolution environment_map_irradiance_convolution;
    // One slot per probe of the scene's list, grown by the lighting.
    std::vector<std::optional<HdriProbeConvolution>> hdri_probe_convolutions;
    ScreenSpaceAmbientOcclusionRenderer ssao_renderer;
    // Its size is the container's size of record.
    GBuffer gbuffer;
    std::shared_ptr<BackendFrameBuffer> hdr_scene_frame_buffer;
    std::shared_ptr<BackendFrameBuffer> scene_color_copy_frame_buffer;
    std::shared_ptr<BackendFrameBuffer> ldr_scene_frame_buffer;
    std::array<std::shared_ptr<BackendFrameBuffer>, 2> ldr_temp_frame_buffers;
    HighDynamicRangeRenderer hdr_renderer;
    SceneStatistics statistics;
    // The lighting convolves the environment again and clears it.
    bool need_recalculate_convolution = true;

    // Sizes saturate to whole pixels (negative and NaN as 0). A cube target
    // must be square: a cube with width != height stops the program. The
    // first failure is returned and what was made is released.
    static GraphicsResult<RenderDataContainer> create(GraphicsBackend& backend, glm::vec2 size, bool cube);

    const std::shared_ptr<BackendTexture>& hdr_scene_frame_texture() const;
    const std::shared_ptr<BackendTexture>& scene_color_copy_texture() const;
    const std::shared_ptr<BackendTexture>& ldr_scene_frame_texture() const;
    // index 0 or 1.
    const std::shared_ptr<BackendTexture>& ldr_temp_frame_texture(std::size_t index) const;
};

// Builds a new container in place of the old one when the whole-pixel size
// differs from the G-buffer's, logging why; a failure keeps the old one.
// The kind (rectangle or cube) alone never makes a new one. `owner` is the
// scene handle, for the log line.
GraphicsResult<void> recreate_render_data_if_needed(GraphicsBackend& backend, RenderDataContainer& container,
                                                    glm::vec2 size, bool cube, std::string_view owner);

// What the renderer keeps of one scene it has drawn.
struct SceneRenderData {
    // Shared by every observer without a target of its own, each in its own
    // viewport; its LDR frame is the scene's image.
    RenderDataContainer scene_data;
    // Observers with a target of their own: cameras drawing into a texture
    // and reflection-probe faces (the six faces share one).
    std::unordered_map<PoolHandle<Node>, RenderDataContainer> observer_data;
};

}  // namespace quarn
