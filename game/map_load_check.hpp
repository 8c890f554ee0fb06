#pragma once
// Whether a map file loads, asked before a running match changes maps.
#include <optional>
#include <string>

namespace quarn {
class ResourceHub;
}

namespace game::scene_loader {

// Why the map cannot be loaded (missing, damaged, no model), or none when it
// loads; waits for the load as `load_map_into` does. Such a map is refused
// instead of ending the match.
std::optional<std::string> map_load_failure(quarn::ResourceHub& resources, const std::string& map_path);

}  // namespace game::scene_loader
