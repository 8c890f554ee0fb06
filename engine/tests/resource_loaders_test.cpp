/*
 * Checks what initialize_resource_manager_loaders puts into a ResourceHub: the loaders, the
 * constructors for empty data and the built-in resources. Each test makes its hub through
 * registered_hub, and the larger tests compare it position by position with a table written out in
 * the test. Order is therefore part of what is checked, so a loader, constructor or built-in that
 * is added or moved needs the same change in its table. Built-ins belong to the process rather
 * than to one hub, which is why two hubs are expected to give equal handles for the same id.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <glm/geometric.hpp>
#include <typeindex>

#include "engine/core/built_in/built_in_files.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/core/pending_resources.hpp"
#include "engine/core/resource_kinds.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/resource/curve.hpp"
#include "engine/resource/gltf/gltf_loader.hpp"
#include "engine/resource/model_loader.hpp"
#include "engine/scene/sky_box.hpp"
#include "foundation/material/material.hpp"
#include "foundation/material/material_loader.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/shader/shader_loader.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/texture/texture_loader.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "sound/buffer/sound_buffer_loader.hpp"
#include "sound/hrir_resource.hpp"

namespace quarn {
namespace resource_loaders_test {

using namespace std::chrono_literals;

// The folder is only named here, not created, so the registry path points at a file these tests do
// not supply. What the hub answers comes from registration and from data built into the program.
// Registration also has to work with null for its last three arguments.
std::shared_ptr<ResourceHub> registered_hub() {
    const auto nowhere = std::filesystem::temp_directory_path() / "resource-loaders-test-no-data";
    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(2).value(),
                                             ResourceRegistryLocation{nowhere / "resources.registry", nowhere});
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    return hub;
}

// One expected loader. The extensions are compared as a whole sequence, so their order counts too.
// For those listed in native, is_native_extension must give true, and for the others false. The
// Uuid is held by reference and has to outlive the row.
struct LoaderRow {
    std::vector<std::string_view> extensions;
    std::vector<std::string_view> native;
    const Uuid& produces;
};

// Position is the key: loaders[i] is held against rows[i]. A table keyed by resource kind would
// not do, because two of the loaders produce models.
TEST(ResourceLoaders, LoadersAreRegisteredInOrderWithTheirExtensions) {
    const LoaderRow rows[] = {
        {{"gltf", "glb"}, {}, resource_kind::model()},
        {{"rgs", "fbx"}, {"rgs"}, resource_kind::model()},
        {{"jpg", "jpeg", "tga", "gif", "bmp", "png", "tiff", "tif", "dds"}, {}, resource_kind::texture()},
        {{"wav", "ogg"}, {}, resource_kind::sound_buffer()},
        {{"shader"}, {}, resource_kind::shader()},
        {{"curve", "crv"}, {"curve", "crv"}, resource_kind::curve()},
        {{"hrir"}, {}, resource_kind::hrir_sphere()},
        {{"material"}, {"material"}, resource_kind::material()},
        {{"ttf", "otf"}, {}, resource_kind::font()},
        {{"ui"}, {"ui"}, resource_kind::user_interface()},
        {{"surface"}, {"surface"}, resource_kind::surface_data()},
        {{"tileset"}, {"tileset"}, resource_kind::tile_set()},
        {{"tile_map_brush"}, {"tile_map_brush"}, resource_kind::tile_map_brush()},
        {{"style"}, {"style"}, resource_kind::style()},
    };
    auto hub = registered_hub();
    const auto loaders = hub->loaders();
    // Fatal, because the loop takes its range from loaders and indexes rows with it; a longer
    // loader list would run past the end of the array.
    ASSERT_EQ(loaders.size(), std::size(rows));
    for (std::size_t i = 0; i < loaders.size(); ++i) {
        // Traces count from 1, so a failure marked 3 belongs to rows[2], the texture loader.
        SCOPED_TRACE(i + 1);
        const LoaderRow& row = rows[i];
        EXPECT_EQ(loaders[i]->extensions(), row.extensions);
        EXPECT_EQ(loaders[i]->data_type_uuid(), row.produces);
        for (std::string_view ext : row.extensions) {
            // The expected answer is whether ext occurs in native. In the second row rgs is found,
            // so true is expected; fbx is not, std::find returns end() and false is expected.
            EXPECT_EQ(loaders[i]->is_native_extension(ext),
                      std::find(row.native.begin(), row.native.end(), ext) != row.native.end())
                << ext;
        }
    }
    // The table says nothing about the class behind a row, so the first eight loaders are also
    // pinned by their C++ type.
    EXPECT_EQ(loaders[0]->loader_type(), std::type_index(typeid(GltfLoader)));
    EXPECT_EQ(loaders[1]->loader_type(), std::type_index(typeid(ModelLoader)));
    EXPECT_EQ(loaders[2]->loader_type(), std::type_index(typeid(TextureLoader)));
    EXPECT_EQ(loaders[3]->loader_type(), std::type_index(typeid(quarn_sound::SoundBufferLoader)));
    EXPECT_EQ(loaders[4]->loader_type(), std::type_index(typeid(ShaderLoader)));
    EXPECT_EQ(loaders[5]->loader_type(), std::type_index(typeid(CurveLoader)));
    EXPECT_EQ(loaders[6]->loader_type(), std::type_index(typeid(quarn_sound::HrirSphereLoader)));
    EXPECT_EQ(loaders[7]->loader_type(), std::type_index(typeid(MaterialLoader)));

    // Extensions compare without regard to case; fbx and rgs share a loader.
    EXPECT_EQ(hub->find_loader("GLB"), loaders[0]);
    EXPECT_EQ(hub->find_loader("Png"), loaders[2]);
    EXPECT_EQ(hub->find_loader("fbx"), loaders[1]);
    EXPECT_EQ(hub->find_loader("rgs"), loaders[1]);

    // Registering again keeps one loader of each type, in its first place.
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    // This adds a second object of a loader type the hub already holds. The loop below compares
    // loader_type and not pointers, so either object may be the one that is kept.
    hub->add_loader(std::make_shared<TextureLoader>());
    const auto again = hub->loaders();
    ASSERT_EQ(again.size(), loaders.size());
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i]->loader_type(), loaders[i]->loader_type());
    // Built-ins must not double either: after two registrations their number still equals that of
    // built_ins::all().
    EXPECT_EQ(hub->built_ins().size(), built_ins::all().size());
    // The 14 loaders cover 13 kinds, since two of them make models. Tile map data, custom tile
    // colliders and animation tracks have a constructor but no row in the loader table, which
    // makes 16.
    EXPECT_EQ(hub->data_constructors().size(), 16u);
}

TEST(ResourceLoaders, DataConstructorsMakeEmptyDataOfTheirTypes) {
    // An array cannot hold references, so the table stores addresses. This relies on the
    // resource_kind functions returning references to objects that last for the whole test.
    const Uuid* order[] = {
        &resource_kind::texture(),        &resource_kind::shader(),         &resource_kind::model(),
        &resource_kind::curve(),          &resource_kind::sound_buffer(),   &resource_kind::hrir_sphere(),
        &resource_kind::material(),       &resource_kind::font(),           &resource_kind::user_interface(),
        &resource_kind::surface_data(),   &resource_kind::tile_set(),       &resource_kind::tile_map_brush(),
        &resource_kind::tile_map_data(),  &resource_kind::custom_tile_collider(),
        &resource_kind::animation_tracks_data(), &resource_kind::style(),
    };
    auto hub = registered_hub();
    const auto constructors = hub->data_constructors();
    ASSERT_EQ(constructors.size(), std::size(order));
    for (std::size_t i = 0; i < constructors.size(); ++i) {
        SCOPED_TRACE(constructors[i].type_name);
        EXPECT_EQ(constructors[i].type_uuid, *order[i]);
        // The lookup goes through the hub by UUID instead of through constructors[i], so it also
        // shows that the hub finds the right constructor for an id. The null check is fatal
        // because data is dereferenced right after it.
        auto data = hub->try_construct_data(*order[i]);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->type_uuid(), *order[i]);
    }
    // A matching type_uuid only shows which id the object reports. The casts check, for two kinds,
    // that the object really has the C++ class that typed handles work with.
    EXPECT_NE(dynamic_cast<TextureAsset*>(hub->try_construct_data(resource_kind::texture()).get()), nullptr);
    EXPECT_NE(dynamic_cast<MaterialAsset*>(hub->try_construct_data(resource_kind::material()).get()), nullptr);

    // A kind this build cannot store refuses to be read instead of reading
    // nothing.
    auto font = hub->try_construct_data(resource_kind::font());
    FieldVisitor w;
    EXPECT_FALSE(font->visit("Data", w));
}

TEST(ResourceLoaders, FilesOfKindsWithoutLoaderFailCleanly) {
    auto hub = registered_hub();
    struct Case {
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {"ui/menu.UI", "Unable to load ui/menu.UI: user interface files are not supported by this build."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The handle is returned before the outcome is known, so the test waits for the load to
        // end, with 30 seconds as the limit. The expected text keeps the path as it was requested,
        // capitals included, and speaks of the kind of file, although the test creates no file at
        // that path.
        UntypedResourceHandle r = hub->request_untyped(c.path);
        ASSERT_EQ(r.wait_for(30s), LoadStateKind::LoadError);
        EXPECT_EQ(r.load_error()->text(), c.text);
    }
}

// One expected built-in. The hint is the name of the embedded file and may differ from the id, as
// with GltfShader and gltf_standard.shader. It is std::nullopt for a built-in without a data
// source: the first 22 of the 37 rows have a hint, and the last 15, the styles, materials and
// surfaces, have none.
struct BuiltInRow {
    std::string_view id;
    std::optional<std::string_view> hint;
    const Uuid& kind;
};

TEST(ResourceBuiltIns, EveryBuiltInIsRegisteredInOrderAndBuiltFromItsEmbeddedFile) {
    const BuiltInRow rows[] = {
        {"standard/standard.shader", "standard/standard.shader", resource_kind::shader()},
        {"standard/standard2d.shader", "standard/standard2d.shader", resource_kind::shader()},
        {"standard/standard_particle_system.shader", "standard/standard_particle_system.shader", resource_kind::shader()},
        {"standard/standard_sprite.shader", "standard/standard_sprite.shader", resource_kind::shader()},
        {"standard/terrain.shader", "standard/terrain.shader", resource_kind::shader()},
        {"standard/standard-two-sides.shader", "standard/standard-two-sides.shader", resource_kind::shader()},
        {"standard/tile.shader", "standard/tile.shader", resource_kind::shader()},
        {"standard/widget.shader", "standard/widget.shader", resource_kind::shader()},
        {"GltfShader", "gltf_standard.shader", resource_kind::shader()},
        {"GltfFoliageShader", "foliage.shader", resource_kind::shader()},
        {"Skybox Front Face", "skybox/front.png", resource_kind::texture()},
        {"Skybox Back Face", "skybox/back.png", resource_kind::texture()},
        {"Skybox Top Face", "skybox/top.png", resource_kind::texture()},
        {"Skybox Bottom Face", "skybox/bottom.png", resource_kind::texture()},
        {"Skybox Left Face", "skybox/left.png", resource_kind::texture()},
        {"Skybox Right Face", "skybox/right.png", resource_kind::texture()},
        {"./built_in_font.ttf", "./built_in_font.ttf", resource_kind::font()},
        {"./built_in_bold.ttf", "./built_in_bold.ttf", resource_kind::font()},
        {"./built_in_italic.ttf", "./built_in_italic.ttf", resource_kind::font()},
        {"./bold_italic.ttf", "./bold_italic.ttf", resource_kind::font()},
        {"default.png", "default.png", resource_kind::texture()},
        {"pure_color.png", "pure_color.png", resource_kind::texture()},
        {"Default Style", std::nullopt, resource_kind::style()},
        {"Light Style", std::nullopt, resource_kind::style()},
        {"Standard Material", std::nullopt, resource_kind::material()},
        {"Standard 2D Material", std::nullopt, resource_kind::material()},
        {"Standard Sprite Material", std::nullopt, resource_kind::material()},
        {"Standard Terrain Material", std::nullopt, resource_kind::material()},
        {"Standard Two Sides Material", std::nullopt, resource_kind::material()},
        {"Standard Particle System Material", std::nullopt, resource_kind::material()},
        {"Standard Widget Material", std::nullopt, resource_kind::material()},
        {"Cube Surface", std::nullopt, resource_kind::surface_data()},
        {"Quad Surface", std::nullopt, resource_kind::surface_data()},
        {"Cylinder Surface", std::nullopt, resource_kind::surface_data()},
        {"Sphere Surface", std::nullopt, resource_kind::surface_data()},
        {"Cone Surface", std::nullopt, resource_kind::surface_data()},
        {"Torus Surface", std::nullopt, resource_kind::surface_data()},
    };
    auto hub = registered_hub();
    // A second, separately registered hub, needed to show that both hand out the same resource for
    // an id.
    auto other = registered_hub();
    const auto built_ins = hub->built_ins();
    ASSERT_EQ(built_ins.size(), std::size(rows));
    for (std::size_t i = 0; i < built_ins.size(); ++i) {
        const BuiltInRow& row = rows[i];
        const BuiltInResource& b = built_ins[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(b.id, row.id);
        // Fatal, because the block below dereferences data_source whenever the row has a hint.
        ASSERT_EQ(b.data_source.has_value(), row.hint.has_value());
        if (row.hint) {
            EXPECT_EQ(b.data_source->file_hint, *row.hint);
            EXPECT_FALSE(b.data_source->bytes.empty());
        }
        EXPECT_TRUE(b.resource.is_ok());
        EXPECT_TRUE(b.resource.kind().is_embedded());
        EXPECT_EQ(b.resource.type_uuid(), row.kind);
        // One resource per process, whatever the hub; found by id and UUID.
        EXPECT_EQ(other->built_in(row.id)->resource, b.resource);
        // The id is passed where a path would go. Ids such as "Cube Surface" name no file, so the
        // hub has to recognise them as built-ins.
        EXPECT_EQ(hub->request_untyped(std::string(row.id)), b.resource);
        EXPECT_EQ(hub->request_by_uuid(b.resource_uuid()), b.resource);
    }
    // A stored reference to a built-in reads back as the built-in itself.
    UntypedResourceHandle cube = hub->built_in("Cube Surface")->resource;
    FieldVisitor w;
    ASSERT_TRUE(cube.visit("Surface", w));
    auto r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    // The reader gets the hub as its environment before the handle is read, because what was
    // stored is a reference that has to be turned back into a resource.
    r.set_environment(hub);
    UntypedResourceHandle read;
    ASSERT_TRUE(read.visit("Surface", r));
    EXPECT_EQ(read, cube);

    // These two ids are pinned as literals. The loop above looks up whatever UUID a built-in
    // reports, so it would still pass if one of them changed.
    EXPECT_EQ(hub->built_in("GltfShader")->resource_uuid(), Uuid::from_literal("33ee0142-f345-4c0a-9aca-d1f684a3485b"));
    EXPECT_EQ(hub->built_in("GltfFoliageShader")->resource_uuid(),
              Uuid::from_literal("5c1a5f9a-6a6e-4c1e-9a3a-f00d5e7a9c10"));
}

TEST(ResourceBuiltIns, EmbeddedFilesDecodeToWhatTheirUsersNeed) {
    auto gltf = built_ins::gltf_shader().resource.typed<ShaderAsset>();
    auto foliage = built_ins::gltf_foliage_shader().resource.typed<ShaderAsset>();
    // This is a reference into the shader's data, not a copy; the checks below read through it.
    const ShaderDefinition& standard = gltf.data()->definition();
    EXPECT_EQ(standard.name, "GLTFShader");
    EXPECT_EQ(foliage.data()->definition().name, "GLTFFoliageShader");
    std::vector<std::string> passes;
    // The names are collected in pass order and compared as a list, so a missing, extra or moved
    // pass fails.
    for (const ShaderPass& p : standard.passes) passes.push_back(p.name.str());
    EXPECT_EQ(passes, (std::vector<std::string>{"GBuffer", "Forward", "DirectionalShadow", "SpotShadow", "PointShadow"}));
    EXPECT_EQ(standard.find_pass("GBuffer")->draw_parameters.cull_face, CullFace::Back);
    // With back faces culled, a flat leaf would vanish when seen from behind, so the foliage
    // shader must not cull in this pass, while the standard one does.
    EXPECT_EQ(foliage.data()->definition().find_pass("GBuffer")->draw_parameters.cull_face, std::nullopt);
    EXPECT_EQ(standard.find_pass("SpotShadow")->draw_parameters.cull_face, std::nullopt);
    ASSERT_NE(foliage.data()->definition().find_resource("properties"), nullptr);
    // The wind property tells the two shaders apart: it has to exist in the foliage shader and be
    // absent from the standard one.
    EXPECT_NE(foliage.data()->definition().find_resource("properties")->property_group()->find("swayWindDir"), nullptr);
    EXPECT_EQ(standard.find_resource("properties")->property_group()->find("swayWindDir"), nullptr);

    auto hub = registered_hub();
    auto face = hub->built_in("Skybox Top Face")->resource.typed<TextureAsset>();
    EXPECT_EQ(face.data()->kind(), TextureKind::rectangle(512, 512));
    EXPECT_EQ(face.data()->pixel_kind(), TexturePixelKind::RGB8);
    // Only the cube map made from the faces clamps.
    EXPECT_EQ(face.data()->s_wrap_mode(), TextureWrapMode::Repeat);
    EXPECT_EQ(face.resource_uuid().to_string(), "03e38da7-53d1-48c0-87f8-2baf9869d61d");
    // The hub and the built-in sky box share one texture.
    EXPECT_EQ(std::optional(face), SkyBox::built_in().top());
    auto pure = hub->built_in("pure_color.png")->resource.typed<TextureAsset>();
    EXPECT_EQ(pure.data()->kind(), TextureKind::rectangle(1, 1));
    auto placeholder = hub->built_in("default.png")->resource.typed<TextureAsset>();
    EXPECT_EQ(placeholder.data()->kind(), TextureKind::rectangle(64, 64));

    // A font is read by FreeType and gives glyphs.
    auto font = hub->built_in("./built_in_bold.ttf")->resource.typed<FontAsset>();
    ASSERT_TRUE(font.data());
    EXPECT_NE(font.data()->glyph(U'A', 16), nullptr);

    // Standard materials draw with their shaders.
    auto material = hub->built_in("Standard Material")->resource.typed<MaterialAsset>();
    // Handles are compared here, so the material must use the very shader the hub lists, not a
    // second one built from the same source.
    EXPECT_EQ(material.data()->shader(), hub->built_in("standard/standard.shader")->resource.typed<ShaderAsset>());
    EXPECT_NE(material.data()->property_group("properties"), nullptr);
}

}  // namespace
}  // namespace quarn
