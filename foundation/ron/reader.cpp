/*
 * Turns RON text into a tree of values with a recursive-descent parser that works on one string
 * view. The input is checked as UTF-8 first, so later steps can decode characters without handling
 * bad bytes. Then come the attributes, one value and the end of the text. value() picks a rule
 * from the next character or two, and the bracket rules call it again for their contents. The
 * rules share a cursor, a position, a nesting depth and one error slot; a rule that returns false
 * has filled that slot, so callers just pass the false upward.
 */
#include "foundation/ron/reader.hpp"

#include <fmt/core.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>

#include "foundation/ron/utf8.hpp"

namespace quarn::ron {
namespace {

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns 99 for a non-digit, which is above every radix and above 15, so one comparison rejects
// both foreign characters and digits too large for the base. The NUL that peek() gives at the end
// of input is rejected the same way.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// One parser serves one text: run() starts from the initial cursor and error slot and moves the
// error out. The text is only viewed, so it must outlive the parser.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    std::expected<Document, Error> run() {
        if (auto bad = utf8::first_invalid(s_)) {
            while (i_ < *bad) bump();
            return std::unexpected(Error{pos_, "invalid UTF-8"});
        }
        Document doc;
        // The chain stops at the first step that fails, so the leftover-text check runs only after
        // a complete value. For "1 2" the value is 1 and the error points at the 2.
        if (skip_ws() && attributes(doc.extensions) && skip_ws() && value(doc.value) && skip_ws()) {
            if (!eof()) fail("unexpected text after the value");
        }
        if (err_) return std::unexpected(std::move(*err_));
        return doc;
    }

private:
    // A point to rewind to. Offset and position must be saved and restored together, or later
    // errors would name the wrong place.
    struct State {
        std::size_t i;
        Position pos;
    };

    // Counts one level of nesting for as long as it lives.
    struct Nest {
        Parser& p;
        bool ok;
        // The depth goes up even when the limit is exceeded, which matches the unconditional
        // decrement in the destructor. With a limit of 128, the 129th open level fails, and this
        // bounds the recursion on the call stack.
        explicit Nest(Parser& parser) : p(parser), ok(++p.depth_ <= kMaxDepth) {
            if (!ok) p.fail(fmt::format("nesting deeper than {} levels", kMaxDepth));
        }
        ~Nest() { --p.depth_; }
    };

    std::string_view s_;
    std::size_t i_ = 0;
    Position pos_{1, 1};
    int depth_ = 0;
    // Holds the first error; it is empty as long as parsing succeeds.
    std::optional<Error> err_;

    bool eof() const { return i_ >= s_.size(); }
    // Gives NUL past the end, but a real NUL byte in the text looks the same, so code that must
    // tell them apart also asks eof().
    char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    bool at(std::string_view t) const { return s_.substr(i_, t.size()) == t; }

    // Every forward move goes through here so that the position keeps up with the offset. Needs at
    // least one byte left. Bytes of the form 10xxxxxx continue a character and add no column, so a
    // two-byte "é" counts as one.
    void bump() {
        const char c = s_[i_++];
        if (c == '\n') {
            ++pos_.line;
            pos_.column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++pos_.column;
        }
    }

    bool fail(std::string message) { return fail_at(pos_, std::move(message)); }
    // Keeps the earliest error, since later ones tend to follow from it. Returning false lets a
    // rule write "return fail(...)".
    bool fail_at(Position p, std::string message) {
        if (!err_) err_ = Error{p, std::move(message)};
        return false;
    }

    // What stands at the current position, for error texts.
    std::string here() const {
        if (eof()) return "end of input";
        std::size_t j = i_;
        // Decoding moves j past the whole character, so a multi-byte one is quoted intact instead
        // of cut after its first byte.
        utf8::decode(s_, j);
        return fmt::format("`{}`", s_.substr(i_, j - i_));
    }
    bool unexpected() {
        if (eof()) return fail("unexpected end of input");
        return fail(fmt::format("unexpected {}", here()));
    }
    bool expect(char c) {
        if (peek() == c && !eof()) {
            bump();
            return true;
        }
        return fail(fmt::format("expected `{}`, found {}", c, here()));
    }

    // Succeeds also when there is nothing to skip; the one failure is an unterminated block
    // comment, reported where the comment opens. That is why callers chain it with the &&
    // operator.
    bool skip_ws() {
        while (!eof()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                bump();
            } else if (at("//")) {
                while (!eof() && peek() != '\n') bump();
            } else if (at("/*")) {
                const Position start = pos_;
                std::size_t open = 0;
                do {
                    if (eof()) return fail_at(start, "unterminated block comment");
                    if (at("/*")) {
                        bump(), bump(), ++open;
                    } else if (at("*/")) {
                        bump(), bump(), --open;
                    } else {
                        bump();
                    }
                } while (open > 0);
            } else {
                break;
            }
        }
        return true;
    }

    // Consumes the longest run of identifier characters and may return an empty view. It does not
    // check the first character, so callers that care test is_ident_start() beforehand or look at
    // the result. The view points into the input text.
    std::string_view ident() {
        const std::size_t start = i_;
        while (!eof() && is_ident_char(peek())) bump();
        return s_.substr(start, i_ - start);
    }

    // Reads zero or more attribute groups, for instance "#![enable(implicit_some,
    // unwrap_newtypes)]", and merges their flags. The flags are only recorded: they do not change
    // how the value after them is parsed.
    bool attributes(Extensions& ext) {
        while (peek() == '#') {
            bump();
            if (!(skip_ws() && expect('!') && skip_ws() && expect('[') && skip_ws())) return false;
            const Position name_pos = pos_;
            if (ident() != "enable") return fail_at(name_pos, "expected attribute `enable`");
            if (!(skip_ws() && expect('(') && skip_ws())) return false;
            // At the end of input ident() yields an empty name, which fails below, so the loop
            // cannot spin. An empty list and a trailing comma both pass.
            while (peek() != ')') {
                const Position p = pos_;
                const std::string_view name = ident();
                if (name == "implicit_some") {
                    ext.implicit_some = true;
                } else if (name == "unwrap_newtypes") {
                    ext.unwrap_newtypes = true;
                } else if (name == "unwrap_variant_newtypes") {
                    ext.unwrap_variant_newtypes = true;
                } else if (name.empty()) {
                    return unexpected();
                } else {
                    return fail_at(p, fmt::format("unknown extension `{}`", name));
                }
                if (!skip_ws()) return false;
                if (peek() == ',') {
                    bump();
                    if (!skip_ws()) return false;
                } else if (peek() != ')') {
                    return fail(fmt::format("expected `,` or `)`, found {}", here()));
                }
            }
            bump();
            if (!(skip_ws() && expect(']') && skip_ws())) return false;
        }
        return true;
    }

    // Expects whitespace to be skipped already, so the recorded position is the value's first
    // character. On failure the output may be left partly set.
    bool value(Value& out) {
        out.position = pos_;
        const char c = peek();
        if (eof()) return fail("unexpected end of input");
        switch (c) {
            case '(': return paren({}, out);
            case '[': return list(out);
            case '{': return map(out);
            case '"': return string(out);
            case '\'': return character(out);
            default: break;
        }
        // Must come before the identifier test, because "r" also starts a plain name: r"x" and
        // r#"x"# are raw strings, while "red" is an identifier.
        if (c == 'r' && (peek(1) == '"' || peek(1) == '#')) return raw_string(out);
        if (is_digit(c) || c == '+' || c == '-' || c == '.') return number(out);
        if (is_ident_start(c)) return named(out);
        return unexpected();
    }

    // A comma-separated run up to `close`, trailing comma allowed.
    template <class Item>
    bool sequence(char close, Item item) {
        bump();  // the opening bracket
        for (;;) {
            if (!skip_ws()) return false;
            if (peek() == close && !eof()) {
                bump();
                return true;
            }
            if (!item() || !skip_ws()) return false;
            if (peek() == ',') {
                bump();
            } else if (peek() == close && !eof()) {
                bump();
                return true;
            } else {
                return fail(fmt::format("expected `,` or `{}`, found {}", close, here()));
            }
        }
    }

    bool list(Value& out) {
        Nest nest(*this);
        if (!nest.ok) return false;
        List l;
        // The element is parsed in place. Nested values build their own containers, so this list
        // does not grow while the reference into it is in use.
        if (!sequence(']', [&] { return value(l.items.emplace_back()); })) return false;
        out.data = std::move(l);
        return true;
    }

    // Keys may be any value, not just strings. Entries stay in text order and repeated keys are
    // all kept, since nothing here compares them.
    bool map(Value& out) {
        Nest nest(*this);
        if (!nest.ok) return false;
        Map m;
        auto entry = [&] {
            MapEntry& e = m.entries.emplace_back();
            return value(e.key) && skip_ws() && expect(':') && skip_ws() && value(e.value);
        };
        if (!sequence('}', entry)) return false;
        out.data = std::move(m);
        return true;
    }

    // True when an identifier followed by ":" comes next, so "(" opens a struct.
    bool field_ahead() {
        if (!is_ident_start(peek()) || (peek() == 'r' && (peek(1) == '"' || peek(1) == '#'))) return false;
        const State saved{i_, pos_};
        const bool had_error = err_.has_value();
        ident();
        const bool found = skip_ws() && peek() == ':';
        i_ = saved.i, pos_ = saved.pos;
        // An unterminated comment met during the look-ahead is forgotten here, as the real parse
        // goes over the same text and reports it again.
        if (!had_error) err_.reset();
        return found;
    }

    // Handles everything that opens with "(", with an empty name when none came before it. "()"
    // becomes a unit, "A()" a struct without fields, "A(x: 1)" a struct and "A(1)" a named tuple.
    bool paren(std::string_view name, Value& out) {
        Nest nest(*this);
        if (!nest.ok) return false;
        const State open{i_, pos_};
        bump();
        if (!skip_ws()) return false;
        if (peek() == ')' && !eof()) {
            bump();
            if (name.empty())
                out.data = Unit{};
            else
                out.data = Struct{std::string(name), {}};
            return true;
        }
        const bool is_struct = field_ahead();
        // Goes back to the bracket because sequence() consumes the opening bracket itself.
        i_ = open.i, pos_ = open.pos;
        if (is_struct) {
            Struct st{std::string(name), {}};
            // The views point into the input text, not into the stored fields, so they stay valid
            // while the field vector grows.
            std::unordered_set<std::string_view> seen;
            auto field = [&] {
                const Position p = pos_;
                if (!is_ident_start(peek())) return fail(fmt::format("expected a field name, found {}", here()));
                const std::string_view fname = ident();
                if (!seen.insert(fname).second) return fail_at(p, fmt::format("duplicate field `{}`", fname));
                Field& f = st.fields.emplace_back();
                f.name = std::string(fname);
                f.position = p;
                return skip_ws() && expect(':') && skip_ws() && value(f.value);
            };
            if (!sequence(')', field)) return false;
            out.data = std::move(st);
        } else {
            Tuple t{std::string(name), {}};
            if (!sequence(')', [&] { return value(t.items.emplace_back()); })) return false;
            out.data = std::move(t);
        }
        return true;
    }

    // Reserved words are tested before the general case, so "None" or "true" never turns into an
    // Ident. Any other name is a struct or tuple if "(" follows, even after whitespace or a
    // comment, and a bare identifier otherwise.
    bool named(Value& out) {
        const std::string_view name = ident();
        if (name == "true" || name == "false") {
            out.data = name == "true";
            return true;
        }
        if (name == "inf" || name == "NaN") {
            out.data = name == "inf" ? std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        if (name == "None") {
            out.data = Optional{};
            return true;
        }
        if (name == "Some") {
            // Some does not go through paren(), so it counts its own level; otherwise a long chain
            // of "Some(Some(" would recurse without a limit.
            Nest nest(*this);
            if (!nest.ok || !skip_ws() || !expect('(') || !skip_ws()) return false;
            Value inner;
            if (!value(inner) || !skip_ws()) return false;
            // One trailing comma is allowed, but a second value is not: "Some(1,)" passes and
            // "Some(1, 2)" fails at the 2.
            if (peek() == ',') {
                bump();
                if (!skip_ws()) return false;
            }
            if (!expect(')')) return false;
            out.data = Optional(std::move(inner));
            return true;
        }
        if (!skip_ws()) return false;
        if (peek() == '(' && !eof()) return paren(name, out);
        out.data = Ident{std::string(name)};
        return true;
    }

    // The sign is taken off first and applied at the end, because std::from_chars rejects a
    // leading plus and the digits are collected as an unsigned magnitude. Signed "inf" and "NaN"
    // are handled here; the unsigned words go through named().
    bool number(Value& out) {
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            bump();
        }
        if (is_ident_start(peek())) {
            const Position p = pos_;
            const std::string_view word = ident();
            if (word == "inf") {
                out.data = negative ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
                return true;
            }
            if (word == "NaN") {
                out.data = std::numeric_limits<double>::quiet_NaN();
                return true;
            }
            return fail_at(p, "expected a number");
        }
        int radix = 10;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
            radix = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
            bump(), bump();
        }
        if (radix != 10) {
            std::uint64_t mag = 0;
            bool any = false;
            const Position p = pos_;
            while (!eof() && (peek() == '_' || is_ident_char(peek()))) {
                const char c = peek();
                if (c != '_') {
                    const int d = digit_value(c);
                    if (d >= radix) return fail(fmt::format("invalid digit `{}` in a base {} number", c, radix));
                    // Tests before multiplying, so the magnitude cannot wrap. In base 16 with
                    // fifteen F digits read, the limit for another F equals the magnitude and
                    // passes; after sixteen, one more digit fails.
                    if (mag > (UINT64_MAX - std::uint64_t(d)) / std::uint64_t(radix))
                        return fail_at(p, "integer out of range");
                    mag = mag * std::uint64_t(radix) + std::uint64_t(d);
                    any = true;
                }
                bump();
            }
            // Separators alone do not make a number, so "0x_" ends here.
            if (!any) return fail("expected digits");
            return integer(out, negative, mag, p);
        }
        // Decimal: collect the digits without separators, then convert.
        std::string digits;
        bool is_float = false;
        const Position p = pos_;
        // Appends one run of digits without its underscores. The run must begin with a digit, so
        // "_1" is refused, while "1_000" gives "1000".
        auto run = [&] {
            const std::size_t before = digits.size();
            if (!is_digit(peek())) return false;
            while (!eof() && (is_digit(peek()) || peek() == '_')) {
                if (peek() != '_') digits += peek();
                bump();
            }
            return digits.size() > before;
        };
        const bool whole = run();
        // Digits may be absent on one side of the point but not on both: "1." and ".5" pass, "."
        // fails. With two points after a whole number, as in "1..", the number ends before them.
        if (peek() == '.' && !(whole && peek(1) == '.')) {
            is_float = true;
            digits += '.';
            bump();
            if (!run() && !whole) return fail_at(p, "expected digits");
        } else if (!whole) {
            return fail_at(p, "expected a number");
        }
        if (peek() == 'e' || peek() == 'E') {
            is_float = true;
            digits += 'e';
            bump();
            if (peek() == '+' || peek() == '-') {
                digits += peek();
                bump();
            }
            if (!run()) return fail("expected exponent digits");
        }
        // Stops a number from running into a name, so "12abc" is one error and not a 12 followed
        // by stray text.
        if (is_ident_char(peek())) return fail(fmt::format("unexpected {} after a number", here()));
        if (is_float) {
            double d = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
            if (r.ec == std::errc::result_out_of_range) return fail_at(p, "float out of range");
            if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) return fail_at(p, "invalid float");
            // Negating afterwards keeps the sign of zero, so "-0.0" gives negative zero.
            out.data = negative ? -d : d;
            return true;
        }
        std::uint64_t mag = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
        if (r.ec != std::errc{}) return fail_at(p, "integer out of range");
        return integer(out, negative, mag, p);
    }

    // The sign decides the stored type: "5" and "+5" become unsigned 64-bit, "-5" becomes signed.
    bool integer(Value& out, bool negative, std::uint64_t mag, Position p) {
        if (!negative) {
            out.data = mag;
        } else if (mag == 0) {
            out.data = std::int64_t{0};
        } else if (mag - 1 <= std::uint64_t(INT64_MAX)) {
            // Subtracting 1 before the cast lets the lowest value through without overflow. For a
            // magnitude of 9223372036854775808 the cast sees 9223372036854775807, which is negated
            // and lowered by 1 to INT64_MIN.
            out.data = -static_cast<std::int64_t>(mag - 1) - 1;
        } else {
            return fail_at(p, "integer out of range");
        }
        if (is_ident_char(peek())) return fail(fmt::format("unexpected {} after a number", here()));
        return true;
    }

    // After a backslash; appends the escaped scalar.
    bool escape(std::string& out) {
        const Position p = pos_;
        bump();  // the backslash
        if (eof()) return fail("unexpected end of input");
        const char c = peek();
        bump();
        switch (c) {
            case '\\': out += '\\'; return true;
            case '"': out += '"'; return true;
            case '\'': out += '\''; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case '0': out += '\0'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'x': {
                const int hi = digit_value(peek()), lo = digit_value(peek(1));
                if (hi > 15 || lo > 15) return fail_at(p, "invalid \\x escape");
                bump(), bump();
                // Values up to 0x7F are single bytes in UTF-8, so the result stays well-formed;
                // "\x41" gives 4 * 16 + 1 = 65, the letter A.
                if (hi > 7) return fail_at(p, "\\x escape above 0x7F");
                out += static_cast<char>(hi * 16 + lo);
                return true;
            }
            case 'u': {
                char32_t code = 0;
                if (peek() == '{') {
                    bump();
                    int n = 0;
                    while (peek() != '}') {
                        const int d = digit_value(peek());
                        // Six hex digits are at most 24 bits, so the code cannot overflow before
                        // the scalar check. At the end of input digit_value() returns 99, which
                        // also ends the loop.
                        if (d > 15 || ++n > 6) return fail_at(p, "invalid \\u escape");
                        code = code * 16 + char32_t(d);
                        bump();
                    }
                    bump();
                    if (n == 0) return fail_at(p, "invalid \\u escape");
                } else {
                    for (int n = 0; n < 4; ++n) {
                        const int d = digit_value(peek());
                        if (d > 15) return fail_at(p, "invalid \\u escape");
                        code = code * 16 + char32_t(d);
                        bump();
                    }
                }
                // Surrogates are refused one at a time, so a character above U+FFFF needs the
                // braced form and cannot be spelled as a pair of four-digit escapes.
                if (!utf8::is_scalar(code)) return fail_at(p, "\\u escape is not a Unicode scalar value");
                utf8::append(out, code);
                return true;
            }
            default: return fail_at(p, "invalid escape");
        }
    }

    // Copies byte by byte, which is enough for multi-byte characters because none of their bytes
    // can equal a quote or a backslash. Line breaks are kept as they stand.
    bool string(Value& out) {
        const Position start = pos_;
        bump();
        std::string text;
        for (;;) {
            if (eof()) return fail_at(start, "unterminated string");
            const char c = peek();
            if (c == '"') break;
            if (c == '\\') {
                if (!escape(text)) return false;
            } else {
                text += c;
                bump();
            }
        }
        bump();
        out.data = std::move(text);
        return true;
    }

    bool raw_string(Value& out) {
        const Position start = pos_;
        bump();  // r
        std::size_t hashes = 0;
        while (peek() == '#') bump(), ++hashes;
        if (!expect('"')) return false;
        // The closing mark repeats the number of hashes from the opening, so r#"a"b"# holds a"b.
        // Backslashes have no special meaning in between.
        const std::string closing = "\"" + std::string(hashes, '#');
        const std::size_t end = s_.find(closing, i_);
        if (end == std::string_view::npos) return fail_at(start, "unterminated raw string");
        std::string text(s_.substr(i_, end - i_));
        while (i_ < end + closing.size()) bump();
        out.data = std::move(text);
        return true;
    }

    bool character(Value& out) {
        const Position start = pos_;
        bump();
        char32_t c;
        if (peek() == '\\') {
            std::string one;
            if (!escape(one)) return false;
            std::size_t k = 0;
            // A successful escape() appends exactly one encoded scalar, so the decode has a result
            // to dereference.
            c = *utf8::decode(one, k);
        } else if (eof() || peek() == '\'') {
            return fail_at(start, "empty or unterminated char");
        } else {
            std::size_t j = i_;
            c = *utf8::decode(s_, j);  // the input was validated up front
            while (i_ < j) bump();
        }
        if (peek() != '\'' || eof()) return fail_at(start, "expected `'` to end the char");
        bump();
        out.data = c;
        return true;
    }
};

}  // namespace

std::expected<Document, Error> parse_document(std::string_view text) { return Parser(text).run(); }

// Drops the extension flags; callers that need them use parse_document().
std::expected<Value, Error> parse(std::string_view text) {
    auto doc = parse_document(text);
    if (!doc) return std::unexpected(std::move(doc.error()));
    return std::move(doc->value);
}

}  // namespace quarn::ron
