#pragma once
// Map surfaces drawn with shaders read from data/shaders/<stem>.ron, and the
// meshes whose names ask for them.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/map_load/map_types.hpp"
#include "foundation/material/material.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace client::custom_shaders {

// data/shaders/<stem>.ron parsed into a new embedded shader, or the one-line
// reason it cannot be (naming the file and the error).
std::expected<quarn::ShaderResource, std::string> try_load_shader_resource(std::string_view stem);

// The engine's standard shader in a new resource of its own, drawn where a
// custom shader file does not load.
quarn::ShaderResource standard_stand_in();

struct LoadedShader {
    enum class From { File, Cache, StandIn };
    quarn::ShaderResource shader;
    From from;
};
// The stem's shader read from its file or, when the file is missing or does
// not parse, a standard stand-in, after one error line naming the file and
// the error: a file saved broken never ends a map load.
LoadedShader load_or_stand_in(std::string_view stem);
// The same, without saying which.
quarn::ShaderResource load_shader_resource(std::string_view stem);

// The lower-cased stem a node name asks for after the first of
// "shader_no_shadow_", "shader_dynamic_", "shader_bake_" found in it, with
// a ".ddd" suffix cut; none without a prefix or with nothing after it.
std::optional<std::string> stem_of_node_name(std::string_view name);

// The map's shaders by stem (compared exactly), each loaded once.
struct ShaderCache {
    std::map<std::string, quarn::ShaderResource, std::less<>> shaders_by_stem;

    // The cached shader of the stem, loaded (and logged) on first use; a
    // file that cannot be loaded is the error, and nothing is cached.
    std::expected<quarn::ShaderResource, std::string> try_get_or_load_shader(std::string_view stem);
    // The cached shader of the stem or else `load_or_stand_in`'s, cached
    // either way (a stand-in is where the hot reload puts the mended file),
    // without a log line of its own.
    LoadedShader get_or_stand_in(std::string_view stem);
    // The same, logging a shader first read from its file.
    quarn::ShaderResource get_or_load_shader(std::string_view stem);
};

struct AppliedShaders {
    CustomShaderSystem system;
    // The stems the meshes use.
    ShaderCache cache;
};

// Gives every surface of the marked meshes under `root` a material of its
// stem's shader (a stand-in where the file does not load). A marked node
// that is not a mesh, or a stem that is not a plain file name, stops the
// program.
AppliedShaders apply_to_map(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> root, quarn::Instant now);

}  // namespace client::custom_shaders
