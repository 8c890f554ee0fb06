/*
 * Reads an FBX file, binary or ASCII, into a pool of nodes below one artificial root. The
 * signature at the start of the data picks the reader. The binary path checks the version and lets
 * a caller-supplied function decode one top-level record at a time, while the ASCII path strips
 * each line and passes it to a small state machine. Both link nodes by pool handles, parent to
 * child and back, and the first error ends the reading without a document.
 */
#include "engine/resource/fbx/document.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/ron/utf8.hpp"

namespace quarn {

// The root's own parent handle is left at its default, so climbing above it does not lead to
// another node.
FbxDocument FbxDocument::with_root() {
    FbxDocument doc;
    doc.root = doc.nodes.spawn(FbxNode{"__ROOT__", {}, {}, {}});
    return doc;
}

std::expected<void, FbxError> FbxCursor::seek(std::size_t position) {
    // A position equal to the size is allowed and means the end. On failure the cursor stays where
    // it was.
    if (position > data_.size()) return std::unexpected(FbxError::unexpected_end());
    position_ = position;
    return {};
}

// Returns a view into the cursor's data, not a copy, so it lives only as long as that buffer.
// Comparing with the remaining length avoids a sum of position and count that could overflow.
std::expected<std::span<const std::uint8_t>, FbxError> FbxCursor::read_bytes(std::size_t count) {
    if (count > remaining()) return std::unexpected(FbxError::unexpected_end());
    auto out = data_.subspan(position_, count);
    position_ += count;
    return out;
}

namespace {

// Assembles the value with the lowest byte first, whatever the host's byte order: 10 27 00 00 in
// hex gives 10000. The work is done unsigned and cast at the end, so FF FF FF FF read as
// std::int32_t gives -1.
template <class T>
std::expected<T, FbxError> read_le(FbxCursor& c) {
    auto bytes = c.read_bytes(sizeof(T));
    if (!bytes) return std::unexpected(std::move(bytes).error());
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::make_unsigned_t<T>((*bytes)[i]) << (8 * i);
    return T(v);
}

}  // namespace

std::expected<std::uint8_t, FbxError> FbxCursor::read_u8() { return read_le<std::uint8_t>(*this); }
std::expected<std::uint32_t, FbxError> FbxCursor::read_u32() { return read_le<std::uint32_t>(*this); }
std::expected<std::int32_t, FbxError> FbxCursor::read_i32() { return read_le<std::int32_t>(*this); }
std::expected<std::uint64_t, FbxError> FbxCursor::read_u64() { return read_le<std::uint64_t>(*this); }

std::expected<FbxDocument, FbxError> read_fbx_document(std::span<const std::uint8_t> data,
                                                       const FbxRecordReader& read_record) {
    // The size test must come first, as memcmp would read past shorter data. Input too short for
    // the signature goes to the ASCII reader.
    const bool binary = data.size() >= FBX_BINARY_SIGNATURE.size() &&
                        std::memcmp(data.data(), FBX_BINARY_SIGNATURE.data(), FBX_BINARY_SIGNATURE.size()) == 0;
    return binary ? read_fbx_binary(data, read_record) : read_fbx_ascii(data);
}

// The loaded bytes are freed when this returns, so read_record has to copy whatever it keeps from
// the cursor.
std::expected<FbxDocument, FbxError> read_fbx_document(ResourceIo& io, const std::filesystem::path& path,
                                                       const FbxRecordReader& read_record) {
    auto bytes = io.load_file(path);
    if (!bytes) return std::unexpected(FbxError::file_load(std::move(bytes).error()));
    return read_fbx_document(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                             read_record);
}

std::expected<FbxDocument, FbxError> read_fbx_binary(std::span<const std::uint8_t> data,
                                                     const FbxRecordReader& read_record) {
    if (data.size() < FBX_BINARY_HEADER_SIZE) return std::unexpected(FbxError::unexpected_end());
    FbxCursor cursor(data, 23);
    // Dereferenced without a test; this relies on the header size checked above covering the four
    // bytes from offset 23.
    const std::int32_t version = *cursor.read_i32();
    if (version < FBX_MIN_BINARY_VERSION) return std::unexpected(FbxError::unsupported_version(version));

    FbxDocument doc = FbxDocument::with_root();
    while (!cursor.at_end()) {
        const std::size_t before = cursor.position();
        auto node = read_record(cursor, doc.nodes, version);
        if (!node) return std::unexpected(std::move(node).error());
        // An empty handle marks the end of the list. It is tested before the progress check, so an
        // end mark is accepted even if the cursor did not move.
        if (node->is_none()) break;
        // A reader that stands still would fill the pool forever.
        if (cursor.position() <= before) return std::unexpected(FbxError::custom("a record of no length"));
        FbxNode* child = doc.nodes.try_borrow(*node);
        if (!child) return std::unexpected(FbxError::of(FbxError::Kind::InvalidPoolHandle));
        // read_record is not told about the root, so top-level records are linked to it here, in
        // both directions.
        child->parent = doc.root;
        doc.nodes.borrow(doc.root).children.push_back(*node);
    }
    return doc;
}

namespace {

// Builds the tree line by line. node_ is the node created last and receives values; parent_ is the
// node whose braces are open and receives new children. Both persist between lines.
class AsciiReader {
public:
    AsciiReader() : doc_(FbxDocument::with_root()), parent_(doc_.root) {}

    // Expects a line already stripped by read_fbx_ascii. "Vertices:*3{" makes a node with the
    // value "*3" and opens it; "a:0,1,2" then makes a child with three values, and "}" returns to
    // the parent.
    std::expected<void, FbxError> line(std::string_view line) {
        if (line.empty() || line[0] == ';') return {};
        name_.clear();
        // A line that starts with a digit or minus continues the values of the previous node, as
        // long number lists span several lines.
        bool value_mode = line[0] == '-' || (line[0] >= '0' && line[0] <= '9');
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // Only the first colon ends the name; later ones are part of the value.
            if (c == ':' && !value_mode) {
                value_mode = true;
                if (auto r = make_node(); !r) return r;
            } else if (c == ',') {
                if (auto r = commit(); !r) return r;
            } else if (c == '{') {
                // A brace right after the colon has no value before it, and committing would add
                // an empty attribute.
                if (!value_.empty())
                    if (auto r = commit(); !r) return r;
                parent_ = node_;
            } else if (c == '}') {
                FbxNode* parent = doc_.nodes.try_borrow(parent_);
                if (!parent) return invalid_handle();
                parent_ = parent->parent;
            } else if (i + 1 == line.size()) {
                // The last character has no separator after it, so the pending value is committed
                // here.
                value_ += c;
                if (auto r = commit(); !r) return r;
            } else {
                (value_mode ? value_ : name_) += c;
            }
        }
        return {};
    }

    FbxDocument finish() && { return std::move(doc_); }

private:
    static std::unexpected<FbxError> invalid_handle() {
        return std::unexpected(FbxError::of(FbxError::Kind::InvalidPoolHandle));
    }

    // Both checks come before the spawn, so a bad parent or name leaves no unlinked node in the
    // pool.
    std::expected<void, FbxError> make_node() {
        if (!doc_.nodes.is_valid_handle(parent_)) return invalid_handle();
        if (!ron::utf8::valid(name_)) return std::unexpected(FbxError::of(FbxError::Kind::InvalidString));
        node_ = doc_.nodes.spawn(FbxNode{std::move(name_), {}, parent_, {}});
        doc_.nodes.borrow(parent_).children.push_back(node_);
        name_.clear();
        return {};
    }

    std::expected<void, FbxError> commit() {
        FbxNode* node = doc_.nodes.try_borrow(node_);
        if (!node) return invalid_handle();
        if (!ron::utf8::valid(value_)) return std::unexpected(FbxError::of(FbxError::Kind::InvalidString));
        node->attributes.push_back(FbxAttribute::text(std::move(value_)));
        // A moved-from string has an unspecified content, so it is cleared before the next value
        // is collected.
        value_.clear();
        return {};
    }

    FbxDocument doc_;
    PoolHandle<FbxNode> parent_;
    PoolHandle<FbxNode> node_;
    std::string name_;
    std::string value_;
};

}  // namespace

// Outside quotes, blanks are dropped; inside they are kept, and the quotes themselves vanish. A
// line with Model: "Body Mesh", 5 reaches the reader as Model:Body Mesh,5. The quote state starts
// anew on each line.
std::expected<FbxDocument, FbxError> read_fbx_ascii(std::span<const std::uint8_t> data) {
    AsciiReader reader;
    std::string line;
    std::size_t pos = 0;
    while (pos < data.size()) {
        line.clear();
        bool quoted = false;
        for (; pos < data.size() && data[pos] != '\n'; ++pos) {
            const char c = char(data[pos]);
            if (c == '"') quoted = !quoted;
            else if (quoted || (c != ' ' && c != '\t' && c != '\r' && c != '\f')) line += c;
        }
        // Without a final line feed this goes one past the size, which the loop condition still
        // handles.
        ++pos;  // past the line feed
        if (auto r = reader.line(line); !r) return std::unexpected(std::move(r).error());
    }
    return std::move(reader).finish();
}

}  // namespace quarn
