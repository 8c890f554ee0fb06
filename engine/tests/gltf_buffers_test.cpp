/*
 * Checks how buffer bytes reach the glTF importer. One table splits URI text into its parts.
 * Another builds small documents in memory, parses them and imports their buffers from the GLB
 * chunk or a data URI. The last test lays out a temporary folder tree and loads external files by
 * the names a model might give. In the two loading tables an unset error marks a case that must
 * succeed.
 */
#include <gtest/gtest.h>

#include "engine/resource/gltf/buffers.hpp"
#include "engine/resource/gltf/uri.hpp"
#include "gltf_test_support.hpp"

namespace quarn {
namespace gltf_buffers_test {

using namespace gltf_test;
using K = GltfLoadError::Kind;

// The scheme match is case-sensitive: `data` is split at its comma, while `DATA` is unsupported
// and gets neither media type nor payload. A drive letter reads as a scheme, so `C:/x.bin` is not
// a relative path.
TEST(ImportUri, SchemeDecidesTheKind) {
    struct Case {
        std::string_view text;
        UriKind kind;
        std::optional<std::string_view> scheme;
        std::string_view remainder;
        // Unset and empty differ here. `data:,x` has a media type that is present but empty,
        // whereas a data URI with no comma keeps its text as media type and has no payload at all.
        std::optional<std::string_view> media_type;
        std::optional<std::string_view> payload;
    };
    const Case cases[] = {
        {"C:/x.bin", UriKind::Unsupported, "C", "/x.bin", {}, {}},
        {"tex.png", UriKind::Relative, {}, "tex.png", {}, {}},
        {"data:image/png;base64,QUJD", UriKind::Data, "data", "image/png;base64,QUJD", "image/png;base64", "QUJD"},
        {"data:,x", UriKind::Data, "data", ",x", "", "x"},
        {"data:application/octet-stream", UriKind::Data, "data", "application/octet-stream", "application/octet-stream", {}},
        {"DATA:,x", UriKind::Unsupported, "DATA", ",x", {}, {}},
        {"file:///x.bin", UriKind::File, "file", "///x.bin", {}, {}},
        {"https://example.com/a.bin", UriKind::Unsupported, "https", "//example.com/a.bin", {}, {}},
    };
    for (const Case& c : cases) {
        const ParsedUri uri = parse_uri(c.text);
        EXPECT_EQ(c.kind, uri.kind) << c.text;
        EXPECT_EQ(c.scheme, uri.scheme) << c.text;
        EXPECT_EQ(c.remainder, uri.remainder) << c.text;
        EXPECT_EQ(c.media_type, uri.media_type) << c.text;
        EXPECT_EQ(c.payload, uri.payload) << c.text;
        EXPECT_EQ(c.text, uri.full_text);
    }
}

TEST(ImportBuffers, BinaryChunkDataUrisAndTheirFaults) {
    struct Case {
        const char* what;
        std::vector<std::string> buffers;
        bool glb;
        std::optional<K> error;
        // Left empty where only the error kind matters.
        std::string text;
    };
    // A buffer without a URI takes its bytes from the GLB chunk, and only the first buffer may do
    // so: the second of two fails even in a GLB. The bad base64 case carries no base64 marker, yet
    // its payload must still fail as base64 because of the `*`.
    const Case cases[] = {
        {"one GLB buffer", {R"({"byteLength":4})"}, true, {}, ""},
        {"JSON without a chunk", {R"({"byteLength":4})"}, false, K::MissingEmbeddedBin, "Missing embedded bin"},
        {"second chunk buffer", {R"({"byteLength":4})", R"({"byteLength":4})"}, true, K::MissingEmbeddedBin, ""},
        {"data URI", {R"({"byteLength":3,"uri":"data:application/octet-stream;base64,QUJD"})"}, false, {}, ""},
        {"data URI without a comma", {R"({"byteLength":3,"uri":"data:application/octet-stream"})"}, false,
         K::UnsupportedURI, R"(Unsupported URL "data:application/octet-stream")"},
        {"upper-case scheme", {R"({"byteLength":3,"uri":"DATA:application/octet-stream;base64,QUJD"})"}, false,
         K::UnsupportedURI, ""},
        {"file URI", {R"({"byteLength":3,"uri":"file:///x.bin"})"}, false, K::UnsupportedURI,
         R"(Unsupported URL "file:///x.bin")"},
        {"bad base64", {R"({"byteLength":3,"uri":"data:,QU*D"})"}, false, K::Base64, ""},
    };
    for (const Case& c : cases) {
        GltfBuilder b;
        b.bin = "WXYZ";
        b.buffers = c.buffers;
        const std::string bytes = c.glb ? b.glb() : b.json();
        auto parsed = parse_gltf(as_bytes(bytes));
        // Every document in the table has to parse, so the expected errors come from the buffer
        // import and not from an earlier step.
        ASSERT_TRUE(parsed) << c.what << ": " << parsed.error().text;
        auto buffers = import_buffers(*parsed, bytes, context_for("data/maps/x/map.glb"));
        if (!c.error) {
            ASSERT_TRUE(buffers) << c.what << ": " << buffers.error().text();
            ASSERT_EQ(1u, buffers->size());
            const auto data = (*buffers)[0].bytes();
            // The chunk holds `WXYZ`; the data URI's `QUJD` decodes to the three bytes `ABC`,
            // matching its byteLength of 3.
            EXPECT_EQ(c.glb ? "WXYZ" : "ABC", std::string(data.begin(), data.end())) << c.what;
            continue;
        }
        ASSERT_FALSE(buffers) << c.what;
        EXPECT_EQ(*c.error, buffers.error().kind) << c.what;
        if (!c.text.empty()) {
            EXPECT_EQ(c.text, buffers.error().text()) << c.what;
        }
    }
}

TEST(ImportBuffers, ExternalFilesStayInsideTheDataFolder) {
    TempDir dir("gltf_buffers");
    // Only the path matters; no model file is written there.
    const auto model = dir.path() / "data/maps/x/map.glb";
    dir.write("data/maps/x/sub/b.bin", "BIN!");
    dir.write("data/maps/secret.bin", "NO");
    dir.write("outside.bin", "NO");
    std::filesystem::create_directories(dir.path() / "data/maps/x");
    // The link sits beside the model but leads to the temporary root, above the data folder.
    // `link/outside.bin` therefore looks contained as text and is only caught once links are
    // resolved.
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "data/maps/x/link");

    struct Case {
        std::string uri;
        std::optional<K> error;
    };
    // Both `..` cases name data/maps/secret.bin, which is inside the data folder and exists, so
    // they are refused for climbing out of the model's folder. The missing file gets a different
    // kind, File, since its name is acceptable.
    const Case cases[] = {
        {"sub/b.bin", {}},
        {"sub/missing.bin", K::File},
        {"../secret.bin", K::UnsupportedURI},
        {"sub/../../secret.bin", K::UnsupportedURI},
        {(dir.path() / "outside.bin").string(), K::UnsupportedURI},
        {"link/outside.bin", K::UnsupportedURI},
    };
    const ImportContext context = context_for(model, dir.path() / "data");
    for (const Case& c : cases) {
        auto bytes = load_external_bin(c.uri, context);
        if (!c.error) {
            EXPECT_EQ("BIN!", bytes.value_or("<error>")) << c.uri;
            continue;
        }
        ASSERT_FALSE(bytes) << c.uri;
        EXPECT_EQ(*c.error, bytes.error().kind) << c.uri;
        if (*c.error == K::UnsupportedURI) {
            // The message quotes the URI as the document wrote it, not a resolved path.
            EXPECT_EQ("Unsupported URL \"" + c.uri + "\"", bytes.error().text());
        }
    }
    // Without a data folder the model's own folder bounds what it may name.
    EXPECT_EQ(K::UnsupportedURI, load_external_bin("link/outside.bin", context_for(model)).error().kind);
    EXPECT_EQ("BIN!", load_external_bin("sub/b.bin", context_for(model)).value_or(""));
    // An empty model path leaves no folder to resolve the name against.
    EXPECT_EQ(K::InvalidPath, load_external_bin("b.bin", context_for("")).error().kind);
}

}  // namespace
}  // namespace quarn
