#pragma once
// The planted bomb's beeping: the whole 35 s countdown rendered once into
// one mono buffer (beeps closer together and higher towards the end), played
// as one 3D sound from the offset the fuse has reached, its gain and
// low-pass following the occlusion to the listener.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "client/audio/sound_class.hpp"
#include "sound/buffer/sound_buffer.hpp"

namespace quarn {
class ResourceHub;
class Scene;
}  // namespace quarn

namespace client::bomb_beep {

inline constexpr std::string_view BEEP_PATH = "data/sounds/bomb/c4_beep1.ogg";
inline constexpr std::string_view BEEP_STEM = "c4_beep1";
inline constexpr float FUSE_SECONDS = 35.0f;
// Occlusion smoothing time constant and beacon decay, seconds.
inline constexpr float OCCLUSION_TAU = 0.02f;
inline constexpr float BEACON_DECAY = 0.15f;

// When each beep starts (seconds of fuse) and how much it is sped up.
struct Beep {
    float at;
    float pitch;
};
std::vector<Beep> beep_schedule();

// The countdown over a mono source at `rate`: n + ceil(35 × rate) samples,
// each beep resampled by its pitch and mixed with hard clipping.
std::vector<float> render_bomb_beep_track(std::span<const float> source, std::size_t rate);

// Loads the beep file (waiting for it) and renders the track; any fault
// stops the program.
quarn_sound::SoundBufferResource build_bomb_beep_track(quarn::ResourceHub& resources);

// A playing, looping-free 3D node on "Gameplay" started `start` seconds in;
// neither tracked nor removed when it ends.
NodeHandle spawn_3d_track(quarn::Scene& scene, quarn_sound::SoundBufferResource buffer, float gain,
                          glm::vec3 position, float start);
// A node that is not a sound node stops the program.
void refresh_3d_track(quarn::Scene& scene, NodeHandle node, float gain, float cutoff);

}  // namespace client::bomb_beep
