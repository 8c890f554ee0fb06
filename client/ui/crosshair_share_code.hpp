#pragma once
// Crosshair styles as text players pass around: "TX1-" and the unpadded
// URL-safe base64 of a fixed 67-byte little-endian record of the style.
#include <optional>
#include <string>
#include <string_view>

#include "client/settings/crosshair.hpp"

namespace client::crosshair {

inline constexpr std::string_view SHARE_CODE_PREFIX = "TX1-";
inline constexpr std::size_t SHARE_RECORD_SIZE = 67;

std::string encode_share_code(const CrosshairConfig& config);
// Nothing for any fault: prefix, alphabet, length, trailing bits, a flag
// byte other than 0 or 1, a mode above 3, or a non-finite number (saved, it
// would be written as null and refuse the whole loadout on the next start).
// Bytes after the record are ignored; white space is not trimmed.
std::optional<CrosshairConfig> decode_share_code(std::string_view text);

}  // namespace client::crosshair
