/*
 * Keeps named, typed values in a tree of regions and turns that tree into a binary or text form
 * and back. A fresh visitor writes: a value call appends an entry to the region on top of the
 * stack. The load functions build the same tree from bytes and mark it as reading; the same value
 * calls then look entries up by name and copy them out. Both forms rest on one variant, whose
 * alternative index picks the type tag, the type name and the decoder branch. Repeated names are
 * accepted while a tree is built and refused when it is saved or loaded.
 */
#include "foundation/visit/field_visitor.hpp"

#include <fmt/core.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <variant>

#include "foundation/util/overloaded.hpp"

namespace quarn {
namespace {

// Links a region's entry to its node by index into Impl::nodes. A pointer would dangle as soon as
// the vector grows and moves its nodes.
struct RegionRef {
    std::uint32_t node;
};
struct Blob {
    std::vector<std::uint8_t> bytes;
};

// The alternative index is the type tag of the binary form: append only.
using Payload = std::variant<RegionRef, std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, std::uint32_t,
                             std::int32_t, std::uint64_t, std::int64_t, float, double, bool, std::string, Uuid,
                             glm::vec2, glm::vec3, glm::vec4, glm::quat, Color, glm::mat3, glm::mat4, Blob,
                             glm::i16vec2, glm::ivec2, glm::uvec2, UnitComplex>;

// Indexed by the variant's alternative, so the order must match Payload: vec2 is alternative 14
// and its name stands at 14. The text form writes and looks up these names, so renaming one makes
// existing text unreadable. The size comes from the variant, so a forgotten name compiles and
// leaves an empty text at the end.
constexpr std::array<std::string_view, std::variant_size_v<Payload>> kTypeNames = {
    "region", "u8",   "i8",   "u16",  "i16",  "u32",   "i32",  "u64",  "i64",  "f32", "f64",
    "bool",   "str",  "uuid", "vec2", "vec3", "vec4",  "quat", "color", "mat3", "mat4", "blob",
    "i16vec2", "ivec2", "uvec2", "ucomplex"};

// Integer pairs (tile and page positions, pixel sizes).
template <class T>
constexpr bool is_int_pair = std::is_same_v<T, glm::i16vec2> || std::is_same_v<T, glm::ivec2> ||
                             std::is_same_v<T, glm::uvec2>;

// Finds at compile time where T stands among the variant's alternatives, for example 11 for bool
// and 21 for Blob.
template <class T, class V>
struct TagOf;
template <class T, class... Ts>
struct TagOf<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        constexpr bool match[] = {std::is_same_v<T, Ts>...};
        for (std::size_t i = 0; i < sizeof...(Ts); ++i)
            if (match[i]) return i;
        return std::size_t(-1);
    }();
};
template <class T>
constexpr std::size_t tag_of = TagOf<T, Payload>::value;

// Regions are entries as well, so a region and a field under the same parent may not share a name.
struct Entry {
    std::string name;
    Payload value;
};

// One region. Its entries keep the order in which they were written or loaded, and both saved
// forms follow that order.
struct Node {
    std::string name;
    // Index of the enclosing region. The root holds 0, its own index, so upward walks must stop at
    // node 0 and not look for a missing parent.
    std::uint32_t parent = 0;
    std::vector<Entry> entries;
    // Where the next lookup probably is: readers mostly go in write order.
    mutable std::size_t cursor = 0;
};

// Compared as a whole by detection and by the binary loader, so a change to any byte makes
// existing binary data unreadable.
constexpr std::array<std::uint8_t, 8> kBinaryMagic = {'Q', 'F', 'T', 'R', 'E', 'E', 0, 1};
// The leading `#` matters: the text parser checks for this prefix and then passes over the same
// line as a comment.
constexpr std::string_view kTextHeader = "# quarn field tree 1";
// Smallest encoded entry: name length (4) and tag (1).
constexpr std::size_t kMinEntryBytes = 5;

}  // namespace

// The tree and the position in it. Node 0 is the root and exists from construction on; nodes are
// only appended, so an index stays valid for the life of the tree. The stack holds the path from
// the root to the current region and is never empty.
struct FieldVisitor::Impl {
    std::vector<Node> nodes;
    std::vector<std::uint32_t> stack;
    bool reading = false;
    // Only stored and handed back; the lookups and the encoders here do not consult it.
    bool write_all = false;
    // Objects lent to the visiting code, at most one per type. They are no part of the tree and
    // are not saved with it.
    std::unordered_map<std::type_index, std::shared_ptr<void>> environment;

    Impl() {
        nodes.emplace_back();
        stack.push_back(0);
    }

    // The reference holds only until the next add_child, which may move the nodes.
    Node& current() { return nodes[stack.back()]; }
    const Node& current() const { return nodes[stack.back()]; }

    // Climbs the parent links, then joins the names in reverse. A region `hud` inside `ui` gives
    // `ui/hud`. The climb ends because a child is always appended after its parent, so the indices
    // fall on the way up to 0.
    std::string path_of(std::uint32_t node) const {
        if (node == 0) return "(root)";
        std::vector<std::string_view> parts;
        for (std::uint32_t n = node; n != 0; n = nodes[n].parent) parts.push_back(nodes[n].name);
        std::string out;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (!out.empty()) out += '/';
            out += *it;
        }
        return out;
    }
    std::string path() const { return path_of(stack.back()); }

    // Looks in the current region only and returns null when the name is absent. With entries a,
    // b, c read in that order, each lookup hits the cursor at once. Reading c first scans from the
    // start and leaves the cursor at 3, past the end, so a following lookup of a scans again. The
    // cursor is a hint and changes the cost, never the answer. It moves even though the method is
    // const.
    const Entry* find(std::string_view name) const {
        const Node& n = current();
        std::size_t c = n.cursor;
        if (c < n.entries.size() && n.entries[c].name == name) {
            n.cursor = c + 1;
            return &n.entries[c];
        }
        for (std::size_t i = 0; i < n.entries.size(); ++i) {
            if (n.entries[i].name == name) {
                n.cursor = i + 1;
                return &n.entries[i];
            }
        }
        return nullptr;
    }

    FieldVisitError missing_field(std::string_view name) const {
        return {FieldVisitErrorKind::FieldDoesNotExist,
                fmt::format("Field `{}` does not exist in region `{}`", name, path())};
    }

    // The one path behind the value overloads. Writing appends a copy of v without looking for an
    // earlier entry of that name. Reading needs the stored alternative to be exactly T, with no
    // numeric conversion: a field stored as u32 does not read into an int32_t. On either error v
    // keeps its former value, so a caller's default survives.
    template <class T>
    VisitResult visit(std::string_view name, T& v) {
        if (!reading) {
            current().entries.push_back(Entry{std::string(name), Payload(std::in_place_type<T>, v)});
            return {};
        }
        const Entry* e = find(name);
        if (!e) return std::unexpected(missing_field(name));
        if (const T* x = std::get_if<T>(&e->value)) {
            v = *x;
            return {};
        }
        return std::unexpected(FieldVisitError(
            FieldVisitErrorKind::TypeMismatch,
            fmt::format("Field `{}` in region `{}` holds {}, expected {}", name, path(),
                        kTypeNames[e->value.index()], kTypeNames[tag_of<T>])));
    }

    // Repeated keys in one region make a tree unreadable.
    std::optional<FieldVisitError> find_duplicate() const {
        // Views into the entries, sorted so that equal names become neighbours; the entries
        // themselves keep their order. The vector is reused from node to node to keep its memory.
        // The message is formatted into its own string, so the views need not outlive the call.
        std::vector<std::string_view> names;
        for (std::uint32_t i = 0; i < nodes.size(); ++i) {
            names.clear();
            for (const Entry& e : nodes[i].entries) names.push_back(e.name);
            std::sort(names.begin(), names.end());
            auto dup = std::adjacent_find(names.begin(), names.end());
            if (dup != names.end()) {
                return FieldVisitError(FieldVisitErrorKind::DuplicateKey,
                                       fmt::format("Duplicate key `{}` in region `{}`", *dup, path_of(i)));
            }
        }
        return std::nullopt;
    }

    // Appends the node and also links it from the parent's entries; without that entry no lookup
    // or save would reach it. The parent is indexed again after emplace_back, because the growth
    // may have moved it. Both the writing visitor and the two loaders make their regions here.
    std::uint32_t add_child(std::uint32_t parent, std::string_view name) {
        std::uint32_t index = std::uint32_t(nodes.size());
        Node& n = nodes.emplace_back();
        n.name = std::string(name);
        n.parent = parent;
        nodes[parent].entries.push_back(Entry{std::string(name), RegionRef{index}});
        return index;
    }
};

// ---------------------------------------------------------------------------
// Errors

FieldVisitError FieldVisitError::unknown_id(std::string_view type_name, std::uint64_t id) {
    return custom(fmt::format("Unknown ID for type `{}`: `{}`", type_name, id));
}

// Gives the kind and the quoted message, so an Io error with the message a"b prints as Io("a\"b").
// Quotes and backslashes are escaped; other characters, line breaks included, pass unchanged.
std::string FieldVisitError::debug_text() const {
    // Picked by the numeric value of the kind, so this order must follow the enumerators, and a
    // new kind needs a name here.
    static constexpr std::string_view names[] = {"Io",           "Malformed",    "FieldDoesNotExist", "RegionDoesNotExist",
                                                 "TypeMismatch", "DuplicateKey", "Custom"};
    std::string out(names[int(kind_)]);
    out += "(\"";
    for (char c : message_) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\")";
    return out;
}

// ---------------------------------------------------------------------------
// Visitor

FieldVisitor::FieldVisitor() : impl_(std::make_unique<Impl>()) {}
// Takes over a tree that a loader has finished; its stack still stands at the root, so reading
// starts there.
FieldVisitor::FieldVisitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The destructor and the moves are defined here because unique_ptr needs the complete Impl to
// delete it. A moved-from visitor holds no Impl: it may be destroyed or assigned to, but not asked
// anything.
FieldVisitor::~FieldVisitor() = default;
FieldVisitor::FieldVisitor(FieldVisitor&&) noexcept = default;
FieldVisitor& FieldVisitor::operator=(FieldVisitor&&) noexcept = default;

bool FieldVisitor::is_reading() const { return impl_->reading; }
bool FieldVisitor::write_all() const { return impl_->write_all; }
void FieldVisitor::set_write_all(bool on) { impl_->write_all = on; }

// Moves into a region without arranging the way back, so each success needs one leave_region.
// Writing always makes a new region: entering the same name twice yields two entries, and the
// later save fails with DuplicateKey. Reading fails when the name is absent or belongs to a plain
// value, and then the position does not change.
VisitResult FieldVisitor::enter_region_raw(std::string_view name) {
    Impl& m = *impl_;
    if (!m.reading) {
        m.stack.push_back(m.add_child(m.stack.back(), name));
        return {};
    }
    const Entry* e = m.find(name);
    if (!e) {
        return std::unexpected(FieldVisitError(FieldVisitErrorKind::RegionDoesNotExist,
                                               fmt::format("Region `{}` does not exist in region `{}`", name, m.path())));
    }
    const RegionRef* r = std::get_if<RegionRef>(&e->value);
    if (!r) {
        return std::unexpected(FieldVisitError(
            FieldVisitErrorKind::TypeMismatch,
            fmt::format("`{}` in region `{}` is a {} value, not a region", name, m.path(), kTypeNames[e->value.index()])));
    }
    m.stack.push_back(r->node);
    return {};
}

std::expected<FieldVisitor::Region, FieldVisitError> FieldVisitor::enter_region(std::string_view name) {
    QUARN_VISIT_TRY(enter_region_raw(name));
    return Region(*this);
}

// At the root this does nothing, which keeps the stack from running empty; current() relies on
// that.
void FieldVisitor::leave_region() {
    if (impl_->stack.size() > 1) impl_->stack.pop_back();
}

// Answers for the current region alone, in either mode. The lookup moves the cursor past the entry
// it finds, so reading that entry right afterwards takes a scan instead of a cursor hit.
bool FieldVisitor::has_region(std::string_view name) const {
    const Entry* e = impl_->find(name);
    return e && std::holds_alternative<RegionRef>(e->value);
}

bool FieldVisitor::has_field(std::string_view name) const {
    const Entry* e = impl_->find(name);
    return e && !std::holds_alternative<RegionRef>(e->value);
}

// Counts fields and subregions directly inside the current region, not those further down.
std::size_t FieldVisitor::entry_count() const { return impl_->current().entries.size(); }

// These overloads fix the C++ type, and with it the tag that is stored. Changing the type of a
// variable at the call site therefore changes the saved form, and data saved before then fails
// with TypeMismatch. A new overload needs its type in Payload and a name in kTypeNames.
VisitResult FieldVisitor::value(std::string_view name, std::uint8_t& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, std::int8_t& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, std::uint16_t& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, std::int16_t& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, std::uint32_t& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, std::int32_t& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, std::uint64_t& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, std::int64_t& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, float& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, double& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, bool& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, std::string& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, Uuid& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, glm::vec2& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, glm::vec3& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, glm::vec4& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, glm::quat& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, Color& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, glm::mat3& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, glm::mat4& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, glm::i16vec2& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, glm::ivec2& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, glm::uvec2& v) { return impl_->visit(name, v); }
VisitResult FieldVisitor::value(std::string_view name, UnitComplex& v) { return impl_->visit(name, v); }

// A plain byte vector is no alternative of the variant, so the data travels through a Blob. When
// writing, the bytes are copied in and the caller's vector stays as it was; when reading, the copy
// taken from the tree is moved out, so the tree can be read again.
VisitResult FieldVisitor::blob(std::string_view name, std::vector<std::uint8_t>& data) {
    Blob b;
    if (!impl_->reading) b.bytes = data;
    QUARN_VISIT_TRY(impl_->visit(name, b));
    if (impl_->reading) data = std::move(b.bytes);
    return {};
}

// Returns a borrowed pointer, or null when nothing is set for the type. The type is erased, so the
// caller must cast back to the very type used as the key.
void* FieldVisitor::environment_get(std::type_index type) const {
    auto it = impl_->environment.find(type);
    return it == impl_->environment.end() ? nullptr : it->second.get();
}

// Replaces an earlier object of the same type and drops the visitor's share in it, which may
// destroy it and leave pointers from environment_get dangling.
void FieldVisitor::environment_set(std::type_index type, std::shared_ptr<void> object) {
    impl_->environment[type] = std::move(object);
}

// ---------------------------------------------------------------------------
// Binary form: magic, then the root's entry count and entries. An entry is
// its name (u32 length, bytes), a type tag (u8) and the payload; a region's
// payload is its entry count followed by its entries. Little endian; floats
// as their bits.

namespace {

// Appends to a growing buffer and has no failure results; ByteReader mirrors each of its
// operations.
class ByteWriter {
public:
    std::vector<std::uint8_t> out;

    void bytes(const void* p, std::size_t n) {
        auto b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    // Shifts the value out byte by byte, lowest first, so the result does not depend on the
    // machine's byte order: the u16 0x1234 becomes 34 12.
    template <class T>
    void le(T v) {
        using U = std::make_unsigned_t<T>;
        // Through the unsigned type of the same width, so a negative number is stored as its two's
        // complement bits: an i16 of -2 becomes FE FF.
        U u = U(v);
        for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(std::uint8_t(u >> (8 * i)));
    }
    // Going by the bits keeps negative zero and the exact bits of a NaN, which a conversion by
    // value would lose.
    void f32(float f) { le(std::bit_cast<std::uint32_t>(f)); }
    void f64(double d) { le(std::bit_cast<std::uint64_t>(d)); }
    void text(std::string_view s) {
        le(std::uint32_t(s.size()));
        bytes(s.data(), s.size());
    }
    void floats(const float* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) f32(p[i]);
    }
};

// Walks over borrowed bytes, which must outlive it. The position never passes the end, so
// remaining() cannot wrap around. Every read checks the length first and reports false on short
// input.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t remaining() const { return data_.size() - pos_; }
    std::size_t pos() const { return pos_; }

    // On short input neither the destination nor the position changes, so an error message names
    // the byte where the value begins.
    bool take(void* dst, std::size_t n) {
        if (n > remaining()) return false;
        std::memcpy(dst, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    template <class T>
    bool le(T& v) {
        // Checked before any byte is used, so v and the position stay as they were when the input
        // is too short.
        if (sizeof(T) > remaining()) return false;
        std::make_unsigned_t<T> u = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) u |= std::make_unsigned_t<T>(data_[pos_ + i]) << (8 * i);
        pos_ += sizeof(T);
        v = T(u);
        return true;
    }
    bool f32(float& f) {
        std::uint32_t u;
        if (!le(u)) return false;
        f = std::bit_cast<float>(u);
        return true;
    }
    bool f64(double& d) {
        std::uint64_t u;
        if (!le(u)) return false;
        d = std::bit_cast<double>(u);
        return true;
    }
    bool floats(float* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (!f32(p[i])) return false;
        return true;
    }
    // A length-prefixed byte run; the length is checked before allocating.
    template <class Out>
    bool sized(Out& out) {
        std::uint32_t n;
        // With 10 bytes left after the prefix, a length of 11 is refused here. A forged length can
        // therefore never ask for more memory than the input itself holds.
        if (!le(n) || n > remaining()) return false;
        out.assign(data_.begin() + pos_, data_.begin() + pos_ + n);
        pos_ += n;
        return true;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Writes the payload alone; the caller has already written name and tag. Overload resolution does
// the sorting: the generic lambda at the end fits integers and integer pairs exactly, so a uint8_t
// goes there and is not converted to bool or float. Bool has its own case because it has no
// unsigned counterpart for le. Regions write nothing here, as the save loop handles them.
void write_payload(ByteWriter& w, const Payload& p) {
    std::visit(Overloaded{
                   [](const RegionRef&) {},
                   [&](bool b) { w.le(std::uint8_t(b ? 1 : 0)); },
                   [&](float f) { w.f32(f); },
                   [&](double d) { w.f64(d); },
                   [&](const std::string& s) { w.text(s); },
                   [&](const Uuid& u) { w.bytes(u.bytes.data(), u.bytes.size()); },
                   [&](const glm::vec2& v) { w.floats(&v.x, 2); },
                   [&](const glm::vec3& v) { w.floats(&v.x, 3); },
                   [&](const glm::vec4& v) { w.floats(&v.x, 4); },
                   [&](const glm::quat& q) {
                       // Stored as x, y, z, w, whatever order glm uses in memory. Both readers
                       // rely on this order.
                       const float f[4] = {q.x, q.y, q.z, q.w};
                       w.floats(f, 4);
                   },
                   [&](const UnitComplex& c) {
                       const float f[2] = {c.re, c.im};
                       w.floats(f, 2);
                   },
                   [&](const Color& c) {
                       const std::uint8_t b[4] = {c.r, c.g, c.b, c.a};
                       w.bytes(b, 4);
                   },
                   [&](const glm::mat3& m) {
                       // Column by column, each from its first component on, so m[1][2] of a mat3
                       // is the sixth float.
                       for (int c = 0; c < 3; ++c) w.floats(&m[c].x, 3);
                   },
                   [&](const glm::mat4& m) {
                       for (int c = 0; c < 4; ++c) w.floats(&m[c].x, 4);
                   },
                   [&](const Blob& b) {
                       w.le(std::uint32_t(b.bytes.size()));
                       w.bytes(b.bytes.data(), b.bytes.size());
                   },
                   [&]<class T>(const T& x) {
                       if constexpr (is_int_pair<T>) {
                           w.le(x.x);
                           w.le(x.y);
                       } else {
                           w.le(x);
                       }
                   },
               },
               p);
}

template <std::size_t I = 0>
bool read_scalar(ByteReader& r, std::size_t tag, Payload& out) {
    if constexpr (I == std::variant_size_v<Payload>) {
        return false;
    } else {
        if (tag != I) return read_scalar<I + 1>(r, tag, out);
        using T = std::variant_alternative_t<I, Payload>;
        T v{};
        bool ok = true;
        if constexpr (std::is_same_v<T, RegionRef>) {
            // A region has no scalar payload; the loader deals with that tag before it calls this.
            ok = false;
        } else if constexpr (std::is_same_v<T, bool>) {
            std::uint8_t b;
            // Only 0 and 1 are accepted, so a tree has one encoding for each truth value. This
            // branch has to stand before the integral one, which would take bool as well.
            ok = r.le(b) && b <= 1;
            v = b == 1;
        } else if constexpr (std::is_integral_v<T>) {
            ok = r.le(v);
        } else if constexpr (std::is_same_v<T, float>) {
            ok = r.f32(v);
        } else if constexpr (std::is_same_v<T, double>) {
            ok = r.f64(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            ok = r.sized(v);
        } else if constexpr (std::is_same_v<T, Blob>) {
            ok = r.sized(v.bytes);
        } else if constexpr (std::is_same_v<T, Uuid>) {
            ok = r.take(v.bytes.data(), v.bytes.size());
        } else if constexpr (std::is_same_v<T, glm::quat>) {
            float f[4];
            ok = r.floats(f, 4);
            // The glm constructor takes w first, while the stored order ends with it; hence f[3]
            // leads.
            v = glm::quat(f[3], f[0], f[1], f[2]);
        } else if constexpr (std::is_same_v<T, UnitComplex>) {
            float f[2];
            ok = r.floats(f, 2);
            v = UnitComplex{f[0], f[1]};
        } else if constexpr (std::is_same_v<T, Color>) {
            std::uint8_t b[4];
            ok = r.take(b, 4);
            v = Color{b[0], b[1], b[2], b[3]};
        } else if constexpr (std::is_same_v<T, glm::mat3>) {
            for (int c = 0; c < 3 && ok; ++c) ok = r.floats(&v[c].x, 3);
        } else if constexpr (std::is_same_v<T, glm::mat4>) {
            for (int c = 0; c < 4 && ok; ++c) ok = r.floats(&v[c].x, 4);
        } else if constexpr (is_int_pair<T>) {
            ok = r.le(v.x) && r.le(v.y);
        } else {
            // What remains are the float vectors, whose length() gives the number of components.
            ok = r.floats(&v.x, T::length());
        }
        if (ok) out.template emplace<I>(std::move(v));
        return ok;
    }
}

// Names the byte where the reader stopped, which may lie inside the failed value when its first
// parts were read.
FieldVisitError malformed_binary(const ByteReader& r, std::string_view what) {
    return {FieldVisitErrorKind::Malformed, fmt::format("Malformed binary field tree at byte {}: {}", r.pos(), what)};
}

}  // namespace

// Writes depth first with its own stack, so deep nesting costs heap memory and not call depth. A
// lone u8 field `a` of 7 gives 19 bytes: 8 of magic, the count 1 in four bytes, then 01 00 00 00
// 61 01 07 for name length, name, tag and value. Works for a tree being written as well as for a
// loaded one.
std::expected<std::vector<std::uint8_t>, FieldVisitError> FieldVisitor::save_binary_to_memory() const {
    const Impl& m = *impl_;
    if (auto dup = m.find_duplicate()) return std::unexpected(*dup);
    ByteWriter w;
    w.bytes(kBinaryMagic.data(), kBinaryMagic.size());
    w.le(std::uint32_t(m.nodes[0].entries.size()));
    struct Frame {
        std::uint32_t node;
        std::size_t next;
    };
    std::vector<Frame> stack{{0, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Node& n = m.nodes[f.node];
        if (f.next == n.entries.size()) {
            stack.pop_back();
            continue;
        }
        // The step to the next entry comes before a child is pushed. The push may move the frames
        // and leave f dangling, and on return the parent has to resume after the region.
        const Entry& e = n.entries[f.next++];
        w.text(e.name);
        w.le(std::uint8_t(e.value.index()));
        if (auto* r = std::get_if<RegionRef>(&e.value)) {
            // The reader learns from this count where the region ends, as there is no end mark.
            // The child's entries must therefore follow at once, before the parent's next entry.
            w.le(std::uint32_t(m.nodes[r->node].entries.size()));
            stack.push_back({r->node, 0});
        } else {
            write_payload(w, e.value);
        }
    }
    // The buffer is a member of w and not a local of its own, so without the move it would be
    // copied.
    return std::move(w.out);
}

// Rebuilds the tree in the order of the bytes, with a stack of regions that still expect entries.
// Any error drops the partial tree, so the caller gets a complete one or none. The shortest valid
// input is 12 bytes, the magic and a count of 0.
std::expected<FieldVisitor, FieldVisitError> FieldVisitor::load_binary_from_memory(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    std::array<std::uint8_t, kBinaryMagic.size()> magic{};
    if (!r.take(magic.data(), magic.size()) || magic != kBinaryMagic)
        return std::unexpected(malformed_binary(r, "not a binary field tree"));

    auto impl = std::make_unique<Impl>();
    impl->reading = true;
    struct Frame {
        std::uint32_t node;
        std::uint32_t left;
    };
    std::vector<Frame> stack;
    std::uint32_t count;
    if (!r.le(count)) return std::unexpected(malformed_binary(r, "truncated entry count"));
    // Checked before reserving memory: 12 remaining bytes can hold 2 entries of at least 5 bytes,
    // so a count of 3 is refused. Dividing the remainder avoids the overflow that multiplying the
    // count could bring.
    if (count > r.remaining() / kMinEntryBytes)
        return std::unexpected(malformed_binary(r, fmt::format("entry count {} exceeds the input", count)));
    impl->nodes[0].entries.reserve(count);
    stack.push_back({0, count});
    while (!stack.empty()) {
        if (stack.back().left == 0) {
            stack.pop_back();
            continue;
        }
        // Counted off, and the parent's index copied, before a child frame is pushed, since the
        // push may move the frames.
        --stack.back().left;
        const std::uint32_t parent = stack.back().node;
        std::string name;
        if (!r.sized(name)) return std::unexpected(malformed_binary(r, "truncated key"));
        std::uint8_t tag;
        if (!r.le(tag)) return std::unexpected(malformed_binary(r, "truncated type tag"));
        // Keeps the later index into kTypeNames within its bounds when an error is reported.
        if (tag >= std::variant_size_v<Payload>)
            return std::unexpected(malformed_binary(r, fmt::format("unknown type tag {}", tag)));
        if (tag == tag_of<RegionRef>) {
            std::uint32_t n;
            if (!r.le(n)) return std::unexpected(malformed_binary(r, "truncated entry count"));
            if (n > r.remaining() / kMinEntryBytes)
                return std::unexpected(malformed_binary(r, fmt::format("entry count {} exceeds the input", n)));
            std::uint32_t child = impl->add_child(parent, name);
            impl->nodes[child].entries.reserve(n);
            stack.push_back({child, n});
            continue;
        }
        Payload value;
        if (!read_scalar(r, tag, value))
            return std::unexpected(malformed_binary(r, fmt::format("bad or truncated {} value of `{}`", kTypeNames[tag], name)));
        impl->nodes[parent].entries.push_back(Entry{std::move(name), std::move(value)});
    }
    // Bytes after the last counted entry mean that the counts and the content disagree, so the
    // whole input is refused.
    if (r.remaining() != 0) return std::unexpected(malformed_binary(r, "trailing bytes"));
    if (auto dup = impl->find_duplicate()) return std::unexpected(*dup);
    return FieldVisitor(std::move(impl));
}

// ---------------------------------------------------------------------------
// Text form: a header line, then one key per line. A region is
// `Name {` ... `}`; a value is `Name: type = value`. Names outside
// [A-Za-z0-9_] are quoted. Floats print as the shortest text that reads back
// to the same bits; NaNs as `nan:` and their bits in hex.

namespace {

bool is_bare_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Escapes so that the result stays on one line and parse_quoted gets the same bytes back. Bytes
// from 0x80 up are copied as they are, so UTF-8 text stays readable.
void write_quoted(std::string& out, std::string_view s) {
    out += '"';
    // Unsigned, since a signed char would make bytes from 0x80 up negative and send them into the
    // control character case.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
                else out += char(c);
        }
    }
    out += '"';
}

// An empty name is quoted too, because the parser needs at least one character for a bare key.
void write_name(std::string& out, std::string_view name) {
    if (!name.empty() && std::all_of(name.begin(), name.end(), is_bare_char)) out += name;
    else write_quoted(out, name);
}

// Only a NaN differs from itself. Printed as plain `nan` it would lose its sign and payload, so
// its bits are written, as in `nan:7fc00000`.
void write_float(std::string& out, float f) {
    if (f != f) out += fmt::format("nan:{:08x}", std::bit_cast<std::uint32_t>(f));
    else out += fmt::format("{}", f);
}
void write_double(std::string& out, double d) {
    if (d != d) out += fmt::format("nan:{:016x}", std::bit_cast<std::uint64_t>(d));
    else out += fmt::format("{}", d);
}
void write_floats(std::string& out, const float* p, std::size_t n) {
    out += '(';
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        write_float(out, p[i]);
    }
    out += ')';
}

// The text counterpart of write_payload, with the same component order. The generic lambda again
// takes the integers and integer pairs, which print in decimal.
void write_text_payload(std::string& out, const Payload& p) {
    std::visit(Overloaded{
                   [](const RegionRef&) {},
                   [&](bool b) { out += b ? "true" : "false"; },
                   [&](float f) { write_float(out, f); },
                   [&](double d) { write_double(out, d); },
                   [&](const std::string& s) { write_quoted(out, s); },
                   [&](const Uuid& u) { out += u.to_string(); },
                   [&](const glm::vec2& v) { write_floats(out, &v.x, 2); },
                   [&](const glm::vec3& v) { write_floats(out, &v.x, 3); },
                   [&](const glm::vec4& v) { write_floats(out, &v.x, 4); },
                   [&](const glm::quat& q) {
                       const float f[4] = {q.x, q.y, q.z, q.w};
                       write_floats(out, f, 4);
                   },
                   [&](const UnitComplex& c) {
                       const float f[2] = {c.re, c.im};
                       write_floats(out, f, 2);
                   },
                   [&](const Color& c) { out += fmt::format("({}, {}, {}, {})", c.r, c.g, c.b, c.a); },
                   [&](const glm::mat3& m) {
                       float f[9];
                       // Flattened by columns: m[1][2] lands in f[5], and parse_value undoes it
                       // with the same formula.
                       for (int c = 0; c < 3; ++c)
                           for (int r = 0; r < 3; ++r) f[c * 3 + r] = m[c][r];
                       write_floats(out, f, 9);
                   },
                   [&](const glm::mat4& m) {
                       float f[16];
                       for (int c = 0; c < 4; ++c)
                           for (int r = 0; r < 4; ++r) f[c * 4 + r] = m[c][r];
                       write_floats(out, f, 16);
                   },
                   [&](const Blob& b) {
                       out += '<';
                       for (std::uint8_t x : b.bytes) out += fmt::format("{:02x}", x);
                       out += '>';
                   },
                   [&]<class T>(const T& x) {
                       if constexpr (is_int_pair<T>) out += fmt::format("({}, {})", x.x, x.y);
                       else out += fmt::format("{}", x);
                   },
               },
               p);
}

// Reads the text form in one pass over a borrowed text, which must outlive the parser. The parse
// methods return nullopt for success and an error otherwise. They expect the position at the first
// character of their item, so the callers skip space beforehand.
class TextParser {
public:
    explicit TextParser(std::string_view s) : s_(s) {}

    // Fills m with nodes and entries and keeps the open regions on a stack, root at the bottom.
    // Line breaks count as plain space, so the one key per line is a habit of the writer and not a
    // demand. After an error m is left partly filled and has to be thrown away.
    std::optional<FieldVisitError> parse(FieldVisitor::Impl& m) {
        if (!s_.starts_with(kTextHeader)) return error("not a text field tree");
        pos_ = 0;  // the header is a comment line
        std::vector<std::uint32_t> stack{0};
        for (;;) {
            skip_space();
            if (at_end()) {
                // The root has no closing brace, so at the end of the text it must be the one
                // region left.
                if (stack.size() > 1) return error("unclosed region");
                return std::nullopt;
            }
            if (peek() == '}') {
                // Popping here would remove the root and leave the next entry without a parent.
                if (stack.size() == 1) return error("`}` without a region");
                stack.pop_back();
                ++pos_;
                continue;
            }
            std::string name;
            if (auto e = parse_name(name)) return e;
            skip_space();
            if (consume('{')) {
                stack.push_back(m.add_child(stack.back(), name));
                continue;
            }
            if (!consume(':')) return error("expected `{` or `:` after a key");
            skip_space();
            std::string_view type = take_token();
            auto it = std::find(kTypeNames.begin(), kTypeNames.end(), type);
            // The first name, `region`, is refused as a value type, as regions are written with
            // braces.
            if (type.empty() || it == kTypeNames.end() || it == kTypeNames.begin())
                return error(fmt::format("unknown value type `{}`", type));
            skip_space();
            if (!consume('=')) return error("expected `=` after the value type");
            skip_space();
            Payload value;
            // The distance from the first name is the variant's alternative index, so `vec2`
            // passes 14 to parse_value.
            if (auto e = parse_value(std::size_t(it - kTypeNames.begin()), value)) return e;
            m.nodes[stack.back()].entries.push_back(Entry{std::move(name), std::move(value)});
        }
    }

private:
    bool at_end() const { return pos_ >= s_.size(); }
    char peek() const { return s_[pos_]; }
    // Advances only on a match, so after a refusal the error points at the character that did not
    // fit.
    bool consume(char c) {
        if (!at_end() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    FieldVisitError error(std::string_view what) const {
        std::size_t line = 1 + std::size_t(std::count(s_.begin(), s_.begin() + std::ptrdiff_t(std::min(pos_, s_.size())), '\n'));
        return {FieldVisitErrorKind::Malformed, fmt::format("Malformed text field tree at line {}: {}", line, what)};
    }

    // A comment runs from `#` to the end of its line and may stand wherever space may, even
    // between the numbers of a tuple. Inside quotes `#` is ordinary text, as parse_quoted does not
    // come here.
    void skip_space() {
        while (!at_end()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++pos_;
            } else if (c == '#') {
                while (!at_end() && s_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    // Up to the next delimiter.
    std::string_view take_token() {
        // May be empty when a delimiter stands first, so each caller must refuse an empty token.
        // Signs, dots and hyphens are no delimiters, which keeps `-1.5e-07` and a UUID in one
        // piece, while `nan:7fc00000` splits at the colon.
        std::size_t start = pos_;
        while (!at_end()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ')' || c == '(' || c == '}' ||
                c == '{' || c == '#' || c == '=' || c == ':' || c == '<' || c == '>' || c == '"')
                break;
            ++pos_;
        }
        return s_.substr(start, pos_ - start);
    }

    // Undoes write_quoted and appends to out, which the callers pass in empty.
    std::optional<FieldVisitError> parse_quoted(std::string& out) {
        if (!consume('"')) return error("expected a quoted text");
        for (;;) {
            if (at_end()) return error("unterminated text");
            unsigned char c = static_cast<unsigned char>(s_[pos_++]);
            if (c == '"') return std::nullopt;
            // The writer escapes line breaks, so a raw one means a missing quote. Stopping here
            // keeps that mistake from swallowing the lines below.
            if (c == '\n' || c == '\r') return error("unterminated text");
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (at_end()) return error("unterminated text");
            char e = s_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'x': {
                    if (s_.size() - pos_ < 2) return error("bad escape in text");
                    unsigned v = 0;
                    auto [p, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 2, v, 16);
                    // Both characters must be hex digits: for `\x4g` from_chars stops after the 4
                    // and the end pointer gives it away.
                    if (ec != std::errc() || p != s_.data() + pos_ + 2) return error("bad escape in text");
                    pos_ += 2;
                    out += char(v);
                    break;
                }
                default: return error("bad escape in text");
            }
        }
    }

    std::optional<FieldVisitError> parse_name(std::string& out) {
        if (!at_end() && peek() == '"') return parse_quoted(out);
        std::size_t start = pos_;
        while (!at_end() && is_bare_char(peek())) ++pos_;
        if (pos_ == start) return error("expected a key");
        out.assign(s_.substr(start, pos_ - start));
        return std::nullopt;
    }

    // The whole token must be a number that fits T: 256 for a u8 is out of range, `12x` leaves a
    // rest, and a minus sign fails for unsigned types.
    template <class T>
    std::optional<FieldVisitError> parse_int(T& v) {
        std::string_view t = take_token();
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (t.empty() || ec != std::errc() || p != t.data() + t.size())
            return error(fmt::format("bad integer `{}`", t));
        return std::nullopt;
    }

    // Bits is the unsigned integer as wide as F. For `nan:7fc00000` the first token is `nan`, the
    // colon is stepped over and the hex digits become the bits of the value. Any other number,
    // `inf` included, goes to from_chars as a whole token.
    template <class F, class Bits>
    std::optional<FieldVisitError> parse_real(F& v) {
        std::string_view t = take_token();
        if (t.starts_with("nan") && !at_end() && peek() == ':') {
            ++pos_;
            std::string_view hex = take_token();
            Bits bits = 0;
            auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
            // The first token was only tested for its beginning, so `nanx:` is caught here. Too
            // many hex digits overflow Bits and show up in ec.
            if (t != "nan" || hex.empty() || ec != std::errc() || p != hex.data() + hex.size())
                return error("bad NaN");
            v = std::bit_cast<F>(bits);
            return std::nullopt;
        }
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return error(fmt::format("bad number `{}`", t));
        return std::nullopt;
    }

    // Reads exactly n numbers: for a vec2, `(1)` fails at the missing comma and `(1, 2, 3)` at the
    // missing closing parenthesis. The element type decides between parse_real and parse_int, so a
    // colour component above 255 is an error.
    template <class T>
    std::optional<FieldVisitError> parse_tuple(T* out, std::size_t n) {
        if (!consume('(')) return error("expected `(`");
        for (std::size_t i = 0; i < n; ++i) {
            skip_space();
            if (i && !consume(',')) return error("expected `,`");
            skip_space();
            std::optional<FieldVisitError> e;
            if constexpr (std::is_same_v<T, float>) e = parse_real<float, std::uint32_t>(out[i]);
            else e = parse_int(out[i]);
            if (e) return e;
        }
        skip_space();
        if (!consume(')')) return error("expected `)`");
        return std::nullopt;
    }

    // Picks the type as read_scalar does, but starts at 1 because a region never gets here. A
    // value is stored in out only after it has parsed in full. A new alternative that is neither a
    // number nor a tuple of components needs a branch of its own.
    template <std::size_t I = 1>
    std::optional<FieldVisitError> parse_value(std::size_t tag, Payload& out) {
        if constexpr (I == std::variant_size_v<Payload>) {
            return error("unknown value type");
        } else {
            if (tag != I) return parse_value<I + 1>(tag, out);
            using T = std::variant_alternative_t<I, Payload>;
            T v{};
            std::optional<FieldVisitError> e;
            if constexpr (std::is_same_v<T, bool>) {
                std::string_view t = take_token();
                if (t == "true") v = true;
                else if (t == "false") v = false;
                else e = error(fmt::format("bad bool `{}`", t));
            } else if constexpr (std::is_integral_v<T>) {
                e = parse_int(v);
            } else if constexpr (std::is_same_v<T, float>) {
                e = parse_real<float, std::uint32_t>(v);
            } else if constexpr (std::is_same_v<T, double>) {
                e = parse_real<double, std::uint64_t>(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                e = parse_quoted(v);
            } else if constexpr (std::is_same_v<T, Uuid>) {
                std::string_view t = take_token();
                if (auto u = Uuid::parse(t)) v = *u;
                else e = error(fmt::format("bad UUID `{}`", t));
            } else if constexpr (std::is_same_v<T, glm::quat>) {
                float f[4];
                e = parse_tuple(f, 4);
                // Read as x, y, z, w and handed over with w first, so the identity rotation is
                // written `(0, 0, 0, 1)`.
                v = glm::quat(f[3], f[0], f[1], f[2]);
            } else if constexpr (std::is_same_v<T, UnitComplex>) {
                float f[2] = {};
                e = parse_tuple(f, 2);
                v = UnitComplex{f[0], f[1]};
            } else if constexpr (std::is_same_v<T, Color>) {
                std::uint8_t b[4] = {};
                e = parse_tuple(b, 4);
                v = Color{b[0], b[1], b[2], b[3]};
            } else if constexpr (std::is_same_v<T, glm::mat3> || std::is_same_v<T, glm::mat4>) {
                // For a matrix length() is the number of columns; both types are square, so n * n
                // covers all the elements.
                constexpr int n = T::length();
                float f[n * n];
                e = parse_tuple(f, std::size_t(n * n));
                for (int c = 0; c < n; ++c)
                    for (int r = 0; r < n; ++r) v[c][r] = f[c * n + r];
            } else if constexpr (std::is_same_v<T, Blob>) {
                if (!consume('<')) return error("expected `<`");
                // Takes two hex digits per byte with no space between them, so `<0aff>` gives the
                // bytes 0A and FF, and `<>` an empty blob. An odd digit before `>` fails in the
                // digit check.
                while (!at_end() && peek() != '>') {
                    if (s_.size() - pos_ < 2) return error("unterminated blob");
                    unsigned x = 0;
                    auto [p, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 2, x, 16);
                    if (ec != std::errc() || p != s_.data() + pos_ + 2) return error("bad blob digit");
                    v.bytes.push_back(std::uint8_t(x));
                    pos_ += 2;
                }
                if (!consume('>')) return error("unterminated blob");
            } else {
                // The float vectors and the integer pairs end here; the type of x selects the
                // number parser, and the components lie one after another from x on.
                e = parse_tuple(&v.x, std::size_t(T::length()));
            }
            if (e) return e;
            out.template emplace<I>(std::move(v));
            return std::nullopt;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

// Walks the tree in the same order as the binary save. A u8 field `a` of 7 becomes the line `a: u8
// = 7`.
std::expected<std::string, FieldVisitError> FieldVisitor::save_text_to_string() const {
    const Impl& m = *impl_;
    if (auto dup = m.find_duplicate()) return std::unexpected(*dup);
    std::string out(kTextHeader);
    out += '\n';
    struct Frame {
        std::uint32_t node;
        std::size_t next;
    };
    std::vector<Frame> stack{{0, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Node& n = m.nodes[f.node];
        // Taken before the stack changes: 0 for entries of the root, 1 inside a region of the
        // root. A closing brace belongs one level further out, hence depth - 1 there; the root has
        // no brace, which also keeps that subtraction from going below 0.
        const std::size_t depth = stack.size() - 1;
        if (f.next == n.entries.size()) {
            stack.pop_back();
            if (!stack.empty()) {
                out.append(4 * (depth - 1), ' ');
                out += "}\n";
            }
            continue;
        }
        const Entry& e = n.entries[f.next++];
        out.append(4 * depth, ' ');
        write_name(out, e.name);
        if (auto* r = std::get_if<RegionRef>(&e.value)) {
            out += " {\n";
            stack.push_back({r->node, 0});
        } else {
            out += ": ";
            out += kTypeNames[e.value.index()];
            out += " = ";
            write_text_payload(out, e.value);
            out += '\n';
        }
    }
    return out;
}

// Duplicates are looked for after parsing, across the whole tree, so a syntax error is reported
// ahead of a repeated key.
std::expected<FieldVisitor, FieldVisitError> FieldVisitor::load_text_from_memory(std::string_view text) {
    auto impl = std::make_unique<Impl>();
    impl->reading = true;
    if (auto e = TextParser(text).parse(*impl)) return std::unexpected(*e);
    if (auto dup = impl->find_duplicate()) return std::unexpected(*dup);
    return FieldVisitor(std::move(impl));
}

// ---------------------------------------------------------------------------
// Detection and files

std::expected<FieldVisitor, FieldVisitError> FieldVisitor::load_from_memory(std::span<const std::uint8_t> bytes) {
    // Binary is tried first, but the order cannot change the outcome: one form begins with `Q` and
    // the other with `#`.
    if (bytes.size() >= kBinaryMagic.size() && std::equal(kBinaryMagic.begin(), kBinaryMagic.end(), bytes.begin()))
        return load_binary_from_memory(bytes);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with(kTextHeader)) return load_text_from_memory(text);
    return std::unexpected(FieldVisitError(FieldVisitErrorKind::Malformed, "Unrecognised field tree: neither the binary nor the text form"));
}

std::expected<FieldVisitor, FieldVisitError> FieldVisitor::load_from_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(FieldVisitError(FieldVisitErrorKind::Io, fmt::format("Unable to open {}", path.string())));
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. The whole file is held in memory, as the loaders work on complete input.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(FieldVisitError(FieldVisitErrorKind::Io, fmt::format("Unable to read {}", path.string())));
    return load_from_memory(bytes);
}

namespace {
// A failed open, write or flush leaves the stream in a failed state, so the later steps are
// skipped and one check at the end covers all three.
VisitResult write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(static_cast<const char*>(data), std::streamsize(size));
    // Written data may still sit in the stream's buffer; flushing now brings a late failure to
    // light while it can still be returned.
    if (out) out.flush();
    if (!out) return std::unexpected(FieldVisitError(FieldVisitErrorKind::Io, fmt::format("Unable to write {}", path.string())));
    return {};
}
}  // namespace

// The tree is encoded in memory before the file is opened, so a duplicate key is reported without
// touching an existing file.
VisitResult FieldVisitor::save_binary_to_file(const std::filesystem::path& path) const {
    auto bytes = save_binary_to_memory();
    if (!bytes) return std::unexpected(bytes.error());
    return write_file(path, bytes->data(), bytes->size());
}

// Goes through the same write_file in binary mode, so line ends reach the disk as the single `\n`
// the encoder wrote.
VisitResult FieldVisitor::save_text_to_file(const std::filesystem::path& path) const {
    auto text = save_text_to_string();
    if (!text) return std::unexpected(text.error());
    return write_file(path, text->data(), text->size());
}

}  // namespace quarn
