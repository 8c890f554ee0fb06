/*
 * Turns a surface file into a SurfaceData in steps: load the bytes, parse them into a field
 * visitor, then let a default-constructed surface read itself from it, with the first failing step
 * ending the load as a LoadError.
 */
#include "engine/scene/mesh/surface_data_loader.hpp"

#include <fmt/core.h>

#include <span>

#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace quarn {

bool SurfaceDataLoader::is_native_extension(std::string_view extension) const {
    return equal_ignoring_case(extension, "surface");
}

Uuid SurfaceDataLoader::data_type_uuid() const { return SurfaceData::static_type_uuid(); }

ResourceLoadResult SurfaceDataLoader::load(const ResourceLoadContext& ctx) const {
    auto bytes = ctx.io->load_file(ctx.path);
    if (!bytes) return std::unexpected(LoadError::message(bytes.error().message));
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    const auto fail = [&](const FieldVisitError& e) {
        return std::unexpected(
            LoadError::message(fmt::format("Unable to load surface data {}: {}", ctx.path.string(), e.message())));
    };
    auto visitor = FieldVisitor::load_from_memory(data);
    if (!visitor) return fail(visitor.error());
    auto surface = std::make_unique<SurfaceData>();
    // The region name must match the one SurfaceData::save writes. Out-of-range triangle indices
    // are refused here too, and the partly read surface is then freed by its unique_ptr.
    if (auto r = surface->visit("SurfaceData", *visitor); !r) return fail(r.error());
    return surface;
}

}  // namespace quarn
