/*
 * Turns a rectangle node into four vertices and two triangles each time a pass collects it.
 * collect_render_data first drops passes that should not draw it, then bakes the global transform,
 * the mirrored texture range and the colour into the corners. The render storage gets them through
 * a callback that appends to a shared buffer. That append copies raw bytes, so RectangleVertex and
 * RECTANGLE_LAYOUT have to change together.
 */
#include "engine/scene/dim2/rectangle.hpp"

#include <array>

#include "engine/core/built_in_resources.hpp"
#include "engine/renderer/render_collect.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn::dim2 {

namespace {

constexpr VertexAttributeDescriptor RECTANGLE_LAYOUT[] = {
    {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false},
    {VertexAttributeUsage::TexCoord0, VertexAttributeDataType::F32, 2, 0, 1, false},
    {VertexAttributeUsage::Color, VertexAttributeDataType::U8, 4, 0, 2, true},
};

struct RectangleVertex {
    glm::vec3 position;
    float u, v;
    std::uint8_t color[4];
};
// 12 bytes of position, 8 of texture coordinates and 4 of colour leave no padding. The fields
// stand in the order of the RECTANGLE_LAYOUT entries.
static_assert(sizeof(RectangleVertex) == 24);

}  // namespace

std::span<const VertexAttributeDescriptor> rectangle_vertex_layout() { return RECTANGLE_LAYOUT; }

Uuid Rectangle::type_uuid() {
    static const Uuid id = Uuid::from_literal("bb57b5e0-367a-4490-bf30-7f547407d5b5");
    return id;
}

NodeConstructor Rectangle::constructor() {
    return NodeConstructor{
        .variants = {{"Rectangle (2D Sprite)",
                      [] {
                          Rectangle rectangle;
                          rectangle.base = BaseBuilder().with_name("Sprite (2D)").build_base();
                          return Node::make(std::move(rectangle));
                      }}},
        .default_node = [] { return Node::make(Rectangle()); },
        .group = "2D",
        .assembly_name = "quarn-impl",
    };
}

Rectangle::Rectangle()
    : material(MaterialResource::new_embedded(
          MaterialAsset(built_ins::standard_2d_shader_built_in().resource.typed<ShaderAsset>()))) {}

void Rectangle::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("color", color);
    d.field("uv_rect", uv_rect);
    d.field("material", material);
    d.field("flip_x", flip_x);
    d.field("flip_y", flip_y);
}

CollectFlow Rectangle::collect_render_data(RenderCollectContext& context) {
    if (!should_be_rendered(context.frustum, context.render_mask)) return CollectFlow::Continue;
    if (is_shadow_pass(context.render_pass_name)) return CollectFlow::Continue;
    if (!context.storage || !context.dynamic_surface_cache) return CollectFlow::Continue;

    const glm::mat4& m = base.global_transform();
    const UvRect& r = *uv_rect;
    // Mirroring swaps the two ends of the range and leaves the corners alone. With x = 0.25 and w
    // = 0.5, u0 and u1 are 0.25 and 0.75, or 0.75 and 0.25 when flipped.
    const float u0 = *flip_x ? r.x() + r.w() : r.x();
    const float u1 = *flip_x ? r.x() : r.x() + r.w();
    const float v0 = *flip_y ? r.y() + r.h() : r.y();
    const float v1 = *flip_y ? r.y() : r.y() + r.h();
    const Color c = *color;
    auto vertex = [&](float x, float y, float u, float v) {
        glm::vec4 p = m * glm::vec4(x, y, 0.0f, 1.0f);
        // An affine transform gives w = 1, so the division changes nothing; the test keeps a zero
        // w from dividing.
        const glm::vec3 world = p.w != 0.0f ? glm::vec3(p) / p.w : glm::vec3(p);
        return RectangleVertex{world, u, v, {c.r, c.g, c.b, c.a}};
    };
    // The corners run round the quad, so triangles 0-1-2 and 0-2-3 share the diagonal from corner
    // 0 to corner 2.
    const std::array<RectangleVertex, 4> quad = {vertex(0.5f, 0.5f, u0, v0), vertex(-0.5f, 0.5f, u1, v0),
                                                 vertex(-0.5f, -0.5f, u1, v1), vertex(0.5f, -0.5f, u0, v1)};
    // Holds quad by reference, so it may run only while this call is still on the stack.
    auto fill = [&quad](VertexBufferRefMut& vertices, TriangleBufferRefMut& triangles) {
        static constexpr TriangleDefinition QUAD[] = {{{0, 1, 2}}, {{0, 2, 3}}};
        // Must be read before the append: with 8 vertices already there, the triangles become
        // 8-9-10 and 8-10-11.
        const std::uint32_t start = vertices.buffer().vertex_count();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(quad.data());
        if (!vertices.extend_from_slice(std::span(bytes, sizeof quad)))
            invariant_failed("Rectangle: streamed rectangle vertices are {} bytes, the buffer's are {}",
                             sizeof(RectangleVertex), vertices.buffer().vertex_size());
        triangles.push_triangles_with_offset(start, QUAD);
    };
    context.storage->push_triangles(*context.dynamic_surface_cache, RECTANGLE_LAYOUT, *material, RenderPath::Forward,
                                    observer_sort_index(context.observer_info, base.global_position()),
                                    base.self_handle().erased(), fill);
    return CollectFlow::Continue;
}

}  // namespace quarn::dim2
