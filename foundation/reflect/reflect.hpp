#pragma once
// Run-time reflection over described types: type name, the fields with
// their display names, read-only marks and editor hints, and getting and
// setting a field by name as a dynamic value (std::any). A field of an
// inheritable is read and written as its wrapped value; setting it marks it
// changed and needing sync. A field with a setter is set through it.
#include <any>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "foundation/reflect/describe.hpp"

namespace quarn {

struct FieldInfo {
    std::string name;
    std::string display_name;
    std::string doc;
    bool read_only = false;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    const std::type_info* value_type = nullptr;
};

enum class SetFieldErrorKind { NoSuchField, ReadOnly, WrongType };

// A refused set hands the value back.
struct SetFieldError {
    SetFieldErrorKind kind;
    std::string name;
    std::any value;
};

namespace reflect_detail {
TypeMeta type_of(void* obj, DescribeFn describe);
std::vector<FieldInfo> fields_of(void* obj, DescribeFn describe);
std::optional<std::any> get(void* obj, DescribeFn describe, std::string_view name);
std::expected<std::any, SetFieldError> set(void* obj, DescribeFn describe, std::string_view name, std::any value);
void* field_ptr(void* obj, DescribeFn describe, std::string_view name, const std::type_info& type);
}  // namespace reflect_detail

// Describing never changes the object, so the const forms are sound.
template <Described T>
TypeMeta reflect_type(const T& obj) {
    return reflect_detail::type_of(const_cast<T*>(&obj), &describe_thunk<T>);
}

// Reflected fields in reflection order.
template <Described T>
std::vector<FieldInfo> reflect_fields(const T& obj) {
    return reflect_detail::fields_of(const_cast<T*>(&obj), &describe_thunk<T>);
}

// A copy of the field's value, or nothing for an unknown name.
template <Described T>
std::optional<std::any> reflect_get(const T& obj, std::string_view name) {
    return reflect_detail::get(const_cast<T*>(&obj), &describe_thunk<T>, name);
}

// Sets the field and gives its previous value; refuses unknown names,
// read-only fields and values of another type.
template <Described T>
std::expected<std::any, SetFieldError> reflect_set(T& obj, std::string_view name, std::any value) {
    return reflect_detail::set(&obj, &describe_thunk<T>, name, std::move(value));
}

// Plain access to a member field of exactly type F (no marks, no setter).
template <class F, Described T>
F* reflect_field_mut(T& obj, std::string_view name) {
    return static_cast<F*>(reflect_detail::field_ptr(&obj, &describe_thunk<T>, name, typeid(F)));
}

}  // namespace quarn
