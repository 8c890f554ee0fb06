#pragma once
// The simplest 2D node: a tinted quad of a texture part, the unit square of
// its local XY plane under the global transform, optionally mirrored. It
// keeps no geometry; every pass but the shadow passes streams its four
// corners, in world space, into the storage's dynamic surface.
#include <span>

#include "engine/scene/base.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/uv_rect.hpp"
#include "foundation/material/material.hpp"
#include "foundation/math/color.hpp"

namespace quarn::dim2 {

// World position, texture coordinate, colour: 24 bytes.
std::span<const VertexAttributeDescriptor> rectangle_vertex_layout();

class Rectangle : public NodeImpl<Rectangle> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::dim2::rectangle::Rectangle";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // Default fields and a material of its own.
    Rectangle();

    void describe(Describer& d);
    CollectFlow collect_render_data(RenderCollectContext& context) override;

    Base base;
    InheritableValue<Color> color{Color::WHITE};
    InheritableValue<UvRect> uv_rect;
    // Its "diffuseTexture" is the rectangle's texture.
    InheritableValue<MaterialResource> material;
    InheritableValue<bool> flip_x{false};
    InheritableValue<bool> flip_y{false};
};

}  // namespace quarn::dim2
