/*
 * Builds one embedded material for each glTF material and keeps the document's order, so that a
 * material index stays valid as a position in the result. make_material picks the shader, then
 * writes sway values, textures and factors into the asset. Failures have two levels: a bad shader
 * or texture index rejects the whole material, which import_materials replaces, while a single
 * value or binding that the material refuses is only logged. An unknown "movement_" name is
 * harsher than both and stops the program.
 */
#include "engine/resource/gltf/materials.hpp"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <string>

#include "engine/core/built_in_resources.hpp"
#include "engine/resource/gltf/error.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

constexpr std::string_view LOG_MATERIALS = "quarn::resource::gltf";
constexpr std::string_view PROPERTIES = "properties";

// Markers have to be in lower case, because the material name is lowered before they are searched
// in it.
struct NamedPreset {
    std::string_view marker;
    SwayPreset preset;
};
// Tested in this order, so a name with two markers takes the first.
constexpr NamedPreset SWAY_PRESETS[] = {
    {"movement_grass", {0.06f, 2.4f, 0.02f, 5.2f, 1.2f, 0.35f}},
    {"movement_foliage", {0.22f, 1.4f, 0.08f, 3.3f, 1.6f, 1.0f}},
    {"movement_tree", {0.55f, 0.7f, 0.16f, 1.9f, 2.0f, 4.0f}},
};

// The handle is fetched on the first call, which comes only when a material has failed, and is
// then reused.
const ShaderResource& standard_shader() {
    static const ShaderResource shader = built_ins::standard_shader().resource.typed<ShaderAsset>();
    return shader;
}

using MaterialResult = std::expected<MaterialAsset, GltfMaterialError>;

// Leaves the payload empty, which fits the two kinds used here, ShaderLoadFailed and InvalidIndex.
std::unexpected<GltfMaterialError> failure(GltfMaterialError::Kind kind) {
    GltfMaterialError error;
    error.kind = kind;
    return std::unexpected(std::move(error));
}

// A refused write is no error, since a replacement shader need not have the properties named here;
// the rest of the material is still filled in.
void set(MaterialAsset& material, std::string_view name, MaterialValue value) {
    if (auto done = material.set_property(PROPERTIES, name, std::move(value)); !done)
        log::warn(LOG_MATERIALS, "glTF material property {} is not written: {}", name, done.error().message);
}

// A texture reference of the material; -1 means there is none.
std::expected<void, GltfMaterialError> bind_reference(MaterialAsset& material, std::string_view name, int index,
                                            std::span<const ResourceHandle<TextureAsset>> textures) {
    if (index == -1) return {};
    // Catches negatives other than -1 and indices past the end: with three textures, 2 is accepted
    // and 3 rejects the material.
    if (index < 0 || std::size_t(index) >= textures.size())
        return failure(GltfMaterialError::Kind::InvalidIndex);
    if (auto done = material.bind_texture(name, textures[std::size_t(index)]); !done)
        log::warn(LOG_MATERIALS, "glTF material texture {} is not bound: {}", name, done.error().message);
    return {};
}

// Falls back to 1, which leaves the emissive factor unchanged, when the extension, its value or a
// numeric type is missing. The strength is not clamped and may exceed 1.
float emissive_strength(const tinygltf::Material& m) {
    const auto ext = m.extensions.find("KHR_materials_emissive_strength");
    if (ext == m.extensions.end() || !ext->second.IsObject() || !ext->second.Has("emissiveStrength")) return 1.0f;
    const tinygltf::Value& strength = ext->second.Get("emissiveStrength");
    return strength.IsNumber() ? float(strength.GetNumberAsDouble()) : 1.0f;
}

MaterialResult make_material(const tinygltf::Material& m, std::span<const ResourceHandle<TextureAsset>> textures,
                             const std::optional<ShaderResource>& replacement, bool skip_textures) {
    std::optional<SwayPreset> preset;
    ShaderResource shader;
    // With a replacement the name is not looked at, so no sway values are written and an unknown
    // "movement_" marker does not stop the program.
    if (replacement) {
        shader = *replacement;
    } else {
        if (!m.name.empty()) preset = sway_preset_for(m.name);
        shader = (preset ? built_ins::gltf_foliage_shader() : built_ins::gltf_shader()).resource.typed<ShaderAsset>();
    }
    if (!shader || !shader.is_ok()) return failure(GltfMaterialError::Kind::ShaderLoadFailed);

    MaterialAsset material(shader);
    // A preset exists only if the foliage shader was chosen above, so these properties go to no
    // other shader.
    if (preset) {
        set(material, "swayAmplitude", preset->sway_amplitude);
        set(material, "swayFrequency", preset->sway_frequency);
        set(material, "swayFlutterAmp", preset->sway_flutter_amp);
        set(material, "swayFlutterFreq", preset->sway_flutter_freq);
        set(material, "swayMaskGamma", preset->sway_mask_gamma);
        set(material, "swayWaveHeight", preset->sway_wave_height);
    }
    const tinygltf::PbrMetallicRoughness& pbr = m.pbrMetallicRoughness;
    // With textures skipped the table is empty, and any reference would count as an invalid index
    // and cost the material its own values.
    if (!skip_textures) {
        if (auto r = bind_reference(material, "diffuseTexture", pbr.baseColorTexture.index, textures); !r)
            return std::unexpected(r.error());
        if (auto r = bind_reference(material, "normalTexture", m.normalTexture.index, textures); !r)
            return std::unexpected(r.error());
        // The scale has a meaning only together with a normal map, so without one the property is
        // left alone.
        if (m.normalTexture.index != -1) set(material, "normalScale", float(m.normalTexture.scale));
        if (auto r = bind_reference(material, "metallicRoughnessTexture", pbr.metallicRoughnessTexture.index, textures); !r)
            return std::unexpected(r.error());
        if (auto r = bind_reference(material, "emissionTexture", m.emissiveTexture.index, textures); !r)
            return std::unexpected(r.error());
        if (auto r = bind_reference(material, "aoTexture", m.occlusionTexture.index, textures); !r)
            return std::unexpected(r.error());
    }
    set(material, "diffuseColor", color_from_factor(pbr.baseColorFactor));
    const float strength = emissive_strength(m);
    glm::vec3 emission(0.0f);
    // A factor of {1, 0.5, 0} with strength 4 gives (4, 2, 0), which is why emission stays a float
    // vector and isn't turned into an 8-bit colour. Channels missing from the factor stay 0.
    for (std::size_t i = 0; i < 3 && i < m.emissiveFactor.size(); ++i) emission[int(i)] = float(m.emissiveFactor[i]) * strength;
    set(material, "emissionStrength", emission);
    set(material, "metallicFactor", float(pbr.metallicFactor));
    set(material, "roughnessFactor", float(pbr.roughnessFactor));
    return material;
}

}  // namespace

std::optional<SwayPreset> sway_preset_for(std::string_view material_name) {
    std::string lower(material_name);
    // Only A to Z are changed, so the result does not depend on the locale and the bytes of
    // non-ASCII letters stay intact.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const NamedPreset& p : SWAY_PRESETS)
        if (lower.find(p.marker) != std::string::npos) return p.preset;
    // Reached only when no known marker matched: "rock" passes on to nullopt, while
    // "movement_bush" ends here.
    if (lower.find("movement_") != std::string::npos)
        fatal_contentf("material `{}` contains `movement_` but no known kind (`movement_grass`, `movement_foliage`, "
                       "`movement_tree`) \u2014 likely a typo. Rename the material in Blender.",
                       material_name);
    return std::nullopt;
}

Color color_from_factor(std::span<const double> factor) {
    std::uint8_t channels[4];
    for (std::size_t i = 0; i < 4; ++i) {
        double v = i < factor.size() ? factor[i] : 1.0;
        // Must come before the clamp, which lets NaN through; converting NaN to an integer is
        // undefined.
        if (std::isnan(v)) v = 0.0;
        // Only a full 1.0 reaches 255, because the cast drops the fraction: 0.999 becomes 254.7
        // and then 254.
        v = std::clamp(std::clamp(v, 0.0, 1.0) * 255.0, 0.0, 255.0);
        channels[i] = std::uint8_t(v);
    }
    return Color::rgba(channels[0], channels[1], channels[2], channels[3]);
}

std::vector<MaterialResource> import_materials(const GltfDocument& document,
                                               std::span<const ResourceHandle<TextureAsset>> textures,
                                               const std::optional<ShaderResource>& shader, bool skip_textures) {
    std::vector<MaterialResource> materials;
    materials.reserve(document.model().materials.size());
    for (const tinygltf::Material& m : document.model().materials) {
        auto made = make_material(m, textures, shader, skip_textures);
        if (!made) {
            log::error(LOG_MATERIALS, "glTF material failed to import. Reason: {}", made.error().debug_text());
            // The standard material takes the failed one's place. Skipping the entry would shift
            // all later materials down by one, so that index 3 would find what belongs to index 4.
            made = MaterialAsset(standard_shader());
        }
        materials.push_back(MaterialResource::new_embedded(std::move(*made)));
    }
    return materials;
}

}  // namespace quarn
