// Third-person weapon models: the muzzle marker and the bounds the server
// sizes dropped weapons from.
#include "tools/datagen/tests/glb_reader.hpp"

#include <gtest/gtest.h>

namespace datagen::test {
namespace weapons_test {

struct WeaponCase {
    const char* file;
    float min_length, max_length;  // real size, metres
    friend void PrintTo(const WeaponCase& c, std::ostream* os) { *os << c.file; }
};

class WeaponModel : public ::testing::TestWithParam<WeaponCase> {};

constexpr float kShownScale = 0.25f;  // the scale the game shows and sizes them at

glm::vec3 mesh_min(const tinygltf::Model& m) {
    glm::vec3 lo(1e9f);
    for (const auto& mesh : m.meshes)
        for (const auto& p : mesh.primitives) {
            const auto& a = m.accessors.at(p.attributes.at("POSITION"));
            lo = glm::min(lo, glm::vec3(a.minValues[0], a.minValues[1], a.minValues[2]));
        }
    return lo;
}

glm::vec3 mesh_max(const tinygltf::Model& m) {
    glm::vec3 hi(-1e9f);
    for (const auto& mesh : m.meshes)
        for (const auto& p : mesh.primitives) {
            const auto& a = m.accessors.at(p.attributes.at("POSITION"));
            hi = glm::max(hi, glm::vec3(a.maxValues[0], a.maxValues[1], a.maxValues[2]));
        }
    return hi;
}

TEST_P(WeaponModel, MuzzleMarkerSitsAtTheEndOfTheBarrel) {
    const auto& m = data_file(std::string("weapons/") + GetParam().file);
    const auto world = world_transforms(m);
    int muzzles = 0;
    glm::vec3 at(0);
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        if (lower(m.nodes[i].name).find("muzzle") == std::string::npos) continue;
        ++muzzles;
        at = origin_of(world[i]);
    }
    ASSERT_EQ(muzzles, 1);
    const glm::vec3 lo = mesh_min(m), hi = mesh_max(m);
    // The barrel points to -z: its end is the front of the model.
    EXPECT_NEAR(at.z, lo.z, 0.02f);
    EXPECT_NEAR(at.x, 0.0f, 0.01f);
    EXPECT_GT(at.y, lo.y);
    EXPECT_LT(at.y, hi.y);
}

TEST_P(WeaponModel, BoundsGiveADroppedWeaponOfItsRealSize) {
    const auto& m = data_file(std::string("weapons/") + GetParam().file);
    // Primitive bounds are the model's bounds only if no node moves a mesh.
    for (const auto& n : m.nodes) {
        if (n.mesh < 0) continue;
        EXPECT_TRUE(n.translation.empty() && n.rotation.empty() && n.scale.empty() && n.matrix.empty()) << n.name;
    }
    const glm::vec3 lo = mesh_min(m), hi = mesh_max(m);
    const float length = (hi.z - lo.z) * kShownScale;
    EXPECT_GE(length, GetParam().min_length);
    EXPECT_LE(length, GetParam().max_length);
    // A lying weapon's box: per axis the larger distance from the origin.
    const glm::vec3 half = glm::max(glm::abs(lo), glm::abs(hi)) * kShownScale;
    EXPECT_GT(half.x, 0.005f);
    EXPECT_LT(half.x, 0.1f);
    EXPECT_GT(half.y, 0.02f);
    EXPECT_LT(half.y, 0.3f);
    EXPECT_GE(half.z, length * 0.5f);
    EXPECT_LE(half.z, length);
}

INSTANTIATE_TEST_SUITE_P(ThirdPerson, WeaponModel,
                         ::testing::Values(WeaponCase{"pistol_1.glb", 0.15f, 0.25f}, WeaponCase{"pistol_4.glb", 0.22f, 0.32f},
                                           WeaponCase{"smg_1.glb", 0.45f, 0.7f}, WeaponCase{"shotgun_2.glb", 0.9f, 1.15f},
                                           WeaponCase{"rifle_1.glb", 0.85f, 1.1f}, WeaponCase{"sniper_1.glb", 1.1f, 1.35f}),
                         [](const ::testing::TestParamInfo<WeaponCase>& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
}  // namespace datagen::test
