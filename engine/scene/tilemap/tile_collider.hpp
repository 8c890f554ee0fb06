#pragma once
// Tile collision data: the collider layers of a tile set, the collider of one
// tile in one layer, custom triangle sets as resources, and the routine that
// turns one tile's collider into triangles.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/mesh/triangle_buffer.hpp"
#include "foundation/math/color.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {

struct TileSetColliderLayer {
    Uuid uuid;
    std::string name;
    Color color = Color::WHITE;

    void describe(Describer& d);
    bool operator==(const TileSetColliderLayer&) const = default;
};

// Triangles in tile units, the tile spanning (0, 0) to (1, 1).
class CustomTileCollider final : public ResourceData {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tilemap::tile_collider::CustomTileCollider";
    static Uuid static_type_uuid();

    std::vector<glm::vec2> vertices;
    std::vector<TriangleDefinition> triangles;

    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<CustomTileCollider>(*this); }
    // Root region "CustomTileCollider" in the text form.
    std::expected<void, std::string> save(const std::filesystem::path& path) override;
    void describe(Describer& d);
    void describe_fields(Describer& d) override { describe(d); }
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

    // "(0, 0) (1, 0.5) [0, 1, 0]".
    std::string text() const;
};

class TileCollider {
public:
    // In "Id" order.
    enum class Kind : std::uint32_t { None, Rectangle, Custom, Mesh };

    TileCollider() = default;
    static TileCollider none() { return {}; }
    static TileCollider rectangle() { return TileCollider(Kind::Rectangle, {}); }
    static TileCollider mesh() { return TileCollider(Kind::Mesh, {}); }
    static TileCollider custom(ResourceHandle<CustomTileCollider> resource) {
        return TileCollider(Kind::Custom, std::move(resource));
    }

    Kind kind() const { return kind_; }
    // Set only for Custom.
    const ResourceHandle<CustomTileCollider>& custom_resource() const { return custom_; }

    // "None", "Rectangle", "Mesh", "Custom(<text>)" or "Custom(unloaded)".
    std::string debug_text() const;
    // {"Id", and for Custom "0": the resource reference}.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    // Appends this collider's triangles placed at `position` through
    // `transform` (x and y kept, divided by w unless w is 0).
    void build_collider_shape(const glm::mat4& transform, const glm::vec3& position, std::vector<glm::vec2>& vertices,
                              std::vector<TriangleDefinition>& triangles) const;

    // Custom colliders compare by resource UUID.
    bool operator==(const TileCollider& o) const {
        return kind_ == o.kind_ && custom_.resource_uuid() == o.custom_.resource_uuid();
    }

private:
    friend struct FieldWalk<TileCollider>;
    TileCollider(Kind kind, ResourceHandle<CustomTileCollider> custom) : kind_(kind), custom_(std::move(custom)) {}

    Kind kind_ = Kind::None;
    ResourceHandle<CustomTileCollider> custom_;
};

// Resource walks reach a custom collider's resource.
template <>
struct FieldWalk<TileCollider> {
    static void walk(TileCollider& x, FieldWalker& w) {
        if (!w.descend(typeid(TileCollider))) return;
        FieldWalk<ResourceHandle<CustomTileCollider>>::walk(x.custom_, w);
    }
    static void inherit(TileCollider&, const TileCollider&, const InheritContext&) {}
};

}  // namespace quarn
