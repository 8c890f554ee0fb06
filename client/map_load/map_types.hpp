#pragma once
// Records of the client's pass over a loaded map.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "client/audio/easing.hpp"
#include "client/presentation/area_callouts.hpp"
#include "engine/core/clock.hpp"
#include "foundation/math/bounding_box.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class MaterialAsset;
class Node;
struct Widget;
class ShaderAsset;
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
    // Seconds of steps not yet eased over (a window nobody sees).
    float waited = 0.0f;

    // Smooths the weights and hands the two strongest probes and their
    // blend to the scene.
    void tick(quarn::Scene& scene, glm::vec3 listener, float dt);
};

// A probe-face capture in progress.
struct CaptureIblState {
    struct Probe {
        std::string name;
        glm::vec3 capture_position{0.0f};
    };
    std::vector<Probe> probes;
    std::string map_dir;
    std::size_t current_probe = 0;
    std::size_t current_face = 0;
    std::uint32_t wait_frames = 10;
    std::optional<float> saved_fov;
    std::uint8_t pass = 0;
    bool started = false;
    // What the capture hid because it was shown, re-shown at its end.
    std::vector<quarn::PoolHandle<quarn::Node>> hidden_nodes;
    std::vector<quarn::PoolHandle<quarn::Widget>> hidden_widgets;
};

// The map's custom shaders and their hot-reload state.
struct CustomShaderSystem {
    // Materials that take per-frame values.
    std::vector<quarn::ResourceHandle<quarn::MaterialAsset>> animated;
    quarn::Instant start{};
    std::uint32_t frame_counter = 0;
    // Every shader the map load cached, by stem; the hot reload swaps new
    // definitions into these.
    std::map<std::string, quarn::ResourceHandle<quarn::ShaderAsset>, std::less<>> shaders_by_stem;
};

using areas::Area;

}  // namespace client
