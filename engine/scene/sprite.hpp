#pragma once
// A camera-facing textured square centred on the node: a billboard with a
// size, a rotation in the view plane, a tint, a part of its texture and
// optional flips. It keeps no geometry: every collection streams one quad
// whose four vertices sit at the node's position, and the material's shader
// spreads them by their corners.
#include <span>

#include "engine/scene/base.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/uv_rect.hpp"
#include "foundation/material/material.hpp"
#include "foundation/math/color.hpp"

namespace quarn {

class Graph;

// Position, texture coordinate, (size, rotation, corner x, corner y),
// colour: 40 bytes.
std::span<const VertexAttributeDescriptor> sprite_vertex_layout();

class Sprite : public NodeImpl<Sprite> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::sprite::Sprite";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // The builder's defaults with a default base.
    Sprite();

    void describe(Describer& d);

    // From (-size, -size, -size) to (size, size, size).
    BoundingBox local_bounding_box() const override;
    // The unit box under the global transform, grown to wherever the square
    // can reach, so a large sprite is culled only once none of it can show.
    BoundingBox world_bounding_box() const override;
    // Never into shadow maps, and only while the node casts shadows.
    CollectFlow collect_render_data(RenderCollectContext& context) override;

    Base base;
    InheritableValue<UvRect> uv_rect;
    InheritableValue<MaterialResource> material;
    InheritableValue<Color> color{Color::WHITE};
    InheritableValue<float> size{0.2f};
    // Radians in the view plane.
    InheritableValue<float> rotation{0.0f};
    InheritableValue<bool> flip_x{false};
    InheritableValue<bool> flip_y{false};
};

class SpriteBuilder {
public:
    explicit SpriteBuilder(BaseBuilder base_builder);

    SpriteBuilder with_uv_rect(UvRect rect) &&;
    SpriteBuilder with_material(MaterialResource material) &&;
    SpriteBuilder with_color(Color color) &&;
    SpriteBuilder with_size(float size) &&;
    SpriteBuilder with_rotation(float rotation) &&;
    SpriteBuilder with_flip_x(bool flip) &&;
    SpriteBuilder with_flip_y(bool flip) &&;

    Sprite build_sprite() &&;
    Node build_node() &&;
    // Adds the sprite at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    UvRect uv_rect_;
    MaterialResource material_;
    Color color_ = Color::WHITE;
    float size_ = 0.2f;
    float rotation_ = 0.0f;
    bool flip_x_ = false;
    bool flip_y_ = false;
};

}  // namespace quarn
