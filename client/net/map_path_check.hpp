#pragma once
// A map named by a server is only ever a regular file under data/maps/,
// reached by a plain relative path.
#include <expected>
#include <string>
#include <string_view>

namespace quarn {
class ResourceHub;
}

namespace client::map_path_check {

// The path as given when it is relative, starts with "data/maps/", has no
// "." or ".." part, no backslash and no control character, and names a
// regular file; else why not.
std::expected<std::string, std::string> checked_map_path(std::string_view map);

// Whether the hub would load the file as a model: any other file under
// data/maps/ (a probe's picture, a side file) would make no map.
bool names_loadable_model(quarn::ResourceHub& hub, const std::string& path);

}  // namespace client::map_path_check
