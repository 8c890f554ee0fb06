/*
 * Converts parsed RON values into scalars, records and enumeration variants, and backs the
 * templates of the header. A described type is read through Record::of, then by one find per
 * field; an enumeration goes through Variant::of, then unit, items or record according to the
 * shape it expects. Record, Variant and the returned spans point into the Value they came from, so
 * that Value must outlive them. Failures come back as an Error.
 */
#include "foundation/ron/codec.hpp"

#include <fmt/core.h>

#include <cmath>
#include <limits>

#include "foundation/ron/utf8.hpp"

namespace quarn::ron {

std::expected<Record, Error> Record::of(const Value& v, std::string_view name) {
    // With no fields to find, Record::read then keeps the defaults, while Record::get reports its
    // field as missing.
    if (v.is<Unit>()) return Record(v, {});
    const auto* s = v.get_if<Struct>();
    if (!s) {
        if (!name.empty()) return std::unexpected(v.mismatch(fmt::format("a `{}` record", name)));
        return std::unexpected(v.mismatch("a record"));
    }
    // The name is optional in the text: when `Foo` is expected, "(x: 1)" and "Foo(x: 1)" pass and
    // "Bar(x: 1)" fails.
    if (!s->name.empty() && s->name != name) {
        if (name.empty()) return std::unexpected(v.error(fmt::format("unexpected record name `{}`", s->name)));
        return std::unexpected(v.error(fmt::format("expected record `{}`, found `{}`", name, s->name)));
    }
    return Record(v, s->fields);
}

// A linear search; if a name occurs twice, the first one counts.
const Value* Record::find(std::string_view field) const {
    for (const auto& f : fields_)
        if (f.name == field) return &f.value;
    return nullptr;
}

Error Record::missing(std::string_view field) const {
    // An absent field has no value to blame, so the error is raised on the enclosing record.
    return value_->error(fmt::format("missing field `{}`", field));
}

// The name is what selects the variant, so a tuple or struct without one is refused. The stored
// name is a view into v.
std::expected<Variant, Error> Variant::of(const Value& v) {
    if (auto id = v.get_if<Ident>()) return Variant(v, id->name);
    if (auto t = v.get_if<Tuple>(); t && !t->name.empty()) return Variant(v, t->name);
    if (auto s = v.get_if<Struct>(); s && !s->name.empty()) return Variant(v, s->name);
    return std::unexpected(v.mismatch("an enumeration variant"));
}

std::expected<void, Error> Variant::unit() const {
    if (value_->is<Ident>()) return {};
    return std::unexpected(value_->error(fmt::format("variant `{}` takes no data", name_)));
}

// A bare name, or a struct without fields, leaves got empty: it passes for a count of 0 and
// otherwise reports "found 0".
std::expected<std::span<const Value>, Error> Variant::items(std::size_t count) const {
    std::span<const Value> got;
    if (auto t = value_->get_if<Tuple>()) {
        got = t->items;
    } else if (auto s = value_->get_if<Struct>(); s && !s->fields.empty()) {
        return std::unexpected(value_->error(fmt::format("variant `{}` takes {} unnamed values, not fields", name_, count)));
    }
    if (got.size() != count)
        return std::unexpected(
            value_->error(fmt::format("variant `{}` takes {} values, found {}", name_, count, got.size())));
    return got;
}

std::expected<Record, Error> Variant::record() const {
    // Built directly, not through Record::of, which would take the variant's name for a record
    // name and refuse it.
    if (auto s = value_->get_if<Struct>()) return Record(*value_, s->fields);
    if (value_->is<Ident>()) return Record(*value_, {});
    return std::unexpected(value_->error(fmt::format("variant `{}` takes named fields", name_)));
}

Error unknown_variant(const Value& v, std::string_view name, std::span<const std::string_view> known) {
    std::string list;
    // The separator is left out while the list is still empty, giving "`A`, `B`".
    for (auto k : known) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", k);
    return v.error(fmt::format("unknown variant `{}`, expected one of {}", name, list));
}

// An Ident is the one form that Variant::unit accepts when the value is read back.
Value unit_variant(std::string_view name) { return Value(Ident{std::string(name)}); }

Value tuple_variant(std::string_view name, std::vector<Value> items) {
    return Value(Tuple{std::string(name), std::move(items)});
}

Value struct_variant(std::string_view name, std::vector<Field> fields) {
    return Value(Struct{std::string(name), std::move(fields)});
}

std::expected<std::span<const Value>, Error> fixed_items(const Value& v, std::size_t count) {
    std::span<const Value> items;
    // A named tuple such as "Name(1, 2)" is an enumeration variant, not a plain array, and falls
    // through to the mismatch.
    if (auto t = v.get_if<Tuple>(); t && t->name.empty())
        items = t->items;
    else if (auto l = v.get_if<List>())
        items = l->items;
    else
        return std::unexpected(v.mismatch(fmt::format("a tuple of {} values", count)));
    if (items.size() != count)
        return std::unexpected(v.error(fmt::format("expected {} values, found {}", count, items.size())));
    return items;
}

// As in the readers below, out is assigned only after the conversion succeeded, so a refused value
// leaves it as it was.
std::expected<void, Error> Codec<bool>::read(const Value& v, bool& out) {
    auto b = v.as_bool();
    if (!b) return std::unexpected(std::move(b.error()));
    out = *b;
    return {};
}

std::expected<void, Error> Codec<char32_t>::read(const Value& v, char32_t& out) {
    auto c = v.as_char();
    if (!c) return std::unexpected(std::move(c.error()));
    out = *c;
    return {};
}

std::expected<void, Error> Codec<double>::read(const Value& v, double& out) {
    auto d = v.as_float();
    if (!d) return std::unexpected(std::move(d.error()));
    out = *d;
    return {};
}

std::expected<void, Error> Codec<float>::read(const Value& v, float& out) {
    auto d = v.as_float();
    if (!d) return std::unexpected(std::move(d.error()));
    // Only finite values are checked, so infinity and NaN pass through the cast. 1e39 is refused
    // because the largest float is about 3.4e38; a tiny value such as 1e-50 is accepted and
    // becomes 0.
    if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())
        return std::unexpected(v.error("float out of range for f32"));
    out = static_cast<float>(*d);
    return {};
}

std::expected<void, Error> Codec<std::string>::read(const Value& v, std::string& out) {
    auto s = v.as_string();
    if (!s) return std::unexpected(std::move(s.error()));
    // Copies the text, so the result no longer depends on v.
    out = std::string(*s);
    return {};
}

std::expected<void, Error> Codec<std::filesystem::path>::read(const Value& v, std::filesystem::path& out) {
    auto s = v.as_string();
    if (!s) return std::unexpected(std::move(s.error()));
    out = std::filesystem::path(std::string(*s));
    return {};
}

std::expected<Value, Error> Codec<std::filesystem::path>::write(const std::filesystem::path& p) {
    std::string s = p.string();
    // Checked before the Value is built, so a path with other bytes fails here and not later in
    // the text. The error carries no position, as nothing was parsed.
    if (!utf8::valid(s)) return std::unexpected(Error{{}, "path contains invalid UTF-8 characters"});
    return Value(std::move(s));
}

}  // namespace quarn::ron
