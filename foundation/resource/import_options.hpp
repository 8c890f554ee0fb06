#pragma once
// Import options side files. The options of a resource file live next to it,
// in a file named like it with ".options" appended (map.glb ->
// map.glb.options, model -> model.options), as RON text. A missing side file
// means defaults silently; an unreadable or malformed one is logged as a
// warning and means defaults too.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/resource/resource_io.hpp"
#include "foundation/resource/resource_loader.hpp"
#include "foundation/ron/codec.hpp"

namespace quarn {

std::filesystem::path import_options_path(const std::filesystem::path& resource_path);

namespace detail {
// The side file's text; nullopt when there is none or it cannot be read.
std::optional<std::string> read_import_options_text(const std::filesystem::path& side_file, ResourceIo& io);
void warn_malformed_import_options(const std::filesystem::path& side_file, std::string_view reason);
bool write_import_options_text(const std::filesystem::path& path, std::expected<std::string, ron::Error> text);
}  // namespace detail

// Reads the options of the resource at `resource_path`. T is a RON record
// (see ron/codec.hpp): fields left out keep their defaults.
template <class T>
std::optional<T> read_import_options(const std::filesystem::path& resource_path, ResourceIo& io) {
    const std::filesystem::path side_file = import_options_path(resource_path);
    auto text = detail::read_import_options_text(side_file, io);
    if (!text) return std::nullopt;
    auto options = ron::decode<T>(*text);
    if (!options) {
        detail::warn_malformed_import_options(side_file, options.error().to_string());
        return std::nullopt;
    }
    return std::move(*options);
}

// Writes the options as RON to `path`; false, logged, on failure.
template <class T>
bool save_import_options(const std::filesystem::path& path, const T& options) {
    return detail::write_import_options_text(path, ron::encode(options));
}

// One options record behind the type-erased interface.
template <class T>
class ImportOptionsOf final : public ImportOptions {
public:
    explicit ImportOptionsOf(T value) : value(std::move(value)) {}

    bool save(const std::filesystem::path& path) const override { return save_import_options(path, value); }
    std::unique_ptr<ImportOptions> clone_box() const override { return std::make_unique<ImportOptionsOf>(value); }

    T value;
};

// For loaders' try_load_import_settings: the side file's options, or null.
template <class T>
std::unique_ptr<ImportOptions> load_import_options_box(const std::filesystem::path& resource_path, ResourceIo& io) {
    auto options = read_import_options<T>(resource_path, io);
    if (!options) return nullptr;
    return std::make_unique<ImportOptionsOf<T>>(std::move(*options));
}

}  // namespace quarn
