// The typed scene and its conversion on files of many objects or links:
// tens of thousands of curve links into one curve node, and tens of
// thousands of models that share one id. Each runs at a few sizes, so a
// cost that grows faster than the file shows as a curve steeper than the
// count.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "engine/resource/fbx/document.hpp"
#include "engine/resource/fbx/import.hpp"
#include "engine/resource/fbx/scene.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "tools/datagen/fbx/fbx_writer.hpp"

namespace fbx_scene_bench {

using namespace quarn;
namespace fbx = datagen::fbx;

fbx::Bytes file_of(std::vector<fbx::Record> objects, std::vector<fbx::Record> connections) {
    std::vector<fbx::Record> records{fbx::header_extension(7400), fbx::Record("Objects"), fbx::Record("Connections")};
    records[1].children = std::move(objects);
    records[2].children = std::move(connections);
    return fbx::write_binary(records, {7400, false});
}

// One curve node and two curves, linked `links` times under distinct
// channel names.
fbx::Bytes curve_links(int links) {
    std::vector<fbx::Record> objects{fbx::object("AnimationCurveNode", 100, "AnimCurveNode::T", "AnimCurveNode", "")};
    for (std::int64_t id : {200, 201}) {
        fbx::Record& curve = objects.emplace_back(fbx::object("AnimationCurve", id, "", "AnimCurve", ""));
        curve.open("KeyTime").i64s(std::vector<std::int64_t>{46186158000});
        curve.open("KeyValueFloat").f32s(std::vector<float>{float(id)});
    }
    std::vector<fbx::Record> connections;
    connections.reserve(std::size_t(links));
    for (int k = 0; k < links; ++k) connections.push_back(fbx::connection(200 + k % 2, 100, fmt::format("d|C{}", k)));
    return file_of(std::move(objects), std::move(connections));
}

// `models` models of one id, each with a translation, the last one linked
// under the scene's root.
fbx::Bytes models_of_one_id(int models) {
    std::vector<fbx::Record> objects;
    objects.reserve(std::size_t(models));
    for (int k = 0; k < models; ++k) {
        fbx::Record& m = objects.emplace_back(fbx::object("Model", 7, fmt::format("M{}", k), "Model", "Null"));
        m.open("Properties70").child(fbx::property("Lcl Translation", "Lcl Translation", {double(k), 0.0, 0.0}));
    }
    std::vector<fbx::Record> connections{fbx::connection(7, 0)};
    return file_of(std::move(objects), std::move(connections));
}

// The typed scene and the conversion into a graph; the record tree is read
// once, outside the timing.
void import(benchmark::State& state, const fbx::Bytes& file) {
    log::set_level(log::Level::Error);
    auto doc = read_fbx_document(std::span<const std::uint8_t>(file));
    if (!doc) {
        state.SkipWithError(doc.error().to_string().c_str());
        return;
    }
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto fbx_scene = FbxScene::from_document(*doc);
        if (!fbx_scene) {
            state.SkipWithError(fbx_scene.error().to_string().c_str());
            return;
        }
        Scene scene = Scene::create();
        if (auto converted = convert_fbx_scene(**fbx_scene, nullptr, scene, "bench.fbx", {}); !converted) {
            state.SkipWithError(converted.error().to_string().c_str());
            return;
        }
        nodes = scene.graph.pool().alive_count();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
    state.counters["file_MB"] = double(file.size()) / 1e6;
    state.counters["nodes"] = double(nodes);
}

void BM_FbxManyCurveLinks(benchmark::State& state) { import(state, curve_links(int(state.range(0)))); }
void BM_FbxManyModelsOfOneId(benchmark::State& state) { import(state, models_of_one_id(int(state.range(0)))); }

BENCHMARK(BM_FbxManyCurveLinks)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FbxManyModelsOfOneId)
    ->Arg(6'000)
    ->Arg(12'000)
    ->Arg(24'000)
    ->Arg(49'503)
    ->Arg(99'006)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace fbx_scene_bench
