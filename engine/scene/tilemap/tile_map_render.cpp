// Drawing a tile map: the visible part of the grid, effects before and
// after, one quad per tile batched by material.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "engine/core/built_in_resources.hpp"
#include "engine/scene/tilemap/tile_map.hpp"

namespace quarn {

namespace {

// Three floats, two floats and four colour bytes make 12 + 8 + 4 = 24 bytes, in the order in which
// vertex() fills a Vertex. Layout, size constant and struct have to change together.
constexpr VertexAttributeDescriptor TILE_LAYOUT[] = {
    {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false},
    {VertexAttributeUsage::TexCoord0, VertexAttributeDataType::F32, 2, 0, 1, false},
    {VertexAttributeUsage::Color, VertexAttributeDataType::U8, 4, 0, 2, true},
};
constexpr std::uint32_t TILE_VERTEX_SIZE = 24;

const MaterialResource& error_tile_material() {
    static const MaterialResource m = built_ins::standard_2d_material_built_in().resource.typed<MaterialAsset>();
    return m;
}

// Converting a float outside the i32 range to an integer is undefined, so such values are pinned
// to the limits and NaN becomes 0. The upper test uses 2147483648 because INT32_MAX has no exact
// float form. Flooring sends -0.5 to tile -1.
std::int32_t saturating_floor_i32(float x) {
    if (std::isnan(x)) return 0;
    const float f = std::floor(x);
    if (f <= float(INT32_MIN)) return INT32_MIN;
    if (f >= 2147483648.0f) return INT32_MAX;
    return std::int32_t(f);
}

// The tile positions where the frustum's side edges meet the tile map's
// plane; absent when an edge misses it (then every tile counts).
std::optional<TileRect> visible_bounds(const ViewFrustum& frustum, const glm::mat4& global,
                                       const glm::mat4& tile_transform) {
    // The plane is dot(normal, p) + d = 0, through the node's origin and perpendicular to its z
    // axis. The default normal stays when that axis is too short to normalise.
    glm::vec3 normal(0.0f, 1.0f, 0.0f);
    float d = 0.0f;
    const glm::vec3 z(global[2]);
    const float length = glm::length(z);
    if (length > 1.1920929e-7f) {
        normal = z / length;
        d = -glm::dot(normal, glm::vec3(global[3]));
    }
    // A singular transform has no inverse. The zero matrix used instead sends every hit point to
    // the origin with w = 0, so the divide below is skipped.
    const glm::mat4 inverse = glm::determinant(tile_transform) == 0.0f ? glm::mat4(0.0f) : glm::inverse(tile_transform);
    constexpr int EDGES[4][2] = {{0, 4}, {3, 7}, {1, 5}, {2, 6}};
    std::optional<TileRect> rect;
    for (const auto& edge : EDGES) {
        const glm::vec3 a = frustum.corners()[std::size_t(edge[0])];
        const glm::vec3 b = frustum.corners()[std::size_t(edge[1])];
        // Solves for the point a + (b - a) * t on the plane. If a lies 2 in front of it and b lies
        // 6 behind, t = -2 / -8 = 0.25.
        const float t = -(glm::dot(normal, a) + d) / glm::dot(normal, b - a);
        // Written as a negation so that NaN, which an edge lying in the plane produces as 0 / 0,
        // also counts as a miss; infinity from a parallel edge fails the range test too.
        if (!(t >= 0.0f && t <= 1.0f)) return std::nullopt;
        glm::vec4 p = inverse * glm::vec4(a + (b - a) * t, 1.0f);
        if (p.w != 0.0f) p /= p.w;
        // Flooring picks the tile that contains the hit point, and the rectangle grows to hold all
        // four of them.
        extend_to_contain(rect, glm::ivec2(saturating_floor_i32(p.x), saturating_floor_i32(p.y)));
    }
    return rect;
}

}  // namespace

std::span<const VertexAttributeDescriptor> tile_vertex_layout() { return TILE_LAYOUT; }

// Takes a corner in tile units on the z = 0 plane through transform_, which collect_render_data
// has already mirrored in x.
TileMapRenderContext::Vertex TileMapRenderContext::vertex(glm::vec2 corner, glm::vec2 tex_coord, Color color) const {
    glm::vec4 p = transform_ * glm::vec4(corner, 0.0f, 1.0f);
    if (p.w != 0.0f) p = glm::vec4(glm::vec3(p) / p.w, p.w);
    return Vertex{{p.x, p.y, p.z}, {tex_coord.x, tex_coord.y}, {color.r, color.g, color.b, color.a}};
}

void TileMapRenderContext::push_quad(const MaterialResource& material, const std::array<Vertex, 4>& quad) {
    // The quad is handed over as raw bytes, so padding in Vertex would shift every attribute after
    // it.
    static_assert(sizeof(Vertex) == TILE_VERTEX_SIZE);
    auto fill = [&quad](VertexBufferRefMut& vertices, TriangleBufferRefMut& triangles) {
        static constexpr TriangleDefinition QUAD[] = {{{0, 1, 2}}, {{2, 3, 0}}};
        // Read before the new vertices are appended, so it is the index of the quad's first one.
        // With 8 vertices present, the triangles become (8, 9, 10) and (10, 11, 8).
        const std::uint32_t start = vertices.buffer().vertex_count();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(quad.data());
        // If the vertices can't be added, no triangles are pushed either, since their indices
        // would point at vertices that don't exist.
        if (!vertices.extend_from_slice(std::span(bytes, sizeof(quad)))) return;
        triangles.push_triangles_with_offset(start, QUAD);
    };
    context_.storage->push_triangles(*context_.dynamic_surface_cache, TILE_LAYOUT, material, RenderPath::Forward,
                                     sort_index_, tile_map_, fill);
}

void TileMapRenderContext::push_color_tile(glm::ivec2 position, Color color) {
    const glm::vec2 p(position);
    const glm::vec2 zero(0.0f);
    push_quad(error_tile_material(), {vertex(p + glm::vec2(0, 1), zero, color), vertex(p + glm::vec2(1, 1), zero, color),
                                      vertex(p + glm::vec2(1, 0), zero, color), vertex(p, zero, color)});
}

// The corners arrive as left top, right top, right bottom, left bottom. Top means y + 1 in tile
// space, and the integer coordinates are passed on as floats without being divided by a texture
// size.
void TileMapRenderContext::push_material_tile(glm::ivec2 position, const MaterialResource& material,
                                              const std::array<glm::uvec2, 4>& corners, Color color) {
    const glm::vec2 p(position);
    const auto& [left_top, right_top, right_bottom, left_bottom] = corners;
    push_quad(material, {vertex(p + glm::vec2(1, 1), glm::vec2(right_top), color),
                         vertex(p + glm::vec2(0, 1), glm::vec2(left_top), color),
                         vertex(p, glm::vec2(left_bottom), color),
                         vertex(p + glm::vec2(1, 0), glm::vec2(right_bottom), color)});
}

// Resolves a handle to a material, texture corners and a colour in at most one redirection, then
// pushes one quad. Failed lookups end in one of two ways: nothing is drawn when the named page
// simply lacks the tile, and an error-coloured quad appears when something the handle depends on
// can't be found.
void TileMapRenderContext::draw_tile(glm::ivec2 position, const TileDefinitionHandle& handle) {
    if (handle.is_empty()) return;
    if (!tile_set_) return push_color_tile(position, TILE_ERROR_COLOR);
    const TileSet& set = *tile_set_;
    // The tile set's redirection, with each page looked up once: a page
    // lacking the tile draws nothing, a missing page is an error, a
    // transform or animation cell stands for the tile it names.
    const TileSetPage* page = set.page(handle.page_position());
    if (!page) return push_color_tile(position, TILE_ERROR_COLOR);
    const glm::ivec2 t = handle.tile_position();
    TileDefinitionHandle r = handle;
    // Cells on these pages hold another handle. From here on r names the tile to draw, and page is
    // looked up again to match it; t still belongs to the original handle.
    if (page->kind() == TilePageKind::Transform || page->kind() == TilePageKind::Animation) {
        const Tiles& cells = page->kind() == TilePageKind::Transform ? std::get<TransformSetTiles>(page->source).tiles
                                                                     : std::get<AnimationTiles>(page->source).tiles;
        const TileDefinitionHandle* stored = cells.get(t);
        if (!stored) return;
        r = *stored;
        if (r.is_empty()) return;
        page = set.page(r.page_position());
        if (!page) return push_color_tile(position, TILE_ERROR_COLOR);
    } else if (!page->has_tile(t)) {
        return;
    }

    // Material, corners and the tile data of r (atlas or free-form only).
    const glm::ivec2 rt = r.tile_position();
    if (page->kind() == TilePageKind::Freeform) {
        const TileDefinition* def = std::get<TileGridMap<TileDefinition>>(page->source).get(rt);
        // Reached when a redirected handle names a tile its page lacks, since has_tile was checked
        // only for direct handles.
        if (!def) return push_color_tile(position, TILE_ERROR_COLOR);
        const TileBounds& b = def->material_bounds.bounds;
        return push_material_tile(position, def->material_bounds.material,
                                  {b.left_top_corner, b.right_top_corner, b.right_bottom_corner, b.left_bottom_corner},
                                  def->data.color);
    }
    // Redirection is followed once, so a transform or animation cell that leads to another such
    // page ends here.
    if (page->kind() != TilePageKind::Atlas) return push_color_tile(position, TILE_ERROR_COLOR);
    const TileMaterial& atlas = std::get<TileMaterial>(page->source);
    // Absent for a tile outside the atlas quadrant or with corners beyond 32 bits.
    const std::optional<AtlasRect> rect = atlas_tile_rect(rt, atlas.tile_size);
    const TileData* data = atlas.tiles.get(rt);
    if (!rect || !data) return push_color_tile(position, TILE_ERROR_COLOR);
    // The two missing corners are combined from the known ones: (16, 0) and (32, 16) give right
    // top (32, 0) and left bottom (16, 16).
    push_material_tile(position, atlas.material,
                       {rect->left_top, glm::uvec2(rect->right_bottom.x, rect->left_top.y), rect->right_bottom,
                        glm::uvec2(rect->left_top.x, rect->right_bottom.y)},
                       data->color);
}

CollectFlow TileMap::collect_render_data(RenderCollectContext& context) {
    if (!should_be_rendered(context.frustum, context.render_mask)) return CollectFlow::Continue;
    if (is_shadow_pass(context.render_pass_name) || !context.storage || !context.dynamic_surface_cache)
        return CollectFlow::Continue;
    const ResourceHandle<TileSet>& tile_set_handle = tile_set.get();
    // No tile set handle means nothing is drawn. A handle whose resource isn't ok gives a null set
    // instead, and draw_tile then shows the tiles in the error colour.
    if (!tile_set_handle) return CollectFlow::Continue;

    // Lock order: tile set, hidden set, tiles.
    auto tile_set_lock = tile_set_handle.lock();
    const TileSet* set = tile_set_lock->is_ok() ? tile_set_lock->data_as<TileSet>() : nullptr;
    std::lock_guard hidden_lock(hidden_lock_);
    // Emptied on each collection, before the effects run, so positions hidden for an earlier one
    // don't carry over.
    hidden_tiles_.clear();

    glm::mat4 transform = base.global_transform();
    // Negating the x column makes tile x run against the node's local x: tile 3 covers local -4 to
    // -3. The same matrix goes to visible_bounds, so the bounds come out in tile positions.
    transform[0] = -transform[0];
    std::optional<TileRect> bounds;
    if (context.frustum) bounds = visible_bounds(*context.frustum, base.global_transform(), transform);
    const std::uint64_t sort_index = observer_sort_index(context.observer_info, base.global_position());
    TileMapRenderContext render(context, hidden_tiles_, context.node, transform, set, bounds, sort_index);

    for (const auto& effect : before_effects) {
        // Held only while this effect runs, on top of the tile set and hidden set locks.
        std::lock_guard lock(effect->lock);
        effect->effect->render_tiles(render);
    }
    const ResourceHandle<TileMapData>& tiles_handle = tiles.get();
    // Leaving here or below keeps whatever the before effects pushed; the after effects run only
    // when there is tile data.
    if (!tiles_handle) return CollectFlow::Continue;
    auto tiles_lock = tiles_handle.lock();
    const TileMapData* data = tiles_lock->is_ok() ? tiles_lock->data_as<TileMapData>() : nullptr;
    if (!data) return CollectFlow::Continue;

    const float time = context.elapsed_time;
    const auto draw = [&](TileMapDataIterator it) {
        while (auto cell = it.next()) {
            const auto& [position, stored] = *cell;
            // Testing for an empty set first spares a hash lookup per tile when nothing is hidden.
            if (!hidden_tiles_.empty() && hidden_tiles_.contains(position)) continue;
            TileDefinitionHandle handle = stored;
            // The animated handle replaces only the local copy, so the stored tile stays as it is.
            if (set)
                if (auto animated = set->get_animated_version(time, handle)) handle = *animated;
            render.draw_tile(position, handle);
        }
    };
    // Absent bounds mean that every tile counts, whereas bounded_iter yields nothing for an absent
    // rectangle, so the two cases need different iterators.
    draw(bounds ? data->bounded_iter(bounds) : data->iter());

    for (const auto& effect : after_effects) {
        std::lock_guard lock(effect->lock);
        effect->effect->render_tiles(render);
    }
    return CollectFlow::Continue;
}

}  // namespace quarn
