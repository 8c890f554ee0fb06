/*
 * Describes an FBX file as lists of records and turns it into binary bytes, text, a document or a
 * scene. The free functions make the records that go into a SceneFile, and first_component finds a
 * result in the built scene. Objects and links are written in the order they were added, which the
 * tests rely on. The last part encodes a tiny PNG in memory, so image tests need no file on disk.
 */
#pragma once
// Small FBX scenes for the import tests, written with the datagen writer.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/resource/fbx/document.hpp"
#include "engine/resource/fbx/scene.hpp"
#include "tools/datagen/fbx/fbx_writer.hpp"

namespace quarn::fbx_test_support {

namespace fbx = datagen::fbx;

// A scene file: header, objects and connections.
struct SceneFile {
    std::vector<fbx::Record> objects;
    std::vector<fbx::Record> connections;
    std::int32_t version = 7400;

    // The returned reference points into the vector, so finish with it before the next add, which
    // may move the records.
    fbx::Record& add(fbx::Record r) { return objects.emplace_back(std::move(r)); }
    SceneFile& link(std::int64_t child, std::int64_t parent, std::string_view property = {}) {
        connections.push_back(fbx::connection(child, parent, property));
        return *this;
    }

    std::vector<fbx::Record> records() const {
        // The order is fixed, since the two lines below fill the lists by position: 1 is Objects
        // and 2 is Connections.
        std::vector<fbx::Record> out{fbx::header_extension(version), fbx::Record("Objects"), fbx::Record("Connections")};
        out[1].children = objects;
        out[2].children = connections;
        return out;
    }
    // The writer gets 7400 whatever version holds, so changing that field alters only the header
    // record.
    fbx::Bytes binary(bool compress = false) const { return fbx::write_binary(records(), {7400, compress}); }
    std::string text() const { return fbx::write_text(records()); }

    FbxDocument document() const {
        const fbx::Bytes b = binary();
        auto doc = read_fbx_document(std::span<const std::uint8_t>(b));
        EXPECT_TRUE(doc) << doc.error().debug_text();
        return std::move(*doc);
    }
    // Goes through the binary form and back, so the reader is exercised too; a scene error is
    // returned for the test to judge.
    std::expected<std::unique_ptr<FbxScene>, FbxError> scene() const { return FbxScene::from_document(document()); }
};

inline fbx::Record model(std::int64_t id, std::string_view name, std::vector<fbx::Record> properties = {}) {
    fbx::Record r = fbx::object("Model", id, name, "Model", "Mesh");
    // Opened even with no properties, because a model without this node is refused.
    r.open("Properties70").children = std::move(properties);
    return r;
}

inline fbx::Record vec3_property(std::string_view name, double x, double y, double z) {
    return fbx::property(name, name, {x, y, z});
}

inline fbx::Record mesh_geometry(std::int64_t id, std::vector<double> vertices, std::vector<std::int32_t> indices) {
    fbx::Record g = fbx::object("Geometry", id, "G", "Geometry", "Mesh");
    g.open("Vertices").f64s(vertices);
    g.open("PolygonVertexIndex").i32s(indices);
    return g;
}

inline fbx::Record material(std::int64_t id, std::string_view name) {
    fbx::Record r = fbx::object("Material", id, name, "Material", "");
    // Left empty as the first child, so that a test can add properties through children[0].
    r.open("Properties70");
    return r;
}

// A flat grid row: control points (k, 0, 0) and (k, 1, 0) for k < n.
inline std::vector<double> strip(int n) {
    // Point k takes entries 2k (y = 0) and 2k + 1 (y = 1), so n = 2 gives four points and 12
    // numbers.
    std::vector<double> v;
    for (int k = 0; k < n; ++k) v.insert(v.end(), {double(k), 0.0, 0.0, double(k), 1.0, 0.0});
    return v;
}

// Returns the first match in pool order, or null if there is none. The pointer belongs to the
// scene and must not outlive it.
template <class T>
const T* first_component(const FbxScene& scene) {
    for (const FbxComponent& c : scene.components)
        if (const T* t = c.as<T>()) return t;
    return nullptr;
}

}  // namespace quarn::fbx_test_support

namespace quarn::fbx_test_support {

// A 1 x 1 RGBA PNG of one colour.
inline std::vector<std::uint8_t> png_1x1(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // A PNG chunk is length, type, data and checksum, with both numbers in big-endian order. The
    // length counts the data alone, while the checksum covers type and data, hence the joined
    // body.
    auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
        const std::uint32_t n = std::uint32_t(data.size());
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(n >> s));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        const std::uint32_t crc = std::uint32_t(crc32(0, body.data(), uInt(body.size())));
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(crc >> s));
    };
    chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    // The leading 0 is the row's filter type, none; the last byte makes the pixel opaque.
    const std::uint8_t row[] = {0, r, g, b, 255};
    chunk("IDAT", fbx::detail::deflate(row));
    chunk("IEND", {});
    return out;
}

}  // namespace quarn::fbx_test_support
