#pragma once
// Records of the client's pass over a loaded map.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "client/audio/easing.hpp"
#include "client/presentation/area_callouts.hpp"
#include "engine/core/clock.hpp"
#include "foundation/math/bounding_box.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class MaterialAsset;
class Scene;
}

namespace client {

namespace hdri_probes {

struct Marker {
    std::string raw_name;
    Easing easing = Easing::Default;
    quarn::BoundingBox aabb;
    std::size_t probe_index = 0;
    float current_weight = 0.0f;
    std::int32_t prev_logged_bucket = -1;
};

}  // namespace hdri_probes

// The map's reflection probes and their weights around the listener.
struct HdriProbeSystem {
    std::vector<hdri_probes::Marker> markers;

    // Smooths the weights and hands the two strongest probes and their
    // blend to the scene.
    void tick(quarn::Scene& scene, glm::vec3 listener, float dt);
};

// A probe-face capture in progress.
struct CaptureIblState {};

// The map's custom shaders and their hot-reload state.
struct CustomShaderSystem {
    // Materials that take per-frame values.
    std::vector<quarn::ResourceHandle<quarn::MaterialAsset>> animated;
    quarn::Instant start{};
    std::uint32_t frame_counter = 0;
};

using areas::Area;

}  // namespace client
