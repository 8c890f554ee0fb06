#pragma once
// The image and texture steps of a glTF import. Images stored in the model
// are decoded into embedded textures; images named by a relative URI are
// searched for on disk by the model's material search rule and requested
// from the resource hub, and one that cannot be found fails the import.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "engine/resource/gltf/buffer.hpp"
#include "engine/resource/gltf/document.hpp"
#include "engine/resource/gltf/error.hpp"
#include "engine/resource/gltf/import_context.hpp"
#include "foundation/texture/texture_decode.hpp"

namespace quarn {

class ResourceIo;

// Where the bytes of one glTF image come from.
struct SourceImageUri {
    std::string uri;
};
// Read in place from the buffers table, which must outlive it.
struct SourceImageView {
    std::span<const std::uint8_t> bytes;
};
// The decoded payload of a data URI.
struct SourceImageEmbedded {
    std::string bytes;
};
using SourceImage = std::variant<SourceImageUri, SourceImageView, SourceImageEmbedded>;

std::expected<std::vector<SourceImage>, GltfMaterialError> import_images(const GltfDocument& document,
                                                                         std::span<const GltfBuffer> buffers);

// The sampling settings of a glTF sampler (numbers as in the file); the
// default is what a texture without a sampler uses.
struct GltfSampler {
    std::optional<int> min_filter;
    std::optional<int> mag_filter;
    int wrap_s = 10497;  // REPEAT
    int wrap_t = 10497;
};

TextureImportOptions texture_options_for(const GltfSampler& sampler);

// Decodes an image stored in the model into a loaded embedded texture.
std::expected<ResourceHandle<TextureAsset>, GltfMaterialError> import_embedded_texture(
    const GltfSampler& sampler, std::span<const std::uint8_t> bytes);

// The folders below the working directory, listed once per import for the
// WorkingDirectory rule, and the files in them. The walk does not follow
// symbolic links to folders and lists at most kMaxFiles files; files more
// than kMaxDepth folders down are left out.
class WorkingDirectoryIndex {
public:
    static constexpr std::size_t kMaxDepth = 16;
    static constexpr std::size_t kMaxFiles = 200'000;

    // The first folder, in walk order, that holds the relative path.
    std::optional<std::filesystem::path> find(ResourceIo& io, const std::filesystem::path& relative);

private:
    void build(ResourceIo& io);

    bool built_ = false;
    std::vector<std::filesystem::path> folders_;
    std::unordered_set<std::string> files_;
};

// The file an image URI names under the import options' search rule, or
// nothing. A URI with a root or a ".." component is never searched for: the
// model's files must not reach outside the folders the rule looks in.
std::optional<std::filesystem::path> search_for_path(const std::filesystem::path& model_path, ResourceIo& io,
                                                     std::string_view uri, const ModelImportOptions& options,
                                                     WorkingDirectoryIndex& index);

// One texture handle per glTF texture, in document order. Textures that share
// an embedded image share one texture, made with the first one's sampler.
// Without a resource hub a found file becomes a reference that stays
// unloaded.
std::expected<std::vector<ResourceHandle<TextureAsset>>, GltfMaterialError> import_textures(
    const GltfDocument& document, std::span<const SourceImage> images, const ImportContext& context);

}  // namespace quarn
