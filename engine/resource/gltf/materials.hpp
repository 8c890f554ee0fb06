#pragma once
// The material step of a glTF import: one embedded material per glTF
// material, drawn with the built-in glTF shader, with its foliage variant
// when the material's name carries a "movement_" marker, or with a
// replacement shader given by the caller. A material that cannot be made is
// logged and replaced by a standard material; the step never fails.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/resource/gltf/document.hpp"
#include "foundation/material/material.hpp"
#include "foundation/math/color.hpp"

namespace quarn {

// The wind-sway values of a foliage material, in the order they are written.
struct SwayPreset {
    float sway_amplitude;
    float sway_frequency;
    float sway_flutter_amp;
    float sway_flutter_freq;
    float sway_mask_gamma;
    float sway_wave_height;

    bool operator==(const SwayPreset&) const = default;
};

// The preset that a marker in the name picks, matched without regard to
// ASCII case: "movement_grass", then "movement_foliage", then
// "movement_tree". A "movement_" marker of another kind is a typo in the map
// and stops the program, naming the material.
std::optional<SwayPreset> sway_preset_for(std::string_view material_name);

// A colour factor as 8 bits per channel: clamped to 0..1, scaled by 255 and
// truncated (0.5 gives 127). A missing channel is 1 (the file format's
// default), a NaN one 0.
Color color_from_factor(std::span<const double> factor);

// One material per glTF material, in document order. With `skip_textures`
// no texture is bound.
std::vector<MaterialResource> import_materials(const GltfDocument& document,
                                               std::span<const ResourceHandle<TextureAsset>> textures,
                                               const std::optional<ShaderResource>& shader, bool skip_textures);

}  // namespace quarn
