/*
 * Writes scenes through FieldVisitor, reads them back and checks what survives, what is left out
 * and how bad input is refused. Most tests follow one path: build a Scene, turn it into a visitor
 * with written, then hand that visitor and a context of constructors to read_scene. Pool slots and
 * generations are stored as they are, so a handle taken from the source scene also names the
 * matching node in the scene that was read. Other tests write regions by hand to imitate older
 * layouts, or damage links, text or bytes before reading. Bad data has to come back as an error
 * result, while misuse by the caller stops the read.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/core/scene_state.hpp"
#include "engine/scene/scene_visit.hpp"
#include "engine/tests/graph_test_support.hpp"
#include "engine/tests/scene_format_test_support.hpp"
#include "foundation/log/log.hpp"
#include "foundation/reflect/reflect.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {
namespace scene_format_test {

using Handle = PoolHandle<Node>;
using scene_format_test::CounterScript;
using scene_format_test::Form;

// Root 0:1 with children a (1:1) and c (4:1); b (2:1) under a; slot 3 is a
// hole left by a removed node. a carries properties, a level-of-detail
// group and two script slots, the first of them emptied.
struct Sample {
    Scene scene = Scene::create();
    // Handles are slot and generation. They are kept as members because the tests use them on the
    // source scene and on the scene read from it.
    Handle a, b, c;

    Sample() {
        Graph& g = scene.graph;
        // The two scripts differ in their count, 1 and 7, so a test can tell which one came back.
        // The first is removed further down, which leaves 7 in the second slot.
        a = PivotBuilder(BaseBuilder()
                             .with_name("a")
                             .with_tag("door")
                             .with_lifetime(4.5f)
                             .with_script(Script{std::make_unique<CounterScript>(1), true, true})
                             .with_script(Script{std::make_unique<CounterScript>(7), true, true}))
                .build(g);
        b = PivotBuilder(BaseBuilder().with_name("b")).build(g);
        g.link_nodes(b, a);
        // The order of these calls fixes the slots: the root has 0, then a, b, gone and c take 1
        // to 4. The extra node is removed only after c exists; removed earlier, its free slot 3
        // could go to c and there would be no hole.
        const Handle gone = PivotBuilder(BaseBuilder().with_name("gone")).build(g);
        c = PivotBuilder(BaseBuilder().with_name("c").with_visibility(false)).build(g);
        g.remove_node(gone);
        // A constructor cannot use the fatal ASSERT macros, so a broken sample is reported as a
        // plain failure. The test goes on, but its result is already marked as failed.
        if (g.pool().free_stack().size() != 1 || c != Handle{4, 1}) ADD_FAILURE() << "the sample lost its hole";

        Base& base = g[a].base_mut();
        base.local_transform_mut().set_position(glm::vec3(1.0f, 2.0f, 3.0f));
        // One property for each of several value types: an integer at the top of its 8-bit range,
        // a node handle, a string and a double. The handle points at c, behind the hole, so it
        // reads back correctly only if slot numbers are kept.
        base.set_properties({Property{"hp", std::uint8_t(255)}, Property{"target", c}, Property{"label", std::string("x")},
                             Property{"scale", 0.5}});
        base.set_lod_group(LodGroup{{LevelOfDetail{0.0f, 0.25f, {b}}, LevelOfDetail{0.25f, 1.0f, {c}}}});
        // Removing a script empties its slot and does not shift the later ones, so a still has two
        // slots and the script with count 7 stays at index 1.
        base.remove_script(0);
        base.set_render_mask(BitMask{0b1010});

        SceneRenderingOptions options;
        options.clear_color = Color{1, 2, 3, 4};
        options.polygon_rasterization_mode = RasterizationMode::Line;
        options.ambient_lighting_color = Color{10, 20, 30, 255};
        options.environment_lighting_source = EnvironmentLightingSource::AmbientColor;
        options.environment_lighting_brightness = 2.5f;
        scene.rendering_options.set(options);
        scene.graph.physics().gravity.set(glm::vec3(0.0f, -3.0f, 0.0f));
        scene.graph.physics2d().enabled.set(false);

        // texture_name is left alone, so that the round trip can check its default as well.
        Lightmap lightmap;
        lightmap.second_tex_coord_location = 9;
        // The lights are listed as c, then b, against slot order (4 before 2), so a reader that
        // sorted them would be noticed.
        lightmap.map[a] = {LightmapEntry{std::nullopt, {c, b}}};
        lightmap.patches[42] = SurfaceDataPatchWrapper{{7, {1}, {{0, 1, 2}, {2, 1, 3}}, {{0.0f, 0.5f}, {1.0f, 0.25f}}}};
        scene.graph.lightmap() = std::move(lightmap);
    }
};

// Compares two graphs slot by slot, holes and generations included, because handles stay valid
// only if both match. For scripts it compares just the number of slots. A fatal check here returns
// from this function only, and the calling test carries on.
void expect_same_graph(const Graph& read, const Graph& source) {
    EXPECT_EQ(read.root(), source.root());
    ASSERT_EQ(read.pool().record_count(), source.pool().record_count());
    for (std::uint32_t i = 0; i < source.pool().record_count(); ++i) {
        SCOPED_TRACE(i);
        const auto& s = source.pool().records()[i];
        const auto& r = read.pool().records()[i];
        EXPECT_EQ(r.generation, s.generation);
        // Fatal, because r.payload is dereferenced below on the strength of s.payload alone.
        ASSERT_EQ(r.payload.has_value(), s.payload.has_value());
        // A hole has no node to compare; its generation has been checked above.
        if (!s.payload) continue;
        const Base& sb = s.payload->base();
        const Base& rb = r.payload->base();
        EXPECT_EQ(rb.name_owned(), sb.name_owned());
        EXPECT_EQ(rb.parent(), sb.parent());
        EXPECT_EQ(rb.children(), sb.children());
        EXPECT_EQ(rb.instance_id(), sb.instance_id());
        EXPECT_EQ(*rb.local_transform().position(), *sb.local_transform().position());
        EXPECT_EQ(rb.visibility(), sb.visibility());
        EXPECT_EQ(rb.tag().get(), sb.tag().get());
        EXPECT_EQ(rb.lifetime().get(), sb.lifetime().get());
        EXPECT_EQ(rb.properties().get(), sb.properties().get());
        EXPECT_EQ(rb.lod_group().get(), sb.lod_group().get());
        EXPECT_EQ(rb.render_mask().get(), sb.render_mask().get());
        ASSERT_EQ(rb.scripts().size(), sb.scripts().size());
        // The map from instance id to handle must agree with the pool, so the expected handle is
        // put together from the slot index and its generation.
        EXPECT_EQ(read.instance_id_map().at(rb.instance_id()), (Handle{i, s.generation}));
    }
    // The free stack is compared in order, not as a set, since the order in which slots are free
    // is part of the pool's state.
    EXPECT_EQ(std::vector<std::uint32_t>(read.pool().free_stack().begin(), read.pool().free_stack().end()),
              std::vector<std::uint32_t>(source.pool().free_stack().begin(), source.pool().free_stack().end()));
}

TEST(SceneFormat, SceneRoundTripsThroughBothForms) {
    // Both forms must give the same scene. The sample is built anew in each pass, so nothing
    // carries over from one form to the other.
    for (Form form : {Form::Binary, Form::Text}) {
        SCOPED_TRACE(form == Form::Binary ? "binary" : "text");
        Sample sample;
        FieldVisitor r = scene_format_test::written(sample.scene, form);
        auto read = scene_format_test::read_scene(r, scene_format_test::context_with_scripts());
        ASSERT_TRUE(read) << read.error().message();

        expect_same_graph(read->graph, sample.scene.graph);
        const auto& scripts = read->graph[sample.a].base().scripts();
        // The emptied slot has to survive, or the script with count 7 would move from index 1 to
        // index 0.
        ASSERT_EQ(scripts.size(), 2u);
        EXPECT_FALSE(scripts[0].script.has_value());
        EXPECT_FALSE(scripts[0].should_be_deleted);
        ASSERT_TRUE(scripts[1].script.has_value());
        EXPECT_EQ(static_cast<const CounterScript&>(*scripts[1].script->instance).count, 7);
        EXPECT_TRUE(scripts[1].script->initialized);
        EXPECT_FALSE(scripts[1].script->started);  // not stored

        EXPECT_EQ(*read->rendering_options, *sample.scene.rendering_options);
        EXPECT_EQ(read->graph.physics().gravity.get(), glm::vec3(0.0f, -3.0f, 0.0f));
        EXPECT_FALSE(read->graph.physics2d().enabled.get());
        // The sample never touches the sky box, so this is the one that a scene has without any
        // setting.
        EXPECT_TRUE(read->sky_box->has_value());

        const auto& lightmap = read->graph.lightmap();
        ASSERT_TRUE(lightmap.has_value());
        EXPECT_EQ(lightmap->texture_name, "lightmapTexture");
        EXPECT_EQ(lightmap->second_tex_coord_location, 9);
        ASSERT_EQ(lightmap->map.size(), 1u);
        EXPECT_EQ(lightmap->map.at(sample.a).at(0).lights, (std::vector<Handle>{sample.c, sample.b}));
        EXPECT_EQ(lightmap->patches, sample.scene.graph.lightmap()->patches);
    }
}

TEST(SceneFormat, UnchangedValuesLeaveNoTraceAndReadBackAsUnchangedDefaults) {
    Scene scene = Scene::create();
    const Handle n = PivotBuilder(BaseBuilder().with_name("plain")).build(scene.graph);
    // Clears the changed flags, so that nothing set while building the node counts as a change.
    // Only values flagged as changed are expected in the file.
    mark_inheritables_unmodified(*scene.graph[n]);

    FieldVisitor r = scene_format_test::written(scene, Form::Binary);
    {
        // A Region keeps the visitor inside it for as long as the object lives. The vector holds
        // on to them all, so the visitor stays at NodeData for the checks below; Item1 is the
        // node's record, after the root in slot 0.
        std::vector<FieldVisitor::Region> path;
        for (const char* region : {"Scene", "Graph", "Pool", "Records", "Item1", "Payload", "Data", "NodeData"})
            path.push_back(r.enter_region(region).value());
        for (const char* key : {"Visibility", "Lifetime", "LodGroup", "Tag", "Properties", "FrustumCulling",
                                "CastShadows", "Enabled", "RenderMask"})
            EXPECT_FALSE(r.has_key(key)) << key;
        // Name must be there, which also shows that the keys above are missing from the right
        // region and not just looked up in the wrong place.
        EXPECT_TRUE(r.has_key("Name"));
        // The Transform region itself is still written, but with all its values unchanged it has
        // no entries.
        auto transform = r.enter_region("Transform").value();
        EXPECT_EQ(r.entry_count(), 0u);
    }

    FieldVisitor again = scene_format_test::written(scene, Form::Binary);
    auto read = scene_format_test::read_scene(again, scene_format_test::context_with_scripts());
    ASSERT_TRUE(read) << read.error().message();
    Node& node = read->graph[n];
    // Counts the values flagged as changed after the read. A value missing from the file must keep
    // its default without being marked, or the next save would write it out.
    int modified = 0;
    for_each_inheritable(*node, [&](InheritableFlags& f, const std::type_info&) { modified += f.is_modified(); });
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(node.base().visibility());
    EXPECT_TRUE(*node.base().cast_shadows());
}

// Writes a node's Base field by field, with `Visibility` as a bare bool the
// way older files stored it.
class BareVisibilityWriter final : public Describer {
public:
    // The visitor is borrowed, so it has to outlive this writer.
    explicit BareVisibilityWriter(FieldVisitor& v) : v_(v) {}

protected:
    // Called by describe for each field of the node's Base. Visibility is replaced by a bare bool;
    // the other fields that are not transient go through their usual visit under their usual key,
    // so the result differs from a current file in that one entry.
    void on_field(const FieldMeta& m, const FieldRef& ref) override {
        if (m.transient) return;
        if (m.name == "visibility") {
            // The value written is false, the opposite of the default for visibility. If the
            // reader ignored the entry, the node would read as visible and the test would fail.
            bool hidden = false;
            (void)v_.value("Visibility", hidden);
            return;
        }
        (void)ref.ops->visit(ref.ptr, m.tree_key(), v_);
    }

private:
    FieldVisitor& v_;
};

TEST(SceneFormat, BareValueOfAnOlderLayoutReadsAsChanged) {
    Base written = BaseBuilder().with_name("old").build_base();
    mark_inheritables_unmodified(written);
    FieldVisitor w;
    {
        // The inner block ends the region before the bytes are saved.
        auto region = w.enter_region("NodeData").value();
        BareVisibilityWriter writer(w);
        written.describe(writer);
    }
    auto r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    Base read;
    ASSERT_TRUE(read.visit("NodeData", r));
    EXPECT_FALSE(read.visibility());
    // A bare value carries no flags, so its presence counts as a change. The tag was not written
    // and must stay unmarked, which shows that reading alone does not set the flag.
    EXPECT_TRUE(read.visibility_value().is_modified());
    EXPECT_FALSE(read.tag().is_modified());
}

TEST(SceneFormat, ScriptEntries) {
    const Uuid counter = CounterScript::type_uuid();
    auto context = scene_format_test::context_with_scripts();

    // An empty slot writes only a nil TypeUuid.
    {
        ScriptRecord empty;
        // Set so that the entry count below can show that this flag is not stored.
        empty.should_be_deleted = true;
        FieldVisitor w;
        ASSERT_TRUE(empty.visit("S", w));
        auto r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
        auto region = r.enter_region("S").value();
        EXPECT_EQ(r.entry_count(), 1u);
        // Starts as a real id, so that a nil result can only come from the file.
        Uuid id = counter;
        ASSERT_TRUE(r.value("TypeUuid", id));
        EXPECT_TRUE(id.is_nil());
    }

    struct Case {
        const char* name;
        Uuid type;
        // Chooses between the two layouts of ScriptData: with true, Count lies directly in it;
        // with false, Count lies in an inner Data region with Initialized next to that region.
        bool old_layout;
        std::string error;  // empty: reads
        int count;
    };
    const Case cases[] = {
        {"current layout", counter, false, "", 5},
        {"old layout: fields straight in ScriptData", counter, true, "", 5},
        {"unknown script type", Uuid::from_literal("11111111-2222-4333-8444-555555555555"), false,
         "There is no corresponding script constructor for 11111111-2222-4333-8444-555555555555 type!", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldVisitor w;
        {
            auto s = w.enter_region("S").value();
            Uuid id = c.type;
            ASSERT_TRUE(w.value("TypeUuid", id));
            auto data = w.enter_region("ScriptData").value();
            int count = 5;
            if (c.old_layout) {
                ASSERT_TRUE(w.value("Count", count));
            } else {
                {
                    // This region closes before Initialized is written; otherwise Initialized
                    // would end up inside Data instead of beside it.
                    auto d = w.enter_region("Data").value();
                    ASSERT_TRUE(w.value("Count", count));
                }
                bool initialized = true;
                ASSERT_TRUE(w.value("Initialized", initialized));
            }
        }
        auto r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
        // The context holds the script constructors, which are needed to turn the stored TypeUuid
        // into an instance.
        r.set_environment(context);
        // Has to exist before the visit, because the log lines it counts are written while the
        // script is read.
        log::Capture capture;
        ScriptRecord read;
        // Starts as true, so the check below proves that a read resets it.
        read.should_be_deleted = true;
        const VisitResult result = read.visit("S", r);
        if (!c.error.empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_FALSE(read.should_be_deleted);
        ASSERT_TRUE(read.script.has_value());
        EXPECT_EQ(static_cast<const CounterScript&>(*read.script->instance).count, c.count);
        // The old layout has no Initialized entry, so a script read from it counts as not
        // initialized, while the current layout brings the stored true.
        EXPECT_EQ(read.script->initialized, !c.old_layout);
        const std::string id = counter.to_string();
        // The old layout is tried only after the new one has failed, so it logs two lines, one for
        // the failed attempt and one for the success. The current layout must log neither.
        EXPECT_EQ(capture.count("Unable to load script instance of id " + id +
                                " in new format! Trying to load in old format..."),
                  c.old_layout ? 1u : 0u);
        EXPECT_EQ(capture.count("Script instance of id " + id +
                                " loaded successfully using compatibility loader! Resave the script!"),
                  c.old_layout ? 1u : 0u);
    }
}

TEST(SceneFormat, ABrokenScriptListKeepsTheNodeAndTheSlotsReadBeforeIt) {
    Sample sample;
    FieldVisitor r = scene_format_test::written(sample.scene, Form::Binary);
    // No script constructors: the second slot cannot be made.
    auto read = scene_format_test::read_scene(
        r, std::make_shared<SerializationContext>(
               SerializationContext{new_node_constructor_container(), ScriptConstructorContainer{}}));
    ASSERT_TRUE(read) << read.error().message();
    const auto& scripts = read->graph[sample.a].base().scripts();
    // Slot 0 is empty and needs no constructor, so it is read. Slot 1 fails and ends the list at
    // one entry, but the error does not reach the scene, whose read still succeeds.
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_FALSE(scripts[0].script.has_value());
}

TEST(SceneFormat, UnknownIdsAreRefusedWithTheirTexts) {
    // A node type without constructor.
    {
        Scene scene = Scene::create();
        auto journal = std::make_shared<graph_test::Journal>();
        // The context has no constructor for this node type. Unlike a broken script list, an
        // unknown node type fails the whole read.
        scene.graph.add_node(graph_test::counting(journal, "stranger"));
        FieldVisitor r = scene_format_test::written(scene, Form::Text);
        auto read = scene_format_test::read_scene(r, scene_format_test::context_with_scripts());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(),
                  "Unknown node type uuid " + graph_test::CountingNode::type_uuid().to_string() + "!");
    }
    // A property value id past the last variant.
    {
        FieldVisitor w;
        {
            auto p = w.enter_region("P").value();
            std::string name = "hp";
            ASSERT_TRUE(w.value("Name", name));
            auto value = w.enter_region("Value").value();
            // No value is written after the id. The expected error is about the id, so it has to
            // be raised before the value itself is looked for.
            std::uint32_t id = 13;
            ASSERT_TRUE(w.value("Id", id));
        }
        auto r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
        Property p;
        const VisitResult result = visit_field(r, "P", p);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "Unknown ID for type `PropertyValue`: `13`");
    }
}

// Sets a node's tree links directly, as a damaged file would hold them.
void set_links(Graph& g, Handle h, Handle parent, std::vector<Handle> children) {
    // Finds the two link fields by name while the Base describes itself and overwrites them in
    // place. The casts are unchecked, so both members must have exactly the types of the fields
    // they replace.
    struct Links final : Describer {
        Handle parent;
        std::vector<Handle> children;
        void on_field(const FieldMeta& m, const FieldRef& ref) override {
            if (m.name == "parent") *static_cast<Handle*>(ref.ptr) = parent;
            if (m.name == "children") *static_cast<std::vector<Handle>*>(ref.ptr) = children;
        }
    } links;
    links.parent = parent;
    links.children = std::move(children);
    // The node is reached through the pool, and its links are set one side at a time. Parent and
    // child are not brought into line with each other, which is what lets a case build a tree that
    // contradicts itself.
    g.pool_mut()[h].base_mut().describe(links);
}

TEST(SceneFormat, BrokenTreesAndLengthsFailTheRead) {
    struct Case {
        const char* name;
        // Receives the scene with its root at 0:1, x at 1:1 and y at 2:1; some cases write these
        // handles out as numbers.
        std::function<void(Scene&, Handle root, Handle x, Handle y)> damage;
    };
    const Case cases[] = {
        {"child names a removed slot",
         [](Scene& s, Handle root, Handle, Handle) { set_links(s.graph, root, {}, {Handle{1, 1}, Handle{2, 1}, Handle{9, 1}}); }},
        {"parent names no node", [](Scene& s, Handle root, Handle x, Handle) {
             // The root and x are linked properly, so the only fault is the parent of y, 7:3, in a
             // scene that has just slots 0 to 2.
             set_links(s.graph, root, {}, {x});
             set_links(s.graph, x, root, {});
             set_links(s.graph, Handle{2, 1}, Handle{7, 3}, {});
         }},
        {"two nodes in a loop off the tree",
         [](Scene& s, Handle root, Handle x, Handle y) {
             // Here x and y are each other's parent and child, so each link agrees with its
             // counterpart. The fault shows only in that neither node can be reached from the
             // root.
             set_links(s.graph, root, {}, {});
             set_links(s.graph, x, y, {y});
             set_links(s.graph, y, x, {x});
         }},
        {"node listed twice", [](Scene& s, Handle root, Handle x, Handle y) {
             // The root lists y twice, although both entries name a living node.
             set_links(s.graph, root, {}, {x, y, y});
         }},
        {"root with a parent", [](Scene& s, Handle root, Handle x, Handle) { set_links(s.graph, root, x, {Handle{1, 1}, Handle{2, 1}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = Scene::create();
        const Handle x = PivotBuilder(BaseBuilder().with_name("x")).build(scene.graph);
        const Handle y = PivotBuilder(BaseBuilder().with_name("y")).build(scene.graph);
        c.damage(scene, scene.graph.root(), x, y);
        FieldVisitor r = scene_format_test::written(scene, Form::Binary);
        auto read = scene_format_test::read_scene(r, scene_format_test::context_with_scripts());
        ASSERT_FALSE(read);
        // The message is not pinned, only the kind: each of these cases must be reported as
        // malformed data.
        EXPECT_EQ(read.error().kind(), FieldVisitErrorKind::Malformed) << read.error().message();
    }

    // A slot count far beyond what the file holds is refused before anything
    // is reserved for it.
    Scene scene = Scene::create();
    std::string text = scene_format_test::text_of(scene);
    const std::size_t records = text.find("Records {");
    ASSERT_NE(records, std::string::npos);
    // The search starts at the Records region, so that an earlier Length is not changed by
    // mistake. The scene holds just its root, hence the length of 1.
    const std::size_t length = text.find("Length: u32 = 1", records);
    ASSERT_NE(length, std::string::npos);
    // 4000000000 still fits in a u32, whose largest value is 4294967295, so the number itself
    // parses and it is the scene read that has to refuse it.
    text.replace(length, std::string_view("Length: u32 = 1").size(), "Length: u32 = 4000000000");
    auto r = FieldVisitor::load_text_from_memory(text).value();
    auto read = scene_format_test::read_scene(r, scene_format_test::context_with_scripts());
    ASSERT_FALSE(read);
}

TEST(SceneFormat, MutatedBytesNeverCrashTheReader) {
    Sample sample;
    FieldVisitor w;
    ASSERT_TRUE(sample.scene.visit(w));
    const std::vector<std::uint8_t> bytes = w.save_binary_to_memory().value();
    auto context = scene_format_test::context_with_scripts();
    // The fixed seed gives the same sequence of numbers on each run, which helps to repeat a
    // failure.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> damaged = bytes;
        // Flips one bit in each of three picked bytes. With a shift of 3, for example, the mask is
        // 8 and a byte of 5 becomes 13. Each round starts from a fresh copy, so damage does not
        // add up over the 300 rounds.
        for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] ^= std::uint8_t(1u << (rng() % 8));
        auto r = FieldVisitor::load_from_memory(damaged);
        // Many changes are already refused while the bytes are parsed, and then there is no
        // visitor to read a scene from.
        if (!r) continue;
        // Either outcome will do; a read that succeeds has passed the checks.
        if (auto read = scene_format_test::read_scene(*r, context)) {
            EXPECT_TRUE(read->graph.pool().alive_count() > 0);
        }
    }
}

TEST(SceneFormat, MisuseStopsBeforeReading) {
    Sample sample;
    struct Case {
        const char* name;
        bool with_context;
        bool into_new_scene;
        std::string stop;
    };
    const Case cases[] = {
        {"pool not empty", true, true, "Graph pool must be empty on load!"},
        {"no serialization context", false, false, "Visitor environment must contain serialization context!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldVisitor r = scene_format_test::written(sample.scene, Form::Binary);
        if (c.with_context) r.set_environment(scene_format_test::context_with_scripts());
        // Scene::create() makes a root, so its pool is not empty and triggers the first case. A
        // default Scene has an empty pool, so the second case gets past that check and stops at
        // the missing context.
        Scene target = c.into_new_scene ? Scene::create() : Scene();
        EXPECT_EQ(graph_test::stop_text([&] { (void)target.visit(r); }), c.stop);
    }
}

// Scene user data of a type with a field-tree form.
struct Score {
    static Uuid type_uuid() { return Uuid::from_literal("0d6f1f3a-7c52-4b1e-9a37-5e0c2b8d4f61"); }
    std::int32_t points = 0;
    std::string owner;
    // One description serves writing and reading alike, so the fields need no separate code for
    // each direction.
    void describe(Describer& d) {
        d.type("scene_format_test::Score");
        d.field("points", points);
        d.field("owner", owner);
    }
};

// A reload captures the user data as bytes and restores it from them; a
// saved scene carries it the same way.
TEST(SceneFormat, UserDataIsReadBackFromItsOwnForm) {
    auto registry = std::make_shared<DynTypeConstructorRegistry>();
    // Reading depends on this entry: the stored data names its type only by id, and the registry
    // supplies the constructor for it.
    registry->add<Score>("Score", "tests");

    Scene scene = Scene::create();
    scene.graph.user_data() = DynamicUserData::make(Score{42, "red"});
    FieldVisitor w;
    // Writing works without the registry; this visitor is given no environment at all.
    ASSERT_TRUE(visit_user_data(w, "UserData", scene.graph.user_data()));
    const std::vector<std::uint8_t> captured = w.save_binary_to_memory().value();

    Scene restored = Scene::create();
    const ReadingEnvironment environment{context_with_scripts(), nullptr, nullptr, registry};
    ASSERT_TRUE(deserialize_user_data(restored, captured, environment));
    ASSERT_TRUE(restored.graph.user_data());
    // The downcast gives null when the data is of another type, so this checks the type before the
    // values are compared.
    const Score* score = restored.graph.user_data()->downcast<Score>();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->points, 42);
    EXPECT_EQ(score->owner, "red");

    for (Form form : {Form::Binary, Form::Text}) {
        FieldVisitor r = written(scene, form);
        // The registry is set before read_scene, which receives the script context separately. The
        // read needs both: the context for any scene, and the registry for the user data.
        r.set_environment(registry);
        auto read = read_scene(r, context_with_scripts());
        ASSERT_TRUE(read) << read.error().message();
        ASSERT_TRUE(read->graph.user_data());
        ASSERT_NE(read->graph.user_data()->downcast<Score>(), nullptr);
        EXPECT_EQ(read->graph.user_data()->downcast<Score>()->points, 42);
    }
}

}  // namespace
}  // namespace quarn
