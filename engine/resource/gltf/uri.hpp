#pragma once
// URIs found in glTF files: the scheme decides what they are; data URIs
// carry their bytes after the first comma.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

enum class UriKind { File, Data, Relative, Unsupported };

// The text fields are views into `full_text`, which the record does not own.
struct ParsedUri {
    std::string_view full_text;
    // After the scheme's colon; the whole text without a scheme.
    std::string_view remainder;
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> media_type;
    std::optional<std::string_view> payload;
    UriKind kind = UriKind::Relative;
};

// Never fails. Only the exact four-byte schemes "data" and "file" are
// known; "C:/x.bin" has the scheme "C".
ParsedUri parse_uri(std::string_view text);

// The path of a relative URI below `folder`, or nothing when the URI must not
// be followed: it has a root or a ".." component, or the path it names
// (symbolic links resolved) lies outside `data_root`.
std::optional<std::filesystem::path> confined_uri_path(const std::filesystem::path& folder, std::string_view uri,
                                                       const std::filesystem::path& data_root);

}  // namespace quarn
