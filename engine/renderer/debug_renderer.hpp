#pragma once
// Coloured line segments over a finished view: a scene's debug drawing, or
// screen-space lines over the back buffer.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/scene/debug_drawing.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class UniformBufferCache;
struct RendererResources;

// 16 bytes packed, as the vertex stream reads it.
struct DebugVertex {
    glm::vec3 position{0.0f};
    Color color;
};
static_assert(sizeof(DebugVertex) == 16);

class DebugRenderer {
public:
    // "DebugGeometryBuffer", empty.
    static GraphicsResult<DebugRenderer> create(GraphicsBackend& backend);

    // Replaces the lines every later render draws; the lists keep their
    // storage, so no more lines than before allocate nothing.
    void set_lines(std::span<const Line> lines);
    // One draw call, also with no lines. Depth-tested against the target,
    // never writing depth.
    GraphicsResult<PassCounters> render(GraphicsBackend& backend, UniformBufferCache& uniform_buffer_cache,
                                        Rect viewport, const std::shared_ptr<BackendFrameBuffer>& target,
                                        const glm::mat4& view_projection,
                                        const RendererResources& renderer_resources);

private:
    std::shared_ptr<BackendGeometryBuffer> geometry_;
    std::vector<DebugVertex> vertices_;
    std::vector<LineIndices> lines_;
};

}  // namespace quarn
