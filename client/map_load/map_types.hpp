#pragma once
// Records of the client's pass over a loaded map.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/clock.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class MaterialAsset;
}

namespace client {

// The map's reflection probes.
struct HdriProbeSystem {};

// A probe-face capture in progress.
struct CaptureIblState {};

// The map's custom shaders and their hot-reload state.
struct CustomShaderSystem {
    // Materials that take per-frame values.
    std::vector<quarn::ResourceHandle<quarn::MaterialAsset>> animated;
    quarn::Instant start{};
    std::uint32_t frame_counter = 0;
};

// A named call-out area.
struct Area {
    std::string name;
};

}  // namespace client
