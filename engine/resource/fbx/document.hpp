#pragma once
// An FBX file as a tree of named nodes with attribute lists, under a
// synthetic root, read from either of the file's two encodings.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/resource/fbx/error.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/resource/resource_io.hpp"

namespace quarn {

// A heap-held value that copies and compares by content: texts and byte
// blocks live behind one pointer so that every attribute, of which arrays
// hold millions, stays at 16 bytes.
template <class T>
class FbxBox {
public:
    FbxBox(T v) : p_(std::make_unique<T>(std::move(v))) {}
    FbxBox(const FbxBox& o) : p_(std::make_unique<T>(*o)) {}
    FbxBox& operator=(const FbxBox& o) {
        p_ = std::make_unique<T>(*o);
        return *this;
    }
    FbxBox(FbxBox&&) noexcept = default;
    FbxBox& operator=(FbxBox&&) noexcept = default;

    const T& operator*() const { return *p_; }
    bool operator==(const FbxBox& o) const { return **this == *o; }

private:
    std::unique_ptr<T> p_;
};

// One attribute value. Binary records carry typed values; the text reader
// makes only text.
struct FbxAttribute {
    using Raw = std::vector<std::uint8_t>;
    // Variant order is fixed: Double, Float, Integer, Long, Bool, String, Raw.
    std::variant<double, float, std::int32_t, std::int64_t, bool, FbxBox<std::string>, FbxBox<Raw>> value;

    FbxAttribute(double v) : value(v) {}
    FbxAttribute(float v) : value(v) {}
    FbxAttribute(std::int32_t v) : value(v) {}
    FbxAttribute(std::int64_t v) : value(v) {}
    FbxAttribute(bool v) : value(v) {}
    FbxAttribute(std::string s) : value(std::in_place_index<5>, std::move(s)) {}
    FbxAttribute(Raw bytes) : value(std::in_place_index<6>, std::move(bytes)) {}

    static FbxAttribute text(std::string s) { return FbxAttribute(std::move(s)); }
    // Null unless the attribute is text (or raw bytes).
    const std::string* as_text() const {
        const auto* box = std::get_if<5>(&value);
        return box ? &**box : nullptr;
    }
    const Raw* as_raw() const {
        const auto* box = std::get_if<6>(&value);
        return box ? &**box : nullptr;
    }

    // Failures are the texts callers report.
    std::expected<std::int32_t, std::string> as_i32() const;
    std::expected<std::int64_t, std::string> as_i64() const;
    std::expected<float, std::string> as_f32() const;
    std::expected<double, std::string> as_f64() const;
    std::string as_string() const;

    bool operator==(const FbxAttribute&) const = default;
};

struct FbxNode {
    std::string name;
    std::vector<FbxAttribute> attributes;
    PoolHandle<FbxNode> parent;
    // In file order.
    std::vector<PoolHandle<FbxNode>> children;

    std::expected<const FbxAttribute*, std::string> get_attrib(std::size_t index) const;
    // Attributes index .. index + 2 as floats; property records keep a
    // vector from attribute 4.
    std::expected<glm::vec3, std::string> get_vec3_at(std::size_t index) const;
};

using FbxNodePool = ObjectPool<FbxNode>;

struct FbxDocument {
    FbxNodePool nodes;
    PoolHandle<FbxNode> root;

    // A pool holding only the root, "__ROOT__".
    static FbxDocument with_root();
};

// Depth first from `from` itself, children in order; the first node of that
// name. Iterative, so a deep file cannot exhaust the stack.
std::expected<PoolHandle<FbxNode>, std::string> find_fbx_node(const FbxNodePool& nodes, PoolHandle<FbxNode> from,
                                                              std::string_view name);
std::expected<const FbxNode*, std::string> fbx_node_by_name(const FbxNodePool& nodes, PoolHandle<FbxNode> from,
                                                           std::string_view name);

inline constexpr std::string_view FBX_BINARY_SIGNATURE = "Kaydara FBX Binary";
// Signature, five bytes not read, the version.
inline constexpr std::size_t FBX_BINARY_HEADER_SIZE = 27;
inline constexpr std::int32_t FBX_MIN_BINARY_VERSION = 7100;

// A read position over a binary file. Every read checks the bytes left, so
// a length field can be checked before anything is allocated for it.
class FbxCursor {
public:
    explicit FbxCursor(std::span<const std::uint8_t> data, std::size_t position = 0)
        : data_(data), position_(std::min(position, data.size())) {}

    std::size_t position() const { return position_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - position_; }
    bool at_end() const { return position_ == data_.size(); }
    // Fails with the unexpected-end error past the end.
    std::expected<void, FbxError> seek(std::size_t position);

    std::expected<std::span<const std::uint8_t>, FbxError> read_bytes(std::size_t count);
    std::expected<std::uint8_t, FbxError> read_u8();
    std::expected<std::uint32_t, FbxError> read_u32();
    std::expected<std::int32_t, FbxError> read_i32();
    std::expected<std::uint64_t, FbxError> read_u64();

private:
    std::span<const std::uint8_t> data_;
    std::size_t position_;
};

// Reads the record at the cursor with all its nested records into the pool
// and gives its node, or a none handle for a null record; moves the cursor
// past it. The version chooses the record layout.
using FbxRecordReader =
    std::function<std::expected<PoolHandle<FbxNode>, FbxError>(FbxCursor& cursor, FbxNodePool& nodes, std::int32_t version)>;

// Binary when the data starts with the signature, text otherwise.
std::expected<FbxDocument, FbxError> read_fbx_document(std::span<const std::uint8_t> data,
                                                       const FbxRecordReader& read_record);

// The file at the path, through the hub's file access; a file that cannot
// be read gives FileLoadError.
std::expected<FbxDocument, FbxError> read_fbx_document(ResourceIo& io, const std::filesystem::path& path,
                                                       const FbxRecordReader& read_record);

// The binary form: header checks, then top-level records up to a null record
// or the end of the data.
std::expected<FbxDocument, FbxError> read_fbx_binary(std::span<const std::uint8_t> data,
                                                     const FbxRecordReader& read_record);

// The line-based text form.
std::expected<FbxDocument, FbxError> read_fbx_ascii(std::span<const std::uint8_t> data);

// Records nested deeper than this fail the read.
inline constexpr std::size_t FBX_MAX_NESTING = 1024;
// Elements of one array at most: 64 MiB as attributes of 16 bytes. A mesh
// of a million vertices needs three million; zlib's ratio alone would let a
// few KiB of file claim hundreds of MiB.
inline constexpr std::uint32_t FBX_MAX_ARRAY_ELEMENTS = std::uint32_t{1} << 22;

// The binary record reader: one record with its attributes, arrays (as "a"
// children) and nested records. Counts and lengths from the file are checked
// against the bytes left before anything is allocated for them.
std::expected<PoolHandle<FbxNode>, FbxError> read_fbx_binary_node(FbxCursor& cursor, FbxNodePool& nodes,
                                                                  std::int32_t version);

// read_fbx_document with the binary record reader above.
std::expected<FbxDocument, FbxError> read_fbx_document(std::span<const std::uint8_t> data);
std::expected<FbxDocument, FbxError> read_fbx_document(ResourceIo& io, const std::filesystem::path& path);

}  // namespace quarn
