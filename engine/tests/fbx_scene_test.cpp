/*
 * Builds small FBX scenes as records in memory, writes them with the datagen writer, reads them
 * back and checks what FbxScene makes of them. Data goes from SceneFile to binary bytes, to a
 * document, and then to a scene whose components sit in one pool and refer to each other by
 * handle. The tests look components up by type in pool order, so the order in which objects are
 * added matters, as does the order of the links. Problems that do not stop the import are checked
 * through the captured log.
 */
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>
#include <glm/gtc/constants.hpp>

#include "engine/tests/fbx_test_support.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace fbx_scene_test {

using namespace fbx_test_support;

// Inputs that are sound as documents but that the scene step must refuse, each with its exact
// error text.
TEST(FbxScene, HeaderAndObjectFailures) {
    SceneFile old;
    // This number goes into the header extension record, and from_document is what refuses it; the
    // document itself still reads.
    old.version = 7099;
    SceneFile no_properties;
    no_properties.add(fbx::object("Model", 1, "M", "Model", "Null"));
    SceneFile short_geometry;
    // Only id and name are written, at positions 0 and 1, so asking for the class at position 2
    // gives the out-of-bounds error below.
    short_geometry.add(fbx::Record("Geometry")).i64(2).str("G");
    SceneFile short_cluster;
    fbx::Record& cluster = short_cluster.add(fbx::object("Deformer", 3, "C", "SubDeformer", "Cluster"));
    // Twelve doubles make a 3 x 4 matrix, while a cluster transform must be 4 x 4, that is 16
    // values.
    cluster.open("Transform").f64s(std::vector<double>(12, 0.0));
    SceneFile shape;
    shape.add(fbx::object("Geometry", 4, "S", "Geometry", "Shape")).open("Indexes").i32s(std::vector{1});

    struct Case {
        const char* name;
        std::vector<fbx::Record> records;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no header", {}, "FBX: An error has occurred: FBX DOM: Unable to find FBXHeaderExtension node"},
        {"version 7099", old.records(), "FBX: Version is not supported: 7099"},
        {"model without properties", no_properties.records(),
         "FBX: An error has occurred: FBX DOM: Unable to find Properties70 node"},
        {"geometry without class", short_geometry.records(),
         "FBX: An error has occurred: Unable to get 2 attribute because index out of bounds."},
        {"cluster transform of 12", short_cluster.records(),
         "FBX: An error has occurred: FBX: Wrong transform size! Expect 16, got 12"},
        {"shape without vertices", shape.records(), "FBX: An error has occurred: No vertices element!"},
    };
    // Reading must succeed before the scene is tried, which proves that the error comes from
    // building the scene and not from parsing the bytes.
    for (const Case& c : cases) {
        const fbx::Bytes b = fbx::write_binary(c.records);
        auto doc = read_fbx_document(std::span<const std::uint8_t>(b));
        ASSERT_TRUE(doc) << c.name;
        auto scene = FbxScene::from_document(*doc);
        ASSERT_FALSE(scene) << c.name;
        EXPECT_EQ(c.error, scene.error().to_string()) << c.name;
    }
}

TEST(FbxScene, ComponentsAndConnections) {
    SceneFile file;
    file.add(model(1, "Cube", {vec3_property("Lcl Translation", 1, 2, 3), vec3_property("Lcl Scaling", 2, 2, 2)}));
    file.add(model(1, "Later", {}));  // same id: connections reach this one
    // The record has an id but no name attribute, so the model must end up as "Unnamed" instead of
    // failing the import.
    fbx::Record unnamed("Model");
    unnamed.i64(2).open("Properties70");
    file.add(unnamed);
    fbx::Record& red = file.add(material(10, "Red"));
    // Channels are clamped to 0..1, then scaled by 255 and cut down: 0.5 gives 127, 1.2 gives 255
    // and -0.1 gives 0.
    red.children[0].child(fbx::property("DiffuseColor", "Color", {0.5, 1.2, -0.1}));
    file.add(material(11, "Blue"));
    fbx::Record& texture = file.add(fbx::object("Texture", 20, "T", "Texture", ""));
    texture.open("RelativeFilename").str("tex\\wood.png");
    fbx::Record& light = file.add(fbx::object("NodeAttribute", 30, "L", "NodeAttribute", "Light"));
    fbx::Record& light_properties = light.open("Properties70");
    light_properties.child(fbx::int_property("LightType", 7));
    light_properties.child(fbx::property("HotSpot", "Number", {30.0}));
    // The falloff is the cone angle less the hot spot, in radians: 45 - 30 = 15 degrees, about
    // 0.262.
    light_properties.child(fbx::property("Cone angle", "Number", {45.0}));
    fbx::Record& curve = file.add(fbx::object("AnimationCurve", 40, "", "AnimCurve", ""));
    // FBX counts time in ticks of 1/46186158000 second, so this key lies at 1.0 second.
    curve.open("KeyTime").i64s(std::vector<std::int64_t>{46186158000});
    curve.open("KeyValueFloat").f32s(std::vector<float>{4.0f});
    fbx::Record& channel = file.add(fbx::object("Deformer", 50, "SubDeformer::Smile", "SubDeformer", "BlendShapeChannel"));
    channel.open("DeformPercent").f64(25.0);
    // Links take effect in this order, so model 1 lists Blue (11) before Red (10). Parent 0 is the
    // scene root, which has no object in the file.
    file.link(11, 1).link(10, 1).link(30, 1).link(1, 0).link(20, 10, "DiffuseColor").link(20, 20);

    log::Capture capture;
    auto scene = file.scene();
    ASSERT_TRUE(scene) << scene.error().debug_text();
    // An unknown light type is only a warning; the light stays in the scene with type 0, as
    // checked below.
    EXPECT_TRUE(capture.contains("FBX: Unknown light type 7"));

    std::vector<const FbxModel*> models;
    for (const FbxComponent& c : (*scene)->components)
        if (const FbxModel* m = c.as<FbxModel>()) models.push_back(m);
    // Both models with id 1 stay in the pool. The first keeps its own name and transform but
    // receives no materials, since links by id find the later one.
    ASSERT_EQ(3u, models.size());
    EXPECT_EQ("Cube", models[0]->name);
    EXPECT_EQ(glm::vec3(1, 2, 3), models[0]->translation);
    EXPECT_EQ(glm::vec3(2), models[0]->scale);
    EXPECT_TRUE(models[0]->materials.empty());
    EXPECT_EQ("Unnamed", models[2]->name);
    const FbxModel& later = *models[1];
    ASSERT_EQ(2u, later.materials.size());
    const auto& pool = (*scene)->components;
    // Blue sets no DiffuseColor, so this is the default white.
    EXPECT_EQ(Color::rgba(255, 255, 255, 255), pool.borrow(later.materials[0]).as<FbxMaterial>()->diffuse_color);
    const FbxMaterial& red_material = *pool.borrow(later.materials[1]).as<FbxMaterial>();
    EXPECT_EQ(Color::rgba(127, 255, 0, 255), red_material.diffuse_color);
    ASSERT_EQ(1u, red_material.textures.size());
    EXPECT_EQ("DiffuseColor", red_material.textures[0].first);
    const FbxTexture& wood = *pool.borrow(red_material.textures[0].second).as<FbxTexture>();
    EXPECT_EQ("tex/wood.png", wood.filename);
    EXPECT_TRUE(wood.linked_texture.is_none());  // the link to itself was skipped

    const FbxLight& l = *pool.borrow(later.light).as<FbxLight>();
    EXPECT_EQ(0, l.light_type);
    EXPECT_FLOAT_EQ(15.0f * 0.017453292f, l.falloff_angle_delta);
    EXPECT_EQ(1.0f, first_component<FbxAnimationCurve>(**scene)->keys.at(0).time);
    const FbxBlendShapeChannel& smile = *first_component<FbxBlendShapeChannel>(**scene);
    // The class prefix "SubDeformer::" is taken off the name.
    EXPECT_EQ("Smile", smile.name);
    EXPECT_EQ(25.0f, smile.deform_percent);
}

// Follows linked_texture from a through b to c and gives the path of the last one. With b pointing
// back to a the chain has no end, so the call must notice the loop and return.
TEST(FbxScene, TexturePathFollowsLinksAndEndsOnLoops) {
    FbxComponentPool pool;
    const auto a = pool.spawn(FbxComponent{FbxTexture{}});
    const auto b = pool.spawn(FbxComponent{FbxTexture{}});
    const auto c = pool.spawn(FbxComponent{FbxTexture{"c.png", {}, {}}});
    pool.borrow(a).as<FbxTexture>()->linked_texture = b;
    pool.borrow(b).as<FbxTexture>()->linked_texture = c;
    EXPECT_EQ("c.png", fbx_texture_root_file_path(pool, *pool.borrow(a).as<FbxTexture>()));
    pool.borrow(b).as<FbxTexture>()->linked_texture = a;
    EXPECT_EQ("", fbx_texture_root_file_path(pool, *pool.borrow(a).as<FbxTexture>()));
}

// A model link that would close a loop is left out where the scene is
// built, with a warning naming both models; links before and after it stay.
TEST(FbxScene, ModelLinksThatWouldLoopAreLeftOut) {
    SceneFile file;
    for (std::int64_t id : {1, 2, 3, 4}) file.add(model(id, fmt::format("M{}", id)));
    // Taken in order: 1 under 3 is refused because 3 already hangs below 1 by way of 2; 4 under 3
    // is fine; 3 under itself is dropped; 2 under 4 is refused because the chain up from 4 is 3,
    // 2, 1.
    file.link(2, 1).link(3, 2).link(1, 3).link(4, 3).link(3, 3).link(2, 4);
    log::Capture capture;
    auto scene = file.scene();
    ASSERT_TRUE(scene) << scene.error().debug_text();
    std::map<std::string, std::vector<std::string>> children;
    for (const FbxComponent& c : (*scene)->components) {
        const FbxModel* m = c.as<FbxModel>();
        if (!m) continue;
        // Indexing the map creates an entry only when a child is found, so models without
        // children, such as M4, are missing from the expected map.
        for (FbxComponentHandle h : m->children) children[m->name].push_back((*scene)->components.borrow(h).as<FbxModel>()->name);
    }
    EXPECT_EQ(children, (std::map<std::string, std::vector<std::string>>{{"M1", {"M2"}}, {"M2", {"M3"}}, {"M3", {"M4"}}}));
    EXPECT_EQ(1u, capture.count("FBX: model M1 cannot be a child of M3: the hierarchy would loop"));
    EXPECT_EQ(1u, capture.count("FBX: model M2 cannot be a child of M4: the hierarchy would loop"));
}

// Tens of thousands of curve links into one node keep their first-connected
// order, and a repeated channel name replaces its curve in place.
TEST(FbxScene, ManyCurveLinksKeepOrderAndARepeatReplaces) {
    constexpr int kLinks = 40'000;
    SceneFile file;
    file.add(fbx::object("AnimationCurveNode", 100, "AnimCurveNode::T", "AnimCurveNode", ""));
    for (std::int64_t id : {200, 201, 202}) {
        fbx::Record& curve = file.add(fbx::object("AnimationCurve", id, "", "AnimCurve", ""));
        // Curves 200, 201 and 202 get their key at 1, 2 and 3 seconds, so a key time tells which
        // curve a link reached.
        curve.open("KeyTime").i64s(std::vector<std::int64_t>{46186158000 * (id - 199)});
        curve.open("KeyValueFloat").f32s(std::vector<float>{float(id)});
    }
    // Even channels link to curve 200 and odd ones to 201, with a different name for each link.
    for (int k = 0; k < kLinks; ++k) file.link(200 + k % 2, 100, fmt::format("d|C{}", k));
    file.link(202, 100, "d|C1");
    auto scene = file.scene();
    ASSERT_TRUE(scene) << scene.error().debug_text();
    const auto& pool = (*scene)->components;
    const FbxAnimationCurveNode& node = *first_component<FbxAnimationCurveNode>(**scene);
    // The extra link for "d|C1" must not add an entry, so the size stays at 40,000.
    ASSERT_EQ(std::size_t(kLinks), node.curves.size());
    const auto key_time = [&](std::size_t k) { return pool.borrow(node.curves[k].second).as<FbxAnimationCurve>()->keys.at(0).time; };
    // Index 1 is left out here because its curve was replaced. The last index, 39,999, is odd, so
    // it expects 2.0 seconds.
    for (std::size_t k : {std::size_t(0), std::size_t(2), std::size_t(kLinks - 1)}) {
        EXPECT_EQ(fmt::format("d|C{}", k), node.curves[k].first);
        EXPECT_EQ(float(1 + k % 2), key_time(k)) << k;
    }
    EXPECT_EQ("d|C1", node.curves[1].first);
    // The repeated name keeps its place at index 1 but now leads to curve 202, whose key is at 3
    // seconds.
    EXPECT_EQ(3.0f, key_time(1));
}

TEST(FbxGeometry, LayersArraysAndFallbacks) {
    auto layer = [](std::string_view kind, std::string_view mapping, std::string_view reference,
                    std::string_view data, std::vector<double> values, std::vector<std::int32_t> index = {}) {
        return fbx::layer<double>(kind, mapping, reference, data, values, index);
    };
    SceneFile file;
    // Ten doubles give three points and the left-over value is ignored. The closing index of the
    // polygon, -3, stays in its raw negative form.
    fbx::Record& g = file.add(mesh_geometry(1, std::vector<double>(10, 1.0), {0, 1, -3}));
    // "ByVertice" and "Index" are accepted spellings of the mapping and reference modes. A
    // negative index i is read as -i - 1, so -2 becomes 1.
    g.child(layer("LayerElementNormal", "ByVertice", "Index", "Normals", {0, 0, 1, 0, 1, 0}, {-2, 0, 1}));
    // Five values make two whole UV pairs; the fifth is dropped.
    g.child(layer("LayerElementUV", "ByPolygonVertex", "Direct", "UV", {0, 1, 2, 3, 4}));
    // The layer names an index list but carries none, and still loads: the material numbers
    // themselves are taken as direct data.
    g.child(fbx::layer<std::int32_t>("LayerElementMaterial", "AllSame", "IndexToDirect", "Materials", std::vector{3}));
    g.child(layer("LayerElementTangent", "ByVertexx", "Direct", "Tangents", {1, 0, 0}));
    g.child(layer("LayerElementBinormal", "ByVertex", "IndexToDirect", "Binormals", {1, 0, 0}));
    fbx::Record& s = file.add(fbx::object("Geometry", 2, "S", "Geometry", "Shape"));
    // Index 7 occurs twice, at positions 0 and 2; the later position wins in the lookup.
    s.open("Indexes").i32s(std::vector{7, 8, 7});
    s.open("Vertices").f64s(std::vector<double>(9, 0.5));

    log::Capture capture;
    auto scene = file.scene();
    ASSERT_TRUE(scene) << scene.error().debug_text();
    const FbxMeshGeometry& mesh = *first_component<FbxMeshGeometry>(**scene);
    EXPECT_EQ(3u, mesh.vertices.size());
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, -3}), mesh.indices);
    ASSERT_TRUE(mesh.normals);
    EXPECT_EQ(FbxMapping::ByVertex, mesh.normals->mapping);
    EXPECT_EQ((std::vector<std::int32_t>{1, 0, 1}), mesh.normals->index);
    // With ByVertex only the first argument counts, so 99 does no harm: vertex 0 has index 1,
    // which is the normal (0, 1, 0). Vertex 3 is past the three indices and gives an error.
    EXPECT_EQ(glm::vec3(0, 1, 0), *mesh.normals->get(0, 99).value());
    EXPECT_EQ(FbxError::Kind::IndexOutOfBounds, mesh.normals->get(3, 0).error().kind);
    ASSERT_TRUE(mesh.uvs);
    EXPECT_EQ(2u, mesh.uvs->data.size());
    EXPECT_EQ(glm::vec2(2, 3), *mesh.uvs->get(0, 1).value());
    ASSERT_TRUE(mesh.materials);
    EXPECT_EQ(FbxReference::Direct, mesh.materials->reference);
    EXPECT_EQ(3, *mesh.materials->get(5, 5).value());
    // A bad mapping text and a missing index list drop their layers.
    EXPECT_FALSE(mesh.tangents);
    EXPECT_FALSE(mesh.binormals);
    EXPECT_TRUE(capture.contains("Unable to read FBX element, fallback to defaults. Reason: InvalidMapping"));
    EXPECT_TRUE(capture.contains(
        "Unable to read FBX element, fallback to defaults. Reason: Custom(\"FBX DOM: Unable to find BinormalsIndex node\")"));

    const FbxShapeGeometry& shape = *first_component<FbxShapeGeometry>(**scene);
    EXPECT_EQ(2, shape.indices.at(7));
    EXPECT_FALSE(shape.normals);

    // AllSame needs one stored value; with no data the lookup must report an error rather than
    // read element 0.
    FbxLayerElement<glm::vec3> empty;
    empty.mapping = FbxMapping::AllSame;
    EXPECT_EQ(FbxError::Kind::IndexOutOfBounds, empty.get(0, 0).error().kind);
}

}  // namespace fbx_scene_test
}  // namespace quarn
