/*
 * Packs values into a std140 block by one pattern: a write pads the length to the value's
 * alignment, then copies its bytes. All bytes go through put and put_zeros, which share the length
 * and the overflow flag and stop at the end of the storage. Callers write properties in
 * declaration order, then call finish and check overflowed, since a block cut short is still
 * returned.
 */
#include "foundation/shader/uniform_block_writer.hpp"

#include <algorithm>
#include <cstring>

namespace quarn {

Std140Slot std140_slot(MaterialValueKind kind, std::uint32_t max_len) {
    using K = MaterialValueKind;
    switch (kind) {
        case K::Float:
        case K::Int:
        case K::UInt:
        case K::Bool: return {4, 4};
        case K::Vector2: return {8, 8};
        case K::Vector3: return {16, 12};
        case K::Vector4:
        case K::Color: return {16, 16};
        case K::Matrix2: return {16, 32};
        case K::Matrix3: return {16, 48};
        case K::Matrix4: return {16, 64};
        case K::Matrix2Array: return {16, 32ull * max_len};
        case K::Matrix3Array: return {16, 48ull * max_len};
        // The ull factor makes the product 64 bits wide: 67,108,864 matrices give 4,294,967,296
        // bytes, which would wrap to 0 in 32 bits.
        case K::Matrix4Array: return {16, 64ull * max_len};
        case K::FloatArray:
        case K::IntArray:
        case K::UIntArray:
        case K::Vector2Array:
        case K::Vector3Array:
        case K::Vector4Array: return {16, 16ull * max_len};
    }
    return {16, 0};
}

void Std140Writer::put(const void* data, std::size_t size) {
    const std::size_t room = storage_.size() - std::min(len_, storage_.size());
    // With 250 of 256 bytes used, a 16-byte value copies only its first 6, sets the flag and
    // leaves the length at 256.
    if (size > room) {
        overflowed_ = true;
        size = room;
    }
    if (size) std::memcpy(storage_.data() + len_, data, size);
    len_ += size;
}

void Std140Writer::put_zeros(std::size_t size) {
    const std::size_t room = storage_.size() - std::min(len_, storage_.size());
    if (size > room) {
        overflowed_ = true;
        size = room;
    }
    if (size) std::memset(storage_.data() + len_, 0, size);
    len_ += size;
}

void Std140Writer::pad_to(std::size_t alignment) {
    // Rounds up by integer division, so alignment must not be 0: length 20 at 16 gives 35 / 16 *
    // 16 = 32, hence 12 zeros.
    const std::size_t aligned = (len_ + alignment - 1) / alignment * alignment;
    put_zeros(aligned - len_);
}

Std140Writer& Std140Writer::write(float v) {
    pad_to(4);
    put(&v, 4);
    return *this;
}
Std140Writer& Std140Writer::write(std::int32_t v) {
    pad_to(4);
    put(&v, 4);
    return *this;
}
Std140Writer& Std140Writer::write(std::uint32_t v) {
    pad_to(4);
    put(&v, 4);
    return *this;
}
Std140Writer& Std140Writer::write(bool v) { return write(std::uint32_t(v ? 1 : 0)); }
Std140Writer& Std140Writer::write(const glm::vec2& v) {
    pad_to(8);
    put(&v, 8);
    return *this;
}
Std140Writer& Std140Writer::write(const glm::vec3& v) {
    pad_to(16);
    put(&v, 12);
    return *this;
}
Std140Writer& Std140Writer::write(const glm::vec4& v) {
    pad_to(16);
    put(&v, 16);
    return *this;
}
Std140Writer& Std140Writer::write(const Color& c) {
    return write(glm::vec4(float(c.r), float(c.g), float(c.b), float(c.a)) / 255.0f);
}
Std140Writer& Std140Writer::write(const glm::mat2& m) {
    for (int c = 0; c < 2; ++c) {
        pad_to(16);
        put(&m[c], 8);
        put_zeros(8);
    }
    return *this;
}
Std140Writer& Std140Writer::write(const glm::mat3& m) {
    for (int c = 0; c < 3; ++c) {
        pad_to(16);
        put(&m[c], 12);
        put_zeros(4);
    }
    return *this;
}
Std140Writer& Std140Writer::write(const glm::mat4& m) {
    pad_to(16);
    // One copy is enough because each column is already 16 bytes, with no gaps to fill.
    put(&m, 64);
    return *this;
}

Std140Writer& Std140Writer::write_value(const MaterialValue& value, std::uint32_t max_len) {
    std::visit(
        [&]<class T>(const T& v) {
            // Types with data() and size() count as arrays; the rest go to their own write
            // overload and ignore max_len.
            if constexpr (requires { v.data(); v.size(); }) {
                write_array(std::span<const typename T::value_type>(v), max_len);
            } else {
                write(v);
            }
        },
        value.data());
    return *this;
}

std::span<const std::uint8_t> Std140Writer::finish() {
    // A second call adds nothing. The returned span views the caller's storage, so writing again
    // after clear changes it.
    pad_to(16);
    return bytes();
}

}  // namespace quarn
