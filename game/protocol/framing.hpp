#pragma once
// One datagram = the encoded message's length as u32 little-endian, then the
// encoded message as one raw LZ4 block. No magic, version or checksum.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "game/protocol/net_error.hpp"

namespace game::protocol {

// A declared length above this is rejected before any buffer is allocated:
// a valid datagram of at most 65,535 bytes cannot expand beyond it.
inline constexpr std::size_t MAX_DECLARED_LENGTH = std::size_t{1} << 20;

// Frames already encoded bytes. Fails only for inputs beyond what one LZ4
// block can hold.
std::expected<std::vector<std::uint8_t>, NetError> frame_encoded(std::span<const std::uint8_t> encoded);

// Removes the framing; the result may be shorter than the declared length.
// Every rejection is an invalid-data error with the reason.
std::expected<std::vector<std::uint8_t>, NetError> unframe(std::span<const std::uint8_t> datagram);

}  // namespace game::protocol
