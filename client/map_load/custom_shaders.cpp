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

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/shader/shader.hpp"


namespace client::custom_shaders {
namespace {

constexpr std::string_view LOG_CUSTOM_SHADERS = "client::custom_shaders";
constexpr std::string_view PREFIXES[] = {"shader_no_shadow_", "shader_dynamic_", "shader_bake_"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The stem becomes a path: only plain file names pass.
bool plain_file_name(std::string_view stem) {
    if (stem.find("..") != std::string_view::npos) return false;
    for (char c : stem)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// A new material of the shader holding every binding of the old one.
quarn::MaterialResource material_from(const quarn::ShaderResource& shader, const quarn::MaterialResource& old) {
    quarn::MaterialAsset made(shader);
    if (old) {
        std::vector<quarn::MaterialBinding> copied;
        if (auto data = old.data()) copied = data->bindings();
        for (auto& b : copied) made.bind(b.name, std::move(b.binding));
    }
    return quarn::MaterialResource::new_embedded(std::move(made));
}

}  // namespace

std::expected<quarn::ShaderResource, std::string> try_load_shader_resource(std::string_view stem) {
    const std::filesystem::path path = std::filesystem::path("data/shaders") / fmt::format("{}.ron", stem);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(fmt::format("custom shader '{}' missing. Expected {}. IO error: {}", stem, path.string(),
                                           std::strerror(errno)));
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto definition = quarn::ShaderDefinition::from_buf(bytes);
    if (!definition) {
        if (definition.error().kind() == quarn::ShaderError::Kind::NotUtf8)
            return std::unexpected(fmt::format("custom shader '{}' missing. Expected {}. IO error: {}", stem,
                                               path.string(), definition.error().to_string()));
        return std::unexpected(fmt::format("custom shader '{}' failed to parse RON at {}: {}", stem, path.string(),
                                           definition.error().to_string()));
    }
    return quarn::ShaderResource::new_embedded(quarn::ShaderAsset(std::move(*definition)));
}

quarn::ShaderResource load_shader_resource(std::string_view stem) {
    auto shader = try_load_shader_resource(stem);
    if (!shader) quarn::stop("FATAL: " + shader.error());
    return std::move(*shader);
}

std::optional<std::string> stem_of_node_name(std::string_view name) {
    const std::string lowered = lower(name);
    for (std::string_view prefix : PREFIXES) {
        const auto at = lowered.find(prefix);
        if (at == std::string::npos) continue;
        std::string stem = lowered.substr(at + prefix.size());
        if (stem.empty()) return std::nullopt;
        const std::size_t n = stem.size();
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

quarn::ShaderResource ShaderCache::get_or_load_shader(std::string_view stem) {
    auto shader = try_get_or_load_shader(stem);
    if (!shader) quarn::stop("FATAL: " + shader.error());
    return std::move(*shader);
}

AppliedShaders apply_to_map(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> root, quarn::Instant now) {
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
    auto& shaders_by_stem = applied.cache.shaders_by_stem;
    system.start = now;
    if (entries.empty()) {
        quarn::log::info(LOG_CUSTOM_SHADERS, "CUSTOM_SHADER: no shader_* meshes in map");
        return applied;
    }
    for (const auto& [handle, stem] : entries) {
        quarn::Node& node = graph[handle];
        const std::string name = node.base().name_owned();
        if (!plain_file_name(stem))
            quarn::stop(fmt::format("FATAL: custom shader stem '{}' from node '{}' is not a plain file name", stem, name));
        auto it = shaders_by_stem.find(stem);
        if (it == shaders_by_stem.end()) {
            it = shaders_by_stem.emplace(stem, load_shader_resource(stem)).first;
            quarn::log::info(LOG_CUSTOM_SHADERS, "CUSTOM_SHADER: '{}' compiled", stem);
        }
        quarn::Mesh* mesh = node.cast<quarn::Mesh>();
        if (!mesh)
            quarn::stop(fmt::format("FATAL: node matched shader_* substring but is not a Mesh: node name '{}'. Only mesh "
                                    "nodes can carry a surface material; rename the node or fix the export.",
                                    name));
        mesh->set_render_path(quarn::RenderPath::Forward);
        for (quarn::Surface& surface : mesh->surfaces_mut()) {
            auto made = material_from(it->second, *surface.material);
            system.animated.push_back(made);
            surface.material.set(std::move(made));
        }
    }
    return applied;
}

}  // namespace client::custom_shaders
