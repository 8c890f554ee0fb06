/*
 * Turns a parsed FBX scene into engine nodes, materials, one animation clip and skin bindings. The
 * scene conversion makes the materials first, because meshes take them from the table, then one
 * node per model, all placed under the root. Only when every model has its node does it link the
 * file's hierarchy, and it binds skins last, since bones are found through the finished
 * model-to-node map. All models add to the same graph and clip. An error ends the conversion at
 * once, and nodes built by then stay in the graph.
 */
#include "engine/resource/fbx/convert.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "engine/core/built_in_resources.hpp"
#include "engine/resource/fbx/import.hpp"
#include "engine/resource/gltf/textures.hpp"
#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/animation/clip.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/resource/resource_io.hpp"
#include "foundation/ron/writer.hpp"
#include "foundation/texture/texture_decode.hpp"

namespace quarn {

namespace {

using Kind = FbxError::Kind;

// Bone indices are stored as one unsigned byte, so 256 bones take indices 0 to 255.
constexpr std::size_t kMaxBones = 256;

// ---- Model

void add_vec3_key(std::vector<KeyCurve>& curves, glm::vec3 v) {
    // The curve list must already hold three curves, one per axis; each gets a single key at time
    // 0.
    for (int k = 0; k < 3; ++k) curves[std::size_t(k)].add_key(CurveKeyframe::make(0.0f, v[k], CurveKeyKind::constant()));
}

// The fixed value stands in where the file has no curve node, no such channel or no keys. The
// factor scales only key values from the file, so fixed must arrive already scaled, as the
// rotation call does with kFbxDegToRad.
void fill_track(ClipTrack& track, const FbxComponentPool& pool, const FbxAnimationCurveNode* node, glm::vec3 fixed,
                float factor) {
    if (!node) {
        add_vec3_key(track.curves, fixed);
        return;
    }
    // Channels are matched by name, so their order in the curve node doesn't matter; the axis
    // index picks the track's curve.
    static constexpr std::string_view channels[] = {"d|X", "d|Y", "d|Z"};
    for (int k = 0; k < 3; ++k) {
        KeyCurve& curve = track.curves[std::size_t(k)];
        auto entry = std::find_if(node->curves.begin(), node->curves.end(),
                                  [&](const auto& c) { return c.first == channels[k]; });
        // A node that animates only "d|X" still gets Y and Z, each held at its fixed value by one
        // constant key.
        if (entry == node->curves.end()) {
            curve.add_key(CurveKeyframe::make(0.0f, fixed[k], CurveKeyKind::constant()));
            continue;
        }
        const FbxComponent* c = pool.try_borrow(entry->second);
        const FbxAnimationCurve* fbx_curve = c ? c->as<FbxAnimationCurve>() : nullptr;
        if (!fbx_curve) continue;
        // With no keys the loop below adds nothing, so this key keeps the model's own value on the
        // axis.
        if (fbx_curve->keys.empty()) curve.add_key(CurveKeyframe::make(0.0f, fixed[k], CurveKeyKind::constant()));
        for (const FbxTimeValuePair& key : fbx_curve->keys)
            curve.add_key(CurveKeyframe::make(key.time, key.value * factor, CurveKeyKind::linear()));
    }
}

void add_tracks(const FbxComponentPool& pool, const FbxModel& model, PoolHandle<Node> node, AnimationClip& clip) {
    // Indexed by the curve node type, so the translation, rotation and scale enumerators must stay
    // below 4. When a model has two curve nodes of one type, the later one wins.
    const FbxAnimationCurveNode* by_type[4] = {};
    for (FbxComponentHandle h : model.animation_curve_nodes) {
        const FbxComponent* c = pool.try_borrow(h);
        const FbxAnimationCurveNode* curve_node = c ? c->as<FbxAnimationCurveNode>() : nullptr;
        if (curve_node && curve_node->actual_type != FbxAnimationCurveNodeType::Unknown)
            by_type[std::size_t(curve_node->actual_type)] = curve_node;
    }
    ClipTrack translation = ClipTrack::make(TrackValueKind::Vector3, AnimatedProperty::position(), node.erased());
    ClipTrack rotation = ClipTrack::make(TrackValueKind::EulerRotation, AnimatedProperty::rotation(), node.erased());
    ClipTrack scale = ClipTrack::make(TrackValueKind::Vector3, AnimatedProperty::scale(), node.erased());
    // A type without a curve node leaves a null entry, and its track then holds the model's fixed
    // value. A model with only a rotation curve node therefore still gets all three tracks.
    fill_track(translation, pool, by_type[std::size_t(FbxAnimationCurveNodeType::Translation)], model.translation, 1.0f);
    fill_track(rotation, pool, by_type[std::size_t(FbxAnimationCurveNodeType::Rotation)], model.rotation * kFbxDegToRad,
               kFbxDegToRad);
    fill_track(scale, pool, by_type[std::size_t(FbxAnimationCurveNodeType::Scale)], model.scale, 1.0f);
    // Each track is moved into the clip, so the three locals are spent after this loop.
    for (ClipTrack* t : {&translation, &rotation, &scale}) {
        t->enabled = true;
        clip.add_track(std::move(*t));
    }
}

// The pivots, offsets and the rotations before and after stay separate parts of the local
// transform instead of being baked into one matrix. That lets animated position, rotation and
// scale change without disturbing the rest.
BaseBuilder model_base(const FbxModel& model) {
    const glm::quat post_rotation = fbx_euler_to_quat(model.post_rotation);
    return BaseBuilder()
        .with_name(model.name)
        .with_inv_bind_pose_transform(model.inv_bind_transform)
        .with_local_transform(TransformBuilder()
                                  .with_local_position(model.translation)
                                  .with_local_scale(model.scale)
                                  .with_local_rotation(fbx_euler_to_quat(model.rotation))
                                  .with_pre_rotation(fbx_euler_to_quat(model.pre_rotation))
                                  .with_post_rotation(post_rotation)
                                  .with_rotation_offset(model.rotation_offset)
                                  .with_rotation_pivot(model.rotation_pivot)
                                  .with_scaling_offset(model.scaling_offset)
                                  .with_scaling_pivot(model.scaling_pivot)
                                  .build());
}

std::expected<PoolHandle<Node>, FbxError> light_node(BaseBuilder base, const FbxLight& light, Graph& graph) {
    Color color = light.color;
    // The alpha stored in the file is not used; lights get full alpha.
    color.a = 255;
    BaseLightBuilder base_light = BaseLightBuilder(std::move(base)).with_color(color);
    // Type 1 is directional and 2 is a spot light; any other number, 0 included, becomes a point
    // light.
    switch (light.light_type) {
        case 1: {
            CsmOptions csm;
            csm.split_options.value = AbsoluteFrustumSplit{glm::vec3(5.0f, 25.0f, 64.0f)};
            csm.shadow_bias = 0.00025f;
            return DirectionalLightBuilder(std::move(base_light)).with_csm_options(csm).build(graph);
        }
        case 2:
            return SpotLightBuilder(std::move(base_light))
                .with_shadow_bias(0.00005f)
                .with_distance(light.radius)
                .with_hotspot_cone_angle(light.hotspot_cone_angle)
                .with_falloff_angle_delta(light.falloff_angle_delta)
                .build(graph);
        default:
            return PointLightBuilder(std::move(base_light)).with_shadow_bias(0.025f).with_radius(light.radius).build(graph);
    }
}

// ---- Materials

struct TextureSlot {
    // Text looked for anywhere in the material's property name, case-sensitive.
    std::string_view fragment;
    // Name of the material slot that the texture is bound to.
    std::string_view slot;
};
// Tried in order; the first fragment found in the property name wins.
constexpr TextureSlot kTextureSlots[] = {
    {"AmbientColor", "aoTexture"},          {"ambient_color", "aoTexture"},
    {"DiffuseColor", "diffuseTexture"},     {"diffuse_color", "diffuseTexture"},
    {"base_color_map", "diffuseTexture"},   {"texmap_diffuse", "diffuseTexture"},
    {"MetalnessMap", "metallicTexture"},    {"metalness_map", "metallicTexture"},
    {"ReflectionFactor", "metallicTexture"}, {"texmap_reflection", "metallicTexture"},
    {"texmap_metalness", "metallicTexture"}, {"RoughnessMap", "roughnessTexture"},
    {"roughness_map", "roughnessTexture"},  {"Shininess", "roughnessTexture"},
    {"ShininessExponent", "roughnessTexture"}, {"texmap_roughness", "roughnessTexture"},
    {"Bump", "normalTexture"},              {"bump_map", "normalTexture"},
    {"NormalMap", "normalTexture"},         {"normal_map", "normalTexture"},
    {"texmap_bump", "normalTexture"},       {"DisplacementColor", "heightTexture"},
    {"displacement_map", "heightTexture"},  {"EmissiveColor", "emissionTexture"},
    {"emit_color_map", "emissionTexture"},
};

// Matches by substring, so a prefix on the property does no harm: "Maya|NormalMap" contains
// "NormalMap" and yields "normalTexture". "ShininessExponent" already matches the earlier
// "Shininess", which names the same slot.
std::optional<std::string_view> slot_for(std::string_view property) {
    for (const TextureSlot& s : kTextureSlots)
        if (property.find(s.fragment) != std::string_view::npos) return s.slot;
    return std::nullopt;
}

// Context for the texture lookups of one import. Apart from the index it holds references, so it
// must not outlive the arguments and locals of the conversion that fills it.
struct TextureSearch {
    const std::shared_ptr<ResourceHub>& hub;
    ResourceIo& io;
    const std::filesystem::path& model_path;
    const ModelImportOptions& options;
    // Kept across lookups, so all textures of the import go through the same index.
    WorkingDirectoryIndex index;
};

// The texture of one material link, or nothing when it is skipped.
std::optional<ResourceHandle<TextureAsset>> texture_for(const FbxTexture& texture, const std::string& file_path,
                                                        TextureSearch& search) {
    // Embedded content takes precedence over the path, so no search is made for it. If it can't be
    // decoded, the texture is skipped with a warning and the material is still made.
    if (!texture.content.empty()) {
        auto decoded = load_texture_from_memory(texture.content, TextureImportOptions{});
        if (!decoded) {
            EngineLog::warn("FBX: an embedded texture of " + file_path + " cannot be decoded: " +
                            decoded.error().message);
            return std::nullopt;
        }
        return ResourceHandle<TextureAsset>::new_embedded(std::move(*decoded));
    }
    const std::filesystem::path stored(file_path);
    // The stored path may belong to another machine, so the search normally needs only the last
    // part: "textures/wood.png" gives "wood.png".
    const std::string file_name = stored.filename().string();
    // The stored path itself only when the options say so; the other rules
    // look for the file name.
    const bool direct = search.options.material_search_options.kind == MaterialSearchOptions::Kind::UsePathDirectly;
    auto found = search_for_path(search.model_path, search.io, direct ? file_path : file_name, search.options,
                                 search.index);
    if (!found) {
        EngineLog::warn("Unable to find a texture " + ron::quote(file_name) + " for 3D model " +
                        ron::quote(search.model_path.string()) + " using " + search.options.debug_text() + " option!");
        return std::nullopt;
    }
    // With a hub the texture is requested through it. Without one, the handle is an unloaded
    // resource under a new identifier that still records the path found.
    if (search.hub) return search.hub->request<TextureAsset>(*found);
    return ResourceHandle<TextureAsset>(UntypedResourceHandle::new_unloaded(
        Uuid::new_v4(), ResourceKind::external(*found), TextureAsset::static_type_uuid()));
}

// Returns one material per material component, keyed by its component handle. Texture files that
// can't be found and properties that can't be set only cause warnings; a link that doesn't lead to
// a texture fails the import.
std::expected<FbxMaterialTable, FbxError> create_materials(const FbxScene& fbx, TextureSearch& search) {
    const ShaderResource shader = built_ins::standard_shader().resource.typed<ShaderAsset>();
    FbxMaterialTable table;
    for (auto [handle, component] : fbx.components.pairs()) {
        const FbxMaterial* fbx_material = component.as<FbxMaterial>();
        if (!fbx_material) continue;
        MaterialAsset material(shader);
        if (auto r = material.set_property("properties", "diffuseColor", fbx_material->diffuse_color); !r)
            EngineLog::warn("FBX: diffuseColor is not written: " + r.error().message);
        for (const auto& [property, texture_handle] : fbx_material->textures) {
            auto texture = fbx_component<FbxTexture>(fbx.components, texture_handle);
            if (!texture) return std::unexpected(texture.error());
            const std::string path = fbx_texture_root_file_path(fbx.components, **texture);
            // A path that is empty or ends in a separator has no file name to look for, so the
            // link is skipped.
            if (std::filesystem::path(path).filename().empty()) continue;
            auto made = texture_for(**texture, path, search);
            if (!made) continue;
            // A property that matches no fragment leaves the texture unbound, without a warning.
            if (auto slot = slot_for(property))
                if (auto r = material.bind_texture(*slot, *made); !r)
                    EngineLog::warn("FBX: texture " + std::string(*slot) + " is not bound: " + r.error().message);
        }
        table.emplace(handle, MaterialResource::new_embedded(std::move(material)));
    }
    return table;
}

// ---- Skins

bool is_ancestor_or_self(const Graph& graph, PoolHandle<Node> maybe_ancestor, PoolHandle<Node> node) {
    // Walks up from the node to the top, counting the node itself. The walk ends because the
    // caller uses it to refuse each link that would close a loop.
    for (PoolHandle<Node> h = node; graph.is_valid_handle(h); h = graph[h].base().parent())
        if (h == maybe_ancestor) return true;
    return false;
}

// Writes the bone weights and indices into the skinned vertex buffer in
// place: the surface keeps its buffer (and its GPU cache slot), which counts
// one modification.
std::expected<void, FbxError> write_bone_data(SurfaceData& data, const std::vector<VertexWeightSet>& weights,
                                              const std::vector<PoolHandle<Node>>& bones) {
    const VertexBuffer& vb = data.vertex_buffer();
    // Weights are matched to vertices by position. With different counts there is no such match,
    // so the buffer is left as it is and the call succeeds.
    if (vb.vertex_count() != weights.size()) return {};
    if (!vb.attribute(VertexAttributeUsage::BoneWeight) || !vb.attribute(VertexAttributeUsage::BoneIndices)) return {};
    // Entries not written below stay zero: a vertex with two weights gets weight 0 and index 0 in
    // its last two places.
    std::vector<glm::vec4> w(weights.size(), glm::vec4(0.0f));
    std::vector<std::array<std::uint8_t, 4>> idx(weights.size(), std::array<std::uint8_t, 4>{});
    for (std::size_t v = 0; v < weights.size(); ++v) {
        for (std::size_t k = 0; k < weights[v].count; ++k) {
            // The effector must already be a node handle here; bind_skins replaces the FBX
            // component handle before it calls this.
            const PoolHandle<Node> bone(weights[v].weights[k].effector);
            auto at = std::find(bones.begin(), bones.end(), bone);
            if (at == bones.end()) return fbx_fail(Kind::UnableToFindBone);
            w[v][int(k)] = weights[v].weights[k].value;
            // The vertex stores the bone's position in the list, not its handle, so this order
            // must equal the one set on the surface. The cap of 256 bones keeps the cast from
            // losing bits.
            idx[v][k] = std::uint8_t(at - bones.begin());
        }
    }
    // The buffer is opened for change only after every bone has been found, so a missing bone
    // leaves it untouched.
    VertexBufferRefMut buffer = data.modify_vertex_buffer();
    for (std::uint32_t v = 0; v < std::uint32_t(weights.size()); ++v) {
        if (!buffer.write_4_f32(v, VertexAttributeUsage::BoneWeight, w[v]) ||
            !buffer.write_4_u8(v, VertexAttributeUsage::BoneIndices, idx[v]))
            return std::unexpected(FbxError::custom("the skinned vertex layout has no room for the bone data"));
    }
    return {};
}

// Replaces the FBX handle in each vertex weight with the node made for it, then gives the surfaces
// their bone lists. It must run once, after all models are converted: a second run would look up
// node handles as if they were FBX handles.
std::expected<void, FbxError> bind_skins(Graph& graph,
                                         const std::vector<std::pair<FbxComponentHandle, PoolHandle<Node>>>& models,
                                         const std::unordered_map<FbxComponentHandle, PoolHandle<Node>>& node_of) {
    for (const auto& [fbx_handle, node] : models) {
        Mesh* mesh = graph[node].cast<Mesh>();
        if (!mesh) continue;
        // Shared by the surfaces of one mesh and only ever appended to, so earlier indices stay
        // valid. If the first surface uses bones A and B and the second uses C, the first gets a
        // list of two, the second a list of three, and C has index 2.
        std::vector<PoolHandle<Node>> bone_set;
        for (Surface& surface : mesh->surfaces_mut()) {
            for (VertexWeightSet& set : surface.vertex_weights) {
                for (std::size_t k = 0; k < set.count; ++k) {
                    auto found = node_of.find(FbxComponentHandle(set.weights[k].effector));
                    // A weight may only refer to a component that became a node; anything else
                    // fails the import.
                    if (found == node_of.end()) return fbx_fail(Kind::UnableToRemapModelToNode);
                    if (std::find(bone_set.begin(), bone_set.end(), found->second) == bone_set.end()) {
                        // A bone index is one byte.
                        if (bone_set.size() == kMaxBones)
                            return std::unexpected(FbxError::custom("A mesh uses more than 256 bones"));
                        bone_set.push_back(found->second);
                    }
                    set.weights[k].effector = found->second.erased();
                }
            }
            // Set before the data check, so a surface whose data is unavailable still gets its
            // bones and rewritten weights.
            surface.bones.set(bone_set);
            auto data = (*surface.data).data();
            if (!data) continue;
            if (auto r = write_bone_data(*data, surface.vertex_weights, bone_set); !r) return r;
        }
        mesh->set_local_bounding_box_dirty();
    }
    return {};
}

}  // namespace

// Builds one node: a mesh if the model has geometry, else a light if it has one, else a plain
// pivot. Geometry wins when both are present. Linking the node into the hierarchy is left to the
// caller.
std::expected<PoolHandle<Node>, FbxError> convert_fbx_model(const FbxComponentPool& pool, const FbxModel& model,
                                                            Graph& graph, AnimationClip& clip,
                                                            const FbxMaterialTable& materials) {
    BaseBuilder base = model_base(model);
    std::expected<PoolHandle<Node>, FbxError> node;
    if (!model.geoms.empty()) {
        node = convert_fbx_mesh(std::move(base), pool, model, graph, materials);
    } else if (!model.light.is_none()) {
        auto light = fbx_component<FbxLight>(pool, model.light);
        if (!light) return std::unexpected(light.error());
        node = light_node(std::move(base), **light, graph);
    } else {
        node = PivotBuilder(std::move(base)).build(graph);
    }
    if (!node) return node;
    // A model without curve nodes gets no tracks and keeps the local transform it was built with.
    if (!model.animation_curve_nodes.empty()) add_tracks(pool, model, *node, clip);
    // The end can only grow as models are added. With an end of 2.0 and a longest track of 3.5 the
    // slice becomes 0 to 3.5, and a later model with shorter tracks leaves it there.
    clip.set_time_slice({0.0f, std::max(clip.time_slice().end, clip.tracks_length())});
    return node;
}

std::expected<void, FbxError> convert_fbx_scene(const FbxScene& fbx, const std::shared_ptr<ResourceHub>& hub,
                                                Scene& scene, const std::filesystem::path& path,
                                                const ModelImportOptions& options) {
    Graph& graph = scene.graph;
    AnimationClip clip;
    clip.set_name("Animation");

    // Used when there is no hub or the hub has no io. It is declared before the search because the
    // search may refer to it until the materials are done.
    FsResourceIo local_io;
    ResourceIo& io = hub && hub->io() ? *hub->io() : local_io;
    TextureSearch search{hub, io, path, options, {}};
    auto materials = create_materials(fbx, search);
    if (!materials) return std::unexpected(materials.error());

    // In pool order, so the order of nodes never depends on hashing.
    std::vector<std::pair<FbxComponentHandle, PoolHandle<Node>>> models;
    // Serves lookup by handle only; loops that affect the result run over the ordered list
    // instead.
    std::unordered_map<FbxComponentHandle, PoolHandle<Node>> node_of;
    for (auto [handle, component] : fbx.components.pairs()) {
        const FbxModel* model = component.as<FbxModel>();
        if (!model) continue;
        auto node = convert_fbx_model(fbx.components, *model, graph, clip, *materials);
        if (!node) return std::unexpected(node.error());
        // Each node starts under the root, so a model that no other model lists as a child still
        // belongs to the scene.
        graph.link_nodes(*node, graph.root());
        models.emplace_back(handle, *node);
        node_of.emplace(handle, *node);
    }

    // The clip is moved away here, so this must come after the last model has added its tracks. A
    // scene without tracks gets no player.
    if (!clip.tracks().empty()) {
        AnimationContainer container;
        container.add(std::move(clip));
        AnimationPlayerBuilder(BaseBuilder().with_name("AnimationPlayer")).with_animations(std::move(container)).build(graph);
    }

    for (const auto& [handle, node] : models) {
        // The borrow and cast need no check: the list holds only handles that were seen as models
        // above.
        for (FbxComponentHandle child : fbx.components.borrow(handle).as<FbxModel>()->children) {
            auto child_node = node_of.find(child);
            // Children that did not become nodes are not in the map and need no link.
            if (child_node == node_of.end()) continue;
            // The file's hierarchy may loop; the link that would close the
            // loop is left out.
            if (is_ancestor_or_self(graph, child_node->second, node)) {
                EngineLog::warn(fmt::format("FBX: model {} cannot be a child of {}: the hierarchy would loop",
                                            graph[child_node->second].base().name_owned(),
                                            graph[node].base().name_owned()));
                continue;
            }
            graph.link_nodes(child_node->second, node);
        }
    }

    // Global transforms and the inherited flags follow from the parent chain, so they are worked
    // out only once the links are final.
    graph.update_global_transform_recursively(graph.root());
    graph.update_enabled_flag_recursively(graph.root());
    graph.update_visibility_recursively(graph.root());
    // Comes last because a weight in one mesh may name any model as its bone, even one converted
    // after that mesh.
    return bind_skins(graph, models, node_of);
}

// ---- The import

namespace {

// Offers the reader, the scene builder and the conversion behind the FbxImport interface. It holds
// no state, so its const methods only forward to the free functions and one object can serve many
// imports.
class EngineFbxImport final : public FbxImport {
public:
    std::expected<PoolHandle<FbxNode>, FbxError> read_binary_node(FbxCursor& cursor, FbxNodePool& nodes,
                                                                  std::int32_t version) const override {
        return read_fbx_binary_node(cursor, nodes, version);
    }
    std::expected<std::unique_ptr<FbxScene>, FbxError> build_scene(const FbxDocument& document) const override {
        return FbxScene::from_document(document);
    }
    std::expected<void, FbxError> convert(FbxScene& fbx, const std::shared_ptr<ResourceHub>& hub, Scene& scene,
                                          const std::filesystem::path& path,
                                          const ModelImportOptions& options) const override {
        return convert_fbx_scene(fbx, hub, scene, path, options);
    }
};

}  // namespace

// Callers receive only the const interface, so the concrete class stays private to its namespace.
std::shared_ptr<const FbxImport> make_fbx_import() { return std::make_shared<EngineFbxImport>(); }

}  // namespace quarn
