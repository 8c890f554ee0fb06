/*
 * Turns a glTF document's images and textures into texture handles in two passes. import_images
 * reduces each image to a source: a slice of a loaded buffer, a decoded data URI or a relative
 * path. import_textures then takes that list, which must come from the same document because
 * textures pick their image by index, and either decodes stored bytes or searches for the path.
 * One WorkingDirectoryIndex lives through an import_textures call, so the folder walk runs at most
 * once, and only if that search rule needs it. The first error ends either pass without a partial
 * list.
 */
#include "engine/resource/gltf/textures.hpp"

#include <tiny_gltf.h>

#include <unordered_map>

#include "foundation/util/base64.hpp"
#include "engine/resource/gltf/uri.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/resource/resource_io.hpp"

namespace quarn {

namespace {

using MaterialKind = GltfMaterialError::Kind;

GltfMaterialError material_error(MaterialKind kind, std::optional<std::string> payload = {}) {
    return GltfMaterialError{kind, std::move(payload)};
}

// Sampler numbers of the file format.
constexpr int NEAREST = 9728;
constexpr int LINEAR = 9729;
constexpr int NEAREST_MIPMAP_NEAREST = 9984;
constexpr int LINEAR_MIPMAP_NEAREST = 9985;
constexpr int NEAREST_MIPMAP_LINEAR = 9986;
constexpr int LINEAR_MIPMAP_LINEAR = 9987;
constexpr int CLAMP_TO_EDGE = 33071;
constexpr int MIRRORED_REPEAT = 33648;

// An unset filter becomes -1, which matches no case, so it shares the default with unknown
// numbers: linear filtering within and between mipmaps.
TextureMinificationFilter minification(std::optional<int> filter) {
    switch (filter.value_or(-1)) {
        case NEAREST: return TextureMinificationFilter::Nearest;
        case LINEAR: return TextureMinificationFilter::Linear;
        case NEAREST_MIPMAP_NEAREST: return TextureMinificationFilter::NearestMipMapNearest;
        case LINEAR_MIPMAP_NEAREST: return TextureMinificationFilter::LinearMipMapNearest;
        case NEAREST_MIPMAP_LINEAR: return TextureMinificationFilter::NearestMipMapLinear;
        case LINEAR_MIPMAP_LINEAR:
        default: return TextureMinificationFilter::LinearMipMapLinear;
    }
}

// An empty optional equals no number, so an unset filter gives Linear, as does any value but 9728.
TextureMagnificationFilter magnification(std::optional<int> filter) {
    return filter == NEAREST ? TextureMagnificationFilter::Nearest : TextureMagnificationFilter::Linear;
}

// Numbers other than the two named, 10497 included, mean Repeat.
TextureWrapMode wrap(int mode) {
    switch (mode) {
        case CLAMP_TO_EDGE: return TextureWrapMode::ClampToEdge;
        case MIRRORED_REPEAT: return TextureWrapMode::MirroredRepeat;
        default: return TextureWrapMode::Repeat;
    }
}

GltfSampler sampler_of(const tinygltf::Model& model, int index) {
    GltfSampler s;
    if (index < 0 || std::size_t(index) >= model.samplers.size()) return s;
    const tinygltf::Sampler& source = model.samplers[std::size_t(index)];
    // tinygltf marks an absent filter with -1. Leaving the optional empty lets minification and
    // magnification pick their fallback.
    if (source.minFilter != -1) s.min_filter = source.minFilter;
    if (source.magFilter != -1) s.mag_filter = source.magFilter;
    s.wrap_s = source.wrapS;
    s.wrap_t = source.wrapT;
    return s;
}

// A relative path that stays below whatever folder it is joined to.
std::optional<std::filesystem::path> searchable(std::string_view uri) {
    // An empty path would join to the folder itself and name no file.
    if (uri.empty()) return std::nullopt;
    std::filesystem::path relative{std::string(uri)};
    // Joining a rooted path with operator/ drops the folder on its left: "textures" / "/a.png" is
    // "/a.png".
    if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
    // Whole components are compared, so "a..b.png" passes while "a/../b.png" does not.
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    return relative;
}

// The parent as a search step sees it: "data" has the parent "" (the working
// directory), which has none; neither has a root.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
    // The parent of a root is that root again, so without this test the upward search in
    // search_for_path would not end.
    if (path.empty() || path == path.root_path()) return std::nullopt;
    return path.parent_path();
}

}  // namespace

std::expected<std::vector<SourceImage>, GltfMaterialError> import_images(const GltfDocument& document,
                                                                         std::span<const GltfBuffer> buffers) {
    const tinygltf::Model& model = document.model();
    std::vector<SourceImage> images;
    images.reserve(model.images.size());
    // An image adds exactly one entry or ends the import, so a position in the list equals the
    // glTF image index that import_textures looks up.
    for (const tinygltf::Image& image : model.images) {
        if (image.bufferView >= 0) {
            const tinygltf::BufferView& view = model.bufferViews.at(std::size_t(image.bufferView));
            if (view.buffer < 0 || std::size_t(view.buffer) >= buffers.size())
                return std::unexpected(material_error(MaterialKind::InvalidIndex));
            // The loaded buffer may be shorter than the document declares.
            const std::span<const std::uint8_t> data = buffers[std::size_t(view.buffer)].bytes();
            const std::uint64_t offset = view.byteOffset, length = view.byteLength;
            // Testing the offset first keeps the subtraction from wrapping, and no sum is formed
            // that could overflow. With 100 bytes loaded, offset 90 and length 20 fail because 20
            // > 10, while offset 100 with length 0 passes as an empty view.
            if (offset > data.size() || length > data.size() - offset)
                return std::unexpected(material_error(MaterialKind::InvalidIndex));
            images.push_back(SourceImageView{data.subspan(std::size_t(offset), std::size_t(length))});
            continue;
        }
        const ParsedUri uri = parse_uri(image.uri);
        // A data URI without a comma has no payload and falls through to the unsupported error, as
        // do file URIs and unknown schemes.
        if (uri.kind == UriKind::Data && uri.payload) {
            auto decoded = base64_decode(*uri.payload);
            if (!decoded) return std::unexpected(material_error(MaterialKind::Base64, decoded.error().text));
            images.push_back(SourceImageEmbedded{std::move(*decoded)});
        } else if (uri.kind == UriKind::Relative) {
            images.push_back(SourceImageUri{image.uri});
        } else {
            return std::unexpected(material_error(MaterialKind::UnsupportedURI, image.uri));
        }
    }
    return images;
}

// Only the two filters and the s and t wraps depend on the sampler; the other settings are the
// same for every texture built here.
TextureImportOptions texture_options_for(const GltfSampler& sampler) {
    TextureImportOptions options;
    options.minification_filter = minification(sampler.min_filter);
    options.magnification_filter = magnification(sampler.mag_filter);
    options.s_wrap_mode = wrap(sampler.wrap_s);
    options.t_wrap_mode = wrap(sampler.wrap_t);
    options.r_wrap_mode = TextureWrapMode::Repeat;
    options.anisotropy = 16.0f;
    options.base_level = 0;
    options.max_level = 1000;
    options.min_lod = -1000.0f;
    options.max_lod = 1000.0f;
    options.lod_bias = 0.0f;
    options.flip_green_channel = false;
    return options;
}

// The texture decoder reads WebP itself (alpha kept), so WebP images take
// the same road as every other format.
std::expected<ResourceHandle<TextureAsset>, GltfMaterialError> import_embedded_texture(
    const GltfSampler& sampler, std::span<const std::uint8_t> bytes) {
    auto texture = load_texture_from_memory(bytes, texture_options_for(sampler));
    if (!texture) return std::unexpected(material_error(MaterialKind::Texture, texture.error().message));
    return ResourceHandle<TextureAsset>::new_embedded(std::move(*texture));
}

void WorkingDirectoryIndex::build(ResourceIo& io) {
    built_ = true;
    std::unordered_set<std::string> seen_folders;
    auto add_folder = [&](const std::filesystem::path& folder) {
        // The set only filters out duplicates. The vector keeps the order of discovery, which
        // decides the folder that find tries first.
        if (seen_folders.insert(normalize_resource_path(folder)).second) folders_.push_back(folder);
    };
    add_folder(".");
    for (const std::filesystem::path& file : io.walk_directory(".", kMaxFiles)) {
        const std::filesystem::path relative = std::filesystem::path(normalize_resource_path(file));
        // The count includes the file name: "a/b/c.png" has depth 3 and lies 2 folders down. The
        // skip comes before any folder is added, so a file beyond the limit contributes none of
        // its folders.
        const std::size_t depth = std::size_t(std::distance(relative.begin(), relative.end()));
        if (depth == 0 || depth - 1 > kMaxDepth) continue;
        std::filesystem::path folder;
        // Stops short of the last component, the file name, so "a/b/c.png" adds "a" and then
        // "a/b".
        for (auto part = relative.begin(); std::next(part) != relative.end(); ++part) {
            folder /= *part;
            add_folder(folder);
        }
        files_.insert(relative.generic_string());
    }
}

std::optional<std::filesystem::path> WorkingDirectoryIndex::find(ResourceIo& io,
                                                                 const std::filesystem::path& relative) {
    if (!built_) build(io);
    for (const std::filesystem::path& folder : folders_) {
        // The candidate must be spelled the way build stored the files, or the lookup misses.
        // Folder "art" with "tex/a.png" gives "art/tex/a.png", checked against the set without
        // touching the disk.
        const std::string candidate = normalize_resource_path(folder / relative);
        if (files_.contains(candidate)) return std::filesystem::path(candidate);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> search_for_path(const std::filesystem::path& model_path, ResourceIo& io,
                                                     std::string_view uri, const ModelImportOptions& options,
                                                     WorkingDirectoryIndex& index) {
    const auto relative = searchable(uri);
    if (!relative) return std::nullopt;
    const MaterialSearchOptions& search = options.material_search_options;
    switch (search.kind) {
        // This rule and UsePathDirectly return the path without checking that the file exists, so
        // the not-found error of import_textures does not report a file missing there.
        case MaterialSearchOptions::Kind::MaterialsDirectory: return search.folder / *relative;
        case MaterialSearchOptions::Kind::RecursiveUp: {
            // Starts at the model file, so its own folder is tried first. For "models/a.gltf" and
            // "t.png" the candidates are "models/t.png", then "t.png"; the empty parent then ends
            // the loop.
            std::filesystem::path current = model_path;
            while (const auto parent = parent_of(current)) {
                std::filesystem::path candidate = *parent / *relative;
                if (io.exists(candidate)) return candidate;
                current = *parent;
            }
            return std::nullopt;
        }
        case MaterialSearchOptions::Kind::WorkingDirectory: return index.find(io, *relative);
        case MaterialSearchOptions::Kind::UsePathDirectly: return *relative;
    }
    return std::nullopt;
}

std::expected<std::vector<ResourceHandle<TextureAsset>>, GltfMaterialError> import_textures(
    const GltfDocument& document, std::span<const SourceImage> images, const ImportContext& context) {
    const tinygltf::Model& model = document.model();
    std::vector<ResourceHandle<TextureAsset>> textures;
    textures.reserve(model.textures.size());
    std::unordered_map<std::size_t, ResourceHandle<TextureAsset>> embedded;
    WorkingDirectoryIndex index;
    for (const tinygltf::Texture& texture : model.textures) {
        if (texture.source < 0 || std::size_t(texture.source) >= images.size())
            return std::unexpected(material_error(MaterialKind::InvalidIndex));
        const std::size_t image = std::size_t(texture.source);

        if (const auto* uri = std::get_if<SourceImageUri>(&images[image])) {
            const auto path = search_for_path(context.path, *context.file_io, uri->uri, context.import_options, index);
            if (!path) return std::unexpected(material_error(MaterialKind::TextureNotFound, uri->uri));
            if (context.resource_hub) {
                textures.push_back(context.resource_hub->request<TextureAsset>(*path));
            } else {
                // Nothing could load it: a reference that stays unloaded.
                textures.emplace_back(UntypedResourceHandle::new_unloaded(
                    Uuid::new_v4(), ResourceKind::external(*path), TextureAsset::static_type_uuid()));
            }
            continue;
        }
        // The key is the image index, not the content, so two images with equal bytes are decoded
        // separately. Textures with a URI never get here: each one searches and requests again.
        if (auto cached = embedded.find(image); cached != embedded.end()) {
            textures.push_back(cached->second);
            continue;
        }
        // Only borrows the bytes, either from the buffers table or from the string held in images;
        // both must stay alive through the decode below.
        std::span<const std::uint8_t> bytes;
        if (const auto* view = std::get_if<SourceImageView>(&images[image])) {
            bytes = view->bytes;
        } else {
            const std::string& owned = std::get<SourceImageEmbedded>(images[image]).bytes;
            bytes = {reinterpret_cast<const std::uint8_t*>(owned.data()), owned.size()};
        }
        auto made = import_embedded_texture(sampler_of(model, texture.sampler), bytes);
        if (!made) return std::unexpected(std::move(made.error()));
        // The map takes its copy before the handle is moved into the result; in the other order it
        // would cache a moved-from handle.
        embedded.emplace(image, *made);
        textures.push_back(std::move(*made));
    }
    return textures;
}

}  // namespace quarn
