#pragma once
// Early reflections of a loud sound: up to six delayed, quieter copies
// queued at the walls found along the six axis directions from the source.
#include <functional>
#include <optional>
#include <string_view>

#include <glm/vec3.hpp>

#include "client/audio/scheduled_audio.hpp"
#include "game/scene_loader.hpp"
#include "game/surface_material.hpp"

namespace client::early_reflections {

using game::surface_material::SurfaceMaterial;
using SurfaceLookup = std::function<std::optional<SurfaceMaterial>(game::scene_loader::ColliderHandle)>;

// Fraction of energy one bounce absorbs.
float absorption(SurfaceMaterial m);
inline constexpr float UNKNOWN_ABSORPTION = 0.1f;

void schedule_for_source(ScheduledAudio& queue, const quarn::Scene& scene, const SurfaceLookup& surfaces,
                         glm::vec3 source, glm::vec3 listener, quarn::Instant now,
                         const quarn_sound::SoundBufferResource& buffer, float gain, std::string_view tag);

// Over any map from collider handle to surface (the loader's or the client
// record's).
template <class SurfaceTable>
void schedule_for_source(ScheduledAudio& queue, const quarn::Scene& scene, const SurfaceTable& surfaces,
                         glm::vec3 source, glm::vec3 listener, quarn::Instant now,
                         const quarn_sound::SoundBufferResource& buffer, float gain, std::string_view tag) {
    const SurfaceLookup lookup = [&surfaces](game::scene_loader::ColliderHandle h) -> std::optional<SurfaceMaterial> {
        auto it = surfaces.find(h);
        if (it == surfaces.end()) return std::nullopt;
        return it->second;
    };
    schedule_for_source(queue, scene, lookup, source, listener, now, buffer, gain, tag);
}

}  // namespace client::early_reflections
