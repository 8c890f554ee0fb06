// The binary record layout: end offset, attribute count, attribute list
// length (32-bit before version 7500, 64-bit from it), a name length byte and
// the name; then typed attributes; then nested records closed by a null
// record of the header's size.
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "engine/resource/fbx/document.hpp"
#include "foundation/ron/utf8.hpp"

namespace quarn {

namespace {

// A compressed array may not declare more than this many times its
// compressed length (zlib's own ceiling on a stream's expansion).
constexpr std::uint64_t kMaxInflateRatio = 1032;
// The decoded buffer starts at a guess and doubles up to the declared size,
// so a stream that delivers less never costs its declared size.
constexpr std::size_t kFirstInflateBytes = std::size_t{64} << 10;

std::unexpected<FbxError> fail(FbxError e) { return std::unexpected(std::move(e)); }

template <std::size_t N> struct UnsignedOf;
template <> struct UnsignedOf<1> { using type = std::uint8_t; };
template <> struct UnsignedOf<2> { using type = std::uint16_t; };
template <> struct UnsignedOf<4> { using type = std::uint32_t; };
template <> struct UnsignedOf<8> { using type = std::uint64_t; };

template <class T>
T load_le(const std::uint8_t* p) {
    using U = typename UnsignedOf<sizeof(T)>::type;
    U v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = U(v | U(U(p[i]) << (8 * i)));
    T out;
    std::memcpy(&out, &v, sizeof(T));
    return out;
}

template <class T>
std::expected<T, FbxError> read_scalar(FbxCursor& c) {
    auto bytes = c.read_bytes(sizeof(T));
    if (!bytes) return fail(bytes.error());
    return load_le<T>(bytes->data());
}

std::size_t element_width(std::uint8_t code) {
    switch (code) {
        case 'f': case 'i': return 4;
        case 'd': case 'l': return 8;
        case 'b': return 1;
        default: return 0;
    }
}

// Large arrays fill fresh pages one by one; huge pages, where the system
// grants them on request, take one fault per 2 MiB instead of per 4 KiB.
void prefer_huge_pages(const void* begin, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (bytes < 2 * kHuge) return;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(kHuge - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Elements of one array, appended as attributes.
void append_elements(std::uint8_t code, const std::uint8_t* p, std::size_t count, std::vector<FbxAttribute>& out) {
    out.reserve(count);
    prefer_huge_pages(out.data(), count * sizeof(FbxAttribute));
    switch (code) {
        case 'f': for (std::size_t i = 0; i < count; ++i) out.emplace_back(load_le<float>(p + 4 * i)); break;
        case 'd': for (std::size_t i = 0; i < count; ++i) out.emplace_back(load_le<double>(p + 8 * i)); break;
        case 'i': for (std::size_t i = 0; i < count; ++i) out.emplace_back(load_le<std::int32_t>(p + 4 * i)); break;
        case 'l': for (std::size_t i = 0; i < count; ++i) out.emplace_back(load_le<std::int64_t>(p + 8 * i)); break;
        case 'b': for (std::size_t i = 0; i < count; ++i) out.emplace_back(p[i] != 0); break;
        default: break;
    }
}

// Inflates an RFC 1950 stream that must hold exactly `declared` bytes. The
// buffer grows with what the stream delivers and never past `declared`;
// inflation stops there, so a stream that claims more never grows it.
std::expected<std::vector<std::uint8_t>, FbxError> inflate_exactly(std::span<const std::uint8_t> in,
                                                                  std::size_t declared) {
    std::vector<std::uint8_t> out;
    if (declared == 0) return out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return fail(FbxError::custom("zlib: cannot start the decoder"));
    // Lengths here are below 4 GiB: FBX_MAX_ARRAY_ELEMENTS bounds the output
    // and a u32 field the input.
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    out.resize(std::min(declared, std::max(kFirstInflateBytes, 4 * in.size())));
    std::size_t filled = 0;
    int rc = Z_OK;
    while (true) {
        if (filled == out.size()) {
            if (out.size() == declared) break;
            out.resize(std::min(declared, 2 * out.size()));
        }
        z.next_out = out.data() + filled;
        z.avail_out = uInt(out.size() - filled);
        rc = inflate(&z, Z_NO_FLUSH);
        filled = out.size() - z.avail_out;
        if (rc != Z_OK) break;
    }
    const std::string message = z.msg ? z.msg : "";
    inflateEnd(&z);
    if (filled == declared && (rc == Z_OK || rc == Z_STREAM_END)) return out;
    if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) return fail(FbxError::unexpected_end());
    return fail(FbxError::custom(message.empty() ? fmt::format("zlib: error {}", rc) : "zlib: " + message));
}

std::expected<FbxAttribute, FbxError> read_scalar_attribute(std::uint8_t code, FbxCursor& c) {
    switch (code) {
        case 'C': case 'b': {
            auto v = read_scalar<std::uint8_t>(c);
            if (!v) return fail(v.error());
            return FbxAttribute{*v != 0};
        }
        case 'Y': {
            auto v = read_scalar<std::int16_t>(c);
            if (!v) return fail(v.error());
            return FbxAttribute{std::int32_t(*v)};
        }
        case 'I': case 'i': {
            auto v = read_scalar<std::int32_t>(c);
            if (!v) return fail(v.error());
            return FbxAttribute{*v};
        }
        case 'F': case 'f': {
            auto v = read_scalar<float>(c);
            if (!v) return fail(v.error());
            return FbxAttribute{*v};
        }
        case 'D': case 'd': {
            auto v = read_scalar<double>(c);
            if (!v) return fail(v.error());
            return FbxAttribute{*v};
        }
        case 'L': case 'l': {
            auto v = read_scalar<std::int64_t>(c);
            if (!v) return fail(v.error());
            return FbxAttribute{*v};
        }
        default: return fail(FbxError::unknown_attribute_type(code));
    }
}

std::expected<std::string, FbxError> read_string(FbxCursor& c) {
    auto length = c.read_u32();
    if (!length) return fail(length.error());
    auto bytes = c.read_bytes(*length);
    if (!bytes) return fail(bytes.error());
    std::string_view s(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto zero = s.find('\0'); zero != std::string_view::npos) s = s.substr(0, zero);
    if (!ron::utf8::valid(s)) return fail(FbxError::of(FbxError::Kind::InvalidString));
    return std::string(s);
}

// An array's elements lie inside its record: before the record's end offset.
std::expected<FbxNode, FbxError> read_array(std::uint8_t code, FbxCursor& c, PoolHandle<FbxNode> parent,
                                            std::uint64_t record_end) {
    auto count = c.read_u32();
    if (!count) return fail(count.error());
    auto encoding = c.read_u32();
    if (!encoding) return fail(encoding.error());
    auto compressed_length = c.read_u32();
    if (!compressed_length) return fail(compressed_length.error());

    FbxNode array{"a", {}, parent, {}};
    const std::uint64_t bytes = std::uint64_t(*count) * element_width(code);
    const std::uint64_t in_record = record_end > c.position() ? record_end - c.position() : 0;
    if ((*encoding == 0 ? bytes : std::uint64_t(*compressed_length)) > in_record) {
        return fail(FbxError::unexpected_end());
    }
    // Raw elements are the record's own bytes; packed ones inflate from the
    // record's bytes at most zlib's ratio.
    std::span<const std::uint8_t> stored;
    if (*encoding == 0) {
        if (bytes > c.remaining()) return fail(FbxError::unexpected_end());
        stored = *c.read_bytes(std::size_t(bytes));
    } else {
        auto packed = c.read_bytes(*compressed_length);
        if (!packed) return fail(packed.error());
        if (bytes > kMaxInflateRatio * *compressed_length) return fail(FbxError::unexpected_end());
        stored = *packed;
    }
    if (*count > FBX_MAX_ARRAY_ELEMENTS) {
        return fail(FbxError::custom(
            fmt::format("an array of {} elements is longer than the {} allowed", *count, FBX_MAX_ARRAY_ELEMENTS)));
    }
    if (*encoding == 0) {
        append_elements(code, stored.data(), *count, array.attributes);
        return array;
    }
    auto decoded = inflate_exactly(stored, std::size_t(bytes));
    if (!decoded) return fail(decoded.error());
    append_elements(code, decoded->data(), *count, array.attributes);
    return array;
}

// A record whose attributes are read and whose nested records may follow.
struct OpenRecord {
    PoolHandle<FbxNode> handle;
    std::uint64_t end = 0;
    bool nested = false;
    std::vector<FbxAttribute> attributes;
    std::vector<PoolHandle<FbxNode>> children;
};

// The header, name and attributes of one record; nothing for a null record
// (only its end offset is consumed).
std::expected<std::optional<OpenRecord>, FbxError> open_record(FbxCursor& c, FbxNodePool& nodes, bool wide) {
    auto field = [&]() -> std::expected<std::uint64_t, FbxError> {
        if (wide) return c.read_u64();
        auto v = c.read_u32();
        if (!v) return fail(v.error());
        return std::uint64_t(*v);
    };
    auto end = field();
    if (!end) return fail(end.error());
    if (*end == 0) return std::nullopt;
    auto attribute_count = field();
    if (!attribute_count) return fail(attribute_count.error());
    if (auto list_length = field(); !list_length) return fail(list_length.error());
    auto name_length = c.read_u8();
    if (!name_length) return fail(name_length.error());
    auto name_bytes = c.read_bytes(*name_length);
    if (!name_bytes) return fail(name_bytes.error());
    const std::string_view name(reinterpret_cast<const char*>(name_bytes->data()), name_bytes->size());
    if (!ron::utf8::valid(name)) return fail(FbxError::of(FbxError::Kind::InvalidString));
    // Every attribute takes at least its type byte.
    if (*attribute_count > c.remaining()) return fail(FbxError::unexpected_end());

    OpenRecord r;
    r.end = *end;
    r.handle = nodes.spawn(FbxNode{std::string(name), {}, {}, {}});
    for (std::uint64_t k = 0; k < *attribute_count; ++k) {
        auto code = c.read_u8();
        if (!code) return fail(code.error());
        switch (*code) {
            case 'S': {
                auto s = read_string(c);
                if (!s) return fail(s.error());
                r.attributes.push_back(FbxAttribute(std::move(*s)));
                break;
            }
            case 'R': {
                auto length = c.read_u32();
                if (!length) return fail(length.error());
                auto bytes = c.read_bytes(*length);
                if (!bytes) return fail(bytes.error());
                r.attributes.push_back(FbxAttribute(FbxAttribute::Raw(bytes->begin(), bytes->end())));
                break;
            }
            case 'f': case 'd': case 'l': case 'i': case 'b': {
                auto array = read_array(*code, c, r.handle, r.end);
                if (!array) return fail(array.error());
                r.children.push_back(nodes.spawn(std::move(*array)));
                break;
            }
            case 'C': case 'Y': case 'I': case 'F': case 'D': case 'L': {
                auto a = read_scalar_attribute(*code, c);
                if (!a) return fail(a.error());
                r.attributes.push_back(std::move(*a));
                break;
            }
            default: break;  // an unknown code stands for nothing
        }
    }
    r.nested = c.position() < r.end;
    return std::optional(std::move(r));
}

// Nested records are read with an explicit stack: a file's nesting must not
// reach the thread's stack.
std::expected<PoolHandle<FbxNode>, FbxError> read_node(FbxCursor& c, FbxNodePool& nodes, std::int32_t version) {
    const bool wide = version >= 7500;
    const std::uint64_t null_size = wide ? 25 : 13;
    auto first = open_record(c, nodes, wide);
    if (!first) return fail(first.error());
    if (!*first) return PoolHandle<FbxNode>::none();
    std::vector<OpenRecord> stack;
    stack.push_back(std::move(**first));
    while (true) {
        OpenRecord& top = stack.back();
        if (top.nested && c.position() < top.end - std::min(top.end, null_size)) {
            if (stack.size() >= FBX_MAX_NESTING)
                return fail(FbxError::custom(fmt::format("FBX records are nested deeper than {} levels", FBX_MAX_NESTING)));
            auto child = open_record(c, nodes, wide);
            if (!child) return fail(child.error());
            // The list ends only where its end offset says; an early null
            // record would cut the document short without notice.
            if (!*child) return fail(FbxError::of(FbxError::Kind::InvalidNullRecord));
            stack.push_back(std::move(**child));
            continue;
        }
        if (top.nested) {
            auto null_record = c.read_bytes(std::size_t(null_size));
            if (!null_record) return fail(null_record.error());
            if (std::any_of(null_record->begin(), null_record->end(), [](std::uint8_t b) { return b != 0; }))
                return fail(FbxError::of(FbxError::Kind::InvalidNullRecord));
        }
        const PoolHandle<FbxNode> done = top.handle;
        FbxNode& node = nodes.borrow(done);
        node.attributes = std::move(top.attributes);
        node.children = std::move(top.children);
        stack.pop_back();
        if (stack.empty()) return done;
        node.parent = stack.back().handle;
        stack.back().children.push_back(done);
    }
}

}  // namespace

std::expected<PoolHandle<FbxNode>, FbxError> read_fbx_binary_node(FbxCursor& cursor, FbxNodePool& nodes,
                                                                  std::int32_t version) {
    return read_node(cursor, nodes, version);
}

std::expected<FbxDocument, FbxError> read_fbx_document(std::span<const std::uint8_t> data) {
    return read_fbx_document(data, read_fbx_binary_node);
}

std::expected<FbxDocument, FbxError> read_fbx_document(ResourceIo& io, const std::filesystem::path& path) {
    return read_fbx_document(io, path, read_fbx_binary_node);
}

}  // namespace quarn
