#pragma once
// JPEG writing through libjpeg-turbo: baseline, every colour component at
// full resolution (no chroma subsampling), a chosen quality.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quarn {

// `rgb` holds width x height x 3 bytes, top row first. Quality 50 keeps the
// standard quantisation tables unscaled.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rgb(std::span<const std::uint8_t> rgb,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      int quality);

}  // namespace quarn
