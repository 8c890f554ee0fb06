#pragma once
// What the player's graphics options can change about a frame, and the
// counters the lighting keeps per frame.
#include <cstdint>

namespace quarn {

enum class ShadowMapPrecision : std::uint32_t { Half = 0, Full = 1 };

struct QualitySettings {
    std::uint64_t point_shadow_map_size = 1024;
    std::uint64_t spot_shadow_map_size = 1024;
    std::uint64_t csm_shadow_map_size = 2048;
    bool csm_enabled = true;
    ShadowMapPrecision csm_precision = ShadowMapPrecision::Full;
    bool csm_soft_shadows = true;
    float point_shadow_distance = 15.0f;
    float point_shadow_fade_range = 1.0f;
    float spot_shadow_distance = 15.0f;
    float spot_shadow_fade_range = 1.0f;
    float ssao_radius = 0.5f;
    bool point_soft_shadows = true;
    bool point_shadows_enabled = true;
    ShadowMapPrecision point_shadow_precision = ShadowMapPrecision::Full;
    bool spot_soft_shadows = true;
    bool spot_shadows_enabled = true;
    ShadowMapPrecision spot_shadow_precision = ShadowMapPrecision::Full;
    bool ssao_enabled = true;
    bool light_scatter_enabled = true;
    bool fxaa_enabled = true;
    bool parallax_mapping_enabled = true;
    bool occlusion_culling_enabled = false;
    bool light_occlusion_culling_enabled = false;
    // The largest face of a prefiltered reflection cube, the sky's or a
    // probe's (0: the source's own); each of its texels takes 64 samples of
    // the source. Read when a convolution is next made.
    std::uint32_t environment_convolution_size = 0;

    bool operator==(const QualitySettings&) const = default;
};

struct LightingStatistics {
    std::uint64_t point_lights_rendered = 0;
    std::uint64_t point_shadow_maps_rendered = 0;
    std::uint64_t spot_lights_rendered = 0;
    std::uint64_t spot_shadow_maps_rendered = 0;
    std::uint64_t directional_lights_rendered = 0;
    std::uint64_t csm_rendered = 0;

    // Field by field; a counter that would wrap stops the program.
    LightingStatistics& operator+=(const LightingStatistics& o);
    bool operator==(const LightingStatistics&) const = default;
};

}  // namespace quarn
