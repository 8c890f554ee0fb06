/*
 * Loads a model file by choosing a reader from its lower-cased extension, and reports failures as
 * one error type with three kinds. FBX files pass through parsing, scene building and conversion
 * into a new scene; native scene files are read by SceneLoader, which also waits for the resources
 * they use. ModelLoader is the entry for the resource system: it settles the import options,
 * bundles the shared services for one load, calls load_model and wraps the result. The importer
 * may be null, and the FBX path checks for that itself.
 */
#include "engine/resource/model_loader.hpp"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "engine/core/serialization_context.hpp"
#include "engine/resource/fbx/import.hpp"
#include "engine/resource/lossy_utf8.hpp"
#include "engine/resource/scene_loader.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/import_options.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/ron/writer.hpp"
#include "foundation/util/dynamic_user_data.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

// Drops the fraction, so 1.9 ms is shown as 1 and the stages of a load can add up to less than its
// total.
long long whole_ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// Without an FBX import nothing reads binary records or builds FBX scenes;
// these steps then fail instead of giving an empty model.
constexpr std::string_view kNoFbxImport = "FBX import is not available in this build";

// Runs the three timed stages in order, each working on the result of the one before. The first
// failure ends the load with that stage's error, and the partly filled scene goes away with the
// local variable.
std::expected<Scene, FbxError> read_fbx(const std::filesystem::path& path, ResourceIo& io,
                                        const ModelLoadServices& services, const ModelImportOptions& options) {
    Scene scene = Scene::create();
    // The root takes the whole file name, extension included: "props/tree.fbx" gives a root named
    // "tree.fbx". A path that ends in a separator has no file name, and the root keeps the name it
    // was created with.
    if (path.has_filename())
        scene.graph[scene.graph.root()].base_mut().set_name(lossy_utf8(path.filename().string()));

    const Clock::time_point start = Clock::now();
    EngineLog::info("Trying to load " + ron::quote(lossy_utf8(path.string())));

    const FbxImport* import = services.fbx_import.get();
    // The callback captures a plain pointer. That holds because `services` owns the importer for
    // the whole call and the callback is a local of it.
    const FbxRecordReader read_record = [import](FbxCursor& cursor, FbxNodePool& nodes, std::int32_t version)
        -> std::expected<PoolHandle<FbxNode>, FbxError> {
        if (!import) return std::unexpected(FbxError::custom(std::string(kNoFbxImport)));
        return import->read_binary_node(cursor, nodes, version);
    };
    Clock::time_point mark = Clock::now();
    auto document = read_fbx_document(io, path, read_record);
    if (!document) return std::unexpected(std::move(document).error());
    const Clock::duration parsing = Clock::now() - mark;

    mark = Clock::now();
    // Parsing reports a missing importer only if it calls read_record, so the pointer has to be
    // checked again before build_scene is called through it.
    if (!import) return std::unexpected(FbxError::custom(std::string(kNoFbxImport)));
    auto fbx_scene = import->build_scene(*document);
    if (!fbx_scene) return std::unexpected(std::move(fbx_scene).error());
    const Clock::duration preparation = Clock::now() - mark;
    // Success and a usable scene are two separate things here: the result may hold a null pointer,
    // which convert could not be given by reference.
    if (!*fbx_scene) return std::unexpected(FbxError::of(FbxError::Kind::InvalidPoolHandle));

    mark = Clock::now();
    if (auto converted = import->convert(**fbx_scene, services.hub, scene, path, options); !converted)
        return std::unexpected(std::move(converted).error());
    const Clock::duration conversion = Clock::now() - mark;

    EngineLog::info(fmt::format(
        "FBX {} loaded in {} ms\n\t- Parsing - {} ms\n\t- DOM Prepare - {} ms\n\t- Conversion - {} ms",
        ron::quote(lossy_utf8(path.string())), whole_ms(Clock::now() - start), whole_ms(parsing),
        whole_ms(preparation), whole_ms(conversion)));

    // FBX models are matched to their instances by node name, so a repeated name is ambiguous. It
    // is logged but does not fail the load. Each repeat after the first is reported: three nodes
    // named "Arm" give two messages. The root's name takes part as well.
    FxHashSet<std::string> seen;
    for (const auto& [handle, node] : scene.graph.pool().pairs()) {
        std::string name = node.base().name_owned();
        if (!seen.insert(name).second)
            EngineLog::err("A node with existing name " + name + " was found during the load of " + path.string() +
                           " resource! Do **NOT IGNORE** this message, please fix names in your model, otherwise "
                           "engine won't be able to correctly restore data from your resource!");
    }
    return scene;
}

}  // namespace

// Each accessor is null for the other kinds, so a case may only dereference the one that belongs
// to its own kind.
std::string ModelLoadError::text() const {
    switch (kind()) {
        case Kind::Visit: return "An error occurred while reading a data source: " + as_visit()->message();
        case Kind::NotSupported: return "Model format is not supported: " + *as_not_supported();
        case Kind::Fbx: return as_fbx()->to_string();
    }
    return {};
}

std::string ModelLoadError::debug_text() const {
    switch (kind()) {
        case Kind::Visit: return "Visit(" + as_visit()->debug_text() + ")";
        case Kind::NotSupported: return "NotSupported(" + ron::quote(*as_not_supported()) + ")";
        case Kind::Fbx: return "Fbx(" + as_fbx()->debug_text() + ")";
    }
    return {};
}

// Only the ASCII letters A to Z are changed, whatever the locale, so "FBX" and "Fbx" both become
// "fbx". Bytes of multi-byte characters lie outside that range and stay intact.
std::string model_file_extension(const std::filesystem::path& path) {
    std::string extension = lossy_utf8(resource_extension(path));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension;
}

std::expected<Model, ModelLoadError> load_model(const std::filesystem::path& path, ResourceIo& io,
                                                const ModelLoadServices& services, const ModelImportOptions& options) {
    const std::string extension = model_file_extension(path);
    if (extension == "fbx") {
        auto scene = read_fbx(path, io, services, options);
        if (!scene) return std::unexpected(ModelLoadError::fbx(std::move(scene).error()));
        // The nodes were added to a newly created scene during conversion, so their handles come
        // from this import and not from the file. Names are what instances can be matched by.
        return Model(NodeMappingMode::UseNames, std::move(*scene));
    }
    if (extension == "rgs") {
        auto loader = SceneLoader::from_file(path, io, services.serialization_context, services.dyn_type_constructors,
                                             services.hub);
        if (!loader) return std::unexpected(ModelLoadError::visit(std::move(loader).error()));
        // finish uses up the loader and blocks until the scene's resources have ended loading, so
        // a native model can take as long as the slowest of them.
        return Model(NodeMappingMode::UseHandles, std::move(*loader).finish());
    }
    // The extension is the lower-cased one. For "a.OBJ" the full text reads "Model format is not
    // supported: Unsupported model resource format: obj".
    return std::unexpected(ModelLoadError::not_supported("Unsupported model resource format: " + extension));
}

ModelLoader::ModelLoader(std::shared_ptr<SerializationContext> serialization_context,
                         std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors,
                         ModelImportOptions default_import_options, std::shared_ptr<const FbxImport> fbx_import)
    : serialization_context_(std::move(serialization_context)),
      dyn_type_constructors_(std::move(dyn_type_constructors)),
      default_options_(std::move(default_import_options)),
      fbx_import_(std::move(fbx_import)) {
    // Reading a node without a serialization context stops the program.
    if (!serialization_context_)
        serialization_context_ = std::make_shared<SerializationContext>(
            SerializationContext{new_node_constructor_container(), ScriptConstructorContainer{}});
    if (!dyn_type_constructors_) dyn_type_constructors_ = std::make_shared<DynTypeConstructorRegistry>();
}

// Narrower than extensions(): "fbx" can be loaded too, but only "rgs", in upper or lower case,
// counts as native.
bool ModelLoader::is_native_extension(std::string_view extension) const {
    return equal_ignoring_case(extension, "rgs");
}

ResourceLoadResult ModelLoader::load(const ResourceLoadContext& context) const {
    // Options that were read replace the loader's defaults as a whole; the two are not merged
    // field by field here.
    const ModelImportOptions options =
        read_import_options<ModelImportOptions>(context.path, *context.io).value_or(default_options_);
    // Built anew for each load from shared pointers, so the services stay alive until load_model
    // returns, while the hub is held only for that long.
    const ModelLoadServices services{serialization_context_, dyn_type_constructors_, context.hub, fbx_import_};
    auto model = load_model(context.path, *context.io, services, options);
    if (!model) return std::unexpected(LoadError::wrap(ModelResourceLoadError(std::move(model).error())));
    return std::make_unique<Model>(std::move(*model));
}

std::unique_ptr<ImportOptions> ModelLoader::try_load_import_settings(const std::filesystem::path& path,
                                                                     ResourceIo& io) const {
    return load_import_options_box<ModelImportOptions>(path, io);
}

std::unique_ptr<ImportOptions> ModelLoader::default_import_options() const {
    return std::make_unique<ImportOptionsOf<ModelImportOptions>>(ModelImportOptions{});
}

}  // namespace quarn
