#pragma once
// Game audio state kept in the client record: reverb estimate, ear ringing,
// wind, per-class tracking, scheduled sounds and non-repeating picks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/audio/easing.hpp"
#include "client/audio/sound_class.hpp"
#include "client/audio/scheduled_audio.hpp"
#include "client/util/shuffle_bag.hpp"
#include "foundation/math/bounding_box.hpp"
#include "game/player_id.hpp"

namespace client {

struct ReverbParams {
    float wet_l = 0.0f;
    float wet_r = 0.0f;
    float early_wet_l = 0.0f;
    float early_wet_r = 0.0f;
    float decay_time = 0.0f;
    float fc = 0.0f;
    float pre_delay_samples = 0.0f;
};

struct RoomEstimator {
    float update_timer = 0.0f;
    ReverbParams current;
    ReverbParams target;

    // A small, nearly dry room.
    static RoomEstimator initial() {
        const ReverbParams p{0.05f, 0.05f, 0.05f, 0.05f, 0.3f, 0.18f, 441.0f};
        return RoomEstimator{0.0f, p, p};
    }
};

struct TinnitusAccumulator {
    float current = 0.0f;
    float target = 0.0f;
    float threshold = 0.0f;
    float max_duck = 0.0f;
    float min_cutoff_hz = 0.0f;

    static TinnitusAccumulator initial() { return TinnitusAccumulator{0.0f, 0.0f, 0.35f, 0.04f, 350.0f}; }

    // What the ringing and the wind do to the buses this frame.
    struct Applied {
        float wind_level;
        float active_level;
        float gameplay_gain;
        float cutoff_hz;
        float ambient_gain;
        float reverb_gain;
    };

    void set_level(float level);
    void tick(float dt);
    Applied apply(float wind_speed) const;
};

struct WindAccumulator {
    float smoothed_speed = 0.0f;

    void update(float speed, float dt);
};

namespace ambient_sounds {

struct Marker {
    std::string raw_name;
    std::string stem;
    Easing easing = Easing::Default;
    float max_gain = 0.0f;
    quarn::BoundingBox aabb;
    NodeHandle sound;
    float current_gain = 0.0f;
    std::int32_t prev_logged_bucket = -1;
};

}  // namespace ambient_sounds

// The map's ambient sound zones (ambient_sounds.hpp).
struct AmbientSoundSystem {
    std::vector<ambient_sounds::Marker> markers;
};

// Wind audio of one remote player.
struct RemoteWindState {
    WindAccumulator acc;
    NodeHandle handle;
};

enum class ProbeMode : std::uint8_t { DirectOnly, DirectReverb, ReverbOnly, Occlusion, AllLayers };

// The developer spatial-audio probe (spatial_audio_probe.hpp); a fresh
// probe waits 6 s, then fires at once.
struct SpatialAudioProbe {
    ProbeMode mode = ProbeMode::DirectOnly;
    bool manual = false;
    float warmup = 6.0f;
    float elapsed = 0.0f;
    float beacon_timer = 1.3f;
    std::size_t beacons_fired = 0;
    std::size_t dir_index = 0;
    bool far_phase = false;
    std::string status = "SPATIAL AUDIO PROBE  |  starting\u2026";
};

// A scoreboard voice-volume drag.
struct VoiceDragState {
    game::PlayerId player_id;
    // Cursor y when the drag began.
    float initial_y = 0.0f;
    float initial_volume = 0.0f;
    bool moved = false;
};

}  // namespace client
