/*
 * Reads glTF accessors into flat arrays of floats or unsigned integers. Both readers first check
 * the accessor's type against what the caller allows, then have packed_elements gather the raw
 * bytes without stride or padding, and finally convert component by component. Their results have
 * three forms: an error for a disallowed type or a bad sparse index, an empty optional when the
 * bytes are not available, and otherwise the values. Accessor indices and element extents are not
 * checked again here, so the document must have passed its validation before.
 */
#include "engine/resource/gltf/accessor.hpp"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace quarn {

namespace {


// Returns 0 for component types that are not supported, such as double; accessor_layout turns this
// into no layout.
std::uint32_t component_bytes(int component_type) {
    switch (component_type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
        default: return 0;
    }
}

// The final 0 matches no tinygltf type, so a value outside the enum fails the type comparison of
// the readers.
int shape_type(AccessorShape shape) {
    switch (shape) {
        case AccessorShape::Scalar: return TINYGLTF_TYPE_SCALAR;
        case AccessorShape::Vec2: return TINYGLTF_TYPE_VEC2;
        case AccessorShape::Vec3: return TINYGLTF_TYPE_VEC3;
        case AccessorShape::Vec4: return TINYGLTF_TYPE_VEC4;
        case AccessorShape::Mat4: return TINYGLTF_TYPE_MAT4;
    }
    return 0;
}

// The element bytes of the accessor, packed without stride or padding
// (plain copies of each column), with the sparse part applied.
std::expected<std::optional<std::vector<std::uint8_t>>, GltfError> packed_elements(
    const tinygltf::Model& model, std::span<const GltfBuffer> buffers, std::size_t index, const AccessorLayout& layout) {
    const tinygltf::Accessor& a = model.accessors[index];
    // A 3x3 matrix of bytes has 9 components in 3 columns: each packed column takes 3 bytes and
    // the element 9, although the columns start 4 bytes apart in the source.
    const std::size_t packed_column = std::size_t(layout.components / layout.column_count) * layout.component_size;
    const std::size_t packed_element = packed_column * layout.column_count;

    // The bytes of a buffer view, when its buffer is loaded and holds it.
    auto view_bytes = [&](int view_index) -> std::optional<std::span<const std::uint8_t>> {
        const tinygltf::BufferView& v = model.bufferViews[std::size_t(view_index)];
        // The list of buffers may be shorter than the document's. A negative buffer index becomes
        // a huge value in the cast and is caught by the same test.
        if (std::size_t(v.buffer) >= buffers.size()) return std::nullopt;
        const auto bytes = buffers[std::size_t(v.buffer)].bytes();
        // The offset is tested first so that the subtraction can't wrap, and no sum of offset and
        // length is formed that could overflow. With 100 bytes, offset 90 and length 20, 20
        // exceeds the remaining 10 and the view is refused.
        if (v.byteOffset > bytes.size() || v.byteLength > bytes.size() - v.byteOffset) return std::nullopt;
        return bytes.subspan(v.byteOffset, v.byteLength);
    };
    // Copies one element that starts at `from` into slot `at` of `out`.
    auto copy_element = [&](const std::uint8_t* from, std::vector<std::uint8_t>& out, std::size_t at) {
        // Goes column by column, because the source may have padding after each column and the
        // output has none. Vectors count as a single column.
        for (std::uint32_t c = 0; c < layout.column_count; ++c)
            std::memcpy(out.data() + at * packed_element + c * packed_column, from + std::size_t(c) * layout.column_stride,
                        packed_column);
    };

    // With neither a view nor a sparse part there is nothing to read, which is reported as no data
    // and not as zeros.
    if (a.bufferView < 0 && !a.sparse.isSparse) return std::optional<std::vector<std::uint8_t>>();
    // Checked before allocating: a loaded view bounds the count by its bytes,
    // the document check bounds an accessor without one.
    std::optional<std::span<const std::uint8_t>> view;
    if (a.bufferView >= 0) {
        view = view_bytes(a.bufferView);
        if (!view) return std::optional<std::vector<std::uint8_t>>();
    }
    // The zeros are the base values of a sparse accessor without a view; with a view they are all
    // overwritten.
    std::vector<std::uint8_t> out(a.count * packed_element, 0);
    if (view) {
        const tinygltf::BufferView& v = model.bufferViews[std::size_t(a.bufferView)];
        // A stride of 0 means that the elements follow each other directly, so three floats
        // advance by 12 bytes.
        const std::size_t stride = v.byteStride != 0 ? v.byteStride : layout.element_size();
        // Validated when the document was read: every element lies inside
        // the view.
        for (std::size_t i = 0; i < a.count; ++i) copy_element(view->data() + a.byteOffset + i * stride, out, i);
    }
    // Runs after the base elements are in place, since it replaces some of them. If an index
    // occurs twice, the later value stays.
    if (a.sparse.isSparse) {
        const auto& s = a.sparse;
        const auto indices = view_bytes(s.indices.bufferView);
        const auto values = view_bytes(s.values.bufferView);
        // Without both views the result would be incomplete, so the base elements already copied
        // are dropped as well.
        if (!indices || !values) return std::optional<std::vector<std::uint8_t>>();
        // Dereferenced without a test: the index component type has to be one of the three that
        // sparse_index_size knows.
        const std::uint32_t index_size = *sparse_index_size(s.indices.componentType);
        for (std::size_t k = 0; k < std::size_t(s.count); ++k) {
            const std::uint8_t* ip = indices->data() + std::size_t(s.indices.byteOffset) + k * index_size;
            std::uint32_t target = 0;
            if (index_size == 1) target = *ip;
            else if (index_size == 2) {
                std::uint16_t v16;
                // Copied with memcpy because the indices may start at any byte offset, where a
                // direct 16-bit or 32-bit read could be misaligned.
                std::memcpy(&v16, ip, 2);
                target = v16;
            } else std::memcpy(&target, ip, 4);
            // The indices are buffer contents, so their range can be tested only now. With 10
            // elements the highest valid index is 9; a larger one would write past the end of the
            // output.
            if (target >= a.count)
                return gltf_fail(fmt::format("accessor {}: sparse index {} is past its {} elements", index, target, a.count));
            // Sparse values are stepped by the element size including column padding, never by the
            // stride of their view.
            copy_element(values->data() + std::size_t(s.values.byteOffset) + k * layout.element_size(), out, target);
        }
    }
    return std::optional<std::vector<std::uint8_t>>(std::move(out));
}

// Reads a value from an address of any alignment; a pointer cast would require alignment and break
// the aliasing rules.
template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// Describes how one element lies in the source. Unsupported element or component types give
// nullopt, and the readers dereference the result only after their own type checks.
std::optional<AccessorLayout> accessor_layout(int type, int component_type) {
    const std::uint32_t size = component_bytes(component_type);
    if (size == 0) return std::nullopt;
    auto vector = [&](std::uint32_t n) { return AccessorLayout{n, size, 1, n * size}; };
    // Columns of matrices start on 4-byte boundaries.
    auto matrix = [&](std::uint32_t n) { return AccessorLayout{n * n, size, n, (n * size + 3) / 4 * 4}; };
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return vector(1);
        case TINYGLTF_TYPE_VEC2: return vector(2);
        case TINYGLTF_TYPE_VEC3: return vector(3);
        case TINYGLTF_TYPE_VEC4: return vector(4);
        case TINYGLTF_TYPE_MAT2: return matrix(2);
        case TINYGLTF_TYPE_MAT3: return matrix(3);
        case TINYGLTF_TYPE_MAT4: return matrix(4);
        default: return std::nullopt;
    }
}

std::optional<std::uint32_t> sparse_index_size(int component_type) {
    switch (component_type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return 4;
        default: return std::nullopt;
    }
}

// Accepts plain floats and, as far as the caller allows, normalized integers, which become values
// from 0 to 1 or from -1 to 1. Integers without the normalized flag are always refused. The output
// is flat: 4 elements of Vec3 give 12 floats.
std::expected<std::optional<std::vector<float>>, GltfError> read_floats(const GltfDocument& document,
                                                                         std::span<const GltfBuffer> buffers,
                                                                         std::size_t accessor, AccessorShape shape,
                                                                         FloatComponents allowed) {
    const tinygltf::Model& model = document.model();
    const tinygltf::Accessor& a = model.accessors[accessor];
    const int ct = a.componentType;
    const bool is_float = ct == TINYGLTF_COMPONENT_TYPE_FLOAT;
    const bool is_unsigned_unit = allowed != FloatComponents::Float && a.normalized &&
                                  (ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    // Signed types need the widest setting, whereas the unsigned ones above pass with any setting
    // other than Float.
    const bool is_signed_unit = allowed == FloatComponents::FloatOrUnit && a.normalized &&
                                (ct == TINYGLTF_COMPONENT_TYPE_BYTE || ct == TINYGLTF_COMPONENT_TYPE_SHORT);
    const bool is_unit = is_unsigned_unit || is_signed_unit;
    if (a.type != shape_type(shape) || !(is_float || is_unit))
        return gltf_fail(fmt::format("accessor {}: type {} with component type {}{} is not allowed here", accessor, a.type, ct,
                                a.normalized ? " (normalized)" : ""));
    const AccessorLayout layout = *accessor_layout(a.type, ct);
    auto packed = packed_elements(model, buffers, accessor, layout);
    if (!packed) return std::unexpected(packed.error());
    // Missing bytes are passed on as an empty optional, so that the caller can tell them from a
    // broken accessor.
    if (!*packed) return std::optional<std::vector<float>>();

    const std::vector<std::uint8_t>& bytes = **packed;
    const std::size_t n = bytes.size() / layout.component_size;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = bytes.data() + i * layout.component_size;
        // The signed range has one more negative value than positive ones: -128 / 127 is about
        // -1.008, so the result is held at -1. The unsigned cases below need no clamp, as 255 /
        // 255 is exactly 1.
        if (is_float) out[i] = load<float>(p);
        else if (is_signed_unit && layout.component_size == 1) out[i] = std::max(float(load<std::int8_t>(p)) / 127.0f, -1.0f);
        else if (is_signed_unit) out[i] = std::max(float(load<std::int16_t>(p)) / 32767.0f, -1.0f);
        else if (layout.component_size == 1) out[i] = float(*p) / 255.0f;
        else out[i] = float(load<std::uint16_t>(p)) / 65535.0f;
    }
    return std::optional<std::vector<float>>(std::move(out));
}

// Takes unsigned, non-normalized components up to the given width; a maximum of 2 refuses 32-bit
// values. A type that is too wide is an error and is never narrowed.
std::expected<std::optional<UnsignedData>, GltfError> read_unsigned(const GltfDocument& document,
                                                                     std::span<const GltfBuffer> buffers,
                                                                     std::size_t accessor, AccessorShape shape,
                                                                     std::uint32_t max_component_size) {
    const tinygltf::Model& model = document.model();
    const tinygltf::Accessor& a = model.accessors[accessor];
    const int ct = a.componentType;
    const bool is_unsigned = ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                             ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                             ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    if (a.type != shape_type(shape) || !is_unsigned || a.normalized || component_bytes(ct) > max_component_size)
        return gltf_fail(fmt::format("accessor {}: type {} with component type {}{} is not allowed here", accessor, a.type, ct,
                                a.normalized ? " (normalized)" : ""));
    const AccessorLayout layout = *accessor_layout(a.type, ct);
    auto packed = packed_elements(model, buffers, accessor, layout);
    if (!packed) return std::unexpected(packed.error());
    if (!*packed) return std::optional<UnsignedData>();

    const std::vector<std::uint8_t>& bytes = **packed;
    UnsignedData out;
    // The values are widened to a common type below, so the width in the file is recorded here for
    // the caller.
    out.component_size = layout.component_size;
    out.values.resize(bytes.size() / layout.component_size);
    for (std::size_t i = 0; i < out.values.size(); ++i) {
        const std::uint8_t* p = bytes.data() + i * layout.component_size;
        out.values[i] = layout.component_size == 1   ? *p
                        : layout.component_size == 2 ? load<std::uint16_t>(p)
                                                     : load<std::uint32_t>(p);
    }
    return std::optional<UnsignedData>(std::move(out));
}

}  // namespace quarn
