#pragma once
// The OpenGL graphics server: the only implementation of GraphicsBackend.
// It owns the context, the table of GL entry points and the state cache;
// every GPU object it makes holds a weak reference back to it, so dropping
// the last strong handle ends the context even while objects remain.
// Main thread only.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "foundation/graphics/backend.hpp"
#include "foundation/graphics/window.hpp"
#include "graphics_gl/borrow_cell.hpp"
#include "graphics_gl/gl_functions.hpp"
#include "graphics_gl/state_cache.hpp"

namespace quarn {
class ScopeTimer;
}

namespace quarn_gl {

using quarn::GraphicsError;
template <class T>
using GraphicsResult = quarn::GraphicsResult<T>;

struct GlVersion {
    int major = 0;
    int minor = 0;
    bool es = false;
};

// "4.5 (Core Profile) Mesa 22.3.6" or "OpenGL ES 3.2 Mesa ..."; none when
// the text has no version number.
std::optional<GlVersion> parse_gl_version(std::string_view text);

// What the server knows of its context.
struct GlInfo {
    GlFunctions fn;
    GlVersion version;
    std::unordered_set<std::string> extensions;
    // GL_RENDERER's text.
    std::string renderer{};

    bool has_extension(std::string_view name) const { return extensions.contains(std::string(name)); }
    // GL_KHR_debug, or a core version that has debug output.
    bool supports_debug() const;
    // Mesa's CPU rasterizers, whose anisotropic filter is unbounded.
    bool software_rasterizer() const;
};

// The stop texts of a refused swap interval, one per mode.
struct VsyncStopTexts {
    const char* adaptive_fallback;
    const char* on;
    const char* off;
};
// Creation's texts.
extern const VsyncStopTexts kCreationVsyncTexts;

// GL_TEXTURE_MAX_LEVEL for a generated mip chain: the number of levels,
// floor(log2(largest dimension)) + 1 in 32-bit floats, saturated (0 for a
// zero dimension).
std::int32_t mipmap_max_level(const quarn::TextureShape& shape);

// Applies a vsync mode (0 off, 1 on, 2 adaptive, anything else off) through
// the driver's swap-interval call, which answers its refusal's text.
// Adaptive (-1) refused falls back to 1 without a word; any other refusal
// is a warning with the mode's text, ": " and the refusal, and the driver's
// interval stays.
void apply_vsync(std::uint8_t mode, const VsyncStopTexts& texts,
                 const std::function<std::expected<void, std::string>(int)>& set_interval);
// The same rules, with a refusal handed back (the mode's text, ": " and the
// driver's) instead of logged.
std::expected<void, std::string> try_apply_vsync(
    std::uint8_t mode, const VsyncStopTexts& texts,
    const std::function<std::expected<void, std::string>(int)>& set_interval);

class GlGraphicsServer final : public quarn::GraphicsBackend {
public:
    using Created = std::pair<std::unique_ptr<quarn::Window>, std::shared_ptr<quarn::GraphicsBackend>>;

    // Opens the window with its context (OpenGL 3.3 core, else OpenGL ES
    // 3.0), applies the vsync mode and sets the initial GL state.
    static std::expected<Created, GraphicsError> new_(std::uint8_t vsync, std::optional<std::uint8_t> msaa_sample_count,
                                                      quarn::ActiveEventLoop& window_target,
                                                      quarn::WindowAttributes window_attributes, bool named_objects);
    // As new_, trying the given context kinds in order.
    static std::expected<Created, GraphicsError> create(std::uint8_t vsync, std::optional<std::uint8_t> msaa_sample_count,
                                                        quarn::WindowAttributes window_attributes, bool named_objects,
                                                        std::span<const GlKind> kinds);
    // A server over a given table and no window, for tests and benchmarks;
    // the table's GetString must answer GL_VERSION.
    static std::shared_ptr<GlGraphicsServer> with_functions(GlFunctions functions, GlKind kind, bool named_objects);

    ~GlGraphicsServer() override;

    // Makes this server's context current on the calling thread (for a
    // thread that holds more than one).
    void make_current();
    // Changes the swap interval while running, with the creation rules.
    void set_vsync(std::uint8_t mode);
    // As set_vsync, with creation's texts, a refusal handed back; a server
    // without a window accepts every mode.
    std::expected<void, std::string> try_set_vsync(std::uint8_t mode);

    // Binds a texture (0: none) to a unit's target through the cache.
    void set_texture(std::uint32_t unit, gl::Enum target, gl::Uint texture);
    // The state cache over this server's table; the caller holds the
    // borrowed state for as long as it uses it.
    StateCache cache(InnerState& state) const { return StateCache(state, gl.fn); }
    std::weak_ptr<GlGraphicsServer> self() const { return this_; }

    GlInfo gl;
    BorrowCell<InnerState> inner_state;
    BorrowCell<quarn::BackendMemoryUsage> memory;
    bool named_objects = false;
    // Timing mode of the debug scopes: when set, every scope boundary waits
    // for the GPU (glFinish) and is reported to the timer. Off by default.
    quarn::ScopeTimer* scope_timer = nullptr;

    // Labels a GPU object when names are asked for and the context can.
    void label(gl::Enum identifier, gl::Uint name, std::string_view text) const;

    // GraphicsBackend.
    std::shared_ptr<quarn::BackendFrameBuffer> back_buffer() override;
    GraphicsResult<std::shared_ptr<quarn::BackendFrameBuffer>> create_frame_buffer(
        std::optional<quarn::FrameAttachment> depth_attachment,
        std::vector<quarn::FrameAttachment> color_attachments) override;
    GraphicsResult<std::shared_ptr<quarn::BackendTexture>> create_texture(quarn::TextureSpec spec) override;
    GraphicsResult<std::shared_ptr<quarn::BackendSampler>> create_sampler(quarn::SamplerSpec spec) override;
    GraphicsResult<std::shared_ptr<quarn::BackendShader>> create_shader(std::string name, quarn::ShaderStage stage,
                                                                        std::string source,
                                                                        std::vector<quarn::ShaderResourceSpec> resources,
                                                                        std::int64_t line_offset) override;
    GraphicsResult<std::shared_ptr<quarn::BackendProgram>> create_program(
        std::string_view name, std::string_view vertex_source, std::int64_t vertex_line_offset,
        std::string_view fragment_source, std::int64_t fragment_line_offset,
        std::span<const quarn::ShaderResourceSpec> resources) override;
    GraphicsResult<std::shared_ptr<quarn::BackendProgram>> create_program_from_shaders(
        std::string_view name, const std::shared_ptr<quarn::BackendShader>& vertex_shader,
        const std::shared_ptr<quarn::BackendShader>& fragment_shader,
        std::span<const quarn::ShaderResourceSpec> resources) override;
    GraphicsResult<std::shared_ptr<quarn::BackendBuffer>> create_buffer(quarn::BufferSpec spec) override;
    GraphicsResult<std::shared_ptr<quarn::BackendGeometryBuffer>> create_geometry_buffer(
        quarn::GeometrySpec spec) override;
    GraphicsResult<std::shared_ptr<quarn::BackendReadBuffer>> create_async_read_buffer(std::string_view name,
                                                                                      std::size_t pixel_size,
                                                                                      std::size_t pixel_count) override;
    GraphicsResult<std::shared_ptr<quarn::BackendQuery>> create_query() override;

    std::weak_ptr<quarn::GraphicsBackend> weak() override;
    void flush() override;
    void finish() override;
    void invalidate_resource_bindings_cache() override;
    quarn::BackendPipelineStats pipeline_statistics() const override;
    GraphicsResult<void> swap_buffers() override;
    void set_frame_size(std::uint32_t width, std::uint32_t height) override;
    quarn::BackendCapabilities capabilities() const override;
    void set_polygon_fill_mode(quarn::PolygonFace face, quarn::PolygonFillMode mode) override;
    void generate_mipmap(const std::shared_ptr<quarn::BackendTexture>& texture) override;
    quarn::BackendMemoryUsage memory_usage() const override;
    void push_debug_group(std::string_view name) override;
    void pop_debug_group() override;
    quarn::DebugScope begin_scope(std::string_view name) override;

private:
    GlGraphicsServer(GlFunctions functions, GlKind kind, GlSurfacePtr surface, bool named_objects);
    // Creation steps from reading the version on: version, extensions and
    // their log line, depth function, seamless cube maps, the self
    // reference.
    static std::shared_ptr<GlGraphicsServer> finish_creation(GlFunctions functions, GlKind kind, GlSurfacePtr surface,
                                                             bool named_objects);

    std::weak_ptr<GlGraphicsServer> this_;
};

}  // namespace quarn_gl
