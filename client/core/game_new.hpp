#pragma once
// Steps of the client's construction that stand on their own: the crosshair
// presets by name and the two embedded blast-indicator resources.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "client/settings/crosshair.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/shader/shader.hpp"

namespace client::game_new {

struct CrosshairPreset {
    std::string_view display_name;
    CrosshairConfig (*make)();
};

// In table order.
std::span<const CrosshairPreset> crosshair_presets();
// The first preset whose display name equals `text` ignoring ASCII case.
const CrosshairPreset* find_crosshair_preset(std::string_view text);

// The embedded shader definition of the blast indicators.
std::string_view blast_indicator_shader_text();
// Parsed; a parse error stops the program.
quarn::ShaderAsset make_blast_indicator_shader();
// A unit sphere of two shells (outer facing out, inner at 0.99 facing in),
// 40 rings and 40 segments each.
quarn::SurfaceData make_blast_indicator_surface();

inline constexpr std::uint16_t DEFAULT_GAME_PORT = 27015;

}  // namespace client::game_new
