#pragma once
// The RON value model. A value read from text keeps its line and column so
// that errors found later, while mapping it onto a record, still point at
// the text.
#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarn::ron {

// 1-based; line 0 means the value was built in code.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool known() const { return line != 0; }
};

struct Error {
    Position position;
    std::string message;
    // "line:column: message", or the message alone without a position.
    std::string to_string() const;
};

class Value;
struct Field;
struct MapEntry;

// "()"
struct Unit {};

// A bare name: a unit enum variant or a unit struct ("RecursiveUp").
struct Ident {
    std::string name;
};

// "None" when empty, "Some(v)" otherwise.
class Optional {
public:
    Optional();
    explicit Optional(Value v);
    Optional(const Optional& other);
    Optional(Optional&&) noexcept;
    Optional& operator=(const Optional& other);
    Optional& operator=(Optional&&) noexcept;
    ~Optional();

    bool has_value() const { return value_ != nullptr; }
    const Value* get() const { return value_.get(); }
    Value* get() { return value_.get(); }

private:
    std::unique_ptr<Value> value_;
};

// "[a, b]"
struct List {
    std::vector<Value> items;
};

// "{k: v}", entries in text order.
struct Map {
    std::vector<MapEntry> entries;
};

// "(a, b)" or "Name(a, b)"; the name is empty when none is written.
struct Tuple {
    std::string name;
    std::vector<Value> items;
};

// "(x: 1)" or "Name(x: 1)"; "Name()" reads as a struct without fields.
struct Struct {
    std::string name;
    std::vector<Field> fields;

    const Value* find(std::string_view field) const;
};

class Value {
public:
    using Data = std::variant<Unit, bool, std::int64_t, std::uint64_t, double, char32_t, std::string,
                              Optional, List, Map, Tuple, Struct, Ident>;

    Value() = default;
    // Defined below Field and MapEntry: moving the data needs their types whole.
    Value(Data d, Position p = {});

    Data data;
    Position position;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(data);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&data);
    }

    // "a string", "an integer", ... for error texts.
    std::string_view kind_name() const;
    Error error(std::string message) const { return {position, std::move(message)}; }
    // "expected <what>, found <kind>"
    Error mismatch(std::string_view what) const;

    std::expected<bool, Error> as_bool() const;
    std::expected<double, Error> as_float() const;  // integers convert
    std::expected<std::string_view, Error> as_string() const;
    std::expected<char32_t, Error> as_char() const;
    std::expected<std::span<const Value>, Error> as_list() const;

    // Range-checked: a value that does not fit T is an error.
    template <std::integral T>
    std::expected<T, Error> as_int() const {
        if (auto u = get_if<std::uint64_t>()) {
            if (std::in_range<T>(*u)) return static_cast<T>(*u);
            return std::unexpected(out_of_range(sizeof(T), std::is_signed_v<T>));
        }
        if (auto s = get_if<std::int64_t>()) {
            if (std::in_range<T>(*s)) return static_cast<T>(*s);
            return std::unexpected(out_of_range(sizeof(T), std::is_signed_v<T>));
        }
        return std::unexpected(mismatch("an integer"));
    }

    // Structural equality; positions are ignored.
    friend bool operator==(const Value& a, const Value& b);

private:
    Error out_of_range(std::size_t bytes, bool is_signed) const;
};

struct Field {
    std::string name;
    Value value;
    Position position;
};

struct MapEntry {
    Value key;
    Value value;
};

inline Value::Value(Data d, Position p) : data(std::move(d)), position(p) {}

bool operator==(const Optional& a, const Optional& b);
bool operator==(const List& a, const List& b);
bool operator==(const Map& a, const Map& b);
bool operator==(const Tuple& a, const Tuple& b);
bool operator==(const Struct& a, const Struct& b);
inline bool operator==(const Unit&, const Unit&) { return true; }
inline bool operator==(const Ident& a, const Ident& b) { return a.name == b.name; }

}  // namespace quarn::ron
