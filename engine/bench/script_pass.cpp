// One script pass (handle_scripts) over the example map of the generated game
// data, with no script anywhere: the cost every engine step pays for the
// script feature. Run from the build's bin folder, after the data step.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/resource/model.hpp"

namespace {

namespace fs = std::filesystem;

void BM_ScriptPassOnExampleMap(benchmark::State& state) {
    // The link names the running executable, so the data folder is looked for beside it whatever
    // the working directory is.
    const fs::path data = fs::read_symlink("/proc/self/exe").parent_path() / "data";
    const fs::path map = data / "maps/_tests/example_map/map_baked.glb";
    if (!fs::exists(map)) {
        // SkipWithError does not leave the function, so the return has to follow it.
        state.SkipWithError("no generated game data next to the benchmark");
        return;
    }
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    quarn::Engine& engine = *executor.engine;
    auto hub = std::make_shared<quarn::ResourceHub>(engine.task_pool.pool,
                                                    quarn::ResourceRegistryLocation{data / "resources.registry", data});
    // The loaders are registered before the first request, which needs them to turn the file into
    // a Model.
    quarn::initialize_resource_manager_loaders(*hub, engine.serialization_context, engine.widget_constructors,
                                               engine.dyn_type_constructors);
    engine.resource_manager = hub;
    const auto model = hub->request<quarn::Model>(map);
    if (model.wait() != quarn::LoadStateKind::Ok) {
        state.SkipWithError("the example map does not load");
        return;
    }
    quarn::Scene scene = quarn::Scene::create();
    (void)quarn::instantiate(model, scene);
    engine.scenes.add(std::move(scene));
    // Waits for everything the hub knows of, whatever the outcome, so that loading does not run on
    // into the timed loop.
    for (const auto& resource : hub->resources()) (void)resource.wait();
    quarn::register_scripted_scenes(engine);

    auto pass = [&] {
        // The step is fixed at 1/192 s, about 5.2 ms, so each pass is given the same amount of
        // time.
        engine.script_processor.handle_scripts(engine.scenes, engine.plugins, *engine.resource_manager, engine.task_pool,
                                               engine.graphics_context, engine.user_interfaces, 1.0f / 192.0f,
                                               engine.elapsed_time, engine.input_state, engine.plugin_error_queue);
    };
    // One untimed pass keeps any first-run work out of the measurement.
    pass();
    for (auto _ : state) pass();
    // Sums the live nodes of all scenes, so the time can be set against the size of the map.
    std::size_t nodes = 0;
    for (auto&& [handle, s] : engine.scenes.pairs()) nodes += s.graph.pool().alive_count();
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_ScriptPassOnExampleMap)->Unit(benchmark::kMicrosecond);

}  // namespace
