/*
 * Turns a Value tree into RON text by recursion. write() starts a Writer at indent 0 and depth 1;
 * value() checks the nesting and picks the item() overload for the held alternative, which appends
 * to `out` and calls value() again for its children. A false return means an error has been
 * stored, and it is passed straight up, so write() never hands out a half-built text. Strings and
 * chars share one escaping routine, which quote() also offers to outside callers.
 */
#include "foundation/ron/writer.hpp"

#include <fmt/core.h>

#include <cmath>
#include <optional>
#include <unordered_set>

#include "foundation/ron/reader.hpp"
#include "foundation/ron/utf8.hpp"

namespace quarn::ron {
namespace {

// Both ends are inclusive, so a single character has lo equal to hi.
struct Range {
    char32_t lo, hi;
};

// Characters written as \u{...}: controls, format characters, separators
// other than the plain space, private use and non-characters.
constexpr Range kNotPrintable[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},
    {0x2066, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

// Characters that extend the one before them (combining marks of the common
// scripts, variation selectors, emoji modifiers).
constexpr Range kExtending[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A},   {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0962, 0x0963},   {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x20D0, 0x20F0}, {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},   {0xFF9E, 0xFF9F}, {0x1F3FB, 0x1F3FF}, {0xE0100, 0xE01EF},
};

template <std::size_t N>
bool in(const Range (&table)[N], char32_t c) {
    for (const auto& r : table)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

void append_escaped(std::string& out, char32_t c) {
    switch (c) {
        case '\\': out += "\\\\"; return;
        case '"': out += "\\\""; return;
        case '\'': out += "\\'"; return;
        case '\t': out += "\\t"; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case 0: out += "\\0"; return;
        default: break;
    }
    if (in(kNotPrintable, c) || in(kExtending, c))
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else
        utf8::append(out, c);
}

// ASCII only: `x1` and `_a` pass; the empty string, `1x` and `a-b` do not.
bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    const auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!start(s[0])) return false;
    for (char c : s)
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// Names that the reader takes for something else when they stand alone.
bool is_keyword(std::string_view s) {
    return s == "true" || s == "false" || s == "None" || s == "Some" || s == "inf" || s == "NaN";
}

// Levels are counted as the reader counts them: every bracket pair and Some.
bool opens_level(const Value& v) {
    // Some takes a level and None does not; scalars and bare names take none either.
    if (auto o = v.get_if<Optional>()) return o->has_value();
    return v.is<Unit>() || v.is<List>() || v.is<Map>() || v.is<Tuple>() || v.is<Struct>();
}

class Writer {
public:
    std::string out;
    std::optional<Error> err;

    // depth is the level v would occupy, counted from 1. A bracket at kMaxDepth is still written,
    // and so is a scalar inside it, although that scalar arrives with depth kMaxDepth + 1.
    bool value(const Value& v, int indent, int depth) {
        if (opens_level(v) && depth > kMaxDepth) return fail(v, fmt::format("nesting deeper than {} levels", kMaxDepth));
        // Both v and its held data are passed on, since only v has the position an error needs.
        return std::visit([&](const auto& x) { return item(v, x, indent, depth); }, v.data);
    }

private:
    // Returns false so that callers can fail in one statement; an error already stored is kept.
    bool fail(const Value& v, std::string message) {
        if (!err) err = v.error(std::move(message));
        return false;
    }

    void newline(int indent) {
        out += "\r\n";
        out.append(std::size_t(indent) * 4, ' ');
    }

    // Tuples and structs may go unnamed, so they pass allow_empty; an Ident is nothing but its
    // name and may not be empty.
    bool name(const Value& v, std::string_view n, bool allow_empty) {
        if (n.empty() && allow_empty) return true;
        if (!is_identifier(n) || is_keyword(n)) return fail(v, fmt::format("`{}` cannot be written as a name", n));
        out += n;
        return true;
    }

    bool item(const Value&, const Unit&, int, int) {
        out += "()";
        return true;
    }
    bool item(const Value&, bool b, int, int) {
        out += b ? "true" : "false";
        return true;
    }
    bool item(const Value&, std::int64_t i, int, int) {
        out += fmt::format("{}", i);
        return true;
    }
    bool item(const Value&, std::uint64_t u, int, int) {
        out += fmt::format("{}", u);
        return true;
    }
    bool item(const Value&, double d, int, int) {
        if (std::isnan(d)) {
            out += "NaN";
        } else if (std::isinf(d)) {
            out += d < 0 ? "-inf" : "inf";
        } else {
            // Shortest text that reads back to the same double, kept a float.
            std::string t = fmt::format("{}", d);
            // Digits alone would read as an integer, so 3 becomes 3.0; 1e+20 already shows that it
            // is a float.
            if (t.find_first_of(".e") == std::string::npos) t += ".0";
            out += t;
        }
        return true;
    }
    bool item(const Value& v, char32_t c, int, int) {
        // Surrogates such as 0xD800 and values above 0x10FFFF are not scalar values and must be
        // stopped before append_escaped().
        if (!utf8::is_scalar(c)) return fail(v, "char is not a Unicode scalar value");
        out += '\'';
        append_escaped(out, c);
        out += '\'';
        return true;
    }
    bool item(const Value& v, const std::string& s, int, int) {
        // This check has to come first, because quote() replaces bad bytes instead of failing.
        if (!utf8::valid(s)) return fail(v, "string contains invalid UTF-8 characters");
        out += quote(s);
        return true;
    }
    bool item(const Value&, const Optional& o, int indent, int depth) {
        if (!o.has_value()) {
            out += "None";
            return true;
        }
        out += "Some(";
        // Some adds a level but no indent: Some([1]) at indent 0 puts the 1 four spaces in and the
        // closing brackets back at column one.
        if (!value(*o.get(), indent, depth + 1)) return false;
        out += ')';
        return true;
    }
    bool item(const Value&, const List& l, int indent, int depth) {
        // Without this early return an empty list would be spread over two lines.
        if (l.items.empty()) {
            out += "[]";
            return true;
        }
        out += '[';
        for (const auto& x : l.items) {
            newline(indent + 1);
            if (!value(x, indent + 1, depth + 1)) return false;
            out += ',';
        }
        newline(indent);
        out += ']';
        return true;
    }
    bool item(const Value&, const Map& m, int indent, int depth) {
        if (m.entries.empty()) {
            out += "{}";
            return true;
        }
        out += '{';
        for (const auto& e : m.entries) {
            newline(indent + 1);
            if (!value(e.key, indent + 1, depth + 1)) return false;
            out += ": ";
            if (!value(e.value, indent + 1, depth + 1)) return false;
            out += ',';
        }
        newline(indent);
        out += '}';
        return true;
    }
    bool item(const Value& v, const Tuple& t, int indent, int depth) {
        if (!name(v, t.name, true)) return false;
        out += '(';
        // Items share the line and the tuple's own indent; a list inside still breaks its lines,
        // measured from that indent.
        for (std::size_t i = 0; i < t.items.size(); ++i) {
            if (i) out += ", ";
            if (!value(t.items[i], indent, depth + 1)) return false;
        }
        out += ')';
        return true;
    }
    bool item(const Value& v, const Struct& s, int indent, int depth) {
        if (!name(v, s.name, true)) return false;
        if (s.fields.empty()) {
            out += "()";
            return true;
        }
        out += '(';
        // The views point into s.fields, which stays unchanged while the set lives.
        std::unordered_set<std::string_view> seen;
        for (const auto& f : s.fields) {
            newline(indent + 1);
            // Keywords are accepted here, unlike in name(): a field name is followed by a colon
            // and does not stand alone.
            if (!is_identifier(f.name)) return fail(v, fmt::format("`{}` cannot be written as a field name", f.name));
            if (!seen.insert(f.name).second) return fail(v, fmt::format("duplicate field `{}`", f.name));
            out += f.name;
            out += ": ";
            if (!value(f.value, indent + 1, depth + 1)) return false;
            out += ',';
        }
        newline(indent);
        out += ')';
        return true;
    }
    bool item(const Value& v, const Ident& id, int, int) { return name(v, id.name, false); }
};

}  // namespace

std::string quote(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        // Only the failing branch steps i, so the loop depends on decode() moving i past each
        // character it returns.
        if (auto c = utf8::decode(text, i)) {
            append_escaped(out, *c);
        } else {
            // Not reached through write(), which checks first; keep the text
            // readable anyway.
            append_escaped(out, 0xFFFD);
            ++i;
        }
    }
    out += '"';
    return out;
}

std::expected<std::string, Error> write(const Value& value) {
    Writer w;
    // value() returns false only after fail() has filled err, so the dereference holds.
    if (!w.value(value, 0, 1)) return std::unexpected(std::move(*w.err));
    return std::move(w.out);
}

}  // namespace quarn::ron
