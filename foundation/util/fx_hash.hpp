#pragma once
// Fx hash: a fast, non-cryptographic multiplicative hash for hash maps and
// content keys. Every input is folded in as one 64-bit word:
// state = (rotl(state, 5) ^ word) * 0x517CC1B727220A95, wrapping. Byte runs
// are read as little-endian words, 8 bytes at a time, then 4, then one by one,
// so the results are the same on every platform.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "foundation/util/uuid.hpp"

namespace quarn {

class FxHasher {
public:
    static constexpr std::uint64_t multiplier = 0x517CC1B727220A95ull;

    constexpr FxHasher() = default;
    constexpr explicit FxHasher(std::uint64_t state) : state_(state) {}

    // Narrower values are zero-extended to one word.
    constexpr void write_u8(std::uint8_t v) { add(v); }
    constexpr void write_u16(std::uint16_t v) { add(v); }
    constexpr void write_u32(std::uint32_t v) { add(v); }
    constexpr void write_u64(std::uint64_t v) { add(v); }
    constexpr void write_usize(std::size_t v) { add(std::uint64_t(v)); }

    constexpr void write_bytes(const std::uint8_t* data, std::size_t size) {
        while (size >= 8) {
            add(load_le(data, 8));
            data += 8;
            size -= 8;
        }
        if (size >= 4) {
            add(load_le(data, 4));
            data += 4;
            size -= 4;
        }
        for (; size > 0; --size) add(*data++);
    }
    void write_bytes(std::span<const std::byte> bytes) {
        write_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    void write_bytes(std::string_view text) {
        write_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    constexpr std::uint64_t finish() const { return state_; }

private:
    constexpr void add(std::uint64_t word) { state_ = (std::rotl(state_, 5) ^ word) * multiplier; }

    static constexpr std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t(p[i]) << (8 * i);
        return w;
    }

    std::uint64_t state_ = 0;
};

// Hook for own types: define `void fx_hash(FxHasher&, const T&)` next to T.
// Integers, enums and pointers are one word; texts are their bytes.
struct FxHash {
    template <class T>
    std::size_t operator()(const T& value) const {
        FxHasher h;
        feed(h, value);
        return std::size_t(h.finish());
    }

private:
    template <class T>
    static void feed(FxHasher& h, const T& value) {
        if constexpr (std::is_integral_v<T>)
            h.write_u64(std::uint64_t(value));
        else if constexpr (std::is_enum_v<T>)
            h.write_u64(std::uint64_t(std::underlying_type_t<T>(value)));
        else if constexpr (std::is_pointer_v<T>)
            h.write_u64(std::uint64_t(reinterpret_cast<std::uintptr_t>(value)));
        else if constexpr (std::is_convertible_v<const T&, std::string_view>)
            h.write_bytes(std::string_view(value));
        else
            fx_hash(h, value);
    }
};

inline void fx_hash(FxHasher& h, const Uuid& u) { h.write_bytes(u.bytes.data(), u.bytes.size()); }

template <class K, class V>
using FxHashMap = std::unordered_map<K, V, FxHash>;
template <class K>
using FxHashSet = std::unordered_set<K, FxHash>;

}  // namespace quarn
