/*
 * Implements the value tree's error texts, typed access, copying and comparison. The accessors
 * test which alternative is held and otherwise return an error built by mismatch(), which names
 * the expected and the found kind. Comparison recurses through the containers and ignores source
 * positions.
 */
#include "foundation/ron/value.hpp"

#include <fmt/core.h>

namespace quarn::ron {

// Gives "3:7: message" when the position is known, the bare message otherwise.
std::string Error::to_string() const {
    if (!position.known()) return message;
    return fmt::format("{}:{}: {}", position.line, position.column, message);
}

Optional::Optional() = default;
// The value sits behind a unique_ptr, since a Value can itself hold an Optional. Null stands for
// None.
Optional::Optional(Value v) : value_(std::make_unique<Value>(std::move(v))) {}
Optional::Optional(const Optional& other)
    : value_(other.value_ ? std::make_unique<Value>(*other.value_) : nullptr) {}
Optional::Optional(Optional&&) noexcept = default;
Optional& Optional::operator=(const Optional& other) {
    // The new copy is made before the old value is released, so the source may lie inside this
    // Optional.
    if (this != &other) value_ = other.value_ ? std::make_unique<Value>(*other.value_) : nullptr;
    return *this;
}
Optional& Optional::operator=(Optional&&) noexcept = default;
Optional::~Optional() = default;

// Scans in order and returns null when no field matches. The pointer leads into this struct and is
// lost when its fields change.
const Value* Struct::find(std::string_view field) const {
    for (const auto& f : fields)
        if (f.name == field) return &f.value;
    return nullptr;
}

// Both integer types read the same, as the split between them only reflects the sign. std::visit
// will not compile if an alternative has no overload that accepts it.
std::string_view Value::kind_name() const {
    struct Names {
        std::string_view operator()(const Unit&) const { return "a unit value"; }
        std::string_view operator()(bool) const { return "a boolean"; }
        std::string_view operator()(std::int64_t) const { return "an integer"; }
        std::string_view operator()(std::uint64_t) const { return "an integer"; }
        std::string_view operator()(double) const { return "a float"; }
        std::string_view operator()(char32_t) const { return "a char"; }
        std::string_view operator()(const std::string&) const { return "a string"; }
        std::string_view operator()(const Optional&) const { return "an option"; }
        std::string_view operator()(const List&) const { return "a list"; }
        std::string_view operator()(const Map&) const { return "a map"; }
        std::string_view operator()(const Tuple&) const { return "a tuple"; }
        std::string_view operator()(const Struct&) const { return "a struct"; }
        std::string_view operator()(const Ident&) const { return "an identifier"; }
    };
    return std::visit(Names{}, data);
}

Error Value::mismatch(std::string_view what) const {
    if (auto id = get_if<Ident>()) return error(fmt::format("expected {}, found identifier `{}`", what, id->name));
    return error(fmt::format("expected {}, found {}", what, kind_name()));
}

Error Value::out_of_range(std::size_t bytes, bool is_signed) const {
    // The size is in bytes, so 2 with a sign prints "i16".
    return error(fmt::format("integer out of range for {}{}", is_signed ? 'i' : 'u', bytes * 8));
}

std::expected<bool, Error> Value::as_bool() const {
    if (auto b = get_if<bool>()) return *b;
    return std::unexpected(mismatch("a boolean"));
}

// Integers are accepted because "1" parses as one. Above 2^53 the conversion may round:
// 9007199254740993 becomes 9007199254740992.
std::expected<double, Error> Value::as_float() const {
    if (auto d = get_if<double>()) return *d;
    if (auto u = get_if<std::uint64_t>()) return static_cast<double>(*u);
    if (auto s = get_if<std::int64_t>()) return static_cast<double>(*s);
    return std::unexpected(mismatch("a float"));
}

// The view refers to the string inside this value, so it must not outlive it.
std::expected<std::string_view, Error> Value::as_string() const {
    if (auto s = get_if<std::string>()) return std::string_view(*s);
    return std::unexpected(mismatch("a string"));
}

std::expected<char32_t, Error> Value::as_char() const {
    if (auto c = get_if<char32_t>()) return *c;
    return std::unexpected(mismatch("a char"));
}

std::expected<std::span<const Value>, Error> Value::as_list() const {
    if (auto l = get_if<List>()) return std::span<const Value>(l->items);
    return std::unexpected(mismatch("a list"));
}

// The held types must match too, so unsigned 5 differs from signed 5, and a NaN is unequal even to
// itself.
bool operator==(const Value& a, const Value& b) { return a.data == b.data; }

bool operator==(const Optional& a, const Optional& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a.get() == *b.get();
}
bool operator==(const List& a, const List& b) { return a.items == b.items; }
// Order counts: the same entries in another order compare unequal. Struct fields below follow the
// same rule.
bool operator==(const Map& a, const Map& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (!(a.entries[i].key == b.entries[i].key) || !(a.entries[i].value == b.entries[i].value)) return false;
    return true;
}
bool operator==(const Tuple& a, const Tuple& b) { return a.name == b.name && a.items == b.items; }
bool operator==(const Struct& a, const Struct& b) {
    if (a.name != b.name || a.fields.size() != b.fields.size()) return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].name != b.fields[i].name || !(a.fields[i].value == b.fields[i].value)) return false;
    return true;
}

}  // namespace quarn::ron
