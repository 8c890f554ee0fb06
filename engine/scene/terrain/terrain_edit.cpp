// Changes of a terrain's sizes and chunk grid, and the seam operations that
// keep neighbouring height maps consistent.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/core.h>

#include "engine/scene/terrain/terrain.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

// The writable heights of a loaded R32F map of exactly that size; the
// texture stays locked, and its data counter has grown by one.
struct LockedHeights {
    // heights points into the texture that data keeps locked, so the span may only be used while
    // this struct is alive.
    ResourceDataRef<TextureAsset> data;
    std::span<float> heights;
};

// The exact size and byte count are checked because callers reinterpret the bytes as size.x *
// size.y floats of four bytes each.
bool is_height_map_of(const TextureAsset& t, glm::uvec2 size) {
    return t.pixel_kind() == TexturePixelKind::R32F && t.kind() == TextureKind::rectangle(size.x, size.y) &&
           t.first_mip_level_data().size() >= std::size_t(size.x) * size.y * 4;
}

// Gives nullopt for an absent, empty, unloaded or differently sized map, so callers can skip that
// chunk.
std::optional<LockedHeights> lock_heights(const std::optional<TextureResource>& texture, glm::uvec2 size) {
    if (!texture || !*texture) return std::nullopt;
    auto data = texture->data();
    if (!data || !is_height_map_of(*data, size)) return std::nullopt;
    // data_mut comes after the checks so that a refused texture does not have its counter raised.
    const std::span<std::uint8_t> bytes = data->data_mut();
    // Texture storage comes from operator new: aligned for floats.
    std::span<float> heights(reinterpret_cast<float*>(bytes.data()), std::size_t(size.x) * size.y);
    return LockedHeights{std::move(data), heights};
}

// Reads a neighbour's heights under its own lock.
template <class F>
void with_heights(const std::optional<TextureResource>& texture, glm::uvec2 size, F&& f) {
    // An unusable map means f is not called at all, and the cells it would have filled keep their
    // old heights.
    if (!texture || !*texture) return;
    auto data = texture->data();
    if (!data || !is_height_map_of(*data, size)) return;
    const std::span<const std::uint8_t> bytes = data->first_mip_level_data();
    // The view handed to f ends with the lock, so f must not keep it.
    f(ChunkHeightData(std::span<const float>(reinterpret_cast<const float*>(bytes.data()),
                                             std::size_t(size.x) * size.y),
                      size));
}

// One neighbour's part of a seam operation: cells written in one map from
// the other, as (written, read) positions.
struct SeamStrip {
    // Added to the chunk's grid position to find the neighbour. Strip positions count from the
    // first vertex at 0, so the margin lies at -1 and at far + 1.
    glm::ivec2 offset;
    // Positions along the strip: fixed coordinate and running axis.
    bool runs_along_y;
    // An x coordinate when the strip runs along y, otherwise a y coordinate. Corner strips ignore
    // it.
    int written_fixed;
    int read_fixed;
    // One pixel (both coordinates fixed) when set.
    bool corner;
    glm::ivec2 written_corner;
    glm::ivec2 read_corner;
};

// The eight neighbours in the order of the seam tables; `far` is the
// position of the last vertex (W - 3 or H - 3).
std::array<SeamStrip, 8> margin_strips(int fx, int fy) {
    // Written in C from the neighbour.
    return {{
        {{-1, 0}, true, -1, fx - 1, false, {}, {}},
        {{1, 0}, true, fx + 1, 1, false, {}, {}},
        {{0, -1}, false, -1, fy - 1, false, {}, {}},
        {{0, 1}, false, fy + 1, 1, false, {}, {}},
        {{-1, -1}, false, 0, 0, true, {-1, -1}, {fx - 1, fy - 1}},
        {{1, -1}, false, 0, 0, true, {fx + 1, -1}, {1, fy - 1}},
        {{-1, 1}, false, 0, 0, true, {-1, fy + 1}, {fx - 1, 1}},
        {{1, 1}, false, 0, 0, true, {fx + 1, fy + 1}, {1, 1}},
    }};
}

// Neighbouring chunks share their border vertices, so each strip pairs the two copies of the same
// vertex. With a 259-pixel map fx is 256: column 0 of C goes to column 256 of the left neighbour,
// and column 256 of C to column 0 of the right one.
std::array<SeamStrip, 8> edge_strips(int fx, int fy) {
    // Written in the neighbour from C.
    return {{
        {{-1, 0}, true, fx, 0, false, {}, {}},
        {{1, 0}, true, 0, fx, false, {}, {}},
        {{0, -1}, false, fy, 0, false, {}, {}},
        {{0, 1}, false, 0, fy, false, {}, {}},
        {{-1, -1}, false, 0, 0, true, {fx, fy}, {0, 0}},
        {{1, -1}, false, 0, 0, true, {0, fy}, {fx, 0}},
        {{-1, 1}, false, 0, 0, true, {fx, 0}, {0, fy}},
        {{1, 1}, false, 0, 0, true, {0, 0}, {fx, fy}},
    }};
}

// Both maps must have the size that fx and fy were derived from, since positions are used for
// reading and writing without another check.
void copy_strip(const SeamStrip& s, int fx, int fy, ChunkHeightData from, ChunkHeightMutData to) {
    if (s.corner) {
        to[s.written_corner] = from[s.read_corner];
        return;
    }
    // The end is inclusive and covers vertices only: a 259-pixel side copies positions 0 to 256.
    // The margin's corner pixels come from the corner strips.
    const int last = s.runs_along_y ? fy : fx;
    for (int i = 0; i <= last; ++i) {
        const glm::ivec2 w = s.runs_along_y ? glm::ivec2(s.written_fixed, i) : glm::ivec2(i, s.written_fixed);
        const glm::ivec2 r = s.runs_along_y ? glm::ivec2(s.read_fixed, i) : glm::ivec2(i, s.read_fixed);
        to[w] = from[r];
    }
}

}  // namespace

// A linear search. The pointer goes stale as soon as the chunk list is replaced or grows.
Chunk* Terrain::find_chunk(glm::ivec2 grid_position) {
    for (Chunk& c : chunks_.get_mut_silent())
        if (c.grid_position == grid_position) return &c;
    return nullptr;
}

void Terrain::align_chunk_margins(glm::ivec2 gp) {
    const glm::uvec2 size = *height_map_size_;
    // At size 3 the first and last vertex coincide (far is 0), and below that far is negative, so
    // there is no seam to copy.
    if (size.x < 4 || size.y < 4) return;
    Chunk* c = find_chunk(gp);
    if (!c) return;
    // The chunk's own map stays locked for the whole loop, while neighbours are locked one at a
    // time inside with_heights.
    std::optional<LockedHeights> own = lock_heights(c->heightmap, size);
    if (!own) return;
    const int fx = int(size.x) - 3, fy = int(size.y) - 3;
    ChunkHeightMutData to(own->heights, size);
    // The neighbour's border vertex equals this chunk's own, so the margin takes the vertex one
    // step further in. For a 259-pixel map, column -1 receives the left neighbour's column 255,
    // because its column 256 is this chunk's column 0.
    for (const SeamStrip& s : margin_strips(fx, fy)) {
        Chunk* n = find_chunk(gp + s.offset);
        // A neighbour using the same texture is skipped, as reading it would lock the texture
        // already held here.
        if (!n || n->heightmap == c->heightmap) continue;
        with_heights(n->heightmap, size, [&](ChunkHeightData from) { copy_strip(s, fx, fy, from, to); });
    }
}

void Terrain::align_chunk_edges(glm::ivec2 gp) {
    const glm::uvec2 size = *height_map_size_;
    if (size.x < 4 || size.y < 4) return;
    Chunk* c = find_chunk(gp);
    if (!c || !c->heightmap || !*c->heightmap) return;
    // This chunk's map is only read, so its counter stays put. Each neighbour written below has
    // its counter raised, which lets refresh_stale_quad_tree notice the change.
    auto own = c->heightmap->data();
    if (!own || !is_height_map_of(*own, size)) return;
    const std::span<const std::uint8_t> bytes = own->first_mip_level_data();
    const ChunkHeightData from(
        std::span<const float>(reinterpret_cast<const float*>(bytes.data()), std::size_t(size.x) * size.y), size);
    const int fx = int(size.x) - 3, fy = int(size.y) - 3;
    for (const SeamStrip& s : edge_strips(fx, fy)) {
        Chunk* n = find_chunk(gp + s.offset);
        if (!n || n->heightmap == c->heightmap) continue;
        std::optional<LockedHeights> theirs = lock_heights(n->heightmap, size);
        // One unusable neighbour does not stop the remaining ones from being aligned.
        if (!theirs) continue;
        copy_strip(s, fx, fy, from, ChunkHeightMutData(theirs->heights, size));
    }
}

void Terrain::resize(Range<std::int32_t> width, Range<std::int32_t> length) {
    std::map<std::pair<std::int32_t, std::int32_t>, Chunk> old;
    // Chunks are moved out, not copied, so kept ones retain their textures. If two share a grid
    // position, the later one replaces the earlier.
    for (Chunk& c : chunks_.get_mut()) old.insert_or_assign({c.grid_position.x, c.grid_position.y}, std::move(c));
    chunks_.get_mut_silent().clear();
    width_chunks_.set(width);
    length_chunks_.set(length);
    std::vector<glm::ivec2> created, kept;
    // An empty range on either axis leaves the terrain without chunks.
    if (!width.is_empty() && !length.is_empty()) {
        // Chunks are stored row by row with x running fastest: ranges 0..2 and 0..2 give (0,0),
        // (1,0), (0,1), (1,1).
        for (std::int32_t z = length.start; z < length.end; ++z) {
            for (std::int32_t x = width.start; x < width.end; ++x) {
                auto it = old.find({x, z});
                if (it != old.end()) {
                    chunks_.get_mut_silent().push_back(std::move(it->second));
                    // Whatever remains in old after the loops lies outside the new ranges and is
                    // destroyed on return.
                    old.erase(it);
                    kept.push_back({x, z});
                } else {
                    chunks_.get_mut_silent().push_back(make_flat_chunk({x, z}));
                    created.push_back({x, z});
                }
            }
        }
    }
    // Seams wait until the grid is complete, because the align methods find neighbours through the
    // chunk list. Kept chunks push their edges last, so a new flat chunk beside a border at height
    // 5 takes 5 along the shared vertices.
    for (glm::ivec2 gp : created) align_chunk_margins(gp);
    for (glm::ivec2 gp : kept) align_chunk_edges(gp);
    mark_box_dirty();
}

bool Terrain::set_holes_enabled(bool on) {
    if (on == holes_enabled_) return holes_enabled_;
    holes_enabled_ = on;
    const glm::uvec2 hm = *height_map_size_;
    for (Chunk& c : chunks_.get_mut()) {
        // The mask has one texel per cell between vertices, 256 x 256 for a 259 x 259 map. The
        // size test keeps the unsigned subtraction from wrapping. Switching holes off drops the
        // masks, so switching them on again starts from a uniform one.
        if (on && hm.x >= 3 && hm.y >= 3)
            c.hole_mask = make_hole_texture(std::vector<std::uint8_t>(std::size_t(hm.x - 3) * (hm.y - 3), 255),
                                            hm - 3u);
        else c.hole_mask.reset();
    }
    // The early return handled equal values, so the previous value must be the opposite of on.
    return !on;
}

// Chunk masks are not adjusted here; rendering skips a layer on chunks that have no mask at its
// index.
std::vector<Layer> Terrain::set_layers(std::vector<Layer> layers) { return layers_.set(std::move(layers)); }

glm::vec2 Terrain::set_chunk_size(glm::vec2 size) {
    const glm::vec2 old = chunk_size_.set(size);
    for (Chunk& c : chunks_.get_mut()) {
        c.physical_size = size;
        // Grid y maps to world z: with size (16, 16), grid position (2, -1) gives (32, 0, -16).
        // Height maps are not resampled.
        c.position = glm::vec3(float(c.grid_position.x) * size.x, 0.0f, float(c.grid_position.y) * size.y);
    }
    mark_box_dirty();
    return old;
}

Range<std::int32_t> Terrain::set_width_chunks(Range<std::int32_t> range) {
    const Range<std::int32_t> old = *width_chunks_;
    resize(range, *length_chunks_);
    return old;
}

Range<std::int32_t> Terrain::set_length_chunks(Range<std::int32_t> range) {
    const Range<std::int32_t> old = *length_chunks_;
    resize(*width_chunks_, range);
    return old;
}

glm::uvec2 Terrain::set_height_map_size(glm::uvec2 size) {
    const glm::uvec2 old = *height_map_size_;
    // At least 5 per side keeps n - 3 from wrapping and lets the seam methods pass their size
    // check. A request for (3, 259) is stored as (5, 259).
    resample_height_maps(glm::max(size, glm::uvec2(5)));
    return old;
}

void Terrain::resample_height_maps(glm::uvec2 n) {
    const glm::uvec2 holes_new = n - 3u;
    for (Chunk& c : chunks_.get_mut()) {
        // The chunk's own stored size describes its current map, so it is updated only after the
        // map has been read and resampled.
        std::optional<std::vector<float>> heights = read_height_map(c.heightmap.value_or(TextureResource{}),
                                                                    c.height_map_size);
        if (!heights) {
            EngineLog::warn(fmt::format("Terrain chunk ({}, {}) has no usable height map; it is made flat",
                                        c.grid_position.x, c.grid_position.y));
            heights.emplace(std::size_t(c.height_map_size.x) * c.height_map_size.y, 0.0f);
        }
        // Comparisons with NaN are false, so NaN heights do not affect the limits.
        float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
        for (float h : *heights) {
            if (h < lo) lo = h;
            if (h > hi) hi = h;
        }
        // Only NaN values (or none): nothing to keep.
        if (lo > hi) lo = hi = 0.0f;
        const float range = hi - lo;
        std::vector<float> resampled;
        // Heights are resized as fractions of their range and then mapped back: between 10 and 30,
        // a height of 15 becomes 0.25 and returns as 15. A zero range would divide by zero, so a
        // flat map is filled directly.
        if (range != 0.0f) {
            for (float& h : *heights) h = (h - lo) / range;
            resampled = resize_f32(*heights, c.height_map_size, n);
            for (float& h : resampled) h = h * range + lo;
        } else {
            resampled.assign(std::size_t(n.x) * n.y, lo);
        }
        c.heightmap = make_height_map_texture_internal(std::move(resampled), n);
        if (holes_enabled_) {
            // Stays empty unless the old mask is an uncompressed one-byte rectangle; a uniform
            // mask of 255 is then used.
            std::optional<std::vector<std::uint8_t>> mask;
            glm::uvec2 mask_size{0};
            if (c.hole_mask && *c.hole_mask)
                if (auto data = c.hole_mask->data())
                    if (pixel_kind_unit_bytes(data->pixel_kind()) == 1 && !is_compressed(data->pixel_kind()) &&
                        data->kind().type() == TextureKind::Type::Rectangle) {
                        mask_size = {data->kind().width(), data->kind().height()};
                        const auto bytes = data->first_mip_level_data();
                        mask.emplace(bytes.begin(), bytes.end());
                    }
            c.hole_mask = make_hole_texture(mask ? resize_u8(*mask, mask_size, holes_new)
                                                 : std::vector<std::uint8_t>(std::size_t(holes_new.x) * holes_new.y, 255),
                                            holes_new);
        }
        c.height_map_size = n;
    }
    // Must precede the alignment: the seam methods accept only maps of the stored size and would
    // skip every resampled one.
    height_map_size_.set(n);
    std::vector<glm::ivec2> positions;
    for (const Chunk& c : *chunks_) positions.push_back(c.grid_position);
    // Chunks were resampled separately, so shared vertices may now differ. Where two chunks
    // disagree, the one handled later sets the shared heights.
    for (glm::ivec2 gp : positions) {
        align_chunk_margins(gp);
        align_chunk_edges(gp);
    }
    // Trees are built last because the alignment above still changes heights.
    for (Chunk& c : chunks_.get_mut()) c.update_quad_tree();
    mark_box_dirty();
}

glm::uvec2 Terrain::set_block_size(glm::uvec2 size) {
    const glm::uvec2 old = block_size_.set(size);
    // The shared mesh and the trees both depend on the block size, so they are rebuilt together.
    // Heights do not change, so the box stays valid.
    geometry_ = TerrainGeometry::make(size);
    for (Chunk& c : chunks_.get_mut()) {
        c.block_size = size;
        c.update_quad_tree();
    }
    return old;
}

glm::uvec2 Terrain::set_mask_size(glm::uvec2 size) {
    const glm::uvec2 m = glm::max(size, glm::uvec2(1));
    for (Chunk& c : chunks_.get_mut()) {
        for (std::size_t i = 0; i < c.layer_masks.size(); ++i) {
            TextureResource& mask = c.layer_masks[i];
            // Holds the result until the lock on the old texture has ended; only then is mask
            // reassigned, so the texture being read is not released under its own lock.
            std::optional<TextureAsset> resized;
            if (auto data = mask.data()) {
                const TexturePixelKind kind = data->pixel_kind();
                if (pixel_kind_unit_bytes(kind) == 1 && !is_compressed(kind) &&
                    data->kind().type() == TextureKind::Type::Rectangle) {
                    const glm::uvec2 from{data->kind().width(), data->kind().height()};
                    resized = TextureAsset::from_bytes(TextureKind::rectangle(m.x, m.y), kind,
                                                       resize_u8(data->first_mip_level_data(), from, m));
                }
            }
            if (resized) {
                mask = TextureResource::new_embedded(std::move(*resized));
            } else {
                EngineLog::warn(fmt::format("Terrain chunk ({}, {}): layer mask {} is not a one-byte 2D texture; a "
                                            "new mask replaces it",
                                            c.grid_position.x, c.grid_position.y, i));
                mask = create_layer_mask(m.x, m.y, i == 0);
            }
        }
    }
    return mask_size_.set(m);
}

// The list is stored as given: ranges, sizes and seams are not adapted to it.
std::vector<Chunk> Terrain::set_chunks(std::vector<Chunk> chunks) {
    mark_box_dirty();
    return chunks_.set(std::move(chunks));
}

}  // namespace quarn
