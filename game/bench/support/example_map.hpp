#pragma once
// A generated map (the example map by default) loaded into a scene of its
// own for a benchmark, with a resource registry in a temporary folder named
// after the benchmark.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/resource_loaders.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/scene_loader.hpp"

namespace bench_support {

inline constexpr const char* EXAMPLE_MAP = "data/maps/_tests/example_map/map_baked.glb";

struct LoadedMap {
    quarn::Scene scene = quarn::Scene::create();
    game::LoadedMapHandles handles;
};

inline std::unique_ptr<LoadedMap> load_map(const std::string& path, const std::string& bench_name) {
    const std::filesystem::path registry = std::filesystem::temp_directory_path() / bench_name;
    std::filesystem::create_directories(registry);
    auto hub = std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-map").value(),
                                                    quarn::ResourceRegistryLocation{registry / "r.registry", registry});
    quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    auto loaded = std::make_unique<LoadedMap>();
    loaded->handles = game::scene_loader::load_map_into(loaded->scene, *hub, path);
    loaded->scene.update(quarn::GraphUpdateSwitches{});
    return loaded;
}

inline std::unique_ptr<LoadedMap> load_example_map(const std::string& bench_name) {
    return load_map(EXAMPLE_MAP, bench_name);
}

}  // namespace bench_support
