/*
 * Loads a texture resource by reading its import options and its file through the context's
 * ResourceIo, then passing both to load_texture_from_memory. Read and decode failures come back as
 * LoadError messages.
 */
#include "foundation/texture/texture_loader.hpp"

#include <fmt/core.h>

#include <span>

#include "foundation/resource/import_options.hpp"

namespace quarn {

std::vector<std::string_view> TextureLoader::extensions() const {
    return {"jpg", "jpeg", "tga", "gif", "bmp", "png", "tiff", "tif", "dds"};
}

ResourceLoadResult TextureLoader::load(const ResourceLoadContext& ctx) const {
    // Falls back to default options when the read yields no value, so a texture needs no options
    // of its own to load.
    const TextureImportOptions options =
        read_import_options<TextureImportOptions>(ctx.path, *ctx.io).value_or(TextureImportOptions{});
    auto bytes = ctx.io->load_file(ctx.path);
    if (!bytes) return std::unexpected(LoadError::message(bytes.error().message));
    // Only a view of bytes, which must therefore stay alive until decoding is done. The finished
    // texture holds its own texels.
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto texture = load_texture_from_memory(data, options);
    if (!texture)
        return std::unexpected(
            LoadError::message(fmt::format("Unable to load texture {}: {}", ctx.path.string(), texture.error().message)));
    return std::make_unique<TextureAsset>(std::move(*texture));
}

std::unique_ptr<ImportOptions> TextureLoader::try_load_import_settings(const std::filesystem::path& path,
                                                                       ResourceIo& io) const {
    return load_import_options_box<TextureImportOptions>(path, io);
}

std::unique_ptr<ImportOptions> TextureLoader::default_import_options() const {
    return std::make_unique<ImportOptionsOf<TextureImportOptions>>(TextureImportOptions{});
}

}  // namespace quarn
