#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <glm/gtc/constants.hpp>

#include "engine/resource/fbx/convert.hpp"
#include "engine/resource/fbx/import.hpp"
#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "engine/tests/fbx_test_support.hpp"
#include "foundation/animation/clip.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/file.hpp"

namespace quarn {
namespace fbx_convert_test {

using namespace fbx_test_support;
namespace fs = std::filesystem;

struct Converted {
    Scene scene = Scene::create();
    std::expected<void, FbxError> result;

    PoolHandle<Node> named(std::string_view name) const {
        for (const auto& [h, node] : scene.graph.pool().pairs())
            if (node.base().name_owned() == name) return h;
        return {};
    }
    const Mesh& mesh(std::string_view name) const { return *scene.graph[named(name)].cast<Mesh>(); }
};

Converted convert(const SceneFile& file, const ModelImportOptions& options = {}, const fs::path& path = "m.fbx",
                  bool text = false) {
    Converted out;
    const fbx::Bytes b = file.binary();
    const std::string t = file.text();
    auto doc = text ? read_fbx_document(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()))
                    : read_fbx_document(std::span<const std::uint8_t>(b));
    if (!doc) {
        out.result = std::unexpected(doc.error());
        return out;
    }
    auto scene = FbxScene::from_document(*doc);
    if (!scene) {
        out.result = std::unexpected(scene.error());
        return out;
    }
    out.result = convert_fbx_scene(**scene, nullptr, out.scene, path, options);
    return out;
}

// Positions of every triangle corner of a surface, in order.
std::vector<glm::vec3> corners(const Surface& surface) {
    auto data = (*surface.data).data();
    std::vector<glm::vec3> out;
    for (const TriangleDefinition& t : data->geometry_buffer().triangles())
        for (std::uint32_t i : t.indices) out.push_back(data->vertex_buffer().read_3_f32(i, VertexAttributeUsage::Position).value());
    return out;
}

std::uint32_t vertex_count(const Surface& surface) { return (*surface.data).data()->vertex_buffer().vertex_count(); }

TEST(FbxMeshConversion, PolygonsCornersAndMaterials) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> indices;
        std::vector<glm::vec3> corners;
    };
    const std::vector<Case> cases = {
        {"two-corner polygon skipped", {0, -2, 2, 3, -5}, {{1, 0, 0}, {1, 1, 0}, {2, 0, 0}}},
        {"triangle", {0, 1, -3}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
        {"last polygon without an end marker", {0, 1, 2}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
        {"triangle past the control points dropped", {0, 1, -99, 0, 1, -3}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
        {"quad past the control points dropped", {0, 1, 99, -4}, {}},
    };
    for (const Case& c : cases) {
        SceneFile file;
        file.add(model(1, "M"));
        file.add(mesh_geometry(2, strip(3), c.indices));
        file.link(2, 1);
        Converted out = convert(file);
        ASSERT_TRUE(out.result) << c.name << ": " << out.result.error().debug_text();
        const Mesh& mesh = out.mesh("M");
        ASSERT_EQ(1u, mesh.surfaces().size()) << c.name;
        EXPECT_EQ(c.corners, corners(mesh.surfaces()[0])) << c.name;
    }

    // A quad goes through the triangulator: two triangles, four shared
    // vertices; no layers give normal (0, 1, 0) and texture coordinates (0, 1).
    SceneFile quad;
    quad.add(model(1, "M"));
    quad.add(mesh_geometry(2, strip(2), {0, 2, 3, -2}));
    quad.link(2, 1);
    Converted out = convert(quad);
    ASSERT_TRUE(out.result);
    const Surface& s = out.mesh("M").surfaces()[0];
    EXPECT_EQ(6u, corners(s).size());
    EXPECT_EQ(4u, vertex_count(s));
    auto data = (*s.data).data();
    const VertexBuffer& vb = data->vertex_buffer();
    EXPECT_EQ(glm::vec3(0, 1, 0), vb.read_3_f32(0, VertexAttributeUsage::Normal).value());
    EXPECT_EQ(glm::vec2(0, 1), vb.read_2_f32(0, VertexAttributeUsage::TexCoord0).value());
}

TEST(FbxMeshConversion, BlendShapesAndGeometricTransform) {
    auto file_with = [](bool second_geometry) {
        SceneFile file;
        file.add(model(1, "M", {vec3_property("GeometricTranslation", 10, 0, 0), vec3_property("GeometricScaling", 2, 2, 2)}));
        file.add(mesh_geometry(2, strip(2), {0, 1, -3}));
        file.add(fbx::object("Deformer", 3, "B", "Deformer", "BlendShape"));
        file.add(fbx::object("Deformer", 4, "SubDeformer::Smile", "SubDeformer", "BlendShapeChannel"))
            .open("DeformPercent")
            .f64(50.0);
        fbx::Record& shape = file.add(fbx::object("Geometry", 5, "S", "Geometry", "Shape"));
        shape.open("Indexes").i32s(std::vector{1});
        shape.open("Vertices").f64s(std::vector<double>{0, 1, 0});
        file.link(2, 1).link(3, 2).link(4, 3).link(5, 4);
        if (second_geometry) {
            file.add(mesh_geometry(6, strip(2), {1, 2, -4}));
            file.link(6, 1);
        }
        return file;
    };

    log::Capture capture;
    Converted out = convert(file_with(false));
    ASSERT_TRUE(out.result) << out.result.error().debug_text();
    const Mesh& mesh = out.mesh("M");
    ASSERT_EQ(1u, mesh.blend_shapes().size());
    EXPECT_EQ("Smile", mesh.blend_shapes()[0].name);
    EXPECT_EQ(50.0f, mesh.blend_shapes()[0].weight);
    const Surface& s = mesh.surfaces()[0];
    {
        auto data = (*s.data).data();
        ASSERT_TRUE(data->blend_shapes_container());
        EXPECT_EQ("Smile", data->blend_shapes_container()->blend_shapes.at(0).name);
        // A blend-shape deformer alone still makes skinned vertices, each
        // with an empty weight set.
        EXPECT_TRUE(data->vertex_buffer().has_attribute(VertexAttributeUsage::BoneWeight));
    }
    ASSERT_EQ(3u, s.vertex_weights.size());
    EXPECT_EQ(0u, s.vertex_weights[1].count);
    // T * R * S: scaled by 2, then moved by 10 along x.
    EXPECT_EQ((std::vector<glm::vec3>{{10, 0, 0}, {10, 2, 0}, {12, 0, 0}}), corners(s));
    EXPECT_FALSE(capture.contains("More than two geoms with blend shapes?"));

    out = convert(file_with(true));
    ASSERT_TRUE(out.result) << out.result.error().debug_text();
    EXPECT_TRUE(capture.contains("More than two geoms with blend shapes?"));
    EXPECT_TRUE(out.mesh("M").blend_shapes().empty());
    EXPECT_EQ(2u, out.mesh("M").surfaces().size());
}

// A channel whose shape geometry is missing, or is no shape, fails as a
// geometry of the wrong kind.
TEST(FbxMeshConversion, ABlendChannelWithoutAShapeFailsWithUnexpectedType) {
    for (const bool other_kind : {false, true}) {
        SCOPED_TRACE(other_kind ? "a mesh geometry as the shape" : "no shape");
        SceneFile file;
        file.add(model(1, "M"));
        file.add(mesh_geometry(2, strip(2), {0, 1, -3}));
        file.add(fbx::object("Deformer", 3, "B", "Deformer", "BlendShape"));
        file.add(fbx::object("Deformer", 4, "SubDeformer::Smile", "SubDeformer", "BlendShapeChannel"));
        file.link(2, 1).link(3, 2).link(4, 3);
        if (other_kind) {
            file.add(mesh_geometry(5, strip(2), {0, 1, -3}));
            file.link(5, 4);
        }
        const Converted out = convert(file);
        ASSERT_FALSE(out.result);
        EXPECT_EQ(out.result.error().kind, FbxError::Kind::UnexpectedType) << out.result.error().debug_text();
    }
}

TEST(FbxMeshConversion, MaterialLayerPicksSurfaces) {
    struct Case {
        const char* name;
        std::string mapping;
        std::vector<std::int32_t> materials;
        std::vector<std::uint32_t> vertices_per_surface;
        bool warns;
    };
    // Three triangles; the first names a missing control point and is
    // dropped, but still counts for the ByPolygon counter. The other two
    // share a control point (one vertex when they share a surface).
    const std::vector<Case> cases = {
        {"by polygon", "ByPolygon", {0, 2, 1}, {0, 3, 3}, false},
        {"all same", "AllSame", {1}, {0, 5, 0}, false},
        {"by vertex reads position 0", "ByVertex", {2, 0, 0, 0, 0, 0}, {0, 0, 5}, false},
        {"slot outside the surfaces", "ByPolygon", {0, 7, -1}, {5, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SceneFile file;
        file.add(model(1, "M"));
        fbx::Record& g = file.add(mesh_geometry(2, strip(3), {0, 1, -100, 0, 1, -3, 2, 3, -5}));
        g.child(fbx::layer<std::int32_t>("LayerElementMaterial", c.mapping, "Direct", "Materials", c.materials));
        for (int m = 0; m < 3; ++m) file.add(material(10 + m, fmt::format("Mat{}", m)));
        file.link(2, 1).link(10, 1).link(11, 1).link(12, 1);
        log::Capture capture;
        Converted out = convert(file);
        ASSERT_TRUE(out.result) << c.name << ": " << out.result.error().debug_text();
        const auto& surfaces = out.mesh("M").surfaces();
        ASSERT_EQ(3u, surfaces.size()) << c.name;
        std::vector<std::uint32_t> counts;
        for (const Surface& s : surfaces) counts.push_back(vertex_count(s));
        EXPECT_EQ(c.vertices_per_surface, counts) << c.name;
        EXPECT_EQ(c.warns ? 1u : 0u, capture.count("surface 0 takes it")) << c.name;
        EXPECT_FALSE(capture.contains("No respective material")) << c.name;
    }
}

TEST(FbxModelConversion, TransformsLightsAndPivots) {
    SceneFile file;
    file.add(model(1, "X90", {vec3_property("Lcl Rotation", 90, 0, 0)}));
    file.add(model(2, "YZ", {vec3_property("Lcl Rotation", 0, 90, 90), vec3_property("Lcl Translation", 1, 2, 3)}));
    fbx::Record& light = file.add(fbx::object("NodeAttribute", 3, "L", "NodeAttribute", "Light"));
    light.open("Properties70").child(fbx::int_property("LightType", 3));
    file.link(3, 1);
    Converted out = convert(file);
    ASSERT_TRUE(out.result) << out.result.error().debug_text();
    const Graph& g = out.scene.graph;
    EXPECT_TRUE(g[out.named("X90")].cast<PointLight>());  // area lights become point lights
    EXPECT_FALSE(g[out.named("YZ")].cast<Mesh>());
    const glm::quat x90 = *g[out.named("X90")].base().local_transform().rotation();
    const glm::vec3 y = x90 * glm::vec3(0, 1, 0);
    EXPECT_NEAR(1.0f, y.z, 1e-6f);
    // Y first, then Z: X goes to -Z under Y and stays there under Z.
    const glm::quat yz = *g[out.named("YZ")].base().local_transform().rotation();
    const glm::vec3 x = yz * glm::vec3(1, 0, 0);
    EXPECT_NEAR(-1.0f, x.z, 1e-6f);
    EXPECT_EQ(glm::vec3(1, 2, 3), glm::vec3(g[out.named("YZ")].base().global_transform()[3]));
    EXPECT_FALSE(out.named("AnimationPlayer").is_some());
}

TEST(FbxModelConversion, AnimationTracks) {
    SceneFile file;
    file.add(model(1, "M", {vec3_property("Lcl Rotation", 0, 0, 90), vec3_property("Lcl Scaling", 2, 2, 2)}));
    auto curve = [&](std::int64_t id, std::vector<std::int64_t> times, std::vector<float> values) {
        fbx::Record& c = file.add(fbx::object("AnimationCurve", id, "", "AnimCurve", ""));
        c.open("KeyTime").i64s(times);
        c.open("KeyValueFloat").f32s(values);
    };
    file.add(fbx::object("AnimationCurveNode", 10, "R", "AnimCurveNode", ""));
    file.add(fbx::object("AnimationCurveNode", 11, "T", "AnimCurveNode", ""));
    file.add(fbx::object("AnimationCurveNode", 12, "T", "AnimCurveNode", ""));
    curve(20, {46186158000 * 3 / 2, 0}, {180.0f, 0.0f});
    curve(21, {0}, {180.0f});
    file.link(10, 1).link(11, 1).link(12, 1).link(20, 10, "d|X").link(21, 12, "d|X").link(21, 11, "d|Y");
    Converted out = convert(file);
    ASSERT_TRUE(out.result) << out.result.error().debug_text();
    const auto* player = out.scene.graph[out.named("AnimationPlayer")].cast<AnimationPlayer>();
    ASSERT_NE(nullptr, player);
    const AnimationClip& clip = *player->animations->pool().begin();
    EXPECT_EQ("Animation", clip.name());
    ASSERT_EQ(3u, clip.tracks().size());
    const auto& translation = clip.tracks()[0].curves;
    const auto& rotation = clip.tracks()[1].curves;
    const auto& scale = clip.tracks()[2].curves;
    // The later translation node: X from its curve, Y and Z static.
    EXPECT_EQ(180.0f, translation[0].keys()[0].value);
    EXPECT_EQ(0.0f, translation[1].keys()[0].value);
    // Rotation keys in radians, sorted by location.
    ASSERT_EQ(2u, rotation[0].keys().size());
    EXPECT_EQ(1.5f, rotation[0].keys()[1].location);
    EXPECT_FLOAT_EQ(3.1415927f, rotation[0].keys()[1].value);
    EXPECT_FLOAT_EQ(90.0f * 0.017453292f, rotation[2].keys()[0].value);
    EXPECT_EQ(CurveKeyKind::constant(), scale[1].keys()[0].kind);
    EXPECT_EQ(2.0f, scale[1].keys()[0].value);
    EXPECT_EQ(1.5f, clip.time_slice().end);
}

// Clusters binding control points of a mesh to bone models.
struct SkinFile {
    SceneFile file;
    std::int64_t next_cluster = 100;
    std::set<std::int64_t> bones;

    explicit SkinFile(std::vector<std::int32_t> indices, int materials = 1, std::vector<double> points = strip(4)) {
        file.add(model(1, "Skin"));
        file.add(mesh_geometry(2, std::move(points), std::move(indices)));
        file.add(fbx::object("Deformer", 3, "S", "Deformer", "Skin"));
        file.link(2, 1).link(3, 2);
        for (int m = 0; m < materials; ++m) {
            file.add(material(10 + m, fmt::format("Mat{}", m)));
            file.link(10 + m, 1);
        }
    }
    // A bone id of 0 or less names no model.
    void cluster(std::int64_t bone, std::vector<std::int32_t> points, std::vector<double> weights) {
        const std::int64_t id = next_cluster++;
        fbx::Record& c = file.add(fbx::object("Deformer", id, "C", "SubDeformer", "Cluster"));
        c.open("Indexes").i32s(points);
        c.open("Weights").f64s(weights);
        c.open("Transform").f64s(std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
        if (bone > 0 && bones.insert(bone).second) file.add(model(bone, fmt::format("Bone{}", bone)));
        file.link(id, 3).link(bone, id);
    }
};

// Modifications of a skinned surface's vertex buffer before its bones are
// bound: the tangents.
constexpr std::uint64_t kBuiltSkinModifications = 1;

TEST(FbxSkinConversion, WeightsAndBones) {
    // Five clusters on control point 0: the four kept weights share the
    // whole weight.
    SkinFile five({0, 1, -3});
    for (int b = 0; b < 4; ++b) five.cluster(50 + b, {0}, {0.4});
    five.cluster(54, {0}, {0.1});
    Converted out = convert(five.file);
    ASSERT_TRUE(out.result) << out.result.error().debug_text();
    const Surface& s = out.mesh("Skin").surfaces()[0];
    EXPECT_EQ(glm::vec4(0.25f), (*s.data).data()->vertex_buffer().read_4_f32(0, VertexAttributeUsage::BoneWeight).value());
    // The bone data is written into the surface's own buffer, once: the
    // buffer is not made anew (which would also give it a new GPU slot).
    EXPECT_EQ((*s.data).data()->vertex_buffer().modifications_counter(), kBuiltSkinModifications + 1);
    EXPECT_EQ(4u, s.bones->size());
    EXPECT_EQ(glm::vec3(5, 6, 7), glm::vec3(out.scene.graph[out.named("Bone50")].base().inv_bind_pose_transform()[3]));

    // Bones {A, B} on surface 0 and {C} on surface 1: the second surface's
    // list holds all three, and its vertices index into it.
    SkinFile two({0, 1, -3, 4, 5, -7}, 2);
    fbx::Record& g = two.file.objects[1];
    g.child(fbx::layer<std::int32_t>("LayerElementMaterial", "ByPolygon", "Direct", "Materials", std::vector{0, 1}));
    two.cluster(60, {0}, {1.0});
    two.cluster(61, {1}, {1.0});
    two.cluster(62, {4, 5, 6}, {1.0, 1.0, 1.0});
    out = convert(two.file);
    ASSERT_TRUE(out.result) << out.result.error().debug_text();
    const auto& surfaces = out.mesh("Skin").surfaces();
    const Graph& graph = out.scene.graph;
    auto names = [&](const Surface& surface) {
        std::vector<std::string> n;
        for (PoolHandle<Node> h : *surface.bones) n.push_back(graph[h].base().name_owned());
        return n;
    };
    EXPECT_EQ((std::vector<std::string>{"Bone60", "Bone61"}), names(surfaces[0]));
    EXPECT_EQ((std::vector<std::string>{"Bone60", "Bone61", "Bone62"}), names(surfaces[1]));
    EXPECT_EQ(2, (*surfaces[1].data).data()->vertex_buffer().raw_data()[64]);  // first vertex's first bone index

    struct Failure {
        const char* name;
        std::vector<std::int32_t> points;
        std::int64_t bone;
        std::string error;
    };
    const std::vector<Failure> failures = {
        {"negative control point", {-1}, 70, "FBX: Index is out-of-bounds."},
        {"control point past the end", {8}, 70, "FBX: Index is out-of-bounds."},
        {"cluster without a bone", {0}, -1, "FBX: There is no corresponding scene node for a FBX model."},
    };
    for (const Failure& f : failures) {
        SkinFile file({0, 1, -3});
        file.cluster(f.bone, f.points, {1.0});
        Converted failed = convert(file.file);
        ASSERT_FALSE(failed.result) << f.name;
        EXPECT_EQ(f.error, failed.result.error().to_string()) << f.name;
    }
}

TEST(FbxSkinConversion, MoreThan256BonesFail) {
    // One bone per control point; distinct positions keep the vertices apart.
    std::vector<std::int32_t> indices;
    std::vector<double> points;
    for (std::int32_t t = 0; t < 90; ++t) indices.insert(indices.end(), {3 * t, 3 * t + 1, ~(3 * t + 2)});
    for (int k = 0; k < 270; ++k) points.insert(points.end(), {double(k), 0.0, 0.0});
    SkinFile file(indices, 1, points);
    for (std::int32_t k = 0; k < 257; ++k) file.cluster(1000 + k, {k}, {1.0});
    Converted out = convert(file.file);
    ASSERT_FALSE(out.result);
    EXPECT_EQ("FBX: An error has occurred: A mesh uses more than 256 bones", out.result.error().to_string());
}

TEST(FbxSceneConversion, HierarchyLoopsAreCut) {
    SceneFile file;
    file.add(model(1, "A"));
    file.add(model(2, "B"));
    file.add(model(3, "C"));
    file.link(2, 1).link(3, 2).link(1, 3).link(2, 2);
    log::Capture capture;
    Converted out = convert(file);
    ASSERT_TRUE(out.result) << out.result.error().debug_text();
    const Graph& g = out.scene.graph;
    EXPECT_EQ(out.named("A"), g[out.named("B")].base().parent());
    EXPECT_EQ(out.named("B"), g[out.named("C")].base().parent());
    EXPECT_EQ(g.root(), g[out.named("A")].base().parent());
    EXPECT_EQ(1u, capture.count("the hierarchy would loop"));
}

TEST(FbxSceneConversion, TextAndBinaryGiveEqualNodeTrees) {
    SceneFile file;
    file.add(model(1, "Root", {vec3_property("Lcl Translation", 0.5, -2, 3)}));
    file.add(model(2, "Child", {vec3_property("Lcl Rotation", 10, 20, 30)}));
    fbx::Record& g = file.add(mesh_geometry(3, strip(3), {0, 1, 3, -3, 2, 3, -5}));
    g.child(fbx::layer<double>("LayerElementUV", "ByVertex", "Direct", "UV", std::vector<double>(12, 0.25)));
    file.link(2, 1).link(3, 2).link(1, 0);
    auto tree = [](const Converted& c) {
        std::string out;
        for (const auto& [h, node] : c.scene.graph.pool().pairs()) {
            const glm::mat4 m = node.base().global_transform();
            out += fmt::format("{}@{},{},{}", node.base().name_owned(), m[3][0], m[3][1], m[3][2]);
            if (const Mesh* mesh = node.cast<Mesh>())
                for (const Surface& s : mesh->surfaces()) out += fmt::format(" {} vertices", vertex_count(s));
            out += ";";
        }
        return out;
    };
    const Converted binary = convert(file);
    const Converted text = convert(file, {}, "m.fbx", true);
    ASSERT_TRUE(binary.result && text.result);
    EXPECT_EQ(tree(binary), tree(text));
}


struct TextureLink {
    std::string property;
    std::string filename;
    std::vector<std::uint8_t> content;
};

// A quad whose one material has these textures.
SceneFile textured(const std::vector<TextureLink>& links) {
    SceneFile file;
    file.add(model(1, "M"));
    file.add(mesh_geometry(2, strip(2), {0, 2, 3, -2}));
    file.add(material(3, "Mat"));
    file.link(2, 1).link(3, 1);
    std::int64_t id = 100;
    for (const TextureLink& l : links) {
        fbx::Record& t = file.add(fbx::object("Texture", id, "T", "Texture", ""));
        t.open("RelativeFilename").str(l.filename);
        file.link(id, 3, l.property);
        if (!l.content.empty()) {
            file.add(fbx::object("Video", id + 1, "V", "Video", "Clip")).open("Content").raw(l.content);
            file.link(id + 1, id);
        }
        id += 2;
    }
    return file;
}

std::optional<ResourceHandle<TextureAsset>> bound(const Converted& c, std::string_view slot) {
    auto material = (*c.mesh("M").surfaces()[0].material).data();
    return material->texture(slot);
}

TEST(FbxMaterialConversion, SlotsByPropertyName) {
    const std::vector<std::uint8_t> png = png_1x1(255, 0, 0);
    struct Case {
        std::string property;
        std::optional<std::string> slot;
    };
    const std::vector<Case> cases = {
        {"Maya|DiffuseColor", "diffuseTexture"},  {"ShininessExponent", "roughnessTexture"},
        {"NormalMap", "normalTexture"},           {"AmbientColor", "aoTexture"},
        {"TransparentColor", std::nullopt},
    };
    for (const Case& c : cases) {
        Converted out = convert(textured({{c.property, "t.png", png}}));
        ASSERT_TRUE(out.result) << c.property << ": " << out.result.error().debug_text();
        auto material = (*out.mesh("M").surfaces()[0].material).data();
        std::size_t textures = 0;
        for (std::string_view slot : {"diffuseTexture", "roughnessTexture", "normalTexture", "aoTexture"}) {
            if (!material->texture(slot)) continue;
            ++textures;
            EXPECT_EQ(c.slot, std::string(slot)) << c.property;
            EXPECT_TRUE(material->texture(slot)->kind().is_embedded()) << c.property;
        }
        EXPECT_EQ(c.slot ? 1u : 0u, textures) << c.property;
    }
}

TEST(FbxMaterialConversion, TextureFilesBySearchRule) {
    static std::atomic<int> counter{0};
    const fs::path dir = fs::temp_directory_path() / fmt::format("fbx_convert_{}_{}", ::getpid(), counter++);
    fs::create_directories(dir / "a" / "b");
    for (const fs::path& p : {dir / "a" / "t.png", dir / "t.png"}) ASSERT_TRUE(write_file_atomic(p, "x"));
    const fs::path model_path = dir / "a" / "b" / "m.fbx";
    auto options = [](MaterialSearchOptions::Kind kind, fs::path folder = {}) {
        ModelImportOptions o;
        o.material_search_options.kind = kind;
        o.material_search_options.folder = std::move(folder);
        return o;
    };
    using K = MaterialSearchOptions::Kind;
    const std::vector<std::uint8_t> png = png_1x1(0, 255, 0);
    struct Case {
        const char* name;
        std::vector<TextureLink> links;
        ModelImportOptions options;
        std::optional<fs::path> requested;  // none: the slot stays empty
        bool embedded = false;
    };
    const std::vector<Case> cases = {
        {"recursive up finds the nearest", {{"DiffuseColor", "C:\\art\\t.png", {}}}, options(K::RecursiveUp), dir / "a" / "t.png"},
        {"materials directory, no existence test", {{"DiffuseColor", "C:/art/t.png", {}}}, options(K::MaterialsDirectory, "tex"),
         fs::path("tex/t.png")},
        {"a later link replaces the slot",
         {{"DiffuseColor", "t.png", png}, {"diffuse_color", "u.png", {}}}, options(K::MaterialsDirectory, "tex"),
         fs::path("tex/u.png")},
        {"embedded bytes win over the file", {{"DiffuseColor", "t.png", png}}, options(K::RecursiveUp), std::nullopt, true},
        {"no file name part", {{"DiffuseColor", "art/", png}}, options(K::RecursiveUp), std::nullopt},
        {"path used directly", {{"DiffuseColor", "art/t.png", {}}}, options(K::UsePathDirectly), fs::path("art/t.png")},
        {"a parent path is never used directly", {{"DiffuseColor", "../t.png", {}}}, options(K::UsePathDirectly), std::nullopt},
        {"an absolute path is never used directly", {{"DiffuseColor", "/etc/t.png", {}}}, options(K::UsePathDirectly), std::nullopt},
        {"an embedded image that does not decode", {{"DiffuseColor", "t.png", {1, 2, 3}}}, options(K::RecursiveUp), std::nullopt},
    };
    for (const Case& c : cases) {
        log::Capture capture;
        Converted out = convert(textured(c.links), c.options, model_path);
        ASSERT_TRUE(out.result) << c.name << ": " << out.result.error().debug_text();
        auto texture = bound(out, "diffuseTexture");
        if (c.embedded) {
            ASSERT_TRUE(texture) << c.name;
            EXPECT_TRUE(texture->kind().is_embedded()) << c.name;
        } else if (c.requested) {
            ASSERT_TRUE(texture) << c.name;
            EXPECT_EQ(normalize_resource_path(*c.requested), normalize_resource_path(texture->kind().path())) << c.name;
        } else {
            EXPECT_FALSE(texture) << c.name;
        }
    }
    // Without the nearer file the search goes on up.
    fs::remove(dir / "a" / "t.png");
    Converted out = convert(textured({{"DiffuseColor", "t.png", {}}}), options(K::RecursiveUp), model_path);
    ASSERT_TRUE(bound(out, "diffuseTexture"));
    EXPECT_EQ(normalize_resource_path(dir / "t.png"), normalize_resource_path(bound(out, "diffuseTexture")->kind().path()));
    fs::remove(dir / "t.png");
    log::Capture capture;
    out = convert(textured({{"DiffuseColor", "t.png", {}}}), options(K::RecursiveUp), model_path);
    EXPECT_FALSE(bound(out, "diffuseTexture"));
    EXPECT_TRUE(capture.contains("Unable to find a texture \"t.png\" for 3D model "));
    fs::remove_all(dir);
}

}  // namespace fbx_convert_test
}  // namespace quarn
