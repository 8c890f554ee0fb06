/*
 * Gives tile property types and values their text forms, their stored form and their reflected
 * descriptions. The nine-value type is stored as a length followed by one region per item, and the
 * same loop reads and writes it. The text functions depend on the order of the enum and variant
 * alternatives declared in the header, so a change there has to be followed here.
 */
#include "engine/scene/tilemap/property.hpp"

#include <fmt/format.h>

namespace quarn {

std::string_view to_string(TileSetPropertyType type) {
    switch (type) {
        case TileSetPropertyType::I32: return "I32";
        case TileSetPropertyType::F32: return "F32";
        case TileSetPropertyType::String: return "String";
        case TileSetPropertyType::NineSlice: return "NineSlice";
    }
    // Reached only if the enum holds a number outside its four enumerators, as a cast can produce.
    // The name returned is that of the default property type.
    return "I32";
}

std::string NineI8::debug_text() const {
    const auto& x = values;
    return fmt::format("NineI8[{} {} {}/{} {} {}/{} {} {}]", x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8]);
}

VisitResult NineI8::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // Writing stores this 9; reading overwrites it with the stored length, which then bounds the
    // loop.
    std::uint32_t length = std::uint32_t(values.size());
    QUARN_VISIT_TRY(v.value("Length", length));
    // The array cannot grow, so the length is checked before any item is touched. A stored 10 is
    // refused, while a stored 4 fills values[0] to values[3] and leaves the other five as they
    // were, which is 0 in a fresh object.
    if (v.is_reading() && length > values.size())
        return std::unexpected(FieldVisitError::custom(
            fmt::format("Not enough space in static array, got {}, needed {}!", length, values.size())));
    for (std::uint32_t i = 0; i < length; ++i) {
        auto item = v.enter_region(visit_detail::ItemName(i).view());
        if (!item) return std::unexpected(std::move(item).error());
        QUARN_VISIT_TRY(v.value("ItemData", values[i]));
    }
    return {};
}

std::string namable_value_debug_text(const NamableValue& value) {
    // The case numbers repeat the order of the alternatives in NamableValue, so inserting one
    // there shifts them. The 8-bit alternative is a signed char, which fmt prints as a number and
    // not as a character.
    switch (value.index()) {
        case 0: return fmt::format("I8({})", std::get<0>(value));
        case 1: return fmt::format("I32({})", std::get<1>(value));
        default: return fmt::format("F32({})", std::get<2>(value));
    }
}

void NamedValue::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::property::NamedValue",
           meta::Doc{" A value with an associated name. Often certain property values will have special meanings for "
                     "the game that is using the values, so it is useful to be able to label those values so their "
                     "special meaning can be visible in the editor."});
    d.field("name", name, meta::Doc{" The label associated with the value."});
    d.field("value", value, meta::Doc{" The special value that is being named."});
    d.field("color", color, meta::Doc{" The color to represent this value in the editor"});
}

void TileSetPropertyLayer::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::property::TileSetPropertyLayer",
           meta::Doc{" In order to allow tile properties to be easily edited, properties need to have consistent names "
                     "and data types across all tiles in a tile set. A tile property layer represents the association "
                     "between a property name and its data type, along with other information."});
    d.field("uuid", uuid, meta::Doc{" The id number that identifies this property"});
    d.field("name", name,
            meta::Doc{" The name of the property that will be shown in the editor and can be used access the value."});
    d.field("prop_type", prop_type, meta::Display{"Prop Type"}, meta::Doc{" The data type"});
    d.field("named_values", named_values, meta::Display{"Named Values"}, meta::Doc{" Pre-defined named values."});
}

}  // namespace quarn
