#pragma once
// The erased operations of a field type: field-tree visit, reflection get
// and set, and the walks. Included by describe.hpp.
#include <any>
#include <type_traits>

#include "foundation/reflect/describe.hpp"
#include "foundation/reflect/walk.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

template <class T>
const FieldOps& field_ops() {
    using V = reflected_value_t<T>;
    static const FieldOps ops{
        &typeid(T),
        &typeid(V),
        [] {
            VisitResult (*f)(void*, std::string_view, FieldVisitor&) = nullptr;
            if constexpr (FieldCodec<T>::supported) {
                f = [](void* p, std::string_view key, FieldVisitor& v) {
                    return FieldCodec<T>::visit(v, key, *static_cast<T*>(p));
                };
            }
            return f;
        }(),
        [] {
            bool (*f)(const void*, std::any&) = nullptr;
            if constexpr (std::is_copy_constructible_v<V>) {
                f = [](const void* p, std::any& out) {
                    if constexpr (std::is_same_v<T, V>) out = *static_cast<const T*>(p);
                    else out = static_cast<const T*>(p)->get();
                    return true;
                };
            }
            return f;
        }(),
        [](void* p, std::any& in) {
            if constexpr (std::is_copy_constructible_v<V> && std::is_move_assignable_v<V>) {
                V* x = std::any_cast<V>(&in);
                if (!x) return false;
                if constexpr (std::is_same_v<T, V>) *static_cast<T*>(p) = std::move(*x);
                else static_cast<T*>(p)->set(std::move(*x));
                return true;
            } else {
                return false;
            }
        },
        [](void* p, FieldWalker& w) { FieldWalk<T>::walk(*static_cast<T*>(p), w); },
        [](void* child, const void* parent, const InheritContext& ctx) {
            FieldWalk<T>::inherit(*static_cast<T*>(child), *static_cast<const T*>(parent), ctx);
        },
    };
    return ops;
}

}  // namespace quarn
