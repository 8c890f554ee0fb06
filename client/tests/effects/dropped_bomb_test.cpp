// The bomb lying in the world: its box follows the dropped or planted pose,
// the beacon hangs above a planted bomb only, and both go with the bomb.
#include <gtest/gtest.h>

#include <optional>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/tests/support/effects_frame.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/mesh/mesh.hpp"

namespace dropped_bomb_test {

using effects_test::EffectsFrame;

TEST(DroppedBomb, BoxAndBeaconFollowTheBomb) {
    EffectsFrame f;
    auto& g = f.game;
    const glm::quat turn = glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.0f, 1.0f, 0.3f)));
    // Stored (x, y, z, w), twice unit length: the box shows it normalised.
    const std::array<float, 4> dropped_rotation{2 * turn.x, 2 * turn.y, 2 * turn.z, 2 * turn.w};
    struct Step {
        const char* what;
        std::optional<glm::vec3> dropped_at;
        std::optional<glm::vec3> planted_at;
        // Expected: the box's pose, and whether a beacon hangs above it.
        std::optional<glm::vec3> box_at;
        glm::quat box_rotation;
        bool beacon;
    } steps[] = {
        {"planted before anything was seen", std::nullopt, glm::vec3(4, 0, -3), glm::vec3(4, 0, -3), {1, 0, 0, 0}, true},
        {"picked up", std::nullopt, std::nullopt, std::nullopt, {1, 0, 0, 0}, false},
        {"dropped", glm::vec3(1, 0.1f, 2), std::nullopt, glm::vec3(1, 0.1f, 2), turn, false},
        {"dropped and moved", glm::vec3(1.5f, 0.1f, 2), std::nullopt, glm::vec3(1.5f, 0.1f, 2), turn, false},
        {"planted (the dropped pose not yet cleared)", glm::vec3(1.5f, 0.1f, 2), glm::vec3(-2, 0.5f, 6),
         glm::vec3(-2, 0.5f, 6), {1, 0, 0, 0}, true},
        {"dropped again", glm::vec3(0, 0, 0), std::nullopt, glm::vec3(0, 0, 0), turn, false},
        {"gone", std::nullopt, std::nullopt, std::nullopt, {1, 0, 0, 0}, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        g.dropped_bomb_pose.reset();
        if (s.dropped_at)
            g.dropped_bomb_pose = std::tuple{std::array<float, 3>{s.dropped_at->x, s.dropped_at->y, s.dropped_at->z},
                                             dropped_rotation};
        g.bomb_state.planted = s.planted_at.has_value();
        if (s.planted_at) g.bomb_state.position = *s.planted_at;
        // A flash left over from the beep; it must not outlive the beacon.
        g.bomb_beacon_phase = 0.6f;
        f.frame();

        EXPECT_EQ(f.named("dropped_bomb"), s.box_at ? 1u : 0u);
        EXPECT_EQ(f.named("bomb_beacon"), s.beacon ? 1u : 0u);
        if (s.box_at) {
            ASSERT_TRUE(f.graph().is_valid_handle(g.dropped_bomb_mesh));
            const auto& box = f.graph()[g.dropped_bomb_mesh];
            EXPECT_NE(box.cast<quarn::Mesh>(), nullptr);
            EXPECT_NEAR(glm::distance(f.position_of(g.dropped_bomb_mesh), *s.box_at), 0.0f, 1e-6f);
            const glm::quat q = *box.base().local_transform().rotation();
            EXPECT_NEAR(std::abs(glm::dot(q, s.box_rotation)), 1.0f, 1e-5f);
        } else {
            EXPECT_TRUE(g.dropped_bomb_mesh.is_none());
        }
        if (s.beacon) {
            ASSERT_TRUE(f.graph().is_valid_handle(g.bomb_beacon_light));
            const auto* light = f.graph()[g.bomb_beacon_light].cast<quarn::PointLight>();
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(f.position_of(g.bomb_beacon_light), *s.planted_at + glm::vec3(0, 0.15f, 0));
            EXPECT_EQ(*light->radius, 10.0f);
            EXPECT_EQ(*light->base_light.color, (quarn::Color{255, 190, 60, 255}));
        } else {
            EXPECT_TRUE(g.bomb_beacon_light.is_none());
            EXPECT_EQ(g.bomb_beacon_phase, 0.0f);
        }
    }
}

}  // namespace dropped_bomb_test
