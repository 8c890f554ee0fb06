#pragma once
// Generational handles into an ObjectPool. A handle names a slot by index and
// the generation the slot had when the object was placed there; a handle
// whose generation differs from the slot's is stale. Index 0 with generation
// 0 is "no object" (index 0 with generation 1 is a real slot).
#include <fmt/core.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace quarn {

template <class T>
struct PoolHandle;

// A handle whose object type is not known statically.
struct ErasedPoolHandle {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    static constexpr ErasedPoolHandle none() { return {}; }
    constexpr bool is_none() const { return index == 0 && generation == 0; }
    constexpr bool is_some() const { return !is_none(); }

    template <class T>
    constexpr PoolHandle<T> typed() const;

    auto operator<=>(const ErasedPoolHandle&) const = default;
};

template <class T>
struct PoolHandle {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    constexpr PoolHandle() = default;
    constexpr PoolHandle(std::uint32_t index, std::uint32_t generation) : index(index), generation(generation) {}
    constexpr explicit PoolHandle(ErasedPoolHandle h) : index(h.index), generation(h.generation) {}

    static constexpr PoolHandle none() { return {}; }
    constexpr bool is_none() const { return index == 0 && generation == 0; }
    constexpr bool is_some() const { return !is_none(); }

    constexpr ErasedPoolHandle erased() const { return {index, generation}; }
    // Reinterprets the handle as one into a pool of another type.
    template <class U>
    constexpr PoolHandle<U> transmute() const {
        return {index, generation};
    }

    auto operator<=>(const PoolHandle&) const = default;
};

template <class T>
constexpr PoolHandle<T> ErasedPoolHandle::typed() const {
    return PoolHandle<T>(index, generation);
}

inline std::string to_string(ErasedPoolHandle h) { return fmt::format("{}:{}", h.index, h.generation); }
template <class T>
std::string to_string(PoolHandle<T> h) {
    return fmt::format("{}:{}", h.index, h.generation);
}

}  // namespace quarn

template <>
struct fmt::formatter<quarn::ErasedPoolHandle> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const quarn::ErasedPoolHandle& h, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}:{}", h.index, h.generation);
    }
};

template <class T>
struct fmt::formatter<quarn::PoolHandle<T>> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const quarn::PoolHandle<T>& h, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}:{}", h.index, h.generation);
    }
};

template <>
struct std::hash<quarn::ErasedPoolHandle> {
    size_t operator()(const quarn::ErasedPoolHandle& h) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(h.generation) << 32) | h.index);
    }
};

template <class T>
struct std::hash<quarn::PoolHandle<T>> {
    size_t operator()(const quarn::PoolHandle<T>& h) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(h.generation) << 32) | h.index);
    }
};
