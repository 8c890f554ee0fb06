#pragma once
// The map's ambient sound zones: markers named ambience_<db>_<easing>_<stem>
// turned at load into silent, looping, non-positional loops on the
// "Ambient" bus, crossfaded every frame by how far inside each zone the
// listener stands.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "client/audio/audio_types.hpp"

namespace quarn {
class ResourceHub;
class Scene;
}  // namespace quarn

namespace client::ambient_sounds {

struct ParsedName {
    std::int32_t db = 0;
    Easing easing = Easing::Default;
    std::string stem;
};

// The reason a marker name does not parse.
std::expected<ParsedName, std::string> parse_marker_name(std::string_view name);

// Stems of the .ogg files directly in data/sounds/ambience, sorted.
std::vector<std::string> list_available_stems();

// Removes the previous system's loops, then builds one loop per marker
// under `root` (depth first) and removes the marker nodes. A content error
// stops the program.
AmbientSoundSystem load(std::optional<AmbientSoundSystem> previous, quarn::Scene& scene,
                        quarn::PoolHandle<quarn::Node> root, quarn::ResourceHub& resources);

// One frame of crossfading; `observed` (when given) keeps per stem the
// largest gain seen.
void tick(AmbientSoundSystem& system, quarn::Scene& scene, glm::vec3 listener, float dt,
          std::map<std::string, float>* observed);

}  // namespace client::ambient_sounds
