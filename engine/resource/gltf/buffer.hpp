#pragma once
// The loaded bytes of one glTF buffer. A GLB's binary chunk stays inside the
// file's bytes, which the buffer takes over, so it is never copied.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace quarn {

class GltfBuffer {
public:
    GltfBuffer() = default;
    explicit GltfBuffer(std::string bytes) : storage_(std::move(bytes)), size_(storage_.size()) {}
    // The window [offset, offset + size) of `bytes`; clamped to the bytes.
    GltfBuffer(std::string bytes, std::size_t offset, std::size_t size) : storage_(std::move(bytes)) {
        offset_ = std::min(offset, storage_.size());
        size_ = std::min(size, storage_.size() - offset_);
    }

    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(storage_.data()) + offset_, size_};
    }
    std::size_t size() const { return size_; }

private:
    std::string storage_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

}  // namespace quarn
