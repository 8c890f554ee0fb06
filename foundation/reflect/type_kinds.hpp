// Which family a field's type belongs to, for the walks that dispatch on it.
#pragma once

#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/pool/object_pool.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/inheritable_value.hpp"

namespace quarn::type_kinds {

template <class T>
struct IsVector : std::false_type {};
template <class U, class A>
struct IsVector<std::vector<U, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... U>
struct IsVariant<std::variant<U...>> : std::true_type {};
template <class T>
struct IsInheritable : std::false_type {};
template <class U>
struct IsInheritable<InheritableValue<U>> : std::true_type {};
template <class T>
struct IsPoolHandle : std::false_type {};
template <class U>
struct IsPoolHandle<PoolHandle<U>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsPool : std::false_type {};
template <class U>
struct IsPool<ObjectPool<U>> : std::true_type {};

}  // namespace quarn::type_kinds
