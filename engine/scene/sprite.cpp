/*
 * Draws a sprite by packing its current values into four vertices and handing them to the render
 * storage through a callback that appends them to a dynamic buffer. SPRITE_LAYOUT, SpriteVertex
 * and the bytes copied by that callback describe one format and must change together. The bounding
 * boxes are worked out from the size and the node's transform on each call, with nothing cached.
 * The builder keeps plain values and wraps them as inheritable ones only when the sprite is built.
 */
#include "engine/scene/sprite.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "engine/core/built_in_resources.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn {

namespace {

// The entries follow the member order of SpriteVertex. Custom0 covers four floats at once: size,
// rotation, corner_x and corner_y.
constexpr VertexAttributeDescriptor SPRITE_LAYOUT[] = {
    {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false},
    {VertexAttributeUsage::TexCoord0, VertexAttributeDataType::F32, 2, 0, 1, false},
    {VertexAttributeUsage::Custom0, VertexAttributeDataType::F32, 4, 0, 2, false},
    {VertexAttributeUsage::Color, VertexAttributeDataType::U8, 4, 0, 3, true},
};

struct SpriteVertex {
    glm::vec3 position;
    float u, v;
    float size, rotation, corner_x, corner_y;
    std::uint8_t color[4];
};
// 12 + 8 + 16 + 4 bytes. The vertices are copied as raw bytes, so padding or an extra member would
// shift what the layout describes. Swapping two members of equal size would pass this check
// unnoticed.
static_assert(sizeof(SpriteVertex) == 40);

// Each call makes a new material over the one built-in shader, so two sprites left on the default
// do not share material settings.
MaterialResource new_sprite_material() {
    return MaterialResource::new_embedded(
        MaterialAsset(built_ins::standard_sprite_shader_built_in().resource.typed<ShaderAsset>()));
}

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const VertexAttributeDescriptor> sprite_vertex_layout() { return SPRITE_LAYOUT; }

Uuid Sprite::type_uuid() {
    static const Uuid id = Uuid::from_literal("60fd7e34-46c1-4ae9-8803-1f5f4c341518");
    return id;
}

// The named variant goes through the builder, which marks its fields as modified; default_node
// takes the plain constructor's values instead.
NodeConstructor Sprite::constructor() {
    return NodeConstructor{
        .variants = {{"Sprite (3D)", [] { return SpriteBuilder(BaseBuilder().with_name("Sprite")).build_node(); }}},
        .default_node = [] { return Node::make(Sprite()); },
        .group = "",
        .assembly_name = "quarn-impl",
    };
}

Sprite::Sprite() : material(new_sprite_material()) {}

void Sprite::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("uv_rect", uv_rect);
    d.field("material", material);
    d.field("color", color);
    d.field("size", size, meta::Min{0.0}, meta::Step{0.1});
    d.field("rotation", rotation);
    d.field("flip_x", flip_x);
    d.field("flip_y", flip_y);
}

// Larger than the drawn square needs: size 0.2 gives -0.2 to 0.2 on each axis, while the corners
// reach about 0.141 from the centre.
BoundingBox Sprite::local_bounding_box() const {
    const float s = *size;
    return BoundingBox::from_min_max(glm::vec3(-s), glm::vec3(s));
}

BoundingBox Sprite::world_bounding_box() const {
    BoundingBox box = BoundingBox::unit().transform(base.global_transform());
    // The square is drawn in world units around the node, facing the camera
    // at any turn: its corners reach size / sqrt(2) from the centre. A sky
    // label tens of metres wide must not leave the view with its centre.
    const glm::vec3 centre = base.global_position();
    // The radius of the sphere on which the corners stay however the square turns, used on all
    // three axes. A size of 2 gives about 1.414.
    const glm::vec3 reach(std::abs(*size) * std::numbers::sqrt2_v<float> * 0.5f);
    box.add_point(centre - reach);
    box.add_point(centre + reach);
    return box;
}

CollectFlow Sprite::collect_render_data(RenderCollectContext& context) {
    // Every early exit returns Continue, so a sprite that is skipped does not end the collection.
    if (!should_be_rendered(context.frustum, context.render_mask)) return CollectFlow::Continue;
    if (is_shadow_pass(context.render_pass_name)) return CollectFlow::Continue;
    if (!*base.cast_shadows()) return CollectFlow::Continue;
    // Both pointers are dereferenced in the push below; without either there is nowhere to stream
    // to.
    if (!context.storage || !context.dynamic_surface_cache) return CollectFlow::Continue;

    const UvRect& r = *uv_rect;
    // ua and va belong to the corners at +0.5, ub and vb to those at -0.5. With x = 0 and w = 0.5,
    // ua is 0.5 and ub is 0; flip_x swaps them, which mirrors the picture without moving a vertex.
    const float ua = *flip_x ? r.x() : r.x() + r.w();
    const float ub = *flip_x ? r.x() + r.w() : r.x();
    const float va = *flip_y ? r.y() + r.h() : r.y();
    const float vb = *flip_y ? r.y() : r.y() + r.h();
    const glm::vec3 p = base.global_position();
    const Color c = *color;
    auto vertex = [&](float cx, float cy, float u, float v) {
        return SpriteVertex{p, u, v, *size, *rotation, cx, cy, {c.r, c.g, c.b, c.a}};
    };
    // The corners run round the square, so the triangles 0, 1, 2 and 0, 2, 3 share the diagonal
    // from vertex 0 to vertex 2 and have the same winding.
    const std::array<SpriteVertex, 4> quad = {vertex(0.5f, 0.5f, ua, va), vertex(-0.5f, 0.5f, ub, va),
                                              vertex(-0.5f, -0.5f, ub, vb), vertex(0.5f, -0.5f, ua, vb)};
    // Captures the local quad by reference, so it may run only before this function returns.
    auto fill = [&quad](VertexBufferRefMut& vertices, TriangleBufferRefMut& triangles) {
        static constexpr TriangleDefinition QUAD[] = {{{0, 1, 2}}, {{0, 2, 3}}};
        // Must be read before the vertices are appended. In a buffer that already holds 8 vertices
        // the new triangles become 8, 9, 10 and 8, 10, 11.
        const std::uint32_t start = vertices.buffer().vertex_count();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(quad.data());
        if (!vertices.extend_from_slice(std::span(bytes, sizeof quad)))
            invariant_failed("Sprite: streamed sprite vertices are {} bytes, the buffer's are {}", sizeof(SpriteVertex),
                             vertices.buffer().vertex_size());
        triangles.push_triangles_with_offset(start, QUAD);
    };
    context.storage->push_triangles(*context.dynamic_surface_cache, SPRITE_LAYOUT, *material, RenderPath::Forward,
                                    observer_sort_index(context.observer_info, p), base.self_handle().erased(), fill);
    return CollectFlow::Continue;
}

// The material is made here, so a chain without with_material() still ends with a usable one.
SpriteBuilder::SpriteBuilder(BaseBuilder base_builder)
    : base_builder_(std::move(base_builder)), material_(new_sprite_material()) {}

SpriteBuilder SpriteBuilder::with_uv_rect(UvRect rect) && {
    uv_rect_ = rect;
    return std::move(*this);
}
SpriteBuilder SpriteBuilder::with_material(MaterialResource material) && {
    material_ = std::move(material);
    return std::move(*this);
}
SpriteBuilder SpriteBuilder::with_color(Color color) && {
    color_ = color;
    return std::move(*this);
}
SpriteBuilder SpriteBuilder::with_size(float size) && {
    size_ = size;
    return std::move(*this);
}
SpriteBuilder SpriteBuilder::with_rotation(float rotation) && {
    rotation_ = rotation;
    return std::move(*this);
}
SpriteBuilder SpriteBuilder::with_flip_x(bool flip) && {
    flip_x_ = flip;
    return std::move(*this);
}
SpriteBuilder SpriteBuilder::with_flip_y(bool flip) && {
    flip_y_ = flip;
    return std::move(*this);
}

// Every field is marked as modified, including those the caller left at their defaults. The base
// builder and the material are moved out, so a builder yields one sprite.
Sprite SpriteBuilder::build_sprite() && {
    Sprite sprite;
    sprite.base = std::move(base_builder_).build_base();
    sprite.uv_rect = InheritableValue<UvRect>::modified(uv_rect_);
    sprite.material = InheritableValue<MaterialResource>::modified(std::move(material_));
    sprite.color = InheritableValue<Color>::modified(color_);
    sprite.size = InheritableValue<float>::modified(size_);
    sprite.rotation = InheritableValue<float>::modified(rotation_);
    sprite.flip_x = InheritableValue<bool>::modified(flip_x_);
    sprite.flip_y = InheritableValue<bool>::modified(flip_y_);
    return sprite;
}

Node SpriteBuilder::build_node() && { return Node::make(std::move(*this).build_sprite()); }

PoolHandle<Node> SpriteBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
