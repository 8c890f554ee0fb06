#pragma once
// One value of a shader property: what a material sets and what a shader
// definition gives as a default. Twenty kinds, in the order that numbers them.
// Matrices are column-major.
#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/math/color.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

enum class MaterialValueKind : std::uint32_t {
    Float,
    FloatArray,
    Int,
    IntArray,
    UInt,
    UIntArray,
    Bool,
    Vector2,
    Vector2Array,
    Vector3,
    Vector3Array,
    Vector4,
    Vector4Array,
    Matrix2,
    Matrix2Array,
    Matrix3,
    Matrix3Array,
    Matrix4,
    Matrix4Array,
    Color,
};
inline constexpr std::uint32_t kMaterialValueKindCount = 20;

// "Float", "Vector3Array", ...
std::string_view to_string(MaterialValueKind kind);
bool is_array(MaterialValueKind kind);
// The GLSL type of the kind (of one element for arrays): "float", "vec4", ...
std::string_view glsl_type(MaterialValueKind kind);

class MaterialValue {
public:
    // Alternatives in kind order.
    using Data = std::variant<float, std::vector<float>, std::int32_t, std::vector<std::int32_t>, std::uint32_t,
                              std::vector<std::uint32_t>, bool, glm::vec2, std::vector<glm::vec2>, glm::vec3,
                              std::vector<glm::vec3>, glm::vec4, std::vector<glm::vec4>, glm::mat2,
                              std::vector<glm::mat2>, glm::mat3, std::vector<glm::mat3>, glm::mat4,
                              std::vector<glm::mat4>, Color>;

    template <class T>
    static constexpr bool is_alternative = []<class... U>(std::variant<U...>*) {
        return (std::same_as<T, U> || ...);
    }(static_cast<Data*>(nullptr));

    // Float 0.
    MaterialValue() = default;
    template <class T>
        requires is_alternative<std::remove_cvref_t<T>>
    MaterialValue(T&& value) : data_(std::forward<T>(value)) {}

    // The zero of a kind: 0, false, zero vectors and matrices, empty arrays,
    // colour 0, 0, 0, 0.
    static MaterialValue zero(MaterialValueKind kind);

    MaterialValueKind kind() const { return MaterialValueKind(data_.index()); }
    const Data& data() const { return data_; }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&data_);
    }
    // Elements of an array value; 0 for other kinds.
    std::size_t array_length() const;

    // "Float(1.5)", "Vector3(1, 2, 3)", "FloatArray([1, 2])", "Color(r: 1, g: 2, b: 3, a: 4)".
    std::string debug_string() const;

    bool operator==(const MaterialValue&) const = default;

    // Field-tree form: region {"Kind" u32, "Value"}; a 2x2 matrix is stored
    // as a vec4 of its columns.
    VisitResult visit(std::string_view name, FieldVisitor& v);

private:
    Data data_;
};

}  // namespace quarn
