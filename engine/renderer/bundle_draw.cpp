/*
 * Draws one observer's collected bundles into a frame buffer for a single named render pass.
 * Uniform blocks are written for the bundles the filter accepts and uploaded together; the bundles
 * are then ordered, resolved to material, geometry and shader pass, and drawn instance by
 * instance. Shader resources are matched by name, first against the names the renderer fills
 * itself and then against the material. Binding group 0 holds what a bundle's instances share,
 * group 1 what differs between them. Most problems with a bundle skip just that bundle, while a
 * failed upload or draw ends the call with an error.
 */
#include "engine/renderer/bundle_draw.hpp"

#include <fmt/format.h>

#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"

namespace quarn {

namespace {

// The reserved resources the renderer binds itself.
struct ReservedNames {
    InternedString camera{"quarn_cameraData"};
    InternedString lights{"quarn_lightsBlock"};
    InternedString graphics_settings{"quarn_graphicsSettings"};
    InternedString csm{"quarn_csmData"};
    InternedString ibl{"quarn_iblData"};
    InternedString light_data{"quarn_lightData"};
    InternedString instance{"quarn_instanceData"};
    InternedString bones{"quarn_boneMatrices"};
    InternedString scene_depth{"quarn_sceneDepth"};
    InternedString scene_color{"quarn_sceneColor"};
    std::array<InternedString, 3> cascades{InternedString("shadowCascade0"), InternedString("shadowCascade1"),
                                           InternedString("shadowCascade2")};
    InternedString prefiltered0{"prefilteredSpecularMap0"};
    InternedString prefiltered1{"prefilteredSpecularMap1"};
    InternedString irradiance0{"irradianceMap0"};
    InternedString irradiance1{"irradianceMap1"};
    InternedString brdf{"brdfLUT"};
    // Not reserved: the material's height map, read by parallax mapping alone.
    InternedString height{"heightTexture"};
};

const ReservedNames& reserved() {
    // Built on first use and kept, so the names are interned once and not again for each bundle.
    static const ReservedNames names;
    return names;
}

// Key for reporting problems, taken from the surface data alone: bundles that share surface data
// share the key, even when their materials differ.
std::uint64_t surface_key(const RenderDataBundle& bundle) { return std::uint64_t(bundle.data.untyped().identity_hash()); }

GpuBinding texture_binding(const std::shared_ptr<BackendTexture>& texture,
                           const std::shared_ptr<BackendSampler>& sampler, std::uint32_t binding) {
    return GpuBinding{GpuTextureBinding{texture, sampler, binding}};
}

DrawRange draw_range(const ElementRange& range) {
    // Anything other than a specific segment draws the whole geometry.
    if (const auto* s = std::get_if<ElementRange::Specific>(&range.range))
        return DrawRange{DrawRange::Segment{s->offset, s->count}};
    return DrawRange{DrawRange::All{}};
}

// Whether the bundle's pass blends; false whenever something on the way is
// missing (the draw loop reports that).
bool pass_blends(const RenderDataBundle& bundle, const BundleDrawCaches& caches, const InternedString& pass_name) {
    auto material = bundle.material.data();
    if (!material || material->shader().is_none()) return false;
    // The shader set comes from the same cache the draw loop asks, so the sorting and the drawing
    // look at the same passes.
    RenderPassContainer* passes = caches.shaders.get(caches.backend, material->shader());
    const RenderPassData* pass = passes ? passes->pass(pass_name) : nullptr;
    return pass && pass->draw_params.blend.has_value();
}

// Whether the material names no texture for the resource, so its draws
// always read the placeholder.
bool left_to_placeholder(const MaterialAsset& material, const ShaderResourceSpec& resource) {
    const MaterialResourceBinding* bound = material.binding(resource.name.view());
    if (!bound) return true;
    const auto* texture = std::get_if<MaterialTextureBinding>(bound);
    // A binding of another kind, such as a property group, answers false; only a texture binding
    // with an empty value counts here.
    return texture && !texture->value;
}

// The bundle group: every resource of the shader by its name. Returns the
// material's 2D textures left to their placeholder, as bits by resource
// index.
std::uint32_t bind_bundle_resources(GpuBindingGroup& group, const ShaderDefinition& shader, const MaterialAsset& material,
                           const GlobalUniformBlocks& globals, const BundleUniformData& data,
                           const BundleDrawCaches& caches, const BundleDrawContext& context) {
    // The reserved names are tested before the material is looked at, so a material binding that
    // carries one of them has no effect on what is bound.
    const ReservedNames& n = reserved();
    const UniformMemoryAllocator& memory = *context.uniform_memory;
    const RendererResources& r = *context.renderer_resources;
    // The caller reuses one group for all bundles, so the bindings of the previous bundle have to
    // go first.
    group.bindings.clear();
    std::uint32_t placeholders = 0;
    for (std::size_t index = 0; index < shader.resources.size(); ++index) {
        const ShaderResourceSpec& resource = shader.resources[index];
        const InternedString& name = resource.name;
        const std::uint32_t at = resource.binding;
        // Binds an already written uniform block at the slot this shader declares. The same block
        // can sit at different slots in different shaders, so the slot is read from the resource
        // each time.
        auto global = [&](const UniformBlockLocation& location) {
            group.bindings.push_back(memory.binding(location, at));
        };
        if (name == n.camera) global(globals.camera);
        else if (name == n.lights) global(globals.lights);
        else if (name == n.graphics_settings) global(globals.graphics_settings);
        else if (name == n.csm) global(globals.csm);
        else if (name == n.ibl) global(globals.ibl);
        else if (name == n.light_data) global(data.light_data);
        else if (name == n.scene_depth)
            group.bindings.push_back(texture_binding(context.scene_depth ? context.scene_depth : r.black_dummy,
                                                     r.nearest_clamp_sampler, at));
        else if (name == n.scene_color)
            group.bindings.push_back(texture_binding(context.scene_color ? context.scene_color : r.black_dummy,
                                                     r.linear_clamp_sampler, at));
        else if (name == n.cascades[0] || name == n.cascades[1] || name == n.cascades[2]) {
            const std::size_t i = name == n.cascades[0] ? 0 : name == n.cascades[1] ? 1 : 2;
            // Without shadow data, or with this cascade missing, the black dummy is bound, so the
            // slot the shader declares still gets a texture.
            const std::shared_ptr<BackendTexture>* cascade =
                context.csm && context.csm->cascades[i] ? &context.csm->cascades[i] : &r.black_dummy;
            group.bindings.push_back(texture_binding(*cascade, r.nearest_clamp_sampler, at));
        } else if (name == n.prefiltered0 || name == n.prefiltered1 || name == n.irradiance0 || name == n.irradiance1) {
            // Starts from the dummy cube map and is replaced only when the matching probe map
            // exists, so one probe can be present without the other.
            const std::shared_ptr<BackendTexture>* cube = &r.environment_dummy;
            if (context.ibl) {
                const auto& maps = name == n.prefiltered0 || name == n.prefiltered1 ? context.ibl->prefiltered_specular_maps
                                                                                    : context.ibl->irradiance_maps;
                // The slot follows the digit at the end of the name: irradianceMap1 reads
                // irradiance_maps[1], prefilteredSpecularMap0 reads prefiltered_specular_maps[0].
                const std::size_t slot = name == n.prefiltered1 || name == n.irradiance1 ? 1 : 0;
                if (maps[slot]) cube = &maps[slot];
            }
            group.bindings.push_back(texture_binding(*cube, r.linear_mipmap_linear_clamp_sampler, at));
        } else if (name == n.brdf)
            group.bindings.push_back(texture_binding(r.brdf_lut, r.linear_clamp_sampler, at));
        else if (resource.property_group()) {
            // Material property groups are paired by binding number, not by name. The first match
            // is bound; when no block was written for this slot, nothing is added to the group.
            for (const auto& [binding, location] : data.material_property_group_blocks)
                if (binding == at) {
                    global(location);
                    break;
                }
        } else {
            group.bindings.push_back(GpuBinding{make_texture_binding(caches.backend, *context.texture_cache, material,
                                                                     resource, r)});
            // With parallax off (the settings block says so too) the height
            // map's reads sit under a branch no pixel takes, which llvmpipe
            // runs all the same: they are compiled out as a placeholder's are.
            const ShaderTextureResource* texture = resource.texture();
            // The mask has 32 bits, and shifting by 32 or more would be undefined, so resources
            // from index 32 on are bound but not reported. The 2D texture at index 3 sets bit 3,
            // value 8.
            if (index < 32 && texture && texture->kind == SamplerShape::Sampler2D &&
                (left_to_placeholder(material, resource) || (!context.use_parallax_mapping && name == n.height)))
                placeholders |= 1u << index;
        }
    }
    return placeholders;
}

}  // namespace

// Returns the draw calls and triangles of the instances drawn. On an error the counters are lost,
// but draws already issued are not undone.
GraphicsResult<PassCounters> render_to_frame_buffer(const RenderDataBundleStorage& storage,
                                                    const BundleDrawCaches& caches, const BundleFilter& bundle_filter,
                                                    const InstanceFilter& instance_filter,
                                                    const BundleDrawContext& context) {
    const std::vector<RenderDataBundle>& bundles = storage.bundles();
    const GlobalUniformBlocks globals = write_global_uniform_blocks(storage, context);
    const glm::mat4 view_projection = storage.observer().view_projection();
    // Runs parallel to the bundles, index for index. An entry left empty marks a bundle the filter
    // turned down, and the draw loop passes over it.
    std::vector<std::optional<BundleUniformData>> uniforms(bundles.size());
    for (std::size_t i = 0; i < bundles.size(); ++i)
        if (bundle_filter(bundles[i])) uniforms[i] = write_uniforms(bundles[i], view_projection, context);
    // One upload covers the global, bundle and instance blocks, so it must come after every write
    // above and before the first draw that binds them.
    if (auto uploaded = context.uniform_memory->upload(caches.backend); !uploaded)
        return std::unexpected(std::move(uploaded).error());

    // Opaque first, then blended, each in storage order.
    std::vector<std::size_t> order;
    // Blended surfaces mix with what is already in the frame buffer, so they need the opaque ones
    // drawn before them. If only bundle 1 of 0, 1, 2 blends, the order becomes 0, 2, 1.
    order.reserve(bundles.size());
    std::vector<std::size_t> blended;
    // Bundles the filter turned down are sorted in as well; they fall out later through their
    // empty uniforms.
    for (std::size_t i = 0; i < bundles.size(); ++i)
        (pass_blends(bundles[i], caches, context.render_pass_name) ? blended : order).push_back(i);
    order.insert(order.end(), blended.begin(), blended.end());

    const UniformMemoryAllocator& memory = *context.uniform_memory;
    const RendererResources& resources = *context.renderer_resources;
    const InternedString& pass_name = context.render_pass_name;
    const ReservedNames& n = reserved();
    PassCounters counters;
    // Both groups live outside the loop so their storage is reused: the first is refilled for each
    // bundle, the second for each instance.
    std::array<GpuBindingGroup, 2> groups;
    for (std::size_t index : order) {
        const std::optional<BundleUniformData>& data = uniforms[index];
        if (!data) continue;
        const RenderDataBundle& bundle = bundles[index];
        const std::uint64_t key = surface_key(bundle);

        auto material = bundle.material.data();
        // A material that is still loading costs only this bundle in this call; the check is made
        // afresh the next time the bundle is drawn.
        if (!material) {
            if (caches.problems.first(key))
                EngineLog::err("Unable to use material " + bundle.material.kind().to_string() +
                               ", because it is in invalid state (failed to load or still loading)!");
            continue;
        }
        // The geometry cache is asked only when the surface data is ready. Otherwise an error
        // naming its state is made up here, so both failures go through the one report below.
        auto geometry = bundle.data.is_ok()
                            ? caches.geometry.get(caches.backend, bundle.data, bundle.time_to_live)
                            : GraphicsResult<std::shared_ptr<BackendGeometryBuffer>>(std::unexpected(
                                  GraphicsError::custom("surface data is " +
                                                        std::string(to_string(bundle.data.state_kind())))));
        if (!geometry) {
            if (caches.problems.first(key))
                EngineLog::err("Unable to get geometry for rendering! Reason: " + geometry.error().to_string());
            continue;
        }
        // A material with no shader gives a null pass set and takes the same path as a shader the
        // cache has no set for.
        RenderPassContainer* passes =
            material->shader().is_none() ? nullptr : caches.shaders.get(caches.backend, material->shader());
        if (!passes) {
            if (caches.problems.first(key))
                EngineLog::err("Unable to get a compiled shader set for material " +
                               bundle.material.resource_uuid().to_string() + "!");
            continue;
        }
        auto shader = material->shader().data();
        // Unlike the checks above, this one ends the whole call, so the bundles after it are not
        // drawn either.
        if (!shader) return std::unexpected(GraphicsError::custom("Invalid shader!"));
        const ShaderDefinition& definition = shader->definition();
        const RenderPassData* pass = passes->pass(pass_name);
        // Binding comes before the final choice of pass, because only binding tells which textures
        // are left to placeholders. That mask then selects the pass for those placeholders, which
        // replaces the one found by name.
        if (pass) {
            const std::uint32_t placeholders =
                bind_bundle_resources(groups[0], definition, *material, globals, *data, caches, context);
            pass = passes->pass_reading_placeholders(caches.backend, pass_name, placeholders);
        }
        // Reached with null both when the shader lacks the pass and when the lookup by
        // placeholders gives none. A pass the shader lists as disabled is skipped without a
        // message.
        if (!pass) {
            if (!definition.is_pass_disabled(pass_name.view()) && caches.problems.first(key))
                EngineLog::err(fmt::format("There's no render pass {} in \"{}\" shader! If it is not needed, add it to "
                                           "disabled passes.",
                                           pass_name.view(), definition.name));
            continue;
        }

        // Looked up once per bundle, since all its instances use the same shader. A shader may
        // declare neither, and then the instance group stays empty.
        const ShaderResourceSpec* instance_resource = definition.find_resource(n.instance.view());
        const ShaderResourceSpec* bones_resource = definition.find_resource(n.bones.view());
        // The two lists are parallel, and the loop stops at the shorter one, so an instance
        // without a written block is not drawn.
        for (std::size_t i = 0; i < bundle.instances.size() && i < data->instance_blocks.size(); ++i) {
            const SurfaceInstanceData& instance = bundle.instances[i];
            // Filtering happens here and not when the blocks are written, so the index keeps
            // pairing each instance with its own block.
            if (!instance_filter(instance)) continue;
            const InstanceUniformBlocks& blocks = data->instance_blocks[i];
            GpuBindingGroup& group = groups[1];
            group.bindings.clear();
            if (instance_resource) group.bindings.push_back(memory.binding(blocks.instance, instance_resource->binding));
            // A shader that declares bone matrices needs a buffer in that slot even for an
            // instance without bones, so such an instance gets the shared stub buffer.
            if (bones_resource)
                group.bindings.push_back(
                    blocks.bone_matrices
                        ? memory.binding(*blocks.bone_matrices, bones_resource->binding)
                        : GpuBinding{GpuBufferBinding{resources.bone_matrices_stub_uniform_buffer,
                                                      bones_resource->binding, std::nullopt}});
            // The position in the array is the group number, so the bundle group must stay first
            // and the instance group second. The element range limits the draw to this instance's
            // part of the geometry.
            auto drawn = context.frame_buffer->draw(**geometry, context.viewport, *pass->program, pass->draw_params,
                                                    groups, draw_range(instance.element_range));
            if (!drawn) return std::unexpected(std::move(drawn).error());
            counters.draw_calls += 1;
            // The triangle count comes from the backend's answer, so it reflects the element range
            // drawn and not the whole geometry.
            counters.triangles += drawn->triangles;
        }
    }
    return counters;
}

}  // namespace quarn
