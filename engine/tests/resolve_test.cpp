/*
 * Tests how resolving a scene brings model instances back in line with their models, and how it
 * applies a light map. Most tests build a DoorModel, place it in a Level, change one side or both,
 * call resolve and look at the surviving nodes. Some pass the level through saved_and_loaded
 * first, so that resolve starts from what a file would hold. Model edits meant to reach an
 * instance must come after the instance is made and before resolve. Handles of the model's graph
 * and of the level's graph are separate sets and must not be mixed.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/mesh/surface_data.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/resolve.hpp"
#include "engine/tests/graph_test_support.hpp"
#include "engine/tests/scene_format_test_support.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"

namespace quarn {
namespace resolve_test {

using Handle = PoolHandle<Node>;

using graph_test::add_pivot;

// A door model: its root with a frame (at y 2), under it a handle (at x 1);
// a bell beside the frame.
struct DoorModel {
    // These handles belong to the model's graph. The matching nodes in an instance have handles of
    // their own, which Level::named finds.
    Handle frame, handle, bell;
    ModelResource resource;

    explicit DoorModel(NodeMappingMode mapping = NodeMappingMode::UseHandles) {
        Scene scene = Scene::create();
        Graph& g = scene.graph;
        frame = add_pivot(g, "Frame", g.root(), glm::vec3(0.0f, 2.0f, 0.0f));
        handle = add_pivot(g, "Handle", frame, glm::vec3(1.0f, 0.0f, 0.0f));
        bell = add_pivot(g, "Bell", g.root());
        // The scene is moved into the model, so from here on the nodes are reached through
        // graph(), and the handles above keep working there.
        resource = ModelResource::new_ok(Uuid::new_v4(), ResourceKind::external("models/door.rgs"),
                                         Model(mapping, std::move(scene)));
    }

    // Lets a test edit the model after instances of it exist, which is the situation resolve has
    // to deal with.
    Graph& graph() { return resource.data()->scene_mut().graph; }
};

// The scene with one instance of the model, moved to x 10.
struct Level {
    Scene scene = Scene::create();
    Handle instance;

    explicit Level(const ModelResource& model) {
        instance = instantiate(model, scene).value();
        // The offset tells level space from model space: the instance of the frame stands at (10,
        // 2, 0) while the model's frame stands at (0, 2, 0).
        scene.graph[instance].base_mut().local_transform_mut().set_position(glm::vec3(10.0f, 0.0f, 0.0f));
        // Brings the global transforms up to date after the move.
        scene.update({});
    }

    // Returns the first match in pool order, which matters when two nodes share a name, and the
    // none handle when nothing matches.
    Handle named(std::string_view name) const {
        for (const auto& [h, node] : scene.graph.pool().pairs())
            if (node.base().name_owned() == name) return h;
        return Handle::none();
    }
};

// The scene as a file holds it, read back, its model references pointing
// at the model again.
Scene saved_and_loaded(Scene& scene, const ModelResource& model) {
    FieldVisitor r = scene_format_test::written(scene, scene_format_test::Form::Binary);
    auto read = scene_format_test::read_scene(r, scene_format_test::context_with_scripts());
    EXPECT_TRUE(read) << read.error().message();
    // Nodes whose reference carries the model's id get the live resource, so edits made to the
    // model later are seen by resolve. Nodes without a resource, or with another id, are left
    // alone.
    for (auto&& [h, node] : read->graph.pool_mut().pairs()) {
        const auto& stored = node.base().resource();
        if (stored && stored->resource_uuid() == model.resource_uuid()) node.base_mut().set_resource(model);
    }
    // Dereferencing yields an lvalue, so without the move the return would ask for a copy of the
    // scene.
    return std::move(*read);
}

// Covers the merge rule in both directions: a value changed in the level wins over the model, an
// untouched one takes the model's new value, and nodes are added or removed to match the model.
TEST(ResolveScene, AnInstanceFollowsItsChangedModel) {
    DoorModel door;
    Level level(door.resource);
    Graph& g0 = level.scene.graph;
    // Changed in the level: kept. Unchanged: follows the model.
    g0[level.named("Handle")].base_mut().set_visibility(false);
    // Saved before the model changes, so the loaded scene still has the bell and knows nothing of
    // the knob.
    Scene loaded = saved_and_loaded(level.scene, door.resource);

    {
        Graph& model = door.graph();
        // Set on the model although the level has hidden its own handle; the level's false must
        // survive.
        model[door.handle].base_mut().set_visibility(true);
        model[door.frame].base_mut().set_visibility(false);
        model[door.frame].base_mut().set_tag("wood");
        add_pivot(model, "Knob", door.frame, glm::vec3(0.0f, 1.0f, 0.0f));
        model.remove_node(door.bell);
    }

    log::Capture capture;
    loaded.resolve();
    Graph& g = loaded.graph;
    auto find = [&](std::string_view name) {
        for (const auto& [h, node] : g.pool().pairs())
            if (node.base().name_owned() == name) return h;
        return Handle::none();
    };
    const Handle frame = find("Frame"), handle = find("Handle"), knob = find("Knob");
    ASSERT_TRUE(frame.is_some() && handle.is_some() && knob.is_some());
    // The bell is gone from the model, so its instance goes too.
    EXPECT_TRUE(find("Bell").is_none());

    EXPECT_FALSE(g[frame].base().visibility());
    EXPECT_EQ(g[frame].base().tag().get(), "wood");
    // The value set in the level before saving holds against the model's true.
    EXPECT_FALSE(g[handle].base().visibility());
    EXPECT_EQ(*g[frame].base().local_transform().position(), glm::vec3(0.0f, 2.0f, 0.0f));

    // The added node sits under the instance of its parent, with its global
    // transform already current.
    EXPECT_EQ(g[knob].base().parent(), frame);
    EXPECT_EQ(g[knob].base().resource(), door.resource);
    // Instance, frame and knob offsets add up: (10, 0, 0) + (0, 2, 0) + (0, 1, 0) = (10, 3, 0). No
    // update is called in between, so resolve must have computed this itself.
    EXPECT_EQ(glm::vec3(g[knob].base().global_transform()[3]), glm::vec3(10.0f, 3.0f, 0.0f));

    for (const char* line : {"Starting resolve...", "Resolving graph...", "Graph resolved successfully!",
                             "Resolve succeeded!"})
        EXPECT_EQ(capture.count(line), 1u) << line;
    // The one added node is the knob. The removal of the bell does not appear in this count.
    EXPECT_EQ(capture.count("Instance integrity restored: 1 instances checked, 1 nodes added."), 1u);
}

// The lamp has no model to inherit from, so its values must all count as its own after loading,
// including those equal to defaults.
TEST(ResolveScene, FreeNodesKeepEveryStoredValue) {
    DoorModel door;
    Level level(door.resource);
    const Handle lamp = add_pivot(level.scene.graph, "Lamp", level.scene.graph.root());
    // Equal to the defaults, yet its own.
    level.scene.graph[lamp].base_mut().set_visibility(true);
    Scene loaded = saved_and_loaded(level.scene, door.resource);
    loaded.resolve();
    int unchanged = 0;
    // Counts the properties not marked as modified; a single one would be open to being
    // overwritten as inherited. The lamp's handle from the level is used on the loaded scene, so
    // saving and loading must keep handles.
    for_each_inheritable(*loaded.graph[lamp], [&](InheritableFlags& f, const std::type_info&) { unchanged += !f.is_modified(); });
    EXPECT_EQ(unchanged, 0);
    EXPECT_TRUE(loaded.graph[lamp].base().visibility());
}

// With names, a renamed instance node loses its model node and is removed. With handles, the
// stored original handle still finds it, whatever the node is called.
TEST(ResolveScene, ModelNodesAreFoundByTheModelsMapping) {
    struct Case {
        NodeMappingMode mapping;
        bool renamed;  // the instance node no longer carries its model node's name
        bool kept;
    };
    const Case cases[] = {
        {NodeMappingMode::UseNames, false, true},
        {NodeMappingMode::UseNames, true, false},
        {NodeMappingMode::UseHandles, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "names " << (c.mapping == NodeMappingMode::UseNames) << " renamed " << c.renamed);
        DoorModel door(c.mapping);
        // A second node named like the frame, later in slot order.
        const Handle twin = add_pivot(door.graph(), "Frame", door.graph().root());
        // Instantiated after the twin is added, so the instance holds two nodes named Frame as
        // well.
        Level level(door.resource);
        const Handle frame = level.named("Frame");
        if (c.renamed) level.scene.graph[frame].base_mut().set_name("Gate");
        level.scene.resolve();
        // Stops here on a mismatch, since the check below looks the node up by its handle.
        ASSERT_EQ(level.scene.graph.is_valid_handle(frame), c.kept);
        if (c.kept) {
            // With two model nodes of the same name, the node must be tied to the earlier one,
            // door.frame, and not to the twin.
            EXPECT_EQ(level.scene.graph[frame].base().original_handle_in_resource(), door.frame);
        }
        (void)twin;
    }
}

// A model that failed to load takes its instances with it, whereas one still pending says nothing
// yet about its nodes, so they have to stay.
TEST(ResolveScene, InstancesOfModelsThatFailedAreRemovedAndLoadingOnesKept) {
    DoorModel door;
    const Uuid id = Uuid::new_v4();
    struct Case {
        const char* name;
        ModelResource model;
        bool kept;
    };
    const Case cases[] = {
        {"failed",
         ModelResource(UntypedResourceHandle::new_load_error(id, ResourceKind::external("models/x.rgs"),
                                                            LoadError::message("broken"), Model::static_type_uuid())),
         false},
        {"loading",
         ModelResource(UntypedResourceHandle::new_pending(id, ResourceKind::external("models/x.rgs"),
                                                         Model::static_type_uuid())),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Level copy(door.resource);
        // Swaps the reference on every node that has one, so the whole instance, root and
        // descendants, points at the failed or pending model.
        for (auto&& [h, node] : copy.scene.graph.pool_mut().pairs())
            if (node.base().resource()) node.base_mut().set_resource(c.model);
        // Looked up before resolving, because a removed node can no longer be found by name.
        const Handle frame = copy.named("Frame");
        copy.scene.resolve();
        EXPECT_EQ(copy.scene.graph.is_valid_handle(copy.instance), c.kept);
        EXPECT_EQ(copy.scene.graph.is_valid_handle(frame), c.kept);
    }
}

// A handle copied from a model names a node in the model's graph. Resolve must translate it to the
// matching node of the instance, both in properties and in detail levels.
TEST(ResolveScene, HandlesTakenFromTheModelNameTheInstancesNodes) {
    DoorModel door;
    {
        Graph& model = door.graph();
        model[door.frame].base_mut().set_properties({Property{"opens", door.handle}});
    }
    Level level(door.resource);
    // Found in the level and compared with handles in the loaded scene below, which works because
    // loading keeps handles.
    const Handle frame = level.named("Frame"), handle = level.named("Handle");
    Scene loaded = saved_and_loaded(level.scene, door.resource);
    {
        // The model gains a node that points at one inside the instance and
        // at one the instance will not have.
        Graph& model = door.graph();
        const Handle lock = add_pivot(model, "Lock", door.frame);
        const Handle ghost = add_pivot(model, "Ghost", model.root());
        model[lock].base_mut().set_lod_group(LodGroup{{LevelOfDetail{0.0f, 1.0f, {door.handle, ghost}}}});
        // Removed after the group was filled, so the group still carries a handle to a node the
        // model no longer has.
        model.remove_node(ghost);
    }
    log::Capture capture;
    loaded.resolve();
    Graph& g = loaded.graph;
    // Before resolving, the model's property held door.handle; here it has to be the instance's
    // own handle node.
    EXPECT_EQ(std::get<Handle>(g[frame].base().properties().get().at(0).value), handle);
    Handle lock;
    for (const auto& [h, node] : g.pool().pairs())
        if (node.base().name_owned() == "Lock") lock = h;
    ASSERT_TRUE(lock.is_some());
    // The handle without a counterpart becomes none but keeps its place in the list, so the number
    // and order of objects do not change.
    EXPECT_EQ(g[lock].base().lod_group().get()->levels[0].objects, (std::vector<Handle>{handle, Handle::none()}));
}

// The model's type wins over the instance's, while the identity and the place in the hierarchy
// come from the old node.
TEST(ResolveScene, ANodeOfAnotherTypeThanItsModelNodeIsReplacedKeepingItsBase) {
    DoorModel door;
    Level level(door.resource);
    Graph& model = door.graph();
    const Handle model_mesh = MeshBuilder(BaseBuilder().with_name("Panel")).build(model);
    model.link_nodes(model_mesh, model.root());
    // The level has a pivot where the model has a mesh now.
    const Handle panel = add_pivot(level.scene.graph, "Panel", level.instance);
    // The link that instantiating would set up is made by hand: the resource plus the original
    // handle, which is what the default handle mapping goes by.
    Base& base = level.scene.graph[panel].base_mut();
    base.set_resource(door.resource);
    base.set_original_handle_in_resource(model_mesh);
    // Copied out before resolving, since the node behind the handle is about to be replaced.
    // Afterwards the node is fetched from the graph again rather than through this reference.
    const SceneNodeId id = base.instance_id();

    level.scene.resolve();
    const Node& fixed = level.scene.graph[panel];
    // The cast gives a null pointer for any other node type, so this shows that the pivot has
    // become a mesh under the same handle.
    EXPECT_NE(fixed.cast<Mesh>(), nullptr);
    EXPECT_EQ(fixed.base().instance_id(), id);
    EXPECT_EQ(fixed.base().parent(), level.instance);
}

// Builds new embedded data on each call, so patching one cube cannot touch the other.
SurfaceResource own_cube() { return SurfaceResource::new_embedded(SurfaceData::make_cube(glm::mat4(1.0f))); }

// One surface gets a patch that fits and the other a patch that must be refused, and resolve has
// to finish with both.
TEST(ResolveScene, LightmapPatchesSurfacesAndBindsItsTextures) {
    Scene scene = Scene::create();
    // The shader declares lightmapTexture so that the material has a slot of that name for the
    // baked texture.
    auto shader = ShaderResource::new_embedded(ShaderAsset::from_str(R"((
        name: "Lit",
        resources: [(name: "lightmapTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 0)],
        passes: [],
    ))").value());
    auto material = MaterialResource::new_embedded(MaterialAsset(shader));
    SurfaceResource fits = own_cube(), misfit = own_cube();
    // The second cube's data differs, so its key is its own.
    misfit.data()->modify_geometry_buffer().triangles().pop_back();
    const Handle mesh = MeshBuilder(BaseBuilder().with_name("Wall"))
                            .with_surfaces({Surface(fits, material), Surface(misfit, material)})
                            .build(scene.graph);
    // Taken before the patch is applied. It is 24 for this cube, which is why the patch below can
    // call its added vertex 24.
    const std::uint32_t vertices = fits.data()->vertex_buffer().vertex_count();

    Lightmap lightmap;
    auto baked = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(2, 2));
    // One entry for each surface, in surface order: the first with a baked texture, the second
    // without one.
    lightmap.map[mesh] = {LightmapEntry{baked, {}}, LightmapEntry{std::nullopt, {}}};
    // No node in this scene has this handle; resolve must get past the entry.
    lightmap.map[Handle{40, 1}] = {LightmapEntry{}};
    // Adds one copy of vertex 3, which becomes vertex 24, and replaces the triangles by a single
    // one that uses it. The coordinates must cover old and new vertices together, so there are 25.
    SurfaceDataPatch good{1, {3}, {{0, 1, 24}}, std::vector<glm::vec2>(vertices + 1, glm::vec2(0.25f, 0.5f))};
    SurfaceDataPatch bad{2, {}, {{0, 1, 2}}, std::vector<glm::vec2>(3)};  // too few coordinates
    // Patches are found by a hash of the surface's contents, so the keys must be computed after
    // the second cube has lost its triangle and before resolve changes the data.
    lightmap.patches[surface_data_content_hash(*fits.data())] = SurfaceDataPatchWrapper{good};
    lightmap.patches[surface_data_content_hash(*misfit.data())] = SurfaceDataPatchWrapper{bad};
    scene.graph.lightmap() = std::move(lightmap);
    const std::uint64_t vertex_counter = fits.data()->vertex_buffer().modifications_counter();
    const std::uint64_t triangle_counter = fits.data()->geometry_buffer().modifications_counter();

    log::Capture capture;
    scene.resolve();
    {
        auto data = fits.data();
        const VertexBuffer& vb = data->vertex_buffer();
        EXPECT_EQ(vb.vertex_count(), vertices + 1);
        ASSERT_TRUE(vb.has_attribute(VertexAttributeUsage::TexCoord1));
        // Index 24 is the added vertex. It has its own second coordinate, while the position
        // checked next is copied from vertex 3.
        EXPECT_EQ(vb.read_2_f32(vertices, VertexAttributeUsage::TexCoord1).value(), glm::vec2(0.25f, 0.5f));
        EXPECT_EQ(vb.read_3_f32(vertices, VertexAttributeUsage::Position).value(),
                  vb.read_3_f32(3, VertexAttributeUsage::Position).value());
        EXPECT_EQ(data->geometry_buffer().triangles().size(), 1u);
        // Adding the vertex, the attribute and the coordinates must together count as one
        // modification, and replacing the triangles as one more on the other buffer.
        EXPECT_EQ(vb.modifications_counter(), vertex_counter + 1);
        EXPECT_EQ(data->geometry_buffer().modifications_counter(), triangle_counter + 1);
    }
    // The cube's 12 triangles less the one removed above; the refused patch, which would have left
    // a single triangle, has changed nothing.
    EXPECT_EQ(misfit.data()->geometry_buffer().triangles().size(), 11u);
    EXPECT_EQ(capture.count("A light map patch is not applied: 3 second texture coordinates for 24 vertices"), 1u);

    const Mesh& wall = *scene.graph[mesh].cast<Mesh>();
    // The patch changed the geometry, so the mesh must be told to compute its bounds again.
    EXPECT_TRUE(wall.local_bounding_box_dirty());
    const MaterialResource first = wall.surfaces()[0].material.get();
    // Both surfaces were given the same material, so the texture is bound on a copy. Binding it on
    // the shared one would put this baked texture on everything that uses the material.
    EXPECT_NE(first, material);
    EXPECT_EQ(first.data()->texture("lightmapTexture"), baked);
    // The new material is flagged like a value set by hand, so it counts as the surface's own and
    // awaits syncing.
    EXPECT_TRUE(wall.surfaces()[0].material.is_modified());
    EXPECT_TRUE(wall.surfaces()[0].material.needs_sync());
    // The shared material still has no light map after resolving.
    EXPECT_FALSE(material.data()->texture("lightmapTexture").has_value());
}

}  // namespace
}  // namespace quarn
