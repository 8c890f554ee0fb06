#pragma once
// The tiles of one tile map: handles in chunks of 16 x 16 keyed by their
// lowest corner, so that a sparse, unbounded map costs memory only where
// tiles are, and a view of a small area visits only the chunks it overlaps.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/scene/tilemap/tile_source.hpp"
#include "foundation/resource/resource_data.hpp"

namespace quarn {

namespace data {

inline constexpr std::int32_t CHUNK_SIZE = 16;
inline constexpr std::size_t CHUNK_CELLS = 256;
// Stored form of a chunk: 256 handles of 8 bytes.
inline constexpr std::size_t CHUNK_BLOB_BYTES = CHUNK_CELLS * 8;

// Cell (i, j) at index i + 16 j.
struct Chunk {
    std::array<TileDefinitionHandle, CHUNK_CELLS> cells;

    Chunk() { cells.fill(TileDefinitionHandle::empty()); }
    bool is_empty() const;
    bool operator==(const Chunk&) const = default;
};

// The chunk key of a tile position: 16 * floor(p / 16).
glm::ivec2 chunk_key(glm::ivec2 position);

// Yields the non-empty cells of one chunk, row by row from the lowest.
class ChunkIterator {
public:
    ChunkIterator() = default;
    ChunkIterator(const Chunk& chunk, glm::ivec2 key) : chunk_(&chunk), key_(key) {}
    // The next non-empty cell, or nothing.
    std::optional<std::pair<glm::ivec2, TileDefinitionHandle>> next();

private:
    const Chunk* chunk_ = nullptr;
    glm::ivec2 key_{0};
    std::int32_t i_ = 0, j_ = 0;
};

}  // namespace data

class TileMapData;

// (position, handle) pairs over all chunks, or over the chunks overlapping a
// rectangle and the cells inside it. Allocates nothing.
class TileMapDataIterator {
public:
    using Map = std::unordered_map<glm::ivec2, data::Chunk, TilePositionHash>;

    TileMapDataIterator(const Map& content, std::optional<TileRect> bounds, bool bounded)
        : it_(content.begin()), end_(content.end()), bounds_(bounds), bounded_(bounded) {}

    std::optional<std::pair<glm::ivec2, TileDefinitionHandle>> next();

private:
    // The next chunk to walk; false when none is left.
    bool next_chunk();

    Map::const_iterator it_, end_;
    std::optional<TileRect> bounds_;
    bool bounded_;
    bool has_chunk_ = false;
    data::ChunkIterator chunk_;
};

class TileMapData final : public ResourceData {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tilemap::data::TileMapData";
    static Uuid static_type_uuid();

    TileMapDataIterator::Map content;

    TileMapDataIterator iter() const { return TileMapDataIterator(content, std::nullopt, false); }
    // Nothing when the rectangle is absent.
    TileMapDataIterator bounded_iter(std::optional<TileRect> bounds) const {
        return TileMapDataIterator(content, bounds, true);
    }

    // The rectangle of all tiles, as a walk of every tile would build it;
    // absent without tiles. Only chunks on the outer rows and columns of
    // chunks are scanned, since no other chunk can hold an extreme tile.
    std::optional<TileRect> tile_bounds() const;

    // Editing helpers: the handle at a position (empty when none), and
    // placing one (an empty handle clears the cell).
    TileDefinitionHandle get(glm::ivec2 position) const;
    void set(glm::ivec2 position, TileDefinitionHandle handle);

    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<TileMapData>(*this); }
    // Region "TileMapData" in the text form; drops empty chunks.
    std::expected<void, std::string> save(const std::filesystem::path& path) override;
    void describe(Describer& d);
    void describe_fields(Describer& d) override { describe(d); }
    // Grid-map form, each chunk a 2,048-byte blob. Writing removes the empty
    // chunks from the live data.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;
};

}  // namespace quarn
