/*
 * Packs an encoded message into a datagram, a four-byte little-endian length followed by one LZ4
 * block, and unpacks it again. Both directions apply the same length limit and report failures as
 * values. When liblz4 rejects a received block, a separate walk over its bytes finds a readable
 * reason.
 */
#include "game/protocol/framing.hpp"

#include <fmt/core.h>
#include <lz4.h>

#include <cstring>
#include <string>

namespace game::protocol {
namespace {

constexpr const char* NEED_BYTE = "expected another byte, found none";

// liblz4 reports only that a block is bad; this walk over the block's
// sequences names why.
std::string block_fault(std::span<const std::uint8_t> in, std::size_t capacity) {
    // ip is the read position and op the number of bytes the output would hold; nothing is
    // written. The checks keep ip within the input and op within the capacity, so the subtractions
    // below cannot wrap around.
    std::size_t ip = 0, op = 0;
    // A length nibble of 15 continues in further bytes, which are added up until one is not 255:
    // 15, 255, 10 gives 280. False means the input ended first.
    auto length_ext = [&](std::size_t& len) {
        for (;;) {
            if (ip >= in.size()) return false;
            std::uint8_t b = in[ip++];
            len += b;
            if (b != 255) return true;
        }
    };
    if (in.empty()) return NEED_BYTE;
    while (ip < in.size()) {
        std::uint8_t token = in[ip++];
        // The high half of the token is the literal count, the low half the match length less 4:
        // 0x53 means 5 literals and then a match of 7 bytes.
        std::size_t lit = token >> 4;
        if (lit == 15 && !length_ext(lit)) return NEED_BYTE;
        if (lit > in.size() - ip) return "literal out of bounds";
        if (lit > capacity - op) return "output too small";
        ip += lit;
        op += lit;
        // The last sequence has literals only, so the input may end here without a match.
        if (ip >= in.size()) break;
        if (in.size() - ip < 2) return NEED_BYTE;
        std::size_t offset = in[ip] | (std::size_t(in[ip + 1]) << 8);
        ip += 2;
        // A match copies from output already produced; a larger offset would point before its
        // start.
        if (offset == 0 || offset > op) return "offset out of bounds";
        std::size_t match = token & 15;
        if (match == 15 && !length_ext(match)) return NEED_BYTE;
        match += 4;
        if (match > capacity - op) return "output too small";
        op += match;
    }
    // Reached when liblz4 refused the block but this simpler walk found nothing wrong.
    return "malformed block";
}

// A state per thread, made ready for each block by a cheap reset: a
// fresh one is cleared in full, 16 KiB, for every datagram. Each block
// stays independent of the ones before it.
class Compressor {
public:
    Compressor() : stream_(LZ4_createStream()) {}
    ~Compressor() { LZ4_freeStream(stream_); }
    // The class owns the raw stream pointer, and a copy would free it twice.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    int compress(const char* src, char* dst, int size, int capacity) {
        // Creating the stream can fail and return null; this slower call needs no stream.
        if (!stream_) return LZ4_compress_default(src, dst, size, capacity);
        // Without the reset the block could refer to data from earlier messages, which a receiver
        // decoding this datagram alone does not have.
        LZ4_resetStream_fast(stream_);
        return LZ4_compress_fast_continue(stream_, src, dst, size, capacity, 1);
    }

private:
    LZ4_stream_t* stream_;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, NetError> frame_encoded(std::span<const std::uint8_t> encoded) {
    const std::size_t n = encoded.size();
    if (n > MAX_DECLARED_LENGTH) {
        return std::unexpected(NetError::invalid_data(
            fmt::format("message of {} bytes exceeds the limit of {} bytes", n, MAX_DECLARED_LENGTH)));
    }
    // Four bytes for the length, the rest above LZ4's worst case for data that does not compress:
    // 1000 bytes get 1120, where LZ4 needs at most 1019.
    std::vector<std::uint8_t> out(4 + 20 + 11 * n / 10);
    const auto len = static_cast<std::uint32_t>(n);
    out[0] = static_cast<std::uint8_t>(len);
    out[1] = static_cast<std::uint8_t>(len >> 8);
    out[2] = static_cast<std::uint8_t>(len >> 16);
    out[3] = static_cast<std::uint8_t>(len >> 24);
    thread_local Compressor compressor;
    const int written = compressor.compress(reinterpret_cast<const char*>(encoded.data()),
                                            reinterpret_cast<char*>(out.data() + 4), static_cast<int>(n),
                                            static_cast<int>(out.size() - 4));
    if (written <= 0) {
        return std::unexpected(NetError::invalid_data("LZ4 compression failed"));
    }
    out.resize(4 + static_cast<std::size_t>(written));
    return out;
}

std::expected<std::vector<std::uint8_t>, NetError> unframe(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < 4) return std::unexpected(NetError::invalid_data(NEED_BYTE));
    const std::size_t declared = std::size_t(datagram[0]) | (std::size_t(datagram[1]) << 8) |
                                 (std::size_t(datagram[2]) << 16) | (std::size_t(datagram[3]) << 24);
    // Checked before the buffer is allocated, because the sender chooses this number.
    if (declared > MAX_DECLARED_LENGTH) {
        return std::unexpected(NetError::invalid_data(
            fmt::format("declared length {} exceeds the limit of {} bytes", declared, MAX_DECLARED_LENGTH)));
    }
    auto block = datagram.subspan(4);
    // Even an empty message compresses to one token byte, so a block without bytes is malformed.
    if (block.empty()) return std::unexpected(NetError::invalid_data(NEED_BYTE));
    if (block.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
        return std::unexpected(NetError::invalid_data("LZ4 block too large"));
    }
    std::vector<std::uint8_t> out(declared);
    // The declared length is the output capacity, so a block that expands beyond it fails instead
    // of writing past the buffer.
    int got = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(out.data()),
                                  static_cast<int>(block.size()), static_cast<int>(declared));
    if (got < 0) return std::unexpected(NetError::invalid_data(block_fault(block, declared)));
    // The result takes the length actually decoded, which can be less than the declared one.
    out.resize(static_cast<std::size_t>(got));
    return out;
}

}  // namespace game::protocol
