/*
 * Declares the abstract graphics server, the plain records it reports and the scope object that
 * ends a debug group. The renderer asks a GraphicsBackend for resources described by spec objects
 * and receives shared handles, wrapped in GraphicsResult where creation can fail. A backend is
 * itself meant to be held by shared_ptr, since weak and DebugScope refer to it through weak
 * pointers that do not keep it alive. The render target helpers are non-virtual and build on
 * create_texture, so an implementation gets them for free.
 */
#pragma once
// The graphics-server interface: everything the renderer does on the GPU
// goes through it and the resource handles it hands out. Main thread only;
// handles are single-thread shared objects.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/graphics/buffer.hpp"
#include "foundation/graphics/frame_buffer.hpp"
#include "foundation/graphics/geometry_buffer.hpp"
#include "foundation/graphics/gpu_program.hpp"
#include "foundation/graphics/gpu_texture.hpp"
#include "foundation/graphics/graphics_error.hpp"
#include "foundation/graphics/query.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn {

// Limits of the server as numbers; the zeros are only defaults until a backend fills them in.
struct BackendCapabilities {
    std::uint64_t max_uniform_block_size = 0;
    std::uint64_t uniform_buffer_offset_alignment = 0;
    float max_lod_bias = 0.0f;

    std::string debug_text() const;
    // Compares the float exactly, without a tolerance.
    bool operator==(const BackendCapabilities&) const = default;
};

// Textures and buffers are totalled apart, so a sum has to be formed by the caller.
struct BackendMemoryUsage {
    std::uint64_t textures = 0;
    std::uint64_t buffers = 0;
    bool operator==(const BackendMemoryUsage&) const = default;
};

// State changes actually issued since the last reset.
struct BackendPipelineStats {
    // The counters run on between resets, so the cost of one pass is a difference: 40 before and
    // 55 after means 15 changes, provided no reset fell between.
    std::uint64_t texture_binding_changes = 0;
    std::uint64_t spare_binding_changes = 0;
    std::uint64_t vao_binding_changes = 0;
    std::uint64_t blend_state_changes = 0;
    std::uint64_t framebuffer_binding_changes = 0;
    std::uint64_t program_binding_changes = 0;
    bool operator==(const BackendPipelineStats&) const = default;
};

enum class PolygonFace : std::uint32_t { Front, Back, FrontAndBack };
enum class PolygonFillMode : std::uint32_t { Point, Line, Fill };

// Declared early because DebugScope needs only a weak pointer to it; the call that needs the full
// class is in the source file.
class GraphicsBackend;

// Closes the debug group its backend opened, if the backend still lives.
class DebugScope {
public:
    // Holds no backend, so destroying it pops nothing; useful as a variable to be assigned later.
    DebugScope() = default;
    // Opens nothing itself: the group must already have been pushed on this backend, because the
    // destructor will pop one.
    explicit DebugScope(std::weak_ptr<GraphicsBackend> backend) : backend_(std::move(backend)) {}
    // Moving empties the source's weak pointer, so only the new owner pops. Declaring the moves
    // also rules out copies, which would pop the same group twice.
    DebugScope(DebugScope&&) noexcept = default;
    DebugScope& operator=(DebugScope&&) noexcept;
    ~DebugScope();

private:
    // Shared by the destructor and move assignment; does nothing on an empty scope.
    void close();
    std::weak_ptr<GraphicsBackend> backend_;
};

// Holds either the value or a GraphicsError, so callers must test it before using the value.
template <class T>
using GraphicsResult = std::expected<T, GraphicsError>;

class GraphicsBackend {
public:
    virtual ~GraphicsBackend() = default;

    // Resource constructors.
    virtual std::shared_ptr<BackendFrameBuffer> back_buffer() = 0;
    // The depth attachment is optional and the colour attachments are a list, so a depth-only
    // frame buffer can be described by an empty list.
    virtual GraphicsResult<std::shared_ptr<BackendFrameBuffer>> create_frame_buffer(
        std::optional<FrameAttachment> depth_attachment, std::vector<FrameAttachment> color_attachments) = 0;
    // Specs are taken by value; a caller that no longer needs one can move it in and spare copying
    // its contents.
    virtual GraphicsResult<std::shared_ptr<BackendTexture>> create_texture(TextureSpec spec) = 0;
    virtual GraphicsResult<std::shared_ptr<BackendSampler>> create_sampler(SamplerSpec spec) = 0;
    virtual GraphicsResult<std::shared_ptr<BackendShader>> create_shader(std::string name, ShaderStage stage,
                                                                         std::string source,
                                                                         std::vector<ShaderResourceSpec> resources,
                                                                         std::int64_t line_offset) = 0;
    // Takes both stages as source text with a line offset for each, and one resource list for the
    // whole program.
    virtual GraphicsResult<std::shared_ptr<BackendProgram>> create_program(
        std::string_view name, std::string_view vertex_source, std::int64_t vertex_line_offset,
        std::string_view fragment_source, std::int64_t fragment_line_offset,
        std::span<const ShaderResourceSpec> resources) = 0;
    // Takes shader objects made beforehand, so one vertex shader can be passed for several
    // programs.
    virtual GraphicsResult<std::shared_ptr<BackendProgram>> create_program_from_shaders(
        std::string_view name, const std::shared_ptr<BackendShader>& vertex_shader,
        const std::shared_ptr<BackendShader>& fragment_shader, std::span<const ShaderResourceSpec> resources) = 0;
    virtual GraphicsResult<std::shared_ptr<BackendBuffer>> create_buffer(BufferSpec spec) = 0;
    virtual GraphicsResult<std::shared_ptr<BackendGeometryBuffer>> create_geometry_buffer(GeometrySpec spec) = 0;
    // Sized in pixels, not bytes: the two sizes multiply, so 4 bytes per pixel and 100 pixels
    // describe 400 bytes.
    virtual GraphicsResult<std::shared_ptr<BackendReadBuffer>> create_async_read_buffer(std::string_view name,
                                                                                       std::size_t pixel_size,
                                                                                       std::size_t pixel_count) = 0;
    virtual GraphicsResult<std::shared_ptr<BackendQuery>> create_query() = 0;

    // Server operations.
    virtual std::weak_ptr<GraphicsBackend> weak() = 0;
    virtual void flush() = 0;
    virtual void finish() = 0;
    virtual void invalidate_resource_bindings_cache() = 0;
    virtual BackendPipelineStats pipeline_statistics() const = 0;
    // Carries no value, but the result can still hold an error and should be checked.
    virtual GraphicsResult<void> swap_buffers() = 0;
    virtual void set_frame_size(std::uint32_t width, std::uint32_t height) = 0;
    // Returned by value, so the caller has its own copy to keep.
    virtual BackendCapabilities capabilities() const = 0;
    virtual void set_polygon_fill_mode(PolygonFace face, PolygonFillMode mode) = 0;
    virtual void generate_mipmap(const std::shared_ptr<BackendTexture>& texture) = 0;
    virtual BackendMemoryUsage memory_usage() const = 0;
    virtual void push_debug_group(std::string_view name) = 0;
    // Takes no name: a pop ends the innermost open group, so groups must close in the reverse
    // order of opening.
    virtual void pop_debug_group() = 0;
    // Keep the returned scope in a named variable; a discarded one is destroyed at the end of the
    // statement and closes its group before the work it should enclose.
    virtual DebugScope begin_scope(std::string_view name) = 0;

    // A rectangle texture with one level and no data.
    GraphicsResult<std::shared_ptr<BackendTexture>> create_2d_render_target(std::string_view name,
                                                                           GpuPixelFormat pixel_kind,
                                                                           std::uint32_t width,
                                                                           std::uint32_t height);
    // The cube counterpart of the helper above, with a single edge length instead of width and
    // height.
    GraphicsResult<std::shared_ptr<BackendTexture>> create_cube_render_target(std::string_view name,
                                                                             GpuPixelFormat pixel_kind,
                                                                             std::uint32_t size);
};

}  // namespace quarn
