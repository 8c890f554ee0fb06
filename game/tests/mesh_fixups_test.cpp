/*
 * Builds small scenes in memory, runs the three subtree passes of game::scene_util over them and
 * checks what they left in the meshes. Each test makes surfaces first, hangs them on mesh nodes in
 * a Tree, calls a pass on the tree's root and then reads the same surfaces back. This works
 * because the test keeps its own handles to the data the meshes use, so changes made through the
 * graph show up in them. Log output is part of the result, so a Capture is opened before the pass
 * whose messages are counted. The tangent and material passes run twice, to pin what a repeated
 * call does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/built_in_resources.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "game/scene_util.hpp"

namespace mesh_fixups_test {

using quarn::VertexAttributeUsage;
using NodeHandle = quarn::PoolHandle<quarn::Node>;
namespace su = game::scene_util;

// The two kinds of non-finite value the tangent pass has to recognise; a check for NaN alone would
// miss the infinities.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Static-layout vertices (zero bytes) with the given tangents.
quarn::SurfaceResource with_tangents(const std::vector<glm::vec4>& tangents) {
    // The byte vector must match count times vertex size, since value() below expects the layout
    // call to have succeeded. Three tangents give three vertices, with all other attributes left
    // at zero bytes.
    const auto n = static_cast<std::uint32_t>(tangents.size());
    auto buffer = quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), n,
                                                       std::vector<std::uint8_t>(n * quarn::kStaticVertexSize))
                      .value();
    {
        // The edit handle lives in its own block, so it is finished with the buffer before the
        // buffer is moved into the surface data below.
        auto edit = buffer.modify();
        for (std::uint32_t v = 0; v < n; ++v) (void)edit.write_4_f32(v, VertexAttributeUsage::Tangent, tangents[v]);
    }
    return quarn::SurfaceResource::new_embedded(quarn::SurfaceData(std::move(buffer), quarn::TriangleBuffer{}));
}

// Positions only: no normals, no tangents.
quarn::SurfaceResource positions_only() {
    // One attribute of three 32-bit floats takes 12 bytes a vertex, so the 36 zero bytes below
    // make exactly three vertices. With no tangent or normal slot in the layout, both the tangent
    // pass and the normal pass meet a surface that lacks what they work on.
    const quarn::VertexAttributeDescriptor layout[] = {{VertexAttributeUsage::Position,
                                                        quarn::VertexAttributeDataType::F32, 3, 0, 0, false}};
    auto buffer = quarn::VertexBuffer::new_with_layout(layout, 3, std::vector<std::uint8_t>(36)).value();
    return quarn::SurfaceResource::new_embedded(
        quarn::SurfaceData(std::move(buffer), quarn::TriangleBuffer(std::vector<quarn::TriangleDefinition>{quarn::TriangleDefinition{{0, 1, 2}}})));
}

// A scene with a pivot named "Model" as the root the passes are called on. The scene is declared
// before root because members are initialised in that order and root is built inside the scene's
// graph.
struct Tree {
    quarn::Scene scene = quarn::Scene::create();
    NodeHandle root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("Model")).build(scene.graph);

    // The node is built into the graph first and then linked under the wanted parent, so the same
    // helper can place a mesh inside the tested subtree or beside it.
    NodeHandle mesh(NodeHandle parent, std::vector<quarn::Surface> surfaces) {
        const NodeHandle h = quarn::MeshBuilder(quarn::BaseBuilder().with_name("Mesh"))
                                 .with_surfaces(std::move(surfaces))
                                 .build(scene.graph);
        scene.graph.link_nodes(h, parent);
        return h;
    }
    // Dereferences the cast without a check, so the handle must belong to a live mesh node, as
    // those returned by mesh() do.
    quarn::Mesh& at(NodeHandle h) { return *scene.graph[h].cast<quarn::Mesh>(); }
};

glm::vec4 tangent(const quarn::SurfaceResource& data, std::uint32_t v) {
    return data.data()->vertex_buffer().read_4_f32(v, VertexAttributeUsage::Tangent).value();
}
// The counter moves when a buffer is opened for modification, which lets a test see that a pass
// touched a buffer even if no value changed.
std::uint64_t modifications(const quarn::SurfaceResource& data) {
    return data.data()->vertex_buffer().modifications_counter();
}

TEST(MeshFixups, NonFiniteTangentsAreReplacedAndCountedOverTheSubtree) {
    // Four bad tangents go into this buffer: 3, 10, 11 and the last vertex, 99. They cover NaN and
    // infinity, both signs, and the w component as well as x and y. Vertex 50 is all zero, which
    // is useless as a direction but finite, so it must be left alone.
    std::vector<glm::vec4> first(100, glm::vec4(0.0f, 0.0f, 1.0f, -1.0f));
    first[3] = {kNaN, 0, 0, 1};
    first[10] = {1, 0, 0, kInf};
    first[11] = {0, -kInf, 0, 1};
    first[50] = {0, 0, 0, 0};
    first[99] = {kNaN, kNaN, kNaN, kNaN};
    std::vector<glm::vec4> second(10, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    // The fifth bad tangent sits in a second buffer, so the logged total of 5 is right only if the
    // count runs across surfaces and nodes: 4 + 1.
    second[4] = {0, 0, kNaN, 1};
    const auto a = with_tangents(first), b = with_tangents(second), clean = with_tangents({{1, 2, 3, 4}});
    const auto bare = positions_only();

    Tree t;
    // The inner mesh hangs under the outer one, not under the pivot, so the pass has to go down
    // through a mesh to reach it.
    const NodeHandle outer = t.mesh(t.root, {quarn::Surface(a, {}), quarn::Surface(bare, {})});
    const NodeHandle inner = t.mesh(outer, {quarn::Surface(b, {}), quarn::Surface(clean, {})});
    // This mesh hangs from the graph's own root, outside the "Model" subtree. Asking both meshes
    // for their bounding box below settles the dirty flags, so a flag found set later must come
    // from the pass.
    const NodeHandle outside = t.mesh(t.scene.graph.root(), {});
    (void)t.at(inner).local_bounding_box();
    (void)t.at(outside).local_bounding_box();
    // Taken after all set-up, because writing the tangents has already moved the counters.
    const std::uint64_t before[] = {modifications(a), modifications(b), modifications(clean), modifications(bare)};

    quarn::log::Capture logs;
    su::sanitize_tangents_in_subtree(t.scene.graph, t.root);
    EXPECT_EQ(1u, logs.count("sanitize_tangents_in_subtree: replaced 5 NaN/Inf tangents"));
    // The replacement is the x axis with w = 1, even where one component alone was bad: vertex 10
    // had a fine direction and only w was infinite.
    for (const std::uint32_t v : {3u, 10u, 11u, 99u}) EXPECT_EQ(glm::vec4(1, 0, 0, 1), tangent(a, v)) << v;
    EXPECT_EQ(glm::vec4(1, 0, 0, 1), tangent(b, 4));
    EXPECT_EQ(glm::vec4(0, 0, 0, 0), tangent(a, 50));
    EXPECT_EQ(glm::vec4(0, 0, 1, -1), tangent(a, 0));
    EXPECT_EQ(glm::vec4(1, 2, 3, 4), tangent(clean, 0));
    const std::uint64_t after[] = {modifications(a), modifications(b), modifications(clean), modifications(bare)};
    // Each buffer in the subtree is opened once, including the one with nothing to replace and the
    // one without tangents. The step is one per buffer, not one per replaced tangent: the first
    // buffer had four and still moves by 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(before[i] + 1, after[i]) << i;
    // Meshes in the subtree have their bounding box marked for a new calculation; the one outside
    // keeps its settled box.
    EXPECT_TRUE(t.at(inner).local_bounding_box_dirty());
    EXPECT_FALSE(t.at(outside).local_bounding_box_dirty());

    // A second pass finds only finite tangents, so it logs nothing and the replaced values stay as
    // they are.
    logs.clear();
    su::sanitize_tangents_in_subtree(t.scene.graph, t.root);
    EXPECT_EQ(0u, logs.count("sanitize_tangents_in_subtree"));
    EXPECT_EQ(glm::vec4(1, 0, 0, 1), tangent(a, 3));
}

TEST(MeshFixups, NormalsAreRecomputedAndFailuresLogged) {
    const auto cube = quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(glm::mat4(1.0f)));
    {
        // All normals are set to zero first, so a unit length found afterwards can only come from
        // the pass and not from the cube as it was made.
        auto data = cube.data();
        auto edit = data->modify_vertex_buffer();
        for (std::uint32_t v = 0; v < data->vertex_buffer().vertex_count(); ++v)
            (void)edit.write_3_f32(v, VertexAttributeUsage::Normal, glm::vec3(0.0f));
    }
    Tree t;
    // The surface that cannot take normals comes before the cube, so the test also shows that one
    // failure is logged and the next surface is still handled.
    t.mesh(t.root, {quarn::Surface(positions_only(), {}), quarn::Surface(cube, {})});
    quarn::log::Capture logs;
    su::recalculate_normals_in_subtree(t.scene.graph, t.root);
    EXPECT_EQ(1u, logs.count("Failed to recalc normals on surface: "));
    const auto& vb = cube.data()->vertex_buffer();
    for (std::uint32_t v = 0; v < vb.vertex_count(); ++v)
        EXPECT_NEAR(1.0f, glm::length(vb.read_3_f32(v, VertexAttributeUsage::Normal).value()), 1e-5f) << v;
}

// What a converted material holds, comparable between runs.
struct MaterialContent {
    quarn::Uuid shader;
    std::optional<quarn::Uuid> diffuse, normal;
    bool has_metallic_texture = false;
    std::optional<quarn::MaterialValue> colour, roughness;
    std::size_t bindings = 0;
    // The defaulted comparison covers all fields, so a single EXPECT_EQ also catches a texture or
    // property that should have been dropped.
    bool operator==(const MaterialContent&) const = default;
};
// Textures and the shader are compared by resource uuid, not by content. A missing texture or
// property leaves its optional empty, so absent and present never compare equal.
MaterialContent content(const quarn::MaterialResource& m) {
    const auto data = m.data();
    MaterialContent c;
    c.shader = data->shader().resource_uuid();
    if (auto tex = data->texture("diffuseTexture")) c.diffuse = tex->resource_uuid();
    if (auto tex = data->texture("normalTexture")) c.normal = tex->resource_uuid();
    c.has_metallic_texture = data->texture("metallicTexture").has_value();
    if (auto* v = data->property("properties", "diffuseColor")) c.colour = *v;
    if (auto* v = data->property("properties", "roughnessFactor")) c.roughness = *v;
    // The count catches bindings this struct has no field for. Property groups count too: the
    // colour material ends with 1 binding for its "properties" group.
    c.bindings = data->bindings().size();
    return c;
}

TEST(MeshFixups, MaterialsBecomeStandardKeepingTexturesAndColour) {
    const auto gltf = quarn::built_ins::gltf_shader().resource.typed<quarn::ShaderAsset>();
    const auto standard = quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>();
    // Each call wraps an empty texture in a new resource; the test needs its identity, not its
    // pixels.
    const auto texture = [] { return quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(quarn::TextureAsset{}); };
    const auto diffuse = texture(), normal = texture(), metallic = texture();

    quarn::MaterialAsset colour_only(gltf);
    (void)colour_only.set_property("properties", "diffuseColor", quarn::MaterialValue(quarn::Color::rgb(10, 20, 30)));
    (void)colour_only.set_property("properties", "roughnessFactor", quarn::MaterialValue(0.25f));
    // Carries textures and no colour, while the material above has a colour and no textures, so
    // each kind of content is followed through the conversion separately.
    quarn::MaterialAsset textured;
    textured.bind("diffuseTexture", quarn::MaterialTextureBinding{diffuse});
    textured.bind("normalTexture", quarn::MaterialTextureBinding{normal});
    textured.bind("metallicTexture", quarn::MaterialTextureBinding{metallic});

    Tree t;
    // The test keeps this handle after the surface gets its new material, to check below that
    // conversion made a new resource instead of editing the old one.
    const quarn::MaterialResource old_colour = quarn::MaterialResource::new_embedded(std::move(colour_only));
    // A default handle that refers to no material; conversion has to pass over it and leave it
    // empty.
    const quarn::MaterialResource unloaded;
    const NodeHandle mesh = t.mesh(t.root, {quarn::Surface({}, old_colour),
                                            quarn::Surface({}, quarn::MaterialResource::new_embedded(textured)),
                                            quarn::Surface({}, unloaded)});
    su::convert_gltf_materials_to_standard_in_subtree(t.scene.graph, t.root);

    const auto& surfaces = t.at(mesh).surfaces();
    // Conversion also switches off shadow casting on the mesh node itself.
    EXPECT_FALSE(*t.at(mesh).base.cast_shadows());
    EXPECT_NE(old_colour.resource_uuid(), (*surfaces[0].material).resource_uuid());
    // The roughness of 0.25 is expected to be gone: the colour is carried over and the roughness
    // is not.
    MaterialContent want_colour{standard.resource_uuid(), std::nullopt, std::nullopt, false,
                                quarn::MaterialValue(quarn::Color::rgb(10, 20, 30)), std::nullopt, 1};
    EXPECT_EQ(want_colour, content(*surfaces[0].material));
    // The metallic texture is dropped, which leaves two bindings, diffuse and normal.
    MaterialContent want_textured{standard.resource_uuid(), diffuse.resource_uuid(), normal.resource_uuid(), false,
                                  std::nullopt, std::nullopt, 2};
    EXPECT_EQ(want_textured, content(*surfaces[1].material));
    EXPECT_TRUE((*surfaces[2].material).is_none());
    // The old material is untouched for whoever else holds it.
    EXPECT_EQ(gltf.resource_uuid(), old_colour.data()->shader().resource_uuid());

    // Copied before the second run, which replaces the surface materials. Running again makes
    // another new resource, but one with the same content, so repeated calls lose nothing further.
    const quarn::Uuid first_id = (*surfaces[0].material).resource_uuid();
    su::convert_gltf_materials_to_standard_in_subtree(t.scene.graph, t.root);
    EXPECT_NE(first_id, (*t.at(mesh).surfaces()[0].material).resource_uuid());
    EXPECT_EQ(want_colour, content(*t.at(mesh).surfaces()[0].material));
    EXPECT_EQ(want_textured, content(*t.at(mesh).surfaces()[1].material));
}

}  // namespace mesh_fixups_test
