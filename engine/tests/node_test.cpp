/*
 * Pins down what scene nodes share whatever their type: how the registry builds them, how they
 * describe themselves, their bounds and visibility, their inheritance flags and their saved form.
 * The registry tests compare a fixed table with the registry's entries by position, then check
 * that a rejected registration leaves it usable. The remaining tests mostly use Pivot as a plain
 * carrier for Base, setting state through its builder or setters and reading it back through the
 * node. The last one goes through text and back, so it covers both key names and values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/node_constructor.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/reflect/walk.hpp"
#include "graph_test_support.hpp"

namespace quarn {
namespace node_test {

TEST(NodeRegistry, HoldsTheTwentyFiveTypesInOrder) {
    struct Row {
        const char* uuid;
        const char* group;
        std::vector<std::string> variants;
        // The node name each variant builds, when it is not the variant's.
        std::vector<std::string> built_names = {};
    };
    // Rows are matched to registry entries by index, so a new node type needs its row at the same
    // position as its registration. A row without built_names relies on the naming rule worked out
    // in the loop below; a row with them needs one per variant, since they are looked up by the
    // variant's index.
    const std::vector<Row> rows = {
        {"2b1659ea-a116-4224-bcd4-7931e3ae3b40", "Physics 2D", {"Collider"}},
        {"b8d66eda-b69f-4c57-80ba-d76665573565", "Physics 2D", {"Ball Joint 2D", "Prismatic Joint 2D", "Fixed Joint 2D"}},
        {"bb57b5e0-367a-4490-bf30-7f547407d5b5", "2D", {"Rectangle (2D Sprite)"}, {"Sprite (2D)"}},
        {"0b242335-75a4-4c65-9685-3e82a8979047", "Physics 2D", {"Rigid Body"}},
        {"8b8248e1-1cdf-42a3-9abe-0691de82c519", "Light", {"Directional Light"}, {"DirectionalLight"}},
        {"c81dcc31-7cb9-465f-abd9-b385ac6f4d37", "Light", {"Point Light"}, {"PointLight"}},
        {"9856a3c1-ced7-47ec-b682-4dc4dea89d8f", "Light", {"Spot Light"}, {"SpotLight"}},
        {"caaf9d7b-bd74-48ce-b7cc-57e9dc65c2e6", "Mesh", {"Empty", "Cube", "Cone", "Cylinder", "Sphere", "Quad"}},
        {"8b210eff-97a4-494f-ba7a-a581d3f4a442", "", {"Particle System"}, {"ParticleSystem"}},
        {"28621735-8cd1-4fad-8faf-ecd24bf8aa99", "Sound", {"Sound Source"}},
        {"2c7dabc1-5666-4256-b020-01532701e4c6", "Sound", {"Listener"}},
        {"198d3aca-433c-4ce1-bb25-3190699b757f", "", {"Camera"}},
        {"bfaa2e82-9c19-4b99-983b-3bc115744a1d", "Physics", {"Collider"}},
        {"c4d24e48-edd1-4fb2-ad82-4b3d3ea985d8", "", {"Decal"}},
        {"439d48f5-e3a3-4255-aa08-353c1ca42e3b", "Physics", {"Revolute Joint", "Ball Joint", "Prismatic Joint", "Fixed Joint"}},
        {"dd2ecb96-b1f4-4ee0-943b-2a4d1844e3bb", "", {"Pivot"}},
        {"4be15a7c-3566-49c4-bba8-2f4ccc57ffed", "Physics", {"Rigid Body"}},
        {"60fd7e34-46c1-4ae9-8803-1f5f4c341518", "", {"Sprite (3D)"}, {"Sprite"}},
        {"4b0a7927-bcd8-41a3-949a-dd10fba8e16a", "", {"Terrain"}},
        {"44d1c94e-354f-4f9a-b918-9d31c28aa16a", "Animation", {"Animation Player"}},
        {"4b08c753-2a10-41e3-8fb2-4fd0517e86bc", "Animation", {"Animation Blending State Machine"}},
        {"d0ce963c-b50a-4707-bd21-af6dc0d1c668", "", {"Navmesh"}},
        {"f4441683-dcef-472d-9d7d-4adca4579107", "Physics", {"Ragdoll"}},
        {"aa9a3385-a4af-4faf-a69a-8d3af1a3aa67", "2D", {"Tile Map"}},
        {"7e0c138f-e371-4045-bd2c-ff5b165c7ee6", "Light", {"Reflection Probe"}},
    };
    const auto entries = new_node_constructor_container().entries();
    // Stops the test on a size mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(rows.size(), entries.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [uuid, constructor] = entries[i];
        EXPECT_EQ(rows[i].uuid, uuid.to_string()) << "row " << i + 1;
        EXPECT_EQ(rows[i].group, constructor.group) << "row " << i + 1;
        EXPECT_EQ("quarn-impl", constructor.assembly_name);
        std::vector<std::string> names;
        for (const auto& variant : constructor.variants) {
            names.push_back(variant.name);
            // Each variant builds a node of the type named after the variant
            // (the empty mesh has no name; 2D bodies and colliders add " 2D").
            const Node built = variant.build();
            // The name was pushed just above, so the variant's index is the size less one: 0 for
            // the first.
            const std::size_t k = names.size() - 1;
            // In the "Physics 2D" group, "Rigid Body" is expected to build "Rigid Body 2D", while
            // "Ball Joint 2D" already carries the ending and stays as it is.
            const bool suffixed = std::string_view(rows[i].group) == "Physics 2D" && !variant.name.ends_with(" 2D");
            // The order of the cases matters: names given in the table win over the rule, then the
            // empty mesh, then the suffix, and otherwise the variant's own name is used.
            const std::string expected = !rows[i].built_names.empty() ? rows[i].built_names.at(k)
                                         : variant.name == "Empty"     ? std::string()
                                         : suffixed                    ? variant.name + " 2D"
                                                                       : variant.name;
            EXPECT_EQ(expected, built.base().name_owned());
            EXPECT_EQ(uuid, built->id());
        }
        EXPECT_EQ(rows[i].variants, names) << "row " << i + 1;
        EXPECT_EQ(uuid, constructor.default_node()->id()) << "row " << i + 1;
    }
}

TEST(NodeRegistry, ADuplicateTypeUuidIsABrokenInvariant) {
    NodeConstructorRegistry registry = new_node_constructor_container();
    // The lambda captures the registry by reference, so the refused add acts on the same object
    // that the checks below inspect. The message has to name the UUID that clashed.
    const std::string text = graph_test::stop_text([&] { registry.add<Pivot>(); });
    EXPECT_NE(std::string::npos, text.find("dd2ecb96-b1f4-4ee0-943b-2a4d1844e3bb")) << text;
    EXPECT_EQ(25u, registry.size());

    // The first Pivot registration still works after the refused one.
    const auto pivot = registry.try_create_default(Pivot::type_uuid());
    ASSERT_TRUE(pivot.has_value());
    EXPECT_NE(nullptr, pivot->cast<Pivot>());
    // An unknown UUID is an ordinary empty result, unlike a duplicate, which is a fatal stop.
    EXPECT_FALSE(registry.try_create_default(Uuid::from_literal("00000000-0000-4000-8000-000000000001")).has_value());
}

TEST(NodeSummary, DescribesTheNodeOnOneLine) {
    auto journal = std::make_shared<graph_test::Journal>();
    Graph graph = Graph::with_root(PivotBuilder(BaseBuilder().with_name("SceneRoot")).build_node());
    const auto root = graph.root();
    const auto one = PivotBuilder(BaseBuilder().with_name("Root")).build(graph);
    const auto a = PivotBuilder(BaseBuilder().with_name("A")).build(graph);
    const auto b = PivotBuilder(BaseBuilder().with_name("B")).build(graph);
    graph.link_nodes(a, one);
    graph.link_nodes(b, one);
    // The text is the handle, the name, the type in angle brackets and the child count. One child
    // is written in the singular, and a node with none has no count at all, as B shows below.
    EXPECT_EQ("1:1 Root<pivot::Pivot> 2 children", graph[one]->summary());
    // Linking B again moves it from Root to A, so A gains its one child.
    graph.link_nodes(b, a);
    EXPECT_EQ("2:1 A<pivot::Pivot> 1 child", graph[a]->summary());
    EXPECT_EQ("3:1 B<pivot::Pivot>", graph[b]->summary());

    Base& base = graph[b].base_mut();
    base.set_resource_instance_root(true);
    // No node with index 7 exists in this graph, so the summary prints the stored handle without
    // looking it up.
    base.set_original_handle_in_resource({7, 1});
    EXPECT_EQ("3:1 B<pivot::Pivot> root from:7:1", graph[b]->summary());
    // Root was never linked by hand, so building it into the graph is what put it under SceneRoot.
    // A and B do not count here, as they now hang below Root.
    EXPECT_EQ("0:1 SceneRoot<pivot::Pivot> 1 child", graph[root]->summary());

    const auto c = graph.add_node(graph_test::counting(journal, "C"));
    EXPECT_EQ("4:1 C<counting::CountingNode>", graph[c]->summary());
}

TEST(NodeBounds, WorldBoxIsTheUnitCubeCarriedByTheGlobalTransform) {
    Pivot pivot;
    pivot.base.set_global_transform(glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)));
    // The unit cube reaches 0.5 to each side of the origin, so moving it by 10 along x gives 9.5
    // to 10.5.
    EXPECT_EQ(BoundingBox::from_min_max({9.5f, -0.5f, -0.5f}, {10.5f, 0.5f, 0.5f}), pivot.world_bounding_box());
    // The matrix is translation times scale, so the cube grows about its own centre before it
    // moves: 10 plus or minus 0.5 * 2 gives 9 to 11. The opposite order would put the centre at
    // 20.
    pivot.base.set_global_transform(glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)), glm::vec3(2.0f)));
    EXPECT_EQ(BoundingBox::from_min_max({9.0f, -1.0f, -1.0f}, {11.0f, 1.0f, 1.0f}), pivot.world_bounding_box());
    // The local box ignores the global transform set above.
    EXPECT_EQ(BoundingBox::unit(), pivot.local_bounding_box());
}

TEST(NodeRendering, RenderTestChecksMaskThenFlagsThenFrustum) {
    const ViewFrustum frustum;  // looks along -Z from the origin
    // Every row places the node here, 50 units behind the viewer. A row can therefore expect true
    // only by passing no frustum or by turning culling off.
    const glm::mat4 behind = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 50));
    struct Case {
        const char* name;
        std::uint32_t node_mask;
        std::uint32_t camera_mask;
        bool visible;
        bool culling;
        bool with_frustum;
        bool expected;
    };
    // The masks need one bit in common: 0b01 and 0b10 share none, while 0b11 and 0b10 share the
    // second. The last two rows differ in the culling flag alone, so that flag decides whether the
    // frustum counts.
    const Case cases[] = {
        {"no common mask bit", 0b01, 0b10, true, true, false, false},
        {"visible and enabled without frustum", 0b11, 0b10, true, true, false, true},
        {"invisible", 0b11, 0b11, false, true, false, false},
        {"outside the frustum", 0b11, 0b11, true, true, true, false},
        {"culling off ignores the frustum", 0b11, 0b11, true, false, true, true},
    };
    for (const auto& c : cases) {
        // A new node per row keeps one row's settings from reaching the next.
        Pivot pivot;
        pivot.base.set_render_mask({c.node_mask});
        pivot.base.set_global_visibility(c.visible);
        pivot.base.set_frustum_culling(c.culling);
        pivot.base.set_global_transform(behind);
        EXPECT_EQ(c.expected, pivot.should_be_rendered(c.with_frustum ? &frustum : nullptr, {c.camera_mask})) << c.name;
    }
    Pivot disabled;
    disabled.base.set_global_enabled(false);
    // Without a frustum nothing can be culled, and the full camera mask matches any bit the node
    // has set, which leaves the enabled flag to hide it.
    EXPECT_FALSE(disabled.should_be_rendered(nullptr, BitMask::all()));
}

TEST(NodeInheritance, SetInheritanceDataKeepsValuesButMarksThemUnchanged) {
    Node node = PivotBuilder(BaseBuilder().with_tag("kept").with_local_transform(
                                 TransformBuilder().with_local_position({1, 2, 3}).build()))
                    .build_node();
    // An unloaded handle is enough, because the test compares the resource's identity and does not
    // use its contents.
    const auto model = UntypedResourceHandle::new_unloaded(Uuid::new_v4(), ResourceKind::external("crate.gltf"))
                           .typed<Model>();
    node.set_inheritance_data({3, 2}, model);

    const Base& base = node.base();
    EXPECT_EQ("kept", *base.tag());
    EXPECT_EQ(glm::vec3(1, 2, 3), *base.local_transform().position());
    EXPECT_EQ((PoolHandle<Node>{3, 2}), base.original_handle_in_resource());
    EXPECT_TRUE(base.resource() == model);
    std::size_t changed = 0, total = 0;
    // The walk also goes into the Transform nested in Base, so flags at both levels are counted.
    for_each_inheritable(*node, [&](InheritableFlags& f, const std::type_info&) {
        ++total;
        changed += f.is_modified();
    });
    EXPECT_EQ(0u, changed);
    // Without this count the zero above would also pass if the walk visited nothing.
    EXPECT_EQ(18u, total);  // nine in Base, nine in its Transform
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace node_test {

TEST(NodeFieldTree, PivotWritesTheBaseKeysDirectlyAndReadsThemBack) {
    // The values are picked to stand out, so that a field lost in saving shows up as a difference
    // after the read.
    Pivot original(BaseBuilder()
                       .with_name("Crate")
                       .with_local_transform(TransformBuilder()
                                                 .with_local_position({1, 2, 3})
                                                 .with_post_rotation(glm::angleAxis(1.0f, glm::vec3(0, 1, 0)))
                                                 .build())
                       .with_lifetime(2.5f)
                       .with_tag("loot")
                       .build_base());
    original.base.set_properties({Property{"weight", std::uint8_t(255)}});
    original.base.set_render_mask({0b101});
    original.base.set_visibility(false);

    FieldVisitor writer;
    ASSERT_TRUE(original.visit("NodeData", writer));
    auto text = writer.save_text_to_string();
    ASSERT_TRUE(text) << text.error().message();
    // The loader receives the text's raw bytes; it is the same function that reads the binary form
    // in the navmesh tests.
    auto reader = FieldVisitor::load_from_memory(
        std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
    ASSERT_TRUE(reader) << reader.error().message();
    {
        // The guard must leave the region before the visit below, which enters "NodeData" itself
        // from the top of the tree.
        auto region = reader->enter_region("NodeData");
        ASSERT_TRUE(region);
        for (const char* key : {"Name", "Transform", "Visibility", "Parent", "Children", "Resource", "IsResourceInstance",
                                "Lifetime", "LodGroup", "Original", "Tag", "Properties", "FrustumCulling", "CastShadows",
                                "InstanceId", "Enabled", "RenderMask", "Scripts"})
            EXPECT_TRUE(reader->has_key(key)) << key;
        // With no "Base" key, the fields sit directly in the node's own region. The global values
        // are not saved either.
        for (const char* key : {"Base", "GlobalTransform", "GlobalVisibility", "GlobalEnabled"})
            EXPECT_FALSE(reader->has_key(key)) << key;
    }

    Pivot back;
    ASSERT_TRUE(back.visit("NodeData", *reader));
    const Base& b = back.base;
    EXPECT_EQ("Crate", b.name_owned());
    // The instance id is restored from the file; a newly generated one would fail here.
    EXPECT_EQ(original.base.instance_id(), b.instance_id());
    EXPECT_EQ(glm::vec3(1, 2, 3), *b.local_transform().position());
    // This comparison is exact, so the text form has to keep the rotation's floats without
    // rounding. A turn of one radian gives components that are not short decimals.
    EXPECT_EQ(original.base.local_transform().post_rotation_matrix(), b.local_transform().post_rotation_matrix());
    EXPECT_FALSE(b.visibility());
    EXPECT_EQ(2.5f, *b.lifetime().get());
    EXPECT_EQ("loot", *b.tag());
    EXPECT_EQ(0b101u, b.render_mask()->bits);
    // Stops the test before the next line indexes an empty list.
    ASSERT_EQ(1u, b.properties()->size());
    // The cast makes the expected value the same type as the one stored, so the type has to
    // survive as well as the number.
    EXPECT_EQ(PropertyValue(std::uint8_t(255)), (*b.properties())[0].value);
}

}  // namespace
}  // namespace quarn
