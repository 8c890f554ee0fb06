/*
 * Reads the whole file through the context's io and builds a FontAsset from it at the default page
 * size; a failed read or parse becomes a LoadError, the latter naming the path.
 */
#include "foundation/ui/font_loader.hpp"

#include <fmt/core.h>

#include "foundation/ui/font_atlas.hpp"

namespace quarn {

Uuid FontLoader::data_type_uuid() const { return FontAsset::static_type_uuid(); }

ResourceLoadResult FontLoader::load(const ResourceLoadContext& context) const {
    auto bytes = context.io->load_file(context.path);
    if (!bytes) return std::unexpected(LoadError::message(bytes.error().message));
    auto font = FontAsset::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!font)
        return std::unexpected(LoadError::message(fmt::format("Unable to load font {}: {}", context.path.string(), font.error())));
    return std::make_unique<FontAsset>(std::move(*font));
}

}  // namespace quarn
