#pragma once
// Text rasterized into square RGBA8 pictures: the floating name tags of
// remote players and the sky labels over bomb sites and spawns.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/hud/raster_font.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class TextureAsset;
}

namespace client::nameplate {

inline constexpr std::string_view FONT_PATH = "data/fonts/DejaVuSansMono-Bold.ttf";
inline constexpr std::uint32_t PIXEL_SIZE = 32;
inline constexpr std::uint32_t MIN_SIDE = 64;
inline constexpr std::uint32_t MAX_SIDE = 512;

// The font file, read and parsed; the error text names what failed.
std::expected<RasterFont, std::string> try_load_font(std::string_view path = FONT_PATH);
// The same, stopping the program when it fails.
RasterFont load_font();

struct Picture {
    std::uint32_t side = 0;
    // side × side RGBA8, row 0 at the top.
    std::vector<std::uint8_t> pixels;
};

// The lines centred in a box of the colour (red in the lowest byte, alpha in
// the highest), in black or white by the box's lightness, each with a
// one-pixel shadow. A text wider than 512 pixels is clipped at the edge.
Picture rasterize_picture(const RasterFont& font, std::span<const std::string> lines, std::uint32_t box_colour);
quarn::ResourceHandle<quarn::TextureAsset> rasterize_lines(const RasterFont& font, std::span<const std::string> lines,
                                                           std::uint32_t box_colour);

// CIE lightness of the box over the mid-grey backdrop; above 60 the text is black.
float box_lightness(std::uint32_t box_colour);

inline std::uint32_t pack_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
}

}  // namespace client::nameplate
