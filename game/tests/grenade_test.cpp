#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "game/character/weapon_models.hpp"
#include "game/grenade.hpp"
#include "game/tests/map_fixture.hpp"

namespace grenade_test {

namespace fs = std::filesystem;
using game::grenade::GrenadePhysics;
using game::grenade::ThrowHand;
using game::weapon::WeaponType;

const glm::vec3 kEye{1.0f, 1.7f, 2.0f};
const glm::vec3 kAhead{0.0f, 0.0f, -1.0f};
const glm::vec3 kRight{1.0f, 0.0f, 0.0f};

GrenadePhysics throw_with(glm::vec3 thrower_velocity, float strength, ThrowHand hand, std::uint64_t seed = 0) {
    return GrenadePhysics::throw_grenade(kEye, kAhead, thrower_velocity, strength, 1.5f, kRight, hand, seed);
}

void expect_near(glm::vec3 expected, glm::vec3 actual, float tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "component " << i;
}

TEST(GrenadeThrow, SeededDeviationHandsAndTheThrowersMotion) {
    const auto normals = game::grenade::seeded_normals(0);
    EXPECT_FLOAT_EQ(0.48092341f, normals.u1);
    EXPECT_FLOAT_EQ(0.020535460f, normals.u2);

    const GrenadePhysics main = throw_with({0, 0, 0}, 1.0f, ThrowHand::Main);
    expect_near({0.0244f, 3.641f, -14.551f}, main.velocity, 1e-3f);
    expect_near(kEye + glm::vec3(0.18f, 0, 0), main.position, 1e-6f);
    EXPECT_EQ(1.5f, main.fuse_timer);

    const GrenadePhysics off = throw_with({0, 0, 0}, 1.0f, ThrowHand::Off);
    EXPECT_EQ(main.velocity, off.velocity);
    expect_near(main.position - glm::vec3(0.36f, 0, 0), off.position, 1e-6f);

    const GrenadePhysics lob = throw_with({0, 0, 0}, 0.54f, ThrowHand::Main);
    const GrenadePhysics running_lob = throw_with({4, 2, 0}, 0.54f, ThrowHand::Main);
    expect_near({2.16f, 0.54f, 0.0f}, running_lob.velocity - lob.velocity, 1e-5f);

    // Another throw number lands elsewhere; the same one lands the same.
    EXPECT_NE(main.velocity, throw_with({0, 0, 0}, 1.0f, ThrowHand::Main, (7ull << 32) | 3).velocity);
    EXPECT_EQ(main, throw_with({0, 0, 0}, 1.0f, ThrowHand::Main));
    // The deviation stays within 0.0038 per side axis over many throws.
    for (std::uint64_t seed = 0; seed < 2000; ++seed) {
        const glm::vec3 v = throw_with({0, 0, 0}, 1.0f, ThrowHand::Main, seed * 0x1'0000'0001ull).velocity;
        EXPECT_LE(std::abs(v.x / glm::length(v)), 0.0038f) << seed;
    }
}

TEST(GrenadeThrow, OnlyWireIdsZeroAndOneNameAHand) {
    struct Case {
        std::uint8_t id;
        std::optional<ThrowHand> hand;
        const char* error;
    };
    const Case cases[] = {
        {0, ThrowHand::Main, ""},
        {1, ThrowHand::Off, ""},
        {2, std::nullopt, "invalid ThrowHand wire id 2"},
        {255, std::nullopt, "invalid ThrowHand wire id 255"},
    };
    for (const Case& c : cases) {
        const auto hand = game::grenade::throw_hand::from_wire_id(c.id);
        if (c.hand) {
            ASSERT_TRUE(hand.has_value()) << int(c.id);
            EXPECT_EQ(*c.hand, *hand);
        } else {
            ASSERT_FALSE(hand.has_value()) << int(c.id);
            EXPECT_EQ(c.error, hand.error());
        }
    }
}

TEST(GrenadeBody, BodiesCarryTheirKindsValuesIntoThePhysicsWorld) {
    struct Case {
        WeaponType kind;
        glm::vec3 velocity;
        float mass, linear_damping, angular_damping, friction, restitution;
        glm::vec3 spin;
    };
    const glm::vec3 flying{3, 4, 0};
    // 0.2 v + 0.55 |v| normalize(v x up): v x up = (0, 0, 3).
    const glm::vec3 tumble = 0.2f * flying + 0.55f * 5.0f * glm::vec3(0, 0, 1);
    const Case cases[] = {
        {WeaponType::Flashbang, flying, 0.2f, 0.05f, 0.55f, 0.5f, 0.3f, tumble},
        {WeaponType::Smoke, flying, 0.54f, 0.08f, 0.6f, 0.55f, 0.2f, tumble},
        {WeaponType::Molotov, flying, 0.5f, 0.1f, 0.65f, 0.6f, 0.16f, tumble},
        {WeaponType::Molotov, {0, -6, 0}, 0.5f, 0.1f, 0.65f, 0.6f, 0.16f, {0.55f * 6.0f, -1.2f, 0}},
        {WeaponType::Smoke, {0.05f, 0, 0.05f}, 0.54f, 0.08f, 0.6f, 0.55f, 0.2f, {0, 0, 0}},
        {WeaponType::HE, flying, 0.4f, 0.05f, 0.3f, 0.45f, 0.32f, {0, 0, 0}},
        {WeaponType::Bomb, flying, 1.5f, 0.18f, 1.0f, 1.05f, 0.07f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(game::weapon::debug_name(c.kind)));
        quarn::Scene scene = quarn::Scene::create();
        const auto body = game::grenade::spawn_grenade_body(scene.graph, c.kind, {1, 2, 3}, c.velocity);
        // Creates the bodies without moving them.
        quarn::GraphUpdateSwitches no_step;
        no_step.step_physics = false;
        scene.update(no_step);

        const quarn::Node& body_node = scene.graph[body];
        EXPECT_EQ("GrenadeBody", body_node.base().name());
        const auto& kids = body_node.base().children();
        ASSERT_EQ(1u, kids.size());
        EXPECT_EQ("GrenadeCollider", scene.graph[kids[0]].base().name());

        const auto state = scene.graph.physics().body_state(body_node.cast<quarn::RigidBody>()->native_handle());
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(quarn::NativeBodyKind::Dynamic, state->desc.kind);
        expect_near({1, 2, 3}, state->desc.pose.translation, 1e-6f);
        expect_near(c.velocity, state->desc.lin_vel, 1e-6f);
        expect_near(c.spin, state->desc.ang_vel, 1e-5f);
        EXPECT_FLOAT_EQ(c.mass, state->desc.additional_mass.mass);
        EXPECT_FLOAT_EQ(c.linear_damping, state->desc.lin_damping);
        EXPECT_FLOAT_EQ(c.angular_damping, state->desc.ang_damping);
        EXPECT_EQ(1.0f, state->desc.gravity_scale);
        EXPECT_TRUE(state->desc.ccd_enabled);
        EXPECT_TRUE(state->desc.can_sleep);
        EXPECT_EQ(quarn::NativeLockedAxes{}, state->desc.locked_axes);

        const auto collider =
            scene.graph.physics().collider_state(scene.graph[kids[0]].cast<quarn::Collider>()->native_handle());
        ASSERT_TRUE(collider.has_value());
        EXPECT_FLOAT_EQ(c.friction, collider->desc.friction);
        EXPECT_FLOAT_EQ(c.restitution, collider->desc.restitution);
        EXPECT_FALSE(collider->desc.is_sensor);
        EXPECT_EQ(quarn::InteractionGroups::of(8, 0xFFFFFFF1), collider->desc.collision_groups);
        EXPECT_EQ(quarn::InteractionGroups::all(), collider->desc.solver_groups);
    }

    quarn::ScopedFatalThrow throws;
    quarn::Scene scene = quarn::Scene::create();
    try {
        game::grenade::spawn_grenade_body(scene.graph, WeaponType::Rifle, {}, {});
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_STREQ("grenade_body_params called with non-projectile weapon Rifle", e.what());
    }
}

// A binary glTF holding only a JSON chunk.
void write_glb(const fs::path& path, const std::string& json) {
    std::string text = json;
    while (text.size() % 4) text += ' ';
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "glTF" << le32(2) << le32(std::uint32_t(20 + text.size()))
                                          << le32(std::uint32_t(text.size())) << "JSON" << text;
}

// Two primitives whose bounds together span lo to hi.
std::string model_json(glm::vec3 lo, glm::vec3 hi) {
    auto v = [](glm::vec3 p) { return fmt::format("[{},{},{}]", p.x, p.y, p.z); };
    return fmt::format(
        R"({{"asset":{{"version":"2.0"}},"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}},)"
        R"({{"attributes":{{"POSITION":1}}}}]}}],"accessors":[{{"min":{},"max":{}}},{{"min":{},"max":{}}}]}})",
        v(lo), v(glm::vec3(0.0f)), v(glm::vec3(0.0f)), v(hi));
}

// Runs in a folder of its own, whose data/weapons the models are read from.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

std::string stop_text(WeaponType kind) {
    quarn::ScopedFatalThrow throws;
    try {
        game::grenade::read_dropped_weapon_half_extents(kind);
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return {};
}

TEST(DroppedWeapon, HalfExtentsComeFromOneReadOfEachModel) {
    const map_fixture::TempFolder folder("dropped_weapon");
    const InFolder in(folder.path());
    const WeaponType firearms[] = {WeaponType::Pistol,  WeaponType::BigPistol, WeaponType::SMG,
                                   WeaponType::Shotgun, WeaponType::Rifle,     WeaponType::Sniper};

    EXPECT_EQ("dropped_weapon collider: no third-person config for Knife", stop_text(WeaponType::Knife));
    EXPECT_EQ("dropped_weapon collider: no third-person config for HE", stop_text(WeaponType::HE));
    EXPECT_EQ("dropped_weapon collider: no third-person config for Bomb", stop_text(WeaponType::Bomb));
    EXPECT_EQ("FATAL: dropped_weapon collider: failed to open data/weapons/rifle_1.glb for Rifle: "
              "No such file or directory (os error 2)",
              stop_text(WeaponType::Rifle));
    write_glb("data/weapons/rifle_1.glb", R"({"asset":{"version":"2.0"},"meshes":[],"accessors":[]})");
    EXPECT_EQ("FATAL: dropped_weapon collider: data/weapons/rifle_1.glb for Rifle exposed no POSITION bounds",
              stop_text(WeaponType::Rifle));

    // Each firearm's own box, the larger side per axis, scaled by 0.25.
    for (std::size_t i = 0; i < std::size(firearms); ++i) {
        const float k = float(i + 1);
        const auto model = game::character::third_person_model(firearms[i]);
        ASSERT_TRUE(model.has_value());
        write_glb(model->path, model_json({-1 * k, -4, -8}, {2 * k, 3, 4}));
    }
    std::vector<glm::vec3> first;
    for (std::size_t i = 0; i < std::size(firearms); ++i) {
        const float k = float(i + 1);
        first.push_back(game::grenade::dropped_weapon_mesh_half_extents(firearms[i]));
        expect_near(glm::vec3(4, 8, 2 * k) * 0.25f, first.back(), 1e-6f);
    }
    // Asked again with the files gone: nothing is read twice. (A fresh read
    // would stop now.)
    fs::remove_all("data");
    EXPECT_NE("", stop_text(WeaponType::Pistol));
    for (std::size_t i = 0; i < std::size(firearms); ++i)
        EXPECT_EQ(first[i], game::grenade::dropped_weapon_mesh_half_extents(firearms[i]));
}

TEST(ThirdPersonModels, TheTableOfKindsToModels) {
    using game::character::third_person_model;
    const auto knife = third_person_model(WeaponType::Knife);
    ASSERT_TRUE(knife.has_value());
    EXPECT_EQ("data/weapons/Knife_Lowpoly.fbx", knife->path);
    EXPECT_EQ(0.008f, knife->scale);
    EXPECT_EQ(0.0f, knife->rotation_x);
    const auto pistol = third_person_model(WeaponType::BigPistol);
    ASSERT_TRUE(pistol.has_value());
    EXPECT_EQ("data/weapons/pistol_4.glb", pistol->path);
    EXPECT_EQ(glm::vec3(0, 0.15f, 0), pistol->position);
    const auto sniper = third_person_model(WeaponType::Sniper);
    ASSERT_TRUE(sniper.has_value());
    EXPECT_EQ(1.3907964f, sniper->rotation_x);
    EXPECT_EQ(glm::vec3(0, 0.2f, 0), sniper->position);
    for (WeaponType kind : {WeaponType::Flashbang, WeaponType::Smoke, WeaponType::Molotov, WeaponType::HE,
                            WeaponType::Bomb})
        EXPECT_FALSE(third_person_model(kind).has_value());
    // Every model file of the table but the knife is generated.
    for (std::uint32_t tag = 1; tag <= 6; ++tag) {
        const auto m = third_person_model(WeaponType(tag));
        ASSERT_TRUE(m.has_value());
        EXPECT_TRUE(fs::exists(m->path)) << m->path;
    }
}

}  // namespace grenade_test
