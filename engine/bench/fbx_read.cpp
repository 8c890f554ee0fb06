// Reading a binary FBX file of a generated 1M-vertex mesh (positions, UVs
// and quad indices) into the record tree, reported in MB/s of file: with raw
// arrays (goal: at least 100 MB/s) and with zlib arrays, beside zlib's own
// inflation of the same array streams (goal: the reader within 2x of it).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>

#include "engine/resource/fbx/document.hpp"
#include "tools/datagen/fbx/fbx_writer.hpp"

namespace fbx_read_bench {

using namespace quarn;
namespace fbx = datagen::fbx;

constexpr int SIDE = 1000;  // SIDE x SIDE vertices

std::vector<fbx::Record> mesh_records() {
    std::vector<double> positions, uvs;
    std::vector<std::int32_t> indices;
    positions.reserve(3 * SIDE * SIDE);
    uvs.reserve(2 * SIDE * SIDE);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            positions.insert(positions.end(), {x * 0.01, y * 0.01, std::sin(x * 0.1) * std::cos(y * 0.1)});
            uvs.insert(uvs.end(), {x / double(SIDE), y / double(SIDE)});
        }
    indices.reserve(4 * (SIDE - 1) * (SIDE - 1));
    for (int y = 0; y + 1 < SIDE; ++y)
        for (int x = 0; x + 1 < SIDE; ++x) {
            const std::int32_t a = y * SIDE + x;
            indices.insert(indices.end(), {a, a + 1, a + SIDE + 1, ~(a + SIDE)});
        }
    fbx::Record geometry = fbx::object("Geometry", 1, "Grid", "Geometry", "Mesh");
    geometry.open("Vertices").f64s(positions);
    geometry.open("PolygonVertexIndex").i32s(indices);
    geometry.child(fbx::layer<double>("LayerElementUV", "ByVertex", "Direct", "UV", uvs));
    std::vector<fbx::Record> records{fbx::header_extension(7400), fbx::Record("Objects")};
    records[1].child(std::move(geometry));
    return records;
}

struct Files {
    fbx::Bytes raw;
    fbx::Bytes zlib;
    // The compressed array streams of `zlib` and their inflated sizes.
    std::vector<std::pair<fbx::Bytes, std::size_t>> streams;
};

void collect_streams(const fbx::Record& r, Files& files) {
    for (const fbx::Attribute& a : r.attributes)
        if (a.is_array()) files.streams.emplace_back(fbx::detail::deflate(a.elements), a.elements.size());
    for (const fbx::Record& c : r.children) collect_streams(c, files);
}

const Files& files() {
    static const Files f = [] {
        Files out;
        const auto records = mesh_records();
        out.raw = fbx::write_binary(records, {7400, false});
        out.zlib = fbx::write_binary(records, {7400, true});
        for (const fbx::Record& r : records) collect_streams(r, out);
        return out;
    }();
    return f;
}

void read(benchmark::State& state, const fbx::Bytes& file) {
    for (auto _ : state) {
        auto doc = read_fbx_document(std::span<const std::uint8_t>(file));
        if (!doc) state.SkipWithError(doc.error().to_string().c_str());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
    state.counters["file_MB"] = double(file.size()) / 1e6;
}

void BM_FbxReadRawArrays(benchmark::State& state) { read(state, files().raw); }
void BM_FbxReadZlibArrays(benchmark::State& state) { read(state, files().zlib); }

// zlib alone: every array stream of the compressed file inflated into a
// buffer of its size; bytes counted as the compressed file's size.
void BM_ZlibInflateOfTheSameArrays(benchmark::State& state) {
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        for (const auto& [stream, size] : files().streams) {
            out.resize(size);
            uLongf length = uLongf(size);
            uncompress(out.data(), &length, stream.data(), uLong(stream.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(files().zlib.size()));
}

BENCHMARK(BM_FbxReadRawArrays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FbxReadZlibArrays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflateOfTheSameArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace fbx_read_bench
