// The hot reload of the map's shaders: new definitions swapped into the
// existing shader resources, then every map-wide material rebuilt from the
// fresh "map_default" shader with its textures and values carried over.
#include <array>
#include <expected>
#include <string>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "client/core/game_struct.hpp"
#include "client/map_load/custom_shaders.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "foundation/shader/shader.hpp"

namespace client::game_struct {
namespace {

constexpr std::array<std::string_view, 4> kTextures = {"diffuseTexture", "lightmapTexture", "normalTexture",
                                                       "metallicRoughnessTexture"};
constexpr std::array<std::string_view, 7> kProperties = {"sunDirection",  "sunColor",       "specStrength",
                                                         "normalScale",   "diffuseColor",   "metallicFactor",
                                                         "roughnessFactor"};

constexpr std::string_view LOG_SHADER_RELOAD = "client::shader_reload";

// The host's process is also the match's server: a file saved half-done or
// with a typo must not end the match, so the shader keeps what it draws.
void keep_current(std::string_view stem, const std::string& why) {
    quarn::log::error(LOG_SHADER_RELOAD, "SHADER_RELOAD: {}; '{}' keeps its current definition", why, stem);
}

// A fresh definition and an empty renderer cache slot in place of the old;
// false, with the old one kept, when the file does not load.
bool swap_in_fresh(std::string_view stem, const quarn::ShaderResource& cached) {
    auto loaded = custom_shaders::try_load_shader_resource(stem);
    if (!loaded) {
        keep_current(stem, loaded.error());
        return false;
    }
    const quarn::ShaderResource fresh = std::move(*loaded);
    std::optional<quarn::ShaderAsset> copy;
    {
        auto data = fresh.data();
        if (!data)
            quarn::stop(fmt::format(
                "FATAL: shader '{}' freshly compiled but inner data missing — load_shader_resource contract broken.",
                stem));
        copy.emplace(*data);
    }
    auto data = cached.data();
    if (!data)
        quarn::stop(fmt::format("FATAL: shader '{}' ShaderResource has no inner data during reload. Resource was "
                                "unloaded out from under us.",
                                stem));
    *data = std::move(*copy);
    // A copied slot keeps the old one's index; an unassigned one makes the
    // renderer compile the new definition on next use.
    data->cache_index().unassign();
    return true;
}

struct Carried {
    std::array<std::optional<quarn::ResourceHandle<quarn::TextureAsset>>, 4> textures;
    std::array<std::optional<quarn::MaterialValue>, 7> properties;
};

bool rebuild(const quarn::MaterialResource& material, const quarn::ShaderResource& map_default) {
    if (!material) return false;
    Carried carried;
    {
        auto old = material.data();
        if (!old) return false;
        for (std::size_t i = 0; i < kTextures.size(); ++i) carried.textures[i] = old->texture(kTextures[i]);
        if (const quarn::MaterialPropertyGroup* group = old->property_group("properties"))
            for (std::size_t i = 0; i < kProperties.size(); ++i)
                if (const quarn::MaterialValue* v = group->find(kProperties[i])) carried.properties[i] = *v;
    }
    quarn::MaterialAsset made(map_default);
    for (std::size_t i = 0; i < kTextures.size(); ++i)
        if (carried.textures[i]) (void)made.bind_texture(kTextures[i], std::move(carried.textures[i]));
    for (std::size_t i = 0; i < kProperties.size(); ++i)
        if (carried.properties[i]) (void)made.set_property("properties", kProperties[i], std::move(*carried.properties[i]));
    auto target = material.data();
    if (!target) return false;
    *target = std::move(made);
    return true;
}

}  // namespace

std::pair<std::size_t, std::size_t> Game::reload_shaders() {
    // 1: every cached stem, not only the edited one; the count is of those
    // that did reload.
    std::size_t custom = 0;
    if (custom_shaders) {
        for (const auto& [stem, shader] : custom_shaders->shaders_by_stem)
            if (swap_in_fresh(stem, shader)) ++custom;
    }
    // 2: the map-wide shader.
    std::expected<quarn::ShaderResource, std::string> map_default;
    if (custom_shaders) {
        custom_shaders::ShaderCache cache{std::move(custom_shaders->shaders_by_stem)};
        map_default = cache.try_get_or_load_shader("map_default");
        custom_shaders->shaders_by_stem = std::move(cache.shaders_by_stem);
    } else {
        map_default = custom_shaders::try_load_shader_resource("map_default");
    }
    if (!map_default) {
        keep_current("map_default", map_default.error());
        return {custom, 0};
    }
    // 3: the map materials.
    std::size_t rebuilt = 0;
    for (const quarn::MaterialResource& material : map_default_materials)
        if (rebuild(material, *map_default)) ++rebuilt;
    return {custom, rebuilt};
}

}  // namespace client::game_struct
