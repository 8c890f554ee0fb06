/*
 * Walks a map's node tree, reads a shader stem out of each marked name and gives every surface of
 * those meshes a material of its own with that shader. Shaders come from RON files through a cache
 * keyed by stem, so meshes with the same stem share one shader resource. A file that does not load
 * turns into a private copy of the standard shader, cached under the same stem. The new materials
 * are also gathered in the returned system, and the cache goes back to the caller along with it.
 */
#include "client/map_load/custom_shaders.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/shader/shader.hpp"


namespace client::custom_shaders {
namespace {

constexpr std::string_view LOG_CUSTOM_SHADERS = "client::custom_shaders";
// Tried in this order, whatever their place in the name: "shader_bake_shader_dynamic_x" matches
// "shader_dynamic_" first and gives "x".
constexpr std::string_view PREFIXES[] = {"shader_no_shadow_", "shader_dynamic_", "shader_bake_"};

// Changes ASCII letters only, independent of the locale. Other bytes stay as they are, and
// plain_file_name later refuses them in a stem.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The stem becomes a path: only plain file names pass.
bool plain_file_name(std::string_view stem) {
    // Single dots are allowed, so a pair has to be refused separately. Slashes, backslashes and
    // colons fail the character test below.
    if (stem.find("..") != std::string_view::npos) return false;
    for (char c : stem)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// A new material of the shader holding every binding of the old one.
quarn::MaterialResource material_from(const quarn::ShaderResource& shader, const quarn::MaterialResource& old) {
    quarn::MaterialAsset made(shader);
    if (old) {
        // The bindings are copied out first, so moving them into the new material leaves the old
        // one intact. With no old material, or none whose data can be had, the new one starts with
        // just the shader.
        std::vector<quarn::MaterialBinding> copied;
        if (auto data = old.data()) copied = data->bindings();
        for (auto& b : copied) made.bind(b.name, std::move(b.binding));
    }
    return quarn::MaterialResource::new_embedded(std::move(made));
}

}  // namespace

// The path is relative to the working directory and the stem is used unchecked, so a stem taken
// from map data must pass plain_file_name first.
std::expected<quarn::ShaderResource, std::string> try_load_shader_resource(std::string_view stem) {
    const std::filesystem::path path = std::filesystem::path("data/shaders") / fmt::format("{}.ron", stem);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(fmt::format("custom shader '{}' missing. Expected {}. IO error: {}", stem, path.string(),
                                           std::strerror(errno)));
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto definition = quarn::ShaderDefinition::from_buf(bytes);
    if (!definition) {
        // A file that is not valid UTF-8 is reported in the words used for an unreadable one; the
        // parse message is kept for text that was read but is not a valid definition.
        if (definition.error().kind() == quarn::ShaderError::Kind::NotUtf8)
            return std::unexpected(fmt::format("custom shader '{}' missing. Expected {}. IO error: {}", stem,
                                               path.string(), definition.error().to_string()));
        return std::unexpected(fmt::format("custom shader '{}' failed to parse RON at {}: {}", stem, path.string(),
                                           definition.error().to_string()));
    }
    return quarn::ShaderResource::new_embedded(quarn::ShaderAsset(std::move(*definition)));
}

// Needs the built-in standard shader to be loaded already; without its data there is nothing to
// fall back on and the program ends.
quarn::ShaderResource standard_stand_in() {
    const auto standard = quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>();
    std::optional<quarn::ShaderAsset> copy;
    if (auto data = standard.data()) copy.emplace(*data);
    if (!copy) quarn::invariant_failed("the built-in standard shader is loaded");
    // A copy's renderer slot starts empty: the stand-in compiles apart, and
    // a later swap of the file's definition into it leaves the built-in be.
    return quarn::ShaderResource::new_embedded(std::move(*copy));
}

// The result is never an error; `from` is File or StandIn here, as Cache comes only from
// ShaderCache.
LoadedShader load_or_stand_in(std::string_view stem) {
    auto shader = try_load_shader_resource(stem);
    if (shader) return {std::move(*shader), LoadedShader::From::File};
    quarn::log::error(LOG_CUSTOM_SHADERS, "CUSTOM_SHADER: {}; its surfaces use the standard shader until the file loads",
                      shader.error());
    return {standard_stand_in(), LoadedShader::From::StandIn};
}

quarn::ShaderResource load_shader_resource(std::string_view stem) { return load_or_stand_in(stem).shader; }

std::optional<std::string> stem_of_node_name(std::string_view name) {
    // For "Wall_Shader_Bake_Lava.001" the prefix is found at 5 and is 12 long, leaving "lava.001";
    // the suffix test then cuts it to "lava".
    const std::string lowered = lower(name);
    for (std::string_view prefix : PREFIXES) {
        const auto at = lowered.find(prefix);
        if (at == std::string::npos) continue;
        std::string stem = lowered.substr(at + prefix.size());
        if (stem.empty()) return std::nullopt;
        const std::size_t n = stem.size();
        // Cuts one suffix of a dot and exactly three digits: "lava.01" and "lava.0001" stay whole,
        // and "lava.001.002" becomes "lava.001". The casts are needed because isdigit is undefined
        // for negative char values.
        if (n >= 4 && stem[n - 4] == '.' && std::isdigit((unsigned char)stem[n - 3]) &&
            std::isdigit((unsigned char)stem[n - 2]) && std::isdigit((unsigned char)stem[n - 1]))
            stem.resize(n - 4);
        return stem;
    }
    return std::nullopt;
}

std::expected<quarn::ShaderResource, std::string> ShaderCache::try_get_or_load_shader(std::string_view stem) {
    if (auto it = shaders_by_stem.find(stem); it != shaders_by_stem.end()) return it->second;
    auto shader = try_load_shader_resource(stem);
    if (!shader) return shader;
    quarn::log::info(LOG_CUSTOM_SHADERS, "CUSTOM_SHADER: '{}' compiled (registered for hot reload)", stem);
    shaders_by_stem.emplace(std::string(stem), *shader);
    return shader;
}

LoadedShader ShaderCache::get_or_stand_in(std::string_view stem) {
    if (auto it = shaders_by_stem.find(stem); it != shaders_by_stem.end()) return {it->second, LoadedShader::From::Cache};
    LoadedShader loaded = load_or_stand_in(stem);
    // A stand-in is kept too: the hot reload swaps the file's definition
    // into it once a save loads.
    shaders_by_stem.emplace(std::string(stem), loaded.shader);
    return loaded;
}

quarn::ShaderResource ShaderCache::get_or_load_shader(std::string_view stem) {
    LoadedShader loaded = get_or_stand_in(stem);
    if (loaded.from == LoadedShader::From::File)
        quarn::log::info(LOG_CUSTOM_SHADERS, "CUSTOM_SHADER: '{}' compiled (registered for hot reload)", stem);
    return std::move(loaded.shader);
}

AppliedShaders apply_to_map(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> root, quarn::Instant now) {
    // Marked nodes are collected first and changed afterwards, kept as handles with their stems.
    // Children are visited even below a marked node, so nested marked nodes are each handled.
    std::vector<std::pair<quarn::PoolHandle<quarn::Node>, std::string>> entries;
    std::vector<quarn::PoolHandle<quarn::Node>> stack{root};
    while (!stack.empty()) {
        const auto h = stack.back();
        stack.pop_back();
        const quarn::Node* node = graph.try_get(h);
        if (!node) continue;
        const auto& children = node->base().children();
        stack.insert(stack.end(), children.begin(), children.end());
        if (auto stem = stem_of_node_name(node->base().name().view())) entries.emplace_back(h, std::move(*stem));
    }
    AppliedShaders applied;
    CustomShaderSystem& system = applied.system;
    system.start = now;
    // The start time is already set at this point, so a map without marked nodes still returns a
    // usable system with no materials and an empty cache.
    if (entries.empty()) {
        quarn::log::info(LOG_CUSTOM_SHADERS, "CUSTOM_SHADER: no shader_* meshes in map");
        return applied;
    }
    for (const auto& [handle, stem] : entries) {
        quarn::Node& node = graph[handle];
        const std::string name = node.base().name_owned();
        // Must come before the cache call, which would build a file path from the stem.
        if (!plain_file_name(stem))
            quarn::stop(fmt::format("FATAL: custom shader stem '{}' from node '{}' is not a plain file name", stem, name));
        const LoadedShader shader = applied.cache.get_or_stand_in(stem);
        if (shader.from == LoadedShader::From::File)
            quarn::log::info(LOG_CUSTOM_SHADERS, "CUSTOM_SHADER: '{}' compiled", stem);
        quarn::Mesh* mesh = node.cast<quarn::Mesh>();
        if (!mesh)
            quarn::stop(fmt::format("FATAL: node matched shader_* substring but is not a Mesh: node name '{}'. Only mesh "
                                    "nodes can carry a surface material; rename the node or fix the export.",
                                    name));
        mesh->set_render_path(quarn::RenderPath::Forward);
        for (quarn::Surface& surface : mesh->surfaces_mut()) {
            // One new material per surface, since each carries over the bindings of the one it
            // replaces. It is added to the animated list before the move hands it to the surface.
            auto made = material_from(shader.shader, *surface.material);
            system.animated.push_back(made);
            surface.material.set(std::move(made));
        }
    }
    return applied;
}

}  // namespace client::custom_shaders
