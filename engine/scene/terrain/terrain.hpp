#pragma once
// The terrain node: a grid of height-map chunks with material layers
// blended by per-chunk masks, optional hole masks, and a quadtree level of
// detail per chunk drawn with one shared block mesh.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/collision_geometry.hpp"
#include "engine/scene/terrain/height_map.hpp"
#include "engine/scene/terrain/quad_tree.hpp"
#include "engine/scene/terrain/terrain_geometry.hpp"
#include "foundation/material/material.hpp"
#include "foundation/math/range.hpp"
#include "foundation/sync/timed_mutex.hpp"

namespace quarn {

class Terrain;

struct Layer {
    // A new embedded material of the standard terrain shader.
    Layer();

    MaterialResource material;
    std::string mask_property_name = "maskTexture";
    std::string height_map_property_name = "heightMapTexture";
    std::string hole_mask_property_name = "holeMaskTexture";
    std::string node_uv_offsets_property_name = "nodeUvOffsets";

    void describe(Describer& d);
    VisitResult visit(std::string_view name, FieldVisitor& v);
    bool operator==(const Layer&) const = default;
};

class Chunk {
public:
    // Everything empty or zero, block size (32, 32).
    Chunk();
    // Copies of every texture (new resources), a freshly built tree.
    Chunk(const Chunk& o);
    Chunk& operator=(const Chunk& o);
    Chunk(Chunk&&) noexcept = default;
    Chunk& operator=(Chunk&&) noexcept = default;

    // Converts the texture into this chunk's R32F height map and gives the
    // previous one; a texture that cannot be converted is refused with a
    // warning, and the current map is given back.
    std::optional<TextureResource> set_height_map(std::optional<TextureResource> texture);
    // Rebuilds the tree from the height map (nothing without one).
    void update_quad_tree();
    // Replaces the tree when the height map changed since it was built.
    void refresh_stale_quad_tree() const;
    TimedMutex<QuadTree>& quad_tree() const { return *quad_tree_; }

    void describe(Describer& d);
    // Reads check the stored sizes and give a chunk without a usable height
    // map a flat one.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    // Equal texture handles and numbers; trees are derived.
    bool operator==(const Chunk& o) const;

    std::optional<TextureResource> heightmap;
    std::optional<TextureResource> hole_mask;
    glm::vec3 position{0.0f};
    glm::vec2 physical_size{0.0f};
    glm::uvec2 height_map_size{0};
    glm::uvec2 block_size{32, 32};
    glm::ivec2 grid_position{0};
    std::vector<TextureResource> layer_masks;
    std::uint64_t height_map_modifications_count = 0;

private:
    std::unique_ptr<TimedMutex<QuadTree>> quad_tree_;
};

class Terrain : public NodeImpl<Terrain>, public CollisionHeightSource {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::terrain::Terrain";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // What loading starts from: no layers, no chunks, default sizes.
    Terrain();
    // A ready terrain: 2 x 2 chunks of 16 m, flat, one opaque layer.
    static Terrain make_default_variant();

    Terrain(const Terrain& o);
    Terrain& operator=(const Terrain&) = delete;

    void describe(Describer& d);
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

    BoundingBox local_bounding_box() const override;
    BoundingBox world_bounding_box() const override;
    CollectFlow collect_render_data(RenderCollectContext& context) override;
    void debug_draw(SceneDrawingContext& context) override;
    std::expected<void, std::string> validate(const Scene& scene) const override;
    // The size checks alone.
    std::expected<void, std::string> validate_sizes() const;
    const void* query_component_ref(std::type_index type) const override;
    void* query_component_mut(std::type_index type) override;

    // Setters: each gives the previous value.
    bool set_holes_enabled(bool on);
    std::vector<Layer> set_layers(std::vector<Layer> layers);
    glm::vec2 set_chunk_size(glm::vec2 size);
    Range<std::int32_t> set_width_chunks(Range<std::int32_t> range);
    Range<std::int32_t> set_length_chunks(Range<std::int32_t> range);
    glm::uvec2 set_height_map_size(glm::uvec2 size);
    glm::uvec2 set_block_size(glm::uvec2 size);
    glm::uvec2 set_mask_size(glm::uvec2 size);
    std::vector<Chunk> set_chunks(std::vector<Chunk> chunks);

    // Rebuilds the chunk grid for the ranges: kept chunks stay, missing
    // ones are made flat, the rest dropped; seams realigned.
    void resize(Range<std::int32_t> width, Range<std::int32_t> length);
    // Copies the neighbours' heights into the chunk's margin.
    void align_chunk_margins(glm::ivec2 grid_position);
    // Copies the chunk's outermost vertices onto its neighbours' shared ones.
    void align_chunk_edges(glm::ivec2 grid_position);
    // The first chunk at that grid position.
    Chunk* find_chunk(glm::ivec2 grid_position);

    // CollisionHeightSource
    glm::uvec2 height_map_size() const override { return *height_map_size_; }
    glm::vec2 chunk_size() const override { return *chunk_size_; }
    bool holes_enabled() const override { return holes_enabled_; }
    glm::vec3 local_scale() const override;
    std::size_t chunk_count() const override { return chunks_->size(); }
    glm::ivec2 chunk_grid_position(std::size_t chunk) const override;
    SourceDataState read_heights(std::size_t chunk,
                                 const std::function<void(std::span<const float>)>& read) const override;
    SourceDataState read_hole_mask(std::size_t chunk,
                                   const std::function<void(std::span<const std::uint8_t>)>& read) const override;

    const std::vector<Layer>& layers() const { return *layers_; }
    const std::vector<Chunk>& chunks() const { return *chunks_; }
    const Range<std::int32_t>& width_chunks() const { return *width_chunks_; }
    const Range<std::int32_t>& length_chunks() const { return *length_chunks_; }
    glm::uvec2 block_size() const { return *block_size_; }
    glm::uvec2 mask_size() const { return *mask_size_; }
    const TerrainGeometry& geometry() const { return geometry_; }
    // The flags of the stored fields, for checks of what is saved.
    const InheritableFlags& chunks_flags() const { return chunks_; }
    const InheritableFlags& layers_flags() const { return layers_; }

    Base base;

private:
    void resample_height_maps(glm::uvec2 new_size);
    void mark_box_dirty() const { bounding_box_dirty_ = true; }
    Chunk make_flat_chunk(glm::ivec2 grid_position) const;
    // Heights of every chunk's map and their counters as the box saw them.
    bool box_sources_changed() const;

    bool holes_enabled_ = false;
    InheritableValue<std::vector<Layer>> layers_;
    InheritableValue<glm::vec2> chunk_size_{glm::vec2(16.0f)};
    InheritableValue<Range<std::int32_t>> width_chunks_;
    InheritableValue<Range<std::int32_t>> length_chunks_;
    InheritableValue<glm::uvec2> height_map_size_{glm::uvec2(259)};
    InheritableValue<glm::uvec2> block_size_{glm::uvec2(33)};
    InheritableValue<glm::uvec2> mask_size_{glm::uvec2(256)};
    InheritableValue<std::vector<Chunk>> chunks_;
    mutable bool bounding_box_dirty_ = true;
    mutable BoundingBox bounding_box_;
    struct BoxSource {
        TextureResource height_map;
        std::uint64_t counter = 0;
    };
    mutable std::vector<BoxSource> box_sources_;
    TerrainGeometry geometry_;
};

// "... is not 3 plus a power of 2. Consider: s" checks of one dimension.
std::optional<std::string> validate_height_map_size(std::uint32_t d, glm::uvec2 size);
std::optional<std::string> validate_block_size(std::uint32_t d, glm::uvec2 size);

}  // namespace quarn
