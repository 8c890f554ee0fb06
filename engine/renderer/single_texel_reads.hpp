#pragma once
// Placeholder textures are one texel: a filtered read of one returns that
// texel wherever it samples, so a pass may read it whole instead. On a CPU
// rasterizer a filtered read costs coordinates, wrapping and four taps a
// pixel; a texel fetch costs one load, and a texel whose channels are all 0
// or 1 (exact in every normalized format) costs nothing as a constant.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

enum class PlaceholderTexel {
    Fetched,      // any value: texel (0, 0) of level 0
    White,        // (1, 1, 1, 1)
    OpaqueBlack,  // (0, 0, 0, 1)
};

struct PlaceholderRead {
    std::string_view sampler;  // a 2D sampler's name
    PlaceholderTexel texel;
};

// The stage text with every `texture(s, ...)` call on one of the samplers
// replaced by its placeholder's texel as `reads` says, and the one-line
// helpers that do it in front; none when the text has no such call.
std::optional<std::string> with_single_texel_reads(std::string_view source, std::span<const PlaceholderRead> reads);

}  // namespace quarn
