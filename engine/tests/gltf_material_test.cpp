/*
 * Follows a texture from its glTF image entry to the material that binds it: the search for files,
 * the decoding of embedded pictures, the sampler settings, and the choice of shader and
 * properties. Small pictures and documents are made in memory, and ListedIo replaces the file
 * system where the order of lookups matters. textures_of and materials_of run single import steps,
 * with images resolved before textures and a finished textures table handed to the materials. The
 * bad image and game data tests go through the complete model import instead, the latter with a
 * ResourceHub whose loaders must be registered before the first request.
 */
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include "engine/core/built_in_resources.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/resource/gltf/materials.hpp"
#include "engine/resource/gltf/textures.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "gltf_test_support.hpp"

namespace quarn {
namespace gltf_material_test {

namespace fs = std::filesystem;
using namespace gltf_test;
using MK = GltfMaterialError::Kind;

// ---- images

void append(void* context, void* data, int size) {
    // `context` is the address of the string handed to stbi_write_png_to_func. The data belongs to
    // the encoder and is released after the call, so the bytes are copied here.
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

// A w x h RGBA picture whose texel i is (i, 2i, 3i, alpha(i)).
std::vector<std::uint8_t> pixels(int w, int h, std::uint8_t (*alpha)(int) = [](int) { return std::uint8_t(255); }) {
    std::vector<std::uint8_t> px;
    // Channels wrap at 256, so texel 100 would have blue 300 - 256 = 44. The largest picture here,
    // 4 x 4, ends at texel 15 with (15, 30, 45), so each texel has its own colour.
    for (int i = 0; i < w * h; ++i)
        for (std::uint8_t c : {std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(3 * i), alpha(i)}) px.push_back(c);
    return px;
}

std::string png(int w = 2, int h = 2) {
    std::string out;
    const auto px = pixels(w, h);
    stbi_write_png_to_func(append, &out, w, h, 4, px.data(), w * 4);
    return out;
}

std::string webp(int w, int h, std::uint8_t (*alpha)(int)) {
    const auto px = pixels(w, h, alpha);
    std::uint8_t* out = nullptr;
    // Lossless encoding lets the test compare visible colours exactly. The encoder allocates
    // `out`, so the bytes are copied into a string before WebPFree releases them.
    const std::size_t n = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &out);
    std::string bytes(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return bytes;
}

std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes are packed into 24 bits and cut into four groups of 6. The single byte "M"
        // (77) gives v = 0x4D0000, the indices 19 and 16, and with two pad signs the text "TQ==".
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        // The inner cast to std::uint8_t matters where char is signed: a byte of 0x80 or more
        // would be sign-extended, and its one bits would overwrite the bytes already placed above
        // it in v.
        if (i + 1 < bytes.size()) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= std::uint8_t(bytes[i + 2]);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// ---- file access that answers from a list of files and records its use

class ListedIo final : public ResourceIo {
public:
    // Paths are compared as plain text, so they have to be listed with forward slashes and in
    // exactly the form the search asks for; nothing is normalised here.
    explicit ListedIo(std::set<std::string> files) : files_(std::move(files)) {}

    using ResourceIo::load_file;
    // Reading fails for listed files as well. A search can therefore succeed only through
    // `exists`, through `walk_directory`, or by returning a path without checking it.
    std::expected<std::string, FileError> load_file(const fs::path& path, std::size_t) override {
        return std::unexpected(FileError{std::make_error_code(std::errc::no_such_file_or_directory), path.string()});
    }
    std::expected<std::unique_ptr<std::istream>, FileError> open_file(const fs::path& path) override {
        return std::unexpected(FileError{std::make_error_code(std::errc::no_such_file_or_directory), path.string()});
    }
    std::expected<void, FileError> write_file(const fs::path&, std::string_view) override { return {}; }
    bool exists(const fs::path& path) override {
        // Recorded before the answer is known, so misses appear in the list too, in the order they
        // were tried.
        asked.push_back(path.generic_string());
        return files_.contains(path.generic_string());
    }
    bool is_directory(const fs::path&) override { return false; }
    // Returns each listed file joined to `root` and ignores the second argument. A file that is
    // left out because of its depth is thus left out by the caller, not by this class.
    std::vector<fs::path> walk_directory(const fs::path& root, std::size_t) override {
        ++walks;
        std::vector<fs::path> out;
        for (const std::string& f : files_) out.push_back(root / f);
        return out;
    }

    std::vector<std::string> asked;
    int walks = 0;

private:
    std::set<std::string> files_;
};

ModelImportOptions rule(MaterialSearchOptions::Kind kind, fs::path folder = {}) {
    return ModelImportOptions{MaterialSearchOptions{kind, std::move(folder)}};
}

TEST(ImportTextureSearch, EachRuleTriesItsCandidatesInOrder) {
    using Kind = MaterialSearchOptions::Kind;
    // `asked` is the complete, ordered list of `exists` calls the search may make, so a
    // superfluous lookup fails the case just as a missing one does.
    struct Case {
        const char* what;
        std::set<std::string> files;
        ModelImportOptions options;
        std::optional<std::string> found;
        std::vector<std::string> asked;
    };
    // The model is data/maps/x/map.glb. Its folder comes first, then each parent: data/maps/x,
    // data/maps, data, and at last the bare relative path.
    const std::vector<std::string> all_four{"data/maps/x/tex/a.png", "data/maps/tex/a.png", "data/tex/a.png",
                                            "tex/a.png"};
    // In the first case two of the candidates exist, and the nearer one has to win after a single
    // lookup. The two unchecked rules return a path although no file is listed, and ask for none.
    const Case cases[] = {
        {"up: beside the model", {"data/maps/x/tex/a.png", "data/tex/a.png"}, rule(Kind::RecursiveUp),
         "data/maps/x/tex/a.png", {all_four[0]}},
        {"up: two folders up", {"data/tex/a.png"}, rule(Kind::RecursiveUp), "data/tex/a.png",
         {all_four[0], all_four[1], all_four[2]}},
        {"up: the working directory last", {"tex/a.png"}, rule(Kind::RecursiveUp), "tex/a.png", all_four},
        {"up: nowhere", {}, rule(Kind::RecursiveUp), std::nullopt, all_four},
        {"materials folder, unchecked", {}, rule(Kind::MaterialsDirectory, "textures"), "textures/tex/a.png", {}},
        {"path as written, unchecked", {}, rule(Kind::UsePathDirectly), "tex/a.png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListedIo io(c.files);
        WorkingDirectoryIndex index;
        const auto found = search_for_path("data/maps/x/map.glb", io, "tex/a.png", c.options, index);
        EXPECT_EQ(c.found, found ? std::optional(found->generic_string()) : std::nullopt);
        EXPECT_EQ(c.asked, io.asked);
    }
}

TEST(ImportTextureSearch, UrisThatLeaveTheSearchedFoldersAreNeverLookedUp) {
    using Kind = MaterialSearchOptions::Kind;
    // The second URI goes down one folder and up two, so it ends outside although it begins with a
    // normal folder name. An absolute path needs refusing as well, since joining it to a folder
    // with fs::path would discard that folder.
    for (const char* uri : {"../secret.png", "tex/../../secret.png", "/etc/passwd", ""}) {
        for (Kind kind : {Kind::MaterialsDirectory, Kind::RecursiveUp, Kind::WorkingDirectory, Kind::UsePathDirectly}) {
            SCOPED_TRACE(fmt::format("{} by rule {}", uri, int(kind)));
            ListedIo io({"data/secret.png", "secret.png", "etc/passwd"});
            WorkingDirectoryIndex index;
            EXPECT_FALSE(search_for_path("data/maps/x/map.glb", io, uri, rule(kind, "textures"), index));
            // An empty result alone would not show that the URI was refused early. No lookup and
            // no walk may happen, and the two rules that return paths unchecked have to refuse as
            // well.
            EXPECT_TRUE(io.asked.empty());
            EXPECT_EQ(0, io.walks);
        }
    }
}

TEST(ImportTextureSearch, WorkingDirectoryWalksOncePerImportAndIgnoresDeepFiles) {
    std::string deep = "deep";
    // Yields kMaxDepth + 1 nested folders before tex/far.png, which is beyond the limit whatever
    // value the constant has.
    for (std::size_t i = 0; i < WorkingDirectoryIndex::kMaxDepth; ++i) deep += "/d";
    // std::set keeps the names sorted, so the walk delivers the deep copy of far.png before the
    // one under z. Finding the second shows that the first was passed over, not just reached
    // later.
    ListedIo io({"a/b/tex/a.png", "a/other.png", deep + "/tex/far.png", "z/tex/far.png"});
    WorkingDirectoryIndex index;
    const auto options = rule(MaterialSearchOptions::Kind::WorkingDirectory);
    EXPECT_EQ(fs::path("a/b/tex/a.png"), search_for_path("data/map.glb", io, "tex/a.png", options, index));
    EXPECT_EQ(fs::path("a/other.png"), search_for_path("data/map.glb", io, "other.png", options, index));
    // The copy too deep down is not seen; the shallow one is.
    EXPECT_EQ(fs::path("z/tex/far.png"), search_for_path("data/map.glb", io, "tex/far.png", options, index));
    EXPECT_FALSE(search_for_path("data/map.glb", io, "tex/none.png", options, index));
    // Four searches share one index: the first fills it and the rest are answered from it,
    // including the one that finds nothing.
    EXPECT_EQ(1, io.walks);
}

// Runs in a folder of its own, restoring the previous working directory.
class InFolder {
public:
    // The member initialiser saves the old folder before the body changes it. The working
    // directory belongs to the whole process, so relative paths in other threads are affected
    // while this object lives.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(ImportTextureSearch, WorkingDirectoryDoesNotFollowSymbolicLinks) {
    TempDir dir("texture_links");
    dir.write("real/tex/a.png", png());
    dir.write("outside/tex/b.png", png());
    fs::create_directories(dir.path() / "inside");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "inside" / "loop");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "inside" / "away");
    // A link to its own parent folder: a walk that followed links would go round through
    // inside/self/self without an end of its own.
    fs::create_directory_symlink(dir.path() / "inside", dir.path() / "inside" / "self");
    fs::create_directories(dir.path() / "work");
    // `work` gets no real files, only links to the two folders that hold the pictures. Both
    // searches made from there must therefore come back empty.
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "work" / "link");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "work" / "real");

    FsResourceIo io;
    const auto options = rule(MaterialSearchOptions::Kind::WorkingDirectory);
    {
        // The block ends this object's life before the second InFolder is made, which then
        // remembers the original folder and not `work`.
        InFolder in(dir.path() / "work");
        WorkingDirectoryIndex index;
        EXPECT_FALSE(search_for_path("m.glb", io, "tex/b.png", options, index));
        EXPECT_FALSE(search_for_path("m.glb", io, "tex/a.png", options, index));
    }
    // Declared after `dir` and so destroyed before it: the process has left the temporary folder
    // by the time the TempDir destructor runs.
    InFolder in(dir.path());
    // An index keeps the result of its first walk, so one filled in `work` could not answer for
    // this folder.
    WorkingDirectoryIndex index;
    // The pictures could also be reached as inside/loop/tex/a.png and inside/away/tex/b.png; the
    // results have to name the real folders.
    EXPECT_EQ(fs::path("real/tex/a.png"), search_for_path("m.glb", io, "tex/a.png", options, index));
    EXPECT_EQ(fs::path("outside/tex/b.png"), search_for_path("m.glb", io, "tex/b.png", options, index));
}

// ---- textures through the import

// A document with the given images, samplers and textures and a triangle
// whose material is `material`.
GltfBuilder textured(std::vector<std::string> images, std::vector<std::string> samplers,
                     std::vector<std::string> textures, std::string material = "{}") {
    GltfBuilder b;
    const int positions = b.vec3(triangle_positions());
    b.images = std::move(images);
    b.samplers = std::move(samplers);
    b.textures = std::move(textures);
    b.materials.push_back(std::move(material));
    b.mesh(fmt::format(R"("attributes":{{"POSITION":{}}},"material":0)", positions));
    b.node(R"("name":"Tri","mesh":0)");
    return b;
}

// Stores the bytes in the builder as a new buffer view and returns the image JSON that points to
// it. Since it changes `b`, it has to run before b.glb(). The MIME type is image/png whatever the
// bytes are, which the "no image format" case relies on.
std::string image_view(GltfBuilder& b, const std::string& bytes) {
    return fmt::format(R"({{"bufferView":{},"mimeType":"image/png"}})", b.view(bytes.data(), bytes.size()));
}

// Runs the two texture steps without the rest of the import. An image error is passed on before
// any texture is made. The default context names a model in memory, which is enough for embedded
// pictures; image files need a context with a real path and a hub.
std::expected<std::vector<ResourceHandle<TextureAsset>>, GltfMaterialError> textures_of(
    const std::string& bytes, const ImportContext& context = context_for("memory/model.glb")) {
    Loaded loaded = load_document(bytes);
    auto images = import_images(loaded.document(), loaded.buffers);
    if (!images) return std::unexpected(images.error());
    return import_textures(loaded.document(), *images, context);
}

TEST(ImportTextureEmbedded, SamplersBecomeTextureOptions) {
    GltfBuilder b = textured({}, {}, {});
    const std::string picture = png();
    // The same picture arrives by both embedded routes, once as a buffer view and once as a base64
    // data URI.
    b.images = {image_view(b, picture), fmt::format(R"({{"uri":"data:image/png;base64,{}"}})", base64(picture))};
    // The second sampler leaves out both wrap modes, so the glTF default, repeat, is expected for
    // it below.
    b.samplers = {R"({"minFilter":9984,"magFilter":9728,"wrapS":33071,"wrapT":33648})",
                  R"({"minFilter":9986,"magFilter":9729})"};
    b.textures = {R"({"source":0,"sampler":0})", R"({"source":1,"sampler":1})", R"({"source":1})"};
    // Textures 1 and 2 share image 1: the second shares the first's texture.
    auto textures = textures_of(b.glb());
    ASSERT_TRUE(textures) << textures.error().text();
    ASSERT_EQ(3u, textures->size());
    // Texture 2 names no sampler. Because it shares image 1 it gets the texture already made with
    // sampler 1, not one with default filters.
    EXPECT_EQ((*textures)[1], (*textures)[2]);

    struct Row {
        std::size_t texture;
        TextureMinificationFilter min;
        TextureMagnificationFilter mag;
        TextureWrapMode s, t;
    };
    using Min = TextureMinificationFilter;
    using Mag = TextureMagnificationFilter;
    using W = TextureWrapMode;
    const Row rows[] = {
        {0, Min::NearestMipMapNearest, Mag::Nearest, W::ClampToEdge, W::MirroredRepeat},
        {1, Min::NearestMipMapLinear, Mag::Linear, W::Repeat, W::Repeat},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.texture);
        const auto& handle = (*textures)[r.texture];
        EXPECT_TRUE(handle.kind().is_embedded());
        auto t = handle.data();
        ASSERT_TRUE(t);
        EXPECT_EQ(TextureKind::rectangle(2, 2), t->kind());
        EXPECT_EQ(r.min, t->minification_filter());
        EXPECT_EQ(r.mag, t->magnification_filter());
        EXPECT_EQ(r.s, t->s_wrap_mode());
        EXPECT_EQ(r.t, t->t_wrap_mode());
        // A glTF sampler has no fields for the values from here on, so they are the same for both
        // rows.
        EXPECT_EQ(W::Repeat, t->r_wrap_mode());
        EXPECT_EQ(16.0f, t->anisotropy());
        EXPECT_EQ(0u, t->base_level());
        EXPECT_EQ(1000u, t->max_level());
        EXPECT_EQ(-1000.0f, t->min_lod());
        EXPECT_EQ(1000.0f, t->max_lod());
        EXPECT_EQ(0.0f, t->lod_bias());
    }
    // Without a sampler: the file format's default.
    const TextureImportOptions plain = texture_options_for({});
    EXPECT_EQ(Min::LinearMipMapLinear, plain.minification_filter);
    EXPECT_EQ(Mag::Linear, plain.magnification_filter);
    EXPECT_EQ(W::Repeat, plain.s_wrap_mode);
    EXPECT_EQ(W::Repeat, plain.t_wrap_mode);
}

TEST(ImportTextureEmbedded, SharedImageTakesTheFirstTexturesSampler) {
    GltfBuilder b = textured({}, {R"({"magFilter":9728})", R"({"magFilter":9729})"}, {});
    b.images = {image_view(b, png())};
    b.textures = {R"({"source":0,"sampler":0})", R"({"source":0,"sampler":1})"};
    auto textures = textures_of(b.glb());
    ASSERT_TRUE(textures) << textures.error().text();
    ASSERT_EQ(2u, textures->size());
    EXPECT_EQ((*textures)[0], (*textures)[1]);
    // Read through the second texture, whose own sampler asks for linear filtering: the result is
    // still nearest, from the sampler of the texture that used the image first.
    EXPECT_EQ(TextureMagnificationFilter::Nearest, (*textures)[1].data()->magnification_filter());
}

TEST(ImportTextureEmbedded, WebpKeepsItsAlpha) {
    struct Case {
        const char* what;
        std::uint8_t (*alpha)(int);
    };
    // With 40 * i the six texels get alpha 0, 40, 80, 120, 160 and 200, so even the varying
    // picture has one invisible texel. In the second picture all are invisible and only alpha is
    // compared.
    const Case cases[] = {
        {"varying alpha", [](int i) { return std::uint8_t(40 * i); }},
        {"fully transparent", [](int) { return std::uint8_t(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Width and height differ, so exchanging them would show in the texture's kind.
        const std::string bytes = webp(3, 2, c.alpha);
        auto texture = import_embedded_texture({}, as_bytes(bytes));
        ASSERT_TRUE(texture) << texture.error().text();
        auto t = texture->data();
        EXPECT_EQ(TexturePixelKind::RGBA8, t->pixel_kind());
        EXPECT_EQ(TextureKind::rectangle(3, 2), t->kind());
        const auto level = t->first_mip_level_data();
        const auto expected = pixels(3, 2, c.alpha);
        // Both must hold 3 * 2 * 4 = 24 bytes; the loop below indexes `level` by the expected size
        // and would otherwise run past its end.
        ASSERT_EQ(expected.size(), level.size());
        // The encoder may drop the colour of invisible texels; alpha stays.
        for (std::size_t i = 0; i < expected.size(); i += 4) {
            EXPECT_EQ(expected[i + 3], level[i + 3]) << i / 4;
            if (expected[i + 3] != 0) {
                // Compares the three colour bytes only, as the end position &expected[i + 3] is
                // excluded; alpha was checked above.
                EXPECT_TRUE(std::equal(&expected[i], &expected[i + 3], &level[i])) << i / 4;
            }
        }
    }
}

TEST(ImportTextureErrors, BadImagesFailTheWholeImport) {
    // `images` edits a document that already has texture 0 pointing to image 0. An empty `text`
    // leaves the message unchecked.
    struct Case {
        const char* what;
        std::function<void(GltfBuilder&)> images;
        MK kind;
        std::string text;
    };
    const Case cases[] = {
        {"view past the loaded buffer",
         [](GltfBuilder& b) {
             // The buffer declares more than the binary chunk holds.
             b.view("abcd", 4);
             // The view fits the declared length but not the real bytes. If the chunk held 40
             // bytes, the buffer would claim 104 and the view would cover 40 to 72, so only a
             // check against the loaded data can catch it.
             b.buffers = {fmt::format(R"({{"byteLength":{}}})", b.bin.size() + 64)};
             b.views.push_back(fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":32}})", b.bin.size()));
             b.images = {fmt::format(R"({{"bufferView":{}}})", b.views.size() - 1)};
         },
         MK::InvalidIndex, "Invalid material index"},
        {"data URI without a comma", [](GltfBuilder& b) { b.images = {R"({"uri":"data:image/png"})"}; },
         MK::UnsupportedURI, R"(Unsupported material URI "data:image/png")"},
        {"file URI", [](GltfBuilder& b) { b.images = {R"({"uri":"file:///x.png"})"}; }, MK::UnsupportedURI,
         R"(Unsupported material URI "file:///x.png")"},
        {"bad base64", [](GltfBuilder& b) { b.images = {R"({"uri":"data:image/png;base64,@@@"})"}; }, MK::Base64,
         ""},
        {"no image format", [](GltfBuilder& b) { b.images = {image_view(b, "neither png nor webp")}; },
         MK::Texture, ""},
        {"file nowhere", [](GltfBuilder& b) { b.images = {R"({"uri":"tex/a.png"})"}; }, MK::TextureNotFound,
         R"(Texture not found: "tex/a.png")"},
        {"escaping file", [](GltfBuilder& b) { b.images = {R"({"uri":"../a.png"})"}; }, MK::TextureNotFound,
         R"(Texture not found: "../a.png")"},
    };
    TempDir dir("texture_errors");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The material stays "{}" and uses no texture, so the import has to fail for the image
        // itself and not for its use in a material.
        GltfBuilder b = textured({}, {}, {R"({"source":0})"});
        c.images(b);
        const auto path = dir.write("data/maps/x/map.glb", b.glb());
        auto model = gltf::load(path, std::make_shared<FsResourceIo>(), nullptr, {}, false);
        ASSERT_FALSE(model);
        // Must hold before the next line, which follows `material` to the inner error; that part
        // belongs to the Material kind.
        ASSERT_EQ(GltfLoadError::Kind::Material, model.error().kind) << model.error().text();
        EXPECT_EQ(c.kind, model.error().material->kind) << model.error().text();
        if (!c.text.empty()) {
            EXPECT_EQ(c.text, model.error().text());
        }
        // The server's loader looks at no image.
        EXPECT_TRUE(gltf::load(path, std::make_shared<FsResourceIo>(), nullptr, {}, true));
    }
}

TEST(ImportTextureFiles, FoundFilesAreRequestedFromTheHub) {
    TempDir dir("texture_files");
    // Lies two folders above data/maps/x, where the model goes, so the search has to climb to
    // `data` to find it.
    dir.write("data/tex/a.png", png(4, 4));
    GltfBuilder b = textured({R"({"uri":"tex/a.png"})"}, {}, {R"({"source":0})", R"({"source":0})"},
                             R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}})");
    const auto path = dir.write("data/maps/x/map.glb", b.glb());

    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value(),
                                             ResourceRegistryLocation{dir.path() / "r.registry", dir.path() / "data"});
    // Registers the loaders before anything is requested; the hub needs one for textures to load
    // the .png below.
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    ImportContext context = context_for(path);
    // Files found by the search are requested through this hub, unlike embedded pictures, which
    // are decoded without one.
    context.resource_hub = hub;
    auto textures = textures_of(b.glb(), context);
    ASSERT_TRUE(textures) << textures.error().text();
    ASSERT_EQ(2u, textures->size());
    // The hub gives the same resource for the same path.
    EXPECT_EQ((*textures)[0], (*textures)[1]);
    EXPECT_EQ(fs::path(normalize_resource_path(dir.path() / "data/tex/a.png")), (*textures)[0].kind().path());
    // A request only starts the load. Waiting has to come before the next line, which reads the
    // finished texture's data.
    EXPECT_EQ(LoadStateKind::Ok, (*textures)[0].wait());
    EXPECT_EQ(TextureKind::rectangle(4, 4), (*textures)[0].data()->kind());
}

// ---- materials

// The textures table of a document: `count` distinct placeholder textures.
std::vector<ResourceHandle<TextureAsset>> placeholder_textures(std::size_t count) {
    std::vector<ResourceHandle<TextureAsset>> out;
    // All have the same pixel, but each new_embedded call makes a separate resource. Comparing
    // handles can therefore tell index 0 from index 1.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(ResourceHandle<TextureAsset>::new_embedded(
            *TextureAsset::from_bytes(TextureKind::rectangle(1, 1), TexturePixelKind::RGBA8, {1, 2, 3, 4})));
    return out;
}

// Imports materials alone. The document has no textures of its own, so an index in the JSON counts
// into the `textures` span: with one entry, index 1 is out of range. An engaged `shader` replaces
// the one the import would choose.
std::vector<MaterialResource> materials_of(const std::vector<std::string>& materials,
                                           std::span<const ResourceHandle<TextureAsset>> textures,
                                           const std::optional<ShaderResource>& shader = {},
                                           bool skip_textures = false) {
    GltfBuilder b;
    b.materials = materials;
    Loaded loaded = load_document(b.glb());
    return import_materials(loaded.document(), textures, shader, skip_textures);
}

std::string shader_name(const MaterialResource& m) { return m.data()->shader().data()->definition().name; }

// Looks only in the "properties" group and gives an empty result for an absent name, which the
// tests use to show that a value was not written.
std::optional<MaterialValue> property(const MaterialResource& m, std::string_view name) {
    const MaterialValue* v = m.data()->property("properties", name);
    return v ? std::optional(*v) : std::nullopt;
}

TEST(ImportMaterialProperties, FactorsAreConvertedAndWrittenInOrder) {
    struct Case {
        const char* what;
        std::string json;
        std::map<std::string, MaterialValue> expected;
    };
    // Colour factors are clamped to 0..1, scaled by 255 and cut off, not rounded: 0.5 gives 127.5
    // and so 127, 1.2 gives 255 and -0.1 gives 0. Emission is multiplied by its strength and not
    // clamped, so 0.5 * 4 = 2.
    const Case cases[] = {
        {"defaults", "{}",
         {{"diffuseColor", Color::rgba(255, 255, 255, 255)},
          {"emissionStrength", glm::vec3(0.0f)},
          {"metallicFactor", 1.0f},
          {"roughnessFactor", 1.0f}}},
        {"clamped and truncated colour",
         R"({"pbrMetallicRoughness":{"baseColorFactor":[0.5,1.2,-0.1,1.0],"metallicFactor":0.25,"roughnessFactor":0.75}})",
         {{"diffuseColor", Color::rgba(127, 255, 0, 255)}, {"metallicFactor", 0.25f}, {"roughnessFactor", 0.75f}}},
        {"emission with strength",
         R"({"emissiveFactor":[1,0.5,0],"extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":4}}})",
         {{"emissionStrength", glm::vec3(4.0f, 2.0f, 0.0f)}}},
        {"emission without strength", R"({"emissiveFactor":[1,0.5,0]})",
         {{"emissionStrength", glm::vec3(1.0f, 0.5f, 0.0f)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto materials = materials_of({c.json}, {});
        ASSERT_EQ(1u, materials.size());
        EXPECT_EQ("GLTFShader", shader_name(materials[0]));
        EXPECT_TRUE(materials[0].kind().is_embedded());
        // Only the listed names are compared; a case leaves out properties it is not about.
        for (const auto& [name, value] : c.expected) EXPECT_EQ(value, property(materials[0], name)) << name;
        // No case here has a normal texture, and without one normalScale must be absent, not
        // present with a default.
        EXPECT_FALSE(property(materials[0], "normalScale"));
    }

    // Every entry, in the order written.
    const auto textures = placeholder_textures(5);
    // The name brings in the six sway values, and the texture indices are not in slot order, so a
    // slot bound by its position instead of its index would be noticed.
    const auto full = materials_of({R"({"name":"Leaf_movement_foliage",
        "pbrMetallicRoughness":{"baseColorTexture":{"index":0},"metallicRoughnessTexture":{"index":2}},
        "normalTexture":{"index":1,"scale":0.5},"emissiveTexture":{"index":3},"occlusionTexture":{"index":4}})"},
                                   textures)[0];
    std::vector<std::string> names;
    for (const MaterialProperty& p : full.data()->property_group("properties")->properties) names.push_back(p.name);
    // The order counts here, not just the set: sway values first, then normalScale, then the four
    // factors.
    EXPECT_EQ((std::vector<std::string>{"swayAmplitude", "swayFrequency", "swayFlutterAmp", "swayFlutterFreq",
                                        "swayMaskGamma", "swayWaveHeight", "normalScale", "diffuseColor",
                                        "emissionStrength", "metallicFactor", "roughnessFactor"}),
              names);
    EXPECT_EQ(MaterialValue(0.5f), property(full, "normalScale"));
    const std::pair<const char*, std::size_t> bound[] = {{"diffuseTexture", 0},
                                                         {"normalTexture", 1},
                                                         {"metallicRoughnessTexture", 2},
                                                         {"emissionTexture", 3},
                                                         {"aoTexture", 4}};
    for (const auto& [name, index] : bound) EXPECT_EQ(textures[index], full.data()->texture(name)) << name;
}

TEST(ImportMaterialSway, NamesPickPresetsAndTheFoliageShader) {
    const SwayPreset grass{0.06f, 2.4f, 0.02f, 5.2f, 1.2f, 0.35f};
    const SwayPreset foliage{0.22f, 1.4f, 0.08f, 3.3f, 1.6f, 1.0f};
    const SwayPreset tree{0.55f, 0.7f, 0.16f, 1.9f, 2.0f, 4.0f};
    struct Case {
        const char* name;
        std::optional<SwayPreset> preset;
    };
    // Case does not matter. When a name has two markers, grass wins over tree although tree stands
    // first, so the order of the kinds decides and not the position in the name. "movementgrass"
    // lacks the underscore and is no marker at all.
    const Case cases[] = {
        {"Grass_MOVEMENT_Grass_01", grass},
        {"MOVEMENT_GRASS", grass},
        {"Oak_movement_tree", tree},
        {"hedge_Movement_Foliage", foliage},
        {"x_movement_tree_movement_grass", grass},
        {"Bush_movementgrass", std::nullopt},
        {"Concrete", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.preset, sway_preset_for(c.name));
        // An empty name is tested as a material without a "name" entry.
        const std::string json = *c.name ? fmt::format(R"({{"name":"{}"}})", c.name) : "{}";
        const auto m = materials_of({json}, {})[0];
        // The preset decides two things together: the foliage shader and the presence of the sway
        // properties. Without a preset the property must be absent, not zero.
        EXPECT_EQ(c.preset ? "GLTFFoliageShader" : "GLTFShader", shader_name(m));
        EXPECT_EQ(c.preset ? std::optional<MaterialValue>(c.preset->sway_wave_height) : std::nullopt,
                  property(m, "swayWaveHeight"));
        if (c.preset) {
            EXPECT_EQ(MaterialValue(c.preset->sway_amplitude), property(m, "swayAmplitude"));
        }
    }
}

TEST(ImportMaterialSway, UnknownMarkerStopsUnlessTheShaderIsReplaced) {
    {
        // While this object lives a fatal stop arrives as a FatalError exception, so the test can
        // read its message and go on.
        ScopedFatalThrow throws;
        try {
            materials_of({R"({"name":"Bush_movement_bush"})"}, {});
            // Reached only if nothing was thrown.
            FAIL() << "no stop";
        } catch (const FatalError& e) {
            EXPECT_EQ("FATAL: material `Bush_movement_bush` contains `movement_` but no known kind (`movement_grass`, "
                      "`movement_foliage`, `movement_tree`) \u2014 likely a typo. Rename the material in Blender.",
                      std::string(e.what()));
        }
    }
    const ShaderResource replacement = built_ins::gltf_shader().resource.typed<ShaderAsset>();
    // With a replacement shader names are not looked at: the unknown kind causes no stop, and even
    // the valid tree marker writes no sway values.
    const auto m = materials_of({R"({"name":"Bush_movement_bush"})", R"({"name":"Oak_movement_tree"})"}, {},
                                replacement);
    for (const MaterialResource& r : m) {
        EXPECT_EQ(replacement, r.data()->shader());
        EXPECT_FALSE(property(r, "swayAmplitude"));
    }
}

TEST(ImportMaterialFailures, FailedMaterialsAreLoggedAndReplacedByStandardOnes) {
    const auto textures = placeholder_textures(1);
    // The table has one texture, so index 1 of the first material is just past the end while index
    // 0 of the second is valid.
    const std::vector<std::string> materials{R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":1}}})",
                                             R"({"name":"ok","occlusionTexture":{"index":0}})"};
    {
        log::Capture logs;
        const auto m = materials_of(materials, textures);
        // A failed material keeps its place in the list instead of being dropped, so the one after
        // it is still found at index 1.
        ASSERT_EQ(2u, m.size());
        EXPECT_EQ(1u, logs.count("glTF material failed to import. Reason: InvalidIndex"));
        EXPECT_EQ("Standard", shader_name(m[0]));
        EXPECT_TRUE(m[0].data()->bindings().empty());
        EXPECT_EQ(textures[0], m[1].data()->texture("aoTexture"));
    }
    {
        // A replacement shader that is still loading fails every material.
        const ShaderResource loading(
            UntypedResourceHandle::new_pending(Uuid::new_v4(), ResourceKind::external("x.shader"), ShaderAsset::static_type_uuid()));
        log::Capture logs;
        // Nothing in this test ever finishes the pending shader, so the import has to report a
        // failure at once; waiting for it would never end.
        const auto m = materials_of(materials, textures, loading);
        ASSERT_EQ(2u, m.size());
        EXPECT_EQ(2u, logs.count("glTF material failed to import. Reason: ShaderLoadFailed"));
        for (const MaterialResource& r : m) EXPECT_EQ("Standard", shader_name(r));
    }
    {
        // Skipped textures: nothing bound, no index looked at.
        log::Capture logs;
        // The texture table is empty, so both materials name an index out of range. No error may
        // follow, since with skip_textures set the indices are not read.
        const auto m = materials_of(materials, {}, {}, true);
        EXPECT_FALSE(logs.contains("failed to import"));
        for (const MaterialResource& r : m) {
            EXPECT_EQ("GLTFShader", shader_name(r));
            // Only the property group may be bound; any texture binding would have a different
            // name.
            for (const MaterialBinding& binding : r.data()->bindings()) EXPECT_EQ("properties", binding.name);
        }
    }
}

// ---- the generated game data

TEST(ImportMaterialGameData, MapAndWeaponsLoadWithTexturedMaterials) {
    // On Linux this link leads to the running test program. The data folder is taken from beside
    // it, so the test does not depend on the working directory.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path data = bin / "data";
    ASSERT_TRUE(fs::exists(data / "maps/_tests/example_map/map_baked.glb")) << "no generated data in " << data;
    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(2).value(),
                                             ResourceRegistryLocation{data / "resources.registry", data});
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);

    std::vector<fs::path> models{data / "maps/_tests/example_map/map_baked.glb", data / "characters/soldier.glb"};
    // Looks at the weapons folder itself and not at folders below it.
    for (const auto& entry : fs::directory_iterator(data / "weapons"))
        if (entry.path().extension() == ".glb") models.push_back(entry.path());
    for (const fs::path& path : models) {
        SCOPED_TRACE(path.string());
        const auto model = hub->request<Model>(path);
        ASSERT_EQ(LoadStateKind::Ok, model.wait()) << model.summary();
        auto ref = model.data();
        // Counted anew for each model: without these totals a model with no meshes or no diffuse
        // textures would pass, because the checks in the loops would never run.
        std::size_t textured = 0, materials = 0;
        for (const Node& node : ref->scene().graph.pool()) {
            const Mesh* mesh = node.cast<Mesh>();
            if (!mesh) continue;
            for (const Surface& surface : mesh->surfaces()) {
                auto material = (*surface.material).data();
                ASSERT_TRUE(material);
                ++materials;
                const std::string shader = material->shader().data()->definition().name;
                EXPECT_TRUE(shader == "GLTFShader" || shader == "GLTFFoliageShader") << shader;
                EXPECT_TRUE(material->property("properties", "diffuseColor"));
                // The first test asks whether the binding exists, the second whether it holds a
                // texture.
                if (const auto texture = material->texture("diffuseTexture"); texture && *texture) {
                    ++textured;
                    // There is no wait here: once the model has reported Ok, the textures of its
                    // materials are expected to be loaded too.
                    auto t = texture->data();
                    ASSERT_TRUE(t);
                    EXPECT_GT(t->kind().width(), 0u);
                }
            }
        }
        EXPECT_GT(materials, 0u);
        EXPECT_GT(textured, 0u);
    }
}

}  // namespace
}  // namespace quarn
