// Conventions every generated glTF file keeps, whatever it holds: what the
// engine's importer accepts and what the game's name lookups rely on.
#include "tools/datagen/generator.hpp"
#include "tools/datagen/tests/glb_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace datagen::test {
namespace gltf_files_test {

// The parameter is a file path relative to the data folder, so each TEST_P below runs once per
// generated .glb file.
class GeneratedGltf : public ::testing::TestWithParam<std::string> {};

// Filters the generator's own list, so a newly listed .glb file is tested without a change here.
std::vector<std::string> generated_glb_paths() {
    std::vector<std::string> out;
    for (const auto& path : generated_file_paths())
        if (std::filesystem::path(path).extension() == ".glb") out.push_back(path);
    return out;
}

TEST_P(GeneratedGltf, NodeNamesAreUniqueAndNeverTheFileName) {
    const auto& m = data_file(GetParam());
    // The importer names the root after the file and adds the clip player.
    const std::string file_name = std::filesystem::path(GetParam()).filename().string();
    std::set<std::string> seen;
    for (const auto& n : m.nodes) {
        EXPECT_FALSE(n.name.empty()) << "unnamed node";
        // find_node returns the first match, so a second node of the same name could not be
        // reached by name.
        EXPECT_TRUE(seen.insert(n.name).second) << "duplicate node name " << n.name;
        EXPECT_NE(n.name, file_name);
        EXPECT_NE(n.name, "AnimationPlayer");
    }
}

TEST_P(GeneratedGltf, EveryPrimitiveIsAnIndexedTriangleListWithAMaterial) {
    const auto& m = data_file(GetParam());
    ASSERT_FALSE(m.meshes.empty());
    for (const auto& mesh : m.meshes) {
        for (const auto& p : mesh.primitives) {
            SCOPED_TRACE(mesh.name);
            EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES);
            // The index is -1 when a primitive names no material.
            ASSERT_GE(p.material, 0) << "primitive without material";
            ASSERT_LT(p.material, static_cast<int>(m.materials.size()));
            // Stops the test on a missing attribute, because the at() calls below would throw.
            for (const char* attr : {"POSITION", "NORMAL", "TEXCOORD_0"}) ASSERT_TRUE(p.attributes.count(attr)) << attr;
            const auto positions = read_vec3(m, p.attributes.at("POSITION"));
            const auto normals = read_vec3(m, p.attributes.at("NORMAL"));
            EXPECT_EQ(normals.size(), positions.size());
            EXPECT_EQ(read_vec2(m, p.attributes.at("TEXCOORD_0")).size(), positions.size());
            ASSERT_GE(p.indices, 0);
            const auto idx = read_indices(m, p.indices);
            ASSERT_FALSE(idx.empty());
            EXPECT_EQ(idx.size() % 3, 0u);
            // An index past the end would make the winding loop below read outside positions and
            // normals, so it ends the test here.
            for (auto i : idx) ASSERT_LT(i, positions.size());
            for (const auto& n : normals) EXPECT_NEAR(glm::length(n), 1.0f, 1e-3f);

            // POSITION carries its exact bounds (dropped weapons are sized
            // from them).
            const auto& acc = m.accessors.at(p.attributes.at("POSITION"));
            // Both sizes are asserted because the loop below reads three components of each.
            ASSERT_EQ(acc.minValues.size(), 3u);
            ASSERT_EQ(acc.maxValues.size(), 3u);
            // The bounds start inside out, so the first vertex sets both.
            glm::vec3 lo(1e9f), hi(-1e9f);
            for (const auto& v : positions) {
                lo = glm::min(lo, v);
                hi = glm::max(hi, v);
            }
            for (int c = 0; c < 3; ++c) {
                // The loader keeps the bounds as doubles; they are brought down to float, the
                // precision of the positions they are compared with.
                EXPECT_FLOAT_EQ(static_cast<float>(acc.minValues[c]), lo[c]);
                EXPECT_FLOAT_EQ(static_cast<float>(acc.maxValues[c]), hi[c]);
            }

            // Faces are wound so that they face the way their normals do.
            std::size_t reversed = 0;
            for (std::size_t t = 0; t < idx.size(); t += 3) {
                // The cross product of two edges points to the side from which the corners run
                // counter-clockwise, the front in glTF. Corners (0,0,0), (1,0,0), (0,1,0) give
                // (0,0,1).
                const glm::vec3 face = glm::cross(positions[idx[t + 1]] - positions[idx[t]], positions[idx[t + 2]] - positions[idx[t]]);
                // The length is twice the triangle's area; a sliver this small has no reliable
                // direction and is left out.
                if (glm::length(face) < 1e-9f) continue;
                // Corner normals can differ on a smooth surface, so their sum stands for the whole
                // triangle. Only the sign matters, so the sum needs no normalising, and a face at
                // a right angle to it counts as reversed too.
                if (glm::dot(face, normals[idx[t]] + normals[idx[t + 1]] + normals[idx[t + 2]]) <= 0.0f) ++reversed;
            }
            EXPECT_EQ(reversed, 0u) << "triangles facing against their normals";
        }
    }
}

TEST_P(GeneratedGltf, TexturesAreEmbeddedPngImagesThatDecode) {
    const auto& m = data_file(GetParam());
    for (const auto& img : m.images) {
        SCOPED_TRACE(img.name);
        EXPECT_TRUE(img.uri.empty()) << "external image " << img.uri;
        // An embedded image lives in a buffer view of the file; the index stays -1 when there is
        // none.
        EXPECT_GE(img.bufferView, 0);
        EXPECT_EQ(img.mimeType, "image/png");
        EXPECT_GT(img.width, 0);  // decoded by the loader
        // Expects one byte per channel: a 64 by 32 image with 4 channels has to hold 8,192 bytes.
        EXPECT_EQ(img.image.size(), static_cast<std::size_t>(img.width) * img.height * img.component);
    }
    for (const auto& t : m.textures) {
        EXPECT_GE(t.source, 0);
        EXPECT_LT(t.source, static_cast<int>(m.images.size()));
    }
    // An index of -1 means the material has no such texture, which is allowed, so only the upper
    // bound is checked.
    auto check = [&](int texture) {
        if (texture >= 0) {
            EXPECT_LT(texture, static_cast<int>(m.textures.size()));
        }
    };
    for (const auto& mat : m.materials) {
        check(mat.pbrMetallicRoughness.baseColorTexture.index);
        check(mat.normalTexture.index);
        // A name with this marker switches the importer to the foliage
        // shader: only the maps' swaying bushes carry it.
        if (lower(mat.name).find("movement_") != std::string::npos) {
            EXPECT_EQ(mat.name, "movement_foliage") << GetParam();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFiles, GeneratedGltf, ::testing::ValuesIn(generated_glb_paths()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // The whole path: maps share their file name.
                             std::string name = std::filesystem::path(info.param).replace_extension().string();
                             // Test names may hold only letters, digits and underscores, so
                             // maps/_tests/example_map/map_baked becomes
                             // maps__tests_example_map_map_baked.
                             for (auto& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace datagen::test
