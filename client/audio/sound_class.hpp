#pragma once
// Sound classes (distance model, gain ceiling, reverb share, volume setting
// and concurrency limits of each kind of game sound) and the tracker that
// enforces the limits as sound nodes are registered.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class Node;
class Scene;
}  // namespace quarn

namespace client {

enum class SoundClass : std::uint8_t {
    Footstep,
    FootstepQuiet,
    Gunshot,
    RemoteGunshot,
    FlybyCrack,
    FlybyWhiz,
    Grenade,
    BombExplode,
    Movement,
    Reload,
    Ui,
    Ambience,
    SurfaceImpact,
    Bomb,
    PlayerWind,
    EarlyReflection,
};

constexpr std::array<std::string_view, 16> variant_names(SoundClass) {
    return {"Footstep", "FootstepQuiet", "Gunshot",       "RemoteGunshot", "FlybyCrack", "FlybyWhiz",
            "Grenade",  "BombExplode",   "Movement",      "Reload",        "Ui",         "Ambience",
            "SurfaceImpact", "Bomb",     "PlayerWind",    "EarlyReflection"};
}
std::string_view to_string(SoundClass c);

enum class ReverbSendLevel : std::uint8_t { Off, Trace, Low, Medium, High, Full };
float send_amount(ReverbSendLevel level);

// Which volume scale cell a class reads.
enum class VolumeCell : std::uint8_t { Combat, Explosion, Ambience, Movement, Ui };

struct SoundClassConfig {
    float radius;
    float max_distance;
    float rolloff;
    float gain_cap_db;
    std::size_t max_live;
    std::uint8_t priority;
    ReverbSendLevel reverb_send;
    VolumeCell volume;
};

SoundClassConfig config(SoundClass c);

// Process-wide cells, 1.0 at start, rewritten once a frame from the volume
// settings. Main thread only.
struct VolumeScales {
    float combat = 1.0f;
    float explosion = 1.0f;
    float ambience = 1.0f;
    float movement = 1.0f;
    float ui = 1.0f;
    float tinnitus = 1.0f;
    float reverb = 1.0f;
};
VolumeScales& volume_scales();
float volume_scale(SoundClass c);

inline constexpr std::size_t MAX_TRACKED_SOUNDS = 64;

using NodeHandle = quarn::PoolHandle<quarn::Node>;

// The live sound nodes of each class, oldest first.
struct SoundTracker {
    std::map<SoundClass, std::deque<NodeHandle>> tracked;

    // For a node just added by a spawning operation: applies the class cap,
    // appends the node, then the global budget (other classes give up
    // sounds, lowest priority first). May remove other sound nodes.
    void register_sound(quarn::Scene& scene, SoundClass c, NodeHandle node);

    bool operator==(const SoundTracker&) const = default;
};

std::string debug_string(const SoundTracker& tracker);

}  // namespace client
