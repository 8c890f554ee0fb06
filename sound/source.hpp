#pragma once
// Stand-ins for the parts of a sound context the scene graph touches: the
// sources a sound node creates and the listener. Values only; the sound
// engine gives them their behaviour.
#include <limits>
#include <string>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

namespace quarn_sound {

namespace source {
enum class Status { Stopped, Playing, Paused };
}

struct SoundSource {
    std::string name;
    std::string bus;
    double pitch = 1.0;
    double resampling_multiplier = 1.0;
    source::Status status = source::Status::Stopped;
    float panning = 0.0f;
    float gain = 1.0f;
    float spatial_blend = 1.0f;
    float radius = 1.0f;
    glm::vec3 position{0.0f};
    float max_distance = std::numeric_limits<float>::max();
    float rolloff_factor = 1.0f;
    float reverb_send = 1.0f;
    // Hertz; infinity is off.
    float low_pass_cutoff = std::numeric_limits<float>::infinity();
    bool looping = false;
    bool play_once = false;
};

// Rows of `basis` are side, up and look.
struct Listener {
    glm::vec3 position{0.0f};
    glm::mat3 basis{1.0f};
};

}  // namespace quarn_sound
