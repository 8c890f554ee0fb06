#pragma once
// Starting the client's one-shot game sounds: play-once sound nodes on the
// "Gameplay" bus, set up by their class, registered with the tracker and
// left to finish. Positional ones are culled when inaudible and carry the
// occlusion of the moment they start. Main thread only.
#include <string_view>

#include <glm/vec3.hpp>

#include "client/audio/sound_class.hpp"
#include "sound/buffer/sound_buffer.hpp"

namespace quarn {
class ResourceHub;
class Scene;
}  // namespace quarn

namespace client::audio {

inline constexpr std::string_view GAMEPLAY_BUS = "Gameplay";
// Other players' sounds are heard from their heads, this far above the feet
// their messages give; a footstep's floor is looked for back at the feet.
inline constexpr float REMOTE_SOUND_HEIGHT = 1.8f;

// The file name without folder ("/" only) and without a final ".ogg".
std::string_view stem_of(std::string_view path);

// min(gain, class ceiling) × the class's volume scale.
float class_gain(SoundClass c, float gain);

NodeHandle spawn_2d(quarn::Scene& scene, SoundTracker& tracker, SoundClass c, quarn_sound::SoundBufferResource buffer,
                    float gain);
void spawn_3d(quarn::Scene& scene, SoundTracker& tracker, SoundClass c, quarn_sound::SoundBufferResource buffer,
              glm::vec3 position, float gain, double pitch);
// Looping and not play-once; no audibility cull. The caller keeps the
// handle to stop it.
NodeHandle spawn_3d_loop(quarn::Scene& scene, SoundTracker& tracker, SoundClass c,
                         quarn_sound::SoundBufferResource buffer, glm::vec3 position, float gain);

// The buffer requested from the hub by path, at the table gain of its stem.
NodeHandle play_2d(quarn::Scene& scene, SoundTracker& tracker, quarn::ResourceHub& resources, SoundClass c,
                   std::string_view path);
void play_3d(quarn::Scene& scene, SoundTracker& tracker, quarn::ResourceHub& resources, SoundClass c,
             std::string_view path, glm::vec3 position);

}  // namespace client::audio
