/*
 * Builds glTF JSON and GLB containers as strings in memory and feeds them to the importer. Data
 * goes in from the bottom up: a view, an accessor over it, a mesh that names the accessor, a node
 * that names the mesh. Each step returns an index that the test pastes into the JSON of the next.
 * The result then passes through parse_gltf and import_buffers, whose failures are reported as
 * test failures. Tests that need real files get a folder that goes away with its object.
 */
#pragma once
// Small glTF documents built in the tests: binary data goes into the GLB's
// binary chunk through buffer views and accessors; the JSON of meshes,
// nodes, skins and the rest is written by the test itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/resource/gltf/buffers.hpp"
#include "engine/resource/gltf/document.hpp"
#include "engine/resource/gltf/gltf_loader.hpp"
#include "engine/resource/gltf/import_context.hpp"
#include "foundation/resource/resource_io.hpp"

namespace quarn::gltf_test {

// Values of "componentType" in a glTF accessor, the same numbers as OpenGL's type enums.
inline constexpr int UBYTE = 5121;
inline constexpr int USHORT = 5123;
inline constexpr int UINT = 5125;
inline constexpr int FLOAT = 5126;

// Items are pasted unescaped, so each must already be valid JSON. {"1", "2"} gives "1,2", and an
// empty list gives an empty string.
inline std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out;
}

class GltfBuilder {
public:
    // Appends the bytes to the binary chunk at a 4-byte boundary and gives
    // the index of a buffer view over them.
    int view(const void* data, std::size_t size, int stride = 0) {
        while (bin.size() % 4) bin.push_back('\0');
        // Taken after the padding and before the append: with 6 bytes in the chunk, two zeros are
        // added and the view starts at 8.
        const std::size_t offset = bin.size();
        bin.append(static_cast<const char*>(data), size);
        // Doubled braces are fmt's escape for one literal brace. A stride of 0 leaves byteStride
        // out, which in glTF means tightly packed.
        views.push_back(fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":{}{}}})", offset, size,
                                    stride ? fmt::format(R"(,"byteStride":{})", stride) : ""));
        return int(views.size()) - 1;
    }
    // Copies the elements' raw memory, so T must be a plain number or a struct without pointers or
    // unwanted padding.
    template <class T>
    int view_of(const std::vector<T>& values, int stride = 0) {
        return view(values.data(), values.size() * sizeof(T), stride);
    }

    // A negative view leaves "bufferView" out, which glTF reads as an accessor of zeros. `extra`
    // follows the type directly and so must start with a comma.
    int accessor(int view, int component_type, std::size_t count, std::string_view type, std::string extra = {}) {
        const std::string v = view >= 0 ? fmt::format(R"("bufferView":{},)", view) : std::string();
        accessors.push_back(fmt::format(R"({{{}"componentType":{},"count":{},"type":"{}"{}}})", v, component_type, count,
                                        type, extra));
        return int(accessors.size()) - 1;
    }
    // `components` is the count of numbers in one element and must not be 0: 9 floats with 3
    // components make a VEC3 accessor of count 3. T must agree in size with component_type, since
    // nothing here compares them.
    template <class T>
    int values(const std::vector<T>& data, int component_type, std::string_view type, std::size_t components,
               std::string extra = {}) {
        return accessor(view_of(data), component_type, data.size() / components, type, std::move(extra));
    }
    int vec3(const std::vector<float>& v) { return values(v, FLOAT, "VEC3", 3); }
    int vec2(const std::vector<float>& v) { return values(v, FLOAT, "VEC2", 2); }
    int vec4(const std::vector<float>& v) { return values(v, FLOAT, "VEC4", 4); }
    int scalars(const std::vector<std::uint32_t>& v) { return values(v, UINT, "SCALAR", 1); }

    // A mesh of one primitive; `primitive` is the primitive's JSON members.
    int mesh(std::string primitive, std::string extra = {}) {
        meshes.push_back(fmt::format(R"({{"primitives":[{{{}}}]{}}})", primitive, extra));
        return int(meshes.size()) - 1;
    }
    int node(std::string members) {
        nodes.push_back("{" + members + "}");
        return int(nodes.size()) - 1;
    }

    // Empty lists are left out, because glTF does not allow empty top-level arrays.
    std::string json() const {
        std::string out = R"({"asset":{"version":"2.0"})";
        // Has no "uri", which in a GLB ties the first buffer to the binary chunk.
        const std::vector<std::string> default_buffer{fmt::format(R"({{"byteLength":{}}})", bin.size())};
        auto add = [&](const char* name, const std::vector<std::string>& items) {
            if (!items.empty()) out += fmt::format(R"(,"{}":[{}])", name, join(items));
        };
        // Buffers set by the test replace the default entry entirely; with neither buffers nor
        // binary data the member is absent.
        add("buffers", buffers.empty() && !bin.empty() ? default_buffer : buffers);
        add("bufferViews", views);
        add("accessors", accessors);
        add("materials", materials);
        add("meshes", meshes);
        add("nodes", nodes);
        add("skins", skins);
        add("animations", animations);
        add("images", images);
        add("samplers", samplers);
        add("textures", textures);
        add("scenes", scenes);
        return out + extra + "}";
    }

    std::string glb() const { return glb_bytes(json(), bin); }

    // Both arguments are copies because they get padded here, JSON with spaces and binary with
    // zeros, as GLB asks for chunks that end on 4 bytes. The flag lets a test declare a buffer in
    // the JSON and still send no chunk for it.
    static std::string glb_bytes(std::string json, std::string binary, bool with_binary_chunk = true) {
        while (json.size() % 4) json.push_back(' ');
        while (binary.size() % 4) binary.push_back('\0');
        std::string out;
        // Writes the host's byte order, which matches GLB's on little-endian machines.
        auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
        const bool bin_chunk = with_binary_chunk && !binary.empty();
        u32(0x46546C67);
        u32(2);
        // Header, then 8 bytes before each chunk: 40 bytes of JSON and 8 of binary give 12 + 8 +
        // 40 + 8 + 8 = 76.
        u32(std::uint32_t(12 + 8 + json.size() + (bin_chunk ? 8 + binary.size() : 0)));
        u32(std::uint32_t(json.size()));
        u32(0x4E4F534A);
        out += json;
        if (bin_chunk) {
            u32(std::uint32_t(binary.size()));
            u32(0x004E4942);
            out += binary;
        }
        return out;
    }

    std::string bin;
    std::vector<std::string> buffers, views, accessors, materials, meshes, nodes, skins, animations, images, samplers,
        textures, scenes;
    // Further top-level members, starting with ",".
    std::string extra;
};

// A unit triangle's corners.
inline std::vector<float> triangle_positions() { return {0, 0, 0, 1, 0, 0, 0, 1, 0}; }

// Only a view: the string must outlive the span and stay unchanged.
inline std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline ImportContext context_for(std::filesystem::path path, std::optional<std::filesystem::path> data_root = {}) {
    return ImportContext{std::move(path), {}, std::make_shared<FsResourceIo>(), nullptr, false, std::move(data_root)};
}

// A parsed document with its buffers loaded (the model path does not
// matter for documents without external buffers).
struct Loaded {
    ParsedGltf parsed;
    std::vector<GltfBuffer> buffers;
    const GltfDocument& document() const { return parsed.document; }
};

// Uses EXPECT because ASSERT cannot return from a function with a result. A parse failure yields
// an empty Loaded; a buffer failure keeps the document with no buffers.
inline Loaded load_document(const std::string& bytes) {
    auto parsed = parse_gltf(as_bytes(bytes));
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().text);
    if (!parsed) return {};
    auto buffers = import_buffers(*parsed, bytes, context_for("memory/model.glb"));
    EXPECT_TRUE(buffers) << (buffers ? "" : buffers.error().text());
    return Loaded{std::move(*parsed), buffers ? std::move(*buffers) : std::vector<GltfBuffer>{}};
}

// A folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    explicit TempDir(std::string_view name)
        : path_(std::filesystem::temp_directory_path() /
                fmt::format("tarvex_{}_{}_{}", name, ::testing::UnitTest::GetInstance()->random_seed(),
                            reinterpret_cast<std::uintptr_t>(this))) {
        // Clears what an earlier run may have left under the same name, so the folder starts
        // empty.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    // Creates missing parent folders and replaces an existing file. Binary mode keeps zeros and
    // line ends as given.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& bytes) const {
        const auto full = path_ / relative;
        std::filesystem::create_directories(full.parent_path());
        FILE* f = std::fopen(full.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return full;
    }

private:
    std::filesystem::path path_;
};

}  // namespace quarn::gltf_test
