#pragma once
// A small FBX writer: records with typed attributes, written as binary
// (versions below 7500 with 13-byte record headers, from 7500 with 25-byte
// ones; arrays raw or zlib-compressed) or as text. Used by datagen for the
// generated models and by tests and benchmarks for their fixtures, which is
// why it can also write what a broken file holds: wrong counts, any bytes,
// any nesting depth.
#include <zlib.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace datagen::fbx {

using Bytes = std::vector<std::uint8_t>;

struct Attribute {
    char code = 0;
    // Everything after the code byte, for scalars, strings and raw blocks.
    Bytes payload;
    // Arrays: the elements' little-endian bytes and their count.
    Bytes elements;
    std::uint32_t count = 0;
    // Hooks for broken files: what the array header claims, and the bytes
    // that follow it instead of the real ones.
    std::optional<std::uint32_t> claimed_count;
    std::optional<std::uint32_t> claimed_encoding;
    std::optional<Bytes> stream;
    // Text form of the value.
    std::string text;

    bool is_array() const { return code == 'f' || code == 'd' || code == 'l' || code == 'i' || code == 'b'; }
};

namespace detail {

template <class T>
void put_le(Bytes& out, T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

template <class F>
std::string number_text(F v) {
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

inline std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? table[n & 63] : '=';
    }
    return out;
}

inline Bytes deflate(std::span<const std::uint8_t> bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    Bytes out(size);
    compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), Z_BEST_SPEED);
    out.resize(size);
    return out;
}

}  // namespace detail

struct Record {
    std::string name;
    std::vector<Attribute> attributes;
    std::vector<Record> children;
    // Hook: the attribute count written instead of the real one.
    std::optional<std::uint64_t> claimed_attribute_count;

    explicit Record(std::string n = {}) : name(std::move(n)) {}

    Record& add(Attribute a) {
        attributes.push_back(std::move(a));
        return *this;
    }
    Record& i16(std::int16_t v) { return scalar('Y', v, std::to_string(v)); }
    Record& i32(std::int32_t v) { return scalar('I', v, std::to_string(v)); }
    Record& i64(std::int64_t v) { return scalar('L', v, std::to_string(v)); }
    Record& f32(float v) { return scalar('F', v, detail::number_text(v)); }
    Record& f64(double v) { return scalar('D', v, detail::number_text(v)); }
    Record& boolean(bool v) { return scalar('C', std::uint8_t(v ? 1 : 0), v ? "1" : "0"); }
    Record& str(std::string_view s) {
        Attribute a{'S', {}, {}, 0, {}, {}, {}, "\"" + std::string(s) + "\""};
        detail::put_le(a.payload, std::uint32_t(s.size()));
        a.payload.insert(a.payload.end(), s.begin(), s.end());
        return add(std::move(a));
    }
    // A binary object name: the name, 0x00, 0x01 and the class.
    Record& object_name(std::string_view name, std::string_view cls) {
        std::string binary(name);
        binary += std::string("\0\x01", 2);
        binary += cls;
        Record& r = str(binary);
        r.attributes.back().text = "\"" + std::string(cls) + "::" + std::string(name) + "\"";
        return r;
    }
    Record& raw(std::span<const std::uint8_t> bytes) {
        Attribute a{'R', {}, {}, 0, {}, {}, {}, "\"" + detail::base64(bytes) + "\""};
        detail::put_le(a.payload, std::uint32_t(bytes.size()));
        a.payload.insert(a.payload.end(), bytes.begin(), bytes.end());
        return add(std::move(a));
    }
    Record& f64s(std::span<const double> v) { return array('d', v); }
    Record& f32s(std::span<const float> v) { return array('f', v); }
    Record& i32s(std::span<const std::int32_t> v) { return array('i', v); }
    Record& i64s(std::span<const std::int64_t> v) { return array('l', v); }
    Record& bools(std::span<const bool> v) {
        std::vector<std::uint8_t> bytes(v.begin(), v.end());
        return array('b', std::span<const std::uint8_t>(bytes));
    }
    Record& child(Record r) {
        children.push_back(std::move(r));
        return *this;
    }
    // A new child, for building in place.
    Record& open(std::string child_name) {
        children.emplace_back(std::move(child_name));
        return children.back();
    }

private:
    template <class T>
    Record& scalar(char code, T v, std::string text) {
        Attribute a{code, {}, {}, 0, {}, {}, {}, std::move(text)};
        detail::put_le(a.payload, v);
        return add(std::move(a));
    }
    template <class T>
    Record& array(char code, std::span<const T> values) {
        Attribute a{code, {}, {}, std::uint32_t(values.size()), {}, {}, {}, {}};
        for (std::size_t i = 0; i < values.size(); ++i) {
            detail::put_le(a.elements, values[i]);
            if constexpr (std::is_floating_point_v<T>) a.text += (i ? "," : "") + detail::number_text(values[i]);
            else a.text += (i ? "," : "") + std::to_string(+values[i]);
        }
        return add(std::move(a));
    }
};

struct BinaryOptions {
    std::int32_t version = 7400;
    // zlib-compressed arrays (encoding 1) instead of raw ones.
    bool compress = false;
};

namespace detail {

inline void write_record(Bytes& out, const Record& r, const BinaryOptions& o) {
    const bool wide = o.version >= 7500;
    const std::size_t header = wide ? 25 : 13;
    const std::size_t start = out.size();
    // The name length byte closes the header.
    out.resize(start + header - 1);
    out.push_back(std::uint8_t(r.name.size()));
    out.insert(out.end(), r.name.begin(), r.name.end());
    const std::size_t attributes_start = out.size();
    for (const Attribute& a : r.attributes) {
        out.push_back(std::uint8_t(a.code));
        if (!a.is_array()) {
            out.insert(out.end(), a.payload.begin(), a.payload.end());
            continue;
        }
        const std::uint32_t encoding = a.claimed_encoding.value_or(o.compress ? 1 : 0);
        const Bytes data = a.stream ? *a.stream : encoding == 0 ? a.elements : deflate(a.elements);
        put_le(out, a.claimed_count.value_or(a.count));
        put_le(out, encoding);
        put_le(out, std::uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    const std::uint64_t list_length = out.size() - attributes_start;
    if (!r.children.empty()) {
        for (const Record& c : r.children) write_record(out, c, o);
        out.insert(out.end(), header, 0);
    }
    const std::uint64_t end = out.size();
    const std::uint64_t count = r.claimed_attribute_count.value_or(r.attributes.size());
    Bytes fields;
    if (wide) {
        put_le(fields, end), put_le(fields, count), put_le(fields, list_length);
    } else {
        put_le(fields, std::uint32_t(end)), put_le(fields, std::uint32_t(count)), put_le(fields, std::uint32_t(list_length));
    }
    std::memcpy(out.data() + start, fields.data(), fields.size());
}

inline void write_text_record(std::string& out, const Record& r, int depth) {
    const std::string indent(std::size_t(depth), '\t');
    out += indent + r.name + ":";
    std::vector<const Attribute*> arrays;
    bool first = true;
    for (const Attribute& a : r.attributes) {
        if (a.is_array()) {
            arrays.push_back(&a);
            continue;
        }
        out += (first ? " " : ", ") + a.text;
        first = false;
    }
    if (arrays.empty() && r.children.empty()) {
        out += "\n";
        return;
    }
    out += " {\n";
    for (const Attribute* a : arrays) out += indent + "\ta: " + a->text + "\n";
    for (const Record& c : r.children) write_text_record(out, c, depth + 1);
    out += indent + "}\n";
}

}  // namespace detail

inline Bytes binary_header(std::int32_t version) {
    static constexpr char magic[] = "Kaydara FBX Binary  ";
    Bytes out(magic, magic + 20);
    out.push_back(0x00);
    out.push_back(0x1a);
    out.push_back(0x00);
    detail::put_le(out, version);
    return out;
}

// Header, the records, the closing null record and a short footer.
inline Bytes write_binary(std::span<const Record> records, BinaryOptions options = {}) {
    Bytes out = binary_header(options.version);
    for (const Record& r : records) detail::write_record(out, r, options);
    out.insert(out.end(), options.version >= 7500 ? 25 : 13, 0);
    out.insert(out.end(), 16, 0);
    return out;
}

inline std::string write_text(std::span<const Record> records) {
    std::string out = "; FBX 7.4.0 project file\n";
    for (const Record& r : records) detail::write_text_record(out, r, 0);
    return out;
}

// A binary file of `depth` records each holding the next, written without
// recursion.
inline Bytes nested_binary(std::size_t depth, std::int32_t version = 7400) {
    const std::size_t header = version >= 7500 ? 25 : 13;
    const std::size_t record = header + 1;  // a one-byte name
    Bytes out = binary_header(version);
    const std::size_t base = out.size();
    out.reserve(base + depth * (record + header) + header);
    // Record k starts at base + k * record; its end is after the k innermost
    // null records that follow the deepest record.
    const std::size_t total = depth * record + (depth - 1) * header;
    for (std::size_t k = 0; k < depth; ++k) {
        const std::uint64_t end = base + total - k * header;
        Bytes fields;
        if (header == 25) {
            detail::put_le(fields, end), detail::put_le(fields, std::uint64_t(0)), detail::put_le(fields, std::uint64_t(0));
        } else {
            detail::put_le(fields, std::uint32_t(end)), detail::put_le(fields, std::uint32_t(0)),
                detail::put_le(fields, std::uint32_t(0));
        }
        out.insert(out.end(), fields.begin(), fields.end());
        out.push_back(1);
        out.push_back('N');
    }
    out.insert(out.end(), (depth - 1) * header, 0);
    out.insert(out.end(), header, 0);
    return out;
}

// ---- Scene records

// A "P" property of a Properties70 block: name, type, label, flags, values.
inline Record property(std::string_view name, std::string_view type, std::initializer_list<double> values) {
    Record p("P");
    p.str(name).str(type).str("").str("A");
    for (double v : values) p.f64(v);
    return p;
}
inline Record int_property(std::string_view name, std::int32_t value) {
    Record p("P");
    p.str(name).str("int").str("Integer").str("").i32(value);
    return p;
}

// An object record: id, name with class, and sub-class.
inline Record object(std::string_view kind, std::int64_t id, std::string_view name, std::string_view cls,
                     std::string_view sub_class) {
    Record r{std::string(kind)};
    r.i64(id).object_name(name, cls).str(sub_class);
    return r;
}

// A connection record: "OO" child to parent, or "OP" with a property name.
inline Record connection(std::int64_t child, std::int64_t parent, std::string_view property = {}) {
    Record c("C");
    c.str(property.empty() ? "OO" : "OP").i64(child).i64(parent);
    if (!property.empty()) c.str(property);
    return c;
}

inline Record header_extension(std::int32_t version) {
    Record h("FBXHeaderExtension");
    h.open("FBXHeaderVersion").i32(1003);
    h.open("FBXVersion").i32(version);
    return h;
}

// A layer element record such as LayerElementNormal with its data (and
// optional index) array.
template <class T>
Record layer(std::string_view kind, std::string_view mapping, std::string_view reference, std::string_view data_name,
             std::span<const T> data, std::span<const std::int32_t> index = {}) {
    Record l{std::string(kind)};
    l.i32(0);
    l.open("Version").i32(101);
    l.open("Name").str("");
    l.open("MappingInformationType").str(mapping);
    l.open("ReferenceInformationType").str(reference);
    Record& d = l.open(std::string(data_name));
    if constexpr (std::is_same_v<T, double>) d.f64s(data);
    else d.i32s(data);
    if (!index.empty()) l.open(std::string(data_name) + "Index").i32s(index);
    return l;
}

}  // namespace datagen::fbx
