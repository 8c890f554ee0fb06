#pragma once
// Unordered containers of the client record. Their hasher is keyed at random
// once per process, so no behaviour can come to lean on iteration order. (One
// key for all: comparing two containers needs both to hash alike.)
// Their field-tree form is a region {"Count" u32, "Item<i>" {"Key", "Value"}}.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/visit/visit_field.hpp"

namespace client {

// Drawn once per process.
std::uint64_t process_hash_key();

template <class K>
struct RandomState {
    static std::size_t mix(std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        return std::size_t(x ^ (x >> 31));
    }
    template <class T>
    static std::uint64_t raw(const T& v) {
        return std::hash<T>{}(v);
    }
    template <class T, std::size_t N>
    static std::uint64_t raw(const std::array<T, N>& a) {
        std::uint64_t h = 0;
        for (const auto& x : a) h = mix(h ^ raw(x));
        return h;
    }
    template <class... T>
    static std::uint64_t raw(const std::tuple<T...>& t) {
        std::uint64_t h = 0;
        std::apply([&](const auto&... x) { ((h = mix(h ^ raw(x))), ...); }, t);
        return h;
    }
    std::size_t operator()(const K& k) const { return mix(raw(k) ^ process_hash_key()); }
};

template <class K, class V>
using HashMap = std::unordered_map<K, V, RandomState<K>>;
template <class K>
using HashSet = std::unordered_set<K, RandomState<K>>;

// Found through the hasher's namespace.
template <class K, class V>
quarn::VisitResult field_tree_visit(quarn::FieldVisitor& v, std::string_view name, HashMap<K, V>& map) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t count = std::uint32_t(map.size());
    QUARN_VISIT_TRY(v.value("Count", count));
    if (!v.is_reading()) {
        std::size_t i = 0;
        for (auto& [key, value] : map) {
            auto item = v.enter_region(quarn::visit_detail::ItemName(i++).view());
            if (!item) return std::unexpected(std::move(item).error());
            K k = key;
            QUARN_VISIT_TRY(quarn::visit_field(v, "Key", k));
            QUARN_VISIT_TRY(quarn::visit_field(v, "Value", value));
        }
        return {};
    }
    QUARN_VISIT_TRY(quarn::visit_detail::check_length(v, count));
    map.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        auto item = v.enter_region(quarn::visit_detail::ItemName(i).view());
        if (!item) return std::unexpected(std::move(item).error());
        K k{};
        V value{};
        QUARN_VISIT_TRY(quarn::visit_field(v, "Key", k));
        QUARN_VISIT_TRY(quarn::visit_field(v, "Value", value));
        map.insert_or_assign(std::move(k), std::move(value));
    }
    return {};
}

}  // namespace client
