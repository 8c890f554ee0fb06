#pragma once
// What a frame counted: per view the state changes, the lights drawn and the
// draw calls and triangles; per frame their sums over all scenes, the cache
// sizes and the frame timing. Every sum is checked: a counter that would
// wrap stops the program instead of reporting nonsense.
#include <cstddef>
#include <cstdint>

#include "engine/core/clock.hpp"
#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/quality_settings.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

// a + b; a wrap stops the program.
std::uint64_t checked_add(std::uint64_t a, std::uint64_t b);

void add_checked(PassCounters& to, const PassCounters& from);
void add_checked(BackendPipelineStats& to, const BackendPipelineStats& from);
// now - start, field by field; a decrease stops the program.
BackendPipelineStats pipeline_difference(const BackendPipelineStats& now, const BackendPipelineStats& start);

struct SceneStatistics {
    BackendPipelineStats pipeline;
    LightingStatistics lighting;
    PassCounters geometry;

    bool operator==(const SceneStatistics&) const = default;
};

struct RendererStatistics {
    // Sums over the scenes of the frame.
    BackendPipelineStats pipeline;
    LightingStatistics lighting;
    PassCounters geometry;
    // Entries in use.
    std::size_t texture_cache_size = 0;
    std::size_t geometry_cache_size = 0;
    std::size_t shader_cache_size = 0;
    std::size_t uniform_buffer_count = 0;
    // Seconds, without and with presentation.
    float pure_frame_time = 0.0f;
    float capped_frame_time = 0.0f;
    std::uint64_t frames_per_second = 0;

    Instant frame_start{};
    Instant last_fps_commit_time{};
    std::uint64_t frame_counter = 0;

    void add_scene(const SceneStatistics& scene);
};

}  // namespace quarn
