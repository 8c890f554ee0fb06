#pragma once
// What the model loader needs of the FBX import: the binary record reader,
// the typed FBX scene built from a document, and the conversion of that
// scene into scene nodes. The model loader drives these steps; an
// implementation plugs in behind this interface.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "engine/resource/fbx/document.hpp"
#include "engine/resource/fbx/error.hpp"
#include "engine/resource/fbx/scene.hpp"
#include "engine/resource/model_import_options.hpp"

namespace quarn {

class ResourceHub;
class Scene;

class FbxImport {
public:
    virtual ~FbxImport() = default;

    // Reads the binary record at the cursor with its nested records; a none
    // handle for a null record. The version chooses the record layout. The
    // bytes come from a file: nesting must be bounded and every length
    // checked against the bytes left before anything is allocated for it.
    virtual std::expected<PoolHandle<FbxNode>, FbxError> read_binary_node(FbxCursor& cursor, FbxNodePool& nodes,
                                                                          std::int32_t version) const = 0;
    // Builds the typed scene from a whole document.
    virtual std::expected<std::unique_ptr<FbxScene>, FbxError> build_scene(const FbxDocument& document) const = 0;
    // Adds the model's nodes and their data to `scene`, under its root.
    virtual std::expected<void, FbxError> convert(FbxScene& fbx, const std::shared_ptr<ResourceHub>& hub, Scene& scene,
                                                  const std::filesystem::path& path,
                                                  const ModelImportOptions& options) const = 0;
};

// The engine's FBX import: the binary record reader, the typed scene and
// the conversion into scene nodes, surfaces, materials and animations.
std::shared_ptr<const FbxImport> make_fbx_import();

// The whole typed scene into `scene`'s graph: materials, one node per model,
// an animation player when there are tracks, the hierarchy and the bound
// skins. The first error ends the conversion; the caller drops the scene.
std::expected<void, FbxError> convert_fbx_scene(const FbxScene& fbx, const std::shared_ptr<ResourceHub>& hub,
                                                Scene& scene, const std::filesystem::path& path,
                                                const ModelImportOptions& options);

}  // namespace quarn
