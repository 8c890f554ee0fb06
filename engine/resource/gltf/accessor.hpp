#pragma once
// Reading glTF accessors: sparse parts applied, components converted, every
// read bounded by the loaded bytes. A read gives nothing when the data
// cannot be produced (no buffer view and not sparse, or a buffer or byte
// range that is not loaded), and an error when the accessor has a type or
// component type the attribute does not allow or a sparse index past its
// count.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/resource/gltf/buffer.hpp"
#include "engine/resource/gltf/document.hpp"
#include "engine/resource/gltf/error.hpp"

namespace quarn {

struct AccessorLayout {
    std::uint32_t components = 0;
    std::uint32_t component_size = 0;
    // Matrices of 1- and 2-byte components pad their columns to 4 bytes.
    std::uint32_t column_count = 1;
    std::uint32_t column_stride = 0;

    std::uint64_t element_size() const { return std::uint64_t(column_count) * column_stride; }
};
// Of a glTF type (SCALAR ... MAT4) and component type; nothing for unknown
// ones.
std::optional<AccessorLayout> accessor_layout(int type, int component_type);
// Bytes of a sparse index of that component type (unsigned 8, 16, 32 bits).
std::optional<std::uint32_t> sparse_index_size(int component_type);

enum class AccessorShape { Scalar, Vec2, Vec3, Vec4, Mat4 };

enum class FloatComponents {
    Float,
    // Float, or normalised unsigned bytes (/ 255) and shorts (/ 65535).
    FloatOrUnitUnsigned,
    // Also normalised signed bytes (/ 127) and shorts (/ 32767), at least -1.
    FloatOrUnit,
};

// count x components floats, element after element.
std::expected<std::optional<std::vector<float>>, GltfError> read_floats(const GltfDocument& document,
                                                                         std::span<const GltfBuffer> buffers,
                                                                         std::size_t accessor, AccessorShape shape,
                                                                         FloatComponents allowed);

struct UnsignedData {
    std::vector<std::uint32_t> values;
    // Bytes per stored component: 1, 2 or 4.
    std::uint32_t component_size = 0;
};

// count x components unsigned integers (not normalised). `max_component_size`
// is 2 for joints (bytes or shorts) and 4 for indices.
std::expected<std::optional<UnsignedData>, GltfError> read_unsigned(const GltfDocument& document,
                                                                     std::span<const GltfBuffer> buffers,
                                                                     std::size_t accessor, AccessorShape shape,
                                                                     std::uint32_t max_component_size);

}  // namespace quarn
