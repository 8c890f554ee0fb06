/*
 * Answers questions about an object by running its describe function against small Describer
 * subclasses, each reacting to the reported fields in its own way. The functions at the end of
 * each section build one such describer, call describe once, and read the result out of it.
 * Walking and inheriting work on all reported fields, while get, set and field_ptr share a base
 * that picks one field by name. Field access goes through the ops table that comes with each field
 * or property, so nothing here needs the static type.
 */
#include "foundation/reflect/describe.hpp"

#include <algorithm>
#include <cctype>

#include "foundation/reflect/reflect.hpp"
#include "foundation/reflect/walk.hpp"

namespace quarn {
namespace {

char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// An explicit key wins. Otherwise underscores are dropped and the letter after each is raised:
// max_speed gives MaxSpeed.
std::string FieldMeta::tree_key() const {
    if (!key.empty()) return std::string(key);
    std::string out;
    out.reserve(name.size());
    bool start = true;
    for (char c : name) {
        if (c == '_') {
            start = true;
            continue;
        }
        out += start ? upper(c) : c;
        start = false;
    }
    return out;
}

std::string FieldMeta::display_name() const {
    if (!display.empty()) return std::string(display);
    std::string out;
    bool start = true;
    char prev = 0;
    for (char c : name) {
        if (c == '_') {
            start = true;
            prev = 0;
            continue;
        }
        // A change between digit and non-digit also starts a word, so uv2scale becomes "Uv 2
        // Scale". prev is 0 at the start and after an underscore, where a word starts anyway.
        if (prev && is_digit(prev) != is_digit(c)) start = true;
        if (start && !out.empty()) out += ' ';
        out += start ? upper(c) : c;
        start = false;
        prev = c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Walks

namespace walk_detail {
namespace {

class WalkDescriber final : public Describer {
public:
    explicit WalkDescriber(FieldWalker& w) : w_(w) {}

protected:
    void on_field(const FieldMeta&, const FieldRef& ref) override { ref.ops->walk(ref.ptr, w_); }

private:
    FieldWalker& w_;
};

class CollectDescriber final : public Describer {
public:
    std::vector<FieldRef> fields;

protected:
    void on_field(const FieldMeta&, const FieldRef& ref) override { fields.push_back(ref); }
};

}  // namespace

void walk_described(void* obj, DescribeFn describe, FieldWalker& w) {
    WalkDescriber d(w);
    describe(obj, d);
}

// Pairs the fields of child and parent by position, so both must report them in the same order.
// Fields beyond the shorter list are left alone: with three in the child and two in the parent,
// the third is not touched.
void inherit_described(void* child, const void* parent, DescribeFn describe, const InheritContext& ctx) {
    CollectDescriber c, p;
    describe(child, c);
    // describe takes a mutable pointer; the parent's fields are then used only as the source
    // argument of inherit.
    describe(const_cast<void*>(parent), p);
    const std::size_t n = std::min(c.fields.size(), p.fields.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Objects of different dynamic types may list different fields.
        if (c.fields[i].ops != p.fields[i].ops) continue;
        c.fields[i].ops->inherit(c.fields[i].ptr, p.fields[i].ptr, ctx);
    }
}

}  // namespace walk_detail

// ---------------------------------------------------------------------------
// Reflection

namespace reflect_detail {
namespace {

class TypeDescriber final : public Describer {
public:
    TypeMeta type;

protected:
    void on_type(const TypeMeta& t) override {
        // The first type reported is kept and later ones are ignored. If none is reported, type
        // stays as default-constructed.
        if (!seen_) type = t;
        seen_ = true;
    }
    void on_field(const FieldMeta&, const FieldRef&) override {}

private:
    bool seen_ = false;
};

class ListDescriber final : public Describer {
public:
    struct Item {
        FieldInfo info;
        int rank;
    };
    std::vector<Item> items;

protected:
    void on_field(const FieldMeta& m, const FieldRef& ref) override { add(m, ref.ops->value_type); }
    void on_property(const FieldMeta& m, const PropertyRef& ref) override { add(m, ref.ops->value_type); }

private:
    void add(const FieldMeta& m, const std::type_info* type) {
        // Counted before the hidden test, so a hidden field still uses up a position. The position
        // is the rank of a field that sets none: with a, hidden b, c, and d of rank 1, the ranks
        // are 0, 2 and 1, and the list reads a, d, c.
        const int index = index_++;
        if (m.hidden) return;
        FieldInfo f;
        f.name = std::string(m.name);
        f.display_name = m.display_name();
        f.doc = std::string(m.doc);
        f.read_only = m.read_only;
        f.min = m.min;
        f.max = m.max;
        f.step = m.step;
        f.value_type = type;
        items.push_back({std::move(f), m.rank.value_or(index)});
    }
    int index_ = 0;
};

// Finds one reflected field by name and acts on it.
class NamedDescriber : public Describer {
public:
    explicit NamedDescriber(std::string_view name) : name_(name) {}
    bool found() const { return found_; }

protected:
    // Called at most once, for the first visible match. Exactly one of field and property is
    // non-null.
    virtual void act(const FieldMeta& m, const FieldRef* field, const PropertyRef* property) = 0;

    void on_field(const FieldMeta& m, const FieldRef& ref) override {
        if (match(m)) act(m, &ref, nullptr);
    }
    void on_property(const FieldMeta& m, const PropertyRef& ref) override {
        if (match(m)) act(m, nullptr, &ref);
    }

private:
    bool match(const FieldMeta& m) {
        // A hidden field is treated as absent, so set reports NoSuchField for it.
        if (found_ || m.hidden || m.name != name_) return false;
        found_ = true;
        return true;
    }
    std::string_view name_;
    bool found_ = false;
};

class GetDescriber final : public NamedDescriber {
public:
    using NamedDescriber::NamedDescriber;
    std::optional<std::any> value;

protected:
    void act(const FieldMeta&, const FieldRef* f, const PropertyRef* p) override {
        std::any out;
        // A field may have no get; its value then stays empty, and the caller sees the same
        // nullopt as for an unknown name. A property's get is called without that test.
        bool ok = f ? (f->ops->get && f->ops->get(f->ptr, out)) : p->ops->get(p->ctx, out);
        if (ok) value = std::move(out);
    }
};

class SetDescriber final : public NamedDescriber {
public:
    SetDescriber(std::string_view name, std::any value) : NamedDescriber(name), name_(name), value_(std::move(value)) {}

    // Call once, after describe has run: it moves the stored values out. Success gives the old
    // value, and failure hands the refused value back inside the error.
    std::expected<std::any, SetFieldError> result() {
        if (!found()) error_ = SetFieldErrorKind::NoSuchField;
        if (error_) return std::unexpected(SetFieldError{*error_, std::string(name_), std::move(value_)});
        return std::move(old_);
    }

protected:
    void act(const FieldMeta& m, const FieldRef* f, const PropertyRef* p) override {
        if (m.read_only) {
            error_ = SetFieldErrorKind::ReadOnly;
            return;
        }
        bool ok;
        if (f) {
            // The old value must be read before the write below replaces it. Without a get it
            // stays an empty any, and the set still goes ahead.
            if (f->ops->get) f->ops->get(f->ptr, old_);
            // A field's own setter takes the place of the plain store. Either way, false is
            // reported as WrongType.
            ok = f->setter ? f->setter.call(f->setter.fn, value_) : f->ops->set(f->ptr, value_);
        } else {
            p->ops->get(p->ctx, old_);
            ok = p->ops->set(p->ctx, value_);
        }
        if (!ok) {
            old_.reset();
            error_ = SetFieldErrorKind::WrongType;
        }
    }

private:
    std::string_view name_;
    std::any value_;
    std::any old_;
    std::optional<SetFieldErrorKind> error_;
};

class PtrDescriber final : public NamedDescriber {
public:
    PtrDescriber(std::string_view name, const std::type_info& type) : NamedDescriber(name), type_(type) {}
    void* ptr = nullptr;

protected:
    void act(const FieldMeta&, const FieldRef* f, const PropertyRef*) override {
        // The type must match exactly, because the caller gets an untyped pointer. A property has
        // no field address to give, so ptr stays null, as it does for an unknown name.
        if (f && *f->ops->type == type_) ptr = f->ptr;
    }

private:
    const std::type_info& type_;
};

}  // namespace

TypeMeta type_of(void* obj, DescribeFn describe) {
    TypeDescriber d;
    describe(obj, d);
    return d.type;
}

std::vector<FieldInfo> fields_of(void* obj, DescribeFn describe) {
    ListDescriber d;
    describe(obj, d);
    // Must be stable, so that fields of equal rank keep the order in which they were described.
    std::stable_sort(d.items.begin(), d.items.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; });
    std::vector<FieldInfo> out;
    out.reserve(d.items.size());
    for (auto& item : d.items) out.push_back(std::move(item.info));
    return out;
}

std::optional<std::any> get(void* obj, DescribeFn describe, std::string_view name) {
    GetDescriber d(name);
    describe(obj, d);
    return std::move(d.value);
}

std::expected<std::any, SetFieldError> set(void* obj, DescribeFn describe, std::string_view name, std::any value) {
    SetDescriber d(name, std::move(value));
    describe(obj, d);
    return d.result();
}

void* field_ptr(void* obj, DescribeFn describe, std::string_view name, const std::type_info& type) {
    PtrDescriber d(name, type);
    describe(obj, d);
    return d.ptr;
}

}  // namespace reflect_detail
}  // namespace quarn
