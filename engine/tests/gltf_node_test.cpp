/*
 * Imports small glTF documents into scene graphs and checks node transforms, skins, bone bindings,
 * hierarchy and the resolving of duplicate names. Most tests fill a GltfBuilder, pass it to import
 * and look nodes up by name in the returned scene; one calls import_skins directly to see the
 * joint lists before any node exists. The name tests skip glTF altogether: graph_of builds pivots
 * by hand and resolve_name_conflicts renames them in place. In the documents, nodes, meshes and
 * skins refer to each other by index, so the order in which a test adds them matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/type_ptr.hpp>

#include "engine/resource/gltf/node_names.hpp"
#include "engine/resource/gltf/nodes.hpp"
#include "engine/resource/gltf/skins.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "gltf_test_support.hpp"

namespace quarn {
namespace gltf_node_test {

using namespace gltf_test;
using Handle = PoolHandle<Node>;

// glm stores matrices column by column, which is also the order glTF expects, so the 16 values are
// written without transposing.
std::string matrix_json(const glm::mat4& m) {
    std::vector<std::string> values;
    for (int i = 0; i < 16; ++i) values.push_back(fmt::format("{}", glm::value_ptr(m)[i]));
    return "[" + join(values) + "]";
}

struct Imported {
    Scene scene = Scene::create();
    std::expected<void, GltfLoadError> result;

    // Returns the first match in pool order, so it suits only graphs whose names are unique.
    Handle find(std::string_view name) const {
        for (const auto& [h, node] : scene.graph.pool().pairs())
            if (node.base().name().view() == name) return h;
        // ADD_FAILURE does not stop the test, so a handle still has to be returned.
        ADD_FAILURE() << "no node named " << name;
        return Handle::none();
    }
    const Node& node(std::string_view name) const { return scene.graph[find(name)]; }
    // Keeps the order in which the graph stores the children, which the hierarchy checks depend
    // on.
    std::vector<std::string> children_names(Handle h) const {
        std::vector<std::string> out;
        for (Handle c : scene.graph[h].base().children()) out.push_back(scene.graph[c].base().name_owned());
        return out;
    }
};

// A failed import is reported here but the scene is still returned. Tests that expect a refusal
// call import_from_slice themselves, since this helper would count it as a test failure.
Imported import(const GltfBuilder& b) {
    Imported out;
    out.result = gltf::import_from_slice(b.glb(), std::nullopt, out.scene.graph, context_for("memory/model.glb"));
    EXPECT_TRUE(out.result) << out.result.error().text();
    return out;
}

TEST(ImportNodeTransform, MatricesDecomposeAndRotationsNormalise) {
    struct Case {
        const char* what;
        std::string members;
        glm::vec3 position, scale;
        glm::quat rotation;
        bool warned = false;
    };
    // The scale (2, 3, -4) makes the determinant -24. A mirrored matrix can be split into rotation
    // and scale in several ways; the test requires the negative sign to land on z.
    const glm::mat4 mirrored = glm::translate(glm::mat4(1), glm::vec3(4, 5, 6)) *
                               glm::mat4_cast(glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1))) *
                               glm::scale(glm::mat4(1), glm::vec3(2, 3, -4));
    glm::mat4 flat(1.0f);
    // With a zero third column the z scale is 0 and that axis has no direction to take a rotation
    // from. The case expects the identity rotation and a warning.
    flat[2] = glm::vec4(0, 0, 0, 0);
    // glTF writes rotations as x, y, z, w while the glm constructor takes w first. So [0,0,0,2]
    // has w = 2 and normalises to quat(1, 0, 0, 0), the identity.
    const Case cases[] = {
        {"negative determinant", R"("matrix":)" + matrix_json(mirrored), {4, 5, 6}, {2, 3, -4},
         glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1))},
        {"matrix wins over TRS", R"("matrix":)" + matrix_json(glm::translate(glm::mat4(1), glm::vec3(1, 2, 3))) +
                                     R"(,"translation":[9,9,9],"scale":[5,5,5])",
         {1, 2, 3}, {1, 1, 1}, glm::quat(1, 0, 0, 0)},
        {"non-normalised rotation", R"("rotation":[0,0,0,2],"translation":[1,0,0])", {1, 0, 0}, {1, 1, 1},
         glm::quat(1, 0, 0, 0)},
        {"zero rotation", R"("rotation":[0,0,0,0])", {0, 0, 0}, {1, 1, 1}, glm::quat(1, 0, 0, 0), true},
        {"zero scale column", R"("matrix":)" + matrix_json(flat), {0, 0, 0}, {1, 1, 0}, glm::quat(1, 0, 0, 0), true},
    };
    for (const Case& c : cases) {
        GltfBuilder b;
        b.node(R"("name":"N",)" + c.members);
        // Starts before the import so that warnings raised during it are captured.
        log::Capture logs;
        const Imported imported = import(b);
        const Transform& t = imported.node("N").base().local_transform();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(c.position[i], (*t.position())[i], 1e-5f) << c.what;
            EXPECT_NEAR(c.scale[i], (*t.scale())[i], 1e-5f) << c.what;
        }
        const glm::quat r = *t.rotation();
        // q and -q are the same rotation, so the absolute dot product is compared with 1 and
        // either sign passes.
        EXPECT_NEAR(1.0f, std::abs(glm::dot(r, c.rotation)), 1e-5f) << c.what;
        // Normalising the all-zero rotation would divide zero by zero, which must not reach the
        // node.
        EXPECT_FALSE(std::isnan(r.x) || std::isnan(r.w)) << c.what;
        // Matches any message with the importer's prefix, so the cases that expect no warning fail
        // on an unrelated one too.
        EXPECT_EQ(c.warned, logs.contains("glTF: ")) << c.what;
    }
}

// Joints and matrices are paired up to the shorter list: three joints with two matrices leave two
// entries. Without any matrices each joint is kept with the identity.
TEST(ImportSkins, JointsPairWithTheirMatricesOrGetTheIdentity) {
    GltfBuilder b;
    for (int i = 0; i < 3; ++i) b.node(fmt::format(R"("name":"J{}")", i));
    std::vector<float> two_matrices;
    for (float s : {2.0f, 3.0f}) {
        const glm::mat4 m = glm::scale(glm::mat4(1), glm::vec3(s));
        two_matrices.insert(two_matrices.end(), glm::value_ptr(m), glm::value_ptr(m) + 16);
    }
    const int matrices = b.values(two_matrices, FLOAT, "MAT4", 16);
    // The sparse part has a count of 1, so only the first byte is used as an index: element 1 is
    // replaced. The other three bytes are padding.
    const int indices = b.view_of(std::vector<std::uint8_t>{1, 0, 0, 0});
    const int values = b.view_of(std::vector<float>(16, 7.0f));
    // -1 leaves out the base buffer view, so both matrices start as zeros. The sparse values then
    // overwrite the second with sevens, which is why the last skin expects mat4(0) followed by all
    // 7.
    const int sparse = b.accessor(-1, FLOAT, 2, "MAT4",
                                  fmt::format(R"(,"sparse":{{"count":1,"indices":{{"bufferView":{},"componentType":{}}},)"
                                              R"("values":{{"bufferView":{}}}}})",
                                              indices, UBYTE, values));
    b.skins = {
        R"({"joints":[0,1,2]})",
        fmt::format(R"({{"joints":[0,1,2],"inverseBindMatrices":{}}})", matrices),
        R"({"joints":[]})",
        fmt::format(R"({{"joints":[2,1],"inverseBindMatrices":{}}})", sparse),
    };
    const Loaded doc = load_document(b.glb());
    auto skins = import_skins(doc.document(), doc.buffers);
    ASSERT_TRUE(skins);
    ASSERT_EQ(4u, skins->size());
    ASSERT_EQ(3u, (*skins)[0].size());
    EXPECT_EQ(glm::mat4(1), (*skins)[0][2].inverse_bind_matrix);
    EXPECT_EQ(2u, (*skins)[0][2].joint_node_index);
    ASSERT_EQ(2u, (*skins)[1].size());
    // The second joint gets the second matrix, a scale by 3.
    EXPECT_EQ(glm::scale(glm::mat4(1), glm::vec3(3)), (*skins)[1][1].inverse_bind_matrix);
    EXPECT_TRUE((*skins)[2].empty());
    ASSERT_EQ(2u, (*skins)[3].size());
    EXPECT_EQ(glm::mat4(0), (*skins)[3][0].inverse_bind_matrix);
    EXPECT_EQ(glm::mat4(glm::vec4(7), glm::vec4(7), glm::vec4(7), glm::vec4(7)), (*skins)[3][1].inverse_bind_matrix);

    // Matrices in a buffer that is not loaded: identity for every joint.
    auto unloaded = import_skins(doc.document(), {});
    ASSERT_TRUE(unloaded);
    // Three entries, not the two seen when the matrices could be read: with nothing to pair
    // against, no joint is dropped.
    ASSERT_EQ(3u, (*unloaded)[1].size());
    EXPECT_EQ(glm::mat4(1), (*unloaded)[1][0].inverse_bind_matrix);
}

// A skinned triangle whose vertices use bones up to `max_bone`.
int skinned_triangle_mesh(GltfBuilder& b, std::uint8_t max_bone) {
    // Only the third vertex uses `max_bone`, in its first slot; the other joints are 0. The four
    // weights of 0.25 sum to 1.
    b.materials.push_back("{}");
    return b.mesh(fmt::format(R"("attributes":{{"POSITION":{},"WEIGHTS_0":{},"JOINTS_0":{}}},"material":0)",
                              b.vec3(triangle_positions()), b.vec4(std::vector<float>(12, 0.25f)),
                              b.values(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, max_bone, 0, 0, 0}, UBYTE,
                                       "VEC4", 4)));
}

// A node can hold only one inverse bind matrix, but two skins may give the same joint different
// ones. Hand gets `a` from skin 0 and `other` from skins 1 and 2, so the node keeps `a` and a
// single child pivot carries `other`.
TEST(ImportSkins, DisagreeingSkinsGetBindPosePivotsAndMeshesBindTheirBones) {
    GltfBuilder b;
    const glm::mat4 a = glm::translate(glm::mat4(1), glm::vec3(1, 0, 0));
    const glm::mat4 other = glm::translate(glm::mat4(1), glm::vec3(0, 2, 0));
    // Adds an accessor to `b` and returns its index. The matrices must be in the same order as the
    // skin's joints.
    auto matrices = [&](std::vector<glm::mat4> ms) {
        std::vector<float> f;
        for (const auto& m : ms) f.insert(f.end(), glm::value_ptr(m), glm::value_ptr(m) + 16);
        return b.values(f, FLOAT, "MAT4", 16);
    };
    // Added first so that it is mesh 0. Its highest bone, 1, fits the two joints of skins 0 and 1.
    skinned_triangle_mesh(b, 1);
    b.node(R"("name":"Body","mesh":0,"skin":1,"children":[1,2])");  // 0
    b.node(R"("name":"Hand")");                                      // 1
    b.node(R"("name":"Arm")");                                       // 2
    b.node(R"("name":"Free")");                                      // 3
    b.node(R"("name":"Shared","mesh":0,"skin":0)");                  // 4
    // No node uses skin 2, yet it takes part in the comparison of matrices; it must reuse Hand:1,
    // not add another pivot.
    b.skins = {
        fmt::format(R"({{"joints":[1,2],"inverseBindMatrices":{}}})", matrices({a, a})),
        fmt::format(R"({{"joints":[1,2],"inverseBindMatrices":{}}})", matrices({other, a})),
        fmt::format(R"({{"joints":[1],"inverseBindMatrices":{}}})", matrices({other})),
    };
    const Imported imported = import(b);
    const Graph& g = imported.scene.graph;

    // Hand: skin 0 on the main node, skins 1 and 2 share the pivot Hand:1.
    const Handle hand = imported.find("Hand");
    EXPECT_EQ(a, g[hand].base().inv_bind_pose_transform());
    EXPECT_EQ((std::vector<std::string>{"Hand:1"}), imported.children_names(hand));
    const Handle pivot = imported.find("Hand:1");
    EXPECT_EQ(other, g[pivot].base().inv_bind_pose_transform());
    EXPECT_TRUE(g[pivot].cast<Pivot>());
    // Arm: identical matrices, no pivot.
    EXPECT_TRUE(g[imported.find("Arm")].base().children().empty());
    EXPECT_EQ(glm::mat4(1), g[imported.find("Free")].base().inv_bind_pose_transform());

    const Mesh* body = g[imported.find("Body")].cast<Mesh>();
    const Mesh* shared = g[imported.find("Shared")].cast<Mesh>();
    ASSERT_TRUE(body && shared);
    // Body uses skin 1, whose matrix for Hand is the differing one, so its first bone is the
    // pivot. Shared uses skin 0 and binds to Hand itself.
    EXPECT_EQ((std::vector<Handle>{pivot, imported.find("Arm")}), *body->surfaces()[0].bones);
    EXPECT_EQ((std::vector<Handle>{hand, imported.find("Arm")}), *shared->surfaces()[0].bones);
    EXPECT_TRUE(body->surfaces()[0].bones.is_modified());
    // Both nodes of the one mesh share its surface data.
    EXPECT_EQ(*body->surfaces()[0].data, *shared->surfaces()[0].data);

    // Hierarchy: roots in document order, then bind pivots before glTF
    // children.
    EXPECT_EQ((std::vector<std::string>{"Body", "Free", "Shared"}), imported.children_names(g.root()));
    EXPECT_EQ((std::vector<std::string>{"Hand", "Arm"}), imported.children_names(imported.find("Body")));

    // A vertex naming a bone the skin lacks is refused.
    GltfBuilder past;
    // The vertices go up to bone 2, but the skin below has two joints, so only 0 and 1 are valid.
    skinned_triangle_mesh(past, 2);
    past.node(R"("name":"Body","mesh":0,"skin":0)");
    past.node(R"("name":"J0")");
    past.skins = {R"({"joints":[1,1]})"};
    Scene scene = Scene::create();
    auto refused = gltf::import_from_slice(past.glb(), std::nullopt, scene.graph, context_for("memory/model.glb"));
    ASSERT_FALSE(refused);
    EXPECT_EQ("Invalid bone index", refused.error().text());
    // Only the root is alive: a refused import leaves no nodes behind in the caller's graph.
    EXPECT_EQ(1u, scene.graph.pool().alive_count());
}

// A graph of named pivots: (name, parent index into the list or -1 for the
// root).
Scene graph_of(const std::vector<std::pair<std::string, int>>& nodes, std::vector<Handle>& handles,
               std::string root_name = "SceneRoot") {
    // `handles` must come in empty, because parent numbers index into it.
    Scene scene = Scene::create();
    scene.graph[scene.graph.root()].base_mut().set_name(root_name);
    for (const auto& [name, parent] : nodes) {
        const Handle h = PivotBuilder(BaseBuilder().with_name(name)).build(scene.graph);
        // A parent has to be listed before its children, since its handle is read here. Nodes with
        // -1 keep the place that build gave them.
        if (parent >= 0) scene.graph.link_nodes(h, handles[std::size_t(parent)]);
        handles.push_back(h);
    }
    return scene;
}

// Duplicates with differently named parents take the parent's name, so the Hand under LeftArm
// becomes Hand+LeftArm; a chain of equal names is numbered instead. Siblings cannot be told apart,
// so they keep their name and log one error for each one after the first: three equal siblings
// give two. An error is also expected when the new name is already taken, as with A+1.
TEST(ImportNodeNames, DuplicatesGainSuffixesButNeverLoseText) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> nodes;
        std::vector<std::string> names;
        std::size_t errors;
        std::string root = "SceneRoot";
    };
    const Case cases[] = {
        {"chain", {{"A", -1}, {"A", 0}, {"A", 1}}, {"A", "A+1", "A+2"}, 0},
        {"by parent",
         {{"LeftArm", -1}, {"RightArm", -1}, {"Hand", 0}, {"Hand", 1}},
         {"LeftArm", "RightArm", "Hand+LeftArm", "Hand+RightArm"},
         0},
        {"siblings", {{"P", -1}, {"A", 0}, {"A", 0}}, {"P", "A", "A"}, 1},
        {"three siblings", {{"A", -1}, {"A", -1}, {"A", -1}}, {"A", "A", "A"}, 2},
        {"named like the root", {{"soldier.glb", -1}}, {"soldier.glb+1"}, 0, "soldier.glb"},
        {"unnamed", {{"Left", -1}, {"Right", -1}, {"", 0}, {"", 1}}, {"Left", "Right", "+Left", "+Right"}, 0},
        {"suffix meets a name", {{"A+1", -1}, {"A", -1}, {"A", 1}}, {"A+1", "A", "A+1"}, 1},
        {"unique", {{"muzzle", -1}, {"Muzzle", -1}}, {"muzzle", "Muzzle"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<Handle> handles;
        Scene scene = graph_of(c.nodes, handles, c.root);
        // Opened after the graph is built, so that the count covers the resolving step alone.
        log::Capture logs;
        resolve_name_conflicts("data/characters/soldier.glb", scene.graph);
        std::vector<std::string> names;
        // Read through the handles, in list order, because some cases end with equal names and a
        // lookup by name would be ambiguous.
        for (Handle h : handles) names.push_back(scene.graph[h].base().name_owned());
        EXPECT_EQ(c.names, names) << c.what;
        // The root keeps its name even when a child has the same one; the child is renamed.
        EXPECT_EQ(c.root, scene.graph[scene.graph.root()].base().name_owned()) << c.what;
        EXPECT_EQ(c.errors, logs.count("was found during the load of data/characters/soldier.glb resource! Do **NOT "
                                       "IGNORE** this message"))
            << c.what;
    }
}

}  // namespace
}  // namespace quarn
