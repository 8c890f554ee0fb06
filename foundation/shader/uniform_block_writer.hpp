#pragma once
// std140 uniform blocks written on the stack. One set of rules: the
// alignment and size of each property kind (std140_slot) drive both the
// writer and std140_block_size, so a block packed here has the size the
// definition reader checked.
//
//   value            alignment  bytes
//   f32, i32, u32    4          4
//   bool             4          4 (0 or 1)
//   2-vector         8          8
//   3-vector         16         12 (a 4-byte value written next fills the rest)
//   4-vector         16         16
//   colour           16         16: four f32, each channel / 255
//   2x2, 3x3 matrix  16         each column 16 bytes (8 or 12, zero padded)
//   4x4 matrix       16         64, column-major
//   array of n       16         n elements, each in whole 16-byte slots; the
//                               first min(length, n) values, then zeros
//
// Finishing pads the length to a multiple of 16. Bytes that would pass the
// capacity are dropped and mark the writer overflowed; nothing is written
// outside its storage.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/material/material_value.hpp"
#include "foundation/math/color.hpp"

namespace quarn {

struct Std140Slot {
    std::uint32_t alignment = 4;
    std::uint64_t size = 4;
};
// Alignment and size of one property of the kind; arrays hold max_len
// elements.
Std140Slot std140_slot(MaterialValueKind kind, std::uint32_t max_len);

// The writing rules over storage the caller owns.
class Std140Writer {
public:
    explicit Std140Writer(std::span<std::uint8_t> storage) : storage_(storage) {}
    Std140Writer(const Std140Writer&) = delete;
    Std140Writer& operator=(const Std140Writer&) = delete;

    Std140Writer& write(float v);
    Std140Writer& write(std::int32_t v);
    Std140Writer& write(std::uint32_t v);
    Std140Writer& write(bool v);
    Std140Writer& write(const glm::vec2& v);
    Std140Writer& write(const glm::vec3& v);
    Std140Writer& write(const glm::vec4& v);
    Std140Writer& write(const Color& v);
    Std140Writer& write(const glm::mat2& v);
    Std140Writer& write(const glm::mat3& v);
    Std140Writer& write(const glm::mat4& v);
    // Exactly max_len elements: the values first, zeros after.
    template <class T>
    Std140Writer& write_array(std::span<const T> values, std::size_t max_len) {
        for (std::size_t i = 0; i < max_len; ++i) {
            pad_to(16);
            if (i < values.size()) write(values[i]);
            else put_zeros(element_slot<T>());
            pad_to(16);
        }
        return *this;
    }
    // A property value: plain kinds as above, arrays with max_len elements.
    Std140Writer& write_value(const MaterialValue& value, std::uint32_t max_len);

    // Pads to a multiple of 16 and returns the block.
    std::span<const std::uint8_t> finish();
    std::size_t len() const { return len_; }
    std::size_t capacity() const { return storage_.size(); }
    bool overflowed() const { return overflowed_; }
    std::span<const std::uint8_t> bytes() const { return storage_.first(len_); }
    // Empty again, for the next block.
    void clear() {
        len_ = 0;
        overflowed_ = false;
    }

private:
    // Bytes one array element takes: a 16-byte slot per matrix column, one
    // slot for anything else.
    template <class T>
    static constexpr std::size_t element_slot() {
        if constexpr (std::is_same_v<T, glm::mat2>) return 32;
        else if constexpr (std::is_same_v<T, glm::mat3>) return 48;
        else if constexpr (std::is_same_v<T, glm::mat4>) return 64;
        else return 16;
    }
    void pad_to(std::size_t alignment);
    void put_zeros(std::size_t size);
    void put(const void* data, std::size_t size);

    std::span<std::uint8_t> storage_;
    std::size_t len_ = 0;
    bool overflowed_ = false;
};

// A writer with its own fixed storage; the renderer's capacities are 256,
// 512, 1024, 2048, 16320 and 16384 bytes.
template <std::size_t Capacity>
class UniformBlockWriter : public Std140Writer {
public:
    static constexpr std::size_t kCapacity = Capacity;
    UniformBlockWriter() : Std140Writer(storage_) {}

private:
    // Not zeroed: the writer pads explicitly, and only written bytes are read.
    std::array<std::uint8_t, Capacity> storage_;
};

}  // namespace quarn
