#pragma once
// The standard field-tree forms and the generic visit_field that picks one
// by type:
//   - a member `VisitResult visit(std::string_view, FieldVisitor&)` or an
//     ADL-found `field_tree_visit(FieldVisitor&, std::string_view, T&)` (the
//     hook for resource references and other own forms) wins;
//   - numbers, bool, text, UUID, vectors, quaternion, colour, matrices are
//     single values;
//   - handle: region {"Index" u32, "Generation" u32};
//   - list: region {"Length" u32, "Item0", "Item1", ...};
//   - optional: region {"IsSome" u8, and when 1 "Data"};
//   - inheritable: region {"Value", "Flags" u8 (bit 0 only)}, written only
//     when changed or when the visitor writes all;
//   - enumeration (EnumInfo): region {"Id" u32};
//   - tagged union (std::variant with VariantInfo): region {"Id" u32, "0"
//     payload unless monostate};
//   - pool: region {"Records" list of {"Generation", "Payload" optional},
//     "FreeStack" list of u32};
//   - described types: a region holding their fields.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/pool/object_pool.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/reflect/type_kinds.hpp"
#include "foundation/reflect/inheritable_value.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

// Specialise for an enum stored in the enumeration form; its values must be
// 0 .. count - 1:
//   template <> struct quarn::EnumInfo<Mode> {
//       static constexpr std::string_view name = "Mode";
//       static constexpr std::uint32_t count = 3;
//   };
template <class E>
struct EnumInfo;
// Specialise for a std::variant stored in the tagged-union form.
template <class V>
struct VariantInfo;

template <class T>
concept HasEnumInfo = std::is_enum_v<T> && requires {
    { EnumInfo<T>::name } -> std::convertible_to<std::string_view>;
    { EnumInfo<T>::count } -> std::convertible_to<std::uint32_t>;
};
template <class T>
concept HasVariantInfo = requires {
    { VariantInfo<T>::name } -> std::convertible_to<std::string_view>;
};

template <class T>
concept HasMemberVisit = requires(T& x, std::string_view n, FieldVisitor& v) {
    { x.visit(n, v) } -> std::same_as<VisitResult>;
};

void field_tree_visit() = delete;
template <class T>
concept HasFieldTreeVisit = requires(FieldVisitor& v, std::string_view n, T& x) {
    { field_tree_visit(v, n, x) } -> std::same_as<VisitResult>;
};

template <class T>
concept BuiltinFieldValue = requires(FieldVisitor& v, std::string_view n, T& x) { v.value(n, x); };

template <class T>
VisitResult visit_field(FieldVisitor& v, std::string_view name, T& value) {
    return FieldCodec<T>::visit(v, name, value);
}

namespace visit_detail {

using namespace type_kinds;

template <class T>
constexpr bool always_false = false;

// "Item" followed by the index.
class ItemName {
public:
    explicit ItemName(std::size_t index) {
        buf_[0] = 'I', buf_[1] = 't', buf_[2] = 'e', buf_[3] = 'm';
        auto r = std::to_chars(buf_ + 4, buf_ + sizeof(buf_), index);
        len_ = std::size_t(r.ptr - buf_);
    }
    std::string_view view() const { return {buf_, len_}; }

private:
    char buf_[32];
    std::size_t len_;
};

VisitResult visit_described(void* obj, DescribeFn describe, std::string_view name, FieldVisitor& v);
VisitResult visit_handle(FieldVisitor& v, std::string_view name, std::uint32_t& index, std::uint32_t& generation);
// A length read from the current region cannot exceed its number of keys.
VisitResult check_length(const FieldVisitor& v, std::uint32_t length);
VisitResult bad_is_some(std::uint8_t value);
FieldVisitError list_too_long(std::size_t size);
FieldVisitError invalid_pool(std::string text);

template <class T>
consteval bool supported() {
    if constexpr (HasMemberVisit<T> || HasFieldTreeVisit<T> || BuiltinFieldValue<T> || HasEnumInfo<T>)
        return true;
    else if constexpr (IsPoolHandle<T>::value || std::is_same_v<T, ErasedPoolHandle>)
        return true;
    else if constexpr (IsInheritable<T>::value || IsVector<T>::value || IsOptional<T>::value || IsPool<T>::value)
        return supported<typename T::value_type>();
    else if constexpr (IsVariant<T>::value)
        return HasVariantInfo<T> && []<class... U>(std::variant<U...>*) {
            return ((std::is_same_v<U, std::monostate> || supported<U>()) && ...);
        }(static_cast<T*>(nullptr));
    else
        return Described<T>;
}

// Reads into a copy so that a failed read leaves the value as it was.
template <class U>
VisitResult read_keeping_on_failure(FieldVisitor& v, std::string_view name, U& value) {
    if constexpr (std::is_copy_constructible_v<U>) {
        U tmp = value;
        QUARN_VISIT_TRY(visit_field(v, name, tmp));
        value = std::move(tmp);
        return {};
    } else {
        return visit_field(v, name, value);
    }
}

template <class U>
VisitResult visit_inheritable(FieldVisitor& v, std::string_view name, InheritableValue<U>& x) {
    if (!v.is_reading()) {
        if (!x.is_modified() && !v.write_all()) return {};
        auto region = v.enter_region(name);
        if (!region) return std::unexpected(std::move(region).error());
        QUARN_VISIT_TRY(visit_field(v, "Value", x.get_mut_silent()));
        std::uint8_t flags = x.flags() & InheritableFlags::MODIFIED;
        return v.value("Flags", flags);
    }
    if (v.has_region(name)) {
        auto region = v.enter_region(name);
        if (!region) return std::unexpected(std::move(region).error());
        if (v.has_field("Flags")) {
            std::uint8_t flags = 0;
            QUARN_VISIT_TRY(v.value("Flags", flags));
            // A value that fails to read keeps its default, unless the
            // reader itself lacks what the value needs.
            if (auto r = read_keeping_on_failure(v, "Value", x.get_mut_silent()); !r && r.error().is_environment_missing())
                return r;
            x.set_flags(std::uint8_t((x.flags() & ~InheritableFlags::MODIFIED) | (flags & InheritableFlags::MODIFIED)));
            return {};
        }
    }
    // Older layout: the bare value under the key. It counts as changed.
    if (v.has_key(name)) {
        QUARN_VISIT_TRY(visit_field(v, name, x.get_mut_silent()));
        x.mark_modified();
        return {};
    }
    x.mark_unmodified();
    return {};
}

template <class L>
VisitResult visit_list(FieldVisitor& v, std::string_view name, L& list) {
    using U = typename L::value_type;
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    if (!v.is_reading()) {
        if (list.size() > UINT32_MAX) return std::unexpected(list_too_long(list.size()));
        std::uint32_t length = std::uint32_t(list.size());
        QUARN_VISIT_TRY(v.value("Length", length));
        for (std::size_t i = 0; i < list.size(); ++i) {
            if constexpr (std::is_same_v<U, bool>) {
                bool b = list[i];
                QUARN_VISIT_TRY(visit_field(v, ItemName(i).view(), b));
            } else {
                QUARN_VISIT_TRY(visit_field(v, ItemName(i).view(), list[i]));
            }
        }
        return {};
    }
    std::uint32_t length = 0;
    QUARN_VISIT_TRY(v.value("Length", length));
    QUARN_VISIT_TRY(check_length(v, length));
    list.clear();
    list.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        U item{};
        QUARN_VISIT_TRY(visit_field(v, ItemName(i).view(), item));
        list.push_back(std::move(item));
    }
    return {};
}

template <class U>
VisitResult visit_optional(FieldVisitor& v, std::string_view name, std::optional<U>& x) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint8_t is_some = x.has_value() ? 1 : 0;
    QUARN_VISIT_TRY(v.value("IsSome", is_some));
    if (!v.is_reading()) {
        if (x) return visit_field(v, "Data", *x);
        return {};
    }
    if (is_some == 0) {
        x.reset();
        return {};
    }
    if (is_some != 1) return bad_is_some(is_some);
    U data{};
    QUARN_VISIT_TRY(visit_field(v, "Data", data));
    x = std::move(data);
    return {};
}

template <class E>
VisitResult visit_enum(FieldVisitor& v, std::string_view name, E& x) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t id = std::uint32_t(x);
    QUARN_VISIT_TRY(v.value("Id", id));
    if (v.is_reading()) {
        if (id >= EnumInfo<E>::count) return std::unexpected(FieldVisitError::unknown_id(EnumInfo<E>::name, id));
        x = E(id);
    }
    return {};
}

template <class V, std::size_t... I>
void emplace_at(V& x, std::size_t index, std::index_sequence<I...>) {
    ((index == I ? (void)x.template emplace<I>() : void()), ...);
}

template <class V>
VisitResult visit_variant(FieldVisitor& v, std::string_view name, V& x) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t id = std::uint32_t(x.index());
    QUARN_VISIT_TRY(v.value("Id", id));
    if (v.is_reading()) {
        if (id >= std::variant_size_v<V>) return std::unexpected(FieldVisitError::unknown_id(VariantInfo<V>::name, id));
        emplace_at(x, id, std::make_index_sequence<std::variant_size_v<V>>{});
    }
    return std::visit(
        [&](auto& alt) -> VisitResult {
            using A = std::decay_t<decltype(alt)>;
            if constexpr (std::is_same_v<A, std::monostate>) return {};
            else return visit_field(v, "0", alt);
        },
        x);
}

// A pool's records and free stack; `payload` visits one slot, `invalid`
// turns the pool's refusal of the records into the visit's error.
template <class U, class Payload, class Invalid>
VisitResult visit_pool_with(FieldVisitor& v, std::string_view name, ObjectPool<U>& pool, Payload&& payload,
                            Invalid&& invalid) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    if (!v.is_reading()) {
        {
            auto records = v.enter_region("Records");
            if (!records) return std::unexpected(std::move(records).error());
            std::uint32_t length = pool.record_count();
            QUARN_VISIT_TRY(v.value("Length", length));
            std::uint32_t i = 0;
            for (const PoolRecord<U>& rec : pool.records()) {
                auto item = v.enter_region(ItemName(i++).view());
                if (!item) return std::unexpected(std::move(item).error());
                std::uint32_t generation = rec.generation;
                QUARN_VISIT_TRY(v.value("Generation", generation));
                // Writing only reads the payload.
                QUARN_VISIT_TRY(payload(v, "Payload", const_cast<std::optional<U>&>(rec.payload)));
            }
        }
        std::vector<std::uint32_t> free_stack(pool.free_stack().begin(), pool.free_stack().end());
        return visit_field(v, "FreeStack", free_stack);
    }
    std::vector<PoolRecord<U>> records;
    {
        auto region_records = v.enter_region("Records");
        if (!region_records) return std::unexpected(std::move(region_records).error());
        std::uint32_t length = 0;
        QUARN_VISIT_TRY(v.value("Length", length));
        QUARN_VISIT_TRY(check_length(v, length));
        records.reserve(length);
        for (std::uint32_t i = 0; i < length; ++i) {
            auto item = v.enter_region(ItemName(i).view());
            if (!item) return std::unexpected(std::move(item).error());
            PoolRecord<U>& rec = records.emplace_back();
            QUARN_VISIT_TRY(v.value("Generation", rec.generation));
            QUARN_VISIT_TRY(payload(v, "Payload", rec.payload));
        }
    }
    std::vector<std::uint32_t> free_stack;
    QUARN_VISIT_TRY(visit_field(v, "FreeStack", free_stack));
    auto rebuilt = ObjectPool<U>::from_records(std::move(records), std::move(free_stack));
    if (!rebuilt) return invalid(std::move(rebuilt).error());
    pool = std::move(*rebuilt);
    return {};
}

template <class U>
VisitResult visit_pool(FieldVisitor& v, std::string_view name, ObjectPool<U>& pool) {
    return visit_pool_with(
        v, name, pool,
        [](FieldVisitor& v, std::string_view n, std::optional<U>& slot) { return visit_field(v, n, slot); },
        [](auto error) -> VisitResult { return std::unexpected(invalid_pool(std::move(error))); });
}

}  // namespace visit_detail

template <class T>
struct FieldCodec {
    static constexpr bool supported = visit_detail::supported<T>();

    static VisitResult visit(FieldVisitor& v, std::string_view name, T& x) {
        using namespace visit_detail;
        if constexpr (HasMemberVisit<T>) return x.visit(name, v);
        else if constexpr (HasFieldTreeVisit<T>) return field_tree_visit(v, name, x);
        else if constexpr (BuiltinFieldValue<T>) return v.value(name, x);
        else if constexpr (HasEnumInfo<T>) return visit_enum(v, name, x);
        else if constexpr (IsInheritable<T>::value) return visit_inheritable(v, name, x);
        else if constexpr (IsPoolHandle<T>::value || std::is_same_v<T, ErasedPoolHandle>)
            return visit_handle(v, name, x.index, x.generation);
        else if constexpr (IsVector<T>::value) return visit_list(v, name, x);
        else if constexpr (IsOptional<T>::value) return visit_optional(v, name, x);
        else if constexpr (IsVariant<T>::value && HasVariantInfo<T>) return visit_variant(v, name, x);
        else if constexpr (IsPool<T>::value) return visit_pool(v, name, x);
        else if constexpr (Described<T>) return visit_described(&x, &describe_thunk<T>, name, v);
        else static_assert(always_false<T>, "type has no field-tree form");
    }
};

// The region of a described value; for own visit functions that add to it.
template <Described T>
VisitResult visit_described(T& obj, std::string_view name, FieldVisitor& v) {
    return visit_detail::visit_described(&obj, &describe_thunk<T>, name, v);
}

// Dynamic-type container: region {"TypeUuid", "DynTypeData"}. `data` is
// called as data(visitor, "DynTypeData") after the UUID is visited, so a
// reader can pick the constructor by the UUID it just read.
template <class F>
VisitResult visit_dyn_type_container(FieldVisitor& v, std::string_view name, Uuid& type_uuid, F&& data) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(v.value("TypeUuid", type_uuid));
    return std::forward<F>(data)(v, std::string_view("DynTypeData"));
}

}  // namespace quarn
