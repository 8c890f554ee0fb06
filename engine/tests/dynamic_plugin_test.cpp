/*
 * Drives a plugin library through load, registration, three updates and a replacement of its file
 * on disk, and checks that what it built outlives the swap. The plugin's registered constructors
 * supply a node and a script in a live scene and, through a custom loader, a node inside a model
 * resource. Registration has to come before any of these are made, and a fake clock decides when
 * the replaced file counts as due for reload. The engine then reloads the plugin, and the handles
 * taken beforehand are used to look for the same objects.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/core/dynamic_plugin.hpp"
#include "engine/resource/model.hpp"
#include "engine/tests/core_test_support.hpp"
#include "engine/tests/reload_plugin_types.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace dynamic_plugin_test {

using namespace std::chrono_literals;
using reload_plugin_types::PluginNode;
using reload_plugin_types::PluginScript;

// Model files with one node of the plugin's type, made by its registered
// constructor (so by the library's code).
class LibraryPrefabLoader final : public ResourceFormatLoader {
public:
    explicit LibraryPrefabLoader(std::shared_ptr<SerializationContext> context) : context_(std::move(context)) {}
    std::vector<std::string_view> extensions() const override { return {"prefab"}; }
    Uuid data_type_uuid() const override { return Model::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext&) const override {
        Scene scene = Scene::create();
        // The result is dereferenced unchecked, so the plugin must have registered its
        // constructors in this context before a model is requested.
        scene.graph.add_node(*context_->node_constructors.try_create_default(PluginNode::type_uuid()));
        return std::make_unique<Model>(NodeMappingMode::UseHandles, std::move(scene));
    }

private:
    std::shared_ptr<SerializationContext> context_;
};

TEST(DynamicPluginReload, ARebuiltLibraryIsReloadedWithItsStateNodesAndScripts) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("dynamic-plugin-test-{}", getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto library = folder / "plugin.so";
    std::filesystem::copy_file("reload_test_plugin_v1.so", library);

    core_test::FakeClock clock;
    Executor executor = core_test::make_executor(clock);
    Engine& engine = *executor.engine;
    auto loaded = DynamicPlugin::load(library, clock);
    ASSERT_TRUE(loaded) << loaded.error();
    DynamicPlugin& dynamic = **loaded;
    EXPECT_TRUE(std::filesystem::is_empty(dynamic.copy_folder()));
    RegistrationContext registration{engine.serialization_context, engine.widget_constructors,
                                     engine.dyn_type_constructors, engine.resource_manager};
    ASSERT_TRUE(dynamic.loaded_plugin_mut().register_(registration));
    // Only the owning pointer moves here; the plugin object stays where it is, so the reference
    // taken above remains usable for the rest of the test.
    engine.plugins.push_back(PluginContainer{PluginContainer::Dynamic{std::move(*loaded)}});

    bool running = true;
    float lag = 0.0f;
    {
        PluginContext context = engine.plugin_context(LoopController::headless(running), 0.01f, lag);
        // Three updates put the counter at 3, the value the second library must report after the
        // reload.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(dynamic.loaded_plugin_mut().update(context));
    }
    Scene scene = Scene::create();
    Node node = *engine.serialization_context->node_constructors.try_create_default(PluginNode::type_uuid());
    node.base_mut().push_script_record(
        ScriptRecord(Script(engine.serialization_context->script_constructors.try_create(PluginScript::type_uuid()))));
    const PoolHandle<Node> node_handle = scene.graph.add_node(std::move(node));
    const auto scene_handle = engine.scenes.add(std::move(scene));
    engine.resource_manager->add_loader(std::make_shared<LibraryPrefabLoader>(engine.serialization_context));
    const ModelResource prefab = engine.resource_manager->request<Model>("door.prefab");
    ASSERT_EQ(prefab.wait(), LoadStateKind::Ok);

    EXPECT_FALSE(dynamic.reload_due());
    const auto written = std::filesystem::last_write_time(library);
    std::filesystem::copy_file("reload_test_plugin_v2.so", library, std::filesystem::copy_options::overwrite_existing);
    // Set explicitly because a copy made within the file system's time resolution could carry the
    // old timestamp and go unnoticed.
    std::filesystem::last_write_time(library, written + 1s);
    EXPECT_FALSE(dynamic.reload_due());
    // 499 ms after the change is still too early; the next millisecond completes the 500 ms wait.
    clock.advance(499ms);
    EXPECT_FALSE(dynamic.reload_due());
    clock.advance(1ms);
    ASSERT_TRUE(dynamic.reload_due());

    log::Capture capture;
    const auto reloaded = engine.reload_plugin(0, 0.01f, LoopController::headless(running), lag);
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_EQ(capture.count("test plugin v2 has counter 3"), 1u);
    EXPECT_FALSE(dynamic.reload_due());
    EXPECT_TRUE(std::filesystem::is_empty(dynamic.copy_folder()));

    Graph& graph = engine.scenes[scene_handle].graph;
    ASSERT_TRUE(graph.is_valid_handle(node_handle));
    EXPECT_EQ(graph[node_handle]->id(), PluginNode::type_uuid());
    ASSERT_EQ(graph[node_handle].base().scripts().size(), 1u);
    EXPECT_TRUE(graph[node_handle].base().scripts()[0].script.has_value());
    {
        auto header = prefab.untyped().lock();
        // One of the two is the loader's node; the other comes with Scene::create.
        EXPECT_EQ(header->data_as<Model>()->scene().graph.pool().alive_count(), 2u);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace dynamic_plugin_test
}  // namespace quarn
