/*
 * Implements the graphics interface with stubs that keep no state, drop their arguments and answer
 * with constants. The backend class hands out the small Null objects, and code under test can then
 * upload, draw and query through them as with a real device. Separate shaders, read buffers and
 * queries are the exception and come back as errors. Draw calls return a counter taken from the
 * geometry stub, so statistics built on them are nonzero but do not reflect the real meshes.
 */
#pragma once
// A graphics back end that does nothing and fails nothing: every creation
// returns an inert object. For benchmarks that must not measure a fake's
// own bookkeeping, and as the base of narrower fakes.
#include <memory>

#include "foundation/graphics/backend.hpp"

namespace quarn::test {

struct NullProgram final : BackendProgram {};
// Reports a 1x1 RGBA8 rectangle whatever it was created with or given later, so code must not rely
// on reading back the size or format it asked for.
struct NullTexture final : BackendTexture {
    std::expected<void, GraphicsError> set_data(TextureShape, GpuPixelFormat, std::uint32_t,
                                                std::optional<std::vector<std::uint8_t>>) override {
        return {};
    }
    TextureShape kind() const override { return TextureShape::rectangle(1, 1); }
    GpuPixelFormat pixel_kind() const override { return GpuPixelFormat::RGBA8; }
};
struct NullSampler final : BackendSampler {};
// Reports size 0 and the Uniform role for every buffer, including those created for another use. A
// read succeeds but leaves the destination as it was, so callers should fill it beforehand if they
// look at the contents.
struct NullBuffer final : BackendBuffer {
    BufferUsageHint usage() const override { return BufferUsageHint::StreamCopy; }
    BufferRole kind() const override { return BufferRole::Uniform; }
    std::size_t size() const override { return 0; }
    std::expected<void, GraphicsError> write_data(std::span<const std::uint8_t>) override { return {}; }
    std::expected<void, GraphicsError> read_data(std::span<std::uint8_t>) override { return {}; }
};
struct NullGeometry final : BackendGeometryBuffer {
    void set_buffer_data(std::size_t, std::span<const std::uint8_t>) override {}
    // A constant, not the count of what was set: a mesh of 500 triangles and an empty one both
    // report 2. The draw counters are built from this number.
    std::size_t element_count() const override { return 2; }
    void set_triangles(std::span<const TriangleIndices>) override {}
    void set_lines(std::span<const LineIndices>) override {}
    void set_points(std::span<const std::uint32_t>) override {}
};
// Left open for derivation, so a narrower fake can override draw() or clear() and inherit the
// rest.
struct NullFrameBuffer : BackendFrameBuffer {
    std::span<const FrameAttachment> color_attachments() const override { return {}; }
    // Returns a reference, so the empty optional has to be a member that lives as long as the
    // frame buffer.
    const std::optional<FrameAttachment>& depth_attachment() const override { return none; }
    void set_cubemap_face(std::size_t, CubeFace, std::uint32_t) override {}
    void blit_to(BackendFrameBuffer&, std::array<std::int32_t, 4>, std::array<std::int32_t, 4>, bool, bool,
                 bool) override {}
    void clear(Rect, std::optional<Rgba8>, std::optional<float>, std::optional<std::int32_t>) override {}
    std::optional<std::vector<std::uint8_t>> read_pixels(ReadTarget, std::size_t) override { return std::nullopt; }
    // Only the geometry is looked at. The draw range is ignored, so a partial draw counts the same
    // as a full one.
    std::expected<DrawCounters, GraphicsError> draw(BackendGeometryBuffer& g, Rect, BackendProgram&, const DrawState&,
                                                    std::span<const GpuBindingGroup> groups, DrawRange) override {
        (void)groups;
        return DrawCounters{g.element_count()};
    }
    // Forwards to draw() and leaves out the instance count: 100 instances still give a counter of
    // 2, not 200. As draw() is virtual, a derived fake that overrides it receives the instanced
    // draws too.
    std::expected<DrawCounters, GraphicsError> draw_instances(std::size_t, BackendGeometryBuffer& g, Rect r,
                                                              BackendProgram& p, const DrawState& s,
                                                              std::span<const GpuBindingGroup> groups,
                                                              DrawRange range) override {
        return draw(g, r, p, s, groups, range);
    }
    std::optional<FrameAttachment> none;
};

class NullBackend : public GraphicsBackend {
public:
    // Makes a new object on each call, so two results never compare equal and nothing can be
    // remembered between them.
    std::shared_ptr<BackendFrameBuffer> back_buffer() override { return std::make_shared<NullFrameBuffer>(); }
    // The attachments are dropped, and the frame buffer later reports no color or depth
    // attachment.
    GraphicsResult<std::shared_ptr<BackendFrameBuffer>> create_frame_buffer(std::optional<FrameAttachment>,
                                                                            std::vector<FrameAttachment>) override {
        return std::make_shared<NullFrameBuffer>();
    }
    GraphicsResult<std::shared_ptr<BackendTexture>> create_texture(TextureSpec) override {
        return std::make_shared<NullTexture>();
    }
    GraphicsResult<std::shared_ptr<BackendSampler>> create_sampler(SamplerSpec) override {
        return std::make_shared<NullSampler>();
    }
    // Gives an error instead of an object, so code that compiles its stages separately stops here.
    // A program made directly from source text through create_program() succeeds.
    GraphicsResult<std::shared_ptr<BackendShader>> create_shader(std::string, ShaderStage, std::string,
                                                                 std::vector<ShaderResourceSpec>, std::int64_t) override {
        return std::unexpected(GraphicsError("unused"));
    }
    GraphicsResult<std::shared_ptr<BackendProgram>> create_program(std::string_view, std::string_view, std::int64_t,
                                                                   std::string_view, std::int64_t,
                                                                   std::span<const ShaderResourceSpec>) override {
        return std::make_shared<NullProgram>();
    }
    // The shader pointers are never read, so even null ones yield a program.
    GraphicsResult<std::shared_ptr<BackendProgram>> create_program_from_shaders(
        std::string_view, const std::shared_ptr<BackendShader>&, const std::shared_ptr<BackendShader>&,
        std::span<const ShaderResourceSpec>) override {
        return std::make_shared<NullProgram>();
    }
    GraphicsResult<std::shared_ptr<BackendBuffer>> create_buffer(BufferSpec) override {
        return std::make_shared<NullBuffer>();
    }
    GraphicsResult<std::shared_ptr<BackendGeometryBuffer>> create_geometry_buffer(GeometrySpec) override {
        return std::make_shared<NullGeometry>();
    }
    GraphicsResult<std::shared_ptr<BackendReadBuffer>> create_async_read_buffer(std::string_view, std::size_t,
                                                                               std::size_t) override {
        return std::unexpected(GraphicsError("unused"));
    }
    GraphicsResult<std::shared_ptr<BackendQuery>> create_query() override { return std::unexpected(GraphicsError("unused")); }
    // The pointer is empty, so lock() on it gives null. Code that keeps a weak reference to the
    // back end will take its path for a back end that has gone.
    std::weak_ptr<GraphicsBackend> weak() override { return {}; }
    void flush() override {}
    void finish() override {}
    void invalidate_resource_bindings_cache() override {}
    BackendPipelineStats pipeline_statistics() const override { return {}; }
    GraphicsResult<void> swap_buffers() override { return {}; }
    void set_frame_size(std::uint32_t, std::uint32_t) override {}
    // Fixed values, so choices that depend on the limits come out the same on every machine.
    BackendCapabilities capabilities() const override { return {16384, 256, 1.0f}; }
    void set_polygon_fill_mode(PolygonFace, PolygonFillMode) override {}
    void generate_mipmap(const std::shared_ptr<BackendTexture>&) override {}
    BackendMemoryUsage memory_usage() const override { return {}; }
    // Groups are not counted, so a push without its pop passes unnoticed here.
    void push_debug_group(std::string_view) override {}
    void pop_debug_group() override {}
    DebugScope begin_scope(std::string_view) override { return DebugScope(); }
};

}  // namespace quarn::test
