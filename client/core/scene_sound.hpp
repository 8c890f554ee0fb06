#pragma once
// The game scene's sound: the HRIR sphere the HRTF renderer works over, and
// the mixing buses that the rest of the client finds by name.
#include <string_view>

#include "sound/hrtf/sphere.hpp"

namespace quarn_sound {
class AudioBusGraph;
class SoundContext;
}  // namespace quarn_sound

namespace client::game_plugin_init {

inline constexpr std::string_view HRIR_SPHERE_PATH = "data/sounds/hrir/IRC_1047_C.bin";

// The sphere at the engine rate; a file that cannot be read stops the
// program with "failed to load HRIR data from <path>: <error>".
quarn_sound::hrtf::HrirSphere load_hrir_sphere(std::string_view path);

// The root's limiter, then "Gameplay", "Reverb" and "Ambient" under the root
// in that order: the per-frame audio relies on their first effects.
void build_scene_buses(quarn_sound::AudioBusGraph& graph);

// Under the context's lock: the HRTF renderer over the sphere, then the buses.
void install_scene_sound(const quarn_sound::SoundContext& context, quarn_sound::hrtf::HrirSphere sphere);

}  // namespace client::game_plugin_init
