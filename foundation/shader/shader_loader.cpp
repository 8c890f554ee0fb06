/*
 * Reads the file at the context's path and parses its bytes into a ShaderAsset; a failed read or
 * parse ends the load with a LoadError carrying the ShaderError text.
 */
#include "foundation/shader/shader_loader.hpp"

#include <span>

namespace quarn {

ResourceLoadResult ShaderLoader::load(const ResourceLoadContext& ctx) const {
    auto bytes = ctx.io->load_file(ctx.path);
    if (!bytes) return std::unexpected(LoadError::message(ShaderError::io(bytes.error().message).to_string()));
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto shader = ShaderAsset::from_buf(data);
    if (!shader) return std::unexpected(LoadError::message(shader.error().to_string()));
    return std::make_unique<ShaderAsset>(std::move(*shader));
}

}  // namespace quarn
