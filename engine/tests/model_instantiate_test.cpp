/*
 * Builds a small model in memory, copies it into destination scenes with instantiate, and checks
 * which slots the copies take, how handles between them are rewritten and which resource data they
 * carry. The fixture's scene is moved into the ModelResource, so whatever must be read from or
 * changed in it comes before that call. Walking originals and copies in the same order lets the
 * tests compare them index by index. The remaining tests cover stray handles, very deep and very
 * small trees, a model that failed to load, and plain copies of a Model.
 */
#include <gtest/gtest.h>

#include "engine/resource/model.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/tests/graph_test_support.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace model_instantiate_test {

using Handle = PoolHandle<Node>;

using graph_test::add_pivot;

// Root (at x = 1) with Body, a mesh whose surface is bound to Bone below it,
// and a chain of `chain` pivots; Body was itself an instance root in the
// model.
struct ModelFixture {
    Scene scene = Scene::create();
    Handle root, body, bone, chain_end;

    explicit ModelFixture(int chain = 3) {
        Graph& g = scene.graph;
        root = g.root();
        g[root].base_mut().set_name("crate.glb");
        g[root].base_mut().local_transform_mut().set_position({1, 0, 0});
        Surface surface(SurfaceResource::new_embedded(SurfaceData()), MaterialResource::new_embedded(MaterialAsset()));
        body = MeshBuilder(BaseBuilder().with_name("Body")).with_surfaces({surface}).build(g);
        bone = add_pivot(g, "Bone", body, {0, 2, 0});
        // Bone is a child of Body, so the mesh has to exist first and its bone list can only be
        // filled in afterwards.
        g[body].cast<Mesh>()->surfaces_mut()[0].bones.set({bone});
        // Set on a node below the root so that a copy which kept the mark would be noticed: the
        // copy test expects it at index 0 only.
        g[body].base_mut().set_resource_instance_root(true);
        Handle up = root;
        // Each pivot becomes the parent of the next. The default of 3 gives root, Link0, Link1,
        // Link2, and with 0 chain_end stays the root.
        for (int i = 0; i < chain; ++i) up = add_pivot(g, "Link" + std::to_string(i), up);
        chain_end = up;
    }

    ModelResource resource(std::string path = "data/models/crate.glb") {
        // Moves the scene out of the fixture, so its graph must not be used after this call. The
        // stored handles are plain values and still name the model's nodes.
        return ModelResource::new_ok(Uuid::new_v4(), ResourceKind::external(path),
                                     Model(NodeMappingMode::UseNames, std::move(scene)));
    }
};

// An explicit stack holds the nodes still to visit. Children are pushed in reverse so that the
// first child is popped first; the default fixture gives root, Body, Bone, Link0, Link1, Link2.
std::vector<Handle> preorder(const Graph& g, Handle from) {
    std::vector<Handle> out, stack{from};
    while (!stack.empty()) {
        const Handle h = stack.back();
        stack.pop_back();
        out.push_back(h);
        const auto& children = g[h].base().children();
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

TEST(ModelInstantiate, CopiesTheTreeInPreorderIntoFreedSlotsThenNewOnes) {
    ModelFixture fixture;
    const std::vector<Handle> originals = preorder(fixture.scene.graph, fixture.root);
    const ModelResource model = fixture.resource();

    Scene destination = Scene::create();
    Graph& g = destination.graph;
    const Handle kept = add_pivot(g, "Kept", g.root());
    const Handle freed_first = add_pivot(g, "Gone", g.root());
    const Handle freed_last = add_pivot(g, "Gone too", g.root());
    // The order of these two removals matters: the slot freed last is the one the copied root is
    // expected to take.
    g.remove_node(freed_first);
    g.remove_node(freed_last);

    auto root = instantiate(model, destination);
    ASSERT_TRUE(root) << root.error();
    // Copies take handles in pre-order: the last freed slot first, each
    // freed slot with its generation plus one, then new slots.
    const std::vector<Handle> copies = preorder(g, *root);
    ASSERT_EQ(originals.size(), copies.size());
    EXPECT_EQ((Handle{freed_last.index, freed_last.generation + 1}), copies[0]);
    EXPECT_EQ((Handle{freed_first.index, freed_first.generation + 1}), copies[1]);
    // The destination's root, Kept and the two removed nodes used slots 0 to 3, so the third copy
    // opens slot 4 at generation 1.
    EXPECT_EQ((Handle{4, 1}), copies[2]);
    EXPECT_EQ((std::vector<Handle>{kept, *root}), g[g.root()].base().children());

    for (std::size_t i = 0; i < copies.size(); ++i) {
        const Base& copy = g[copies[i]].base();
        EXPECT_EQ(originals[i], copy.original_handle_in_resource()) << i;
        EXPECT_EQ(model, copy.resource().value()) << i;
        EXPECT_EQ(i == 0, copy.is_resource_instance_root()) << i;
    }
    // Handles inside copies name the copies; the tree keeps its shape.
    const Mesh* body = g[copies[1]].cast<Mesh>();
    ASSERT_TRUE(body);
    EXPECT_EQ("Body", body->base.name_owned());
    EXPECT_EQ((std::vector<Handle>{copies[2]}), *body->surfaces()[0].bones);
    EXPECT_EQ((std::vector<Handle>{copies[1], copies[3]}), g[*root].base().children());
    EXPECT_EQ(*root, g[copies[1]].base().parent());
    // Copies follow the model: their inheritable values are unchanged.
    EXPECT_FALSE(body->surfaces_value().is_modified());
    EXPECT_FALSE(body->surfaces()[0].bones.is_modified());
    // Global transforms are current: root at x = 1, Bone 2 above Body.
    EXPECT_EQ(glm::vec3(1, 0, 0), g[*root].base().global_position());
    EXPECT_EQ(glm::vec3(1, 2, 0), g[copies[2]].base().global_position());

    // A second instance is disjoint and refers to the same originals.
    auto again = instantiate(model, destination);
    ASSERT_TRUE(again);
    const std::vector<Handle> second = preorder(g, *again);
    for (std::size_t i = 0; i < second.size(); ++i) {
        EXPECT_EQ(std::find(copies.begin(), copies.end(), second[i]), copies.end());
        EXPECT_EQ(originals[i], g[second[i]].base().original_handle_in_resource());
    }
    EXPECT_EQ((std::vector<Handle>{kept, *root, *again}), g[g.root()].base().children());
}

TEST(ModelInstantiate, HandlesPointingOutsideTheModelBecomeNone) {
    ModelFixture fixture;
    // A bone handle naming no node of the model: copied unchanged it would
    // alias whatever node of the destination sits in that slot.
    const Handle stray{40, 1};
    // Must happen before resource() moves the scene away. The fixture has six nodes, so index 40
    // lies well outside it.
    fixture.scene.graph[fixture.body].cast<Mesh>()->surfaces_mut()[0].bones.set({fixture.bone, stray});
    const ModelResource model = fixture.resource();

    Scene destination = Scene::create();
    Graph& g = destination.graph;
    add_pivot(g, "A", g.root());
    add_pivot(g, "B", g.root());
    log::Capture capture;
    auto root = instantiate(model, destination);
    ASSERT_TRUE(root) << root.error();
    const Handle body = g[*root].base().children()[0];
    const auto& bones = *g[body].cast<Mesh>()->surfaces()[0].bones;
    ASSERT_EQ(2u, bones.size());
    EXPECT_EQ(g[body].base().children()[0], bones[0]);
    // The stray entry is set to none rather than dropped, so the list keeps its two entries and
    // their positions.
    EXPECT_TRUE(bones[1].is_none());
    EXPECT_TRUE(capture.contains("points outside the model"));
}

TEST(ModelInstantiate, DeepChainsAndLoneRootsCopy) {
    ModelFixture deep(5000);
    const ModelResource model = deep.resource();
    Scene destination = Scene::create();
    auto root = instantiate(model, destination);
    ASSERT_TRUE(root);
    Handle at = *root;
    int depth = 0;
    while (!destination.graph[at].base().children().empty()) {
        // The root's children are Body and then Link0, so taking the last child at each step
        // follows the chain and does not enter Body. Link0 is at depth 1 and Link4999 at depth
        // 5000.
        at = destination.graph[at].base().children().back();
        ++depth;
    }
    EXPECT_EQ(5000, depth);
    EXPECT_EQ("Link4999", destination.graph[at].base().name_owned());

    Scene lone_scene = Scene::create();
    const ModelResource lone = ModelResource::new_ok(Uuid::new_v4(), ResourceKind::external("data/lone.glb"),
                                                     Model(NodeMappingMode::UseNames, std::move(lone_scene)));
    Scene into = Scene::create();
    auto single = instantiate(lone, into);
    ASSERT_TRUE(single);
    // One node is the destination's own root, the other the copied root of the model.
    EXPECT_EQ(2u, into.graph.pool().alive_count());
    EXPECT_TRUE(into.graph[*single].base().is_resource_instance_root());
}

TEST(ModelInstantiate, AModelThatDidNotLoadIsAnErrorNamingItsFile) {
    const ModelResource failed(UntypedResourceHandle::new_load_error(
        Uuid::new_v4(), ResourceKind::external("data/characters/soldier.glb"),
        LoadError::message("Invalid index"), Model::static_type_uuid()));
    Scene destination = Scene::create();
    log::Capture logs;
    auto root = instantiate(failed, destination);
    ASSERT_FALSE(root);
    EXPECT_NE(std::string::npos, root.error().find("Invalid index")) << root.error();
    EXPECT_TRUE(logs.contains("Instantiating a model from a resource that is not loaded: "));
    // Only the destination's own root is alive, so the failed call left no partial copy behind.
    EXPECT_EQ(1u, destination.graph.pool().alive_count());

    // While this object lives, the fatal stop arrives as a FatalError that the test can catch,
    // instead of ending the process.
    ScopedFatalThrow throwing;
    try {
        instantiate_or_stop(failed, destination);
        FAIL() << "no stop";
    } catch (const FatalError& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.starts_with("FATAL: ")) << text;
        EXPECT_NE(std::string::npos, text.find("data/characters/soldier.glb")) << text;
    }
}

TEST(ModelResourceData, ClonesKeepEveryHandle) {
    ModelFixture fixture;
    const Model model(NodeMappingMode::UseNames, std::move(fixture.scene));
    // Unlike instantiate, copying a Model keeps the handle values themselves, so a handle taken
    // from one graph finds the matching node in the other.
    const Model copy = model;
    EXPECT_EQ(NodeMappingMode::UseNames, copy.mapping());
    const Graph& a = model.scene().graph;
    const Graph& b = copy.scene().graph;
    EXPECT_EQ(preorder(a, a.root()), preorder(b, b.root()));
    for (Handle h : preorder(a, a.root())) EXPECT_EQ(a[h].base().name_owned(), b[h].base().name_owned());
    EXPECT_EQ(Uuid::from_literal("44cd768f-b4ca-4804-a98c-0adf85577ada"), model.type_uuid());
    EXPECT_TRUE(model.debug_text().starts_with("Model { mapping: UseNames, scene: "));
}

}  // namespace
}  // namespace quarn
