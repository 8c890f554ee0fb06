/*
 * Draws coloured line segments from one geometry buffer kept for the renderer's whole life. create
 * makes that buffer empty, set_lines replaces its contents, and render draws whatever was set
 * last, so views with different lines need a set_lines before each render.
 */
#include "engine/renderer/debug_renderer.hpp"

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/renderer_resources.hpp"

namespace quarn {

GraphicsResult<DebugRenderer> DebugRenderer::create(GraphicsBackend& backend) {
    GeometrySpec spec;
    spec.name = "DebugGeometryBuffer";
    // The layout mirrors DebugVertex: three floats of position, 12 bytes, then four colour bytes,
    // 16 in all. A change to the struct has to be repeated here.
    spec.buffers.push_back(VertexBufferSpec{std::vector<std::uint8_t>{}, sizeof(DebugVertex),
                                            BufferUsageHint::DynamicDraw,
                                            {AttributeSpec{0, AttributeType::Float, 3, false, 0},
                                             AttributeSpec{1, AttributeType::UnsignedByte, 4, true, 0}}});
    spec.elements = ElementSpec{PrimitiveKind::Lines, {}};
    spec.usage = BufferUsageHint::DynamicDraw;
    auto geometry = backend.create_geometry_buffer(std::move(spec));
    if (!geometry) return std::unexpected(std::move(geometry).error());
    DebugRenderer renderer;
    renderer.geometry_ = std::move(*geometry);
    return renderer;
}

void DebugRenderer::set_lines(std::span<const Line> lines) {
    vertices_.clear();
    lines_.clear();
    for (const Line& line : lines) {
        // Each segment gets two vertices of its own, so two lines become vertices 0 to 3 with the
        // index pairs {0, 1} and {2, 3}.
        const auto first = std::uint32_t(vertices_.size());
        vertices_.push_back(DebugVertex{line.begin, line.color});
        vertices_.push_back(DebugVertex{line.end, line.color});
        lines_.push_back(LineIndices{first, first + 1});
    }
    // The two uploads belong together: indices left from a longer list would point past the new
    // vertices. An empty list is uploaded as well.
    geometry_->set_buffer_data(0, vertex_bytes(std::span<const DebugVertex>(vertices_)));
    geometry_->set_lines(lines_);
}

GraphicsResult<PassCounters> DebugRenderer::render(GraphicsBackend& backend, UniformBufferCache& uniform_buffer_cache,
                                                   Rect viewport, const std::shared_ptr<BackendFrameBuffer>& target,
                                                   const glm::mat4& view_projection,
                                                   const RendererResources& renderer_resources) {
    static const InternedString properties_name("properties");
    static const InternedString matrix_name("worldViewProjection");
    const DebugScope scope = backend.begin_scope("DebugRendering");
    // Must outlive run_pass, because the property list keeps a pointer to it.
    const MaterialValue matrix(view_projection);
    const auto properties = PropertyGroup<1>::from({{{matrix_name, &matrix}}});
    const auto material =
        RenderMaterial<1>::from({{{properties_name, GpuResourceBinding::property_group(properties.values())}}});
    auto drawn = renderer_resources.shaders.debug->run_pass(render_pass_names().primary, *target, *geometry_, viewport,
                                                            material, uniform_buffer_cache,
                                                            DrawRange{DrawRange::All{}}, std::nullopt);
    if (!drawn) return std::unexpected(std::move(drawn).error());
    return PassCounters{1, drawn->triangles};
}

}  // namespace quarn
