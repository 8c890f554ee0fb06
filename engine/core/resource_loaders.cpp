#include "engine/core/resource_loaders.hpp"

#include "engine/core/built_in_resources.hpp"
#include "engine/core/pending_resources.hpp"
#include "engine/core/resource_kinds.hpp"
#include "engine/resource/curve.hpp"
#include "engine/resource/fbx/import.hpp"
#include "engine/resource/gltf/gltf_loader.hpp"
#include "engine/resource/model.hpp"
#include "engine/resource/model_loader.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/surface_data_loader.hpp"
#include "engine/scene/tilemap/brush.hpp"
#include "engine/scene/tilemap/tile_collider.hpp"
#include "engine/scene/tilemap/tile_map_data.hpp"
#include "engine/scene/tilemap/tileset.hpp"
#include "foundation/material/material_loader.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/shader/shader_loader.hpp"
#include "foundation/texture/texture_loader.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "foundation/ui/font_loader.hpp"
#include "sound/buffer/sound_buffer.hpp"
#include "sound/buffer/sound_buffer_loader.hpp"
#include "sound/hrir_resource.hpp"

namespace quarn {

namespace {

struct UserInterfaceLoaderTag;
struct StyleLoaderTag;

template <class Tag>
std::shared_ptr<ResourceFormatLoader> pending(std::string_view kind, std::vector<std::string_view> extensions,
                                              std::vector<std::string_view> native, const Uuid& type) {
    return std::make_shared<PendingLoader<Tag>>(PendingLoaderKind{kind, std::move(extensions), std::move(native), type});
}

void add_pending_constructor(ResourceHub& hub, const Uuid& type, std::string name) {
    hub.add_data_constructor(type, name, [type, name] { return std::make_unique<PendingResourceData>(type, name); });
}

}  // namespace

void initialize_resource_manager_loaders(ResourceHub& hub, std::shared_ptr<SerializationContext> serialization_context,
                                         std::shared_ptr<WidgetConstructorRegistry>,
                                         std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors) {
    for (const BuiltInResource& built_in : built_ins::all()) hub.add_built_in(built_in);

    hub.add_data_constructor<TextureAsset>("Texture");
    hub.add_data_constructor<ShaderAsset>("Shader");
    hub.add_data_constructor<Model>("Model");
    hub.add_data_constructor<CurveResourceState>("CurveResourceState");
    hub.add_data_constructor<quarn_sound::SoundBuffer>("SoundBuffer");
    hub.add_data_constructor<quarn_sound::HrirSphereResourceData>("HrirSphereResourceData");
    hub.add_data_constructor<MaterialAsset>("Material");
    hub.add_data_constructor<FontAsset>("Font");
    add_pending_constructor(hub, resource_kind::user_interface(), "UserInterface");
    hub.add_data_constructor<SurfaceData>("SurfaceData");
    hub.add_data_constructor<TileSet>("TileSet");
    hub.add_data_constructor<TileMapBrush>("TileMapBrush");
    hub.add_data_constructor<TileMapData>("TileMapData");
    hub.add_data_constructor<CustomTileCollider>("CustomTileCollider");
    add_pending_constructor(hub, resource_kind::animation_tracks_data(), "AnimationTracksData");
    add_pending_constructor(hub, resource_kind::style(), "Style");

    hub.add_loader(std::make_shared<GltfLoader>());
    hub.add_loader(std::make_shared<ModelLoader>(std::move(serialization_context), std::move(dyn_type_constructors),
                                                 ModelImportOptions{}, make_fbx_import()));
    hub.add_loader(std::make_shared<TextureLoader>());
    hub.add_loader(std::make_shared<quarn_sound::SoundBufferLoader>());
    hub.add_loader(std::make_shared<ShaderLoader>());
    hub.add_loader(std::make_shared<CurveLoader>());
    hub.add_loader(std::make_shared<quarn_sound::HrirSphereLoader>());
    hub.add_loader(std::make_shared<MaterialLoader>());
    hub.add_loader(std::make_shared<FontLoader>());
    hub.add_loader(pending<UserInterfaceLoaderTag>("user interface", {"ui"}, {"ui"}, resource_kind::user_interface()));
    hub.add_loader(std::make_shared<SurfaceDataLoader>());
    hub.add_loader(std::make_shared<TileSetLoader>());
    hub.add_loader(std::make_shared<TileMapBrushLoader>());
    hub.add_loader(pending<StyleLoaderTag>("user interface style", {"style"}, {"style"}, resource_kind::style()));
}

}  // namespace quarn
