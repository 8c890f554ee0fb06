/*
 * Moves records between C++ and JSON and prints them, choosing the treatment of a value by its
 * static type. A record's describe calls field on a walker: ObjectReader and ArrayReader fill
 * members, Writer builds an object, DebugWriter appends text and Shape only counts. Nested records
 * recurse through read_value, value_of and append_debug, which start a new walk for the inner
 * record. A wrong type or length throws and ends the read, gathering field names on the way up,
 * while a float out of range is logged and its field keeps its default.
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
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "client/settings/client_identity.hpp"
#include "foundation/log/log.hpp"
#include "client/util/record_field.hpp"
#include "game/axis.hpp"
#include "game/float_text.hpp"
#include "game/team.hpp"

namespace client::json_fields {

struct JsonFieldError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// How a writer puts a float that is not finite, so that every file reads
// back whole: settings write the field's default (0 where the float is not a
// record's own field), the career file writes 0.
enum class NonFinite { Default, Zero };

// A number that is no finite 32-bit float; the field that meets it keeps
// its default.
struct NotFiniteFloat : JsonFieldError {
    using JsonFieldError::JsonFieldError;
};

// These traits steer the if constexpr chains below. They match exact types, so a const or
// reference type would not be recognized; the functions that use them deduce T without either.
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
template <class T>
struct is_map : std::false_type {};
// Only string keys with the default ordering, since a JSON object has no other kind of key.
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

// Describes the value that was found, for the first half of an error: the text wide gives string
// "wide" and 7 gives integer `7`. Arrays and objects are named by kind only, which keeps their
// contents out of the message.
template <class J>
std::string kind_text(const J& j) {
    using K = typename J::value_t;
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

// Always throws, which lets callers such as read_enum end without a return.
template <class J>
[[noreturn]] void wrong_type(const J& j, std::string_view expected) {
    throw JsonFieldError(fmt::format("invalid type: {}, expected {}", kind_text(j), expected));
}

// Any number within the float range; one beyond it would read as an
// infinity, which no field holds and no writer can put back.
template <class J>
float read_f32(const J& j) {
    // Integers pass too: 2 reads as 2.0. A text or null is a wrong type and refuses the record,
    // unlike the range error below, after which the field keeps its default.
    if (!j.is_number()) wrong_type(j, "f32");
    const double d = j.template get<double>();
    // The range is tested on the double, before the cast, because 1e39 has no finite float.
    // isfinite also stops NaN, which both comparisons would let through.
    if (!std::isfinite(d) || d > double(FLT_MAX) || d < -double(FLT_MAX))
        throw NotFiniteFloat(fmt::format("{} is beyond the 32-bit float range", d));
    return static_cast<float>(d);
}

// Integer tokens only: 800.0 and 8e2 are floats to the parser and refused.
template <class U, class J>
U read_unsigned(const J& j, std::string_view type_name) {
    constexpr std::uint64_t MAX = std::numeric_limits<U>::max();
    // Unsigned is tested first because is_number_integer is true for unsigned values as well, and
    // a number above the signed 64-bit range would turn negative in the second branch.
    if (j.is_number_unsigned()) {
        const auto v = j.template get<std::uint64_t>();
        if (v <= MAX) return static_cast<U>(v);
    } else if (j.is_number_integer()) {
        // A signed token: -1 is refused, while a 5 stored as signed, as a value built in code can
        // be, is accepted. The sign is tested before the cast, which would turn -1 into the
        // largest 64-bit number.
        const auto v = j.template get<std::int64_t>();
        if (v >= 0 && static_cast<std::uint64_t>(v) <= MAX) return static_cast<U>(v);
    } else {
        wrong_type(j, type_name);
    }
    // Right kind but out of range: 300 for a u8 ends here with "invalid value: integer `300`,
    // expected u8".
    throw JsonFieldError(fmt::format("invalid value: {}, expected {}", kind_text(j), type_name));
}

template <class E>
std::string expected_variants() {
    std::string out;
    for (std::string_view n : variant_names(E{})) out += fmt::format("{}`{}`", out.empty() ? "" : ", ", n);
    return out;
}

template <NamedEnum E>
std::string_view variant_name(E e) {
    const auto names = variant_names(e);
    const auto i = static_cast<std::size_t>(e);
    // A value past the list, as a cast can make, gives "?" instead of an access beyond the array.
    return i < names.size() ? names[i] : std::string_view("?");
}

// The bare name, or a one-member object {"Name": null}; names are exact.
template <NamedEnum E, class J>
E read_enum(const J& j) {
    auto by_name = [](const std::string& name) {
        const auto names = variant_names(E{});
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The position in the name list is the enumerator's value: "On" stands at index 1 for
            // VsyncMode, which is VsyncMode::On.
            if (names[i] == name) return static_cast<E>(i);
        }
        throw JsonFieldError(fmt::format("unknown variant `{}`, expected one of {}", name, expected_variants<E>()));
    };
    if (j.is_string()) return by_name(j.template get_ref<const std::string&>());
    if (j.is_object() && j.size() == 1) {
        const E e = by_name(j.begin().key());
        // {"On": null} reads as On; {"On": 1} names a real variant but carries a payload, which is
        // refused.
        if (!j.begin().value().is_null()) wrong_type(j.begin().value(), "unit variant");
        return e;
    }
    wrong_type(j, "variant identifier");
}

// Declared ahead because read_value and read_record call each other for nested records.
template <class J, class R>
void read_record(const J& j, R& out);

// Reads one value by the type of its target. If the read throws, the optional, vector, set and map
// branches and read_record leave out as it was, since they fill a local and move it in last.
// Arrays and pairs are filled in place and may be left half written, which read_or_keep allows for
// with a copy.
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
        // null clears the option, whatever its default. An absent key does not reach this point.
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
        // The element is created with its defaults and then filled, so a float out of range inside
        // a record element falls back to that element's own default and the list survives.
        for (const auto& e : j) read_value(e, items.emplace_back());
        out = std::move(items);
    } else if constexpr (is_set<T>::value) {
        if (!j.is_array()) wrong_type(j, "a sequence");
        T items;
        for (const auto& e : j) {
            std::string s;
            read_value(e, s);
            items.insert(std::move(s));
        }
        out = std::move(items);
    } else if constexpr (is_map<T>::value) {
        if (!j.is_object()) wrong_type(j, "a map");
        T items;
        for (auto it = j.begin(); it != j.end(); ++it) read_value(it.value(), items[it.key()]);
        out = std::move(items);
    } else if constexpr (requires { from_json(j, out); }) {
        // Records that bring their own reader (the statistics records).
        try {
            // Errors are rethrown as JsonFieldError so that in_field can put the field name in
            // front. That also turns a NotFiniteFloat into a plain error, which refuses the read
            // rather than keeping a default.
            from_json(j, out);
        } catch (const std::invalid_argument& e) {
            throw JsonFieldError(e.what());
        }
    } else {
        read_record(j, out);
    }
}

// Errors name the field they come from.
template <class F>
void in_field(std::string_view name, F&& read) {
    try {
        read();
    } catch (const JsonFieldError& e) {
        // Names stack up as the error climbs: a text for the gap of the default crosshair gives
        // "field `crosshair`: field `default`: field `gap`: invalid type: string "wide", expected
        // f32".
        throw JsonFieldError(fmt::format("field `{}`: {}", name, e.what()));
    }
}

// Field count and how many leading fields a positional form must hold.
struct Shape {
    std::size_t count = 0;
    std::size_t required_prefix = 0;
    template <class T>
    void field(std::string_view, const T&, Field rule = Field::Required) {
        ++count;
        // Each Required field moves the prefix up to itself, so a Defaulted field that stands
        // before the last Required one cannot be left off an array. ServerEntry needs 1 of 2
        // values, CrosshairConfig 17 of 22.
        if (rule == Field::Required) required_prefix = count;
    }
};

template <class T>
void log_kept_default(std::string_view name, const T& kept, const NotFiniteFloat& e) {
    if constexpr (std::is_same_v<T, float>)
        quarn::log::warn("client::json_fields", "field `{}`: {}; it keeps its default {}", name, e.what(), kept);
    else
        quarn::log::warn("client::json_fields", "field `{}`: {}; it keeps its default", name, e.what());
}

// The member is written only once the whole value has read, so a number
// beyond the float range leaves it at its default.
template <class J, class T>
void read_or_keep(std::string_view name, const J& j, T& member) {
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, game::axis::Degrees> || is_array<T>::value ||
                  is_pair<T>::value) {
        // These types are filled in place or passed on by value, so a copy is read first. With
        // [1.0, 1e39] for an array of two floats, the first element is already stored when the
        // second throws; the copy is dropped and member keeps both defaults.
        T read = member;
        try {
            read_value(j, read);
        } catch (const NotFiniteFloat& e) {
            if constexpr (std::is_same_v<T, game::axis::Degrees>)
                log_kept_default(name, member.value, e);
            else
                log_kept_default(name, member, e);
            return;
        }
        member = std::move(read);
    } else {
        // The other types either meet no float or fill a local before they store it, so they need
        // no copy.
        try {
            read_value(j, member);
        } catch (const NotFiniteFloat& e) {
            log_kept_default(name, member, e);
        }
    }
}

template <class J>
struct ObjectReader {
    const J& object;
    // Only noted during the walk; read_record reports it afterwards. A bad value in a later field
    // is therefore reported ahead of an earlier missing key, and of several missing keys only the
    // first is named.
    std::optional<std::string_view> first_missing;
    template <class T>
    void field(std::string_view name, T& member, Field rule = Field::Required) {
        auto it = object.find(std::string(name));
        if (it == object.end()) {
            if (rule == Field::Required && !first_missing) first_missing = name;
            // Tested at compile time because describe calls this for members of many types, and a
            // generated id fits only a string.
            if constexpr (std::is_same_v<T, std::string>) {
                if (rule == Field::Identity) member = settings::generate_client_id();
            }
            return;
        }
        in_field(name, [&] { read_or_keep(name, *it, member); });
    }
};

template <class J>
struct ArrayReader {
    const J& array;
    std::size_t next = 0;
    template <class T>
    void field(std::string_view name, T& member, Field rule = Field::Required) {
        if (next < array.size()) {
            in_field(name, [&] { read_or_keep(name, array[next], member); });
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (rule == Field::Identity) member = settings::generate_client_id();
        }
        // Counts fields, not elements read, so it runs on past the end of a short array while the
        // trailing fields keep their defaults or, for an identity, get a new id.
        ++next;
    }
};

// Object with the fields by name (any order, unknown keys skipped), or the
// array of field values in declaration order, trailing optional ones left off.
template <class J, class R>
void read_record(const J& j, R& out) {
    // A fresh R gives absent fields the type's defaults and not what out held before, and out
    // stays untouched when anything throws.
    R r{};
    if (j.is_object()) {
        ObjectReader<J> reader{j, std::nullopt};
        r.describe(reader);
        if (reader.first_missing) throw JsonFieldError(fmt::format("missing field `{}`", *reader.first_missing));
    } else if (j.is_array()) {
        // The length is judged before any value is read, which takes a walk of its own because
        // only describe knows the fields.
        Shape shape;
        r.describe(shape);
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
    // The float 0.1f is exactly 0.10000000149...; to_chars gives "0.1" and from_chars the double
    // 0.1, which prints as 0.1. The shortest text of a float fits well within 32 characters.
    // value_of passes finite values only.
    char buf[32];
    const char* end = std::to_chars(buf, buf + sizeof buf, f).ptr;
    double d = 0.0;
    std::from_chars(buf, end, d);
    return d;
}

template <class J, NonFinite NF>
struct Writer;

template <class J, NonFinite NF, class T>
J value_of(const T& v) {
    if constexpr (std::is_same_v<T, float>) {
        // The 0.0 stands where a non-finite float has no default to take: in lists, in options and
        // in Zero mode. For a record's own field in Default mode, Writer notes the name and the
        // record branch below replaces this 0.
        return J(std::isfinite(v) ? shortest_f32(v) : 0.0);
    } else if constexpr (std::is_same_v<T, game::axis::Degrees>) {
        return value_of<J, NF>(v.value);
    } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string>) {
        return J(v);
    } else if constexpr (NamedEnum<T>) {
        return J(std::string(variant_name(v)));
    } else if constexpr (is_optional<T>::value) {
        return v ? value_of<J, NF>(*v) : J(nullptr);
    } else if constexpr (is_pair<T>::value) {
        J a = J::array();
        a.push_back(value_of<J, NF>(v.first));
        a.push_back(value_of<J, NF>(v.second));
        return a;
    } else if constexpr (is_array<T>::value || is_vector<T>::value || is_set<T>::value) {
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
        Writer<J, NF> w{o, {}};
        // describe is not const, but Writer takes each member by const reference, so the cast lets
        // nothing be changed.
        const_cast<T&>(v).describe(w);
        if (!w.not_finite.empty()) {
            // A NaN fov was stored as 0.0 during the walk and becomes 90.0 here. The float fields
            // of T{} must be finite: a non-finite one would come back to this line for the
            // defaults and recurse without end. Assigning to an existing key keeps its place in an
            // ordered object.
            const J defaults = value_of<J, NF>(T{});
            for (const std::string& name : w.not_finite) o[name] = defaults[name];
        }
        return o;
    }
}

template <class J, NonFinite NF>
struct Writer {
    J& out;
    // The float fields that are not finite, to take the record's defaults.
    std::vector<std::string> not_finite;
    // The rule is accepted and ignored, so Defaulted fields are written even when they hold their
    // default.
    template <class T, class... Rule>
    void field(std::string_view name, const T& member, Rule...) {
        if constexpr (NF == NonFinite::Default && (std::is_same_v<T, float> || std::is_same_v<T, game::axis::Degrees>)) {
            float f = 0.0f;
            if constexpr (std::is_same_v<T, float>)
                f = member;
            else
                f = member.value;
            if (!std::isfinite(f)) not_finite.emplace_back(name);
        }
        out[std::string(name)] = value_of<J, NF>(member);
    }
};

template <class Rule>
bool is_identity(Rule rule) {
    // A rule of another type than Field is accepted and never counts as an identity.
    if constexpr (std::is_same_v<Rule, Field>) {
        return rule == Field::Identity;
    } else {
        return false;
    }
}

// The debug text: records as `Name { field: value, .. }`, optional values as
// Some(..)/None, texts quoted and escaped, enumerations by name, lists and
// three-component vectors in [..], pairs and tuples in (..), sets and maps in
// {..}; variants by their name with their payload in (..) or as a record.
// The multi-line layout puts every field, element and entry on a line of its
// own, four spaces deeper than the line it starts on, each ending with ",".
struct DebugOut {
    std::string text;
    bool multi_line = false;
    // Depth in spaces of the line being written. Code that raises it by 4 lowers it again by 4, so
    // a closing bracket lines up with the line that opened it.
    int indent = 0;

    void newline() {
        text += '\n';
        text.append(std::size_t(indent), ' ');
    }
};

template <class T>
void append_debug(DebugOut& out, const T& v);

// Brackets around a sequence of items, each written by `item(i)`.
template <class Item>
void append_items(DebugOut& out, char open, char close, std::size_t n, Item&& item) {
    // item must be called once per index in rising order, because the set and map callers step an
    // iterator and ignore the index. The numbers 1 and 2 give [1, 2] on one line; the multi-line
    // layout puts a comma after the last item as well. An empty list prints as [] in both.
    out.text += open;
    if (n == 0) {
        out.text += close;
        return;
    }
    if (!out.multi_line) {
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out.text += ", ";
            item(i);
        }
        out.text += close;
        return;
    }
    out.indent += 4;
    for (std::size_t i = 0; i < n; ++i) {
        out.newline();
        item(i);
        out.text += ',';
    }
    out.indent -= 4;
    out.newline();
    out.text += close;
}

struct DebugWriter {
    DebugOut& out;
    std::size_t count = 0;
    template <class T, class... Rule>
    void field(std::string_view name, const T& member, Rule... rule) {
        if (out.multi_line) {
            out.indent += 4;
            out.newline();
        } else {
            // A space after the brace for the first field and a comma before later ones: { muted:
            // false, volume: 1.0 }.
            out.text += count ? ", " : " ";
        }
        ++count;
        out.text += name;
        out.text += ": ";
        // The identity token never reaches a log.
        if ((is_identity(rule) || ...))
            out.text += "\"<hidden>\"";
        else
            append_debug(out, member);
        if (out.multi_line) {
            out.text += ',';
            out.indent -= 4;
        }
    }
};

template <class T>
void append_record(DebugOut& out, std::string_view name, T& v) {
    out.text += name;
    if (!name.empty()) out.text += ' ';
    out.text += '{';
    DebugWriter w{out};
    v.describe(w);
    if (out.multi_line) {
        // Without fields no line was broken, so the brace closes on the same line as Name {}. The
        // single-line layout gives Name { } instead.
        if (w.count) out.newline();
    } else {
        out.text += ' ';
    }
    out.text += '}';
}

inline void append_quoted(DebugOut& out, std::string_view s) {
    out.text += '"';
    // Taken as unsigned so that bytes from 0x80 up, the parts of UTF-8 characters, do not turn
    // negative and pass for control characters; they are copied as they stand.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out.text += "\\\""; break;
            case '\\': out.text += "\\\\"; break;
            case '\n': out.text += "\\n"; break;
            case '\r': out.text += "\\r"; break;
            case '\t': out.text += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out.text += fmt::format("\\u{{{:x}}}", unsigned(c));
                else
                    out.text += char(c);
        }
    }
    out.text += '"';
}

template <class T>
struct is_tuple_like : std::false_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class... U>
struct is_tuple_like<std::tuple<U...>> : std::true_type {};
// The debug text takes maps and sets with any key and ordering, unlike is_map and is_set, which
// serve the JSON side.
template <class T>
struct is_any_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_any_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_any_set : std::false_type {};
template <class K, class C, class A>
struct is_any_set<std::set<K, C, A>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... U>
struct is_variant<std::variant<U...>> : std::true_type {};

// Text forms of other modules' types, given by specializing these where
// they are printed: a record's name and fields, or a value's whole text.
template <class T>
struct DebugFieldsOf;
// Both templates are left undefined, so the two concepts below are false for a type until it is
// specialized. The specialization must be visible before that type is first printed.
template <class T>
struct DebugNameOf;
template <class T>
concept HasDebugFields = requires(DebugWriter& w, const T& v) {
    DebugFieldsOf<T>::NAME;
    DebugFieldsOf<T>::fields(w, v);
};
template <class T>
concept HasDebugName = requires(const T& v) {
    { DebugNameOf<T>::text(v) } -> std::convertible_to<std::string>;
};

template <class T>
void append_variant(DebugOut& out, const T& alternative) {
    // The tests run from the most specific form down: NAME with a value gives Name(value), NAME
    // with describe gives a record, NAME alone gives the bare name, and a type without NAME prints
    // as it would outside a variant.
    if constexpr (requires { T::NAME; alternative.value; }) {
        out.text += T::NAME;
        append_items(out, '(', ')', 1, [&](std::size_t) { append_debug(out, alternative.value); });
    } else if constexpr (requires { T::NAME; }) {
        if constexpr (requires(DebugWriter& w) { const_cast<T&>(alternative).describe(w); })
            append_record(out, T::NAME, const_cast<T&>(alternative));
        else
            out.text += T::NAME;
    } else {
        append_debug(out, alternative);
    }
}

template <class T>
void append_debug(DebugOut& out, const T& v) {
    if constexpr (std::is_same_v<T, float>) {
        out.text += game::debug_f32(v);
    } else if constexpr (std::is_same_v<T, game::axis::Degrees>) {
        out.text += "Degrees";
        append_items(out, '(', ')', 1, [&](std::size_t) { out.text += game::debug_f32(v.value); });
    } else if constexpr (std::is_same_v<T, bool>) {
        // Handled ahead of the integers, since bool is integral too and would print as 1 or 0.
        out.text += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        // The plus promotes small types to int, so a char prints as its number and not as a
        // letter.
        out.text += fmt::format("{}", +v);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        append_quoted(out, v);
    } else if constexpr (NamedEnum<T>) {
        out.text += variant_name(v);
    } else if constexpr (std::is_same_v<T, game::Team>) {
        out.text += game::player::name(v);
    } else if constexpr (HasDebugName<T>) {
        out.text += DebugNameOf<T>::text(v);
    } else if constexpr (is_optional<T>::value) {
        if (!v) {
            out.text += "None";
            return;
        }
        out.text += "Some";
        append_items(out, '(', ')', 1, [&](std::size_t) { append_debug(out, *v); });
    } else if constexpr (is_tuple_like<T>::value) {
        constexpr std::size_t n = std::tuple_size_v<T>;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            // std::get needs a constant index, so the fold compares the running i with each
            // position and prints the one that matches: for a pair, i = 1 prints only second.
            const auto one = [&](std::size_t i) { ((i == I ? append_debug(out, std::get<I>(v)) : void()), ...); };
            append_items(out, '(', ')', n, one);
        }(std::make_index_sequence<n>{});
    } else if constexpr (std::is_same_v<T, glm::vec3>) {
        append_items(out, '[', ']', 3, [&](std::size_t i) { out.text += game::debug_f32(v[int(i)]); });
    } else if constexpr (std::is_same_v<T, glm::vec2>) {
        append_items(out, '(', ')', 2, [&](std::size_t i) { out.text += game::debug_f32(v[int(i)]); });
    } else if constexpr (is_array<T>::value || is_vector<T>::value) {
        append_items(out, '[', ']', v.size(), [&](std::size_t i) { append_debug(out, v[i]); });
    } else if constexpr (is_any_set<T>::value) {
        auto it = v.begin();
        append_items(out, '{', '}', v.size(), [&](std::size_t) { append_debug(out, *it++); });
    } else if constexpr (is_any_map<T>::value) {
        auto it = v.begin();
        append_items(out, '{', '}', v.size(), [&](std::size_t) {
            append_debug(out, it->first);
            out.text += ": ";
            append_debug(out, it->second);
            ++it;
        });
    } else if constexpr (is_variant<T>::value) {
        std::visit([&](const auto& x) { append_variant(out, x); }, v);
    } else if constexpr (HasDebugFields<T>) {
        out.text += DebugFieldsOf<T>::NAME;
        out.text += " {";
        DebugWriter w{out};
        DebugFieldsOf<T>::fields(w, v);
        // The same brace handling as in append_record, which cannot serve here because it walks
        // the type's own describe.
        if (out.multi_line) {
            if (w.count) out.newline();
        } else {
            out.text += ' ';
        }
        out.text += '}';
    } else if constexpr (requires { T::TYPE_NAME; }) {
        append_record(out, T::TYPE_NAME, const_cast<T&>(v));
    } else {
        // Records without a name of their own (the statistics records).
        append_record(out, "", const_cast<T&>(v));
    }
}

template <class T>
std::string debug_text(const T& v, bool multi_line) {
    DebugOut out;
    out.multi_line = multi_line;
    append_debug(out, v);
    return std::move(out.text);
}

template <class T>
std::string debug_text(const T& v) {
    return debug_text(v, false);
}

}  // namespace client::json_fields
