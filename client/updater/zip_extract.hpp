#pragma once
// Unpacking the update archive into a folder, refusing every entry that
// could write outside it: names are reduced to their normal parts, and
// absolute names, NUL characters, a ".." above the folder and symbolic-link
// entries fail the whole extraction.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace client::updater {

// The entry name's normal parts joined by '/', or none when the name is
// refused (NUL, absolute, or climbing above the target).
std::optional<std::string> enclosed_name(std::string_view name);

// Opens the archive and unpacks every entry under `target` (created when
// missing). Errors: "opening payload: …", "reading payload: …",
// "extracting payload: …".
std::expected<void, std::string> extract_archive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& target);

}  // namespace client::updater
