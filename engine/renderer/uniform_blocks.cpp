/*
 * Turns scene, material and instance state into the bytes of uniform blocks: a writer function
 * puts the fields in layout order, and the allocator gives back a location for a later draw to
 * bind. write_global_uniform_blocks does this for what the draws share, write_uniforms for one
 * bundle and its instances. Material values are taken where they fit the shader's declaration,
 * shader defaults elsewhere; make_texture_binding follows the same idea with dummy textures. The
 * layouts are positional, so moving, adding or dropping a write shifts what shaders read after it.
 */
#include "engine/renderer/uniform_blocks.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <glm/matrix.hpp>

#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"

namespace quarn {

namespace {

// A singular view matrix gives zeros, not the NaNs of a blind inverse.
std::optional<glm::mat4> inverse_of(const glm::mat4& m) {
    const float det = glm::determinant(m);
    // The finiteness test is needed beside the zero test: a NaN determinant compares unequal to
    // zero and would pass the first one.
    if (det == 0.0f || !std::isfinite(det)) return std::nullopt;
    return glm::inverse(m);
}

template <class T, std::size_t N>
void write_fixed_array(Std140Writer& w, const std::array<T, N>& values) {
    w.write_array(std::span<const T>(values), N);
}

}  // namespace

void write_camera_block(Std140Writer& w, const ObserverInfo& observer) {
    const std::optional<glm::mat4> inverse_view = inverse_of(observer.view_matrix);
    w.write(observer.view_projection());
    w.write(observer.observer_position);
    // Column 1 of the inverse view matrix is the observer's up axis in world space, column 0 its
    // side axis; up goes first. In std140 the three vectors start at bytes 64, 80 and 96, and
    // z_near fills the gap at 108 behind the last.
    w.write(inverse_view ? glm::vec3((*inverse_view)[1]) : glm::vec3(0.0f));
    w.write(inverse_view ? glm::vec3((*inverse_view)[0]) : glm::vec3(0.0f));
    w.write(observer.z_near);
    w.write(observer.z_far);
    w.write(observer.z_far - observer.z_near);
}

void write_lights_block(Std140Writer& w, std::span<const LightSource> lights) {
    const std::size_t count = std::min(lights.size(), kMaxForwardLights);
    // Zeroed at full size, so slots past the count hold zeros rather than stale data, and the
    // arrays after them keep their offsets however few lights there are.
    std::array<glm::vec4, kMaxForwardLights> color_radius{};
    std::array<glm::vec4, kMaxForwardLights> parameters{};
    std::array<glm::vec3, kMaxForwardLights> positions{};
    std::array<glm::vec3, kMaxForwardLights> directions{};
    for (std::size_t i = 0; i < count; ++i) {
        const LightSource& light = lights[i];
        // A light of none of the kinds tested below keeps range 0 and cut-offs 0, but still takes
        // a slot.
        float w_value = 0.0f;
        glm::vec2 params(0.0f);
        if (const auto* spot = std::get_if<SpotLightSource>(&light.kind)) {
            w_value = spot->distance;
            const SpotLightSource::ConeCosines cosines = spot->cone_cosines();
            params = {cosines.hotspot, cosines.cone};
        } else if (const auto* point = std::get_if<PointLightSource>(&light.kind)) {
            w_value = point->radius;
            // No cosine is below -1, so as cut-offs these values exclude no direction.
            params = {-1.0f, -1.0f};
        } else if (std::holds_alternative<DirectionalLightSource>(light.kind)) {
            // An infinite range: a directional light has no distance at which it ends.
            w_value = std::numeric_limits<float>::infinity();
            params = {-1.0f, -1.0f};
        }
        // Byte channels become 0 to 1, so 51 gives 0.2; the fourth component carries the light's
        // range, not its alpha.
        color_radius[i] = {light.color.r / 255.0f, light.color.g / 255.0f, light.color.b / 255.0f, w_value};
        // The colour carries no intensity: it rides beside the cut-offs.
        parameters[i] = {params, light.intensity, 0.0f};
        positions[i] = light.position;
        // The light's up vector serves as its direction, whatever its kind.
        directions[i] = light.up_vector;
    }
    w.write(std::int32_t(count));
    write_fixed_array(w, color_radius);
    write_fixed_array(w, parameters);
    write_fixed_array(w, positions);
    write_fixed_array(w, directions);
}

void write_graphics_settings_block(Std140Writer& w, bool use_parallax_mapping) { w.write(use_parallax_mapping); }

void write_csm_block(Std140Writer& w, const std::optional<CsmBlockData>& csm) {
    // Without cascades the block is still written, from defaults: identity matrices, zero
    // distances and both shadow flags off. The cascade textures in the data are not part of the
    // block.
    const CsmBlockData data = csm ? *csm : CsmBlockData{};
    write_fixed_array(w, data.light_view_projection_matrices);
    write_fixed_array(w, data.cascade_distances);
    w.write(data.shadow_bias);
    w.write(data.shadows_enabled);
    w.write(data.soft_shadows);
}

void write_ibl_block(Std140Writer& w, const std::optional<IblBlockData>& ibl) {
    const IblBlockData data = ibl ? *ibl : IblBlockData{};
    w.write(data.probe_blend);
    w.write(data.skybox_lighting);
    // In std140 each slot takes 48 bytes: three vectors on 16-byte boundaries, with parallax in
    // the last four bytes behind box_center. The first slot starts at byte 16, after the blend
    // factor and the flag.
    for (const IblProbeSlot& slot : data.slots) {
        w.write(slot.box_min);
        w.write(slot.box_max);
        w.write(slot.box_center);
        w.write(slot.parallax);
    }
}

void write_light_data_block(Std140Writer& w, const glm::vec3& light_position, Color ambient_color) {
    w.write(light_position);
    w.write(ambient_color);
}

void write_instance_block(Std140Writer& w, const SurfaceInstanceData& instance, const glm::mat4& view_projection) {
    const std::size_t weights = std::min(instance.blend_shapes_weights.size(), kMaxBlendShapeWeights);
    std::array<glm::vec4, kMaxBlendShapeWeights / 4> packed{};
    // Four weights share one vec4, so weight 5 lands in packed[1][1]. A std140 float array would
    // spend 16 bytes on each weight, 2048 for 128 of them instead of 512.
    for (std::size_t k = 0; k < weights; ++k) packed[k / 4][int(k % 4)] = instance.blend_shapes_weights[k];
    w.write(instance.world_transform);
    w.write(view_projection * instance.world_transform);
    w.write(std::int32_t(weights));
    // Tells the shader whether the instance is skinned. write_uniforms allocates a bone block
    // under the same condition, so the two must change together.
    w.write(!instance.bone_matrices.empty());
    write_fixed_array(w, packed);
}

void write_bone_matrices_block(Std140Writer& w, std::span<const glm::mat4> bones) {
    w.write_array(bones, kMaxBoneMatrices);
}

void write_shader_values(std::span<const ShaderParam> properties, Std140Writer& w) {
    for (const ShaderParam& p : properties) w.write_value(p.kind.value, p.kind.max_len);
}

GlobalUniformBlocks write_global_uniform_blocks(const RenderDataBundleStorage& storage,
                                                const BundleDrawContext& context) {
    UniformMemoryAllocator& memory = *context.uniform_memory;
    GlobalUniformBlocks blocks;
    {
        UniformBlockWriter<2048> w;
        write_lights_block(w, storage.light_sources());
        // The location outlives the writer, which ends with its scope; a block has to be allocated
        // before that.
        blocks.lights = memory.allocate(w);
    }
    {
        UniformBlockWriter<512> w;
        write_camera_block(w, storage.observer());
        blocks.camera = memory.allocate(w);
    }
    {
        UniformBlockWriter<256> w;
        write_graphics_settings_block(w, context.use_parallax_mapping);
        blocks.graphics_settings = memory.allocate(w);
    }
    {
        UniformBlockWriter<512> w;
        write_csm_block(w, context.csm);
        blocks.csm = memory.allocate(w);
    }
    {
        UniformBlockWriter<256> w;
        write_ibl_block(w, context.ibl);
        blocks.ibl = memory.allocate(w);
    }
    return blocks;
}

namespace {

// The group as the material holds it, each property checked against the
// shader's kind.
void write_material_group(Std140Writer& w, std::span<const ShaderParam> properties,
                          const MaterialPropertyGroup& values) {
    // Walks the shader's properties, not the material's, so the block keeps the declared order. A
    // value the shader doesn't declare is ignored, and a property the material lacks gets its
    // default without a log entry.
    for (const ShaderParam& p : properties) {
        const MaterialValue* value = values.find(p.name.view());
        if (value && !p.kind.accepts(*value)) {
            EngineLog::err(fmt::format("Unable to use material property {} because of mismatching types.Expected {} "
                                       "got {}. Fallback to shader default value.",
                                       p.name.view(), p.kind.debug_string(), value->debug_string()));
            value = nullptr;
        }
        w.write_value(value ? *value : p.kind.value, p.kind.max_len);
    }
}

}  // namespace

void write_material_property_group(Std140Writer& w, const ShaderPropertyGroup& group, std::string_view name,
                                   const MaterialAsset& material) {
    if (const MaterialPropertyGroup* values = material.property_group(name))
        write_material_group(w, group.properties, *values);
    else
        write_shader_values(group.properties, w);
}

std::optional<BundleUniformData> write_uniforms(const RenderDataBundle& bundle, const glm::mat4& view_projection,
                                                const BundleDrawContext& context) {
    UniformMemoryAllocator& memory = *context.uniform_memory;
    auto material = bundle.material.data();
    // Both exits come before the first allocation, so a bundle that can't be drawn uses no uniform
    // memory.
    if (!material || material->shader().is_none()) return std::nullopt;
    auto shader = material->shader().data();
    if (!shader) return std::nullopt;

    BundleUniformData out;
    {
        UniformBlockWriter<kMaxPropertyGroupBytes> w;
        for (const ShaderResourceSpec& resource : shader->definition().resources) {
            const ShaderPropertyGroup* group = resource.property_group();
            // Textures have no property group, and reserved groups are filled by the dedicated
            // block writers instead of from the material.
            if (resource.is_reserved() || !group) continue;
            // One writer serves all groups; without the clear, a block would begin with the bytes
            // of the group before it.
            w.clear();
            write_material_property_group(w, *group, resource.name.view(), *material);
            // A group without properties gets no block, so the list can be shorter than the
            // shader's groups. That is why entries carry their binding point.
            if (w.len() == 0) continue;
            out.material_property_group_blocks.emplace_back(resource.binding, memory.allocate(w));
        }
    }
    {
        UniformBlockWriter<256> w;
        write_light_data_block(w, context.light_position, context.ambient_color);
        out.light_data = memory.allocate(w);
    }
    out.instance_blocks.reserve(bundle.instances.size());
    UniformBlockWriter<1024> instance_writer;
    // Sized for exactly 255 matrices of 64 bytes, 16320 in all; raising kMaxBoneMatrices means
    // raising this too.
    UniformBlockWriter<16320> bones_writer;
    for (const SurfaceInstanceData& instance : bundle.instances) {
        InstanceUniformBlocks blocks;
        instance_writer.clear();
        write_instance_block(instance_writer, instance, view_projection);
        blocks.instance = memory.allocate(instance_writer);
        if (!instance.bone_matrices.empty()) {
            bones_writer.clear();
            write_bone_matrices_block(bones_writer, instance.bone_matrices);
            blocks.bone_matrices = memory.allocate(bones_writer);
        }
        // One entry per instance, in bundle order, so an index into the instances also finds their
        // blocks.
        out.instance_blocks.push_back(blocks);
    }
    return out;
}

GpuTextureBinding make_texture_binding(GraphicsBackend& backend, TextureCache& texture_cache,
                                       const MaterialAsset& material, const ShaderResourceSpec& resource,
                                       const RendererResources& resources) {
    const ShaderTextureResource* sampler = resource.texture();
    // Starts as a complete binding with the fallback texture, so every early return below leaves
    // something to bind. White stands in if the resource isn't a texture.
    GpuTextureBinding binding{resources.sampler_fallback(sampler ? sampler->fallback : SamplerDefault::White),
                              resources.linear_wrap_sampler, resource.binding};
    const MaterialResourceBinding* bound = material.binding(resource.name.view());
    if (!bound) return binding;
    if (const auto* texture = std::get_if<MaterialTextureBinding>(bound)) {
        if (!texture->value) return binding;
        // Texture and sampler are replaced together, or not at all when the cache has nothing to
        // give.
        if (const TextureRenderData* gpu = texture_cache.get(backend, *texture->value)) {
            binding.texture = gpu->texture;
            binding.sampler = gpu->sampler;
        }
        return binding;
    }
    EngineLog::err(fmt::format("Unable to use texture binding {}, types mismatch! Expected {} got {}",
                               resource.name.view(), "Texture", "PropertyGroup"));
    return binding;
}

}  // namespace quarn
