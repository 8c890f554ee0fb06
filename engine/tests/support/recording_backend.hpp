/*
 * Gives tests a `GraphicsBackend` whose resources are in-memory fakes with public fields to
 * inspect. The create functions hand out the fakes, and those that record calls hold a raw pointer
 * back, so the back end must be alive whenever such a method runs. Recorded lines and scripted
 * failures both go through `note`. A test typically scripts failures and answers, runs the
 * renderer, then reads `calls`, `draws` and the fields of the fakes.
 */
#pragma once
// A graphics back end for renderer tests that records what the renderer
// asks of it. Every operation appends one line to `calls` ("create_texture
// WhiteDummy Rectangle 1x1 RGBA8", "draw Blit_Primary ..."); draws are also
// kept whole, with their program, state and bindings, and buffers keep the
// bytes written to them. Queries and read-backs answer what the test
// scripts; any operation can be made to fail on its n-th call.
//
// Capabilities default to a uniform block of at most 16,384 bytes and an
// offset alignment of 256.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/graphics/backend.hpp"

namespace quarn::test {

// The fakes below need just a pointer to this type. It is incomplete until its definition further
// down, so methods that use the pointer are defined in the source file and the inline ones read
// their own fields.
class RecordingBackend;

// Stands for a texture by its latest spec; `set_data` rewrites that spec in place. The upload
// counter covers `set_data` alone, so a texture created with contents starts at 0.
class FakeTexture final : public BackendTexture {
public:
    // Inside the initializer's parentheses `spec` is the parameter, not the member of the same
    // name.
    FakeTexture(RecordingBackend& backend, TextureSpec spec) : backend_(&backend), spec(std::move(spec)) {}
    std::expected<void, GraphicsError> set_data(TextureShape shape, GpuPixelFormat pixel_kind, std::uint32_t mip_count,
                                                std::optional<std::vector<std::uint8_t>> data) override;
    TextureShape kind() const override { return spec.shape; }
    GpuPixelFormat pixel_kind() const override { return spec.pixel_kind; }

    RecordingBackend* backend_;
    TextureSpec spec;
    std::size_t uploads = 0;
};

// Has no pointer to the back end because it records nothing after its creation. Two samplers with
// equal specs still differ in their serial, which is what draw lines print.
class FakeSampler final : public BackendSampler {
public:
    explicit FakeSampler(SamplerSpec spec, std::size_t serial) : spec(spec), serial(serial) {}
    SamplerSpec spec;
    // Creation order among the back end's samplers, from 0.
    std::size_t serial;
};

// Holds the bytes written so far apart from the declared size. `bytes` starts empty, even when the
// spec asks for a size.
class FakeBuffer final : public BackendBuffer {
public:
    FakeBuffer(RecordingBackend& backend, BufferSpec spec) : backend_(&backend), spec(std::move(spec)) {}
    BufferUsageHint usage() const override { return spec.usage; }
    BufferRole kind() const override { return spec.kind; }
    // The larger of declared and written size: a buffer declared with 64 bytes reports 64 after a
    // write of 16, and 100 after a write of 100.
    std::size_t size() const override { return std::max(spec.size, bytes.size()); }
    std::expected<void, GraphicsError> write_data(std::span<const std::uint8_t> data) override;
    std::expected<void, GraphicsError> read_data(std::span<std::uint8_t> destination) override;

    RecordingBackend* backend_;
    BufferSpec spec;
    std::vector<std::uint8_t> bytes;
    // Counts successful writes, including empty ones.
    std::size_t writes = 0;
};

// Keeps the whole spec and edits it in place, so a test can read the current vertex bytes and
// elements from `spec`. A recorded draw holds just the name of its geometry, so the contents have
// to be inspected through this object.
class FakeGeometry final : public BackendGeometryBuffer {
public:
    FakeGeometry(RecordingBackend& backend, GeometrySpec spec) : backend_(&backend), spec(std::move(spec)) {}
    void set_buffer_data(std::size_t buffer, std::span<const std::uint8_t> data) override;
    std::size_t element_count() const override { return spec.elements.element_count(); }
    void set_triangles(std::span<const TriangleIndices> triangles) override;
    void set_lines(std::span<const LineIndices> lines) override;
    void set_points(std::span<const std::uint32_t> points) override;

    RecordingBackend* backend_;
    GeometrySpec spec;
};

// Counts itself in a counter shared with the back end. Sharing ownership of the counter, rather
// than pointing at the back end, lets a program be destroyed after the back end is gone.
class FakeProgram final : public BackendProgram {
public:
    FakeProgram(std::shared_ptr<std::size_t> live, std::string name, std::vector<ShaderResourceSpec> resources)
        : name(std::move(name)), resources(std::move(resources)), live_(std::move(live)) {
        // Goes through the member because the parameter `live` was moved from and is null by now.
        ++*live_;
    }
    ~FakeProgram() override { --*live_; }
    std::string name;
    std::vector<ShaderResourceSpec> resources;

private:
    std::shared_ptr<std::size_t> live_;
};

// One draw as the frame buffer received it; bindings keep their resources.
struct RecordedDraw {
    // Names are copied, so they stay readable after the program and the geometry are released; "?"
    // marks an object that is not a fake.
    std::string program;
    std::string geometry;
    Rect viewport;
    DrawState state;
    // The groups flattened in the order given. The lookups below return the first match, so if two
    // groups use the same binding number, the earlier one is reported.
    std::vector<GpuBinding> bindings;
    // 0 for a plain draw.
    std::size_t instances = 0;
    DrawRange range;

    // The buffer bound at a uniform binding point, or null.
    const FakeBuffer* uniform_buffer(std::uint32_t binding) const;
    // The texture and sampler bound at a unit, or nulls.
    const FakeTexture* texture(std::uint32_t unit) const;
    const FakeSampler* sampler(std::uint32_t unit) const;
};

// Turns its operations into lines that carry its name; the attachments are kept for the renderer
// to ask about and are not drawn into. Drawing leaves the textures' contents unchanged.
class FakeFrameBuffer final : public BackendFrameBuffer {
public:
    FakeFrameBuffer(RecordingBackend& backend, std::string name, std::optional<FrameAttachment> depth,
                    std::vector<FrameAttachment> colors)
        : backend_(&backend), name(std::move(name)), depth_(std::move(depth)), colors_(std::move(colors)) {}
    // The span views the vector inside this object and must not be used after the frame buffer is
    // gone.
    std::span<const FrameAttachment> color_attachments() const override { return colors_; }
    const std::optional<FrameAttachment>& depth_attachment() const override { return depth_; }
    void set_cubemap_face(std::size_t attachment, CubeFace face, std::uint32_t level) override;
    void blit_to(BackendFrameBuffer& destination, std::array<std::int32_t, 4> source, std::array<std::int32_t, 4> target,
                 bool color, bool depth, bool stencil) override;
    void clear(Rect viewport, std::optional<Rgba8> color, std::optional<float> depth,
               std::optional<std::int32_t> stencil) override;
    std::optional<std::vector<std::uint8_t>> read_pixels(ReadTarget target, std::size_t color_index) override;
    std::expected<DrawCounters, GraphicsError> draw(BackendGeometryBuffer& geometry, Rect viewport,
                                                    BackendProgram& program, const DrawState& state,
                                                    std::span<const GpuBindingGroup> groups, DrawRange range) override;
    std::expected<DrawCounters, GraphicsError> draw_instances(std::size_t instances, BackendGeometryBuffer& geometry,
                                                              Rect viewport, BackendProgram& program,
                                                              const DrawState& state,
                                                              std::span<const GpuBindingGroup> groups,
                                                              DrawRange range) override;

    RecordingBackend* backend_;
    std::string name;

private:
    std::optional<FrameAttachment> depth_;
    std::vector<FrameAttachment> colors_;
};

// Has no result of its own: it holds whether it was begun and takes answers from the back end's
// queue, which is shared between queries.
class FakeQuery final : public BackendQuery {
public:
    explicit FakeQuery(RecordingBackend& backend) : backend_(&backend) {}
    std::string debug_text() const override { return "FakeQuery"; }
    void begin(QueryMode mode) override;
    void end() override;
    // Stays true after `end`, since `begin` sets the flag and nothing resets it.
    bool is_started() const override { return started_; }
    std::optional<QueryOutcome> try_get_result() override;

private:
    RecordingBackend* backend_;
    bool started_ = false;
};

// Models one pending request at a time. `schedule_pixels_transfer` starts it and a `try_read` that
// delivers bytes finishes it; the requested rectangle has no effect on the answer.
class FakeReadBuffer final : public BackendReadBuffer {
public:
    explicit FakeReadBuffer(RecordingBackend& backend) : backend_(&backend) {}
    std::expected<void, GraphicsError> schedule_pixels_transfer(BackendFrameBuffer& frame_buffer,
                                                                std::size_t color_index,
                                                                std::optional<Rect> rect) override;
    bool is_request_running() const override { return running_; }
    std::optional<std::vector<std::uint8_t>> try_read() override;

private:
    RecordingBackend* backend_;
    bool running_ = false;
};

class RecordingBackend final : public GraphicsBackend, public std::enable_shared_from_this<RecordingBackend> {
public:
    // The back end must be owned by a shared_ptr, because `weak` and `begin_scope` use
    // shared_from_this, which throws std::bad_weak_ptr for an object on the stack.
    static std::shared_ptr<RecordingBackend> make() { return std::make_shared<RecordingBackend>(); }

    // The operation's n-th call from now (1 = the next) fails with the text.
    void fail(std::string_view operation, std::size_t nth = 1, std::string text = "scripted failure");
    // Calls of one operation ("create_program", "draw", ...) so far.
    std::size_t count(std::string_view operation) const;
    // Lines of `calls` that begin with the prefix.
    std::vector<std::string> calls_starting(std::string_view prefix) const;

    // Open to change, so a test can set other limits before the renderer asks for them.
    BackendCapabilities caps{16384, 256, 16.0f};
    // Clearing this list between phases of a test does not reset `count` or the pending failures,
    // which rest on a separate tally.
    std::vector<std::string> calls;
    // Told of every call as it is recorded (to interleave it with other
    // records of a test).
    std::function<void(const std::string&)> on_call;
    // Successful draws in call order; failed ones appear in `calls` alone.
    std::vector<RecordedDraw> draws;
    // Programs made and not yet released.
    std::size_t live_programs() const { return *live_programs_; }
    // Answers of queries, in the order their results are asked for.
    std::deque<QueryOutcome> query_results;
    // Answers of read_pixels and of asynchronous read-backs, in order.
    std::deque<std::vector<std::uint8_t>> pixel_reads;

    // GraphicsBackend
    std::shared_ptr<BackendFrameBuffer> back_buffer() override;
    GraphicsResult<std::shared_ptr<BackendFrameBuffer>> create_frame_buffer(
        std::optional<FrameAttachment> depth_attachment, std::vector<FrameAttachment> color_attachments) override;
    GraphicsResult<std::shared_ptr<BackendTexture>> create_texture(TextureSpec spec) override;
    GraphicsResult<std::shared_ptr<BackendSampler>> create_sampler(SamplerSpec spec) override;
    GraphicsResult<std::shared_ptr<BackendShader>> create_shader(std::string name, ShaderStage stage,
                                                                 std::string source,
                                                                 std::vector<ShaderResourceSpec> resources,
                                                                 std::int64_t line_offset) override;
    GraphicsResult<std::shared_ptr<BackendProgram>> create_program(std::string_view name,
                                                                   std::string_view vertex_source,
                                                                   std::int64_t vertex_line_offset,
                                                                   std::string_view fragment_source,
                                                                   std::int64_t fragment_line_offset,
                                                                   std::span<const ShaderResourceSpec> resources) override;
    GraphicsResult<std::shared_ptr<BackendProgram>> create_program_from_shaders(
        std::string_view name, const std::shared_ptr<BackendShader>& vertex_shader,
        const std::shared_ptr<BackendShader>& fragment_shader, std::span<const ShaderResourceSpec> resources) override;
    GraphicsResult<std::shared_ptr<BackendBuffer>> create_buffer(BufferSpec spec) override;
    GraphicsResult<std::shared_ptr<BackendGeometryBuffer>> create_geometry_buffer(GeometrySpec spec) override;
    GraphicsResult<std::shared_ptr<BackendReadBuffer>> create_async_read_buffer(std::string_view name,
                                                                               std::size_t pixel_size,
                                                                               std::size_t pixel_count) override;
    GraphicsResult<std::shared_ptr<BackendQuery>> create_query() override;
    // The temporary shared_ptr becomes a weak one, so the caller gains no ownership.
    std::weak_ptr<GraphicsBackend> weak() override { return shared_from_this(); }
    void flush() override { note("flush"); }
    void finish() override { note("finish"); }
    void invalidate_resource_bindings_cache() override { note("invalidate_resource_bindings_cache"); }
    // Returns a default value and leaves no line, as `memory_usage` does, so polling statistics
    // does not disturb the recorded sequence.
    BackendPipelineStats pipeline_statistics() const override { return {}; }
    GraphicsResult<void> swap_buffers() override;
    void set_frame_size(std::uint32_t width, std::uint32_t height) override;
    BackendCapabilities capabilities() const override { return caps; }
    void set_polygon_fill_mode(PolygonFace face, PolygonFillMode mode) override;
    void generate_mipmap(const std::shared_ptr<BackendTexture>& texture) override;
    BackendMemoryUsage memory_usage() const override { return {}; }
    void push_debug_group(std::string_view name) override;
    void pop_debug_group() override { note("pop_debug_group"); }
    DebugScope begin_scope(std::string_view name) override;

    // Records the line; an error when this call was scripted to fail.
    std::optional<GraphicsError> note(std::string line);

private:
    // `at_call` is an absolute call number of its operation, counted from 1, and is compared for
    // equality. An entry whose number has passed is not matched again.
    struct Failure {
        std::size_t at_call;
        std::string text;
    };
    // The transparent comparator allows lookups by string_view without building a string.
    std::map<std::string, std::size_t, std::less<>> counts_;
    // A multimap, since one operation can have several failures waiting, for example its first and
    // third calls.
    std::multimap<std::string, Failure, std::less<>> failures_;
    // Owned here and pointing back with a raw pointer, so the two do not keep each other alive.
    std::shared_ptr<FakeFrameBuffer> back_buffer_;
    std::size_t samplers_ = 0;
    // Allocated together with the back end so that it is non-null before the first program
    // increments it; each program then holds a share.
    std::shared_ptr<std::size_t> live_programs_ = std::make_shared<std::size_t>(0);
};

// "Rectangle 16x8", "Cube 4", ...
std::string describe(const TextureShape& shape);
// "RGBA8", "RG16F", ...
std::string_view describe(GpuPixelFormat format);

}  // namespace quarn::test
