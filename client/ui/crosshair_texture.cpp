/*
 * Wraps rasterized pixels in a texture resource, taking over the vector so that the caller can
 * move a large image in without copying it.
 */
#include "client/ui/crosshair_raster.hpp"

#include "foundation/log/fatal.hpp"
#include "foundation/texture/texture.hpp"

namespace client::crosshair {

quarn::ResourceHandle<quarn::TextureAsset> make_texture(std::vector<std::uint8_t> pixels, std::uint32_t size) {
    auto texture = quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(size, size),
                                                   quarn::TexturePixelKind::RGBA8, std::move(pixels));
    if (!texture) quarn::invariant_failed("crosshair pixels are size x size RGBA8: size {}", size);
    // Nearest sampling shows the rasterizer's soft edges as computed, without blending
    // neighbouring texels a second time.
    texture->set_minification_filter(quarn::TextureMinificationFilter::Nearest);
    texture->set_magnification_filter(quarn::TextureMagnificationFilter::Nearest);
    return quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(std::move(*texture));
}

}  // namespace client::crosshair
