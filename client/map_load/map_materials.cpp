/*
 * Replaces and updates the materials of a loaded map's meshes, in separate passes over the scene
 * graph. A pass takes a list of node handles, a root to search from, or the whole node pool, and
 * passes over whatever is not a mesh. convert_to_map_default reads each old material into an
 * OldMaterial, builds its successor on the map shader and shares it among the surfaces that used
 * the old one. push_sun writes into the materials the meshes hold at that moment, so a material
 * put in place afterwards does not get its values.
 */
#include "client/map_load/map_materials.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "client/map_load/custom_shaders.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/texture/texture.hpp"

namespace client::map_materials {
namespace {

constexpr std::string_view LOG_MAP_MATERIALS = "client::game_map_load";
constexpr std::string_view PROPERTIES = "properties";

using TextureResource = quarn::ResourceHandle<quarn::TextureAsset>;

// Only A to Z change, whatever the locale; the bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Depth first from `root`, children pushed in stored order.
template <class G, class F>
void for_each_node(G& graph, NodeHandle root, F&& f) {
    // An explicit stack keeps deep scenes from using up the call stack. The last child pushed is
    // popped first, so siblings are visited in reverse of their stored order.
    std::vector<NodeHandle> stack{root};
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        // The pointer follows the constness of G, so one template serves both the read-only and
        // the modifying passes.
        auto* node = graph.try_get(h);
        if (!node) continue;
        const auto& children = node->base().children();
        // The handles are copied before `f` runs, so the walk no longer needs the child list by
        // the time the callback changes the node.
        stack.insert(stack.end(), children.begin(), children.end());
        f(*node);
    }
}

TextureResource one_pixel(std::array<std::uint8_t, 4> pixel) {
    auto texture = quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(1, 1), quarn::TexturePixelKind::RGBA8,
                                                   std::vector<std::uint8_t>(pixel.begin(), pixel.end()));
    if (!texture) quarn::stop("1×1 RGBA8 layout matches a 4-byte buffer");
    return TextureResource::new_embedded(std::move(*texture));
}

// Rounds to the nearest step where glb_lights::color_bytes truncates: 0.5 becomes 128 here, not
// 127.
std::uint8_t unit_byte(float v) {
    return std::uint8_t(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
}

// A missing property and one that holds another type both count as 1, which matches the defaults
// in OldMaterial.
float float_property(const quarn::MaterialAsset& m, std::string_view name) {
    if (const quarn::MaterialValue* v = m.property(PROPERTIES, name))
        if (const float* f = v->get_if<float>()) return *f;
    return 1.0f;
}

// A refused property is logged and the caller carries on with the remaining ones.
void set(quarn::MaterialAsset& m, std::string_view name, quarn::MaterialValue value) {
    if (auto done = m.set_property(PROPERTIES, name, std::move(value)); !done)
        quarn::log::warn(LOG_MAP_MATERIALS, "{} not set: {}", name, done.error().message);
}

// What the conversion reads of an old material.
struct OldMaterial {
    // An empty optional means the old material had no such value. For the colour, the normal scale
    // and the diffuse and emission textures, converted then sets nothing and the new material
    // keeps what it starts with.
    std::optional<TextureResource> diffuse, emission, normal, metallic_roughness;
    std::optional<quarn::MaterialValue> diffuse_color, normal_scale;
    float metallic = 1.0f;
    float roughness = 1.0f;
};

// An empty handle or unavailable data yields the defaults, no textures and both factors 1, so the
// surface still receives a map material.
OldMaterial read_old(const quarn::MaterialResource& old) {
    OldMaterial o;
    if (!old) return o;
    auto data = old.data();
    if (!data) return o;
    o.diffuse = data->texture("diffuseTexture");
    o.emission = data->texture("emissionTexture");
    o.normal = data->texture("normalTexture");
    o.metallic_roughness = data->texture("metallicRoughnessTexture");
    if (auto* v = data->property(PROPERTIES, "diffuseColor")) o.diffuse_color = *v;
    if (auto* v = data->property(PROPERTIES, "normalScale")) o.normal_scale = *v;
    o.metallic = float_property(*data, "metallicFactor");
    o.roughness = float_property(*data, "roughnessFactor");
    return o;
}

quarn::MaterialAsset converted(const OldMaterial& o, const quarn::ShaderResource& shader, glm::vec3 sun_direction,
                               glm::vec3 sun_color) {
    std::optional<TextureResource> mr = o.metallic_roughness;
    std::optional<TextureResource> normal = o.normal;
    // Remembered because the factors are then baked into the pixel and have to be set to 1 further
    // down; otherwise they would be handed over twice, once in the texture and once as properties.
    const bool made_mr = !mr;
    if (made_mr) {
        mr = one_pixel(metallic_roughness_pixel(o.metallic, o.roughness));
        // This colour encodes a normal pointing straight out of the surface. It also makes
        // `normal` non-empty, so specStrength becomes 0 only for an old material that had a
        // metallic-roughness texture but no normal map.
        if (!normal) normal = one_pixel({128, 128, 255, 255});
    }
    quarn::MaterialAsset m(shader);
    if (o.diffuse) (void)m.bind_texture("diffuseTexture", o.diffuse);
    // The old emission texture changes its role and becomes the lightmap of the new material.
    if (o.emission) (void)m.bind_texture("lightmapTexture", o.emission);
    if (normal) (void)m.bind_texture("normalTexture", normal);
    (void)m.bind_texture("metallicRoughnessTexture", mr);
    if (o.diffuse_color) set(m, "diffuseColor", *o.diffuse_color);
    set(m, "sunDirection", sun_direction);
    set(m, "sunColor", sun_color);
    set(m, "specStrength", normal ? 1.0f : 0.0f);
    set(m, "metallicFactor", made_mr ? 1.0f : o.metallic);
    set(m, "roughnessFactor", made_mr ? 1.0f : o.roughness);
    if (o.normal_scale) set(m, "normalScale", *o.normal_scale);
    return m;
}

}  // namespace

void convert_sky_domes(quarn::Graph& graph, std::span<const NodeHandle> domes) {
    for (const NodeHandle h : domes) {
        quarn::Node* node = graph.try_get(h);
        if (!node) continue;
        quarn::Mesh* mesh = node->cast<quarn::Mesh>();
        if (!mesh) continue;
        // Applied before the name test, so domes that keep a custom material get the forward path
        // and lose their shadows as well.
        mesh->set_render_path(quarn::RenderPath::Forward);
        mesh->base.set_cast_shadows(false);
        // The name is lowered first, so "Shader_" and "SHADER_" match too.
        if (lower(node->base().name().view()).find("shader_") != std::string::npos) continue;
        for (quarn::Surface& surface : mesh->surfaces_mut()) {
            const quarn::MaterialResource old = *surface.material;
            if (!old) continue;
            std::optional<TextureResource> diffuse;
            std::optional<quarn::MaterialValue> colour;
            {
                // The inner scope ends the access to the old material's data before the surface is
                // given its replacement. A surface whose data is unavailable keeps what it has.
                auto data = old.data();
                if (!data) continue;
                diffuse = data->texture("diffuseTexture");
                if (auto* v = data->property(PROPERTIES, "diffuseColor")) colour = *v;
            }
            quarn::MaterialAsset plain(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
            if (diffuse) (void)plain.bind_texture("diffuseTexture", diffuse);
            if (colour) set(plain, "diffuseColor", *colour);
            // Each surface gets a material of its own, even where two surfaces shared the old one.
            surface.material.set(quarn::MaterialResource::new_embedded(std::move(plain)));
        }
    }
}

std::vector<quarn::MaterialResource> collect_foliage_materials(const quarn::Graph& graph, NodeHandle root) {
    std::vector<quarn::MaterialResource> found;
    std::set<quarn::Uuid> seen;
    for_each_node(graph, root, [&](const quarn::Node& node) {
        const quarn::Mesh* mesh = node.cast<quarn::Mesh>();
        if (!mesh) return;
        for (const quarn::Surface& surface : mesh->surfaces()) {
            const quarn::MaterialResource& material = *surface.material;
            // `seen` takes in only materials that passed the shader test below. One with another
            // shader is looked at again wherever it recurs, which does not change the result.
            if (!material || seen.contains(material.resource_uuid())) continue;
            auto data = material.data();
            if (!data || !data->shader()) continue;
            auto shader = data->shader().data();
            // The match is on the exact name in the shader's definition, so renaming the shader
            // there would leave this list empty without an error.
            if (!shader || shader->definition().name != "GLTFFoliageShader") continue;
            seen.insert(material.resource_uuid());
            found.push_back(material);
        }
    });
    quarn::log::info(LOG_MAP_MATERIALS, "Collected {} foliage materials for per-frame sway updates", found.size());
    return found;
}

std::size_t configure_shadow_blockers(quarn::Graph& graph, NodeHandle root, const quarn::ShaderResource& blocker) {
    // Made once before the walk, so all blockers refer to the same resource and a later change to
    // it reaches each of them.
    const auto shared = quarn::MaterialResource::new_embedded(quarn::MaterialAsset(blocker));
    std::size_t count = 0;
    for_each_node(graph, root, [&](quarn::Node& node) {
        quarn::Mesh* mesh = node.cast<quarn::Mesh>();
        // The text may stand anywhere in the name, but its case counts, unlike in the sky dome
        // test.
        if (!mesh || node.base().name().view().find("shadow_blocker_") == std::string_view::npos) return;
        mesh->set_render_path(quarn::RenderPath::Forward);
        mesh->base.set_cast_shadows(true);
        for (quarn::Surface& surface : mesh->surfaces_mut()) surface.material.set(shared);
        // Counts mesh nodes, not surfaces.
        ++count;
    });
    quarn::log::info(LOG_MAP_MATERIALS, "Map: configured {} shadow_blocker_* meshes (depth-only forward, cast_shadows=true)", count);
    graph.update_hierarchical_data_recursively(graph.root());
    return count;
}

std::array<std::uint8_t, 4> metallic_roughness_pixel(float metallic, float roughness) {
    // glTF reads roughness from green and metallic from blue, which fixes the channel order below.
    // Roughness never falls under 0.3, and metallic above 0.5 is held at 128. Metallic 1 with
    // roughness 0.1 gives {128, 77, 128, 255}; metallic 0.2 with roughness 0.5 gives {128, 128,
    // 51, 255}.
    const float r = std::max(roughness, 0.3f);
    const float m = std::max(metallic, 0.0f);
    return {128, r > 1.0f ? std::uint8_t(255) : unit_byte(r), m > 0.5f ? std::uint8_t(128) : unit_byte(m), 255};
}

Conversion convert_to_map_default(quarn::Graph& graph, std::span<const NodeHandle> meshes,
                                  const quarn::ShaderResource& map_default, glm::vec3 sun_direction,
                                  glm::vec3 sun_color) {
    Conversion result;
    // Keyed by the old resource's id and kept across all listed meshes. Surfaces with old
    // materials A, B, A end up with two new ones, the first and third sharing theirs.
    std::map<quarn::Uuid, quarn::MaterialResource> by_old;
    for (const NodeHandle h : meshes) {
        quarn::Node* node = graph.try_get(h);
        if (!node) continue;
        quarn::Mesh* mesh = node->cast<quarn::Mesh>();
        if (!mesh) continue;
        // Counted ahead of the custom-shader test, so the total includes meshes whose material is
        // kept. Those take the render path and shadow setting below too.
        ++result.meshes;
        mesh->set_render_path(quarn::RenderPath::Forward);
        mesh->base.set_cast_shadows(false);
        // A collision mesh with a custom shader keeps its material.
        if (custom_shaders::stem_of_node_name(node->base().name().view())) continue;
        for (quarn::Surface& surface : mesh->surfaces_mut()) {
            const quarn::MaterialResource old = *surface.material;
            const quarn::Uuid key = old.resource_uuid();
            if (auto it = by_old.find(key); it != by_old.end()) {
                surface.material.set(it->second);
                continue;
            }
            auto made = quarn::MaterialResource::new_embedded(
                converted(read_old(old), map_default, sun_direction, sun_color));
            // The map and the result take their copies first, because the handle is moved into the
            // surface afterwards.
            by_old.emplace(key, made);
            result.materials.push_back(made);
            surface.material.set(std::move(made));
        }
    }
    quarn::log::info(LOG_MAP_MATERIALS, "Map mesh conversion: {} meshes → Deferred/map_default ({} unique materials)", result.meshes,
                     result.materials.size());
    return result;
}

SunPush push_sun(quarn::Graph& graph, glm::vec3 direction, glm::vec3 color) {
    SunPush counts;
    std::set<quarn::Uuid> seen;
    const auto& pool = graph.pool();
    // Going through the pool's slots instead of the tree needs no root and reaches each mesh in
    // the graph. Slots that yield no handle are skipped.
    for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
        const NodeHandle h = pool.handle_from_index(i);
        if (h.is_none()) continue;
        const quarn::Mesh* mesh = graph[h].cast<quarn::Mesh>();
        if (!mesh) continue;
        for (const quarn::Surface& surface : mesh->surfaces()) {
            const quarn::MaterialResource& material = *surface.material;
            // The id is recorded before the data is examined, so a material without sun values is
            // not inspected again on the next surface that uses it.
            if (!material || !seen.insert(material.resource_uuid()).second) continue;
            auto data = material.data();
            if (!data) continue;
            const quarn::MaterialPropertyGroup* group = data->property_group(PROPERTIES);
            if (!group) continue;
            const bool has_dir = group->find("sunDirection") != nullptr;
            const bool has_color = group->find("sunColor") != nullptr;
            // The two values are handled independently: a material that has only sunColor raises
            // only that count, and a failed write raises neither.
            if (has_dir && data->set_property(PROPERTIES, "sunDirection", direction)) ++counts.directions;
            if (has_color && data->set_property(PROPERTIES, "sunColor", color)) ++counts.colors;
        }
    }
    quarn::log::info(LOG_MAP_MATERIALS, "Sun push: {} materials took sunDirection={}, {} took sunColor={}", counts.directions,
                     fmt::format("Vec3({}, {}, {})", direction.x, direction.y, direction.z), counts.colors,
                     fmt::format("Vec3({}, {}, {})", color.x, color.y, color.z));
    return counts;
}

}  // namespace client::map_materials
