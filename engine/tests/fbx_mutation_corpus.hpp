#pragma once
// Seeded mutations of one small, valid FBX scene (models, a mesh, a
// material, a skin; arrays packed with zlib), and the whole import each input goes through. The
// mutation test and the timed run beside the benchmarks share them, so the
// timed inputs are the tested ones.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <random>
#include <span>
#include <vector>

#include "engine/resource/fbx/import.hpp"
#include "engine/resource/fbx/document.hpp"
#include "engine/resource/fbx/scene.hpp"
#include "engine/scene/scene.hpp"
#include "tools/datagen/fbx/fbx_writer.hpp"

namespace quarn::fbx_mutation_corpus {

namespace fbx = datagen::fbx;

inline constexpr std::uint32_t SEED = 20261217;
inline constexpr int INPUTS = 3000;

inline fbx::Bytes seed_file() {
    std::vector<fbx::Record> records{fbx::header_extension(7400), fbx::Record("Objects"), fbx::Record("Connections")};
    fbx::Record& objects = records[1];
    auto model = [&](std::int64_t id, std::string_view name) -> fbx::Record& {
        fbx::Record& m = objects.children.emplace_back(fbx::object("Model", id, name, "Model", "Mesh"));
        m.open("Properties70").child(fbx::property("Lcl Translation", "Lcl Translation", {0.5, -1.0, 2.0}));
        return m;
    };
    model(1, "Root");
    model(2, "Bone");
    fbx::Record& g = objects.children.emplace_back(fbx::object("Geometry", 3, "G", "Geometry", "Mesh"));
    const std::vector<double> points{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0};
    g.open("Vertices").f64s(points);
    g.open("PolygonVertexIndex").i32s(std::vector<std::int32_t>{0, 1, 2, -4, 1, 4, 5, -3});
    fbx::Record& mat = objects.children.emplace_back(fbx::object("Material", 4, "Mat", "Material", ""));
    mat.open("Properties70").child(fbx::property("DiffuseColor", "Color", {0.5, 0.25, 1.0}));
    objects.child(fbx::object("Deformer", 6, "S", "Deformer", "Skin"));
    fbx::Record& cluster = objects.children.emplace_back(fbx::object("Deformer", 7, "C", "SubDeformer", "Cluster"));
    cluster.open("Indexes").i32s(std::vector<std::int32_t>{0, 1, 4});
    cluster.open("Weights").f64s(std::vector<double>{1.0, 0.5, 0.25});
    cluster.open("Transform").f64s(std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    fbx::Record& links = records[2];
    for (auto [child, parent] : std::initializer_list<std::pair<std::int64_t, std::int64_t>>{
             {1, 0}, {2, 1}, {3, 1}, {4, 1}, {6, 3}, {7, 6}, {2, 7}}) {
        links.child(fbx::connection(child, parent));
    }
    return fbx::write_binary(records, {7400, true});
}

// The inputs: one to four edits each (a byte, a bit, a cut, a 32-bit field
// set to an extreme, a slice repeated), from one seed.
inline std::vector<fbx::Bytes> inputs(std::uint32_t seed = SEED, int count = INPUTS) {
    const fbx::Bytes original = seed_file();
    constexpr std::uint32_t kExtremes[] = {0xffffffffu, 0x7fffffffu, 0x80000000u, FBX_MAX_ARRAY_ELEMENTS + 1,
                                           0x00010000u, 0u};
    std::mt19937 random(seed);
    std::vector<fbx::Bytes> out;
    out.reserve(std::size_t(count));
    for (int n = 0; n < count; ++n) {
        fbx::Bytes data = original;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && data.size() > 32; ++e) {
            const std::size_t at = 27 + random() % (data.size() - 31);
            switch (random() % 5) {
                case 0: data[at] = std::uint8_t(random()); break;
                case 1: data[at] ^= std::uint8_t(1u << (random() % 8)); break;
                case 2: data.resize(at); break;
                case 3: {
                    const std::uint32_t v = kExtremes[random() % std::size(kExtremes)];
                    for (std::size_t k = 0; k < 4; ++k) data[at + k] = std::uint8_t(v >> (8 * k));
                    break;
                }
                default: {
                    const std::size_t length = std::min<std::size_t>(1 + random() % 64, data.size() - at);
                    const fbx::Bytes slice(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + length));
                    data.insert(data.begin() + std::ptrdiff_t(27 + random() % (data.size() - 27)), slice.begin(),
                                slice.end());
                    break;
                }
            }
        }
        out.push_back(std::move(data));
    }
    return out;
}

// Reading, the typed scene and the conversion into a scene, as the model
// loader runs them.
inline std::expected<void, FbxError> run_import(std::span<const std::uint8_t> data) {
    auto doc = read_fbx_document(data);
    if (!doc) return std::unexpected(doc.error());
    auto fbx_scene = FbxScene::from_document(*doc);
    if (!fbx_scene) return std::unexpected(fbx_scene.error());
    Scene scene = Scene::create();
    return convert_fbx_scene(**fbx_scene, nullptr, scene, "mutant.fbx", {});
}

}  // namespace quarn::fbx_mutation_corpus
