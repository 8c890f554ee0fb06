#pragma once
// Coloured line segments over a finished view: a scene's debug drawing, or
// screen-space lines over the back buffer.
#include <memory>
#include <span>

#include <glm/mat4x4.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/scene/debug_drawing.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class UniformBufferCache;
struct RendererResources;

class DebugRenderer {
public:
    static GraphicsResult<DebugRenderer> create(GraphicsBackend& backend);

    void set_lines(std::span<const Line> lines);
    // One draw call, also with no lines.
    GraphicsResult<PassCounters> render(GraphicsBackend& backend, UniformBufferCache& uniform_buffer_cache,
                                        Rect viewport, const std::shared_ptr<BackendFrameBuffer>& target,
                                        const glm::mat4& view_projection,
                                        const RendererResources& renderer_resources);
};

}  // namespace quarn
