#pragma once
// The crosshair's pixels: a square RGBA8 image of one style, and the texture
// resource that carries it to the HUD.
#include <cstdint>
#include <optional>
#include <vector>

#include "client/settings/crosshair.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class TextureAsset;
}

namespace client::crosshair {

// size × size × 4 bytes; without a fixed size the side is side_length's.
std::vector<std::uint8_t> rasterize(const CrosshairConfig& config, float expansion,
                                    const std::optional<SpreadRing>& ring, float center_alpha,
                                    std::optional<std::uint32_t> fixed_size);

// An embedded, loaded texture of those pixels.
quarn::ResourceHandle<quarn::TextureAsset> make_texture(std::vector<std::uint8_t> pixels, std::uint32_t size);

}  // namespace client::crosshair
