/*
 * Casts six axis-aligned rays from a sound's source and queues a delayed, quieter copy of its
 * buffer at each wall hit whose echo is soon and loud enough. Delay comes from the extra path
 * length over the direct one; loudness comes from the wall's absorption and the ratio of the two
 * paths. The surface lookup is passed in as a function, and all output goes into the caller's
 * queue.
 */
#include "client/audio/early_reflections.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/scene/physics/physics_world.hpp"
#include "engine/scene/scene.hpp"
#include "game/scene_util.hpp"

namespace client::early_reflections {

namespace {

constexpr glm::vec3 DIRECTIONS[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
constexpr float RAY_LENGTH = 30.0f;
constexpr float SPEED_OF_SOUND = 343.0f;
constexpr float MAX_DELAY_S = 0.08f;
constexpr float MIN_DIRECT = 0.01f;
constexpr float GAIN_FACTOR = 0.5f;
constexpr float MIN_GAIN = 0.01f;

}  // namespace

float absorption(SurfaceMaterial m) {
    switch (m) {
        case SurfaceMaterial::Concrete: return 0.04f;
        case SurfaceMaterial::Dirt: return 0.55f;
        case SurfaceMaterial::Wood: return 0.10f;
        case SurfaceMaterial::Glass: return 0.02f;
        case SurfaceMaterial::Metal: return 0.02f;
        case SurfaceMaterial::Steel: return 0.03f;
        case SurfaceMaterial::Tile: return 0.03f;
        case SurfaceMaterial::Carpet: return 0.65f;
        case SurfaceMaterial::Sand: return 0.75f;
        case SurfaceMaterial::Mud: return 0.80f;
        case SurfaceMaterial::Grass: return 0.75f;
        case SurfaceMaterial::Foliage: return 0.80f;
        case SurfaceMaterial::Cardboard: return 0.45f;
    }
    return UNKNOWN_ABSORPTION;
}

void schedule_for_source(ScheduledAudio& queue, const quarn::Scene& scene, const SurfaceLookup& surfaces,
                         glm::vec3 source, glm::vec3 listener, quarn::Instant now,
                         const quarn_sound::SoundBufferResource& buffer, float gain, std::string_view tag) {
    // The floor keeps the distance ratio above zero when the listener stands at the source.
    const float direct = std::max(glm::distance(listener, source), MIN_DIRECT);
    for (const glm::vec3& d : DIRECTIONS) {
        // Echoes come off the map and its panes: a source inside a bomb
        // site's sensor box or its shooter's own capsule still hears walls.
        const auto hit = game::scene_util::raycast_scene_first_solid(
            scene.graph, game::WorldPos(source), game::WorldVec(d), RAY_LENGTH, game::scene_util::kSolidWorldFilter);
        if (!hit) continue;
        const float t = hit->distance;
        const glm::vec3 p = source + d * t;
        const float path = glm::distance(listener, p) + t;
        if (!(path - direct > 0.0f)) continue;
        const float delay = (path - direct) / SPEED_OF_SOUND;
        // At 343 units per second, 0.08 s allows a detour of about 27.4 units.
        if (delay > MAX_DELAY_S) continue;
        const std::optional<SurfaceMaterial> surface =
            surfaces(hit->collider);
        const float a = surface ? absorption(*surface) : UNKNOWN_ABSORPTION;
        // Absorption is a share of energy, so the root turns what is left into amplitude. Source
        // 10 from the listener, concrete 5 behind it: the path is 20, the delay about 29 ms, and
        // the gain 0.98 × 0.5 × 0.5, about 0.245 for an input gain of 1.
        const float copy_gain = std::sqrt(1.0f - a) * std::clamp(direct / path, 0.0f, 1.0f) * gain * GAIN_FACTOR;
        if (copy_gain < MIN_GAIN) continue;
        ScheduledSound s;
        s.play_at = now + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(delay));
        s.position = p;
        s.sound_class = SoundClass::EarlyReflection;
        s.buffer = buffer;
        s.gain = copy_gain;
        s.pitch = 1.0;
        s.spatial = true;
        s.tag = tag;
        queue.schedule(std::move(s), now);
    }
}

}  // namespace client::early_reflections
