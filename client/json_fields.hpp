/*
 * Converts client records to JSON, from JSON and to debug text without per-record code. A record's
 * `describe` passes each member to a visitor's `field`, and the visitor decides what happens:
 * readers fill the member, writers copy it out, and `Shape` merely counts. Those visitors hand
 * each member to `read_value`, `value_of` or `debug_text`, which choose a branch by static type
 * and recurse through containers into nested records. A member type added to one of the three
 * usually needs a matching branch in the others.
 */
#pragma once
// JSON reader, JSON writer and debug text of the client's records, each one
// walk over a record's `describe`. Private to the client's .cpp files: it
// pulls in the full JSON header. Readers throw JsonFieldError; callers turn it
// into an expected result.
#include <fmt/core.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/client_identity.hpp"
#include "client/record_field.hpp"
#include "game/axis.hpp"
#include "game/float_text.hpp"
#include "game/team.hpp"

namespace client::json_fields {

// A type of its own, so that `in_field` can catch exactly these errors and put the field name in
// front.
struct JsonFieldError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// How a writer puts a float that is not finite: settings write null (which
// then fails that key on the next load), the career file writes 0 so that
// the whole file stays readable.
enum class NonFinite { Null, Zero };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
// Matches maps with string keys only, because the keys become JSON object member names.
template <class T>
struct is_map : std::false_type {};
template <class V>
struct is_map<std::map<std::string, V>> : std::true_type {};
template <class T>
struct is_set : std::false_type {};
template <>
struct is_set<std::set<std::string>> : std::true_type {};

// Enumerations of the client name their variants through
// `variant_names(E)`, found by argument-dependent lookup.
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires(T e) { variant_names(e); };

template <class J>
std::string kind_text(const J& j) {
    using K = typename J::value_t;
    // The `get` calls match the stored kind, so building an error text does not itself raise a
    // type error. Binary and discarded values fall to the default.
    switch (j.type()) {
        case K::null: return "null";
        case K::boolean: return fmt::format("boolean `{}`", j.template get<bool>());
        case K::number_integer: return fmt::format("integer `{}`", j.template get<std::int64_t>());
        case K::number_unsigned: return fmt::format("integer `{}`", j.template get<std::uint64_t>());
        case K::number_float: return fmt::format("floating point `{}`", j.template get<double>());
        case K::string: return fmt::format("string \"{}\"", j.template get_ref<const std::string&>());
        case K::array: return "sequence";
        case K::object: return "map";
        default: return "value";
    }
}

// Being `[[noreturn]]` lets callers such as `read_enum` end on this call without a return
// statement.
template <class J>
[[noreturn]] void wrong_type(const J& j, std::string_view expected) {
    throw JsonFieldError(fmt::format("invalid type: {}, expected {}", kind_text(j), expected));
}

// Any number; beyond the float range it becomes an infinity of that sign
// (never an out-of-range conversion).
template <class J>
float read_f32(const J& j) {
    // A null or a quoted number stops here. Past this check 1e39 reads as infinity and -1e39 as
    // minus infinity, since both lie outside the range of float.
    if (!j.is_number()) wrong_type(j, "f32");
    const double d = j.template get<double>();
    if (d > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (d < -double(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Integer tokens only: 800.0 and 8e2 are floats to the parser and refused.
template <class U, class J>
U read_unsigned(const J& j, std::string_view type_name) {
    constexpr std::uint64_t MAX = std::numeric_limits<U>::max();
    // The unsigned test must come first, because `is_number_integer` is also true for unsigned
    // values. Reading 18446744073709551615 through int64 would turn it into -1 and refuse a valid
    // u64.
    if (j.is_number_unsigned()) {
        const auto v = j.template get<std::uint64_t>();
        // A value that is too large falls through to the throw at the end: 300 read as u8 exceeds
        // 255 and reports "invalid value: integer `300`, expected u8".
        if (v <= MAX) return static_cast<U>(v);
    } else if (j.is_number_integer()) {
        const auto v = j.template get<std::int64_t>();
        // The sign is tested before the cast, since -1 cast to uint64 would become the largest u64
        // and pass the range check for that type.
        if (v >= 0 && static_cast<std::uint64_t>(v) <= MAX) return static_cast<U>(v);
    } else {
        wrong_type(j, type_name);
    }
    throw JsonFieldError(fmt::format("invalid value: {}, expected {}", kind_text(j), type_name));
}

template <class E>
std::string expected_variants() {
    std::string out;
    // `E{}` only selects the overload of `variant_names`; its value is not looked at here.
    for (std::string_view n : variant_names(E{})) out += fmt::format("{}`{}`", out.empty() ? "" : ", ", n);
    return out;
}

template <NamedEnum E>
std::string_view variant_name(E e) {
    // The enumerator's number is the index into the names, so the enumeration must count up from 0
    // without gaps, in the order of `variant_names`. A number outside the list, including a
    // negative one that the cast makes huge, gives "?".
    const auto names = variant_names(e);
    const auto i = static_cast<std::size_t>(e);
    return i < names.size() ? names[i] : std::string_view("?");
}

// The bare name, or a one-member object {"Name": null}; names are exact.
template <NamedEnum E, class J>
E read_enum(const J& j) {
    auto by_name = [](const std::string& name) {
        const auto names = variant_names(E{});
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The inverse of `variant_name`: the position in the list becomes the enumerator's
            // value, so reordering the names changes what existing text reads as.
            if (names[i] == name) return static_cast<E>(i);
        }
        throw JsonFieldError(fmt::format("unknown variant `{}`, expected one of {}", name, expected_variants<E>()));
    };
    if (j.is_string()) return by_name(j.template get_ref<const std::string&>());
    // The size test comes first because `begin()` must point at a member. An object with no
    // members or with two ends at the last line as "invalid type: map".
    if (j.is_object() && j.size() == 1) {
        const E e = by_name(j.begin().key());
        if (!j.begin().value().is_null()) wrong_type(j.begin().value(), "unit variant");
        return e;
    }
    wrong_type(j, "variant identifier");
}

// Declared ahead because `read_value` and `read_record` call each other for nested records.
template <class J, class R>
void read_record(const J& j, R& out);

template <class J, class T>
void read_value(const J& j, T& out) {
    if constexpr (std::is_same_v<T, float>) {
        out = read_f32(j);
    } else if constexpr (std::is_same_v<T, game::axis::Degrees>) {
        out.value = read_f32(j);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) wrong_type(j, "a boolean");
        out = j.template get<bool>();
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        out = read_unsigned<std::uint8_t>(j, "u8");
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        out = read_unsigned<std::uint32_t>(j, "u32");
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        out = read_unsigned<std::uint64_t>(j, "u64");
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) wrong_type(j, "a string");
        out = j.template get_ref<const std::string&>();
    } else if constexpr (NamedEnum<T>) {
        out = read_enum<T>(j);
    } else if constexpr (is_optional<T>::value) {
        // Null empties the optional. Anything else is read into a temporary first, so a failed
        // read leaves the old content in place.
        if (j.is_null()) {
            out.reset();
        } else {
            typename T::value_type v{};
            read_value(j, v);
            out = std::move(v);
        }
    } else if constexpr (is_array<T>::value) {
        const std::string expected = fmt::format("an array of {} elements", std::tuple_size_v<T>);
        if (!j.is_array()) wrong_type(j, expected);
        if (j.size() != out.size()) throw JsonFieldError(fmt::format("invalid length {}, expected {}", j.size(), expected));
        // Elements are read straight into `out`, so a failure at the third leaves the first two
        // already changed. `read_record` hides this from its caller by filling a local record.
        for (std::size_t i = 0; i < out.size(); ++i) read_value(j[i], out[i]);
    } else if constexpr (is_pair<T>::value) {
        if (!j.is_array()) wrong_type(j, "a tuple of size 2");
        if (j.size() != 2) throw JsonFieldError(fmt::format("invalid length {}, expected a tuple of size 2", j.size()));
        read_value(j[0], out.first);
        read_value(j[1], out.second);
    } else if constexpr (is_vector<T>::value) {
        if (!j.is_array()) wrong_type(j, "a sequence");
        T items;
        items.reserve(j.size());
        // `emplace_back` returns the new element, which is then filled in place. The list is built
        // aside, so `out` keeps its old items if an element fails.
        for (const auto& e : j) read_value(e, items.emplace_back());
        out = std::move(items);
    } else if constexpr (is_set<T>::value) {
        if (!j.is_array()) wrong_type(j, "a sequence");
        T items;
        for (const auto& e : j) {
            // Set elements are const once inserted, so the text is read first and then moved in.
            // Duplicates collapse: ["a", "b", "a"] gives two entries.
            std::string s;
            read_value(e, s);
            items.insert(std::move(s));
        }
        out = std::move(items);
    } else if constexpr (is_map<T>::value) {
        if (!j.is_object()) wrong_type(j, "a map");
        T items;
        // `items[key]` creates a default value, which `read_value` then fills.
        for (auto it = j.begin(); it != j.end(); ++it) read_value(it.value(), items[it.key()]);
        out = std::move(items);
    } else if constexpr (requires { from_json(j, out); }) {
        // Records that bring their own reader (the statistics records).
        try {
            from_json(j, out);
        } catch (const std::invalid_argument& e) {
            // Rethrown as `JsonFieldError` because `in_field` catches only that type; otherwise
            // the message would lose the path of field names.
            throw JsonFieldError(e.what());
        }
    } else {
        read_record(j, out);
    }
}

// Errors name the field they come from.
template <class F>
void in_field(std::string_view name, F&& read) {
    // Nested records add one prefix per level, outermost first: a null float `y` inside `pos`
    // gives "field `pos`: field `y`: invalid type: null, expected f32".
    try {
        read();
    } catch (const JsonFieldError& e) {
        throw JsonFieldError(fmt::format("field `{}`: {}", name, e.what()));
    }
}

// Field count and how many leading fields a positional form must hold.
struct Shape {
    std::size_t count = 0;
    // One past the last required field, not the number of required ones. With required, optional,
    // required, optional, the count is 4 and the prefix 3, so the second value cannot be left out.
    std::size_t required_prefix = 0;
    template <class T>
    void field(std::string_view, const T&, Field rule = Field::Required) {
        ++count;
        if (rule == Field::Required) required_prefix = count;
    }
};

template <class J>
struct ObjectReader {
    const J& object;
    // Noted rather than thrown, so the walk goes on and a bad value in a later field is reported
    // ahead of the missing one. The view is read after `describe` returns, so field names must
    // outlive that call, as literals do.
    std::optional<std::string_view> first_missing;
    template <class T>
    void field(std::string_view name, T& member, Field rule = Field::Required) {
        auto it = object.find(std::string(name));
        if (it == object.end()) {
            if (rule == Field::Required && !first_missing) first_missing = name;
            // Checked at compile time because the generated id fits only a string member. Any
            // other absent field keeps the value it got from `R{}`.
            if constexpr (std::is_same_v<T, std::string>) {
                if (rule == Field::Identity) member = settings::generate_client_id();
            }
            return;
        }
        in_field(name, [&] { read_value(*it, member); });
    }
};

template <class J>
struct ArrayReader {
    const J& array;
    // Position in the array. It advances for each field, even past the end, so the order of the
    // `field` calls in `describe` is the array format: inserting or swapping fields there changes
    // how existing arrays are read.
    std::size_t next = 0;
    template <class T>
    void field(std::string_view name, T& member, Field rule = Field::Required) {
        // Running out of values is not an error at this point; `read_record` has already checked
        // that the required fields are covered.
        if (next < array.size()) {
            in_field(name, [&] { read_value(array[next], member); });
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (rule == Field::Identity) member = settings::generate_client_id();
        }
        ++next;
    }
};

// Object with the fields by name (any order, unknown keys skipped), or the
// array of field values in declaration order, trailing optional ones left off.
template <class J, class R>
void read_record(const J& j, R& out) {
    // Filled aside and moved into `out` last, so an error leaves the caller's record untouched and
    // absent optional fields get their defaults, not values from an earlier read.
    R r{};
    if (j.is_object()) {
        ObjectReader<J> reader{j, std::nullopt};
        r.describe(reader);
        if (reader.first_missing) throw JsonFieldError(fmt::format("missing field `{}`", *reader.first_missing));
    } else if (j.is_array()) {
        Shape shape;
        r.describe(shape);
        // With a count of 4 and a prefix of 3, arrays of 3 or 4 values pass, while 2 or 5 are
        // refused.
        if (j.size() < shape.required_prefix || j.size() > shape.count) {
            throw JsonFieldError(fmt::format("invalid length {}, expected struct {} with {} elements", j.size(),
                                             R::TYPE_NAME, shape.count));
        }
        ArrayReader<J> reader{j};
        r.describe(reader);
    } else {
        wrong_type(j, fmt::format("struct {}", R::TYPE_NAME));
    }
    out = std::move(r);
}

// The double nearest to the float's shortest decimal text, so the printed
// number shows those digits rather than the float's exact binary value.
inline double shortest_f32(float f) {
    // For 0.1f the text is "0.1", which parses to the double 0.1; a direct cast would print as
    // 0.10000000149011612. The shortest form of any float fits in 32 characters.
    char buf[32];
    const char* end = std::to_chars(buf, buf + sizeof buf, f).ptr;
    double d = 0.0;
    std::from_chars(buf, end, d);
    return d;
}

// Declared ahead because `value_of` builds a `Writer` for nested records, and `Writer` calls
// `value_of` for each member.
template <class J, NonFinite NF>
struct Writer;

template <class J, NonFinite NF, class T>
J value_of(const T& v) {
    if constexpr (std::is_same_v<T, float>) {
        if (std::isfinite(v)) return J(shortest_f32(v));
        return NF == NonFinite::Null ? J(nullptr) : J(0.0);
    } else if constexpr (std::is_same_v<T, game::axis::Degrees>) {
        return value_of<J, NF>(v.value);
    } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string>) {
        return J(v);
    } else if constexpr (NamedEnum<T>) {
        return J(std::string(variant_name(v)));
    } else if constexpr (is_optional<T>::value) {
        // An empty optional is null whatever `NF` says, and `read_value` turns null back into an
        // empty one.
        return v ? value_of<J, NF>(*v) : J(nullptr);
    } else if constexpr (is_pair<T>::value) {
        J a = J::array();
        a.push_back(value_of<J, NF>(v.first));
        a.push_back(value_of<J, NF>(v.second));
        return a;
    } else if constexpr (is_array<T>::value || is_vector<T>::value || is_set<T>::value) {
        // Starts as an explicit array: a default `J` is null, so an empty list would be written as
        // null, which `read_value` refuses for a list.
        J a = J::array();
        for (const auto& e : v) a.push_back(value_of<J, NF>(e));
        return a;
    } else if constexpr (is_map<T>::value) {
        J o = J::object();
        for (const auto& [k, e] : v) o[k] = value_of<J, NF>(e);
        return o;
    } else if constexpr (requires(J& j) { to_json(j, v); }) {
        J j;
        to_json(j, v);
        return j;
    } else {
        J o = J::object();
        Writer<J, NF> w{o};
        // `describe` also serves the readers and so works on a mutable record. The cast is sound
        // as long as `describe` itself changes nothing, since `Writer::field` takes members as
        // const.
        const_cast<T&>(v).describe(w);
        return o;
    }
}

template <class J, NonFinite NF>
struct Writer {
    J& out;
    // The pack accepts `field` calls with or without a rule. The rule is ignored here, so an
    // identity field is written to JSON in full, unlike in `DebugWriter`.
    template <class T, class... Rule>
    void field(std::string_view name, const T& member, Rule...) {
        out[std::string(name)] = value_of<J, NF>(member);
    }
};

template <class T>
std::string debug_text(const T& v);

// A template because the pack in `DebugWriter::field` may carry an argument that is not a `Field`;
// such an argument never hides a value.
template <class Rule>
bool is_identity(Rule rule) {
    if constexpr (std::is_same_v<Rule, Field>) {
        return rule == Field::Identity;
    } else {
        return false;
    }
}

struct DebugWriter {
    std::string out;
    bool first = true;
    template <class T, class... Rule>
    void field(std::string_view name, const T& member, Rule... rule) {
        out += first ? " " : ", ";
        first = false;
        // The identity token never reaches a log.
        const bool hidden = (is_identity(rule) || ...);
        // Without a rule the fold over `||` is false and the value is shown. Hiding depends wholly
        // on the field being marked `Identity` in `describe`.
        out += fmt::format("{}: {}", name, hidden ? std::string("\"<hidden>\"") : debug_text(member));
    }
};

// Field values in a one-line debug form: records as `Name { field: value, .. }`,
// optional values as Some(..)/None, texts quoted, enumerations by name, lists
// in [..], sets and maps in {..}.
template <class T>
std::string debug_text(const T& v) {
    if constexpr (std::is_same_v<T, float>) {
        return game::debug_f32(v);
    } else if constexpr (std::is_same_v<T, game::axis::Degrees>) {
        return fmt::format("Degrees({})", game::debug_f32(v.value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        // The unary plus promotes narrow types to int, so even a char prints as a number.
        return fmt::format("{}", +v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return fmt::format("\"{}\"", v);
    } else if constexpr (NamedEnum<T>) {
        return std::string(variant_name(v));
    } else if constexpr (std::is_same_v<T, game::Team>) {
        return std::string(game::player::name(v));
    } else if constexpr (is_optional<T>::value) {
        return v ? fmt::format("Some({})", debug_text(*v)) : std::string("None");
    } else if constexpr (is_pair<T>::value) {
        return fmt::format("({}, {})", debug_text(v.first), debug_text(v.second));
    } else if constexpr (is_array<T>::value || is_vector<T>::value || is_set<T>::value) {
        std::string s = is_set<T>::value ? "{" : "[";
        // The text holds just the opening bracket before the first element, so a size above 1
        // means a separator is due: "[", "[1", "[1, 2".
        for (const auto& e : v) s += (s.size() > 1 ? ", " : "") + debug_text(e);
        return s + (is_set<T>::value ? "}" : "]");
    } else if constexpr (is_map<T>::value) {
        std::string s = "{";
        for (const auto& [k, e] : v) s += (s.size() > 1 ? ", " : "") + debug_text(k) + ": " + debug_text(e);
        return s + "}";
    } else if constexpr (requires { T::TYPE_NAME; }) {
        DebugWriter w;
        const_cast<T&>(v).describe(w);
        // `w.out` begins with a space when there are fields, which gives "Name { a: 1, b: 2 }"; a
        // record without fields gives "Name { }".
        return fmt::format("{} {{{} }}", T::TYPE_NAME, w.out);
    } else {
        // Records without a name of their own (the statistics records).
        DebugWriter w;
        const_cast<T&>(v).describe(w);
        return fmt::format("{{{} }}", w.out);
    }
}

}  // namespace client::json_fields
