/*
 * Writes small glTF models into temporary folders, imports them through gltf::load or
 * GltfLoader::load, and checks the scene graph, the error kind and text, or the options that come
 * back. The triangle builder supplies the valid documents, which the failure cases then damage or
 * place wrongly. The last test leaves models out and sends import options through their side file
 * in both directions. Log output counts as a result too: a log::Capture has to exist before the
 * call whose messages are checked.
 */
#include <gtest/gtest.h>

#include "engine/resource/gltf/gltf_loader.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/resource/import_options.hpp"
#include "gltf_test_support.hpp"

namespace quarn {
namespace gltf_import_test {

using namespace gltf_test;
using K = GltfLoadError::Kind;

// A triangle named "Tri" whose positions live in `bin_uri` when given, else
// in the GLB's binary chunk.
GltfBuilder triangle(std::optional<std::string> bin_uri = {}) {
    GltfBuilder b;
    const int positions = b.vec3(triangle_positions());
    // Must run after vec3, because byteLength is taken from b.bin.size() and has to include the
    // position bytes.
    if (bin_uri) b.buffers.push_back(fmt::format(R"({{"byteLength":{},"uri":"{}"}})", b.bin.size(), *bin_uri));
    b.materials.push_back("{}");
    // Doubled braces are fmt escapes: with accessor 0 the text becomes
    // "attributes":{"POSITION":0},"material":0.
    b.mesh(fmt::format(R"("attributes":{{"POSITION":{}}},"material":0)", positions));
    b.node(R"("name":"Tri","mesh":0)");
    return b;
}

std::shared_ptr<ResourceIo> fs_io() { return std::make_shared<FsResourceIo>(); }

TEST(ImportPipeline, ModelRootIsNamedAfterItsFileAndBuffersComeFromBesideIt) {
    TempDir dir("gltf_import");
    // The URI is relative to the model's folder, data/maps/x, so it leads to
    // data/maps/x/sub/b.bin, the file written next.
    const GltfBuilder b = triangle("sub/b.bin");
    dir.write("data/maps/x/sub/b.bin", b.bin);
    const auto path = dir.write("data/maps/x/map.gltf", b.json());

    auto model = gltf::load(path, fs_io(), nullptr, {}, false, dir.path() / "data");
    ASSERT_TRUE(model) << model.error().text();
    EXPECT_EQ(NodeMappingMode::UseNames, model->mapping());
    const Graph& g = model->scene().graph;
    EXPECT_EQ("map.gltf", g[g.root()].base().name_owned());
    ASSERT_EQ(1u, g[g.root()].base().children().size());
    const Node& tri = g[g[g.root()].base().children()[0]];
    EXPECT_EQ("Tri", tri.base().name_owned());
    ASSERT_TRUE(tri.cast<Mesh>());
    ASSERT_EQ(1u, tri.cast<Mesh>()->surfaces().size());
    auto data = (*tri.cast<Mesh>()->surfaces()[0].data).data();
    EXPECT_EQ(3u, data->vertex_buffer().vertex_count());
    // The primitive has no indices, so its three vertices in sequence give exactly one triangle.
    EXPECT_EQ(1u, data->geometry_buffer().size());
    // No animations: no animation player.
    for (const Node& node : g.pool()) EXPECT_NE("AnimationPlayer", node.base().name_owned());

    // A file name that is not UTF-8 still gives the root a valid text name.
    const auto odd = dir.write("data/maps/x/m\xffp.gltf", b.json());
    auto odd_model = gltf::load(odd, fs_io(), nullptr, {}, false, dir.path() / "data");
    ASSERT_TRUE(odd_model) << odd_model.error().text();
    const Graph& og = odd_model->scene().graph;
    // The byte 0xFF occurs in no valid UTF-8 text, so one U+FFFD takes its place while the letters
    // around it stay.
    EXPECT_EQ("m\uFFFDp.gltf", og[og.root()].base().name_owned());
}

TEST(ImportPipeline, AnyErrorEndsTheImportWithoutAModel) {
    TempDir dir("gltf_import_errors");
    GltfBuilder bad_mesh = triangle();
    // Replaces the only mesh by one with 21 / 3 = 7 positions. Without indices the vertices are
    // taken in threes, and 7 leaves one over.
    bad_mesh.meshes[0] = fmt::format(R"({{"primitives":[{{"attributes":{{"POSITION":{}}},"material":0}}]}})",
                                     bad_mesh.vec3(std::vector<float>(21, 0.0f)));
    // Without `contents` the file is not created, and with an empty `text` only the error kind is
    // compared, not the message.
    struct Case {
        const char* what;
        std::filesystem::path path;
        std::optional<std::string> contents;
        K kind;
        std::string text;
    };
    // A .gltf file is plain JSON and has no binary chunk, so triangle().json() without a URI
    // leaves its positions without data. The escaping URI is refused for its form, hence
    // UnsupportedURI and not File, although no such file was written either.
    const Case cases[] = {
        {"mesh step", "bad_mesh.glb", bad_mesh.glb(), K::Surface, "Cannot have 7 vertices triangles."},
        {"buffer without data in JSON", "no_bin.gltf", triangle().json(), K::MissingEmbeddedBin, "Missing embedded bin"},
        {"escaping buffer", "escape.gltf", triangle("../escape.bin").json(), K::UnsupportedURI,
         R"(Unsupported URL "../escape.bin")"},
        {"missing buffer file", "lost.gltf", triangle("lost.bin").json(), K::File, ""},
        {"missing model file", "absent.glb", {}, K::File, ""},
        {"not glTF", "text.glb", "just text", K::Gltf, ""},
    };
    for (const Case& c : cases) {
        const auto path = c.contents ? dir.write(c.path, *c.contents) : dir.path() / c.path;
        auto model = gltf::load(path, fs_io(), nullptr, {}, false);
        // Ends the test on an unexpected success, because the following lines read the error.
        ASSERT_FALSE(model) << c.what;
        EXPECT_EQ(c.kind, model.error().kind) << c.what << ": " << model.error().text();
        if (!c.text.empty()) {
            EXPECT_EQ(c.text, model.error().text()) << c.what;
        }
    }
    auto no_name = gltf::load("", fs_io(), nullptr, {}, false);
    ASSERT_FALSE(no_name);
    EXPECT_EQ("Invalid path", no_name.error().text());
}

TEST(ImportPipeline, LoaderReadsSideFileOptionsAndReportsFailuresAsLoadErrors) {
    TempDir dir("gltf_loader");
    const auto good = dir.write("good.glb", triangle().glb());
    dir.write("good.glb.options", "(material_search_options: recursiveup)");
    const auto bad = dir.write("bad.glb", "glTF but not really");

    // Built with WorkingDirectory on purpose: default_import_options below must still answer
    // RecursiveUp, so it does not hand back the constructor's options.
    const GltfLoader server(ModelImportOptions{MaterialSearchOptions{MaterialSearchOptions::Kind::WorkingDirectory, {}}},
                            true);
    EXPECT_EQ((std::vector<std::string_view>{"gltf", "glb"}), server.extensions());
    EXPECT_TRUE(server.supports_extension("GLB"));
    EXPECT_FALSE(server.supports_extension("fbx"));
    EXPECT_EQ(Model::static_type_uuid(), server.data_type_uuid());
    auto defaults = server.default_import_options();
    ASSERT_TRUE(defaults);
    EXPECT_EQ(MaterialSearchOptions::Kind::RecursiveUp,
              dynamic_cast<ImportOptionsOf<ModelImportOptions>&>(*defaults).value.material_search_options.kind);

    log::Capture logs;
    // The side file spells the rule "recursiveup", which is not accepted. That costs a log message
    // but not the model: the load still has to succeed.
    auto loaded = server.load(ResourceLoadContext{good, fs_io(), nullptr});
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(Model::static_type_uuid(), (*loaded)->type_uuid());
    EXPECT_TRUE(logs.contains("Malformed options file "));

    auto failed = server.load(ResourceLoadContext{bad, fs_io(), nullptr});
    ASSERT_FALSE(failed);
    // The loader wraps the glTF error in a general load error; `as` gives a pointer to the wrapped
    // type, tested before it is used.
    const auto* error = failed.error().as<GltfResourceLoadError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(K::Gltf, error->error().kind);
}

TEST(ModelImportOptionsFile, SideFilesAreNamedReadAndWrittenExactly) {
    struct Naming {
        std::filesystem::path resource, side;
    };
    // The suffix is added to the whole file name and does not replace the extension, so map.glb
    // and map.gltf in one folder would have separate option files.
    for (const Naming& n : {Naming{"data/maps/example/map.glb", "data/maps/example/map.glb.options"},
                            Naming{"model", "model.options"}})
        EXPECT_EQ(n.side, import_options_path(n.resource));

    TempDir dir("model_options");
    using Kind = MaterialSearchOptions::Kind;
    struct Case {
        ModelImportOptions options;
        std::string text;
        std::string debug;
    };
    // The text is compared byte for byte: CRLF line ends, four spaces of indent and a comma after
    // the last field. A backslash is doubled in the file, so the folder tex\wood is stored as
    // tex\\wood.
    const Case cases[] = {
        {{}, "(\r\n    material_search_options: RecursiveUp,\r\n)", "ModelImportOptions { material_search_options: RecursiveUp }"},
        {{MaterialSearchOptions::materials_directory("textures")},
         "(\r\n    material_search_options: MaterialsDirectory(\"textures\"),\r\n)",
         "ModelImportOptions { material_search_options: MaterialsDirectory(\"textures\") }"},
        {{MaterialSearchOptions::materials_directory("tex\\wood")},
         "(\r\n    material_search_options: MaterialsDirectory(\"tex\\\\wood\"),\r\n)", ""},
        {{{Kind::UsePathDirectly, {}}}, "(\r\n    material_search_options: UsePathDirectly,\r\n)", ""},
    };
    FsResourceIo io;
    for (const Case& c : cases) {
        const auto model = dir.path() / "m.glb";
        ASSERT_TRUE(ImportOptionsOf<ModelImportOptions>(c.options).save(import_options_path(model)));
        EXPECT_EQ(c.text, read_file(import_options_path(model)).value());
        // Takes the model's path, not the side file's; the reader derives the .options name
        // itself.
        EXPECT_EQ(c.options, read_import_options<ModelImportOptions>(model, io));
        if (!c.debug.empty()) {
            EXPECT_EQ(c.debug, c.options.debug_text());
        }
    }
    // An empty kind means the file is refused. A missing field falls back to RecursiveUp, the type
    // name in front is optional and the unknown field `scale` is skipped, but a wrongly cased rule
    // or a second value after the first makes the file malformed.
    const std::pair<std::string, std::optional<Kind>> texts[] = {
        {"( )", Kind::RecursiveUp},
        {"ModelImportOptions( )", Kind::RecursiveUp},
        {"(material_search_options: WorkingDirectory, scale: 2.0)", Kind::WorkingDirectory},
        {"(material_search_options: recursiveup)", {}},
        {"() ()", {}},
    };
    for (const auto& [text, kind] : texts) {
        dir.write("n.glb.options", text);
        // A new capture in each round keeps the message of an earlier malformed text from counting
        // for the next one.
        log::Capture logs;
        auto read = read_import_options<ModelImportOptions>(dir.path() / "n.glb", io);
        EXPECT_EQ(kind, read ? std::optional(read->material_search_options.kind) : std::nullopt) << text;
        EXPECT_EQ(!kind, logs.contains("Malformed options file ")) << text;
    }
}

}  // namespace
}  // namespace quarn
