/*
 * Loads a material by reading the whole file into memory, opening a field visitor on the bytes and
 * letting a new material read itself from them. A failed file read passes on its own message,
 * while a parsing or field error is wrapped with the path.
 */
#include "foundation/material/material_loader.hpp"

#include <fmt/core.h>

#include <span>

#include "foundation/resource/resource_hub.hpp"

namespace quarn {

bool MaterialLoader::is_native_extension(std::string_view extension) const {
    return equal_ignoring_case(extension, "material");
}

ResourceLoadResult MaterialLoader::load(const ResourceLoadContext& ctx) const {
    auto bytes = ctx.io->load_file(ctx.path);
    if (!bytes) return std::unexpected(LoadError::message(bytes.error().message));
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto visitor = FieldVisitor::load_from_memory(data);
    const auto fail = [&](const FieldVisitError& e) {
        return std::unexpected(
            LoadError::message(fmt::format("Unable to load material {}: {}", ctx.path.string(), e.message())));
    };
    if (!visitor) return fail(visitor.error());
    // Must come before the visit, which resolves shader and texture references through the hub.
    if (ctx.hub) visitor->set_environment(ctx.hub);
    auto material = std::make_unique<MaterialAsset>();
    if (auto r = material->visit("Material", *visitor); !r) return fail(r.error());
    return material;
}

}  // namespace quarn
