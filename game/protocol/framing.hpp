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

// The longest encoded message either side frames or accepts. A declared
// length above it is rejected before any buffer is allocated. The largest
// real messages (a full server's snapshots and scoreboard) take a few KiB;
// the bound keeps what a hostile datagram can make the receiver expand,
// allocate and walk small.
inline constexpr std::size_t MAX_DECLARED_LENGTH = std::size_t{64} << 10;

// Frames already encoded bytes. Fails for a message longer than
// MAX_DECLARED_LENGTH, which no receiver would accept.
std::expected<std::vector<std::uint8_t>, NetError> frame_encoded(std::span<const std::uint8_t> encoded);

// Removes the framing; the result may be shorter than the declared length.
// Every rejection is an invalid-data error with the reason.
std::expected<std::vector<std::uint8_t>, NetError> unframe(std::span<const std::uint8_t> datagram);

}  // namespace game::protocol
