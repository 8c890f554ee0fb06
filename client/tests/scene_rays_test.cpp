// The local player's rays through a small scene of tagged boxes: the surface
// material of each hit, the walk through penetrable walls, the stop for a
// collider the map tables do not know, and the bomb-marker probe.
#include <gtest/gtest.h>

#include "client/tests/match_test_support.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace scene_rays_test {

using game::SurfaceMaterial;
using match_test_support::BoxScene;
using match_test_support::MatchFixture;

// Rays run along +x at y = 5, above the floor.
const glm::vec3 kFrom{0.0f, 5.0f, 0.0f};
// Unit length, so distances along it are in world units. Tests scale or reverse it to probe how
// the direction is handled.
const glm::vec3 kAlong{1.0f, 0.0f, 0.0f};

// A game and a scene kept apart: the rays take the scene's graph as an argument, while the
// material tables live in the game.
struct RayScene {
    BoxScene s;
    MatchFixture f;
    // A thin wall across the ray at x, tagged with a material and, when
    // given, a softness.
    void wall(float x, SurfaceMaterial m, std::optional<std::uint16_t> softness = std::nullopt) {
        // The sizes are half-extents, so the face met by the ray lies 0.05 before x: a wall at 3.0
        // is hit at 2.95.
        const auto node = s.add_box({x, 5.0f, 0.0f}, {0.05f, 2.0f, 2.0f});
        // Both tables are keyed by collider handle, so the box's node handle is retyped to serve
        // as the key.
        const auto c = node.transmute<quarn::Collider>();
        f.game.surface_colliders[c] = m;
        // Without an entry here the wall counts as solid and ends a wallbang walk.
        if (softness) f.game.wallbang_softness[c] = *softness;
    }
};

TEST(SceneRays, EachHitCarriesTheMaterialOfItsCollider) {
    {
        RayScene r;
        r.wall(3.0f, SurfaceMaterial::Wood);
        // The direction has length 4 on purpose. Were it not normalised, the distance would come
        // out as 2.95 / 4, about 0.74.
        const auto hit = r.f.game.perform_scene_raycast_with_material(*r.s.graph(), kFrom, kAlong * 4.0f, 20.0f);
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit->distance, 2.95f, 1e-3f) << "along the normalised direction";
        EXPECT_EQ(hit->material, SurfaceMaterial::Wood);
        EXPECT_NEAR(hit->normal.x, -1.0f, 1e-4f);
    }
    {
        RayScene r;
        const auto node = r.s.add_box({3.0f, 5.0f, 0.0f}, {0.05f, 2.0f, 2.0f});
        // Known to the game but without a material: the hit is still reported, and its material is
        // empty.
        r.f.game.invisible_collider = node;
        const auto hit = r.f.game.perform_scene_raycast_with_material(*r.s.graph(), kFrom, kAlong, 20.0f);
        ASSERT_TRUE(hit) << "the invisible collider is hit";
        EXPECT_FALSE(hit->material);
    }
    {
        RayScene r;
        r.wall(3.0f, SurfaceMaterial::Wood);
        EXPECT_FALSE(r.f.game.perform_scene_raycast_with_material(*r.s.graph(), kFrom, -kAlong, 20.0f)) << "open sky";
        // This vector is about 0.0087 long, too short to give a direction, and yields no hit.
        EXPECT_FALSE(r.f.game.perform_scene_raycast_with_material(*r.s.graph(), kFrom, glm::vec3(0.005f), 20.0f))
            << "a degenerate direction";
    }
}

TEST(SceneRays, TheWallbangWalkMultipliesPassFactorsAndStopsAtTheEighthSurface) {
    struct Case {
        const char* what;
        std::vector<std::pair<float, std::optional<std::uint16_t>>> walls;  // x, softness
        float penetration;
        std::size_t surfaces;
        std::vector<float> factors;
        float remaining;
        std::optional<float> final_at;
    };
    // A wall's factor is softness / 100 times penetration, at most 1. Two walls of 50 at
    // penetration 1 leave 0.5 * 0.5 = 0.25, and the untagged wall at 6 ends the walk at 5.95. With
    // nine soft walls the eighth is both the last surface and the final hit, at 7.95.
    const Case cases[] = {
        {"open sky", {}, 1.0f, 0, {}, 1.0f, {}},
        {"two walls of 50 then concrete", {{2.0f, 50}, {4.0f, 50}, {6.0f, {}}}, 1.0f, 2, {0.5f, 0.5f}, 0.25f, 5.95f},
        {"softness 100 at 1.5 clamps to 1", {{2.0f, 100}}, 1.5f, 1, {1.0f}, 1.0f, {}},
        {"nine soft walls: eight, the eighth also stops",
         {{1, 100}, {2, 100}, {3, 100}, {4, 100}, {5, 100}, {6, 100}, {7, 100}, {8, 100}, {9, 100}},
         1.0f, 8, {1, 1, 1, 1, 1, 1, 1, 1}, 1.0f, 7.95f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RayScene r;
        for (const auto& [x, softness] : c.walls) r.wall(x, SurfaceMaterial::Metal, softness);
        const client::MaterialWallbangWalk walk =
            r.f.game.perform_scene_raycast_walking_wallbangs(*r.s.graph(), kFrom, kAlong, 50.0f, c.penetration);
        // Fatal because the loop below indexes surfaces by the length of factors; the two expected
        // counts have to agree in each case.
        ASSERT_EQ(walk.surfaces.size(), c.surfaces);
        for (std::size_t i = 0; i < c.factors.size(); ++i) {
            EXPECT_NEAR(std::get<0>(walk.surfaces[i]).retention, c.factors[i], 1e-5f);
            EXPECT_EQ(std::get<1>(walk.surfaces[i]), SurfaceMaterial::Metal);
        }
        EXPECT_NEAR(walk.remaining, c.remaining, 1e-5f);
        ASSERT_EQ(walk.final_hit.has_value(), c.final_at.has_value());
        if (c.final_at) {
            EXPECT_NEAR(walk.final_hit->distance, *c.final_at, 1e-3f);
            EXPECT_EQ(walk.final_hit->material, SurfaceMaterial::Metal);
        }
    }
}

TEST(SceneRays, AColliderInNeitherTableStopsTheProgram) {
    RayScene r;
    // Added straight to the scene and not through wall(), so the collider enters neither table.
    r.s.add_box({3.0f, 5.0f, 0.0f}, {0.05f, 2.0f, 2.0f});
    // Turns the fatal stop into an exception while in scope, so the message can be read.
    quarn::ScopedFatalThrow throws;
    try {
        (void)r.f.game.perform_scene_raycast_with_material(*r.s.graph(), kFrom, kAlong, 20.0f);
        FAIL() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("that is neither in surface_colliders nor the invisible collider — "
                                             "scene_loader bug"),
                  std::string::npos)
            << e.what();
    }
}

TEST(SceneRays, TheMarkerProbeFindsTheFloorUnderEachMarkerOrWarnsOfAHole) {
    BoxScene s;  // floor top at y = 0, 50 m each way
    MatchFixture f;
    // With the table empty the floor has no material, which would stop a material raycast. The
    // probe has to manage without one.
    f.game.surface_colliders.clear();
    quarn::log::Capture log;
    // The first marker is 0.3 above the floor top at 0. The second, at x = 80, lies beyond the
    // floor's 50 m edge and has nothing beneath it.
    const std::vector<glm::vec3> markers = {{1.0f, 0.3f, 2.0f}, {80.0f, 1.0f, 0.0f}};
    f.game.probe_bomb_zone_markers(*s.graph(), "bomb_red", markers, {-60.0f, -2.0f, -60.0f}, {60.0f, 8.0f, 60.0f});
    EXPECT_TRUE(log.contains("bomb_red zone[0] marker=(1.0,0.3,2.0) floor_y=0.00 marker_above_floor=0.30"))
        << (log.records().empty() ? "" : log.records().front().message);
    EXPECT_TRUE(log.contains(
        "bomb_red zone[1] marker=(80.0,1.0,0.0) — no floor under XZ; bombs dropped here will fall forever"));
}

}  // namespace scene_rays_test
