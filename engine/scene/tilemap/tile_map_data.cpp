/*
 * Keeps tiles in a hash map of 16 x 16 chunks, walks them, measures their extent and converts them
 * to and from a field tree. A position splits into a chunk key and an offset from it, and reading,
 * placing and iterating share the same cell indexing. Iteration nests two walkers: the outer picks
 * chunks, the inner yields their non-empty cells. Clearing tiles can leave an empty chunk in the
 * map; the bounds skip it and writing erases it. Iterators point into the map, so it must not gain
 * or lose chunks while one is in use.
 */
#include "engine/scene/tilemap/tile_map_data.hpp"

#include <algorithm>
#include <vector>

#include <glm/common.hpp>

#include <fmt/format.h>

namespace quarn {

namespace data {

bool Chunk::is_empty() const {
    for (const TileDefinitionHandle& h : cells)
        if (!h.is_empty()) return false;
    return true;
}

glm::ivec2 chunk_key(glm::ivec2 position) {
    // The arithmetic shift rounds toward negative infinity where division would round toward zero:
    // -1 gives -1 * 16 = -16, and 17 gives 16. Plain division would put -1 into chunk 0 with a
    // negative offset.
    const auto floor16 = [](std::int32_t v) { return std::int32_t((std::int64_t(v) >> 4) * CHUNK_SIZE); };
    return {floor16(position.x), floor16(position.y)};
}

std::optional<std::pair<glm::ivec2, TileDefinitionHandle>> ChunkIterator::next() {
    while (chunk_ && j_ < CHUNK_SIZE) {
        const std::int32_t i = i_, j = j_;
        const TileDefinitionHandle& h = chunk_->cells[std::size_t(i + CHUNK_SIZE * j)];
        // The cursor moves on before the cell is tested, so a call that returns a cell leaves the
        // next call to start just after it. h still refers to the cell at the saved i and j.
        if (i_ == CHUNK_SIZE - 1) {
            i_ = 0;
            ++j_;
        } else {
            ++i_;
        }
        if (!h.is_empty()) return std::pair(glm::ivec2(key_.x + i, key_.y + j), h);
    }
    return std::nullopt;
}

}  // namespace data

namespace {

bool overlaps(glm::ivec2 key, const TileRect& r) {
    // Widened to 64 bits so that adding a size or 16 near the i32 limits can't overflow. Both
    // ranges are half-open: chunk 0 covers 0 to 15, so a rectangle starting at 16 does not overlap
    // it.
    const std::int64_t kx = key.x, ky = key.y, x = r.position.x, y = r.position.y;
    return kx < x + r.size.x && x < kx + data::CHUNK_SIZE && ky < y + r.size.y && y < ky + data::CHUNK_SIZE;
}

// Low byte first whatever the host's byte order, so -2 (0xFFFE) is stored as FE FF. get_i16 must
// mirror this.
void put_i16(std::uint8_t* out, std::int16_t v) {
    out[0] = std::uint8_t(std::uint16_t(v));
    out[1] = std::uint8_t(std::uint16_t(v) >> 8);
}

std::int16_t get_i16(const std::uint8_t* in) { return std::int16_t(std::uint16_t(in[0] | in[1] << 8)); }

std::vector<std::uint8_t> chunk_blob(const data::Chunk& chunk) {
    std::vector<std::uint8_t> blob(data::CHUNK_BLOB_BYTES);
    std::uint8_t* out = blob.data();
    for (const TileDefinitionHandle& h : chunk.cells) {
        put_i16(out, h.page.x);
        put_i16(out + 2, h.page.y);
        put_i16(out + 4, h.tile.x);
        put_i16(out + 6, h.tile.y);
        out += 8;
    }
    return blob;
}

// Reads 2,048 bytes without looking at the blob's size, so the caller has to check it first.
void read_chunk_blob(const std::vector<std::uint8_t>& blob, data::Chunk& chunk) {
    const std::uint8_t* in = blob.data();
    for (TileDefinitionHandle& h : chunk.cells) {
        h = {glm::i16vec2(get_i16(in), get_i16(in + 2)), glm::i16vec2(get_i16(in + 4), get_i16(in + 6))};
        in += 8;
    }
}

// Chunk keys must leave room for the 16 cells above them in i32.
bool key_in_range(glm::ivec2 key) {
    constexpr std::int32_t lo = INT32_MIN + data::CHUNK_SIZE, hi = INT32_MAX - data::CHUNK_SIZE;
    return key.x >= lo && key.x <= hi && key.y >= lo && key.y <= hi;
}

}  // namespace

bool TileMapDataIterator::next_chunk() {
    while (it_ != end_) {
        const auto& [key, chunk] = *it_++;
        // A bounded walk without a rectangle skips every chunk. next() relies on this when it
        // dereferences bounds_ for a cell.
        if (bounded_ && (!bounds_ || !overlaps(key, *bounds_))) continue;
        chunk_ = data::ChunkIterator(chunk, key);
        return true;
    }
    return false;
}

std::optional<std::pair<glm::ivec2, TileDefinitionHandle>> TileMapDataIterator::next() {
    for (;;) {
        if (!has_chunk_) {
            if (!next_chunk()) return std::nullopt;
            has_chunk_ = true;
        }
        while (auto cell = chunk_.next()) {
            // An overlapping chunk can still have cells outside the rectangle, so each cell is
            // tested as well.
            if (!bounded_ || bounds_->contains(cell->first)) return cell;
        }
        has_chunk_ = false;
    }
}

Uuid TileMapData::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("a8e4b6b4-c1bd-4ed9-a753-0d5a3dfe1729");
    return id;
}

namespace {

// The first line of a chunk holding a tile, scanning columns (`along_x`) or
// rows from the low or the high side; a full chunk answers after one line.
std::int32_t outermost_line(const data::Chunk& chunk, bool along_x, bool low_side) {
    for (std::int32_t n = 0; n < data::CHUNK_SIZE; ++n) {
        const std::int32_t line = low_side ? n : data::CHUNK_SIZE - 1 - n;
        for (std::int32_t m = 0; m < data::CHUNK_SIZE; ++m) {
            const std::int32_t i = along_x ? line : m, j = along_x ? m : line;
            if (!chunk.cells[std::size_t(i + data::CHUNK_SIZE * j)].is_empty()) return line;
        }
    }
    // Reached only for an empty chunk, which tile_bounds filters out before calling.
    return low_side ? data::CHUNK_SIZE - 1 : 0;
}

}  // namespace

std::optional<TileRect> TileMapData::tile_bounds() const {
    std::optional<glm::ivec2> lo, hi;
    for (const auto& [key, chunk] : content) {
        // Empty chunks must not widen lo and hi, or the outer row or column could hold no tile at
        // all.
        if (chunk.is_empty()) continue;
        lo = lo ? glm::min(*lo, key) : key;
        hi = hi ? glm::max(*hi, key) : key;
    }
    std::optional<TileRect> rect;
    if (!lo) return rect;
    // Only a chunk on an outer row or column of chunks can hold an extreme
    // tile, and only along the side it lies on.
    glm::ivec2 min_tile = *hi + data::CHUNK_SIZE - 1, max_tile = *lo;
    for (const auto& [key, chunk] : content) {
        const bool west = key.x == lo->x, east = key.x == hi->x, south = key.y == lo->y, north = key.y == hi->y;
        if (!(west || east || south || north) || chunk.is_empty()) continue;
        if (west) min_tile.x = std::min(min_tile.x, key.x + outermost_line(chunk, true, true));
        if (east) max_tile.x = std::max(max_tile.x, key.x + outermost_line(chunk, true, false));
        if (south) min_tile.y = std::min(min_tile.y, key.y + outermost_line(chunk, false, true));
        if (north) max_tile.y = std::max(max_tile.y, key.y + outermost_line(chunk, false, false));
    }
    extend_to_contain(rect, min_tile);
    extend_to_contain(rect, max_tile);
    return rect;
}

TileDefinitionHandle TileMapData::get(glm::ivec2 position) const {
    const glm::ivec2 key = data::chunk_key(position);
    auto it = content.find(key);
    if (it == content.end()) return TileDefinitionHandle::empty();
    // Both offsets lie in 0 to 15. Position (-1, 17) has key (-16, 16), offset (15, 1) and cell
    // index 31.
    const glm::ivec2 o = position - key;
    return it->second.cells[std::size_t(o.x + data::CHUNK_SIZE * o.y)];
}

void TileMapData::set(glm::ivec2 position, TileDefinitionHandle handle) {
    const glm::ivec2 key = data::chunk_key(position);
    // Clearing a cell in an absent chunk changes nothing, and returning here keeps operator[]
    // below from creating a chunk just to hold empty handles.
    if (handle.is_empty() && !content.contains(key)) return;
    const glm::ivec2 o = position - key;
    content[key].cells[std::size_t(o.x + data::CHUNK_SIZE * o.y)] = handle;
}

void TileMapData::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Doc{" Asset containing the tile handles of a tile map."}, meta::Assembly{"quarn-impl"});
    d.field("content", content, meta::Transient{});
}

VisitResult TileMapData::visit(std::string_view name, FieldVisitor& v) {
    // Runs before Count is taken, so the count matches the items written.
    if (!v.is_reading()) std::erase_if(content, [](const auto& entry) { return entry.second.is_empty(); });
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    if (!v.is_reading()) {
        std::uint32_t count = std::uint32_t(content.size());
        QUARN_VISIT_TRY(v.value("Count", count));
        std::size_t n = 0;
        for (const auto& [key, chunk] : content) {
            auto item = v.enter_region(visit_detail::ItemName(n++).view());
            if (!item) return std::unexpected(std::move(item).error());
            glm::ivec2 k = key;
            QUARN_VISIT_TRY(v.value("Key", k));
            std::vector<std::uint8_t> blob = chunk_blob(chunk);
            QUARN_VISIT_TRY(v.blob("Value", blob));
        }
        return {};
    }
    std::uint32_t count = 0;
    QUARN_VISIT_TRY(v.value("Count", count));
    // Cleared only once Count has been read: a failure before this keeps the old tiles, while a
    // later one leaves the chunks read so far.
    content.clear();
    std::vector<std::uint8_t> blob;
    for (std::uint32_t n = 0; n < count; ++n) {
        auto item = v.enter_region(visit_detail::ItemName(n).view());
        if (!item) return std::unexpected(std::move(item).error());
        glm::ivec2 key{0};
        QUARN_VISIT_TRY(v.value("Key", key));
        if (!key_in_range(key))
            return std::unexpected(FieldVisitError::custom(
                fmt::format("Chunk key ({}, {}) lies within 16 of the 32-bit limits", key.x, key.y)));
        QUARN_VISIT_TRY(v.blob("Value", blob));
        // read_chunk_blob depends on this exact size.
        if (blob.size() != data::CHUNK_BLOB_BYTES)
            return std::unexpected(FieldVisitError::custom("Wrong number of handles in a chunk"));
        data::Chunk chunk;
        read_chunk_blob(blob, chunk);
        // When a key occurs twice, the later chunk replaces the earlier one whole.
        content.insert_or_assign(key, chunk);
    }
    return {};
}

std::expected<void, std::string> TileMapData::save(const std::filesystem::path& path) {
    FieldVisitor v;
    // The tree is built in memory first, so a failed visit returns before the file is touched.
    if (auto r = visit("TileMapData", v); !r) return std::unexpected(r.error().message());
    if (auto r = v.save_text_to_file(path); !r) return std::unexpected(r.error().message());
    return {};
}

}  // namespace quarn
