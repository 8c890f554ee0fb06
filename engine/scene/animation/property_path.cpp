/*
 * Writes one reflected value named by a text path. The path is parsed into segments; the walk then
 * describes the current object once per segment to find the field, and looks its type up in a
 * process-wide registry to pass through inheritables, index lists and enter nested records. A
 * plain field directly on the root needs no registry entry. Inheritable wrappers met on the way
 * are collected and marked after the write.
 */
#include "engine/scene/animation/property_path.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace quarn {

namespace property_path_detail {
namespace {

struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<std::type_index, TypeEntry> entries;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Gives a copy, so the lock is already released when the caller runs the entry's functions.
std::optional<TypeEntry> find_entry(const std::type_info& type) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.entries.find(type);
    if (it == r.entries.end()) return std::nullopt;
    return it->second;
}

}  // namespace

void add_entry(const std::type_info& type, TypeEntry entry) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // emplace keeps an existing entry, so registering a type again changes nothing.
    r.entries.emplace(type, entry);
}

}  // namespace property_path_detail

namespace {

using property_path_detail::find_entry;

// A value somewhere inside the root: its storage and its operations.
struct Cursor {
    void* ptr;
    const FieldOps* ops;
};

// Finds one field by name; the last segment of a path is written inside
// the callback, where a field's setter is still alive.
class SegmentDescriber final : public Describer {
public:
    SegmentDescriber(std::string_view name, std::any* write) : name_(name), write_(write) {}

    bool found = false;
    bool ok = false;
    Cursor cursor{nullptr, nullptr};

protected:
    void on_field(const FieldMeta& m, const FieldRef& ref) override {
        if (!match(m)) return;
        if (!write_) {
            cursor = {ref.ptr, ref.ops};
            ok = true;
            return;
        }
        ok = ref.setter ? ref.setter.call(ref.setter.fn, *write_) : ref.ops->set(ref.ptr, *write_);
    }
    void on_property(const FieldMeta& m, const PropertyRef& ref) override {
        // A property has no storage to descend into.
        if (!match(m) || !write_) return;
        ok = ref.ops->set(ref.ctx, *write_);
    }

private:
    // The first visible field of that name ends the search. A read-only one sets found but not ok,
    // so the path fails; a hidden one is passed over as if absent.
    bool match(const FieldMeta& m) {
        if (found || m.hidden || m.name != name_) return false;
        found = true;
        return !m.read_only;
    }

    std::string_view name_;
    std::any* write_;
};

// Follows inheritables down to their wrapped value, noting the wrappers.
void unwrap(Cursor& c, std::vector<InheritableFlags*>& wrappers) {
    for (;;) {
        auto entry = find_entry(*c.ops->type);
        if (!entry || !entry->inner) return;
        wrappers.push_back(entry->flags(c.ptr));
        c = {entry->inner(c.ptr), entry->inner_ops};
    }
}

}  // namespace

// The names are views into path, which must outlive the result. "blend_shapes[2].weight" gives
// blend_shapes with index 2, then weight without indices.
std::optional<std::vector<PropertyPathSegment>> parse_property_path(std::string_view path) {
    std::vector<PropertyPathSegment> out;
    std::size_t pos = 0;
    for (;;) {
        // With no further dot, min turns npos into the end of the path. A trailing dot, as in
        // "a.", leaves an empty last part, which is refused below.
        const std::size_t end = std::min(path.find('.', pos), path.size());
        std::string_view part = path.substr(pos, end - pos);
        PropertyPathSegment seg;
        const std::size_t bracket = part.find('[');
        seg.name = part.substr(0, bracket);
        if (seg.name.empty()) return std::nullopt;
        std::string_view rest = bracket == std::string_view::npos ? std::string_view() : part.substr(bracket);
        while (!rest.empty()) {
            const std::size_t close = rest.find(']');
            // close == 1 is an empty "[]". In "a[1]x" the first round takes index 1 and leaves
            // "x", which fails here in the second.
            if (rest[0] != '[' || close == std::string_view::npos || close == 1) return std::nullopt;
            std::size_t index = 0;
            auto r = std::from_chars(rest.data() + 1, rest.data() + close, index);
            // The number must fill the brackets: "[2x]" stops at x, and a value too large for
            // size_t sets ec.
            if (r.ec != std::errc() || r.ptr != rest.data() + close) return std::nullopt;
            seg.indices.push_back(index);
            rest.remove_prefix(close + 1);
        }
        out.push_back(seg);
        if (end == path.size()) return out;
        pos = end + 1;
    }
}

bool set_property_at_path(Reflectable& root, std::string_view path, const std::any& value) {
    auto segments = parse_property_path(path);
    if (!segments) return false;

    std::vector<InheritableFlags*> wrappers;
    void* object = &root;
    DescribeFn describe = &describe_thunk<Reflectable>;
    std::any write = value;

    for (std::size_t s = 0; s < segments->size(); ++s) {
        const PropertyPathSegment& seg = (*segments)[s];
        const bool last = s + 1 == segments->size();
        // An indexed last segment names an element, not the field, so the describer only locates
        // the list and the write follows the indexing.
        const bool write_here = last && seg.indices.empty();

        SegmentDescriber d(seg.name, write_here ? &write : nullptr);
        describe(object, d);
        if (!d.ok) return false;
        if (write_here) break;

        Cursor c = d.cursor;
        for (std::size_t i = 0; i < seg.indices.size(); ++i) {
            // Each level may be wrapped, while element access is registered for the bare list type
            // only.
            unwrap(c, wrappers);
            auto entry = find_entry(*c.ops->type);
            if (!entry || !entry->element) return false;
            void* element = entry->element(c.ptr, seg.indices[i]);
            if (!element) return false;
            c = {element, entry->element_ops};
        }
        if (last) {
            // The element itself; an inheritable element marks itself.
            if (!c.ops->set(c.ptr, write)) return false;
            break;
        }
        unwrap(c, wrappers);
        auto entry = find_entry(*c.ops->type);
        if (!entry || !entry->describe) return false;
        object = c.ptr;
        describe = entry->describe;
    }

    // unwrap reached the values through get_mut_silent, so the flags are set here by hand. A
    // failed path has returned earlier and leaves them as they were.
    for (InheritableFlags* flags : wrappers) {
        flags->mark_modified();
        flags->mark_needs_sync();
    }
    return true;
}

}  // namespace quarn
