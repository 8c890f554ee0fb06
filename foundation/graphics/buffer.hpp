#pragma once
// GPU buffers: what they are bound as, how they are used, and the handle
// the back end hands out.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "foundation/graphics/graphics_error.hpp"

namespace quarn {

enum class BufferRole : std::uint32_t { Vertex, Index, Uniform, PixelRead, PixelWrite };

enum class BufferUsageHint : std::uint32_t {
    StreamDraw,
    StreamRead,
    StreamCopy,
    StaticDraw,
    StaticRead,
    StaticCopy,
    DynamicDraw,
    DynamicRead,
    DynamicCopy,
};

struct BufferSpec {
    std::string name;
    std::size_t size = 0;
    BufferRole kind = BufferRole::Uniform;
    BufferUsageHint usage = BufferUsageHint::StaticDraw;
};

class BackendBuffer {
public:
    virtual ~BackendBuffer() = default;
    virtual BufferUsageHint usage() const = 0;
    virtual BufferRole kind() const = 0;
    virtual std::size_t size() const = 0;
    // Writes from offset 0; longer data grows the buffer to its length.
    virtual std::expected<void, GraphicsError> write_data(std::span<const std::uint8_t> data) = 0;
    // Reads the first destination-length bytes.
    virtual std::expected<void, GraphicsError> read_data(std::span<std::uint8_t> destination) = 0;
};

}  // namespace quarn
