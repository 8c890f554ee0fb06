/*
 * Turns the bytes of a glTF file into nodes of a scene graph and hands the scene back as a Model.
 * GltfLoader::load settles the options and the data root, then control passes through load,
 * load_with_shader, import_from_path and import_from_slice down to run_steps, which calls the
 * import steps. The steps share one ImportResults, where a table must be filled before a later
 * step reads it. Failures travel back up as GltfLoadError, and import_from_slice clears the graph
 * of a failed import's nodes on the way.
 */
#include "engine/resource/gltf/gltf_loader.hpp"

#include <tiny_gltf.h>

#include <algorithm>

#include "engine/resource/gltf/animations.hpp"
#include "engine/resource/gltf/buffers.hpp"
#include "engine/resource/gltf/document.hpp"
#include "engine/resource/gltf/materials.hpp"
#include "engine/resource/gltf/meshes.hpp"
#include "engine/resource/gltf/node_names.hpp"
#include "engine/resource/gltf/nodes.hpp"
#include "engine/resource/gltf/skins.hpp"
#include "engine/resource/gltf/textures.hpp"
#include "engine/resource/lossy_utf8.hpp"
#include "engine/scene/animation/animation_player.hpp"
#include "foundation/resource/import_options.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/resource/resource_io.hpp"

namespace quarn {

namespace gltf {

namespace {

// Images and textures; any failure ends the import.
std::expected<std::vector<ResourceHandle<TextureAsset>>, GltfMaterialError> import_textures_step(
    const GltfDocument& document, const ImportResults& results, const ImportContext& context) {
    // The images are made from the imported buffers, so this step can't run before results.buffers
    // is filled.
    auto images = import_images(document, results.buffers);
    if (!images) return std::unexpected(std::move(images.error()));
    return import_textures(document, *images, context);
}

// Materials never fail the import.
std::vector<MaterialResource> import_materials_step(const GltfDocument& document, const ImportResults& results,
                                                    const ImportContext& context,
                                                    const std::optional<ShaderResource>& shader) {
    // The texture table must hold a value even when textures are skipped, since required_table
    // does not return for an absent one. skip_textures is passed on so that no index is looked up
    // in the empty table.
    return import_materials(document, required_table(results.textures, "textures"), shader, context.skip_textures);
}

// A document with animations gets one player for all of them under the
// root; failed animations are logged and left out, never failing the import.
std::expected<void, GltfLoadError> import_animations_step(const GltfDocument& document,
                                                          std::span<const PoolHandle<Node>> nodes, Graph& graph,
                                                          std::span<const GltfBuffer> buffers) {
    std::vector<AnimationClip> clips = import_animations(document, nodes, graph, buffers);
    // Without this return, a document with no usable animation would still get an empty player
    // node.
    if (clips.empty()) return {};
    AnimationContainer container;
    for (AnimationClip& clip : clips) container.add(std::move(clip));
    AnimationPlayerBuilder(BaseBuilder().with_name("AnimationPlayer")).with_animations(std::move(container)).build(graph);
    return {};
}

// Runs the steps in the order of their inputs: materials read the textures, meshes read materials
// and buffers, nodes read the tables before them, and animations need the node handles. It returns
// at the first error and leaves nodes already added to the graph for import_from_slice to remove.
std::expected<void, GltfLoadError> run_steps(std::string bytes, const std::optional<ShaderResource>& shader,
                                             Graph& graph, const ImportContext& context) {
    // This pointer looks into `bytes`, so parsing has to happen before the string is moved into
    // import_buffers.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto parsed = parse_gltf(std::span(data, bytes.size()));
    if (!parsed) return std::unexpected(GltfLoadError::gltf(std::move(parsed.error())));
    // A reference into `parsed`, which therefore has to live until the last step is done.
    const GltfDocument& document = parsed->document;

    ImportResults results;
    auto buffers = import_buffers(*parsed, std::move(bytes), context);
    if (!buffers) return std::unexpected(buffers.error());
    results.buffers = std::move(*buffers);

    if (context.skip_textures) {
        // Makes the table present but empty, which satisfies required_table in the material step.
        results.textures.emplace();
    } else {
        auto textures = import_textures_step(document, results, context);
        // This step reports a GltfMaterialError, so it is wrapped under the Material kind, while
        // the buffer, skin, mesh and node errors below and above pass through as they are.
        if (!textures) return std::unexpected(GltfLoadError::from(std::move(textures.error())));
        results.textures = std::move(*textures);
    }
    results.materials = import_materials_step(document, results, context, shader);

    auto skins = import_skins(document, results.buffers);
    if (!skins) return std::unexpected(skins.error());
    results.skins = std::move(*skins);

    auto meshes = import_meshes(document, *results.materials, results.buffers);
    if (!meshes) return std::unexpected(meshes.error());
    results.meshes = std::move(*meshes);

    auto nodes = import_nodes(document, graph, results);
    if (!nodes) return std::unexpected(nodes.error());
    results.nodes = std::move(*nodes);
    // Linking waits until the node table is complete, because a parent may come before its child
    // in the document: node 0 can list node 5, whose handle exists only after import_nodes.
    if (auto linked = link_child_nodes(document, graph, results); !linked) return linked;

    // Position i must stay glTF node i, since animation channels name their targets by node index.
    // The bind variants are left out, as they have no index of their own in the document.
    std::vector<PoolHandle<Node>> handles;
    for (const NodeFamily& family : *results.nodes) handles.push_back(family.node);
    return import_animations_step(document, handles, graph, results.buffers);
}

}  // namespace

// Makes a failed import leave no nodes behind by comparing the root's children before and after.
// If the root had {a} and now has {a, b, c}, then b and c are removed and a stays. Only nodes are
// undone this way.
std::expected<void, GltfLoadError> import_from_slice(std::string bytes, const std::optional<ShaderResource>& shader,
                                                     Graph& graph, const ImportContext& context) {
    const PoolHandle<Node> root = graph.root();
    // Has to be a copy: the import adds to the root's own list, and a reference would show the new
    // children as old ones.
    const std::vector<PoolHandle<Node>> before = graph[root].base().children();
    auto result = run_steps(std::move(bytes), shader, graph, context);
    if (!result) {
        // Every node the import made hangs below a new child of the root.
        std::vector<PoolHandle<Node>> added;
        // New children are collected first and removed in a second loop, because removing a node
        // changes the list being walked here.
        for (PoolHandle<Node> child : graph[root].base().children())
            if (std::find(before.begin(), before.end(), child) == before.end()) added.push_back(child);
        for (PoolHandle<Node> child : added) graph.remove_node(child);
    }
    return result;
}

std::expected<void, GltfLoadError> import_from_path(Graph& graph, const ImportContext& context,
                                                    const std::optional<ShaderResource>& shader) {
    // A read failure returns before the graph is touched, so nothing needs undoing; only the
    // message of the file error is kept.
    auto bytes = context.file_io->load_file(context.path);
    if (!bytes) return std::unexpected(GltfLoadError::of(GltfLoadError::Kind::File, bytes.error().message));
    return import_from_slice(std::move(*bytes), shader, graph, context);
}

// The scene is local until the last line, so an early return drops it together with whatever was
// imported into it.
std::expected<Model, GltfLoadError> load_with_shader(const std::filesystem::path& path,
                                                     std::shared_ptr<ResourceIo> file_io,
                                                     std::shared_ptr<ResourceHub> resource_hub,
                                                     ModelImportOptions import_options, bool skip_textures,
                                                     std::optional<ShaderResource> shader,
                                                     std::optional<std::filesystem::path> data_root) {
    Scene scene = Scene::create();
    // `path` is copied into the context while the other arguments are moved, so `path` can still
    // be used below but file_io, resource_hub, import_options and data_root can't.
    const ImportContext context{path, std::move(import_options), std::move(file_io), std::move(resource_hub),
                                skip_textures, std::move(data_root)};
    // A path that ends in a separator, such as "models/", has an empty file name and is refused
    // before any file is read. "models/tree.glb" names the root "tree.glb", extension included.
    const std::filesystem::path name = path.filename();
    if (name.empty()) return std::unexpected(GltfLoadError::of(GltfLoadError::Kind::InvalidPath));
    scene.graph[scene.graph.root()].base_mut().set_name(lossy_utf8(name.string()));

    if (auto imported = import_from_path(scene.graph, context, shader); !imported)
        return std::unexpected(imported.error());
    // Done once all nodes exist, since a clash can involve any two of them. UseNames below matches
    // instances by node name, which is ambiguous while names repeat.
    resolve_name_conflicts(path, scene.graph);
    return Model(NodeMappingMode::UseNames, std::move(scene));
}

std::expected<Model, GltfLoadError> load(const std::filesystem::path& path, std::shared_ptr<ResourceIo> file_io,
                                         std::shared_ptr<ResourceHub> resource_hub, ModelImportOptions import_options,
                                         bool skip_textures, std::optional<std::filesystem::path> data_root) {
    // Passing no shader lets the material step choose between the built-in ones by material name.
    return load_with_shader(path, std::move(file_io), std::move(resource_hub), std::move(import_options),
                            skip_textures, std::nullopt, std::move(data_root));
}

}  // namespace gltf

ResourceLoadResult GltfLoader::load(const ResourceLoadContext& context) const {
    // The loader's defaults are copied, not moved, so the same loader can serve further loads.
    ModelImportOptions options =
        read_import_options<ModelImportOptions>(context.path, *context.io).value_or(default_options_);
    std::optional<std::filesystem::path> data_root;
    // Without a hub the data root stays absent, which limits external files to the model's own
    // folder.
    if (context.hub) data_root = context.hub->registry()->location().root;
    auto model = gltf::load(context.path, context.io, context.hub, std::move(options), skip_textures_,
                            std::move(data_root));
    // The wrapper keeps the GltfLoadError whole, so a caller that has only the general load error
    // still gets its text and debug form.
    if (!model) return std::unexpected(LoadError::wrap(GltfResourceLoadError(std::move(model.error()))));
    return std::make_unique<Model>(std::move(*model));
}

std::unique_ptr<ImportOptions> GltfLoader::try_load_import_settings(const std::filesystem::path& path,
                                                                    ResourceIo& io) const {
    return load_import_options_box<ModelImportOptions>(path, io);
}

std::unique_ptr<ImportOptions> GltfLoader::default_import_options() const {
    return std::make_unique<ImportOptionsOf<ModelImportOptions>>(ModelImportOptions{});
}

}  // namespace quarn
