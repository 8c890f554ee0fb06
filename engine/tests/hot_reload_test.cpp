/*
 * Swaps plugin builds in a running engine through an in-memory library and checks that scene
 * content survives. The fixture puts a static plugin at index 0 and a reloadable one at index 1,
 * fills a scene with plugin nodes and scripts, and loads a prefab that also holds a plugin node.
 * Tests change the library or the next build through hooks, call `reload`, and compare
 * `content()`, a text snapshot of scene and prefab, with `kWhole`. The library's `calls` and the
 * fixture's `journal` show which steps ran.
 */
#include <gtest/gtest.h>

#include "engine/core/renderer.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "engine/resource/model.hpp"
#include "engine/tests/reload_plugin_types.hpp"
#include "engine/tests/script_test_support.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace hot_reload_test {

using namespace reload_plugin_types;
using Handle = PoolHandle<Node>;
using Strings = std::vector<std::string>;

// A "library" whose next build the test chooses; it can refuse to load, and
// lets the test look at the engine while the new plugin takes over.
class FakeLibrary final : public ReloadablePlugin {
public:
    // Must be set before a reload gets as far as the exchange, as calling an empty std::function
    // throws.
    std::function<std::unique_ptr<Plugin>()> next_build;
    // Optional. It runs while `plugin` still holds the old build, but after the engine has taken
    // the plugin's content out of the scenes.
    std::function<void()> during_exchange;
    std::unique_ptr<Plugin> plugin;
    bool due = false;
    bool broken = false;
    Strings calls;

    std::string source_name() const override { return "fake"; }
    bool reload_due() override { return due; }
    // Dereferences without a check, so a caller has to ask `plugin_loaded()` first.
    const Plugin& loaded_plugin() const override { return *plugin; }
    Plugin& loaded_plugin_mut() override { return *plugin; }
    bool plugin_loaded() const override { return plugin != nullptr; }
    void before_reload() override { calls.push_back("before_reload"); }
    // A broken library returns before `plugin` is touched, so the old build stays usable for
    // restoring the scenes. Otherwise the assignment destroys the old build before the callback
    // sees the new one. A callback that fails therefore leaves the new build in place, which is
    // why the refused-state case ends at v2.
    std::expected<void, std::string> reload_library(const ReloadCallback& on_new_plugin) override {
        calls.push_back("reload_library");
        if (broken) return std::unexpected("the library is broken");
        if (during_exchange) during_exchange();
        plugin = next_build();
        return on_new_plugin(*plugin);
    }
};

// Reports a chosen creator type, which decides whether a reload drops the pass or keeps it.
struct RenderPassOf final : SceneRenderPass {
    explicit RenderPassOf(TypeIdentity creator) : creator(creator) {}
    TypeIdentity creator_type_id() const override { return creator; }
    TypeIdentity creator;
};

// The new build of the plugin; it may refuse its state or fail hooks.
class NextPlugin final : public VersionedPlugin {
public:
    using VersionedPlugin::VersionedPlugin;
    // Acts while reading, the direction in which the old build's saved state reaches this one.
    bool refuse_state = false;
    bool fail_register = false;
    // When false, `PluginNode` gets no constructor from this build, so its nodes cannot be
    // restored.
    bool register_nodes = true;
    // Borrowed from the fixture and dereferenced unchecked by both hooks, so `next()` sets it
    // before handing the plugin over.
    Strings* journal = nullptr;

    VisitResult visit(std::string_view name, FieldVisitor& v) override {
        if (refuse_state && v.is_reading()) return std::unexpected(FieldVisitError::custom("state refused"));
        return VersionedPlugin::visit(name, v);
    }
    GameResult register_(RegistrationContext& context) override {
        journal->push_back("register");
        // The types are registered before the failure is reported. A failing `register_` thus
        // still lets plugin nodes come back, which the successful reload test relies on.
        if (register_nodes) (void)VersionedPlugin::register_(context);
        if (fail_register) return std::unexpected(GameError::message("register failed"));
        return {};
    }
    GameResult on_loaded(PluginContext&) override {
        journal->push_back("on_loaded");
        return {};
    }
};

// Builds the model files of the prefab loader: a root with one plugin node.
class PrefabLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"prefab"}; }
    Uuid data_type_uuid() const override { return Model::static_type_uuid(); }
    // Ignores the context, so the requested path does not affect the model: two live nodes, the
    // scene's root and the plugin node.
    ResourceLoadResult load(const ResourceLoadContext&) const override {
        Scene scene = Scene::create();
        PluginNode node;
        node.value = 11;
        scene.graph.add_node(Node::make(std::move(node)));
        return std::make_unique<Model>(NodeMappingMode::UseHandles, std::move(scene));
    }
};

struct ReloadFixture : script_test::ScriptFixture {
    // Borrowed pointer: the container in `engine.plugins` owns the library.
    FakeLibrary* library = nullptr;
    Strings journal;
    Handle plugin_node, mixed;
    bool running = true;
    float lag = 0.0f;
    ModelResource prefab;

    ReloadFixture() {
        // The order of the two insertions fixes the indices. The tests, the default argument of
        // `reload` and the expected messages all count on 0 being static and 1 being reloadable.
        engine.plugins.push_back(PluginContainer{PluginContainer::Static{std::make_unique<VersionedPlugin>("static")}});
        auto lib = std::make_unique<FakeLibrary>();
        library = lib.get();
        auto v1 = std::make_unique<VersionedPlugin>("v1");
        // Travels as plugin state: after a successful reload the v2 build is expected to hold this
        // 5.
        v1->counter = 5;
        // The context refers to the engine's own registries, so v1's types are in place before the
        // library takes the plugin over.
        RegistrationContext registration{engine.serialization_context, engine.widget_constructors,
                                         engine.dyn_type_constructors, engine.resource_manager};
        (void)v1->register_(registration);
        library->plugin = std::move(v1);
        // The lambda keeps `this`, so the fixture must stay at its address. It looks up
        // `configure_next` at reload time, which lets a test set that hook after construction.
        library->next_build = [this] { return next(); };
        engine.plugins.push_back(PluginContainer{PluginContainer::Dynamic{std::move(lib)}});

        // A plugin node between the root and a child, and an engine node
        // with plugin, engine and plugin scripts.
        const Handle before = add("before", {});
        PluginNode node;
        node.value = 42;
        auto own_script = std::make_unique<PluginScript>();
        own_script->hits = 3;
        node.base = BaseBuilder().with_name("plugin node").with_script(Script(std::move(own_script))).build_base();
        plugin_node = graph().add_node(Node::make(std::move(node)));
        add("child", {}, plugin_node);
        (void)before;
        mixed = add("mixed", {});
        Base& base = graph()[mixed].base_mut();
        // Push order gives the records indices 0 to 2. A reload empties 0 and 2 and must leave the
        // engine script at 1 alone.
        base.push_script_record(ScriptRecord(Script(std::make_unique<PluginScript>())));
        base.push_script_record(ScriptRecord(Script(std::make_unique<script_test::JournalScript>(script("engine")))));
        auto third = std::make_unique<PluginScript>();
        third->hits = 9;
        base.push_script_record(ScriptRecord(Script(std::move(third))));

        engine.resource_manager->add_loader(std::make_shared<PrefabLoader>());
        prefab = engine.resource_manager->request<Model>("door.prefab");
        // `content()` reads the model without checking its load state, so the load has to be
        // finished here.
        EXPECT_EQ(prefab.wait(), LoadStateKind::Ok);
    }

    std::function<void(NextPlugin&)> configure_next;
    // `configure_next` runs last, on a build the engine has not seen yet, so its switches are set
    // before registration or state reading begins.
    std::unique_ptr<Plugin> next() {
        auto p = std::make_unique<NextPlugin>("v2");
        p->journal = &journal;
        if (configure_next) configure_next(*p);
        return p;
    }

    std::expected<void, std::string> reload(std::size_t index = 1) {
        return engine.reload_plugin(index, 0.01f, LoopController::headless(running), lag);
    }
    // The cast holds for both builds: v1 is a `VersionedPlugin` and `NextPlugin` derives from it.
    const VersionedPlugin& current() { return static_cast<const VersionedPlugin&>(library->loaded_plugin()); }

    // The plugin content of the scene and the prefab, as text.
    std::string content() {
        std::string out;
        // A node that has been taken out adds no text, so a snapshot made during the exchange
        // starts with the scripts of `mixed`.
        if (const Node* n = graph().try_get(plugin_node)) {
            const auto* p = static_cast<const PluginNode*>((*n)->query_component_ref(typeid(PluginNode)));
            out += fmt::format("node {} under {} at {};", p ? p->value : -1, to_string(n->base().parent()),
                               position_of(plugin_node));
            const auto& s = n->base().scripts();
            out += fmt::format("its script {};", s.size() == 1 && s[0].script ? static_cast<const PluginScript&>(*s[0].script->instance).hits : -1);
        }
        // `mixed` is an engine node and stays valid throughout. An emptied record prints "empty;"
        // and is not skipped, so the snapshot also shows that script indices did not shift.
        for (const ScriptRecord& r : graph()[mixed].base().scripts())
            out += r.script ? r.script->instance->debug_text() + ";" : std::string("empty;");
        // `prefab_scene` refers into the locked data, so `header` has to live until the nodes are
        // counted.
        auto header = prefab.untyped().lock();
        const Scene& prefab_scene = header->data_as<Model>()->scene();
        out += fmt::format("prefab nodes {}", prefab_scene.graph.pool().alive_count());
        return out;
    }
    // The node must be alive and have a parent. If the parent did not list it, the result would be
    // the number of siblings.
    std::size_t position_of(Handle h) {
        const auto& siblings = graph()[graph()[h].base().parent()].base().children();
        return std::size_t(std::find(siblings.begin(), siblings.end(), h) - siblings.begin());
    }
};

// Follows from the fixture: value 42 and 3 hits were set there, 0:1 is the root, and the two
// prefab nodes are its root and its plugin node.
constexpr const char* kWhole =
    "node 42 under 0:1 at 1;its script 3;PluginScript;JournalScript(engine);PluginScript;prefab nodes 2";

TEST(PluginReload, GuardsRefuseStaticAndUnloadedPlugins) {
    ReloadFixture f;
    EXPECT_EQ(f.reload(0).error(), "Plugin 0 is static and cannot be reloaded!");
    // Moves out the plugin but keeps the library, so `plugin_loaded()` turns false. The empty call
    // list then shows that the guard acts before `before_reload`.
    auto loaded = std::move(f.library->plugin);
    EXPECT_EQ(f.reload(1).error(), "Cannot reload unloaded plugin 1!");
    EXPECT_TRUE(f.library->calls.empty());
}

TEST(PluginReload, NodesScriptsAndStateComeBackUnderTheNewCode) {
    ReloadFixture f;
    ASSERT_EQ(f.content(), kWhole);
    int redraws = 0;
    // The scene render passes belong to the renderer, so the graphics context has to be
    // initialized before there is a list to fill.
    f.engine.graphics_context.state = InitializedGraphicsContext{
        {}, Renderer::new_(test::RecordingBackend::make(), PhysicalSize{64, 64}, *f.engine.resource_manager).value(), std::make_unique<core_test::FakeWindow>(&redraws)};
    auto& passes = f.engine.graphics_context.initialized()->renderer->scene_render_passes;
    // The first pass names the type of the loaded plugin and must go; the second names an
    // unrelated type and must stay.
    passes = {std::make_shared<RenderPassOf>(TypeIdentity::of<VersionedPlugin>()),
              std::make_shared<RenderPassOf>(TypeIdentity::of<FakeLibrary>())};
    std::string during;
    // Called from inside `reload`, between the removal of the old content and the making of the
    // new build.
    f.library->during_exchange = [&] {
        during = f.content();
        EXPECT_FALSE(f.engine.serialization_context->node_constructors.assembly_of(PluginNode::type_uuid()));
    };
    // A failing `register_` does not stop the reload: the error is queued under the method
    // "register" and `on_loaded` still runs.
    f.configure_next = [](NextPlugin& p) { p.fail_register = true; };
    log::Capture capture;
    ASSERT_TRUE(f.reload()) << "reload failed";

    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0]->creator_type_id(), TypeIdentity::of<FakeLibrary>());
    // The plugin node's text is missing, both plugin scripts have left empty records, and the
    // prefab has dropped from 2 nodes to its root.
    EXPECT_EQ(during, "empty;JournalScript(engine);empty;prefab nodes 1");
    EXPECT_EQ(f.current().version, "v2");
    EXPECT_EQ(f.current().counter, 5);
    EXPECT_EQ(f.content(), kWhole);
    EXPECT_EQ(f.journal, (Strings{"register", "on_loaded"}));
    ASSERT_EQ(f.engine.plugin_error_queue.size(), 1u);
    EXPECT_EQ(std::get<GameErrorSource::Plugin>(f.engine.plugin_error_queue[0].source.value).method, "register");
    // The node's instance id leads to it again.
    const auto& id = f.graph()[f.plugin_node].base().instance_id();
    EXPECT_EQ(f.graph().instance_id_map().at(id), f.plugin_node);

    // Keeps the messages with these four prefixes, so other log output does not affect the
    // comparison.
    Strings lines;
    for (const auto& r : capture.records())
        if (r.message.starts_with("Plugin") || r.message.starts_with("Deserializing") ||
            r.message.starts_with("Node") || r.message.starts_with("Script"))
            lines.push_back(r.message);
    const std::string prefab_uuid = f.prefab.untyped().resource_uuid().to_string();
    // The order matters: prefab content, then nodes, then scripts. Node 1:1 is the prefab's and
    // 2:1 the scene's. The plugin node's own script has no line because it returns as part of its
    // node; the script lines concern records 0 and 2 of `mixed`.
    EXPECT_EQ(lines, (Strings{"Plugin 1 was serialized successfully!", "Deserializing " + prefab_uuid + " prefab content...",
                              "Node 1:1 was successfully deserialized.", "Node 2:1 was successfully deserialized.",
                              "Script 0 of node 4:1 was successfully deserialized.",
                              "Script 2 of node 4:1 was successfully deserialized.", "Plugin 1 was successfully reloaded!"}));
}

TEST(PluginReload, AFailureAtAnyStepLeavesTheScenesWhole) {
    struct Case {
        const char* what;
        std::function<void(ReloadFixture&)> arrange;
        std::string error;
        // Tells how far the reload got: v1 if it stopped before the exchange, v2 if the new build
        // was already in place.
        const char* version;
        // Whether `PluginNode` has a constructor afterwards. Both cases expect it, since the
        // scenes are whole again.
        bool registered_after;
    };
    const std::vector<Case> cases = {
        {"library does not load", [](ReloadFixture& f) { f.library->broken = true; }, "the library is broken", "v1", true},
        {"new code refuses the state", [](ReloadFixture& f) { f.configure_next = [](NextPlugin& p) { p.refuse_state = true; }; },
         "state refused", "v2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture per case, because a reload changes the library, the journal and the
        // registries.
        ReloadFixture f;
        c.arrange(f);
        auto result = f.reload();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(f.current().version, c.version);
        EXPECT_EQ(f.content(), kWhole);
        EXPECT_EQ(f.engine.serialization_context->node_constructors.assembly_of(PluginNode::type_uuid()).has_value(),
                  c.registered_after);
        // A failed reload must not reach the final hook. With a broken library the journal is
        // empty, as no `NextPlugin` was made.
        EXPECT_TRUE(std::find(f.journal.begin(), f.journal.end(), "on_loaded") == f.journal.end());
    }
}

TEST(PluginReload, ANodeTheNewCodeCannotMakeFreesItsSlot) {
    ReloadFixture f;
    f.configure_next = [](NextPlugin& p) { p.register_nodes = false; };
    auto result = f.reload();
    ASSERT_FALSE(result);
    EXPECT_FALSE(f.graph().is_valid_handle(f.plugin_node));
    // The slot must not stay reserved for the lost node: the pool offers the same index to the
    // next node added.
    EXPECT_EQ(f.graph().pool().next_free_handle().index, f.plugin_node.index);
    // The scripts' records remain on the engine node even though the reload failed.
    EXPECT_EQ(f.graph()[f.mixed].base().scripts().size(), 3u);
    // Its child is not left naming a gone parent.
    for (auto&& [h, node] : f.graph().pool().pairs())
        if (node.base().name().view() == "child") {
            // The child was added under the plugin node, so losing that node must move it up to
            // the root.
            EXPECT_EQ(node.base().parent(), f.graph().root());
        }
}

}  // namespace hot_reload_test
}  // namespace quarn
