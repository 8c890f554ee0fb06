#pragma once
// Writing a reflected value named by a path such as "blend_shapes[2].weight":
// field names separated by dots, each optionally followed by list indices.
// Reflection gives no access to the fields of nested values by itself, so
// the types a path passes through (described records and lists of them) are
// registered once by the code that defines them.
#include <any>
#include <cstddef>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "foundation/reflect/describe.hpp"

namespace quarn {

namespace property_path_detail {

struct TypeEntry {
    // Described types: their field list.
    DescribeFn describe = nullptr;
    // Lists: the element at an index, null when out of range.
    void* (*element)(void* list, std::size_t index) = nullptr;
    const FieldOps* element_ops = nullptr;
    // Inheritables: the wrapped value; the wrapper is marked only once the
    // write succeeded.
    void* (*inner)(void* wrapper) = nullptr;
    const FieldOps* inner_ops = nullptr;
    InheritableFlags* (*flags)(void* wrapper) = nullptr;
};

void add_entry(const std::type_info& type, TypeEntry entry);

template <class T>
void add_described() {
    if constexpr (Described<T>) add_entry(typeid(T), TypeEntry{.describe = &describe_thunk<T>});
}

template <class T>
void add_inheritable() {
    add_entry(typeid(InheritableValue<T>),
              TypeEntry{.inner = [](void* p) -> void* { return &static_cast<InheritableValue<T>*>(p)->get_mut_silent(); },
                        .inner_ops = &field_ops<T>(),
                        .flags = [](void* p) -> InheritableFlags* { return static_cast<InheritableValue<T>*>(p); }});
}

template <class T>
void add_list() {
    add_entry(typeid(std::vector<T>),
              TypeEntry{.element = [](void* p, std::size_t i) -> void* {
                            auto& list = *static_cast<std::vector<T>*>(p);
                            return i < list.size() ? &list[i] : nullptr;
                        },
                        .element_ops = &field_ops<T>()});
}

}  // namespace property_path_detail

// Lets paths pass through T, lists of T and inheritables of either. Safe to
// call more than once and from any thread.
template <class T>
void register_property_path_type() {
    using namespace property_path_detail;
    add_described<T>();
    if constexpr (!std::is_same_v<T, bool>) add_list<T>();
    add_inheritable<T>();
    add_inheritable<std::vector<T>>();
}

struct PropertyPathSegment {
    std::string_view name;
    std::vector<std::size_t> indices;
};

// Nothing for a malformed path (empty names, unclosed or non-numeric
// indices).
std::optional<std::vector<PropertyPathSegment>> parse_property_path(std::string_view path);

// Sets the value at the path inside `root` the way a reflection write does
// (setters run, inheritables are marked). False, with nothing changed, when
// the path does not resolve, names a read-only field or `value` holds
// another type.
bool set_property_at_path(Reflectable& root, std::string_view path, const std::any& value);

}  // namespace quarn
