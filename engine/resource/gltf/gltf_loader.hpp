#pragma once
// glTF models (GLB and JSON) as model resources. One import runs a fixed
// sequence of steps over one parsed document: buffers, images and textures,
// materials, skins, meshes, nodes, hierarchy, animations. Any error ends the
// whole import and nothing of it is kept.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/resource/gltf/error.hpp"
#include "engine/resource/gltf/import_context.hpp"
#include "engine/resource/model.hpp"
#include "foundation/resource/resource_loader.hpp"

namespace quarn {

namespace gltf {

// Reads the file, imports it into a new scene whose root is named after the
// file, and makes the node names unique. Matched to instances by names.
// `shader`, when given, replaces the shader of every imported material.
std::expected<Model, GltfLoadError> load_with_shader(const std::filesystem::path& path,
                                                     std::shared_ptr<ResourceIo> file_io,
                                                     std::shared_ptr<ResourceHub> resource_hub,
                                                     ModelImportOptions import_options, bool skip_textures,
                                                     std::optional<ShaderResource> shader,
                                                     std::optional<std::filesystem::path> data_root = {});
std::expected<Model, GltfLoadError> load(const std::filesystem::path& path, std::shared_ptr<ResourceIo> file_io,
                                         std::shared_ptr<ResourceHub> resource_hub, ModelImportOptions import_options,
                                         bool skip_textures, std::optional<std::filesystem::path> data_root = {});

// Reads the file at the context's path through its file access and imports
// it.
std::expected<void, GltfLoadError> import_from_path(Graph& graph, const ImportContext& context,
                                                    const std::optional<ShaderResource>& shader);
// Imports one document into `graph`, whose root exists; the context's path
// names the file the bytes came from. On failure the nodes it added are
// removed again.
std::expected<void, GltfLoadError> import_from_slice(std::string bytes, const std::optional<ShaderResource>& shader,
                                                     Graph& graph, const ImportContext& context);

}  // namespace gltf

// A failed glTF load as the resource's load error.
class GltfResourceLoadError final : public ResourceLoadError {
public:
    explicit GltfResourceLoadError(GltfLoadError error) : error_(std::move(error)) {}
    const GltfLoadError& error() const { return error_; }
    std::string text() const override { return error_.text(); }
    std::string debug_text() const override { return error_.debug_text(); }

private:
    GltfLoadError error_;
};

// The resource loader of "gltf" and "glb" files.
class GltfLoader final : public ResourceFormatLoader {
public:
    // The engine's loader: RecursiveUp, textures loaded. The game server's
    // replaces it with one that skips textures.
    explicit GltfLoader(ModelImportOptions default_import_options = {}, bool skip_textures = false)
        : default_options_(std::move(default_import_options)), skip_textures_(skip_textures) {}

    bool skip_textures() const { return skip_textures_; }
    const ModelImportOptions& loader_default_options() const { return default_options_; }

    std::vector<std::string_view> extensions() const override { return {"gltf", "glb"}; }
    Uuid data_type_uuid() const override { return Model::static_type_uuid(); }
    // The side file's options, else the loader's own defaults. Files that the
    // model names must lie inside the hub's data folder.
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
    std::unique_ptr<ImportOptions> try_load_import_settings(const std::filesystem::path& path,
                                                            ResourceIo& io) const override;
    // RecursiveUp, whatever the loader's own defaults.
    std::unique_ptr<ImportOptions> default_import_options() const override;

private:
    ModelImportOptions default_options_;
    bool skip_textures_ = false;
};

}  // namespace quarn
