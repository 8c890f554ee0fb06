/*
 * Turns the records of stats_records.hpp into ordered JSON and back, and parses and prints JSON
 * text. A record's describe() drives both directions: it calls field() on a visitor, which writes
 * a member, counts it, or reads it from an object or array. The value_of and read_value overloads
 * convert single members, and nested records go back through the same path. Failed reads throw
 * std::invalid_argument, whose text gains the field names on the way out. Parsing and printing
 * know nothing of records: text becomes a Json tree through SAX events, and a tree becomes text by
 * recursion.
 */
#include "game/stats_records.hpp"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace game::protocol::messages {
namespace {

using Json = nlohmann::ordered_json;
using Kind = Json::value_t;

// Describes the found value for error messages. Scalars show their content, while containers give
// just their kind, so a large document can't flood the message.
std::string kind_text(const Json& j) {
    switch (j.type()) {
        case Kind::null: return "null";
        case Kind::boolean: return fmt::format("boolean `{}`", j.get<bool>());
        case Kind::number_integer: return fmt::format("integer `{}`", j.get<std::int64_t>());
        case Kind::number_unsigned: return fmt::format("integer `{}`", j.get<std::uint64_t>());
        case Kind::number_float: return fmt::format("floating point `{}`", j.get<double>());
        case Kind::string: return fmt::format("string \"{}\"", j.get_ref<const std::string&>());
        case Kind::array: return "sequence";
        case Kind::object: return "map";
        default: return "value";
    }
}

[[noreturn]] void wrong_type(const Json& j, std::string_view expected) {
    throw std::invalid_argument(fmt::format("invalid type: {}, expected {}", kind_text(j), expected));
}

// The double nearest to the float's shortest decimal text, so that a JSON
// printer shows those digits rather than the float's exact binary value.
Json f32_value(float f) {
    // JSON has no NaN or infinity, so these become 0.0 before they reach the tree.
    if (!std::isfinite(f)) return 0.0;
    char buf[32];
    // Going through text matters: 0.1f widened directly prints as 0.10000000149011612, while the
    // text "0.1" parsed as a double prints as 0.1. The shortest form of a float fits easily in 32
    // characters.
    auto end = std::to_chars(buf, buf + sizeof buf, f).ptr;
    double d = 0.0;
    std::from_chars(buf, end, d);
    return d;
}

// These plain overloads win over the record template declared below for an equally good match. One
// for a new built-in field type must stand above JsonWriter, because the call there finds built-in
// types' overloads by ordinary lookup at that point.
Json value_of(std::uint8_t v) { return v; }
Json value_of(std::uint32_t v) { return v; }
Json value_of(float v) { return f32_value(v); }
Json value_of(bool v) { return v; }
Json value_of(const std::string& v) { return v; }
Json value_of(Team v) { return std::string(player::name(v)); }
Json value_of(const std::array<std::uint32_t, 5>& v) {
    Json a = Json::array();
    for (auto x : v) a.push_back(x);
    return a;
}
// Nested records (the ranks of PlayerRanks).
template <class R>
Json value_of(const R& record);

// A wrong kind and a wrong range fail differently. For u8, 3.0 gives "invalid type: floating point
// `3`, expected u8", while 256 or -1 gives "invalid value: integer `256`, expected u8" or the same
// with -1.
template <class U>
U read_unsigned(const Json& j, std::string_view type_name) {
    constexpr auto MAX = std::numeric_limits<U>::max();
    // The parser stores non-negative integers as unsigned and negative ones as signed, but a Json
    // built from a C++ int is signed even when it holds 5. Both kinds must therefore be accepted.
    if (j.type() == Kind::number_unsigned) {
        const auto v = j.get<std::uint64_t>();
        if (v <= MAX) return static_cast<U>(v);
    } else if (j.type() == Kind::number_integer) {
        const auto v = j.get<std::int64_t>();
        if (v >= 0 && static_cast<std::uint64_t>(v) <= MAX) return static_cast<U>(v);
    } else {
        wrong_type(j, type_name);
    }
    throw std::invalid_argument(fmt::format("invalid value: {}, expected {}", kind_text(j), type_name));
}

void read_value(const Json& j, std::uint8_t& out) { out = read_unsigned<std::uint8_t>(j, "u8"); }
void read_value(const Json& j, std::uint32_t& out) { out = read_unsigned<std::uint32_t>(j, "u32"); }
void read_value(const Json& j, float& out) {
    // Integers pass too, so 3 reads as 3.0f; null and numeric strings are refused.
    if (!j.is_number()) wrong_type(j, "f32");
    out = static_cast<float>(j.get<double>());
}
void read_value(const Json& j, bool& out) {
    if (!j.is_boolean()) wrong_type(j, "a boolean");
    out = j.get<bool>();
}
void read_value(const Json& j, std::string& out) {
    if (!j.is_string()) wrong_type(j, "a string");
    out = j.get_ref<const std::string&>();
}
void read_value(const Json& j, std::array<std::uint32_t, 5>& out) {
    if (!j.is_array()) wrong_type(j, "an array of 5 u32");
    // The length must match exactly, so a shorter list isn't padded with zeros and a longer one
    // isn't cut.
    if (j.size() != out.size()) {
        throw std::invalid_argument(fmt::format("invalid length {}, expected an array of 5 u32", j.size()));
    }
    for (std::size_t i = 0; i < out.size(); ++i) read_value(j[i], out[i]);
}
// The bare variant name, or a one-member object {"Red": null}.
void read_value(const Json& j, Team& out) {
    auto by_name = [](const std::string& name) {
        if (auto t = player::team_from_name(name)) return *t;
        throw std::invalid_argument(
            fmt::format("unknown variant `{}`, expected one of `Spectator`, `Red`, `Blue`", name));
    };
    if (j.is_string()) {
        out = by_name(j.get_ref<const std::string&>());
        return;
    }
    if (j.is_object() && j.size() == 1) {
        // The name is checked before the payload, so {"Green": 1} reports the unknown variant
        // rather than the payload's type. The output is assigned after both checks pass.
        const Team t = by_name(j.begin().key());
        if (!j.begin().value().is_null()) wrong_type(j.begin().value(), "unit variant");
        out = t;
        return;
    }
    wrong_type(j, "variant identifier");
}
template <class R>
void read_record(const Json& j, R& out, std::string_view record_name);
void read_value(const Json& j, ModeRank& out) { read_record(j, out, "ModeRank"); }

// Field visitors over a record's one description.
struct JsonWriter {
    Json& out;
    template <class T>
    void field(std::string_view name, const T& member, FieldRule = FieldRule::Required) {
        // Indexing a missing key in ordered JSON appends it, which is what puts the members in
        // describe() order. The field rule is ignored: zero values are written as well.
        out[std::string(name)] = value_of(member);
    }
};

struct FieldCounter {
    // Gives read_record the length an array form must have, so adding a field to describe()
    // updates that check by itself.
    std::size_t n = 0;
    template <class T>
    void field(std::string_view, const T&, FieldRule = FieldRule::Required) {
        ++n;
    }
};

// Errors name the field they come from.
template <class F>
void in_field(std::string_view name, F read) {
    // Nested records stack these prefixes: a PlayerRanks whose comp lacks rank reports "field
    // `comp`: missing field `rank`". Other exception types pass through unchanged.
    try {
        read();
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(fmt::format("field `{}`: {}", name, e.what()));
    }
}

struct ObjectReader {
    const Json& object;
    template <class T>
    void field(std::string_view name, T& member, FieldRule rule = FieldRule::Required) {
        // Lookup goes from field to key, so member order doesn't matter and extra keys are simply
        // not visited.
        auto it = object.find(std::string(name));
        if (it == object.end()) {
            if (rule == FieldRule::Required) throw std::invalid_argument(fmt::format("missing field `{}`", name));
            // Applies when the key is absent. A key present with null still goes to read_value,
            // which refuses it for a float or an array.
            member = T{};
            return;
        }
        in_field(name, [&] { read_value(*it, member); });
    }
};

struct ArrayReader {
    const Json& array;
    // Position of the next element, moved on by each field() call. There is no bounds check here,
    // so read_record must compare the lengths before using this reader.
    std::size_t next = 0;
    template <class T>
    void field(std::string_view name, T& member, FieldRule = FieldRule::Required) {
        in_field(name, [&] { read_value(array[next++], member); });
    }
};

template <class R>
Json value_of(const R& record) {
    Json j = Json::object();
    JsonWriter w{j};
    // describe() is non-const because the readers write through it. The cast is sound as
    // JsonWriter takes members by const reference and leaves them unmodified.
    const_cast<R&>(record).describe(w);
    return j;
}

template <class R>
void read_record(const Json& j, R& out, std::string_view record_name) {
    // Fields are read into a fresh record that is moved out at the end, so a throw halfway leaves
    // the caller's record as it was.
    R r{};
    if (j.is_object()) {
        ObjectReader reader{j};
        r.describe(reader);
    } else if (j.is_array()) {
        FieldCounter count;
        r.describe(count);
        // The array form can't omit anything, not even fields with ZeroWhenMissing. For ModeRank,
        // [1, 200] reads as rank 1 and total 200, while [1] is refused.
        if (j.size() != count.n) {
            throw std::invalid_argument(
                fmt::format("invalid length {}, expected struct {} with {} elements", j.size(), record_name, count.n));
        }
        ArrayReader reader{j};
        r.describe(reader);
    } else {
        wrong_type(j, fmt::format("struct {}", record_name));
    }
    out = std::move(r);
}

void append_float(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    out += text;
    // Keeps a whole float recognisable as a float when read again: 2 becomes "2.0", while "0.5"
    // and "1e+30" already show it and stay as they are.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_pretty(std::string& out, const Json& j, std::size_t indent) {
    constexpr std::size_t STEP = 2;
    switch (j.type()) {
        case Kind::object:
        case Kind::array: {
            const bool object = j.is_object();
            // Empty containers stay on one line; the general path would put a line break between
            // the brackets.
            if (j.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? "{\n" : "[\n";
            bool first = true;
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (!first) out += ",\n";
                first = false;
                out.append(indent + STEP, ' ');
                if (object) {
                    // Wrapping the key in a Json string gives it quotes and escapes. Invalid UTF-8
                    // is replaced rather than making dump throw.
                    out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
                    out += ": ";
                }
                append_pretty(out, *it, indent + STEP);
            }
            out += '\n';
            out.append(indent, ' ');
            out += object ? '}' : ']';
            return;
        }
        case Kind::number_float: append_float(out, j.get<double>()); return;
        default: out += j.dump(-1, ' ', false, Json::error_handler_t::replace); return;
    }
}

// Builds the document like the library's own parser, but stops at a key
// that occurs twice in one object. Iterative, so deep nesting costs no stack.
class StrictDomBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit StrictDomBuilder(Json& root) : root_(root) {}

    // Returning true lets the parser go on; false from a handler stops it at once.
    bool null() override { return add(nullptr); }
    bool boolean(bool v) override { return add(v); }
    bool number_integer(number_integer_t v) override { return add(v); }
    bool number_unsigned(number_unsigned_t v) override { return add(v); }
    bool number_float(number_float_t v, const string_t&) override { return add(v); }
    bool string(string_t& v) override { return add(std::move(v)); }
    bool binary(binary_t& v) override { return add(Json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        Open& top = open_.back();
        // Each open object has its own set, so {"a": {"a": 1}} is accepted while {"a": 1, "a": 2}
        // stops at the second key.
        if (!top.keys.insert(k).second) {
            error_ = fmt::format("duplicate field `{}`", k);
            return false;
        }
        // Creates the member as null and remembers its place for the value that follows. The
        // pointer must be used before another key is added here, since ordered JSON keeps members
        // in a vector that may move them.
        slot_ = &(*top.value)[k];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) override {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Open {
        Json* value;
        // Stays empty for an open array, which has no keys.
        std::unordered_set<std::string> keys;
    };

    // Where the next value goes: the root, the end of the open array, or the
    // member of the last key. Pointers into a container stay valid because
    // the container grows only after its open child has closed.
    Json* place(Json&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *open_.back().value;
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool add(Json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(Json&& container) {
        // place() runs before the push because it must still see the parent on top of the stack.
        // The container enters the tree empty and is filled in place.
        open_.push_back(Open{place(std::move(container)), {}});
        return true;
    }
    bool close() {
        // The finished container already sits in the tree, so popping merely makes its parent the
        // target again.
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Open> open_;
    Json* slot_ = nullptr;
    std::string error_;
};

}  // namespace

// nlohmann::json finds these overloads through the record's namespace, which is why they stand
// outside the unnamed one.
void to_json(Json& j, const MatchStatLine& v) { j = value_of(v); }
void to_json(Json& j, const CareerCard& v) { j = value_of(v); }
void to_json(Json& j, const WeaponCareer& v) { j = value_of(v); }
void to_json(Json& j, const ModeRank& v) { j = value_of(v); }
void to_json(Json& j, const PlayerRanks& v) { j = value_of(v); }

void from_json(const Json& j, MatchStatLine& v) { read_record(j, v, "MatchStatLine"); }
void from_json(const Json& j, CareerCard& v) { read_record(j, v, "CareerCard"); }
void from_json(const Json& j, WeaponCareer& v) { read_record(j, v, "WeaponCareer"); }
void from_json(const Json& j, ModeRank& v) { read_record(j, v, "ModeRank"); }
void from_json(const Json& j, PlayerRanks& v) { read_record(j, v, "PlayerRanks"); }

void to_json(Json& j, const std::optional<MatchStatLine>& v) { j = v ? value_of(*v) : Json(nullptr); }
void from_json(const Json& j, std::optional<MatchStatLine>& v) {
    if (j.is_null()) {
        v.reset();
        return;
    }
    // Stricter than a plain MatchStatLine: the array form that read_record accepts is refused
    // here.
    if (!j.is_object()) wrong_type(j, "null or struct MatchStatLine");
    MatchStatLine line;
    read_record(j, line, "MatchStatLine");
    v = std::move(line);
}

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
    Json root;
    StrictDomBuilder builder(root);
    // Text left over after the first complete value also counts as a failure. The partly built
    // tree is then dropped and just the message is returned.
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::unexpected(builder.error());
    return root;
}

std::string dump_json_pretty(const Json& j) {
    std::string out;
    append_pretty(out, j, 0);
    return out;
}

}  // namespace game::protocol::messages
