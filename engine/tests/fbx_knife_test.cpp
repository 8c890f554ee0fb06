/*
 * Loads the knife model through the resource hub and checks its node hierarchy, size, surfaces and
 * textures, then instantiates it twice into one scene. Loading runs on a task pool, so the test
 * waits for the result before it touches the data. At the end the nodes give up their references
 * to the model before the hub is destroyed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "engine/core/resource_loaders.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/util/dynamic_user_data.hpp"

namespace quarn {
namespace fbx_knife_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Linear search that returns the first match in pool order. With no match it returns a default
// handle, which callers test with is_some.
PoolHandle<Node> named(const Graph& g, std::string_view name) {
    for (const auto& [h, node] : g.pool().pairs())
        if (node.base().name_owned() == name) return h;
    return {};
}

// The generated knife, loaded as the game loads it: through the resource
// hub with every engine loader.
TEST(FbxKnifeModel, LoadsThroughTheResourceHubAndInstantiates) {
    // The link leads to the running executable, so the data directory is found beside it whatever
    // the working directory is. This works on Linux only.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path source = bin / "data" / "weapons" / "Knife_Lowpoly.fbx";
    ASSERT_TRUE(fs::exists(source)) << source;
    const fs::path dir = fs::temp_directory_path() / fmt::format("fbx_knife_{}", ::getpid());
    fs::create_directories(dir);
    // Only the model file is copied, so a texture stored beside the source would not be found
    // here.
    fs::copy_file(source, dir / "Knife_Lowpoly.fbx", fs::copy_options::overwrite_existing);

    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(2, "fbx-knife-test").value(),
                                             ResourceRegistryLocation{dir / "resources.registry", dir});
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, std::make_shared<DynTypeConstructorRegistry>());
    ModelResource knife = hub->request<Model>(dir / "Knife_Lowpoly.fbx");
    // The state is empty if the minute runs out, hence the check before it is dereferenced; with
    // no load error the message then says pending.
    const std::optional<LoadStateKind> state = knife.wait_for(60s);
    ASSERT_TRUE(state && *state == LoadStateKind::Ok) << (knife.load_error() ? knife.load_error()->text() : "pending");

    {
        // Lives only in this block, so it is gone before the model is instantiated and changed
        // below.
        auto model = knife.data();
        const Graph& g = model->scene().graph;
        EXPECT_EQ("Knife_Lowpoly.fbx", g[g.root()].base().name_owned());
        const PoolHandle<Node> root = named(g, "Knife_Root"), mesh_node = named(g, "Knife_Mesh");
        ASSERT_TRUE(root.is_some() && mesh_node.is_some());
        EXPECT_EQ(root, g[mesh_node].base().parent());
        EXPECT_EQ(g.root(), g[root].base().parent());
        for (const auto& [h, node] : g.pool().pairs()) {
            std::string name = node.base().name_owned();
            // Takes unsigned char because tolower is undefined for negative values other than EOF.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            EXPECT_EQ(std::string::npos, name.find("muzzle")) << name;
            EXPECT_NE("animationplayer", name);
        }

        const Mesh& mesh = *g[mesh_node].cast<Mesh>();
        ASSERT_EQ(2u, mesh.surfaces().size());
        // Starts inverted, so the first vertex replaces both bounds; the bounds then span both
        // surfaces.
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (const Surface& s : mesh.surfaces()) {
            auto data = (*s.data).data();
            ASSERT_GT(data->geometry_buffer().size(), 0u);
            for (std::uint32_t v = 0; v < data->vertex_buffer().vertex_count(); ++v) {
                const glm::vec3 p = data->vertex_buffer().read_3_f32(v, VertexAttributeUsage::Position).value();
                lo = glm::min(lo, p);
                hi = glm::max(hi, p);
            }
        }
        // Height may be 28 to 32: with lo.y at -10 and hi.y at 20, this and the next two checks
        // pass.
        EXPECT_NEAR(30.0f, hi.y - lo.y, 2.0f);
        EXPECT_LT(lo.y, 0.0f);  // the grip holds the origin
        EXPECT_GT(hi.y, 15.0f);
        // Relies on surface order: 0 is the blade, with an embedded texture, and 1 the handle,
        // with none.
        auto blade = (*mesh.surfaces()[0].material).data();
        auto handle = (*mesh.surfaces()[1].material).data();
        ASSERT_TRUE(blade->texture("diffuseTexture"));
        EXPECT_TRUE(blade->texture("diffuseTexture")->kind().is_embedded());
        EXPECT_TRUE(blade->texture("diffuseTexture")->is_ok());
        EXPECT_FALSE(handle->texture("diffuseTexture"));
    }

    Scene scene = Scene::create();
    auto first = instantiate(knife, scene);
    auto second = instantiate(knife, scene);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // Walks from the instance root through Knife_Root to Knife_Mesh, each the first child, which
    // shows that the second copy has its own full hierarchy.
    EXPECT_EQ("Knife_Mesh", scene.graph[scene.graph[scene.graph[*second].base().children()[0]].base().children()[0]]
                                .base()
                                .name_owned());
    // Scenes that hold the model keep it alive; let go before the hub goes.
    for (auto&& [h, node] : scene.graph.pool_mut().pairs()) node.base_mut().set_resource(std::nullopt);
    // The model's own graph is cleared as well, since a node in it that refers to its own model
    // would form a cycle that keeps the model alive.
    if (auto data = knife.data())
        for (auto&& [h, node] : data->scene_mut().graph.pool_mut().pairs()) node.base_mut().set_resource(std::nullopt);
    fs::remove_all(dir);
}

}  // namespace fbx_knife_test
}  // namespace quarn
