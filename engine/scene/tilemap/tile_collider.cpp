/*
 * Stores tile colliders and turns the collider of one tile into triangles. A collider is a kind
 * and, for the custom kind alone, a resource with vertices and triangles in tile units. Building
 * appends to two vectors owned by the caller and offsets the new indices by the number of vertices
 * already there, so tiles can be added one after another to the same pair. A collider that has no
 * shape to add, or whose indices would not fit in 32 bits, leaves both vectors untouched.
 */
#include "engine/scene/tilemap/tile_collider.hpp"

#include <fmt/format.h>

#include "foundation/log/log.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

constexpr std::string_view LOG_TILE_COLLIDER = "quarn::scene::tilemap::tile_collider";

// One triangle: a region of its three indices.
VisitResult visit_triangle(FieldVisitor& v, std::string_view name, TriangleDefinition& t) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(v.value("A", t.indices[0]));
    QUARN_VISIT_TRY(v.value("B", t.indices[1]));
    return v.value("C", t.indices[2]);
}

VisitResult visit_triangle_list(FieldVisitor& v, std::string_view name, std::vector<TriangleDefinition>& list) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t length = std::uint32_t(list.size());
    QUARN_VISIT_TRY(v.value("Length", length));
    if (v.is_reading()) {
        // The length comes from the stored data, so it has to pass this check before assign
        // allocates that many triangles. The assign also discards old entries, so the loop below
        // fills a list of exactly the stored size.
        QUARN_VISIT_TRY(visit_detail::check_length(v, length));
        list.assign(length, TriangleDefinition{});
    }
    for (std::uint32_t i = 0; i < length; ++i) QUARN_VISIT_TRY(visit_triangle(v, visit_detail::ItemName(i).view(), list[i]));
    return {};
}

// The point gets a w of 1 so that the translation of the matrix applies. An affine matrix keeps w
// at 1 and the division changes nothing; if a projective one gives x = 4 and w = 2, the result is
// 2. A w of 0 is left undivided to avoid infinities.
glm::vec2 place(const glm::mat4& m, const glm::vec3& p) {
    const glm::vec4 r = m * glm::vec4(p, 1.0f);
    if (r.w == 0.0f) return {r.x, r.y};
    return {r.x / r.w, r.y / r.w};
}

}  // namespace

void TileSetColliderLayer::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::tileset::TileSetColliderLayer",
           meta::Doc{" Since a tile map may require multiple colliders to represent the diverse ways that physics "
                     "objects may interact with the tiles, tile set data must allow each tile to include multiple "
                     "values for its collider information. These multiple collider values are associated with their "
                     "collider objects by a UUID and a name."});
    d.field("uuid", uuid, meta::Doc{" The id number that identifies the collider"});
    d.field("name", name, meta::Doc{" The name of the collider"});
    d.field("color", color, meta::Doc{" The color that will be used to represent the collider in the editor."});
}

Uuid CustomTileCollider::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("118da556-a444-4bd9-bd88-12d78d26107f");
    return id;
}

void CustomTileCollider::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Doc{" Triangle data for a tile collider arranged in rectangle from (0,0) to (1,1). In "
                                "its text form a group of two numbers joined by a comma, such as (0,0) or 1,0.5, is a "
                                "vertex position, and a group of three, such as [0,1,2], is the index triple of a "
                                "triangle; all other characters are ignored."});
    d.field("vertices", vertices,
            meta::Doc{" The vertices of the triangles, with the boundaries of the tile being between (0,0) and (1,1)."});
    d.field("triangles", triangles, meta::Doc{" The indices of the vertices of each triangle"}, meta::Transient{});
}

VisitResult CustomTileCollider::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(visit_field(v, "Vertices", vertices));
    // Indices are not compared with the vertex count here; build_collider_shape does that when it
    // uses them.
    return visit_triangle_list(v, "Triangles", triangles);
}

std::expected<void, std::string> CustomTileCollider::save(const std::filesystem::path& path) {
    FieldVisitor v;
    if (auto r = visit("CustomTileCollider", v); !r) return std::unexpected(r.error().message());
    if (auto r = v.save_text_to_file(path); !r) return std::unexpected(r.error().message());
    return {};
}

std::string CustomTileCollider::text() const {
    std::string out;
    // The separator depends on whether anything has been written yet, not on the loop position, so
    // a collider with triangles but no vertices gets no leading space either.
    for (const glm::vec2& p : vertices) out += fmt::format("{}({}, {})", out.empty() ? "" : " ", p.x, p.y);
    for (const TriangleDefinition& t : triangles)
        out += fmt::format("{}[{}, {}, {}]", out.empty() ? "" : " ", t[0], t[1], t[2]);
    return out;
}

std::string TileCollider::debug_text() const {
    switch (kind_) {
        case Kind::None: return "None";
        case Kind::Rectangle: return "Rectangle";
        case Kind::Mesh: return "Mesh";
        case Kind::Custom: break;
    }
    // An empty handle and a handle without data give the same text, so the two cannot be told
    // apart in debug output.
    if (!custom_) return "Custom(unloaded)";
    auto data = custom_.data();
    if (!data) return "Custom(unloaded)";
    return "Custom(" + data->text() + ")";
}

VisitResult TileCollider::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t id = std::uint32_t(kind_);
    QUARN_VISIT_TRY(v.value("Id", id));
    if (v.is_reading()) {
        // Tested before the cast because Kind has only the values 0 to 3. On this error the old
        // kind and resource are still in place.
        if (id > 3) return std::unexpected(FieldVisitError::unknown_id("TileCollider", id));
        kind_ = Kind(id);
        // Drops any earlier resource, so that after reading only a custom collider holds one.
        // Equality also compares resource UUIDs, and a leftover would make two rectangles differ.
        custom_ = {};
        // Puts a new embedded resource in the handle, so that it is not empty when it is visited
        // below.
        if (kind_ == Kind::Custom)
            custom_ = ResourceHandle<CustomTileCollider>(
                UntypedResourceHandle::new_ok(Uuid::new_v4(), ResourceKind::embedded(), std::make_unique<CustomTileCollider>()));
    }
    if (kind_ == Kind::Custom) return custom_.visit("0", v);
    return {};
}

void TileCollider::build_collider_shape(const glm::mat4& transform, const glm::vec3& position,
                                        std::vector<glm::vec2>& vertices,
                                        std::vector<TriangleDefinition>& triangles) const {
    // Must come before the narrowing cast: a wrapped base would make the new triangles point at
    // vertices of earlier tiles.
    if (vertices.size() > UINT32_MAX) {
        log::warn(LOG_TILE_COLLIDER, "Tile collider skipped: {} vertices do not fit 32-bit indices", vertices.size());
        return;
    }
    const std::uint32_t base = std::uint32_t(vertices.size());
    if (kind_ == Kind::Rectangle) {
        // The highest new index is base + 3, added in 64 bits because a 32-bit sum would wrap. A
        // base of 4294967292 just fits; 4294967293 gives 4294967296 and is refused.
        if (std::uint64_t(base) + 3 > UINT32_MAX) {
            log::warn(LOG_TILE_COLLIDER, "Tile collider skipped: indices from {} do not fit 32 bits", base);
            return;
        }
        for (glm::vec3 corner : {glm::vec3(0, 0, 0), glm::vec3(1, 0, 0), glm::vec3(1, 1, 0), glm::vec3(0, 1, 0)})
            vertices.push_back(place(transform, position + corner));
        // Splits the square along the diagonal from (0,0) to (1,1), both halves wound the same
        // way. With a base of 8 the triangles are 8, 9, 10 and 8, 10, 11.
        triangles.push_back({{base, base + 1, base + 2}});
        triangles.push_back({{base, base + 2, base + 3}});
        return;
    }
    // None and Mesh end here and add nothing.
    if (kind_ != Kind::Custom || !custom_) return;
    auto data = custom_.data();
    if (!data) return;
    const CustomTileCollider& c = *data;
    // The highest index is base plus the vertex count minus 1. Without the test for empty, a base
    // of 0 and no vertices would wrap to a huge number and cause a false warning.
    if (!c.vertices.empty() && std::uint64_t(base) + c.vertices.size() - 1 > UINT32_MAX) {
        log::warn(LOG_TILE_COLLIDER, "Custom tile collider skipped: indices from {} past its {} vertices do not fit 32 bits", base,
                  c.vertices.size());
        return;
    }
    for (const TriangleDefinition& t : c.triangles) {
        // Compared with the collider's own vertex count before the base is added; afterwards a bad
        // index could land on a vertex of another tile. Only the faulty triangle is dropped.
        if (t[0] >= c.vertices.size() || t[1] >= c.vertices.size() || t[2] >= c.vertices.size()) {
            log::warn(LOG_TILE_COLLIDER, "Custom tile collider triangle [{}, {}, {}] dropped: it has {} vertices", t[0], t[1], t[2],
                      c.vertices.size());
            continue;
        }
        // With a base of 8, the triangle 0, 1, 2 becomes 8, 9, 10. The sum cannot wrap, since the
        // range was checked above.
        triangles.push_back({{t[0] + base, t[1] + base, t[2] + base}});
    }
    // All vertices are appended in order, even those used only by dropped triangles, because the
    // offsets already stored count on every one of them.
    for (const glm::vec2& p : c.vertices)
        vertices.push_back(place(transform, glm::vec3(position.x + p.x, position.y + p.y, position.z)));
}

}  // namespace quarn
