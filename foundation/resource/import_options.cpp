/*
 * Locates, reads and writes the text of options files, while the header's templates convert
 * between that text and a concrete type. Failures end here as a log line, so callers get only
 * nullopt or false.
 */
#include "foundation/resource/import_options.hpp"

#include "foundation/log/log.hpp"
#include "foundation/ron/file_io.hpp"
#include "foundation/ron/writer.hpp"

namespace quarn {

std::filesystem::path import_options_path(const std::filesystem::path& resource_path) {
    std::filesystem::path side = resource_path;
    // Appends to the last component: /= would start a new one, and replacing the extension would
    // make map.glb and map.png share one file.
    side += ".options";
    return side;
}

namespace detail {

std::optional<std::string> read_import_options_text(const std::filesystem::path& side_file, ResourceIo& io) {
    auto bytes = io.load_file(side_file, ron::kMaxRonFileBytes);
    if (!bytes) {
        if (!bytes.error().not_found())
            EngineLog::warn("Unable to load options file " + ron::quote(side_file.string()) +
                            ", fallback to defaults! Reason: " + bytes.error().message);
        return std::nullopt;
    }
    return std::move(*bytes);
}

void warn_malformed_import_options(const std::filesystem::path& side_file, std::string_view reason) {
    EngineLog::warn("Malformed options file " + ron::quote(side_file.string()) + ", fallback to defaults! Reason: " +
                    std::string(reason));
}

// Takes the encoder's result unopened, so an encoding failure is logged here and a file already at
// the path stays untouched.
bool write_import_options_text(const std::filesystem::path& path, std::expected<std::string, ron::Error> text) {
    if (!text) {
        EngineLog::err("Operation failed! Reason: " + text.error().to_string());
        return false;
    }
    if (auto written = write_file_atomic(path, *text); !written) {
        EngineLog::err("Operation failed! Reason: " + written.error().message);
        return false;
    }
    return true;
}

}  // namespace detail

}  // namespace quarn
