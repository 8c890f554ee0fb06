#pragma once
// Mapping between RON values and the program's record types.
//
// A record type that declares its fields once through
//     template <class V> void describe(V& v) { v.field("name", name); ... }
// reads and writes without further code: fields missing from the text keep
// their defaults, fields the type does not have are skipped. A type may give
// `static constexpr std::string_view ron_name`, the only name the text may
// write before its "("; the name is never written. Plain enumerations are
// mapped by specialising EnumNames; enumerations with data get a Codec
// specialisation built on Variant.
#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/ron/reader.hpp"
#include "foundation/ron/value.hpp"
#include "foundation/ron/writer.hpp"

namespace quarn::ron {

// Specialised per type: static std::expected<void, Error> read(const Value&, T& out)
// and static std::expected<Value, Error> write(const T&).
template <class T>
struct Codec {};

template <class T>
std::expected<T, Error> from_value(const Value& v) {
    T out{};
    if (auto r = Codec<T>::read(v, out); !r) return std::unexpected(std::move(r.error()));
    return out;
}

template <class T>
std::expected<Value, Error> to_value(const T& x) {
    return Codec<T>::write(x);
}

// The fields of a struct value. Unit "()" counts as a struct without fields.
class Record {
public:
    // A name written before "(" must equal `name`; an empty `name` allows none.
    static std::expected<Record, Error> of(const Value& v, std::string_view name = {});

    const Value& value() const { return *value_; }
    std::span<const Field> fields() const { return fields_; }
    // nullptr when the text does not give the field.
    const Value* find(std::string_view field) const;

    // Leaves `out` as it is when the field is missing.
    template <class T>
    std::expected<void, Error> read(std::string_view field, T& out) const {
        if (const Value* v = find(field)) return Codec<T>::read(*v, out);
        return {};
    }
    // A missing field is an error.
    template <class T>
    std::expected<T, Error> get(std::string_view field) const {
        if (const Value* v = find(field)) return from_value<T>(*v);
        return std::unexpected(missing(field));
    }

private:
    friend class Variant;
    Record(const Value& v, std::span<const Field> fields) : value_(&v), fields_(fields) {}
    Error missing(std::string_view field) const;

    const Value* value_;
    std::span<const Field> fields_;
};

// "unknown variant `x`, expected one of `A`, `B`" at the value's position.
Error unknown_variant(const Value& v, std::string_view name, std::span<const std::string_view> known);

// An enumeration value: "Name", "Name(a, b)" or "Name(field: x)".
// Variant names are compared case-sensitively.
class Variant {
public:
    static std::expected<Variant, Error> of(const Value& v);

    std::string_view name() const { return name_; }
    const Value& value() const { return *value_; }

    // A variant without data; "Name()" is refused.
    std::expected<void, Error> unit() const;
    // "Name(a, b)" with exactly `count` values.
    std::expected<std::span<const Value>, Error> items(std::size_t count) const;
    // "Name(field: x, ...)"; "Name()" gives no fields.
    std::expected<Record, Error> record() const;

    // "unknown variant `x`, expected one of `A`, `B`"
    Error unknown(std::initializer_list<std::string_view> known) const {
        return unknown_variant(*value_, name_, std::span<const std::string_view>(known.begin(), known.size()));
    }

private:
    explicit Variant(const Value& v, std::string_view name) : value_(&v), name_(name) {}
    const Value* value_;
    std::string_view name_;
};

// Builders for writing enumeration values.
Value unit_variant(std::string_view name);
Value tuple_variant(std::string_view name, std::vector<Value> items);
Value struct_variant(std::string_view name, std::vector<Field> fields);

// ---- plain enumerations

// Specialise with
//     static constexpr std::array<std::pair<std::string_view, E>, N> table{...};
template <class E>
struct EnumNames {};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::table; };

template <NamedEnum E>
struct Codec<E> {
    static std::expected<void, Error> read(const Value& v, E& out) {
        auto var = Variant::of(v);
        if (!var) return std::unexpected(std::move(var.error()));
        for (const auto& [name, e] : EnumNames<E>::table) {
            if (name != var->name()) continue;
            if (auto u = var->unit(); !u) return u;
            out = e;
            return {};
        }
        std::vector<std::string_view> names;
        for (const auto& entry : EnumNames<E>::table) names.push_back(entry.first);
        return std::unexpected(unknown_variant(v, var->name(), names));
    }
    static std::expected<Value, Error> write(const E& e) {
        for (const auto& [name, x] : EnumNames<E>::table)
            if (x == e) return unit_variant(name);
        return std::unexpected(Error{{}, "enumeration value without a name"});
    }
};

// ---- described records

namespace detail {

class FieldReader {
public:
    explicit FieldReader(const Record& r) : record_(r) {}
    template <class M, class... Meta>
    void field(std::string_view name, M& member, const Meta&...) {
        if (status_) status_ = record_.read(name, member);
    }
    std::expected<void, Error> status() && { return std::move(status_); }

private:
    const Record& record_;
    std::expected<void, Error> status_;
};

class FieldWriter {
public:
    template <class M, class... Meta>
    void field(std::string_view name, const M& member, const Meta&...) {
        if (!status_) return;
        auto v = Codec<M>::write(member);
        if (!v) {
            status_ = std::unexpected(std::move(v.error()));
            return;
        }
        fields_.push_back(Field{std::string(name), std::move(*v), {}});
    }
    std::expected<Value, Error> finish() && {
        if (!status_) return std::unexpected(std::move(status_.error()));
        return Value(Struct{{}, std::move(fields_)});
    }

private:
    std::vector<Field> fields_;
    std::expected<void, Error> status_;
};

}  // namespace detail

template <class T>
concept Described = std::is_class_v<T> && requires(T& t, detail::FieldReader& r, detail::FieldWriter& w) {
    t.describe(r);
    t.describe(w);
};

template <class T>
constexpr std::string_view record_name() {
    if constexpr (requires { T::ron_name; })
        return T::ron_name;
    else
        return {};
}

template <Described T>
struct Codec<T> {
    static std::expected<void, Error> read(const Value& v, T& out) {
        auto rec = Record::of(v, record_name<T>());
        if (!rec) return std::unexpected(std::move(rec.error()));
        detail::FieldReader r(*rec);
        out.describe(r);
        return std::move(r).status();
    }
    static std::expected<Value, Error> write(const T& x) {
        detail::FieldWriter w;
        // describe only reads the members through the writer.
        const_cast<T&>(x).describe(w);
        return std::move(w).finish();
    }
};

// ---- scalars and containers

template <>
struct Codec<Value> {
    static std::expected<void, Error> read(const Value& v, Value& out) {
        out = v;
        return {};
    }
    static std::expected<Value, Error> write(const Value& v) { return v; }
};

template <>
struct Codec<bool> {
    static std::expected<void, Error> read(const Value& v, bool& out);
    static std::expected<Value, Error> write(const bool& b) { return Value(b); }
};

template <class T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                       !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                       !std::same_as<T, char32_t>;

template <PlainInteger T>
struct Codec<T> {
    static std::expected<void, Error> read(const Value& v, T& out) {
        auto i = v.as_int<T>();
        if (!i) return std::unexpected(std::move(i.error()));
        out = *i;
        return {};
    }
    static std::expected<Value, Error> write(const T& x) {
        if constexpr (std::is_signed_v<T>)
            return Value(static_cast<std::int64_t>(x));
        else
            return Value(static_cast<std::uint64_t>(x));
    }
};

template <>
struct Codec<char32_t> {
    static std::expected<void, Error> read(const Value& v, char32_t& out);
    static std::expected<Value, Error> write(const char32_t& c) { return Value(c); }
};

template <>
struct Codec<double> {
    static std::expected<void, Error> read(const Value& v, double& out);
    static std::expected<Value, Error> write(const double& d) { return Value(d); }
};

// Values beyond the float range are an error, not infinity.
template <>
struct Codec<float> {
    static std::expected<void, Error> read(const Value& v, float& out);
    static std::expected<Value, Error> write(const float& f) { return Value(static_cast<double>(f)); }
};

template <>
struct Codec<std::string> {
    static std::expected<void, Error> read(const Value& v, std::string& out);
    static std::expected<Value, Error> write(const std::string& s) { return Value(s); }
};

// Written as a string; a path that is not UTF-8 cannot be written.
template <>
struct Codec<std::filesystem::path> {
    static std::expected<void, Error> read(const Value& v, std::filesystem::path& out);
    static std::expected<Value, Error> write(const std::filesystem::path& p);
};

// "None", "Some(x)", and a bare x taken as Some(x).
template <class T>
struct Codec<std::optional<T>> {
    static std::expected<void, Error> read(const Value& v, std::optional<T>& out) {
        const Value* inner = &v;
        if (auto o = v.get_if<Optional>()) {
            if (!o->has_value()) {
                out.reset();
                return {};
            }
            inner = o->get();
        }
        auto x = from_value<T>(*inner);
        if (!x) return std::unexpected(std::move(x.error()));
        out = std::move(*x);
        return {};
    }
    static std::expected<Value, Error> write(const std::optional<T>& x) {
        if (!x) return Value(Optional{});
        auto v = Codec<T>::write(*x);
        if (!v) return v;
        return Value(Optional(std::move(*v)));
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::expected<void, Error> read(const Value& v, std::vector<T>& out) {
        auto items = v.as_list();
        if (!items) return std::unexpected(std::move(items.error()));
        std::vector<T> result;
        result.reserve(items->size());
        for (const Value& item : *items) {
            auto x = from_value<T>(item);
            if (!x) return std::unexpected(std::move(x.error()));
            result.push_back(std::move(*x));
        }
        out = std::move(result);
        return {};
    }
    static std::expected<Value, Error> write(const std::vector<T>& xs) {
        List l;
        l.items.reserve(xs.size());
        for (const auto& x : xs) {
            auto v = Codec<T>::write(x);
            if (!v) return v;
            l.items.push_back(std::move(*v));
        }
        return Value(std::move(l));
    }
};

// Fixed-size arrays are tuples "(a, b, c)"; a list of the right length is
// accepted as well.
std::expected<std::span<const Value>, Error> fixed_items(const Value& v, std::size_t count);

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    static std::expected<void, Error> read(const Value& v, std::array<T, N>& out) {
        auto items = fixed_items(v, N);
        if (!items) return std::unexpected(std::move(items.error()));
        std::array<T, N> result{};
        for (std::size_t i = 0; i < N; ++i)
            if (auto r = Codec<T>::read((*items)[i], result[i]); !r) return r;
        out = std::move(result);
        return {};
    }
    static std::expected<Value, Error> write(const std::array<T, N>& xs) {
        Tuple t;
        for (const auto& x : xs) {
            auto v = Codec<T>::write(x);
            if (!v) return v;
            t.items.push_back(std::move(*v));
        }
        return Value(std::move(t));
    }
};

// ---- whole texts

template <class T>
std::expected<T, Error> decode(std::string_view text) {
    auto v = parse(text);
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value<T>(*v);
}

template <class T>
std::expected<std::string, Error> encode(const T& x) {
    auto v = to_value(x);
    if (!v) return std::unexpected(std::move(v.error()));
    return write(*v);
}

}  // namespace quarn::ron
