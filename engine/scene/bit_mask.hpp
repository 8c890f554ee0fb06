#pragma once
// A 32-bit mask; stored in the field tree as a plain unsigned value.
#include <cstdint>
#include <string_view>

#include "foundation/visit/field_visitor.hpp"

namespace quarn {

struct BitMask {
    std::uint32_t bits = 0;

    static constexpr BitMask all() { return {0xFFFF'FFFFu}; }
    static constexpr BitMask none() { return {0}; }
    constexpr bool intersects(BitMask other) const { return (bits & other.bits) != 0; }

    VisitResult visit(std::string_view name, FieldVisitor& v) { return v.value(name, bits); }
    bool operator==(const BitMask&) const = default;
};

}  // namespace quarn
