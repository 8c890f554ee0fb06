/*
 * Implements a terrain made of a grid of chunks: loading and saving, editor properties, default
 * content, bounds, size checks and raw height access for collision. Sizes read from a file are
 * checked before the height maps, trees and block geometry that depend on them are made. Each
 * chunk keeps its quadtree behind a mutex and rebuilds it when the height texture's modification
 * counter moves on. The terrain's cached bounding box watches the same counters, so painting into
 * a texture is noticed without a call to the terrain.
 */
#include "engine/scene/terrain/terrain.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "engine/core/built_in_resources.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

MaterialResource new_terrain_material() {
    return MaterialResource::new_embedded(MaterialAsset(built_ins::terrain_shader().resource.typed<ShaderAsset>()));
}

// Puts a copy of the pixel data into a new embedded resource, so that painting one chunk leaves
// its copy alone. An empty or null texture, or one without data at the moment, is handed back as
// it is, which means both sides then share the resource.
std::optional<TextureResource> copy_texture(const std::optional<TextureResource>& texture) {
    if (!texture || !*texture) return texture;
    auto data = texture->data();
    if (!data) return texture;
    return TextureResource::new_embedded(TextureAsset(*data));
}

// Sizes a file may hold; others would break the resampling and the trees.
struct SizeLimits {
    // Named in the error message; min and max are both allowed values, applied to each axis.
    std::string_view field;
    std::uint32_t min;
    std::uint32_t max;
};
// The minimum of 3 keeps `size - 3` from wrapping in check_tree_size, and the block minimum of 2
// keeps `size - 1` above zero. The upper limits fit the patterns used for valid sizes: 4099 = 4096
// + 3 and 1025 = 1024 + 1.
constexpr SizeLimits HEIGHT_MAP_LIMITS{"HeightMapSize", 3, 4099};
constexpr SizeLimits BLOCK_LIMITS{"BlockSize", 2, 1025};
constexpr SizeLimits MASK_LIMITS{"MaskSize", 1, 4096};

// Checks only while reading; when writing, it passes any size. The first axis out of range ends
// the check, but the message shows both components.
VisitResult check_size(const FieldVisitor& v, glm::uvec2 size, const SizeLimits& limits) {
    if (!v.is_reading()) return {};
    for (int axis = 0; axis < 2; ++axis)
        if (size[axis] < limits.min || size[axis] > limits.max)
            return std::unexpected(FieldVisitError::custom(
                fmt::format("{} ({}, {}): each component must lie in {}..={}", limits.field, size.x, size.y,
                            limits.min, limits.max)));
    return {};
}

// A tiny block on a huge map would make millions of tree nodes per chunk.
constexpr std::uint64_t MAX_BLOCKS_PER_CHUNK = 1u << 20;

// Estimates the number of leaf blocks, and must run after check_size has accepted both sizes. A
// map of 259 with a block of 33 gives 256 / 32 = 8 per axis, or 64 blocks. A map of 4099 with a
// block of 5 gives 1024 x 1024, exactly the limit, and passes; a block of 3 gives 2048 x 2048 and
// is refused.
VisitResult check_tree_size(const FieldVisitor& v, glm::uvec2 height_map_size, glm::uvec2 block_size) {
    if (!v.is_reading()) return {};
    std::uint64_t blocks = 1;
    for (int axis = 0; axis < 2; ++axis)
        blocks *= std::max<std::uint64_t>(1, (std::uint64_t(height_map_size[axis]) - 3) /
                                                 std::max<std::uint64_t>(1, block_size[axis] - 1));
    if (blocks > MAX_BLOCKS_PER_CHUNK)
        return std::unexpected(FieldVisitError::custom(
            fmt::format("BlockSize ({}, {}) is too small for HeightMapSize ({}, {}): {} blocks per chunk, at most {}",
                        block_size.x, block_size.y, height_map_size.x, height_map_size.y, blocks,
                        MAX_BLOCKS_PER_CHUNK)));
    return {};
}

// Finds the smallest 2^n + plus, with n at least 1, that is not below d. Each step takes `plus`
// off, doubles the power and adds it back: for d = 100 and plus = 3 it goes 5, 7, 11, 19, 35, 67,
// 131. The 64-bit result leaves room for the power above the largest 32-bit d.
std::uint64_t smallest_power_plus(std::uint32_t d, std::uint32_t plus) {
    std::uint64_t s = 2 + plus;
    while (s < d) s = (s - plus) * 2 + plus;
    return s;
}

// v & (v - 1) clears the lowest set bit, so nothing is left of a power of two. Zero would pass
// that test and is ruled out first.
bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// ---- Layer

Layer::Layer() : material(new_terrain_material()) {}

void Layer::describe(Describer& d) {
    d.type("quarn_impl::scene::terrain::Layer",
           meta::Doc{" A material layer of a terrain: the material draws where the chunk's mask of this layer is "
                     "set, with the terrain's textures bound under the names below."});
    d.field("material", material, meta::Display{"Material"}, meta::Doc{" Material of the layer."}, meta::Transient{});
    d.field("mask_property_name", mask_property_name, meta::Display{"Mask Property Name"},
            meta::Doc{" Name of the mask sampler property in the material."}, meta::Transient{});
    d.field("height_map_property_name", height_map_property_name, meta::Display{"Height Map Property Name"},
            meta::Doc{" Name of the height map sampler property in the material."}, meta::Transient{});
    d.field("hole_mask_property_name", hole_mask_property_name, meta::Display{"Hole Mask Property Name"},
            meta::Doc{" Name of the hole mask sampler property in the material."}, meta::Transient{});
    d.field("node_uv_offsets_property_name", node_uv_offsets_property_name,
            meta::Display{"Node Uv Offsets Property Name"},
            meta::Doc{" Name of the node uv offsets property in the material."}, meta::Transient{});
}

// Serves both reading and writing, with `v` deciding the direction. When writing, all names are
// stored; when reading, the material and the mask name are asked for unconditionally.
VisitResult Layer::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(material.visit("Material", v));
    QUARN_VISIT_TRY(v.value("MaskPropertyName", mask_property_name));
    // Older files lack these; the defaults stay.
    for (auto [key, value] : {std::pair{"HeightMapPropertyName", &height_map_property_name},
                              std::pair{"HoleMaskPropertyName", &hole_mask_property_name},
                              std::pair{"NodeUvOffsetsPropertyName", &node_uv_offsets_property_name}})
        if (!v.is_reading() || v.has_field(key)) QUARN_VISIT_TRY(v.value(key, *value));
    return {};
}

// ---- Chunk

Chunk::Chunk() : quad_tree_(std::make_unique<TimedMutex<QuadTree>>()) {}

// Textures are duplicated through copy_texture, and the tree is built anew from this chunk's own
// members, so the other chunk's mutex is not touched. Members are initialised in the order of
// their declaration, so quad_tree_ has to be declared after heightmap, height_map_size and
// block_size.
Chunk::Chunk(const Chunk& o)
    : heightmap(copy_texture(o.heightmap)),
      hole_mask(copy_texture(o.hole_mask)),
      position(o.position),
      physical_size(o.physical_size),
      height_map_size(o.height_map_size),
      block_size(o.block_size),
      grid_position(o.grid_position),
      height_map_modifications_count(o.height_map_modifications_count),
      quad_tree_(std::make_unique<TimedMutex<QuadTree>>(make_quad_tree(heightmap, height_map_size, block_size))) {
    layer_masks.reserve(o.layer_masks.size());
    // The dereference always finds a value: copy_texture returns an empty optional only when given
    // one, and here it is given a mask.
    for (const TextureResource& mask : o.layer_masks) layer_masks.push_back(*copy_texture(mask));
}

Chunk& Chunk::operator=(const Chunk& o) {
    // The full copy is made first, so an exception while copying leaves this chunk unchanged. The
    // temporary then selects the move assignment; without one, this operator would call itself.
    if (this != &o) *this = Chunk(o);
    return *this;
}

// The tree is left out because it follows from the height map and the sizes;
// height_map_modifications_count is not compared either.
bool Chunk::operator==(const Chunk& o) const {
    return heightmap == o.heightmap && hole_mask == o.hole_mask && position == o.position &&
           physical_size == o.physical_size && height_map_size == o.height_map_size && block_size == o.block_size &&
           grid_position == o.grid_position && layer_masks == o.layer_masks;
}

void Chunk::describe(Describer& d) {
    d.type("quarn_impl::scene::terrain::Chunk",
           meta::Doc{" A square piece of a terrain: its height map with a one-pixel margin shared with the "
                     "neighbours, its hole mask, its layer masks and its level-of-detail tree."});
    // The setter goes through set_height_map, so an assigned image is converted and the tree
    // rebuilt. It captures `this`, so it must not be called after the chunk is moved or destroyed.
    d.field("heightmap", heightmap, meta::Display{"Heightmap"},
            meta::Doc{" Height map of the chunk. You can assign a custom height map image here. Keep in mind, that "
                      "only Red channel will be used! The assigned texture will be automatically converted to "
                      "internal format suitable for terrain needs."},
            meta::Setter{[this](std::optional<TextureResource> t) { set_height_map(std::move(t)); }},
            meta::Transient{});
}

// Returns the previous height map on success. On a null texture or a failed conversion nothing
// changes and the current height map is returned, so a result that is still the chunk's own height
// map means the assignment was refused.
std::optional<TextureResource> Chunk::set_height_map(std::optional<TextureResource> texture) {
    if (!texture || !*texture) return heightmap;
    auto heights = heights_from_texture(*texture, height_map_size);
    if (!heights) {
        EngineLog::warn(heights.error());
        return heightmap;
    }
    std::optional<TextureResource> made = make_height_map_texture_internal(std::move(*heights), height_map_size);
    if (!made) return heightmap;
    std::optional<TextureResource> previous = std::exchange(heightmap, std::move(made));
    // Has to follow the exchange, because the tree is built from the `heightmap` member.
    update_quad_tree();
    return previous;
}

// Builds the new tree before taking the lock, so readers wait only for the move. Without a height
// map the old tree stays.
void Chunk::update_quad_tree() {
    if (!heightmap || !*heightmap) return;
    QuadTree tree = make_quad_tree(heightmap, height_map_size, block_size);
    *quad_tree_->lock() = std::move(tree);
}

// Catches edits made directly to the texture, which do not pass through set_height_map. It can be
// const because the tree lives behind a pointer.
void Chunk::refresh_stale_quad_tree() const {
    if (!heightmap || !*heightmap) return;
    std::uint64_t counter = 0;
    {
        // The inner scope lets go of `data` before the tree is locked and before make_quad_tree
        // asks the texture for its data again.
        auto data = heightmap->data();
        if (!data) return;
        counter = data->modifications_counter();
    }
    auto tree = quad_tree_->lock();
    // Compared and rebuilt under one lock, so two callers that find the same stale tree do not
    // both rebuild it.
    if (tree->height_mod_count != counter) *tree = make_quad_tree(heightmap, height_map_size, block_size);
}

VisitResult Chunk::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint8_t version = 0;
    QUARN_VISIT_TRY(v.value("Version", version));
    // A chunk of another version is no error: its remaining fields are skipped and the chunk keeps
    // the values it had.
    if (v.is_reading() && version != 0) return {};
    QUARN_VISIT_TRY(visit_field(v, "Heightmap", heightmap));
    QUARN_VISIT_TRY(visit_field(v, "HoleMask", hole_mask));
    QUARN_VISIT_TRY(v.value("PhysicalSize", physical_size));
    QUARN_VISIT_TRY(v.value("HeightMapSize", height_map_size));
    // Must come before the tree size check and the flat height map below, which both calculate
    // with this size.
    QUARN_VISIT_TRY(check_size(v, height_map_size, HEIGHT_MAP_LIMITS));
    QUARN_VISIT_TRY(visit_field(v, "LayerMasks", layer_masks));
    QUARN_VISIT_TRY(v.value("GridPosition", grid_position));
    // The position is not stored but derived from the grid. Grid y runs along Z: cell (1, 2) with
    // a physical size of 16 x 16 lies at (16, 0, 32).
    if (v.is_reading())
        position = glm::vec3(float(grid_position.x) * physical_size.x, 0.0f, float(grid_position.y) * physical_size.y);
    QUARN_VISIT_TRY(v.value("BlockSize", block_size));
    QUARN_VISIT_TRY(check_size(v, block_size, BLOCK_LIMITS));
    QUARN_VISIT_TRY(check_tree_size(v, height_map_size, block_size));
    if (v.is_reading()) {
        // A height map that is still loading cannot be judged yet and is kept. Otherwise, one that
        // is absent or does not match height_map_size is replaced by a flat one, so the chunk
        // still has heights to work with.
        const bool pending = heightmap && *heightmap && heightmap->is_loading();
        if (!pending && !read_height_map(heightmap.value_or(TextureResource{}), height_map_size)) {
            EngineLog::warn(fmt::format("Terrain chunk ({}, {}) has no R32F height map of {}x{} pixels; it is made "
                                        "flat",
                                        grid_position.x, grid_position.y, height_map_size.x, height_map_size.y));
            heightmap = make_height_map_texture_internal(
                std::vector<float>(std::size_t(height_map_size.x) * height_map_size.y, 0.0f), height_map_size);
        }
    }
    // Comes last because it needs the final height map and both sizes.
    update_quad_tree();
    return {};
}

// ---- Terrain

Uuid Terrain::type_uuid() {
    static const Uuid id = Uuid::from_literal("4b0a7927-bcd8-41a3-949a-dd10fba8e16a");
    return id;
}

// Offers two starting points: the "Terrain" variant is a ready 2 x 2 chunk landscape with one
// layer, while default_node is a bare Terrain with empty geometry.
NodeConstructor Terrain::constructor() {
    return NodeConstructor{
        .variants = {{"Terrain", [] { return Node::make(Terrain::make_default_variant()); }}},
        .default_node = [] { return Node::make(Terrain()); },
        .group = "",
        .assembly_name = "quarn-impl",
    };
}

// The geometry stays empty here because it depends on the block size; make_default_variant and
// visit build the real one once that size is set.
Terrain::Terrain() : geometry_(TerrainGeometry::empty()) {}

Terrain::Terrain(const Terrain& o) = default;

Terrain Terrain::make_default_variant() {
    Terrain t;
    t.base = BaseBuilder().with_name("Terrain").build_base();
    Layer layer;
    MaterialAsset material(built_ins::terrain_shader().resource.typed<ShaderAsset>());
    (void)material.set_property("properties", "texCoordScale", MaterialValue(glm::vec2(10.0f, 10.0f)));
    layer.material = MaterialResource::new_embedded(std::move(material));
    // The layers and all sizes must be set before the loop below, because make_flat_chunk reads
    // them and adds one mask per layer.
    t.layers_.set({std::move(layer)});
    t.chunk_size_.set(glm::vec2(16.0f));
    // Ranges exclude their end: {0, 2} means cells 0 and 1, which the loops below fill. With
    // chunks of 16 the terrain measures 32 x 32.
    t.width_chunks_.set({0, 2});
    t.length_chunks_.set({0, 2});
    // 259 is 256 + 3 and the block of 33 is 32 + 1, so both pass validate_sizes. Each chunk's root
    // of 257 vertices halves three times to reach the block size.
    t.height_map_size_.set(glm::uvec2(259));
    t.block_size_.set(glm::uvec2(33));
    t.mask_size_.set(glm::uvec2(256));
    for (std::int32_t z = 0; z < 2; ++z)
        for (std::int32_t x = 0; x < 2; ++x) t.chunks_.get_mut().push_back(t.make_flat_chunk({x, z}));
    t.geometry_ = TerrainGeometry::make(*t.block_size_);
    return t;
}

// Makes a chunk of height zero for one grid cell, using the terrain's current sizes. It does not
// add the chunk to the terrain; the caller does that.
Chunk Terrain::make_flat_chunk(glm::ivec2 grid) const {
    const glm::uvec2 hm = *height_map_size_;
    const glm::vec2 cs = *chunk_size_;
    // The tree has to be made from this vector first, because the texture then takes it over by
    // move.
    std::vector<float> heights(std::size_t(hm.x) * hm.y, 0.0f);
    Chunk chunk;
    *chunk.quad_tree().lock() = make_quad_tree(heights, hm, *block_size_, 0);
    chunk.heightmap = make_height_map_texture_internal(std::move(heights), hm);
    // The hole mask has one byte per cell between inner vertices: a map of 259 has 257 inner
    // vertices per axis and so 256 cells, which is `hm - 3`. The size test keeps that unsigned
    // subtraction from wrapping.
    if (holes_enabled_ && hm.x >= 3 && hm.y >= 3)
        chunk.hole_mask = make_hole_texture(std::vector<std::uint8_t>(std::size_t(hm.x - 3) * (hm.y - 3), 255),
                                            hm - 3u);
    // Masks are added in layer order, so mask i belongs to layer i. Only the first layer's mask is
    // created with `true`.
    for (std::size_t i = 0; i < layers_->size(); ++i)
        chunk.layer_masks.push_back(create_layer_mask(mask_size_->x, mask_size_->y, i == 0));
    // The same formula as in Chunk::visit, so a chunk returns to the same place when it is loaded
    // again.
    chunk.position = glm::vec3(float(grid.x) * cs.x, 0.0f, float(grid.y) * cs.y);
    chunk.physical_size = cs;
    chunk.height_map_size = hm;
    chunk.block_size = *block_size_;
    chunk.grid_position = grid;
    return chunk;
}

void Terrain::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" A height-field landscape split into a grid of chunks. Each chunk holds a height map (only "
                     "its red channel counts), an optional hole mask and one blending mask per material layer. "
                     "Chunks are drawn with a quadtree level of detail: far parts with few triangles, near parts "
                     "finely. Heights and masks can be painted by editing the textures; ray casts and the "
                     "height-field collider read the same heights. Sizes are in the node's local space: chunks "
                     "lie in the X-Z plane and heights go along Y."},
           meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Display{"Base"}, meta::Transient{});
    // From here on, edits go through the set_ methods instead of writing the members, since a
    // change of size or range also concerns the existing chunks.
    d.field("holes_enabled", holes_enabled_, meta::Display{"Holes Enabled"},
            meta::Setter{[this](bool on) { set_holes_enabled(on); }}, meta::Transient{});
    d.field("layers", layers_, meta::Display{"Layers"},
            meta::Setter{[this](std::vector<Layer> l) { set_layers(std::move(l)); }}, meta::Transient{});
    d.field("chunk_size", chunk_size_, meta::Display{"Chunk Size"}, meta::Min{0.001},
            meta::Doc{" Size of the chunk, in meters. This value becomes the [Chunk::physical_size] of newly created "
                      "chunks."},
            meta::Setter{[this](glm::vec2 s) { set_chunk_size(s); }}, meta::Transient{});
    d.field("width_chunks", width_chunks_, meta::Display{"Width Chunks"}, meta::Step{1.0},
            meta::Doc{" Min and max 'coordinate' of chunks along X axis. Modifying this will create new chunks or "
                      "destroy existing chunks."},
            meta::Setter{[this](Range<std::int32_t> r) { set_width_chunks(r); }}, meta::Transient{});
    d.field("length_chunks", length_chunks_, meta::Display{"Length Chunks"}, meta::Step{1.0},
            meta::Doc{" Min and max 'coordinate' of chunks along Y axis. Modifying this will create new chunks or "
                      "destroy existing chunks."},
            meta::Setter{[this](Range<std::int32_t> r) { set_length_chunks(r); }}, meta::Transient{});
    d.field("height_map_size", height_map_size_, meta::Display{"Height Map Size"}, meta::Min{2.0}, meta::Step{1.0},
            meta::Doc{" Size of the height map per chunk, in pixels. Warning: any change to this value will result "
                      "in resampling!\n\n Each dimension should be three greater than some power of 2, such as 7 = "
                      "4 + 3, 11 = 8 + 3, 19 = 16 + 3, and so on. This is important because when chunks are being "
                      "split into quadrants for LOD, the splits must land precisely on vertices and there must be "
                      "an equal number of vertices on each side of each split."},
            meta::Setter{[this](glm::uvec2 s) { set_height_map_size(s); }}, meta::Transient{});
    d.field("block_size", block_size_, meta::Display{"Block Size"}, meta::Min{8.0}, meta::Step{1.0},
            meta::Doc{" Size of the mesh block that will be scaled to various sizes to render the terrain at "
                      "various levels of detail, as measured by counting vertices along each dimension.\n\n Each "
                      "dimension should be one greater than some power of 2, such as 5 = 4 + 1, 9 = 8 + 1, 17 = 16 "
                      "+ 1, and so on. This helps the vertices of the block to align with the pixels of the height "
                      "data texture."},
            meta::Setter{[this](glm::uvec2 s) { set_block_size(s); }}, meta::Transient{});
    d.field("mask_size", mask_size_, meta::Display{"Mask Size"}, meta::Min{1.0}, meta::Step{1.0},
            meta::Doc{" Size of the blending mask per chunk, in pixels. Warning: any change to this value will "
                      "result in resampling!"},
            meta::Setter{[this](glm::uvec2 s) { set_mask_size(s); }}, meta::Transient{});
    d.field("chunks", chunks_, meta::Display{"Chunks"},
            meta::Setter{[this](std::vector<Chunk> c) { set_chunks(std::move(c)); }}, meta::Transient{});
}

// Reads or writes the terrain in a fixed order: the sizes come before the chunks, and each is
// checked right after it is read. A failed check leaves before `finish`, so the geometry is not
// rebuilt from a refused size.
VisitResult Terrain::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // The block geometry and the bounding box are not stored, so they are renewed after reading.
    // Both exits that report success use this, including the early one for another version.
    const auto finish = [&]() -> VisitResult {
        if (v.is_reading()) {
            geometry_ = TerrainGeometry::make(*block_size_);
            mark_box_dirty();
        }
        return {};
    };
    std::uint8_t version = 0;
    QUARN_VISIT_TRY(v.value("Version", version));
    if (v.is_reading() && version != 0) return finish();
    QUARN_VISIT_TRY(base.visit("Base", v));
    QUARN_VISIT_TRY(v.value("HolesEnabled", holes_enabled_));
    QUARN_VISIT_TRY(visit_field(v, "Layers", layers_));
    QUARN_VISIT_TRY(visit_field(v, "ChunkSize", chunk_size_));
    QUARN_VISIT_TRY(visit_field(v, "WidthChunks", width_chunks_));
    QUARN_VISIT_TRY(visit_field(v, "LengthChunks", length_chunks_));
    QUARN_VISIT_TRY(visit_field(v, "HeightMapSize", height_map_size_));
    QUARN_VISIT_TRY(check_size(v, *height_map_size_, HEIGHT_MAP_LIMITS));
    QUARN_VISIT_TRY(visit_field(v, "BlockSize", block_size_));
    QUARN_VISIT_TRY(check_size(v, *block_size_, BLOCK_LIMITS));
    // Needs both sizes to have passed their own limits, since it subtracts from them without
    // further checks.
    QUARN_VISIT_TRY(check_tree_size(v, *height_map_size_, *block_size_));
    QUARN_VISIT_TRY(visit_field(v, "MaskSize", mask_size_));
    QUARN_VISIT_TRY(check_size(v, *mask_size_, MASK_LIMITS));
    // Each chunk carries its own copy of the sizes, and Chunk::visit checks those itself.
    QUARN_VISIT_TRY(visit_field(v, "Chunks", chunks_));
    return finish();
}

// Tells whether the cached box is out of date: a different number of chunks, another height map in
// some chunk, or a changed modification counter. Comparing counters is far cheaper than scanning
// all heights again.
bool Terrain::box_sources_changed() const {
    // Must come first, as the loop uses one index for both lists.
    if (box_sources_.size() != chunks_->size()) return true;
    for (std::size_t i = 0; i < box_sources_.size(); ++i) {
        const Chunk& c = (*chunks_)[i];
        const TextureResource current = c.heightmap.value_or(TextureResource{});
        if (current != box_sources_[i].height_map) return true;
        if (current) {
            auto data = current.data();
            // A texture that has no data right now does not count as changed, so the box from its
            // last known heights stays.
            if (data && data->modifications_counter() != box_sources_[i].counter) return true;
        }
    }
    return false;
}

// Scanning every height of every chunk is costly, so the result is kept until mark_box_dirty or a
// changed source calls for a new one.
BoundingBox Terrain::local_bounding_box() const {
    if (!bounding_box_dirty_ && !box_sources_changed()) return bounding_box_;
    // The start values are reversed so that the first height replaces both. For float, min() is
    // the smallest positive number, which is why the upper bound starts at -max().
    float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
    box_sources_.clear();
    for (const Chunk& c : *chunks_) {
        BoxSource source{c.heightmap.value_or(TextureResource{}), 0};
        if (source.height_map) {
            if (auto data = source.height_map.data()) {
                // Taken from the same `data` as the heights below, so the counter describes
                // exactly the pixels that were scanned.
                source.counter = data->modifications_counter();
                if (data->pixel_kind() == TexturePixelKind::R32F) {
                    const std::span<const std::uint8_t> bytes = data->first_mip_level_data();
                    // Covers every pixel, margin included, so the box can be a little taller than
                    // the inner surface. Leftover bytes that do not fill a float are ignored.
                    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
                        float h;
                        // Copying the bytes avoids any demand on their alignment.
                        std::memcpy(&h, bytes.data() + at, 4);
                        // Comparisons with NaN are false, so a NaN height moves neither bound.
                        if (h < lo) lo = h;
                        if (h > hi) hi = h;
                    }
                }
            }
        }
        box_sources_.push_back(std::move(source));
    }
    const glm::vec2 cs = *chunk_size_;
    // The X and Z extent comes from the chunk ranges, not from the chunks themselves. As the end
    // is exclusive, end times size is the far edge: {0, 2} with chunks of 16 spans 0 to 32.
    bounding_box_ = BoundingBox::from_min_max(
        glm::vec3(float(width_chunks_->start) * cs.x, lo, float(length_chunks_->start) * cs.y),
        glm::vec3(float(width_chunks_->end) * cs.x, hi, float(length_chunks_->end) * cs.y));
    bounding_box_dirty_ = false;
    return bounding_box_;
}

// Transformed on each call, so moving the node does not need to mark the cached local box as
// dirty.
BoundingBox Terrain::world_bounding_box() const { return local_bounding_box().transform(base.global_transform()); }

// Checks one component d; `size` only serves the message. No value means valid. 259 passes because
// 256 is a power of two; 260 leaves 257 and gets the suggestion 515. The smallest accepted value
// is 4, since 1 counts as a power of two.
std::optional<std::string> validate_height_map_size(std::uint32_t d, glm::uvec2 size) {
    if (d >= 3 && is_power_of_two(std::uint64_t(d) - 3)) return std::nullopt;
    return fmt::format("Height map size ({}, {}): {} is not 3 plus a power of 2. Consider: {}", size.x, size.y, d,
                       smallest_power_plus(d, 3));
}

// Works like the height map check, with 1 in place of 3: 33 passes, while 32 leaves 31 and gets
// the suggestion 33.
std::optional<std::string> validate_block_size(std::uint32_t d, glm::uvec2 size) {
    if (d >= 1 && is_power_of_two(std::uint64_t(d) - 1)) return std::nullopt;
    return fmt::format("Block size ({}, {}): {} is not 1 plus a power of 2. Consider: {}", size.x, size.y, d,
                       smallest_power_plus(d, 1));
}

// Reports only the first problem found. The shape of each size is checked before their relation,
// so the fit tests compare sizes that are already well formed.
std::expected<void, std::string> Terrain::validate_sizes() const {
    const glm::uvec2 hm = *height_map_size_, block = *block_size_;
    for (std::uint32_t d : {hm.x, hm.y})
        if (auto message = validate_height_map_size(d, hm)) return std::unexpected(std::move(*message));
    for (std::uint32_t d : {block.x, block.y})
        if (auto message = validate_block_size(d, block)) return std::unexpected(std::move(*message));
    // A block may not have more cells than the chunk. A map of 259 has 256 cells, so a block of
    // 257 just fits, while 513 is refused with the suggestion 259 - 2 = 257. Signed 64-bit values
    // keep the subtractions from wrapping.
    if (std::int64_t(hm.x) - 3 < std::int64_t(block.x) - 1)
        return std::unexpected(fmt::format("Block size ({}, {}): {} is too large for height map. Consider: {}",
                                           block.x, block.y, block.x, std::int64_t(hm.x) - 2));
    if (std::int64_t(hm.y) - 3 < std::int64_t(block.y) - 1)
        return std::unexpected(fmt::format("Block size ({}, {}): {} is too large for height map. Consider: {}",
                                           block.x, block.y, block.y, std::int64_t(hm.y) - 2));
    return {};
}

std::expected<void, std::string> Terrain::validate(const Scene&) const { return validate_sizes(); }

const void* Terrain::query_component_ref(std::type_index type) const {
    // The cast before the conversion to void* matters: a base can lie at another address than the
    // whole object, and the caller gets back only a bare pointer to treat as the requested type.
    if (type == typeid(CollisionHeightSource)) return static_cast<const CollisionHeightSource*>(this);
    return NodeImpl::query_component_ref(type);
}

// Has to answer for the same types as query_component_ref, or a component would be found in one
// form and not in the other.
void* Terrain::query_component_mut(std::type_index type) {
    if (type == typeid(CollisionHeightSource)) return static_cast<CollisionHeightSource*>(this);
    return NodeImpl::query_component_mut(type);
}

glm::vec3 Terrain::local_scale() const { return *base.local_transform().scale(); }

// The index is not checked, here or in the two read methods below; it must be less than the number
// of chunks.
glm::ivec2 Terrain::chunk_grid_position(std::size_t chunk) const { return (*chunks_)[chunk].grid_position; }

namespace {
// Calls `read` only when it returns Loaded; the other states explain why there was nothing to pass
// on. The span points into the texture's data and is valid only during the callback, so a reader
// that needs the values later must copy them.
template <class T>
SourceDataState read_texture(const std::optional<TextureResource>& texture, std::uint32_t pixel_bytes,
                             const std::function<void(std::span<const T>)>& read) {
    if (!texture || !*texture) return SourceDataState::Missing;
    // Asked before the data is looked at, so that a texture still loading is reported as Pending
    // and not as Failed.
    if (texture->is_loading()) return SourceDataState::Pending;
    auto data = texture->data();
    if (!data || pixel_kind_unit_bytes(data->pixel_kind()) != pixel_bytes || is_compressed(data->pixel_kind()))
        return SourceDataState::Failed;
    const std::span<const std::uint8_t> bytes = data->first_mip_level_data();
    read(std::span<const T>(reinterpret_cast<const T*>(bytes.data()), bytes.size() / sizeof(T)));
    return SourceDataState::Loaded;
}
}  // namespace

// Passes the whole map including its margin, so a map of 259 x 259 yields 67081 floats. A caller
// that wants only the inner vertices has to skip the outermost pixels.
SourceDataState Terrain::read_heights(std::size_t chunk, const std::function<void(std::span<const float>)>& read) const {
    return read_texture<float>((*chunks_)[chunk].heightmap, 4, read);
}

// Missing is a normal answer here: make_flat_chunk adds a hole mask only when holes are enabled.
SourceDataState Terrain::read_hole_mask(std::size_t chunk,
                                        const std::function<void(std::span<const std::uint8_t>)>& read) const {
    return read_texture<std::uint8_t>((*chunks_)[chunk].hole_mask, 1, read);
}

}  // namespace quarn
