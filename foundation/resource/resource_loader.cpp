/*
 * Gives format loaders their inherited defaults: a linear match over the extension list that
 * ignores letter case, and a conversion that copies the bytes through the given ResourceIo.
 */
#include "foundation/resource/resource_loader.hpp"

namespace quarn {

bool ResourceFormatLoader::supports_extension(std::string_view extension) const {
    for (std::string_view e : extensions())
        if (equal_ignoring_case(e, extension)) return true;
    return false;
}

std::expected<void, std::string> ResourceFormatLoader::convert(const std::filesystem::path& source,
                                                               const std::filesystem::path& destination,
                                                               ResourceIo& io) const {
    // This overload applies ResourceIo::kMaxFileBytes, so a source above 1 GiB fails before the
    // destination is touched.
    auto bytes = io.load_file(source);
    if (!bytes) return std::unexpected(bytes.error().message);
    if (auto written = io.write_file(destination, *bytes); !written) return std::unexpected(written.error().message);
    return {};
}

}  // namespace quarn
