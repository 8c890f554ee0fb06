#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <expected>
#include <string>
#include <string_view>

#include "engine/resource/gltf/error.hpp"

namespace quarn {

std::expected<std::string, Base64Error> base64_decode(std::string_view text);

}  // namespace quarn
