// modelinfo: loads glTF models the way the game does (textures skipped) and
// FBX models through the engine's FBX import, and
// prints each one's node tree with the vertex layout, vertex count and
// triangle count of every mesh surface. Exit status 1 when a model fails.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/resource/fbx/import.hpp"
#include "engine/resource/gltf/gltf_loader.hpp"
#include "engine/resource/model_loader.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/resource/resource_io.hpp"

namespace {

using namespace quarn;

// Keeps what follows the last "::" of the type name, so `quarn::Mesh` prints as `Mesh`; a name
// without "::" stays whole.
std::string type_label(const Node& node) {
    std::string_view name = node->type_name();
    if (auto p = name.rfind("::"); p != std::string_view::npos) name.remove_prefix(p + 2);
    return std::string(name);
}

std::string layout_text(const VertexBuffer& vb) {
    // Indexed by the number behind `data_type`, so the order here must follow the enumerators, and
    // a new data type needs an entry or the lookup runs past the end.
    constexpr std::string_view types[] = {"F32", "U32", "U16", "U8"};
    std::string out;
    // An attribute of three F32 at byte offset 12 gives its usage followed by `:F32x3@12`; only
    // the first entry goes without a leading space.
    for (const VertexAttribute& a : vb.layout())
        out += fmt::format("{}{}:{}x{}@{}", out.empty() ? "" : " ", to_string(a.usage),
                           types[std::size_t(a.data_type)], a.size, a.offset);
    return fmt::format("[{}] {} bytes", out, vb.vertex_size());
}

void print_node(const Graph& graph, PoolHandle<Node> handle, int depth) {
    const Node& node = graph[handle];
    // The root is indented by two spaces and each level adds two more, so depth 2 starts at column
    // 6; surface lines add another two.
    const std::string indent(std::size_t(depth) * 2 + 2, ' ');
    std::printf("%s%s <%s>\n", indent.c_str(), node.base().name_owned().c_str(), type_label(node).c_str());
    if (const Mesh* mesh = node.cast<Mesh>()) {
        for (std::size_t i = 0; i < mesh->surfaces().size(); ++i) {
            const Surface& surface = mesh->surfaces()[i];
            // Tested before any buffer is read, so a surface without data still gets its line and
            // the surfaces after it are still printed.
            auto data = (*surface.data).data();
            if (!data) {
                std::printf("%s  surface %zu: not loaded\n", indent.c_str(), i);
                continue;
            }
            // The blend shape container may be null, which counts as 0 shapes.
            const std::size_t shapes =
                data->blend_shapes_container() ? data->blend_shapes_container()->blend_shapes.size() : 0;
            std::printf("%s  surface %zu: %u vertices, %zu triangles, %zu bones, %zu blend shapes, %s\n", indent.c_str(),
                        i, data->vertex_buffer().vertex_count(), data->geometry_buffer().size(), surface.bones->size(),
                        shapes, layout_text(data->vertex_buffer()).c_str());
        }
    }
}

void print_tree(const Graph& graph) {
    // Depth first, children in order.
    std::vector<std::pair<PoolHandle<Node>, int>> stack{{graph.root(), 0}};
    while (!stack.empty()) {
        // A copy, since `pop_back` destroys the element and the pushes below can move the storage.
        const auto [handle, depth] = stack.back();
        stack.pop_back();
        print_node(graph, handle, depth);
        const auto& children = graph[handle].base().children();
        // Pushed in reverse so that the first child ends on top: for children A and B, A and its
        // whole subtree are printed before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODEL.glb|MODEL.gltf|MODEL.fbx...\n", argv[0]);
        // Wrong usage has its own status, apart from the 1 of a failed model.
        return 2;
    }
    auto io = std::make_shared<FsResourceIo>();
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        // Brings both loaders' results to one type with the error as text; the empty error only
        // stands until one of the branches below assigns.
        std::expected<Model, std::string> model = std::unexpected(std::string());
        if (model_file_extension(path) == "fbx") {
            auto fbx = load_model(path, *io, ModelLoadServices{nullptr, nullptr, nullptr, make_fbx_import()}, {});
            if (fbx) model = std::move(*fbx);
            else model = std::unexpected(fbx.error().text());
        } else {
            auto gltf_model = gltf::load(path, io, nullptr, ModelImportOptions{}, true);
            if (gltf_model) model = std::move(*gltf_model);
            else model = std::unexpected(gltf_model.error().text());
        }
        if (!model) {
            std::printf("%s: error: %s\n", path.string().c_str(), model.error().c_str());
            // Not reset by a later success, so one failure among several models decides the exit
            // status while the rest are still printed.
            status = 1;
            continue;
        }
        const Graph& graph = model->scene().graph;
        std::printf("%s: %u nodes, mapping %s\n", path.string().c_str(), graph.pool().alive_count(),
                    std::string(to_string(model->mapping())).c_str());
        print_tree(graph);
    }
    return status;
}
