/*
 * Loads models from disk, both native scene files and FBX, mostly through a ResourceHub as the
 * engine does and in places by calling load_model directly. Each test owns a temporary folder,
 * writes its files there and then opens a hub over it; native files also need the hub's registry
 * loaded first. Log lines are captured during loading because they show how many resources a scene
 * waited for and which warnings appeared. The FBX tests put a small fake import behind the loader,
 * so they cover the steps around the import and not real FBX geometry.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/core/resource_loaders.hpp"
#include "engine/resource/fbx/import.hpp"
#include "engine/resource/model_loader.hpp"
#include "engine/resource/scene_loader.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/tests/scene_format_test_support.hpp"
#include "engine/tests/graph_test_support.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/resource/import_options.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/util/dynamic_user_data.hpp"

namespace quarn {
namespace model_loader_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Handle = PoolHandle<Node>;

using graph_test::add_pivot;

// Returns the first match in pool order, which need not be tree order, so the answer is only
// definite for names that occur once. Gives none when no node has the name.
Handle find_named(const Graph& g, std::string_view name) {
    for (const auto& [h, node] : g.pool().pairs())
        if (node.base().name_owned() == name) return h;
    return Handle::none();
}

std::vector<std::string> child_names(const Graph& g, Handle parent) {
    std::vector<std::string> names;
    for (Handle child : g[parent].base().children()) names.push_back(g[child].base().name_owned());
    return names;
}

// A fresh data folder per test, removed afterwards.
class DataFolder {
public:
    DataFolder() {
        static std::atomic<int> counter{0};
        // The process id keeps test processes running at the same time apart, and the counter does
        // the same for folders within one process.
        path_ = fs::temp_directory_path() / fmt::format("model_loader_{}_{}", ::getpid(), counter.fetch_add(1));
        fs::create_directories(path_);
    }
    ~DataFolder() { fs::remove_all(path_); }

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }
    void write(std::string_view name, std::string_view bytes) const {
        // A failed ASSERT only leaves this function: the failure is recorded, but the calling test
        // carries on.
        ASSERT_TRUE(write_file_atomic(path_ / name, bytes)) << name;
    }

private:
    fs::path path_;
};

// A hub over the folder with every engine loader; `workers` threads.
std::shared_ptr<ResourceHub> hub_over(const DataFolder& data, std::size_t workers) {
    // The registry is given its location but is not loaded here. Tests that load native files call
    // update_or_load_registry themselves, and the format test depends on that step being left out.
    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(workers, "model-loader-test").value(),
                                             ResourceRegistryLocation{data / "resources.registry", data.path()});
    initialize_resource_manager_loaders(*hub, scene_format_test::context_with_scripts(), nullptr,
                                        std::make_shared<DynTypeConstructorRegistry>());
    return hub;
}

ModelResource load_through(ResourceHub& hub, const fs::path& path) {
    ModelResource model = hub.request<Model>(path);
    // The time limit turns a load that waits for itself forever into a test failure instead of a
    // hang. The model is returned even then, so callers still check its state.
    const std::optional<LoadStateKind> state = model.wait_for(30s);
    EXPECT_TRUE(state && *state != LoadStateKind::Pending) << path << " did not finish loading";
    return model;
}

// Models whose scenes hold each other keep each other alive: let go.
void let_go(const ModelResource& model) {
    // A node made by instantiate refers to its model through its resource. When scene a holds an
    // instance of b and b one of a, those references form a ring; clearing them on the nodes
    // breaks it.
    if (auto data = model.data())
        for (auto&& [h, node] : data->scene_mut().graph.pool_mut().pairs()) node.base_mut().set_resource(std::nullopt);
}

std::string file_text(const fs::path& path) { return FsResourceIo().load_file(path).value(); }

TEST(ModelLoaderError, DisplayAndDebugTexts) {
    struct Case {
        ModelLoadError error;
        ModelLoadError::Kind kind;
        std::string text;
        std::string debug;
    };
    const Case cases[] = {
        {ModelLoadError::visit(FieldVisitError::custom("bad tree")), ModelLoadError::Kind::Visit,
         "An error occurred while reading a data source: bad tree", "Visit(Custom(\"bad tree\"))"},
        {ModelLoadError::not_supported("Unsupported model resource format: obj"), ModelLoadError::Kind::NotSupported,
         "Model format is not supported: Unsupported model resource format: obj",
         "NotSupported(\"Unsupported model resource format: obj\")"},
        {ModelLoadError::fbx(FbxError::unsupported_version(7099)), ModelLoadError::Kind::Fbx,
         "FBX: Version is not supported: 7099", "Fbx(UnsupportedVersion(7099))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.debug_text(), c.debug);
        // The hub keeps the same texts as the resource's error.
        const LoadError wrapped = LoadError::wrap(ModelResourceLoadError(c.error));
        EXPECT_EQ(wrapped.text(), c.text);
        EXPECT_EQ(wrapped.debug_text(), c.debug);
    }
}

TEST(ModelLoaderFormat, ExtensionAloneChoosesTheFormat) {
    DataFolder data;
    data.write("level.RGS", "whatever it holds");
    // A hub whose registry is not loaded: native files fail before reading.
    auto hub = hub_over(data, 1);
    FsResourceIo io;
    const ModelLoadServices services{nullptr, nullptr, hub, nullptr};

    struct Case {
        const char* file;
        ModelLoadError::Kind kind;
        std::string text;
    };
    const std::string registry_text = "An error occurred while reading a data source: Unable to load a scene from " +
                                      (data / "level.RGS").string() +
                                      " path, because the resource registry isn't loaded!";
    // Only level.RGS exists on disk, so the kinds of the other errors show that the choice rests
    // on the name. The extension is lower-cased before it is reported: crate.Obj gives obj. For
    // model, .fbx and .. the filesystem library sees no extension, which leaves nothing after the
    // last colon.
    const Case cases[] = {
        {"level.RGS", ModelLoadError::Kind::Visit, registry_text},
        {"Knife.FBX", ModelLoadError::Kind::Fbx, ""},
        {"model", ModelLoadError::Kind::NotSupported,
         "Model format is not supported: Unsupported model resource format: "},
        {".fbx", ModelLoadError::Kind::NotSupported,
         "Model format is not supported: Unsupported model resource format: "},
        {"..", ModelLoadError::Kind::NotSupported,
         "Model format is not supported: Unsupported model resource format: "},
        {"crate.Obj", ModelLoadError::Kind::NotSupported,
         "Model format is not supported: Unsupported model resource format: obj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto model = load_model(data / c.file, io, services, ModelImportOptions{});
        ASSERT_FALSE(model);
        EXPECT_EQ(model.error().kind(), c.kind);
        if (!c.text.empty()) {
            EXPECT_EQ(model.error().text(), c.text);
        }
    }
}

TEST(ModelLoaderFormat, LoaderAnswersForModelFiles) {
    DataFolder data;
    auto hub = hub_over(data, 1);
    auto loader = hub->find_loader("FBX");
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->loader_type(), std::type_index(typeid(ModelLoader)));
    // The same loader object answers for both formats, whatever the case of the extension asked
    // for.
    EXPECT_EQ(hub->find_loader("Rgs"), loader);
    EXPECT_EQ(loader->extensions(), (std::vector<std::string_view>{"rgs", "fbx"}));
    EXPECT_TRUE(loader->is_native_extension("RGS"));
    EXPECT_FALSE(loader->is_native_extension("fbx"));
    EXPECT_EQ(loader->data_type_uuid(), Model::static_type_uuid());

    auto defaults = loader->default_import_options();
    // The options come back behind a base type. The cast gives null if the loader returned options
    // of some other kind, and the next line catches that.
    auto* options = dynamic_cast<ImportOptionsOf<ModelImportOptions>*>(defaults.get());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->value.material_search_options.kind, MaterialSearchOptions::Kind::RecursiveUp);

    EXPECT_EQ(loader->try_load_import_settings(data / "box.fbx", *hub->io()), nullptr);
    // The side file's name is the model's full name plus .options. No box.fbx is ever written, so
    // settings are read without needing the model itself.
    data.write("box.fbx.options", "(material_search_options: UsePathDirectly)");
    auto read = loader->try_load_import_settings(data / "box.fbx", *hub->io());
    auto* read_options = dynamic_cast<ImportOptionsOf<ModelImportOptions>*>(read.get());
    ASSERT_NE(read_options, nullptr);
    EXPECT_EQ(read_options->value.material_search_options.kind, MaterialSearchOptions::Kind::UsePathDirectly);
}

// ---- native scene files

// A level: a door with a hinge below it (moved), a script on the door, and
// a freed slot between them.
Scene door_level() {
    Scene scene = Scene::create();
    Graph& g = scene.graph;
    const Handle door = add_pivot(g, "Door", g.root(), glm::vec3(1.0f, 2.0f, 3.0f),
                                  Script{std::make_unique<scene_format_test::CounterScript>(7), true, true});
    const Handle gone = add_pivot(g, "Gone", g.root());
    add_pivot(g, "Hinge", door, glm::vec3(0.0f, 0.5f, 0.0f));
    // Removed only after Hinge was added. Done earlier, Hinge could take the freed slot, and there
    // would be no gap for saving and loading to preserve.
    g.remove_node(gone);
    return scene;
}

TEST(ModelLoaderNative, SavedModelLoadsBackAsTheSameScene) {
    DataFolder data;
    // Saved with UseNames on purpose: the loaded model reports UseHandles, which shows that the
    // mapping does not come from the file.
    Model saved(NodeMappingMode::UseNames, door_level());
    ASSERT_TRUE(saved.save(data / "level.rgs"));
    const std::string text = file_text(data / "level.rgs");
    ASSERT_TRUE(FieldVisitor::load_text_from_memory(text)) << "the file is in the text form";

    auto hub = hub_over(data, 2);
    // Needed before any native file is requested; without a loaded registry such a load fails, as
    // the format test shows.
    hub->update_or_load_registry();
    log::Capture capture;
    ModelResource model = load_through(*hub, data / "level.rgs");
    ASSERT_TRUE(model.is_ok()) << model.load_error()->text();
    auto loaded = model.data();
    // The mapping is not stored: native files are matched by handles.
    EXPECT_EQ(loaded->mapping(), NodeMappingMode::UseHandles);

    const Graph& g = loaded->scene().graph;
    const Handle door = find_named(g, "Door");
    ASSERT_TRUE(door.is_some());
    // Equal handles, not just equal names, show that nodes return to the slots and generations
    // they were saved with, in spite of the gap.
    EXPECT_EQ(door, find_named(saved.scene().graph, "Door"));
    EXPECT_EQ(child_names(g, door), std::vector<std::string>{"Hinge"});
    // Resolved: the global transforms are current.
    EXPECT_EQ(glm::vec3(g[find_named(g, "Hinge")].base().global_transform()[3]), glm::vec3(1.0f, 2.5f, 3.0f));

    // Written again, the loaded scene gives the same file.
    ASSERT_TRUE(loaded->save(data / "again.rgs"));
    EXPECT_EQ(file_text(data / "again.rgs"), text);

    // The six resources are the faces of the built-in sky box.
    for (const char* line : {"SceneLoader::finish() - Collecting resources used by the scene...",
                             "SceneLoader::finish() - 6 resources collected. Waiting them to load...",
                             "SceneLoader::finish() - All 6 resources have finished loading.", "Resolve succeeded!"})
        EXPECT_EQ(capture.count(line), 1u) << line;
}

TEST(ModelLoaderNative, UnreadableFilesFailWithTheReadError) {
    DataFolder data;
    data.write("garbage.rgs", "not a field tree");
    {
        // A node type that no constructor knows.
        FieldVisitor w;
        Scene scene = door_level();
        ASSERT_TRUE(scene.visit(w));
        // Saved as text so that the type UUID can be swapped by a plain string replacement.
        std::string text = *w.save_text_to_string();
        const std::string pivot = Pivot::type_uuid().to_string();
        // The replacement is as long as the UUID it overwrites, so the rest of the text keeps its
        // layout. Replacing every occurrence leaves no pivot with a type the reader knows.
        for (auto at = text.find(pivot); at != std::string::npos; at = text.find(pivot, at))
            text.replace(at, pivot.size(), "00000000-0000-4000-8000-000000000001");
        data.write("alien.rgs", text);
    }
    auto hub = hub_over(data, 1);
    hub->update_or_load_registry();

    struct Case {
        const char* file;
        std::string text;  // the display text starts with it
    };
    const Case cases[] = {
        {"missing.rgs", "An error occurred while reading a data source: "},
        {"garbage.rgs", "An error occurred while reading a data source: "},
        {"alien.rgs",
         "An error occurred while reading a data source: Unknown node type uuid 00000000-0000-4000-8000-000000000001!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ModelResource model = load_through(*hub, data / c.file);
        ASSERT_TRUE(model.is_failed());
        const LoadError error = *model.load_error();
        // Only the start is compared, since what follows the common prefix depends on the reason
        // for the failure.
        EXPECT_EQ(error.text().substr(0, c.text.size()), c.text) << error.text();
        // The hub stores a general LoadError; the model error wrapped inside it can still be
        // recovered with its kind.
        ASSERT_NE(error.as<ModelResourceLoadError>(), nullptr);
        EXPECT_EQ(error.as<ModelResourceLoadError>()->error().kind(), ModelLoadError::Kind::Visit);
    }
}

// The stored sound settings of a level never decide whether it loads: a
// damaged sound region leaves the default settings (nothing half-read) and
// every other part of the file is still read.
TEST(ModelLoaderNative, UnreadableSoundSettingsKeepTheirDefaultsAndTheLevelLoads) {
    DataFolder data;
    Scene level = door_level();
    // Physics is stored after the sound region, so getting this gravity back shows that reading
    // went on past the damaged part.
    level.graph.physics().gravity.set(glm::vec3(0.0f, -3.0f, 0.0f));
    {
        auto state = level.graph.scene_sound_context().native().state();
        // Both values differ from the defaults, InverseDistance and not paused, so stored settings
        // and default ones can be told apart below.
        state->distance_model = quarn_sound::DistanceModel::LinearDistance;
        state->paused = true;
    }
    ASSERT_TRUE(Model(NodeMappingMode::UseHandles, std::move(level)).save(data / "intact.rgs"));
    const std::string text = file_text(data / "intact.rgs");
    const std::size_t sound = text.find("SoundContext");
    const std::size_t physics = text.find("PhysicsWorld", sound);
    ASSERT_NE(sound, std::string::npos);
    ASSERT_NE(physics, std::string::npos);
    // Renames the first key `key` inside the sound region, so the reader
    // misses it there.
    auto without = [&](std::string_view key) {
        // Starts from the intact text on each call, so every damaged file lacks exactly one key.
        std::string damaged = text;
        const std::size_t at = damaged.find(key, sound);
        // A key that is not found gives npos, the largest size value, so this check fails for a
        // missing key as well as for one beyond the region.
        EXPECT_LT(at, physics) << key << " lies outside the sound region:\n" << text.substr(sound, physics - sound);
        // Overwrites the key with the same number of X characters, so nothing after it moves.
        damaged.replace(at, key.size(), std::string(key.size(), 'X'));
        return damaged;
    };
    data.write("no_listener.rgs", without("Listener"));
    data.write("no_distance_model.rgs", without("DistanceModel"));

    auto hub = hub_over(data, 1);
    hub->update_or_load_registry();
    struct Case {
        const char* file;
        bool settings_read;
    };
    const Case cases[] = {{"intact.rgs", true}, {"no_listener.rgs", false}, {"no_distance_model.rgs", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        log::Capture capture;
        ModelResource model = load_through(*hub, data / c.file);
        ASSERT_TRUE(model.is_ok()) << model.load_error()->text();
        auto loaded = model.data();
        const Graph& g = loaded->scene().graph;
        EXPECT_EQ(child_names(g, find_named(g, "Door")), std::vector<std::string>{"Hinge"});
        EXPECT_EQ(g.physics().gravity.get(), glm::vec3(0.0f, -3.0f, 0.0f));
        auto state = loaded->scene_mut().graph.scene_sound_context().native().state();
        EXPECT_EQ(state->distance_model, c.settings_read ? quarn_sound::DistanceModel::LinearDistance
                                                         : quarn_sound::DistanceModel::InverseDistance);
        // Paused is read before the distance model: a damaged state is not
        // kept in part.
        EXPECT_EQ(state->paused, c.settings_read);
        EXPECT_EQ(capture.count("The scene's stored sound settings cannot be read; they keep their defaults."),
                  c.settings_read ? 0u : 1u);
    }
}

// Models written to the folder with the first hub, then loaded with a fresh
// hub that shares only the folder and its registry file.
class ModelLoaderNativeWaits : public ::testing::Test {
protected:
    // Takes the scene by value because the Model takes it over; callers hand theirs in with
    // std::move.
    void save(std::string_view name, Scene scene) {
        Model model(NodeMappingMode::UseHandles, std::move(scene));
        ASSERT_TRUE(model.save(data / name)) << name;
    }
    // A scene with one instance of each model.
    Scene with_instances(ResourceHub& hub, std::initializer_list<std::string_view> models) {
        Scene scene = Scene::create();
        for (std::string_view name : models) {
            ModelResource model = load_through(hub, data / name);
            // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot
            // be used in a function that returns a Scene.
            EXPECT_TRUE(model.is_ok()) << name;
            (void)instantiate(model, scene);
        }
        return scene;
    }
    // The registry gives every file in the folder its UUID.
    std::shared_ptr<ResourceHub> scanned_hub(std::size_t workers) {
        // The scan covers the files present at this moment. Tests therefore write their files
        // first and make a new hub after adding one that other scenes are to use.
        auto hub = hub_over(data, workers);
        hub->update_or_load_registry();
        return hub;
    }

    DataFolder data;
};

TEST_F(ModelLoaderNativeWaits, SceneWaitsForEveryResourceItUsesOnSmallPools) {
    {
        Scene knob = Scene::create();
        add_pivot(knob.graph, "Knob", knob.graph.root());
        save("knob.rgs", std::move(knob));
        Scene bell = Scene::create();
        add_pivot(bell.graph, "Bell", bell.graph.root());
        save("bell.rgs", std::move(bell));
        auto hub = scanned_hub(2);
        // The door holds an instance of the knob: waits nest.
        save("door.rgs", with_instances(*hub, {"knob.rgs"}));
        // A second scan, because door.rgs was written after the first one and needs its UUID
        // before the level can refer to it.
        hub = scanned_hub(2);
        Scene level = with_instances(*hub, {"door.rgs", "bell.rgs", "knob.rgs"});
        // A wall whose surface data no file provides.
        const Handle wall =
            MeshBuilder(BaseBuilder().with_name("Wall"))
                .with_surfaces({Surface(SurfaceResource(UntypedResourceHandle::new_unloaded(
                                            Uuid::new_v4(), ResourceKind::external(), SurfaceData::static_type_uuid())),
                                        MaterialResource())})
                .build(level.graph);
        (void)wall;
        save("level.rgs", std::move(level));
    }

    // With one worker, the thread waiting for a scene's resources is also the only one in the pool
    // that can load them. A wait that simply blocked it would run into the time limit, and the
    // door, which itself waits for the knob, adds a second level.
    for (std::size_t workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        auto hub = scanned_hub(workers);
        log::Capture capture;
        ModelResource level = load_through(*hub, data / "level.rgs");
        ASSERT_TRUE(level.is_ok()) << level.load_error()->text();
        // Six sky box faces, the three models and the wall's surface data make 10. The knob counts
        // once here although it appears in the level twice; the wall's empty material adds
        // nothing.
        EXPECT_EQ(capture.count("SceneLoader::finish() - 10 resources collected. Waiting them to load..."), 1u);
        EXPECT_EQ(capture.count("SceneLoader::finish() - All 10 resources have finished loading."), 1u);
        // The single error comes from the surface that no file provides. It is logged and counts
        // as finished, and the level still loads.
        EXPECT_EQ(capture.count("Scene resource loading error: "), 1u);

        // Every model was loaded by the time the level was, so each instance
        // was linked to it.
        const Graph& g = level.data()->scene().graph;
        for (const char* name : {"door.rgs", "bell.rgs", "knob.rgs"}) {
            ModelResource model = hub->request<Model>(data / name);
            EXPECT_TRUE(model.is_ok()) << name;
        }
        // Each saved scene kept the default name of its root, so the three instances share the
        // name SceneRoot and the wall follows as the node added last.
        EXPECT_EQ(child_names(g, g.root()),
                  (std::vector<std::string>{"SceneRoot", "SceneRoot", "SceneRoot", "Wall"}));
        EXPECT_TRUE(find_named(g, "Bell").is_some());
        int knobs = 0;
        for (const auto& [h, node] : g.pool().pairs()) knobs += node.base().name_owned() == "Knob";
        // One knob is the level's own instance, the other came in with the door.
        EXPECT_EQ(knobs, 2);
    }
}

TEST_F(ModelLoaderNativeWaits, SceneUsingItsOwnFileDoesNotWaitForItself) {
    save("loop.rgs", Scene::create());
    {
        auto hub = scanned_hub(1);
        // The file must already exist to be instanced, so an empty scene is saved first and then
        // overwritten by one that holds an instance of it.
        save("loop.rgs", with_instances(*hub, {"loop.rgs"}));
    }
    auto hub = scanned_hub(1);
    log::Capture capture;
    ModelResource loop = load_through(*hub, data / "loop.rgs");
    ASSERT_TRUE(loop.is_ok()) << loop.load_error()->text();
    // Just the sky box faces: the scene's reference to its own file is left out of the wait, which
    // could otherwise not end before the load itself did.
    EXPECT_EQ(capture.count("SceneLoader::finish() - 6 resources collected. Waiting them to load..."), 1u);
    let_go(loop);
}

TEST_F(ModelLoaderNativeWaits, ScenesUsingEachOtherBothLoad) {
    save("a.rgs", Scene::create());
    save("b.rgs", Scene::create());
    {
        auto hub = scanned_hub(1);
        // Both files exist as empty scenes by now. Both new scenes are built before either file is
        // overwritten, so each holds an instance of the other's empty form.
        Scene a = with_instances(*hub, {"b.rgs"});
        Scene b = with_instances(*hub, {"a.rgs"});
        save("a.rgs", std::move(a));
        save("b.rgs", std::move(b));
    }
    for (std::size_t workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        auto hub = scanned_hub(workers);
        log::Capture capture;
        ModelResource a = load_through(*hub, data / "a.rgs");
        ModelResource b = load_through(*hub, data / "b.rgs");
        EXPECT_TRUE(a.is_ok());
        EXPECT_TRUE(b.is_ok());
        // The ring is reported once for the pair, not once for each of the two scenes.
        EXPECT_EQ(capture.count(" use each other; "), 1u);
        let_go(a);
        let_go(b);
    }
}

// ---- FBX files

// Stands in for the FBX import: its "records" are a length byte and a name
// (0 ends the file); the typed scene is the list of "Model" names; the
// conversion adds one pivot per name under the root.
class FakeFbxImport final : public FbxImport {
public:
    struct Names final : FbxScene {
        std::vector<std::string> names;
    };

    // A record "Grip" is the byte 4 followed by four letters. A zero byte gives the none handle,
    // which marks the end, while a read that runs out of data passes its error up to the caller.
    std::expected<PoolHandle<FbxNode>, FbxError> read_binary_node(FbxCursor& cursor, FbxNodePool& nodes,
                                                                  std::int32_t) const override {
        auto length = cursor.read_u8();
        if (!length) return std::unexpected(length.error());
        if (*length == 0) return PoolHandle<FbxNode>::none();
        auto name = cursor.read_bytes(*length);
        if (!name) return std::unexpected(name.error());
        return nodes.spawn(FbxNode{std::string(name->begin(), name->end()), {}, {}, {}});
    }

    std::expected<std::unique_ptr<FbxScene>, FbxError> build_scene(const FbxDocument& document) const override {
        auto scene = std::make_unique<Names>();
        for (PoolHandle<FbxNode> h : document.nodes.borrow(document.root).children) {
            const FbxNode& node = document.nodes.borrow(h);
            // Text files give nodes called Model whose first attribute is the wanted name, and
            // binary records carry the name directly. So both Model: "Grip" and a record "Grip"
            // yield Grip, and a Model node without attributes yields nothing.
            if (node.name == "Model" && !node.attributes.empty()) scene->names.push_back(*node.attributes[0].as_text());
            else if (node.name != "Model") scene->names.push_back(node.name);
        }
        return scene;
    }

    std::expected<void, FbxError> convert(FbxScene& fbx, const std::shared_ptr<ResourceHub>&, Scene& scene,
                                          const fs::path&, const ModelImportOptions& options) const override {
        // Checked before anything is stored or added, so a conversion made to fail leaves the
        // scene and seen_options untouched.
        if (convert_error) return std::unexpected(*convert_error);
        seen_options = options;
        // The cast holds because the loader passes in the scene that build_scene of this same
        // class made.
        for (const std::string& name : static_cast<Names&>(fbx).names)
            add_pivot(scene.graph, name, scene.graph.root());
        return {};
    }

    std::optional<FbxError> convert_error;
    // Mutable because convert is const in the interface yet has to record the options it was
    // given.
    mutable std::optional<ModelImportOptions> seen_options;
};

std::string binary_fbx(std::int32_t version, std::vector<std::string> records) {
    std::string out(FBX_BINARY_SIGNATURE);
    // The explicit length of 5 keeps the zero bytes; built from the bare literal, the string would
    // end at the first one and be empty.
    out += std::string("\0\x1a\0\0\0", 5);
    // Writes the version with its lowest byte first: 7400 is 0x1CE8 and becomes E8 1C 00 00.
    for (int i = 0; i < 4; ++i) out += char((std::uint32_t(version) >> (8 * i)) & 0xff);
    // The size goes into one byte, so names must stay under 256 characters. An empty name writes a
    // lone zero byte, the end mark.
    for (const std::string& r : records) out += char(r.size()) + r;
    return out;
}

TEST(ModelLoaderFbx, ModelIsBuiltThroughTheImport) {
    DataFolder data;
    data.write("Knife_Lowpoly.FBX", "; a comment\nModel: \"Blade\", \"Mesh\" {\n}\nModel: \"Blade\"\nModel: \"Grip\"\n");
    data.write("Knife_Lowpoly.FBX.options", "(material_search_options: WorkingDirectory)");
    data.write("plain.fbx", "Model: \"Grip\"\n");
    auto import = std::make_shared<FakeFbxImport>();
    auto hub = hub_over(data, 1);
    // Differs both from the engine's default, RecursiveUp, and from the side file's
    // WorkingDirectory, so the recorded options reveal where they came from.
    const ModelImportOptions loader_defaults{MaterialSearchOptions::materials_directory("textures")};
    // Joins a hub that already has an engine loader for fbx; the checks on the import below only
    // hold if this later one is chosen.
    hub->add_loader(std::make_shared<ModelLoader>(nullptr, nullptr, loader_defaults, import));

    log::Capture capture;
    ModelResource knife = load_through(*hub, data / "Knife_Lowpoly.FBX");
    ASSERT_TRUE(knife.is_ok()) << knife.load_error()->text();
    {
        auto model = knife.data();
        EXPECT_EQ(model->mapping(), NodeMappingMode::UseNames);
        const Graph& g = model->scene().graph;
        EXPECT_EQ(g[g.root()].base().name_owned(), "Knife_Lowpoly.FBX");
        // Repeated names are kept as they are. The load only warns about them, since UseNames
        // matching cannot tell two nodes called Blade apart.
        EXPECT_EQ(child_names(g, g.root()), (std::vector<std::string>{"Blade", "Blade", "Grip"}));
    }
    ASSERT_TRUE(import->seen_options);
    EXPECT_EQ(import->seen_options->material_search_options.kind, MaterialSearchOptions::Kind::WorkingDirectory);

    const std::string shown = "\"" + (data / "Knife_Lowpoly.FBX").string() + "\"";
    EXPECT_EQ(capture.count("Trying to load " + shown), 1u);
    bool timed = false;
    for (const log::Record& r : capture.records()) {
        // rfind with position 0 matches only at the start of the message, so this skips every
        // record other than the timing one.
        if (r.message.rfind("FBX " + shown + " loaded in ", 0) != 0) continue;
        timed = r.message.find(" ms\n\t- Parsing - ") != std::string::npos &&
                r.message.find(" ms\n\t- DOM Prepare - ") != std::string::npos &&
                r.message.ends_with(" ms") && r.message.find("\n\t- Conversion - ") != std::string::npos;
    }
    EXPECT_TRUE(timed);
    // One line per repeated name after its first.
    EXPECT_EQ(capture.count("A node with existing name Blade was found during the load of " +
                            (data / "Knife_Lowpoly.FBX").string() + " resource! Do **NOT IGNORE** this message"),
              1u);

    // Without a side file the loader's defaults apply.
    import->seen_options.reset();
    ASSERT_TRUE(load_through(*hub, data / "plain.fbx").is_ok());
    EXPECT_EQ(import->seen_options, loader_defaults);
}

TEST(ModelLoaderFbx, FailuresOfAnyStepFailTheLoad) {
    DataFolder data;
    data.write("text.fbx", "Model: \"Blade\"\n");
    data.write("old.fbx", binary_fbx(7099, {"Blade"}));
    data.write("records.fbx", binary_fbx(7400, {"Blade", "Grip", ""}));
    // Keeps only the first 30 bytes, so a read runs out of data and the case below expects the
    // short-read error.
    data.write("cut.fbx", binary_fbx(7400, {"Blade"}).substr(0, 30));
    // Closes more levels than were opened, which has to end in an invalid handle error and not in
    // a model.
    data.write("braces.fbx", "}\n}\nModel: \"Blade\"\n");
    FsResourceIo io;

    FakeFbxImport working;
    FakeFbxImport failing;
    failing.convert_error = FbxError::of(FbxError::Kind::UnableToFindBone);
    struct Case {
        const char* file;
        const FbxImport* import;
        std::string text;  // empty: loads
    };
    // The same two files succeed with the working import and fail with a failing or absent one, so
    // each error can be traced to the step that raised it.
    const Case cases[] = {
        {"text.fbx", &working, ""},
        {"records.fbx", &working, ""},
        {"text.fbx", &failing, "FBX: Vertex references non existing bone."},
        {"old.fbx", &working, "FBX: Version is not supported: 7099"},
        {"cut.fbx", &working, "FBX: Io error: failed to fill whole buffer"},
        {"braces.fbx", &working, "FBX: Internal handle is invalid."},
        {"missing.fbx", &working, "FBX: File load error FileError {"},
        // The engine has no FBX import of its own.
        {"text.fbx", nullptr, "FBX: An error has occurred: FBX import is not available in this build"},
        {"records.fbx", nullptr, "FBX: An error has occurred: FBX import is not available in this build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(c.import == &failing ? " (conversion fails)" : ""));
        // The imports are local objects, so the deleter does nothing: the shared pointer must not
        // free them, and they outlive the call. A null import gives a pointer that tests as empty,
        // like having no import at all.
        std::shared_ptr<const FbxImport> import(c.import, [](const FbxImport*) {});
        auto model = load_model(data / c.file, io, ModelLoadServices{nullptr, nullptr, nullptr, import}, {});
        if (c.text.empty()) {
            ASSERT_TRUE(model) << model.error().text();
            const Graph& g = model->scene().graph;
            EXPECT_EQ(child_names(g, g.root())[0], "Blade");
            continue;
        }
        ASSERT_FALSE(model);
        EXPECT_EQ(model.error().kind(), ModelLoadError::Kind::Fbx);
        // Compares the start only: the file error of missing.fbx, for one, goes on with details
        // that the table leaves out.
        EXPECT_EQ(model.error().text().substr(0, c.text.size()), c.text) << model.error().text();
    }
}

}  // namespace
}  // namespace quarn
