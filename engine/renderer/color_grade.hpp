#pragma once
// The world saturation and brightness that the HDR-to-LDR pass applies,
// stored by the application from any thread once per frame. Each cell is
// the bit pattern of a float, read and written whole, so a pass sees either
// the old or the new value; 1.0 in both leaves the image as it is.
#include <atomic>
#include <bit>
#include <cstdint>

namespace quarn::color_grade {

inline std::atomic<std::uint32_t> WORLD_SATURATION_BITS{std::bit_cast<std::uint32_t>(1.0f)};
inline std::atomic<std::uint32_t> WORLD_BRIGHTNESS_BITS{std::bit_cast<std::uint32_t>(1.0f)};

inline float world_saturation() {
    return std::bit_cast<float>(WORLD_SATURATION_BITS.load(std::memory_order_relaxed));
}
inline float world_brightness() {
    return std::bit_cast<float>(WORLD_BRIGHTNESS_BITS.load(std::memory_order_relaxed));
}
// Any float, no range enforced.
inline void set_world_saturation(float value) {
    WORLD_SATURATION_BITS.store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
}
inline void set_world_brightness(float value) {
    WORLD_BRIGHTNESS_BITS.store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
}

}  // namespace quarn::color_grade
