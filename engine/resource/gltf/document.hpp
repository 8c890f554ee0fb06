#pragma once
// The parsed glTF document. The reader (tinygltf) parses the JSON, but the
// buffers and images are taken out of its hands before it sees them: their
// URIs and buffer views are kept here, and the import steps load them with
// their own rules and errors. After parsing every index of the document is
// checked against the arrays it points into, and every buffer view and
// accessor against the declared size of what it views, so later steps can
// index without further checks (apart from reading the loaded bytes, which
// may be shorter than declared).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/resource/gltf/error.hpp"

namespace tinygltf {
class Model;
}

namespace quarn {

struct GltfBufferSource {
    // Absent: the buffer is the binary chunk of a GLB.
    std::optional<std::string> uri;
    std::uint64_t byte_length = 0;
};

class GltfDocument {
public:
    // An accessor without a buffer view holds at most this many bytes (its
    // zeros are not backed by file data).
    static constexpr std::uint64_t kMaxUnbackedAccessorBytes = std::uint64_t{64} << 20;

    GltfDocument();
    ~GltfDocument();
    GltfDocument(GltfDocument&&) noexcept;
    GltfDocument& operator=(GltfDocument&&) noexcept;

    // Images keep their "uri" and "bufferView" in the reader's records; no
    // image is decoded.
    const tinygltf::Model& model() const { return *model_; }
    const std::vector<GltfBufferSource>& buffer_sources() const { return buffers_; }

private:
    friend struct GltfParser;
    std::unique_ptr<tinygltf::Model> model_;
    std::vector<GltfBufferSource> buffers_;
};

struct ParsedGltf {
    GltfDocument document;
    // Where the binary chunk of a GLB lies in the parsed bytes.
    std::optional<std::size_t> binary_chunk_offset;
    std::size_t binary_chunk_size = 0;
};

// GLB (recognised by its header) or JSON text.
std::expected<ParsedGltf, GltfError> parse_gltf(std::span<const std::uint8_t> bytes);

// The "targetNames" of a mesh's raw "extras" text. A text that is no JSON is
// an error; a value that is no object or has no such key gives nothing; a
// key whose value is not an array of strings only gives nothing and sets
// `malformed`.
struct TargetNames {
    std::vector<std::string> names;
    bool malformed = false;
};
std::expected<TargetNames, std::string> extract_target_names(std::string_view extras_json);

}  // namespace quarn
