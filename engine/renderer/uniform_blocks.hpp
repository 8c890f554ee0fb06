#pragma once
// The reserved uniform blocks ("quarn_" names) that material shaders read,
// written into the uniform memory pages before one draw sequence: the
// blocks every draw shares, then per bundle its material groups and light
// data, and per instance its instance block and bone matrices. Each block
// has a fixed std140 layout that every shader declaring it relies on.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/render_collect.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/math/color.hpp"
#include "foundation/util/interned_string.hpp"

namespace quarn {

class TextureCache;
struct RendererResources;

struct CsmBlockData {
    std::array<glm::mat4, 3> light_view_projection_matrices{glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f)};
    std::array<std::shared_ptr<BackendTexture>, 3> cascades;
    std::array<float, 3> cascade_distances{};
    float shadow_bias = 0.0f;
    bool shadows_enabled = false;
    bool soft_shadows = false;
};

struct IblProbeSlot {
    glm::vec3 box_min{0.0f};
    glm::vec3 box_max{0.0f};
    glm::vec3 box_center{0.0f};
    // 1.0 or 0.0.
    float parallax = 0.0f;
};

struct IblBlockData {
    std::array<std::shared_ptr<BackendTexture>, 2> prefiltered_specular_maps;
    std::array<std::shared_ptr<BackendTexture>, 2> irradiance_maps;
    float probe_blend = 0.0f;
    std::array<IblProbeSlot, 2> slots;
    bool skybox_lighting = false;
};

// What one draw sequence shares.
struct BundleDrawContext {
    TextureCache* texture_cache = nullptr;
    InternedString render_pass_name;
    BackendFrameBuffer* frame_buffer = nullptr;
    UniformMemoryAllocator* uniform_memory = nullptr;
    // The light drawn for, or zero.
    glm::vec3 light_position{0.0f};
    const RendererResources* renderer_resources = nullptr;
    Rect viewport;
    std::shared_ptr<BackendTexture> scene_depth;
    std::shared_ptr<BackendTexture> scene_color;
    std::optional<CsmBlockData> csm;
    std::optional<IblBlockData> ibl;
    Color ambient_color{255, 255, 255, 255};
    bool use_parallax_mapping = false;
};

struct GlobalUniformBlocks {
    UniformBlockLocation camera;
    UniformBlockLocation lights;
    UniformBlockLocation graphics_settings;
    UniformBlockLocation csm;
    UniformBlockLocation ibl;
};

struct InstanceUniformBlocks {
    UniformBlockLocation instance;
    // Only for skinned instances.
    std::optional<UniformBlockLocation> bone_matrices;
};

struct BundleUniformData {
    // (binding point, block), in the shader's resource order.
    std::vector<std::pair<std::uint32_t, UniformBlockLocation>> material_property_group_blocks;
    UniformBlockLocation light_data;
    std::vector<InstanceUniformBlocks> instance_blocks;
};

// Most lights the lights block holds; later collected lights are left out.
inline constexpr std::size_t kMaxForwardLights = 16;
// Most bone matrices and blend-shape weights written for one instance; the
// rest of an instance's data is dropped.
inline constexpr std::size_t kMaxBoneMatrices = 255;
inline constexpr std::size_t kMaxBlendShapeWeights = 128;

// The block writers, one per reserved block.
void write_camera_block(Std140Writer& w, const ObserverInfo& observer);
void write_lights_block(Std140Writer& w, std::span<const LightSource> lights);
void write_graphics_settings_block(Std140Writer& w, bool use_parallax_mapping);
void write_csm_block(Std140Writer& w, const std::optional<CsmBlockData>& csm);
void write_ibl_block(Std140Writer& w, const std::optional<IblBlockData>& ibl);
void write_light_data_block(Std140Writer& w, const glm::vec3& light_position, Color ambient_color);
void write_instance_block(Std140Writer& w, const SurfaceInstanceData& instance, const glm::mat4& view_projection);
void write_bone_matrices_block(Std140Writer& w, std::span<const glm::mat4> bones);

// The defaults of a property group, in order.
void write_shader_values(std::span<const ShaderParam> properties, Std140Writer& w);
// A material's values for the shader's group of that name, each checked
// against the shader's kind (a mismatch is logged and gets the default);
// all defaults when the material has no such group.
void write_material_property_group(Std140Writer& w, const ShaderPropertyGroup& group, std::string_view name,
                                   const MaterialAsset& material);

GlobalUniformBlocks write_global_uniform_blocks(const RenderDataBundleStorage& storage,
                                                const BundleDrawContext& context);
// Nothing when the bundle's material or its shader is not loaded.
std::optional<BundleUniformData> write_uniforms(const RenderDataBundle& bundle, const glm::mat4& view_projection,
                                                const BundleDrawContext& context);

// The texture a material binds to a sampler resource of its shader, or the
// dummy the resource falls back to.
GpuTextureBinding make_texture_binding(GraphicsBackend& backend, TextureCache& texture_cache,
                                       const MaterialAsset& material, const ShaderResourceSpec& resource,
                                       const RendererResources& resources);

}  // namespace quarn
