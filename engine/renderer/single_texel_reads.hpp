#pragma once
// Placeholder textures are one texel: a filtered read of one returns that
// texel wherever it samples, so a pass may read it whole instead. On a CPU
// rasterizer a filtered read costs coordinates, wrapping and four taps a
// pixel; a texel fetch costs one load.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

// The stage text with every `texture(s, ...)` call on one of `samplers`
// (2D samplers) reading texel (0, 0) of level 0 instead, and the one-line
// helper that does it in front; none when the text has no such call.
std::optional<std::string> with_single_texel_reads(std::string_view source, std::span<const std::string_view> samplers);

}  // namespace quarn
