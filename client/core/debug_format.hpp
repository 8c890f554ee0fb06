/*
 * Turns a value into readable text by appending to one output string. The write template chooses
 * the form at compile time through a chain of type tests, where the first match wins, so the order
 * of the branches is part of the behaviour. Small traits and concepts answer the questions the
 * chain asks. Containers, optionals, variants and records lead back into write for their parts, so
 * nested values need no code of their own.
 */
#pragma once
// A debug form for the values of the client record: numbers, text,
// optionals, containers, tuples, handles and vectors in the usual notation;
// records through their field description or their own debug_string; other
// records as "..".
#include <fmt/core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "client/core/vec_deque.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/type_kinds.hpp"

namespace client::debug_format {

using quarn::type_kinds::IsOptional;
using quarn::type_kinds::IsVariant;
template <class T>
using IsHandle = quarn::type_kinds::IsPoolHandle<T>;

// Declared ahead of its definition because RecordWriter::field calls it for members, while write
// in turn uses RecordWriter.
template <class T>
void write(std::string& out, const T& value);

// False unless a specialisation below matches. A sequence type without one falls through to the
// later branches of write and may end as a record.
template <class T>
struct IsSeq : std::false_type {};
template <class U, class A>
struct IsSeq<std::vector<U, A>> : std::true_type {};
template <class U, class A>
struct IsSeq<std::deque<U, A>> : std::true_type {};
template <class U, std::size_t N>
struct IsSeq<std::array<U, N>> : std::true_type {};
template <class U>
struct IsSeq<VecDeque<U>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <class T>
struct IsSet : std::false_type {};
template <class K, class H, class E, class A>
struct IsSet<std::unordered_set<K, H, E, A>> : std::true_type {};

template <class T>
struct IsTuple : std::false_type {};
template <class... U>
struct IsTuple<std::tuple<U...>> : std::true_type {};
// A pair counts as a tuple because std::apply unpacks both.
template <class A, class B>
struct IsTuple<std::pair<A, B>> : std::true_type {};

template <class T>
struct IsShared : std::false_type {};
template <class U>
struct IsShared<std::shared_ptr<U>> : std::true_type {};

template <class T>
struct IsAtomic : std::false_type {};
template <class U>
struct IsAtomic<std::atomic<U>> : std::true_type {};

// Argument-dependent lookup also finds a debug_string declared in the value's own namespace, so a
// type can supply its form without changes here.
template <class T>
concept HasDebugString = requires(const T& v) {
    { debug_string(v) } -> std::convertible_to<std::string>;
};
// The value passed to variant_names selects the overload by its type; write then indexes the
// returned names by the enum's numeric value.
template <class T>
concept HasVariantNames = std::is_enum_v<T> && requires(T v) { variant_names(v); };

// Prints the fields of a record whose describe takes any visitor.
struct RecordWriter {
    std::string* out;
    // Picks the separator before a field, and afterwards tells write whether the record had fields
    // at all.
    bool first = true;
    // Further arguments that a describe passes with a field are accepted and ignored. Two fields
    // come out as " a: 1, b: 2", and write adds the braces.
    template <class M, class... O>
    void field(std::string_view name, M& member, O&&...) {
        *out += first ? " " : ", ";
        first = false;
        *out += name;
        *out += ": ";
        write(*out, member);
    }
};
template <class T>
concept HasTemplateDescribe = std::is_class_v<T> && requires(T& v, RecordWriter& w) { v.describe(w); };

// Quotes, backslashes and newlines are escaped, so a string stays on one line with clear ends.
// Other control characters pass through unchanged.
inline void write_text(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
}

// Digits are produced lowest first and then copied out in reverse. The largest value has 39
// digits, which fits the buffer, and the do loop makes zero print as one digit.
inline void write_u128(std::string& out, unsigned __int128 v) {
    char buf[48];
    int n = 0;
    do {
        buf[n++] = char('0' + int(v % 10));
        v /= 10;
    } while (v != 0);
    while (n > 0) out += buf[--n];
}

template <class T>
void write(std::string& out, const T& value) {
    // bool is an integral type, so it must be caught before the integral branch, which would print
    // 1 or 0.
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, unsigned __int128>) {
        // Tested by name ahead of the integral branch, because whether is_integral covers this
        // type depends on the language mode.
        write_u128(out, value);
    } else if constexpr (std::is_integral_v<T>) {
        // The unary plus promotes character types to int, so they print as numbers: 'A' becomes
        // 65.
        out += fmt::format("{}", +value);
    } else if constexpr (std::is_floating_point_v<T>) {
        out += fmt::format("{}", value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        write_text(out, value);
    } else if constexpr (HasDebugString<T>) {
        // Stands before the enum, container and record branches, so a type's own form wins over
        // the general ones.
        out += debug_string(value);
    } else if constexpr (HasVariantNames<T>) {
        const auto names = variant_names(value);
        const auto i = std::size_t(value);
        // A value beyond the list of names prints as its number. A negative one wraps to a very
        // large index and takes the same path.
        out += i < names.size() ? std::string(names[i]) : fmt::format("{}", i);
    } else if constexpr (std::is_enum_v<T>) {
        out += fmt::format("{}", std::underlying_type_t<T>(value));
    } else if constexpr (IsOptional<T>::value) {
        if (!value) {
            out += "None";
        } else {
            out += "Some(";
            write(out, *value);
            out += ')';
        }
    } else if constexpr (IsShared<T>::value) {
        // Prints the object pointed to, with no sign that it is shared.
        if (value) write(out, *value);
        else out += "null";
    } else if constexpr (IsAtomic<T>::value) {
        write(out, value.load());
    } else if constexpr (IsHandle<T>::value) {
        out += fmt::format("[Idx: {}; Gen: {}]", value.index, value.generation);
    } else if constexpr (std::is_same_v<T, glm::vec2>) {
        out += fmt::format("Vec2({}, {})", value.x, value.y);
    } else if constexpr (std::is_same_v<T, glm::vec3>) {
        out += fmt::format("Vec3({}, {}, {})", value.x, value.y, value.z);
    } else if constexpr (IsSeq<T>::value || IsSet<T>::value) {
        // Sets share this loop with sequences and differ only in their brackets. The order of an
        // unordered set's elements is unspecified, so equal sets may print differently.
        out += IsSet<T>::value ? '{' : '[';
        bool first = true;
        for (const auto& x : value) {
            if (!first) out += ", ";
            first = false;
            write(out, x);
        }
        out += IsSet<T>::value ? '}' : ']';
    } else if constexpr (IsMap<T>::value) {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : value) {
            if (!first) out += ", ";
            first = false;
            write(out, k);
            out += ": ";
            write(out, v);
        }
        out += '}';
    } else if constexpr (IsTuple<T>::value) {
        out += '(';
        bool first = true;
        // The comma fold runs strictly left to right, so the separators and elements come out in
        // order.
        std::apply(
            [&](const auto&... x) {
                ((out += first ? "" : ", ", first = false, write(out, x)), ...);
            },
            value);
        out += ')';
    } else if constexpr (IsVariant<T>::value) {
        // Prints the alternative held without saying which one it is.
        std::visit([&](const auto& x) { write(out, x); }, value);
    } else if constexpr (HasTemplateDescribe<T>) {
        out += '{';
        RecordWriter w{&out};
        // describe is called on a non-const object, hence the cast; RecordWriter itself only reads
        // the members. A record without fields prints as "{}".
        const_cast<T&>(value).describe(w);
        out += w.first ? "}" : " }";
    } else {
        out += "{ .. }";
    }
}

}  // namespace client::debug_format
