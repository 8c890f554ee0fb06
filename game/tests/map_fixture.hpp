// Small map files for the map tests: boxes and pivots by name, written as a
// binary glTF with datagen's writer and loaded through a headless resource
// hub the way the server loads its map.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/resource_loaders.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/scene_loader.hpp"
#include "tools/datagen/geometry/shapes.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"

namespace map_fixture {

namespace fs = std::filesystem;

// A folder of its own under the test temp folder, removed afterwards. The
// name may carry words the loader looks for in paths ("test_netcode").
class TempFolder {
public:
    explicit TempFolder(const std::string& name) {
        static std::atomic<int> counter{0};
        path_ = fs::path(::testing::TempDir()) /
                (name + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class MapBuilder {
public:
    MapBuilder() {
        datagen::MaterialDesc material;
        material.name = "Fixture";
        material_ = doc_.add_material(material);
    }

    // An empty node.
    int pivot(const std::string& name, std::optional<int> parent = std::nullopt) {
        return attach(doc_.add_node(datagen::NodeDesc(name)), parent);
    }
    // An empty node standing at a point.
    int pivot_at(const std::string& name, glm::vec3 at, std::optional<int> parent = std::nullopt) {
        datagen::NodeDesc node(name);
        node.translation = at;
        return attach(doc_.add_node(node), parent);
    }
    // A mesh node at the origin whose box spans the two corners.
    int box(const std::string& name, glm::vec3 lo, glm::vec3 hi, std::optional<int> parent = std::nullopt) {
        return mesh_node(name, geometry(name + "_geometry", lo, hi), parent);
    }
    // Box geometry that several mesh nodes may share.
    int geometry(const std::string& name, glm::vec3 lo, glm::vec3 hi) {
        const datagen::MeshData box = datagen::box_between(lo, hi);
        return doc_.add_mesh(name, {{&box, material_}});
    }
    int mesh_node(const std::string& name, int mesh, std::optional<int> parent = std::nullopt) {
        datagen::NodeDesc node(name);
        node.mesh = mesh;
        return attach(doc_.add_node(node), parent);
    }

    // Writes the file and gives its path.
    std::string write(const fs::path& folder, const std::string& file = "map.glb") const {
        const std::vector<std::uint8_t> bytes = doc_.to_glb();
        const fs::path path = folder / file;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

private:
    int attach(int node, std::optional<int> parent) {
        if (parent)
            doc_.add_child(*parent, node);
        else
            doc_.add_scene_root(node);
        return node;
    }

    datagen::GltfDocument doc_;
    int material_ = 0;
};

// A hub over the folder with the engine's loaders and one loader thread.
inline std::shared_ptr<quarn::ResourceHub> headless_hub(const fs::path& folder) {
    auto hub =
        std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "map-test").value(),
                                             quarn::ResourceRegistryLocation{folder / "resources.registry", folder});
    quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    return hub;
}

// A scene with a loaded map whose colliders have reached the physics world.
struct LoadedMap {
    quarn::Scene scene = quarn::Scene::create();
    game::LoadedMapHandles handles;

    const quarn::Graph& graph() const { return scene.graph; }

    // Brings new colliders into the physics world.
    void update() { scene.update(quarn::GraphUpdateSwitches{}); }

    // The first live node of that name, or none.
    game::scene_loader::NodeHandle find(std::string_view name) const {
        for (const auto& [h, node] : scene.graph.pool().pairs())
            if (node.base().name() == name) return h;
        return {};
    }
    std::string name_of(quarn::PoolHandle<quarn::Node> h) const { return scene.graph.node_name(h).value_or("<none>"); }
    std::string name_of(quarn::PoolHandle<quarn::Collider> h) const { return name_of(h.transmute<quarn::Node>()); }
    // The name of the rigid body a collider hangs under.
    std::string body_of(quarn::PoolHandle<quarn::Collider> h) const {
        const quarn::Node* node = scene.graph.try_get(h.transmute<quarn::Node>());
        return node ? name_of(node->base().parent()) : "<none>";
    }
    const quarn::Collider* collider(quarn::PoolHandle<quarn::Collider> h) const {
        const quarn::Node* node = scene.graph.try_get(h.transmute<quarn::Node>());
        return node ? node->cast<quarn::Collider>() : nullptr;
    }
};

// Loads the file as the server does and updates the graph once.
inline std::unique_ptr<LoadedMap> load(const std::string& path) {
    auto map = std::make_unique<LoadedMap>();
    auto hub = headless_hub(fs::path(path).parent_path());
    map->handles = game::scene_loader::load_map_into(map->scene, *hub, path);
    map->update();
    return map;
}

// The message of the stop that loading the file ends in, or empty.
inline std::string load_stop_text(const std::string& path) {
    quarn::ScopedFatalThrow throws;
    try {
        load(path);
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return {};
}

}  // namespace map_fixture
