/*
 * Flattens typed element lists into the single index list an ElementSpec stores, and gives the
 * sizes needed to lay out and count them. The builders keep the input order; element_count
 * reverses the flattening by dividing by the indices per primitive.
 */
#include "foundation/graphics/geometry_buffer.hpp"

namespace quarn {

// Size of one component, so an attribute takes this times its component_count: three Floats are 12
// bytes.
std::size_t byte_size(AttributeType type) {
    switch (type) {
        case AttributeType::Float: return 4;
        case AttributeType::UnsignedByte: return 1;
        case AttributeType::UnsignedShort: return 2;
        case AttributeType::UnsignedInt: return 4;
    }
    return 4;
}

std::size_t indices_per_element(PrimitiveKind kind) {
    switch (kind) {
        case PrimitiveKind::Triangles: return 3;
        case PrimitiveKind::Lines: return 2;
        case PrimitiveKind::Points: return 1;
    }
    return 1;
}

ElementSpec ElementSpec::triangles(std::span<const TriangleIndices> list) {
    ElementSpec spec{PrimitiveKind::Triangles, {}};
    for (const auto& t : list) spec.indices.insert(spec.indices.end(), t.begin(), t.end());
    return spec;
}

ElementSpec ElementSpec::lines(std::span<const LineIndices> list) {
    ElementSpec spec{PrimitiveKind::Lines, {}};
    for (const auto& l : list) spec.indices.insert(spec.indices.end(), l.begin(), l.end());
    return spec;
}

ElementSpec ElementSpec::points(std::span<const std::uint32_t> list) {
    return ElementSpec{PrimitiveKind::Points, std::vector<std::uint32_t>(list.begin(), list.end())};
}

// Integer division: 6 triangle indices give 2 elements, and so do 7.
std::size_t ElementSpec::element_count() const { return indices.size() / indices_per_element(kind); }

}  // namespace quarn
