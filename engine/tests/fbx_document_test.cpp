/*
 * Checks how FBX bytes become a node tree, for binary and text input alike, by flattening the tree
 * into one string with dump and comparing it with an expected string. The binary cases pass in
 * their own record reader, so the header check and the loop over top-level records are tested
 * apart from the real record layout. The text cases use the same entry point or call
 * read_fbx_ascii directly. The last two tests cover loading from disk and the wording of errors.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/resource/fbx/document.hpp"
#include "foundation/platform/file.hpp"

namespace quarn {
namespace fbx_document_test {

// Gives a view, not a copy: the string behind s must outlive every use of the span.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Name, attributes in quotes, then the children in braces.
std::string dump(const FbxDocument& doc, PoolHandle<FbxNode> h) {
    // Recurses depth first through the pool handles. Each attribute is dereferenced as text, so
    // this suits only trees whose attributes are all text.
    const FbxNode& n = doc.nodes.borrow(h);
    std::string out = n.name;
    // A colon precedes the first attribute and a comma each later one. The quotes keep an empty
    // value visible, as in P:"a","","b".
    for (std::size_t i = 0; i < n.attributes.size(); ++i)
        out += (i ? ",\"" : ":\"") + *n.attributes[i].as_text() + "\"";
    if (!n.children.empty()) {
        out += "{";
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            // The marker goes into the output, so every tree comparison also checks that child and
            // parent links agree.
            if (doc.nodes.borrow(n.children[i]).parent != h) out += "<wrong parent>";
            out += (i ? " " : "") + dump(doc, n.children[i]);
        }
        out += "}";
    }
    return out;
}

std::string dump(const FbxDocument& doc) { return dump(doc, doc.root); }

// A binary header of the given length with the version at bytes 23 to 26.
std::string header(std::int32_t version, std::size_t length = FBX_BINARY_HEADER_SIZE) {
    std::string h(FBX_BINARY_SIGNATURE);
    // The explicit length is needed because the literal starts with a zero byte; without it the
    // string would be empty and the version would land five bytes too early.
    h += std::string("\0\x1a\0\0\0", 5);
    // Lowest byte first: 7400 is 0x1ce8 and is stored as e8 1c 00 00. The unsigned cast turns -1
    // into four ff bytes.
    for (int i = 0; i < 4; ++i) h += char((std::uint32_t(version) >> (8 * i)) & 0xff);
    // A length of 26 cuts off the last version byte, which makes the shortest possible truncation.
    h.resize(length);
    return h;
}

// A stand-in record layout: a length byte and that many name bytes; length
// 0 is a null record.
struct FakeRecords {
    // Cursor offset at the start of each call, in call order, so a test can see where records were
    // read and how many calls there were.
    std::vector<std::size_t> positions;
    std::int32_t version = 0;

    // The returned reader captures this, so the FakeRecords object has to outlive it. Failed reads
    // are passed on as errors, while a null record is a success that carries the none handle.
    FbxRecordReader reader() {
        return [this](FbxCursor& c, FbxNodePool& nodes, std::int32_t v) -> std::expected<PoolHandle<FbxNode>, FbxError> {
            positions.push_back(c.position());
            version = v;
            auto len = c.read_u8();
            if (!len) return std::unexpected(len.error());
            if (*len == 0) return PoolHandle<FbxNode>::none();
            auto name = c.read_bytes(*len);
            if (!name) return std::unexpected(name.error());
            // Only the name is filled in. Linking the node to the root is left to the caller, and
            // dump would show a wrong parent if that did not happen.
            return nodes.spawn(FbxNode{std::string(name->begin(), name->end()), {}, {}, {}});
        };
    }
};

TEST(FbxDocumentBinary, HeaderAndTopLevelRecords) {
    struct Case {
        const char* name;
        std::string data;
        std::string tree;  // empty: an error is expected
        FbxError error;
    };
    // Literals such as "\x01" "A" are split because a hex escape would otherwise take the A as
    // another digit. In the last case the length byte promises five name bytes but one is left, so
    // read_bytes fails.
    const std::vector<Case> cases = {
        {"26 bytes", header(7100, 26), "", FbxError::unexpected_end()},
        {"27 bytes", header(7100), "__ROOT__", {}},
        {"7099", header(7099), "", FbxError::unsupported_version(7099)},
        {"negative", header(-1), "", FbxError::unsupported_version(-1)},
        {"7500", header(7500) + "\x01" "A" "\x02" "Bc", "__ROOT__{A Bc}", {}},
        {"null record", header(7100) + "\x01" "A" + std::string(1, '\0') + "\x01" "B", "__ROOT__{A}", {}},
        {"record error", header(7100) + "\x01" "A" "\x05" "B", "", FbxError::unexpected_end()},
    };
    for (const Case& c : cases) {
        FakeRecords records;
        auto doc = read_fbx_document(bytes(c.data), records.reader());
        // An empty tree can mark the error cases because even a document without nodes dumps as
        // __ROOT__.
        if (c.tree.empty()) {
            ASSERT_FALSE(doc) << c.name;
            EXPECT_EQ(c.error, doc.error()) << c.name << ": " << doc.error().debug_text();
        } else {
            ASSERT_TRUE(doc) << c.name << ": " << doc.error().debug_text();
            EXPECT_EQ(c.tree, dump(*doc)) << c.name;
        }
    }

    // The version reaches the record reader; nothing after a null record
    // is read.
    FakeRecords records;
    const std::string data = header(7400) + "\x01" "A" + std::string(1, '\0') + "garbage";
    ASSERT_TRUE(read_fbx_document(bytes(data), records.reader()));
    EXPECT_EQ(7400, records.version);
    // The header ends at 27 and record A takes two bytes, so the null record starts at 29. A third
    // entry would mean the garbage had been read.
    EXPECT_EQ((std::vector<std::size_t>{27, 29}), records.positions);
}

// The reader succeeds and spawns a node but never moves the cursor. Three bytes stay unread each
// time, so without a check for progress the loop would never end and the pool would keep growing.
TEST(FbxDocumentBinary, ARecordReaderThatStandsStillIsRefused) {
    const std::string data = header(7100) + "xyz";
    auto doc = read_fbx_document(bytes(data), [](FbxCursor&, FbxNodePool& nodes, std::int32_t) {
        return std::expected<PoolHandle<FbxNode>, FbxError>(nodes.spawn(FbxNode{"Again", {}, {}, {}}));
    });
    ASSERT_FALSE(doc);
    EXPECT_EQ(FbxError::Kind::Custom, doc.error().kind);
}

TEST(FbxDocumentAscii, BuildsTheNodeTree) {
    // Fails the test if text input is ever sent down the binary path. ADD_FAILURE is used because
    // FAIL returns without a value and would not compile in a lambda that returns one.
    const FbxRecordReader no_records = [](FbxCursor&, FbxNodePool&, std::int32_t) {
        ADD_FAILURE() << "text read as binary";
        return std::expected<PoolHandle<FbxNode>, FbxError>(PoolHandle<FbxNode>::none());
    };
    struct Case {
        const char* name;
        std::string text;
        std::string tree;
    };
    // Spaces outside quotes vanish, so FBX Binary 7400 becomes FBXBinary7400, while Big Box in
    // quotes keeps its space. That same case differs from the binary signature by a colon, enough
    // to be read as text.
    const std::vector<Case> cases = {
        {"empty", "", "__ROOT__"},
        {"short text", "A: 1", "__ROOT__{A:\"1\"}"},
        {"almost the signature", "Kaydara: FBX Binary 7400", "__ROOT__{Kaydara:\"FBXBinary7400\"}"},
        {"node with quoted name and scope",
         "; a comment line\r\nModel: \"Model::Big Box\", \"Mesh\" {\r\n\tVersion: 232\r\n}\r\n",
         "__ROOT__{Model:\"Model::Big Box\",\"Mesh\"{Version:\"232\"}}"},
        {"values continue on lines starting with a digit or a minus", "Vertices: 1,2,\n3,-4,\n-5.5\n",
         "__ROOT__{Vertices:\"1\",\"2\",\"3\",\"-4\",\"-5.5\"}"},
        {"a trailing comma commits once, two commas make an empty value", "P: a,,b,\n",
         "__ROOT__{P:\"a\",\"\",\"b\"}"},
        {"a colon inside a value stays", "Path: \"C:\\\\x\"\n", "__ROOT__{Path:\"C:\\\\x\"}"},
        {"siblings and nesting", "A: {\nB: 1 {\nC: 2\n}\nD: 3\n}\nE: 4\n",
         "__ROOT__{A{B:\"1\"{C:\"2\"} D:\"3\"} E:\"4\"}"},
        {"a line without a colon puts its last byte into the current node", "K: 1\nabc\n",
         "__ROOT__{K:\"1\",\"c\"}"},
    };
    for (const Case& c : cases) {
        auto doc = read_fbx_document(bytes(c.text), no_records);
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().debug_text();
        EXPECT_EQ(c.tree, dump(*doc)) << c.name;
    }
}

TEST(FbxDocumentAscii, RefusesBrokenStructureAndText) {
    struct Case {
        const char* name;
        std::string text;
        FbxError::Kind error;
    };
    // In the first case one brace closes A and the next steps above the root, leaving B without a
    // parent. For the byte cases, ff never occurs in UTF-8, and c3 must be followed by a byte from
    // 80 to bf, which 28 is not.
    const std::vector<Case> cases = {
        {"one closing brace too many", "A: {\n}\n}\nB: 1\n", FbxError::Kind::InvalidPoolHandle},
        {"closing past the root", "}\n}\n", FbxError::Kind::InvalidPoolHandle},
        {"a value before any node", "1,2\n", FbxError::Kind::InvalidPoolHandle},
        {"an opening brace before any node", "{\nA: 1\n", FbxError::Kind::InvalidPoolHandle},
        {"bad name bytes", "N\xff: 1\n", FbxError::Kind::InvalidString},
        {"bad value bytes", "N: \"\xc3\x28\"\n", FbxError::Kind::InvalidString},
    };
    for (const Case& c : cases) {
        // Calls the text reader directly, so no signature check or record reader takes part.
        auto doc = read_fbx_ascii(bytes(c.text));
        ASSERT_FALSE(doc) << c.name;
        EXPECT_EQ(c.error, doc.error().kind) << c.name;
    }
}

TEST(FbxDocumentFile, ReadsThroughTheFileAccess) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("fbx_document_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(write_file_atomic(dir / "box.fbx", "Box: \"Cube\"\n"));
    FsResourceIo io;
    FakeRecords records;

    auto doc = read_fbx_document(io, dir / "box.fbx", records.reader());
    ASSERT_TRUE(doc) << doc.error().debug_text();
    // FakeRecords never produces attributes, so the "Cube" value shows that the file was read as
    // text.
    EXPECT_EQ("__ROOT__{Box:\"Cube\"}", dump(*doc));

    auto missing = read_fbx_document(io, dir / "missing.fbx", records.reader());
    ASSERT_FALSE(missing);
    EXPECT_EQ(FbxError::Kind::FileLoadError, missing.error().kind);
    EXPECT_TRUE(missing.error().file->not_found());
    std::filesystem::remove_all(dir);
}

TEST(FbxDocumentError, DisplayTexts) {
    FileError file{std::make_error_code(std::errc::no_such_file_or_directory), "knife.fbx: not found"};
    // An unknown attribute type is printed as its character code, so 'Q' shows as 81.
    const std::vector<std::pair<FbxError, std::string>> cases = {
        {FbxError::unexpected_end(), "FBX: Io error: failed to fill whole buffer"},
        {FbxError::unknown_attribute_type('Q'), "FBX: Unknown or unsupported attribute type 81"},
        {FbxError::of(FbxError::Kind::InvalidNullRecord), "FBX: Corrupted null record of binary FBX"},
        {FbxError::of(FbxError::Kind::InvalidString), "FBX: A string has invalid content (non UTF8-compliant)"},
        {FbxError::custom("oops"), "FBX: An error has occurred: oops"},
        {FbxError::unsupported_version(7099), "FBX: Version is not supported: 7099"},
        {FbxError::of(FbxError::Kind::InvalidPoolHandle), "FBX: Internal handle is invalid."},
        {FbxError::of(FbxError::Kind::UnexpectedType), "FBX: Internal invalid cast."},
        {FbxError::of(FbxError::Kind::IndexOutOfBounds), "FBX: Index is out-of-bounds."},
        {FbxError::of(FbxError::Kind::UnableToFindBone), "FBX: Vertex references non existing bone."},
        {FbxError::of(FbxError::Kind::UnableToRemapModelToNode),
         "FBX: There is no corresponding scene node for a FBX model."},
        {FbxError::of(FbxError::Kind::InvalidMapping), "FBX: Unknown or unsupported mapping."},
        {FbxError::of(FbxError::Kind::InvalidReference), "FBX: Unknown or unsupported reference."},
        {FbxError::file_load(file),
         "FBX: File load error FileError { code: 2, message: \"knife.fbx: not found\" }."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(text, error.to_string());
    EXPECT_EQ("UnsupportedVersion(7099)", FbxError::unsupported_version(7099).debug_text());
}

}  // namespace
}  // namespace quarn
