#pragma once
// A map named by a server is only ever a regular file under data/maps/,
// reached by a plain relative path.
#include <expected>
#include <string>
#include <string_view>

namespace client::map_path_check {

// The path as given when it is relative, starts with "data/maps/", has no
// "." or ".." part, no backslash and no control character, and names a
// regular file; else why not.
std::expected<std::string, std::string> checked_map_path(std::string_view map);

}  // namespace client::map_path_check
