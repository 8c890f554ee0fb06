/*
 * Describes one draw as plain data and leaves the drawing to virtual methods that a back end
 * implements. A caller wraps textures, samplers and buffers in bindings, gathers these in groups,
 * and hands them to a frame buffer with a geometry, a program, a viewport and an element range.
 * Attachments and bindings hold shared pointers, so a resource lives at least as long as a
 * description that names it. Pixels come back either directly from the frame buffer or through a
 * read buffer that is scheduled first and polled afterwards.
 */
#pragma once
// Frame buffers (the window's or made of textures) and what a draw into one
// takes: the resources it binds and the range of elements it draws.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "foundation/graphics/buffer.hpp"
#include "foundation/graphics/geometry_buffer.hpp"
#include "foundation/graphics/gpu_program.hpp"
#include "foundation/graphics/gpu_texture.hpp"
#include "foundation/graphics/graphics_error.hpp"
#include "foundation/shader/draw_state.hpp"

namespace quarn {

enum class AttachmentRole : std::uint32_t { Color, DepthStencil, Depth };
enum class CubeFace : std::uint32_t { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

struct FrameAttachment {
    AttachmentRole role = AttachmentRole::Color;
    std::shared_ptr<BackendTexture> texture;
    std::uint32_t level = 0;
    CubeFace cube_face = CubeFace::PositiveX;
};

// Origin and extent, unlike the corner arrays of blit_to: x 10, y 20, width 100, height 50 covers
// the corners 10, 20, 110, 70.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Rect&) const = default;
};

struct GpuTextureBinding {
    std::shared_ptr<BackendTexture> texture;
    std::shared_ptr<BackendSampler> sampler;
    // The texture unit.
    std::uint32_t binding = 0;
};

struct BufferRange {
    std::size_t offset = 0;
    std::size_t size = 0;
};

struct GpuBufferBinding {
    std::shared_ptr<BackendBuffer> buffer;
    // The binding point.
    std::uint32_t binding = 0;
    // Absent: the whole buffer.
    std::optional<BufferRange> range;
};

// Holds exactly one kind of resource, so a reader must check the variant before using it. A
// default-constructed binding is a texture binding whose two pointers are null.
struct GpuBinding {
    std::variant<GpuTextureBinding, GpuBufferBinding> value;
};

struct GpuBindingGroup {
    std::vector<GpuBinding> bindings;
};

// Counts whole elements, not indices: for triangles, offset 2 and count 4 start at index 6 and
// span 12 indices. All is the first alternative, so a default-constructed range covers the whole
// geometry.
struct DrawRange {
    struct All {};
    struct Segment {
        std::size_t offset = 0;
        std::size_t count = 0;
    };
    std::variant<All, Segment> value;
};

struct DrawCounters {
    std::size_t triangles = 0;
};

enum class ReadTarget : std::uint32_t { Depth, Stencil, Color };

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
};

class BackendFrameBuffer {
public:
    virtual ~BackendFrameBuffer() = default;
    virtual std::span<const FrameAttachment> color_attachments() const = 0;
    virtual const std::optional<FrameAttachment>& depth_attachment() const = 0;
    virtual void set_cubemap_face(std::size_t attachment, CubeFace face, std::uint32_t level) = 0;
    // Corners x0, y0, x1, y1 of each rectangle.
    virtual void blit_to(BackendFrameBuffer& destination, std::array<std::int32_t, 4> source,
                         std::array<std::int32_t, 4> target, bool color, bool depth, bool stencil) = 0;
    // Each value has its own optional, so a caller can name depth alone and pass std::nullopt for
    // color and stencil.
    virtual void clear(Rect viewport, std::optional<Rgba8> color, std::optional<float> depth,
                       std::optional<std::int32_t> stencil) = 0;
    // The optional carries no reason when it is empty, so test it before touching the bytes.
    virtual std::optional<std::vector<std::uint8_t>> read_pixels(ReadTarget target, std::size_t color_index = 0) = 0;
    // The groups are borrowed through a span and must stay alive for the call. A failed draw
    // returns a GraphicsError in place of the counters.
    virtual std::expected<DrawCounters, GraphicsError> draw(BackendGeometryBuffer& geometry, Rect viewport,
                                                            BackendProgram& program, const DrawState& state,
                                                            std::span<const GpuBindingGroup> groups,
                                                            DrawRange range) = 0;
    virtual std::expected<DrawCounters, GraphicsError> draw_instances(std::size_t instances,
                                                                      BackendGeometryBuffer& geometry, Rect viewport,
                                                                      BackendProgram& program, const DrawState& state,
                                                                      std::span<const GpuBindingGroup> groups,
                                                                      DrawRange range) = 0;
};

// Pixels copied from a frame buffer on the GPU and handed out later.
class BackendReadBuffer {
public:
    virtual ~BackendReadBuffer() = default;
    virtual std::expected<void, GraphicsError> schedule_pixels_transfer(BackendFrameBuffer& frame_buffer,
                                                                        std::size_t color_index,
                                                                        std::optional<Rect> rect) = 0;
    virtual bool is_request_running() const = 0;
    // An empty optional means there are no pixels to hand out, which differs from a present but
    // empty vector.
    virtual std::optional<std::vector<std::uint8_t>> try_read() = 0;
};

}  // namespace quarn
