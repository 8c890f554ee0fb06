// The one translation unit that compiles the glTF reader. Its image decoding
// and file access stay off: images and buffers are the import steps' own.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <fstream>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "engine/resource/gltf/document.hpp"

#include <cstring>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/resource/gltf/accessor.hpp"

namespace quarn {

namespace {

using Json = nlohmann::json;

// The first byte in the file is the lowest one here: 0x67 is 'g'.
constexpr std::uint32_t GLB_MAGIC = 0x46546C67;       // "glTF"
constexpr std::uint32_t CHUNK_JSON = 0x4E4F534A;      // "JSON"
constexpr std::uint32_t CHUNK_BIN = 0x004E4942;       // "BIN\0"
// Handed to the reader in place of every image URI; it is not a data URI, so
// the reader keeps it without looking further.
constexpr std::string_view IMAGE_PLACEHOLDER = "image";

// Copies the four bytes in host order, with no demand on their alignment. The caller must have
// checked that `at + 4` lies within `bytes`.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}


// Nesting deeper than this is refused before any parser recurses into it.
constexpr std::size_t MAX_JSON_DEPTH = 128;

// Counts open brackets in one pass without recursion and without validating the JSON; malformed
// text is left to the parser. Brackets inside strings do not count, so ["[["] has depth 1.
bool json_too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped whatever it is: \" does not end the
            // string, while in \\" the quote does.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            // Depth 128 passes and the 129th open bracket is refused. Below, a stray closing
            // bracket at depth 0 is ignored, which keeps the unsigned counter from wrapping.
            if (++depth > MAX_JSON_DEPTH) return true;
        } else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return false;
}

// The pieces of an input file. `json` points into the caller's bytes and is valid only as long as
// they are; `bin_offset` counts from the start of the file and stays empty when there is no binary
// chunk.
struct Container {
    std::string_view json;
    std::optional<std::size_t> bin_offset;
    std::size_t bin_size = 0;
};

// Finds the JSON text and the optional binary chunk without copying either. Input that does not
// start with the GLB magic, including input under four bytes, is passed on whole as JSON text, so
// plain nonsense is reported later by the JSON parser.
std::expected<Container, GltfError> split_container(std::span<const std::uint8_t> bytes) {
    Container c;
    if (bytes.size() < 4 || read_u32(bytes, 0) != GLB_MAGIC) {
        c.json = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return c;
    }
    // 20 bytes are the 12-byte file header plus the 8-byte header of the first chunk. All fixed
    // reads up to offset 16 rely on this check.
    if (bytes.size() < 20) return gltf_fail("GLB: the file is shorter than its header");
    const std::uint32_t version = read_u32(bytes, 4);
    if (version != 2) return gltf_fail(fmt::format("GLB: unsupported version {}", version));
    // Sizes are widened to 64 bits so that sums such as 20 + json_size cannot wrap. Bytes after
    // the declared total are tolerated but never looked at.
    const std::uint64_t total = read_u32(bytes, 8);
    if (total > bytes.size()) return gltf_fail(fmt::format("GLB: the header declares {} bytes, the file has {}", total, bytes.size()));

    const std::uint64_t json_size = read_u32(bytes, 12);
    if (read_u32(bytes, 16) != CHUNK_JSON) return gltf_fail("GLB: the first chunk is not JSON");
    if (20 + json_size > total) return gltf_fail("GLB: the JSON chunk runs past the end of the file");
    c.json = std::string_view(reinterpret_cast<const char*>(bytes.data()) + 20, json_size);
    // Some writers pad the chunk with zeros instead of blanks.
    while (!c.json.empty() && c.json.back() == '\0') c.json.remove_suffix(1);

    // Uses the declared chunk size, not the length of the trimmed view. With 100 bytes of JSON the
    // next chunk header is at 120 and its data at 128.
    std::uint64_t at = 20 + json_size;
    // Fewer than 8 bytes left means no second chunk. A second chunk of another type is skipped
    // without an error, and `bin_offset` stays empty.
    if (at + 8 <= total) {
        const std::uint64_t bin_size = read_u32(bytes, at);
        if (read_u32(bytes, at + 4) == CHUNK_BIN) {
            if (at + 8 + bin_size > total) return gltf_fail("GLB: the binary chunk runs past the end of the file");
            c.bin_offset = std::size_t(at + 8);
            c.bin_size = std::size_t(bin_size);
        }
    }
    return c;
}

// a + b and a * b without wrapping.
bool add_u64(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }
// Both helpers return true when the result fits. On false `out` holds the wrapped value and must
// not be used.
bool mul_u64(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// The sign is tested before the cast, since a negative index would become a huge unsigned one.
// With size 0 no index passes.
bool in_range(int index, std::size_t size) { return index >= 0 && std::size_t(index) < size; }
// For references that may be left out: -1 is the reader's mark for "absent". Other negative values
// are still refused.
bool optional_in_range(int index, std::size_t size) { return index == -1 || in_range(index, size); }

// Parent links must form disjoint trees: no node listed twice as a child,
// and no node its own ancestor.
std::expected<void, GltfError> check_hierarchy(const tinygltf::Model& m) {
    const std::size_t n = m.nodes.size();
    std::vector<int> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        for (int c : m.nodes[i].children) {
            if (!in_range(c, n)) return gltf_fail(fmt::format("node {}: child {} does not exist", i, c));
            // This also refuses a child listed twice by the same node. Once the loop is done each
            // node has at most one parent, which is what lets the walk below follow a single chain
            // upwards.
            if (parent[std::size_t(c)] != -1)
                return gltf_fail(fmt::format("node {} is a child of both node {} and node {}", c, parent[std::size_t(c)], i));
            parent[std::size_t(c)] = int(i);
        }
    }
    // A walk up from any node leaves the tree within n steps unless it loops.
    std::vector<std::uint8_t> state(n, 0);  // 0 unvisited, 1 on the current walk, 2 reaches a root
    // Nodes of finished walks are in state 2 and stop later walks, so each node is stepped through
    // once and the whole check takes linear time.
    for (std::size_t start = 0; start < n; ++start) {
        std::vector<std::size_t> walk;
        int at = int(start);
        while (at != -1 && state[std::size_t(at)] == 0) {
            state[std::size_t(at)] = 1;
            walk.push_back(std::size_t(at));
            at = parent[std::size_t(at)];
        }
        // State 1 can only belong to the current walk, so meeting it again closes a loop. With
        // parents {2, 0, 1} the walk from 0 goes to 2, then 1, then back to 0, and is refused. A
        // node that lists itself as a child is caught here too.
        if (at != -1 && state[std::size_t(at)] == 1)
            return gltf_fail(fmt::format("node {} is its own ancestor", at));
        for (std::size_t w : walk) state[w] = 2;
    }
    return {};
}

// Views are checked against the buffer list that the parser took out of the JSON; the reader's
// model has no buffers of its own to compare with.
std::expected<void, GltfError> check_buffer_views(const tinygltf::Model& m, const std::vector<GltfBufferSource>& buffers) {
    for (std::size_t i = 0; i < m.bufferViews.size(); ++i) {
        const tinygltf::BufferView& v = m.bufferViews[i];
        if (!in_range(v.buffer, buffers.size())) return gltf_fail(fmt::format("bufferView {}: buffer {} does not exist", i, v.buffer));
        std::uint64_t end = 0;
        // The sum is tested for overflow first, since a wrapped end could look small enough. A
        // view of 24 bytes at offset 8 just fits a 32-byte buffer.
        if (!add_u64(v.byteOffset, v.byteLength, end) || end > buffers[std::size_t(v.buffer)].byte_length)
            return gltf_fail(fmt::format("bufferView {}: bytes {} + {} lie outside buffer {} of {} bytes", i, v.byteOffset,
                                    v.byteLength, v.buffer, buffers[std::size_t(v.buffer)].byte_length));
        // 0 means that no stride was given, and the accessor's element size is used instead.
        if (v.byteStride != 0 && (v.byteStride < 4 || v.byteStride > 252 || v.byteStride % 4 != 0))
            return gltf_fail(fmt::format("bufferView {}: invalid byteStride {}", i, v.byteStride));
    }
    return {};
}

// A range of `count` elements of `element` bytes, `stride` apart, from
// `offset` inside a view of `view_length` bytes.
bool range_fits(std::uint64_t offset, std::uint64_t count, std::uint64_t stride, std::uint64_t element,
                std::uint64_t view_length) {
    // Handled apart because count - 1 would wrap. An empty range may start at the very end of the
    // view but not beyond it.
    if (count == 0) return offset <= view_length;
    std::uint64_t span = 0, end = 0;
    // The last element needs only its own bytes, not a full stride. Offset 4, three elements of 12
    // bytes and stride 16 end at 4 + 2 * 16 + 12 = 48, so a 48-byte view is enough.
    return mul_u64(stride, count - 1, span) && add_u64(span, element, span) && add_u64(offset, span, end) &&
           end <= view_length;
}

// Checks where each accessor's elements and sparse data lie, using declared sizes only. The
// buffers are not loaded at this point, so the values stored in them, sparse indices included,
// cannot be checked here.
std::expected<void, GltfError> check_accessors(const tinygltf::Model& m) {
    for (std::size_t i = 0; i < m.accessors.size(); ++i) {
        const tinygltf::Accessor& a = m.accessors[i];
        const auto layout = accessor_layout(a.type, a.componentType);
        if (!layout) return gltf_fail(fmt::format("accessor {}: unknown type {} or component type {}", i, a.type, a.componentType));
        const std::uint64_t element = layout->element_size();
        if (!optional_in_range(a.bufferView, m.bufferViews.size()))
            return gltf_fail(fmt::format("accessor {}: bufferView {} does not exist", i, a.bufferView));
        if (a.bufferView >= 0) {
            const tinygltf::BufferView& v = m.bufferViews[std::size_t(a.bufferView)];
            const std::uint64_t stride = v.byteStride != 0 ? v.byteStride : element;
            // A stride of 4 with 12-byte elements would make neighbours share bytes.
            if (stride < element) return gltf_fail(fmt::format("accessor {}: elements overlap in their buffer view", i));
            if (!range_fits(a.byteOffset, a.count, stride, element, v.byteLength))
                return gltf_fail(fmt::format("accessor {}: {} elements from byte {} lie outside bufferView {}", i, a.count,
                                        a.byteOffset, a.bufferView));
        } else {
            // No file data limits the count here, so a tiny document could ask for a huge array of
            // zeros. With 12-byte elements at most 5592405 fit the 64 MiB cap.
            std::uint64_t bytes = 0;
            if (!mul_u64(a.count, element, bytes) || bytes > GltfDocument::kMaxUnbackedAccessorBytes)
                return gltf_fail(fmt::format("accessor {}: {} elements without a buffer view are too many", i, a.count));
        }
        // Sparse data is checked whether or not the accessor has a buffer view of its own.
        if (!a.sparse.isSparse) continue;
        const auto& s = a.sparse;
        if (s.count < 0 || std::uint64_t(s.count) > a.count)
            return gltf_fail(fmt::format("accessor {}: sparse count {} exceeds the accessor's {}", i, s.count, a.count));
        const auto index_size = sparse_index_size(s.indices.componentType);
        if (!index_size) return gltf_fail(fmt::format("accessor {}: invalid sparse index type {}", i, s.indices.componentType));
        // Unlike the accessor's own view, both sparse views are mandatory, so -1 is refused as
        // well.
        if (!in_range(s.indices.bufferView, m.bufferViews.size()) || !in_range(s.values.bufferView, m.bufferViews.size()))
            return gltf_fail(fmt::format("accessor {}: a sparse buffer view does not exist", i));
        // Must come before the casts to unsigned below, which would turn a negative offset into a
        // huge one.
        if (s.indices.byteOffset < 0 || s.values.byteOffset < 0)
            return gltf_fail(fmt::format("accessor {}: negative sparse byte offset", i));
        const tinygltf::BufferView& iv = m.bufferViews[std::size_t(s.indices.bufferView)];
        const tinygltf::BufferView& vv = m.bufferViews[std::size_t(s.values.bufferView)];
        // Sparse indices and values are taken as tightly packed: the stride passed is the element
        // size, and the views' byteStride plays no part.
        if (!range_fits(std::uint64_t(s.indices.byteOffset), std::uint64_t(s.count), *index_size, *index_size, iv.byteLength) ||
            !range_fits(std::uint64_t(s.values.byteOffset), std::uint64_t(s.count), element, element, vv.byteLength))
            return gltf_fail(fmt::format("accessor {}: sparse data lies outside its buffer views", i));
    }
    return {};
}

// Checks the remaining cross references of the model. in_range is used where a reference must
// exist, optional_in_range where -1 is a legal "none"; code that later reads an optional reference
// must still test for -1.
std::expected<void, GltfError> check_indices(const tinygltf::Model& m) {
    const std::size_t accessors = m.accessors.size(), nodes = m.nodes.size();
    for (std::size_t i = 0; i < m.meshes.size(); ++i) {
        for (const tinygltf::Primitive& p : m.meshes[i].primitives) {
            for (const auto& [name, a] : p.attributes)
                if (!in_range(a, accessors)) return gltf_fail(fmt::format("mesh {}: attribute {} names accessor {}", i, name, a));
            // -1 is a primitive drawn without an index list.
            if (!optional_in_range(p.indices, accessors))
                return gltf_fail(fmt::format("mesh {}: indices name accessor {}", i, p.indices));
            for (const auto& target : p.targets)
                for (const auto& [name, a] : target)
                    if (!in_range(a, accessors))
                        return gltf_fail(fmt::format("mesh {}: morph target {} names accessor {}", i, name, a));
        }
    }
    for (std::size_t i = 0; i < nodes; ++i) {
        const tinygltf::Node& n = m.nodes[i];
        if (!optional_in_range(n.mesh, m.meshes.size())) return gltf_fail(fmt::format("node {}: mesh {} does not exist", i, n.mesh));
        if (!optional_in_range(n.skin, m.skins.size())) return gltf_fail(fmt::format("node {}: skin {} does not exist", i, n.skin));
        if (!optional_in_range(n.camera, m.cameras.size()))
            return gltf_fail(fmt::format("node {}: camera {} does not exist", i, n.camera));
        if (auto ext = n.extensions.find("KHR_lights_punctual"); ext != n.extensions.end()) {
            // Get yields a null value when the key is missing, and IsInt then fails, so a missing
            // "light" and a wrong index end in the same error.
            const tinygltf::Value& light = ext->second.Get("light");
            if (!light.IsInt() || !in_range(light.GetNumberAsInt(), m.lights.size()))
                return gltf_fail(fmt::format("node {}: KHR_lights_punctual light does not exist", i));
        }
    }
    for (std::size_t i = 0; i < m.lights.size(); ++i) {
        const std::string& type = m.lights[i].type;
        // Only these three names pass, so later code can treat the type as one of them.
        if (type != "directional" && type != "point" && type != "spot")
            return gltf_fail(fmt::format("light {}: unknown type '{}'", i, type));
    }
    for (std::size_t i = 0; i < m.skins.size(); ++i) {
        const tinygltf::Skin& s = m.skins[i];
        for (int j : s.joints)
            if (!in_range(j, nodes)) return gltf_fail(fmt::format("skin {}: joint {} does not exist", i, j));
        if (!optional_in_range(s.inverseBindMatrices, accessors))
            return gltf_fail(fmt::format("skin {}: inverseBindMatrices names accessor {}", i, s.inverseBindMatrices));
        if (!optional_in_range(s.skeleton, nodes)) return gltf_fail(fmt::format("skin {}: skeleton {} does not exist", i, s.skeleton));
    }
    for (std::size_t i = 0; i < m.animations.size(); ++i) {
        const tinygltf::Animation& a = m.animations[i];
        for (const auto& c : a.channels) {
            // A channel's sampler is an index into its own animation's samplers, not into the
            // model's texture samplers, which are checked with the textures further down.
            if (!in_range(c.sampler, a.samplers.size()))
                return gltf_fail(fmt::format("animation {}: sampler {} does not exist", i, c.sampler));
            if (!optional_in_range(c.target_node, nodes))
                return gltf_fail(fmt::format("animation {}: target node {} does not exist", i, c.target_node));
        }
        for (const auto& s : a.samplers)
            if (!in_range(s.input, accessors) || !in_range(s.output, accessors))
                return gltf_fail(fmt::format("animation {}: a sampler names a missing accessor", i));
    }
    for (std::size_t i = 0; i < m.textures.size(); ++i) {
        const tinygltf::Texture& t = m.textures[i];
        if (!optional_in_range(t.source, m.images.size()))
            return gltf_fail(fmt::format("texture {}: image {} does not exist", i, t.source));
        if (!optional_in_range(t.sampler, m.samplers.size()))
            return gltf_fail(fmt::format("texture {}: sampler {} does not exist", i, t.sampler));
    }
    // The reader never saw these views; the parser writes them back into the model, so this check
    // is only meaningful after that step.
    for (std::size_t i = 0; i < m.images.size(); ++i)
        if (!optional_in_range(m.images[i].bufferView, m.bufferViews.size()))
            return gltf_fail(fmt::format("image {}: bufferView {} does not exist", i, m.images[i].bufferView));
    for (std::size_t i = 0; i < m.scenes.size(); ++i)
        for (int n : m.scenes[i].nodes)
            if (!in_range(n, nodes)) return gltf_fail(fmt::format("scene {}: node {} does not exist", i, n));
    if (!optional_in_range(m.defaultScene, m.scenes.size()))
        return gltf_fail(fmt::format("scene {} does not exist", m.defaultScene));
    return {};
}

// What an image said about its source, held while the reader works on the altered JSON. Entries
// keep the order of the "images" array, so that they can be put back by index.
struct ImageSource {
    std::optional<std::string> uri;
    int buffer_view = -1;
    std::string mime_type;
};

}  // namespace

// GltfDocument names this struct as its friend, which lets parse fill the private model and buffer
// list while users get only const access.
struct GltfParser {
    static std::expected<ParsedGltf, GltfError> parse(std::span<const std::uint8_t> bytes);
};

// The constructor, destructor and moves are defined here because the header only forward declares
// tinygltf::Model, and unique_ptr needs the complete type to delete it. A moved-from document
// holds no model, so model() must not be called on it.
GltfDocument::GltfDocument() : model_(std::make_unique<tinygltf::Model>()) {}
GltfDocument::~GltfDocument() = default;
GltfDocument::GltfDocument(GltfDocument&&) noexcept = default;
GltfDocument& GltfDocument::operator=(GltfDocument&&) noexcept = default;

// Splits the container, parses the JSON, takes out buffers and image sources, serialises the rest
// for the reader, restores the image data and then validates. `parsed` is returned only if all
// steps succeed.
std::expected<ParsedGltf, GltfError> GltfParser::parse(std::span<const std::uint8_t> bytes) {
    auto container = split_container(bytes);
    if (!container) return std::unexpected(container.error());

    // Has to come before dump(), which recurses once per level.
    if (json_too_deep(container->json)) return gltf_fail("the JSON document is nested too deeply");
    // The last argument turns exceptions off; a syntax error comes back as a discarded value
    // instead.
    Json json = Json::parse(container->json.begin(), container->json.end(), nullptr, false);
    if (json.is_discarded()) return gltf_fail("the document is neither a GLB file nor JSON text");
    if (!json.is_object()) return gltf_fail("the JSON document is not an object");

    ParsedGltf parsed;
    // The offset refers to `bytes`, so whoever loads the chunk later must pass the same file
    // content.
    parsed.binary_chunk_offset = container->bin_offset;
    parsed.binary_chunk_size = container->bin_size;

    // Buffers and image sources are taken out before the reader sees them.
    if (auto it = json.find("buffers"); it != json.end()) {
        if (!it->is_array()) return gltf_fail("`buffers' is not an array");
        for (const Json& b : *it) {
            if (!b.is_object()) return gltf_fail("a buffer is not an object");
            GltfBufferSource source;
            if (auto uri = b.find("uri"); uri != b.end()) {
                if (!uri->is_string()) return gltf_fail("a buffer's `uri' is not a string");
                source.uri = uri->get<std::string>();
            }
            auto length = b.find("byteLength");
            // Only a non-negative integer literal counts as unsigned here: -1 and 32.0 are
            // refused, 0 is accepted.
            if (length == b.end() || !length->is_number_unsigned()) return gltf_fail("a buffer has no valid `byteLength'");
            source.byte_length = length->get<std::uint64_t>();
            parsed.document.buffers_.push_back(std::move(source));
        }
        // Removes the whole key, so the reader meets no buffer URI. The iterator is still valid,
        // as nothing was added to or removed from the object since find.
        json.erase(it);
    }
    std::vector<ImageSource> images;
    // A value that is not an array is left in place for the reader to judge.
    if (auto it = json.find("images"); it != json.end() && it->is_array()) {
        for (Json& image : *it) {
            if (!image.is_object()) break;  // the reader reports it
            ImageSource source;
            if (auto uri = image.find("uri"); uri != image.end()) {
                if (!uri->is_string()) return gltf_fail("an image's `uri' is not a string");
                source.uri = uri->get<std::string>();
            }
            // A mimeType of another kind is ignored here, unlike a bad uri or bufferView, which
            // fails the parse.
            if (auto mime = image.find("mimeType"); mime != image.end() && mime->is_string())
                source.mime_type = mime->get<std::string>();
            if (auto view = image.find("bufferView"); view != image.end()) {
                // The upper bound keeps the conversion to int exact: 2147483647 passes, 2147483648
                // does not.
                if (!view->is_number_integer() || view->get<std::int64_t>() < 0 ||
                    view->get<std::int64_t>() > std::numeric_limits<int>::max())
                    return gltf_fail("an image's `bufferView' is not an index");
                source.buffer_view = view->get<int>();
                image.erase("bufferView");
            }
            // Written for each image object, even one that had no URI, so the reader makes one
            // record per entry. The real source is already in `source`.
            image["uri"] = IMAGE_PLACEHOLDER;
            images.push_back(std::move(source));
        }
    }
    std::string text;
    // dump() throws on strings that are not valid UTF-8; the exception is turned into an ordinary
    // error here.
    try {
        text = json.dump();
    } catch (const Json::exception& e) {
        return gltf_fail(e.what());
    }

    tinygltf::TinyGLTF reader;
    // Keeps "extras" as raw JSON text in the model, the form that extract_target_names takes.
    reader.SetStoreOriginalJSONForExtrasAndExtensions(true);
    std::string err, warn;
    tinygltf::Model& model = *parsed.document.model_;
    if (!reader.LoadASCIIFromString(&model, &err, &warn, text.data(), static_cast<unsigned int>(text.size()), ""))
        return gltf_fail(err.empty() ? std::string("the glTF document could not be read") : err);
    // The loop below pairs records by index, so both lists must have the same length. This also
    // stops a list cut short by the break above.
    if (model.images.size() != images.size()) return gltf_fail("the images could not be read");
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Replaces the placeholder. An image without a URI ends up with an empty string, and one
        // without a view with -1.
        model.images[i].uri = images[i].uri.value_or("");
        model.images[i].bufferView = images[i].buffer_view;
        model.images[i].mimeType = images[i].mime_type;
    }

    // Runs after the images are restored, because check_indices reads their buffer views. The
    // order of the four checks decides which error is reported when several apply.
    if (auto r = check_buffer_views(model, parsed.document.buffers_); !r) return std::unexpected(r.error());
    if (auto r = check_accessors(model); !r) return std::unexpected(r.error());
    if (auto r = check_indices(model); !r) return std::unexpected(r.error());
    if (auto r = check_hierarchy(model); !r) return std::unexpected(r.error());
    return parsed;
}

std::expected<ParsedGltf, GltfError> parse_gltf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) return gltf_fail("the document is too large");
    return GltfParser::parse(bytes);
}

// Takes text from inside the document, so it applies the same depth limit before parsing.
std::expected<TargetNames, std::string> extract_target_names(std::string_view extras_json) {
    if (json_too_deep(extras_json)) return std::unexpected(std::string("nested too deeply"));
    Json json = Json::parse(extras_json.begin(), extras_json.end(), nullptr, false);
    if (json.is_discarded()) {
        // The quiet parse above gives no reason for a failure. Only after one is the text parsed
        // again with exceptions on, to obtain the message.
        try {
            json = Json::parse(extras_json.begin(), extras_json.end());
        } catch (const Json::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
        return std::unexpected(std::string("invalid JSON"));
    }
    TargetNames out;
    if (!json.is_object()) return out;
    auto it = json.find("targetNames");
    if (it == json.end()) return out;
    if (!it->is_array()) {
        out.malformed = true;
        return out;
    }
    for (const Json& name : *it) {
        if (!name.is_string()) {
            // Names read so far are dropped, so the list is complete or empty: ["a", 3] gives no
            // names and sets `malformed`, while an empty array gives no names and leaves it unset.
            out.names.clear();
            out.malformed = true;
            return out;
        }
        out.names.push_back(name.get<std::string>());
    }
    return out;
}

}  // namespace quarn
