#pragma once
// The 2D tile-map node: a grid of tile handles drawn from a tile set.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/renderer/render_collect.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/tilemap/brush.hpp"
#include "engine/scene/tilemap/tile_map_data.hpp"
#include "engine/scene/tilemap/tileset.hpp"

namespace quarn {

using TilePositionSet = std::unordered_set<glm::ivec2, TilePositionHash>;

// The drawing state of one collect call; effects draw through it too.
class TileMapRenderContext {
public:
    TileMapRenderContext(RenderCollectContext& context, TilePositionSet& hidden, ErasedPoolHandle tile_map,
                         const glm::mat4& transform, const TileSet* tile_set, std::optional<TileRect> visible_bounds,
                         std::uint64_t sort_index)
        : context_(context),
          hidden_(hidden),
          tile_map_(tile_map),
          transform_(transform),
          tile_set_(tile_set),
          visible_bounds_(visible_bounds),
          sort_index_(sort_index) {}

    // Positions in it are skipped by the tile map's own pass.
    TilePositionSet& hidden_tiles() { return hidden_; }
    const std::optional<TileRect>& visible_bounds() const { return visible_bounds_; }
    const TileSet* tile_set() const { return tile_set_; }
    const glm::mat4& transform() const { return transform_; }
    float elapsed_time() const { return context_.elapsed_time; }

    void draw_tile(glm::ivec2 position, const TileDefinitionHandle& handle);
    // A plain quad in one colour, with the standard 2D material.
    void push_color_tile(glm::ivec2 position, Color color);
    // A textured quad; corners left-top, right-top, right-bottom, left-bottom
    // in pixels of the material's texture.
    void push_material_tile(glm::ivec2 position, const MaterialResource& material,
                            const std::array<glm::uvec2, 4>& corners, Color color);

private:
    struct Vertex {
        float position[3];
        float tex_coord[2];
        std::uint8_t color[4];
    };
    void push_quad(const MaterialResource& material, const std::array<Vertex, 4>& quad);
    Vertex vertex(glm::vec2 corner, glm::vec2 tex_coord, Color color) const;

    RenderCollectContext& context_;
    TilePositionSet& hidden_;
    ErasedPoolHandle tile_map_;
    glm::mat4 transform_;
    const TileSet* tile_set_;
    std::optional<TileRect> visible_bounds_;
    std::uint64_t sort_index_;
};

// The layout of tile vertices: position, texture coordinates in pixels and a
// normalised colour, 24 bytes.
std::span<const VertexAttributeDescriptor> tile_vertex_layout();
// FF69B4FF.
inline constexpr Color TILE_ERROR_COLOR{255, 105, 180, 255};

class TileMapEffect {
public:
    virtual ~TileMapEffect() = default;
    virtual std::string debug_text() const { return "TileMapEffect"; }
    virtual void render_tiles(TileMapRenderContext& context) = 0;
};

// An effect behind its own lock, shared between copies of a tile map.
struct LockedTileMapEffect {
    explicit LockedTileMapEffect(std::unique_ptr<TileMapEffect> e) : effect(std::move(e)) {}
    std::mutex lock;
    std::unique_ptr<TileMapEffect> effect;
};

class TileMap : public NodeImpl<TileMap> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tilemap::TileMap";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // Named "Tile Map", with a new embedded tile data resource of its own.
    TileMap();
    TileMap(const TileMap& o);
    TileMap& operator=(const TileMap&) = delete;

    void describe(Describer& d);
    // "TileMap" with all eight fields in declaration order.
    std::string debug_text(bool alternate = false) const override;
    // "Version", "Base", "TileSet", "TileScale", "ActiveBrush", "Tiles".
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

    BoundingBox local_bounding_box() const override;
    BoundingBox world_bounding_box() const override;
    CollectFlow collect_render_data(RenderCollectContext& context) override;
    std::expected<void, std::string> validate(const Scene& scene) const override;

    Base base;
    InheritableValue<ResourceHandle<TileSet>> tile_set;
    InheritableValue<ResourceHandle<TileMapData>> tiles;
    InheritableValue<glm::vec2> tile_scale{glm::vec2(1.0f)};
    InheritableValue<ResourceHandle<TileMapBrush>> active_brush;
    std::vector<std::shared_ptr<LockedTileMapEffect>> before_effects;
    std::vector<std::shared_ptr<LockedTileMapEffect>> after_effects;

private:
    // Per-frame scratch of rendering: emptied by each collect call.
    mutable std::mutex hidden_lock_;
    TilePositionSet hidden_tiles_;
};

}  // namespace quarn
