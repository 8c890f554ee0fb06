/*
 * Checks mesh nodes and their surfaces apart from rendering: how they are constructed and copied,
 * which world box they report, how they are stored and what they draw for debugging. World boxes
 * are brought up to date by the graph's transform update, so those tests build a graph and run the
 * update before they compare. The storage tests write a scene in binary and in text form and read
 * it back. Embedded surfaces need a resource hub in the reader's environment, and one test leaves
 * it out on purpose to see the read fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/built_in_resources.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/tests/scene_format_test_support.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn {
namespace mesh_node_test {

// Two meshes built from one variant share the surface data but have separate materials, so editing
// the material of one leaves the other as it was.
TEST(MeshNode, ShapeVariantsShareTheBuiltInSurfaces) {
    using built_ins::BuiltInSurface;
    const NodeConstructor constructor = Mesh::constructor();
    const std::pair<std::string_view, BuiltInSurface> shapes[] = {{"Cube", BuiltInSurface::Cube},
                                                                  {"Cone", BuiltInSurface::Cone},
                                                                  {"Cylinder", BuiltInSurface::Cylinder},
                                                                  {"Sphere", BuiltInSurface::Sphere},
                                                                  {"Quad", BuiltInSurface::Quad}};
    const ResourceHandle<TextureAsset> placeholder =
        built_ins::placeholder_texture_built_in().resource.typed<TextureAsset>();
    for (const auto& [name, shape] : shapes) {
        SCOPED_TRACE(name);
        // The shape is looked up by name, so the order of these variants is free; only the empty
        // one is expected at a fixed place, the first.
        const auto variant = std::ranges::find(constructor.variants, name, &NodeVariant::name);
        ASSERT_NE(variant, constructor.variants.end());
        // Built twice from the same variant to see what the two results have in common.
        const Node a = variant->build(), b = variant->build();
        const Mesh& ma = *a.cast<Mesh>();
        ASSERT_EQ(ma.surfaces().size(), 1u);
        const Surface& s = ma.surfaces()[0];
        EXPECT_EQ(*s.data, built_ins::surface_built_in(shape).resource.typed<SurfaceData>());
        EXPECT_EQ(*s.data, *b.cast<Mesh>()->surfaces()[0].data);
        EXPECT_NE(*s.material, *b.cast<Mesh>()->surfaces()[0].material);
        EXPECT_EQ(s.material->data()->texture("diffuseTexture"), placeholder);
    }
    const Node empty = constructor.variants[0].build();
    EXPECT_EQ(constructor.variants[0].name, "Empty");
    EXPECT_TRUE(empty.cast<Mesh>()->surfaces().empty());
    // The variant's name is a label for the choice and is not given to the node.
    EXPECT_EQ(empty.base().name_owned(), "");
}

// A default surface owns its cube, unlike the shape variants, which share theirs.
TEST(MeshNode, DefaultSurfacesAreOwnCubesWithStandardMaterials) {
    const Surface a, b;
    EXPECT_NE(*a.data, *b.data);
    // Six faces with four corners each make 24 vertices, since corners are not shared between
    // faces; two triangles per face make 12.
    EXPECT_EQ(a.data->data()->vertex_buffer().vertex_count(), 24u);
    EXPECT_EQ(a.data->data()->geometry_buffer().size(), 12u);
    EXPECT_EQ(a.material->data()->shader(), built_ins::standard_shader().resource.typed<ShaderAsset>());
    // The default material binds nothing, while the shape variants bind a placeholder as their
    // diffuse texture.
    EXPECT_TRUE(a.material->data()->bindings().empty());
    const Surface built = SurfaceBuilder(*a.data).build();
    // The builder marks the fields as modified even where they were left at their defaults, as the
    // material and the bones were here.
    EXPECT_TRUE(built.data.is_modified() && built.material.is_modified() && built.bones.is_modified() &&
                built.unique_material.is_modified());
}

// Copying a surface shares its data in either case. The flag decides about the material: with it
// set the copy gets its own, without it source and copies share one.
TEST(MeshNode, CloningWithAUniqueMaterialCopiesIt) {
    for (bool unique : {true, false}) {
        SCOPED_TRACE(unique);
        const Surface s = SurfaceBuilder(SurfaceResource::new_embedded(SurfaceData()))
                              .with_material(MaterialResource::new_embedded(MaterialAsset()))
                              .with_unique_material(unique)
                              .build();
        // Two copies are taken, because each needs a material apart from the source and also apart
        // from the other copy.
        const Surface c1 = s, c2 = s;
        EXPECT_EQ(*c1.data, *s.data);
        EXPECT_EQ(*c1.material != *s.material, unique);
        EXPECT_EQ(*c2.material != *s.material, unique);
        EXPECT_EQ(*c1.material != *c2.material, unique);
    }
}

TEST(MeshNode, WorldBoxCoversEmptyBoxesAndBones) {
    Graph graph;
    graph.add_node(PivotBuilder(BaseBuilder().with_name("Root")).build_node());
    const auto far_bone = graph.add_node(PivotBuilder(BaseBuilder().with_local_transform(
                                                          TransformBuilder().with_local_position({0, 40, 0}).build()))
                                             .build_node());
    // No node has this handle; the box must be computed without it.
    const PoolHandle<Node> dead{500, 3};
    const auto empty = MeshBuilder(BaseBuilder()).build(graph);
    const auto skinned =
        MeshBuilder(BaseBuilder())
            .with_surfaces({SurfaceBuilder(SurfaceResource::new_embedded(SurfaceData::make_quad()))
                                .with_bones({far_bone, dead})
                                .build()})
            .build(graph);
    graph.update_global_transform_recursively(graph.root());

    const BoundingBox unbounded = graph[empty]->world_bounding_box();
    // A mesh without surfaces has no extent to test against a view, so its box spans nearly the
    // whole float range. The bounds are compared with a value slightly inside the largest float.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_TRUE(unbounded.min[axis] <= -3.4e38f) << axis;
        EXPECT_TRUE(unbounded.max[axis] >= 3.4e38f) << axis;
    }
    const BoundingBox box = graph[skinned]->world_bounding_box();
    EXPECT_EQ(box.min, glm::vec3(-0.5f, -0.5f, 0));
    // The quad ends at y = 0.5; the bone at y = 40 stretches the box up to itself, as vertices can
    // follow it there.
    EXPECT_EQ(box.max, glm::vec3(0.5f, 40, 0));
}

// Every surface's bones count, whether its list repeats the one before,
// an earlier one, or differs from it by a bone.
TEST(MeshNode, WorldBoxReachesTheBonesOfEverySurface) {
    Graph graph;
    graph.add_node(PivotBuilder(BaseBuilder().with_name("Root")).build_node());
    // Adds a bone whose position is also its place in the world, as long as its parent is not
    // moved.
    const auto bone_at = [&](glm::vec3 p) {
        return graph.add_node(
            PivotBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position(p).build()))
                .build_node());
    };
    const auto up = bone_at({0, 40, 0});
    const auto left = bone_at({-30, 0, 0});
    const auto back = bone_at({0, 0, -20});
    using Bones = std::vector<PoolHandle<Node>>;
    struct Case {
        const char* what;
        std::vector<Bones> surfaces;
        glm::vec3 min, max;
    };
    // The quad alone gives -0.5 to 0.5 in x and y and 0 in z, and the bones stretch that. With up
    // and left, for instance, y grows to 40 and x goes down to -30.
    const Case cases[] = {
        {"one list twice, then another", {{up}, {up}, {left}}, {-30, -0.5f, 0}, {0.5f, 40, 0}},
        {"a list, another, the first again", {{up}, {left}, {up}}, {-30, -0.5f, 0}, {0.5f, 40, 0}},
        {"lists that differ in their last bone", {{up, left}, {up, back}}, {-30, -0.5f, -20}, {0.5f, 40, 0}},
        {"an empty list between", {{up}, {}, {up, back}}, {-0.5f, -0.5f, -20}, {0.5f, 40, 0}},
    };
    for (const Case& c : cases) {
        std::vector<Surface> surfaces;
        for (const Bones& bones : c.surfaces)
            surfaces.push_back(SurfaceBuilder(SurfaceResource::new_embedded(SurfaceData::make_quad()))
                                   .with_bones(bones)
                                   .build());
        // Meshes of earlier cases stay in the graph; only the box of the new one is read.
        const auto mesh = MeshBuilder(BaseBuilder()).with_surfaces(std::move(surfaces)).build(graph);
        graph.update_global_transform_recursively(graph.root());
        const BoundingBox box = graph[mesh]->world_bounding_box();
        EXPECT_EQ(box.min, c.min) << c.what;
        EXPECT_EQ(box.max, c.max) << c.what;
    }
}

// A mesh whose box nobody reads spans all space, however it or its bones
// move, and is bounded again from the first move after tracking resumes.
TEST(MeshNode, UntrackedWorldBoxSpansAllSpaceUntilTrackedAgain) {
    Graph graph;
    graph.add_node(PivotBuilder(BaseBuilder().with_name("Root")).build_node());
    const auto bone = graph.add_node(PivotBuilder(BaseBuilder().with_local_transform(
                                                      TransformBuilder().with_local_position({0, 40, 0}).build()))
                                         .build_node());
    const auto mesh = MeshBuilder(BaseBuilder())
                          .with_surfaces({SurfaceBuilder(SurfaceResource::new_embedded(SurfaceData::make_quad()))
                                              .with_bones({bone})
                                              .build()})
                          .build(graph);
    // The largest finite float in both directions.
    const auto all_space = BoundingBox::from_min_max(glm::vec3(-3.4028235e38f), glm::vec3(3.4028235e38f));
    Mesh& m = *graph[mesh].cast<Mesh>();
    m.set_world_bounds_tracked(false);
    // Switching tracking off takes effect at once, before any transform update.
    EXPECT_EQ(all_space, graph[mesh]->world_bounding_box());
    graph.update_global_transform_recursively(graph.root());
    EXPECT_EQ(all_space, graph[mesh]->world_bounding_box());

    m.set_world_bounds_tracked(true);
    // Switching it on does not compute a box by itself. Until the next update the mesh still spans
    // all space, so the old bounds are never shown as if they were current.
    EXPECT_EQ(all_space, graph[mesh]->world_bounding_box());
    graph.update_global_transform_recursively(graph.root());
    EXPECT_EQ(BoundingBox::from_min_max({-0.5f, -0.5f, 0}, {0.5f, 40, 0}), graph[mesh]->world_bounding_box());
}

// An id that names no value must fail the read with the type and the number in the message, not
// fall back to a default.
TEST(MeshNode, UnknownEnumerationIdsFailWithTheirMessage) {
    struct Case {
        std::string_view field;
        std::uint32_t id;
        std::string message;
    };
    const Case cases[] = {{"RenderPath", 2, "Unknown ID for type `RenderPath`: `2`"},
                          {"BatchingMode", 3, "Unknown ID for type `BatchingMode`: `3`"}};
    for (const Case& c : cases) {
        FieldVisitor w;
        {
            // An enumeration is stored as a region with one Id value. It is written by hand here
            // because a real enumeration value could not produce the unknown id. The block closes
            // the region before the visitor is saved.
            auto region = w.enter_region(c.field);
            std::uint32_t id = c.id;
            ASSERT_TRUE(w.value("Id", id));
        }
        FieldVisitor r = *FieldVisitor::load_binary_from_memory(*w.save_binary_to_memory());
        RenderPath path = RenderPath::Deferred;
        BatchingMode mode = BatchingMode::None;
        // The two types need separate calls, so the field name selects which variable is read.
        const VisitResult result = c.field == "RenderPath" ? visit_field(r, c.field, path) : visit_field(r, c.field, mode);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
    }
    FieldVisitor w;
    RenderPath forward = RenderPath::Forward;
    ASSERT_TRUE(visit_field(w, "RenderPath", forward));
    FieldVisitor r = *FieldVisitor::load_binary_from_memory(*w.save_binary_to_memory());
    // Starts from the other value, so the check below can only hold if the read wrote to it.
    RenderPath read = RenderPath::Deferred;
    ASSERT_TRUE(visit_field(r, "RenderPath", read));
    EXPECT_EQ(read, RenderPath::Forward);
}

// Embedded surfaces and materials are read through a hub's data constructors.
std::shared_ptr<ResourceHub> hub() {
    // This test does not create the folder; the hub is needed for its constructors and not for
    // files on disk.
    const auto nowhere = std::filesystem::temp_directory_path() / "mesh-node-test-no-data";
    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value(),
                                             ResourceRegistryLocation{nowhere / "resources.registry", nowhere});
    // Has to be done before the hub is given to a reader, which looks up how to construct the
    // embedded data in it.
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    return hub;
}

// Values that differ from the defaults are chosen for the mesh, so a property lost in storage
// would show.
TEST(MeshNode, MeshesRoundTripThroughSavedScenes) {
    using namespace scene_format_test;
    for (Form form : {Form::Binary, Form::Text}) {
        SCOPED_TRACE(form == Form::Binary ? "binary" : "text");
        Scene scene;
        const auto h = MeshBuilder(BaseBuilder().with_name("Box"))
                           .with_surfaces({SurfaceBuilder(SurfaceResource::new_embedded(SurfaceData::make_quad()))
                                               .with_unique_material(true)
                                               .build()})
                           .with_render_path(RenderPath::Forward)
                           .with_batching_mode(BatchingMode::Dynamic)
                           .with_blend_shapes({{25.0f, "smile"}})
                           .with_blend_shapes_property_name("shapes")
                           .build(scene.graph);
        FieldVisitor r = written(scene, form);
        // Must come before read_scene, as the embedded surface and material are constructed during
        // the read.
        r.set_environment(hub());
        auto read = read_scene(r, context_with_scripts());
        ASSERT_TRUE(read) << read.error().message();
        const Node* node = nullptr;
        // The node is searched by name in the scene that was read, so the test does not depend on
        // handles staying the same.
        for (auto&& [handle, n] : read->graph.pool().pairs())
            if (n.base().name_owned() == "Box") node = &n;
        // Stops the test here if the node is missing, because the pointer is used right after.
        ASSERT_NE(node, nullptr);
        const Mesh& m = *node->cast<Mesh>();
        EXPECT_EQ(m.render_path(), RenderPath::Forward);
        EXPECT_EQ(m.batching_mode(), BatchingMode::Dynamic);
        EXPECT_EQ(m.blend_shapes(), (std::vector<BlendShape>{{25.0f, "smile"}}));
        EXPECT_EQ(m.blend_shapes_property_name(), "shapes");
        ASSERT_EQ(m.surfaces().size(), 1u);
        EXPECT_TRUE(*m.surfaces()[0].unique_material);
        // Four vertices show that the quad was read; a default surface would be a cube with 24.
        EXPECT_EQ(m.surfaces()[0].data->data()->vertex_buffer().vertex_count(), 4u);
        (void)h;
    }
}

// Without a hub an embedded surface cannot be read; the scene must not come
// back with a default cube in its place.
TEST(MeshNode, AnEmbeddedSurfaceReadWithoutAHubFailsNamingTheNode) {
    using namespace scene_format_test;
    for (Form form : {Form::Binary, Form::Text}) {
        SCOPED_TRACE(form == Form::Binary ? "binary" : "text");
        Scene scene;
        MeshBuilder(BaseBuilder().with_name("Floor"))
            .with_surfaces({SurfaceBuilder(SurfaceResource::new_embedded(SurfaceData::make_quad())).build()})
            .build(scene.graph);
        FieldVisitor r = written(scene, form);
        // No environment was set on the reader, which is the one difference from a read that
        // succeeds.
        auto read = read_scene(r, context_with_scripts());
        ASSERT_FALSE(read);
        // The message must give both the node and the cause, so that someone with a large scene
        // can find the place.
        EXPECT_NE(read.error().message().find("Node \"Floor\""), std::string::npos) << read.error().message();
        EXPECT_NE(read.error().message().find("must contain a resource hub"), std::string::npos)
            << read.error().message();
    }
}

TEST(MeshNode, DebugDrawingShowsTheTangentFrameOfEveryVertex) {
    Mesh mesh = MeshBuilder(BaseBuilder())
                    .with_surfaces({SurfaceBuilder(SurfaceResource::new_embedded(SurfaceData::make_quad())).build()})
                    .build_mesh();
    // The mesh is in no graph, so no update would set its global transform; it is given directly.
    mesh.base.set_global_transform(glm::translate(glm::mat4(1.0f), {0, 0, 2}));
    SceneDrawingContext context;
    mesh.debug_draw(context);
    // Three lines for each of the quad's four vertices.
    ASSERT_EQ(context.lines.size(), 12u);
    const Line& normal = context.lines[1];
    // The first vertex, at z = 0 in the quad, is drawn at its world position with z = 2.
    EXPECT_EQ(normal.begin, glm::vec3(-0.5f, 0.5f, 2));
    EXPECT_NEAR(glm::length(normal.end - normal.begin), 0.025f, 1e-6f);
    // The normal points towards negative z, so its line ends 0.025 below 2.
    EXPECT_EQ(normal.end.z, 2 - 0.025f);
    EXPECT_EQ(normal.color, (Color{0, 0, 255, 255}));
    EXPECT_EQ(context.lines[0].color, (Color{255, 0, 0, 255}));
    EXPECT_EQ(context.lines[2].color, (Color{0, 255, 0, 255}));
}

}  // namespace mesh_node_test
}  // namespace quarn
