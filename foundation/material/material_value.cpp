/*
 * Gives a material value its names, zero values, debug text and stored form. The kind number ties
 * these together: it is at once the enum value, the variant index and the index into both tables,
 * so all four orders must stay the same. Debug text and the stored form dispatch on the variant's
 * current type, and a read first builds the zero of the stored kind to have a target of the right
 * type.
 */
#include "foundation/material/material_value.hpp"

#include <fmt/core.h>
#include <fmt/format.h>

#include <array>
#include <utility>

#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace {

// Indexed by kind number. A missing entry would still compile and leave an empty name at the end.
constexpr std::array<std::string_view, kMaterialValueKindCount> kNames{
    "Float",   "FloatArray",   "Int",     "IntArray",     "UInt",    "UIntArray",    "Bool",
    "Vector2", "Vector2Array", "Vector3", "Vector3Array", "Vector4", "Vector4Array", "Matrix2",
    "Matrix2Array", "Matrix3", "Matrix3Array", "Matrix4", "Matrix4Array", "Color"};

// Array kinds repeat the type of their element, and Color is passed as a vec4.
constexpr std::array<std::string_view, kMaterialValueKindCount> kGlsl{
    "float", "float", "int",  "int",  "uint", "uint", "bool", "vec2", "vec2", "vec3",
    "vec3",  "vec4",  "vec4", "mat2", "mat2", "mat3", "mat3", "mat4", "mat4", "vec4"};

template <std::size_t... I>
MaterialValue zero_at(std::size_t index, std::index_sequence<I...>) {
    MaterialValue out;
    ((index == I ? (void)(out = MaterialValue(std::variant_alternative_t<I, MaterialValue::Data>{})) : void()), ...);
    return out;
}

// Components of a vector or matrix in memory order (columns for matrices).
template <int N>
std::string components(const glm::vec<N, float, glm::defaultp>& x) {
    const float* p = &x[0];
    return fmt::format("{}", fmt::join(p, p + N, ", "));
}
template <int C, int R>
std::string components(const glm::mat<C, R, float, glm::defaultp>& x) {
    const float* p = &x[0][0];
    return fmt::format("{}", fmt::join(p, p + C * R, ", "));
}
std::string components(float x) { return fmt::format("{}", x); }
std::string components(std::int32_t x) { return fmt::format("{}", x); }
std::string components(std::uint32_t x) { return fmt::format("{}", x); }
std::string components(bool x) { return x ? "true" : "false"; }
std::string components(const Color& c) { return fmt::format("r: {}, g: {}, b: {}, a: {}", c.r, c.g, c.b, c.a); }

template <class T>
std::string element(const T& x) {
    // Numbers stay bare and compound elements get parentheses, as in "Vector2Array([(1, 2), (3,
    // 4)])".
    if constexpr (std::is_arithmetic_v<T>) return components(x);
    else return "(" + components(x) + ")";
}

// The field-tree form of a 2x2 matrix.
glm::vec4 to_vec4(const glm::mat2& m) { return {m[0][0], m[0][1], m[1][0], m[1][1]}; }
// Inverse of to_vec4: columns (1, 2) and (3, 4) travel as (1, 2, 3, 4).
glm::mat2 from_vec4(const glm::vec4& v) { return glm::mat2(v.x, v.y, v.z, v.w); }

template <class T>
VisitResult visit_value(FieldVisitor& v, T& x) {
    if constexpr (std::is_same_v<T, glm::mat2>) {
        glm::vec4 c = to_vec4(x);
        // Serves both directions: a write sends the packed copy, a read overwrites it before it is
        // unpacked into x.
        QUARN_VISIT_TRY(v.value("Value", c));
        x = from_vec4(c);
        return {};
    } else if constexpr (std::is_same_v<T, std::vector<glm::mat2>>) {
        std::vector<glm::vec4> cols;
        for (const auto& m : x) cols.push_back(to_vec4(m));
        QUARN_VISIT_TRY(visit_field(v, "Value", cols));
        // Only a read rebuilds the array, after the visit has succeeded.
        if (v.is_reading()) {
            x.clear();
            for (const auto& c : cols) x.push_back(from_vec4(c));
        }
        return {};
    } else {
        return visit_field(v, "Value", x);
    }
}

}  // namespace

// The modulo keeps an out-of-range number inside the table: 20 gives "Float".
std::string_view to_string(MaterialValueKind kind) { return kNames[std::size_t(kind) % kNames.size()]; }

bool is_array(MaterialValueKind kind) {
    switch (kind) {
        case MaterialValueKind::FloatArray:
        case MaterialValueKind::IntArray:
        case MaterialValueKind::UIntArray:
        case MaterialValueKind::Vector2Array:
        case MaterialValueKind::Vector3Array:
        case MaterialValueKind::Vector4Array:
        case MaterialValueKind::Matrix2Array:
        case MaterialValueKind::Matrix3Array:
        case MaterialValueKind::Matrix4Array: return true;
        default: return false;
    }
}

std::string_view glsl_type(MaterialValueKind kind) { return kGlsl[std::size_t(kind) % kGlsl.size()]; }

MaterialValue MaterialValue::zero(MaterialValueKind kind) {
    MaterialValue v = zero_at(std::size_t(kind), std::make_index_sequence<kMaterialValueKindCount>{});
    // A default Color is opaque white, so its zero has to be set explicitly.
    if (kind == MaterialValueKind::Color) v = Color{0, 0, 0, 0};
    return v;
}

std::size_t MaterialValue::array_length() const {
    return std::visit(
        [](const auto& x) -> std::size_t {
            // Picks out the std::vector alternatives; glm types offer length() but no size().
            if constexpr (requires { x.size(); x.begin(); }) return x.size();
            else return 0;
        },
        data_);
}

std::string MaterialValue::debug_string() const {
    const std::string body = std::visit(
        [](const auto& x) -> std::string {
            if constexpr (requires { x.begin(); x.size(); }) {
                std::string items;
                for (const auto& e : x) items += (items.empty() ? "" : ", ") + element(e);
                return "[" + items + "]";
            } else {
                return components(x);
            }
        },
        data_);
    return fmt::format("{}({})", to_string(kind()), body);
}

VisitResult MaterialValue::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // Kind goes before Value because a reader must know the type before it can read the value.
    std::uint32_t kind = std::uint32_t(data_.index());
    QUARN_VISIT_TRY(v.value("Kind", kind));
    if (!v.is_reading()) return std::visit([&](auto& x) { return visit_value(v, x); }, data_);
    // Checked before zero(), which would quietly turn an unknown number into Float 0.
    if (kind >= kMaterialValueKindCount)
        return std::unexpected(FieldVisitError::unknown_id("MaterialValueKind", kind));
    // Reads into a temporary so that a failed read leaves the current value unchanged.
    MaterialValue read = zero(MaterialValueKind(kind));
    QUARN_VISIT_TRY(std::visit([&](auto& x) { return visit_value(v, x); }, read.data_));
    *this = std::move(read);
    return {};
}

}  // namespace quarn
