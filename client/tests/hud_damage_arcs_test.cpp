// The damage direction arcs: ageing, fading, placement around the screen
// centre, and none while spectating.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "client/tests/hud_panel_support.hpp"

namespace hud_damage_arcs_test {

namespace hud = client::game_hud;

struct Arcs : hud_panel_support::HudPanels {
    void frame(float dt) {
        hud::update_damage_indicators(game, pass(dt));
        apply();
    }
    const quarn::VectorImageWidget& image(std::size_t i) const {
        return std::get<quarn::VectorImageWidget>(widget(game.damage_indicator_handles.at(i)).kind);
    }
    // The mean of the arc's corners, relative to the screen centre.
    glm::vec2 middle(std::size_t i) const {
        glm::vec2 sum(0.0f);
        float n = 0.0f;
        for (const auto& t : image(i).triangles)
            for (const glm::vec2 p : t.points) sum += p, n += 1.0f;
        return sum / n - glm::vec2(W, H) * 0.5f;
    }
};

TEST(HudDamageArcs, AlphaFollowsTheTimeLeft) {
    struct Case {
        float left;
        std::uint8_t alpha;
    };
    const Case cases[] = {{1.5f, 210}, {0.75f, 105}, {0.01f, 1}, {3.0f, 210}};
    for (const Case& c : cases) {
        Arcs f;
        f.game.damage_indicators = {{0.0f, c.left}};
        f.frame(0.0f);
        ASSERT_EQ(f.game.damage_indicator_handles.size(), 1u);
        const auto& tris = f.image(0).triangles;
        ASSERT_EQ(tris.size(), 16u);
        for (const auto& t : tris) EXPECT_EQ(t.color, quarn::Color::rgba(225, 45, 45, c.alpha)) << c.left;
    }
}

// The attacker is placed by the player's own view axes and the direction is
// taken as the hit handler takes it, so the arc shows on the side of the
// screen the attacker stands on.
TEST(HudDamageArcs, TheArcPointsAtTheAttackerRelativeToTheView) {
    struct Case {
        const char* name;
        float ahead, right;  // the attacker's offset along the view axes
        glm::vec2 side;      // on the screen, y down
    };
    const Case cases[] = {{"ahead: above", 5.0f, 0.0f, {0, -1}},
                          {"behind: below", -5.0f, 0.0f, {0, 1}},
                          {"on the right: right", 0.0f, 5.0f, {1, 0}},
                          {"on the left: left", 0.0f, -5.0f, {-1, 0}}};
    for (const Case& c : cases) {
        Arcs f;
        f.game.player.state.yaw = 0.7f;
        const game::WorldVec fwd = f.game.player.state.forward_vector();
        const game::WorldVec right = f.game.player.state.right_vector();
        const float dx = c.ahead * fwd.x + c.right * right.x, dz = c.ahead * fwd.z + c.right * right.z;
        f.game.damage_indicators = {{std::atan2(dx, dz), 1.0f}};
        f.frame(0.0f);
        const glm::vec2 m = f.middle(0);
        EXPECT_NEAR(m.x / glm::length(m), c.side.x, 1e-3f) << c.name;
        EXPECT_NEAR(m.y / glm::length(m), c.side.y, 1e-3f) << c.name;
        // Every corner lies on the ring between 110 and 122 units.
        for (const auto& t : f.image(0).triangles)
            for (const glm::vec2 p : t.points) {
                const float r = glm::length(p - glm::vec2(f.W, f.H) * 0.5f) / f.S;
                EXPECT_TRUE(std::abs(r - 110.0f) < 1e-2f || std::abs(r - 122.0f) < 1e-2f) << c.name << " r " << r;
            }
    }
}

TEST(HudDamageArcs, IndicatorsAgeAndLastFramesArcsAreRemoved) {
    Arcs f;
    f.game.damage_indicators = {{0.1f, 0.1f}, {0.2f, 1.0f}, {0.3f, 0.5f}};
    f.frame(0.0f);
    const auto first = f.game.damage_indicator_handles;
    ASSERT_EQ(first.size(), 3u);

    // The first runs out exactly: gone, the others keep their order.
    f.frame(0.1f);
    ASSERT_EQ(f.game.damage_indicators.size(), 2u);
    EXPECT_EQ(std::get<0>(f.game.damage_indicators[0]), 0.2f);
    EXPECT_NEAR(std::get<1>(f.game.damage_indicators[1]), 0.4f, 1e-6f);
    EXPECT_EQ(f.game.damage_indicator_handles.size(), 2u);
    for (const auto h : first) EXPECT_FALSE(f.ui.tree().contains(h.transmute<quarn::Widget>()));

    // While spectating nothing is drawn, but the indicators still age out.
    f.game.spectator_mode = client::SpectatorMode::FollowPlayer;
    f.frame(0.45f);
    EXPECT_TRUE(f.game.damage_indicator_handles.empty());
    ASSERT_EQ(f.game.damage_indicators.size(), 1u);
    f.frame(1.0f);
    EXPECT_TRUE(f.game.damage_indicators.empty());
}

}  // namespace hud_damage_arcs_test
