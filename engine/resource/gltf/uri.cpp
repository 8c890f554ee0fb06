/*
 * Splits a URI into views at its first colon and, for data URIs, its first comma, and separately
 * turns a relative URI into a file path confined to a root folder. The parser classifies without
 * rejecting, so callers must act on the kind. The path function does not use the parser: it checks
 * the path's components first, then the resolved location.
 */
#include "engine/resource/gltf/uri.hpp"

#include <system_error>

namespace quarn {

ParsedUri parse_uri(std::string_view text) {
    ParsedUri uri;
    uri.full_text = text;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        uri.remainder = text;
        uri.kind = UriKind::Relative;
        return uri;
    }
    const std::string_view scheme = text.substr(0, colon);
    uri.scheme = scheme;
    uri.remainder = text.substr(colon + 1);
    uri.kind = scheme == "data" ? UriKind::Data : scheme == "file" ? UriKind::File : UriKind::Unsupported;
    if (uri.kind == UriKind::Data) {
        // "data:image/png;base64,AAAA" gives the media type "image/png;base64" and the payload
        // "AAAA". Without a comma the payload stays unset, which differs from an empty one.
        const std::size_t comma = uri.remainder.find(',');
        if (comma == std::string_view::npos) {
            uri.media_type = uri.remainder;
        } else {
            uri.media_type = uri.remainder.substr(0, comma);
            uri.payload = uri.remainder.substr(comma + 1);
        }
    }
    return uri;
}

namespace {

// Compares whole components, so "/data2/x" is not within "/data" although the text begins alike.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break;  // trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> confined_uri_path(const std::filesystem::path& folder, std::string_view uri,
                                                       const std::filesystem::path& data_root) {
    const std::filesystem::path relative{std::string(uri)};
    if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    std::filesystem::path full = folder / relative;

    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist, so a missing file is not
    // refused here.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(full, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path root = std::filesystem::weakly_canonical(data_root, ec);
    if (ec) return std::nullopt;
    if (!is_within(resolved, root)) return std::nullopt;
    return full;
}

}  // namespace quarn
