#pragma once
// Typed tile property layers of a tile set and the values tiles keep in
// them (keyed by the layer's UUID in each tile's data).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/math/color.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/util/uuid.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

enum class TileSetPropertyType : std::uint32_t { I32, F32, String, NineSlice };

template <>
struct EnumInfo<TileSetPropertyType> {
    static constexpr std::string_view name = "TileSetPropertyType";
    static constexpr std::uint32_t count = 4;
};

std::string_view to_string(TileSetPropertyType type);

// Nine values for the corners, edges and centre of a tile, as automatic
// tiling (Wang tiles and the like) needs.
struct NineI8 {
    std::array<std::int8_t, 9> values{};

    // "NineI8[0 1 2/3 4 5/6 7 8]".
    std::string debug_text() const;
    // {"Length", "Item0".."Item8" {"ItemData"}}; fewer items leave the rest 0.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    bool operator==(const NineI8&) const = default;
};

// Alternatives in "Id" order: I32, F32, String, NineSlice.
using TileSetPropertyValue = std::variant<std::int32_t, float, std::string, NineI8>;
// Alternatives in "Id" order: I8, I32, F32.
using NamableValue = std::variant<std::int8_t, std::int32_t, float>;

template <>
struct VariantInfo<TileSetPropertyValue> {
    static constexpr std::string_view name = "TileSetPropertyValue";
};
template <>
struct VariantInfo<NamableValue> {
    static constexpr std::string_view name = "NamableValue";
};

// "I8(-5)", "F32(0.5)".
std::string namable_value_debug_text(const NamableValue& value);

struct NamedValue {
    std::string name;
    NamableValue value{std::int32_t(0)};
    Color color = Color::WHITE;

    void describe(Describer& d);
    bool operator==(const NamedValue&) const = default;
};

struct TileSetPropertyLayer {
    Uuid uuid;
    std::string name;
    TileSetPropertyType prop_type = TileSetPropertyType::I32;
    std::vector<NamedValue> named_values;

    void describe(Describer& d);
    bool operator==(const TileSetPropertyLayer&) const = default;
};

}  // namespace quarn
