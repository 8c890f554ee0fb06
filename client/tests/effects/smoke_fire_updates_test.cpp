// Smoke clouds grow, turn and go; fire zones grow tile by tile, burn the
// local player with a tick twice a second, fade at their end and go.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>

#include "client/effects/detonation_effects.hpp"
#include "client/effects/smoke_fire_updates.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "engine/core/built_in_resources.hpp"
#include "foundation/material/material.hpp"

namespace client {
namespace {

namespace sf = smoke_fire_updates;

using effects_test::colour_of;
using effects_test::coloured;

// Moves smoke clouds and fire zones on by chosen amounts of time and reads scale, turn, colour and
// sounds back from the scene. cloud() and zone() add an effect to the game's lists and return a
// reference into them, which holds until the list changes, so the tests copy node handles out
// before an update removes the effect. The look follows from the effect's age, which lets a test
// jump to a moment and work out the value by hand.
struct SmokeAndFire : effects_test::EffectsFrame, ::testing::Test {
    void smoke(float dt) { sf::update_smoke_clouds(game, scene(), dt); }
    void fire(float dt) { sf::update_fire_zones(game, scene(), hub(), dt); }
    bool live(quarn::PoolHandle<quarn::Node> h) { return graph().is_valid_handle(h); }
    SmokeCloud& cloud(float bloom, float fade_start, float lifetime) {
        SmokeCloud c;
        c.nodes = {pivot({0, 0, 0}), pivot({1, 0, 0})};
        // The axis (0, 2, 0) is not of unit length, and that must not change the speed: 0.5 rad/s
        // over 0.4 s has to give 0.2 rad about Y.
        c.rotors = {SmokeRotor{pivot({0, 0, 0}), {0, 2, 0}, 0.5f, 0.0f}};
        c.lifetime = lifetime;
        c.bloom_duration = bloom;
        c.bloom_start_scale = 0.0f;
        // Without a bloom the final scale is 2 while the nodes stand at 1, so an update that
        // applied it anyway would show.
        c.final_scale = bloom > 0.0f ? 1.0f : 2.0f;
        c.fade_alpha_start_age = fade_start;
        // The colour beside the material is the one the fade takes its starting alpha from.
        c.fade_materials = {{coloured({200, 200, 205, 200}), quarn::Color{200, 200, 205, 200}}};
        game.smoke_clouds.push_back(std::move(c));
        return game.smoke_clouds.back();
    }
    // A zone of one tile at the origin on the ground at y = 0.
    FireZone& zone() {
        game.fire_zones.push_back(detonation_effects::build_fire_zone(graph(), {0, 0, 0}, {glm::vec3(0, 0, 0)}));
        return game.fire_zones.back();
    }
    std::size_t ticks() {
        std::size_t n = 0;
        // A match adds 1, as ends_with gives a bool. Sounds from before a step may be in the
        // count, so the caller takes the difference.
        for (const auto& f : sound_files()) n += f.ends_with("molotov_tick.ogg");
        return n;
    }
};

TEST_F(SmokeAndFire, ASmokeCloudBloomsTurnsAndGoesWithItsNodes) {
    // An infinite start age means the fade never begins, so this cloud grows, turns and ends at
    // age 1.
    SmokeCloud& c = cloud(0.8f, std::numeric_limits<float>::infinity(), 1.0f);
    const auto puff = c.nodes[1], rotor = c.rotors[0].handle;
    smoke(0.4f);
    // Ease-out cubic halfway: 1 - 0.5^3.
    EXPECT_NEAR(scale_of(puff).x, 0.875f, 1e-6f);
    EXPECT_NEAR(scale_of(rotor).y, 0.875f, 1e-6f);
    const glm::quat turned = *graph()[rotor].base().local_transform().rotation();
    EXPECT_NEAR(glm::angle(turned), 0.2f, 1e-5f);
    EXPECT_NEAR(glm::axis(turned).y, 1.0f, 1e-5f);
    // This step jumps from age 0.4 to 0.9, past the end of the growth at 0.8; the scale still has
    // to land on exactly 1.
    smoke(0.5f);
    EXPECT_EQ(scale_of(puff), glm::vec3(1.0f));
    // Past the growth the scale is left alone.
    graph()[puff].base_mut().local_transform_mut().set_scale(glm::vec3(3.0f));
    smoke(0.05f);
    EXPECT_EQ(scale_of(puff), glm::vec3(3.0f));
    ASSERT_EQ(game.smoke_clouds.size(), 1u);
    // The age is now 0.4 + 0.5 + 0.05 + 0.06 = 1.01, just over the lifetime; at 0.95 the cloud was
    // still there.
    smoke(0.06f);
    EXPECT_TRUE(game.smoke_clouds.empty());
    EXPECT_FALSE(live(puff));
    EXPECT_FALSE(live(rotor));
}

TEST_F(SmokeAndFire, ACloudWithoutGrowthKeepsItsScaleAndFadesFromItsStartAge) {
    SmokeCloud& c = cloud(0.0f, 2.0f, 4.0f);
    const auto puff = c.nodes[0];
    const auto material = std::get<0>(c.fade_materials[0]);
    smoke(1.0f);
    EXPECT_EQ(scale_of(puff), glm::vec3(1.0f));
    // Age 1 lies before the fade's start at 2, so the alpha is untouched.
    EXPECT_EQ(colour_of(material).a, 200);
    EXPECT_GT(glm::angle(*graph()[c.rotors[0].handle].base().local_transform().rotation()), 0.0f);
    // Age 3 of a fade from 2 to 4: half the stored alpha.
    smoke(2.0f);
    EXPECT_EQ(colour_of(material), quarn::Color(200, 200, 205, 100));
}

TEST_F(SmokeAndFire, AFireZoneGrowsFadesAtItsEndAndGoes) {
    FireZone& z = zone();
    const auto tile = z.tiles[0].handle;
    // A copy, not a reference: the zone is erased by the last step and the flame's handle is read
    // after that.
    const FlameBatch flame = z.flame_batches[0];
    // The tile at the point starts at once: an ease-out cubic over 0.25 s.
    fire(0.125f);
    EXPECT_NEAR(scale_of(tile).x, 0.875f, 1e-5f);
    EXPECT_EQ(colour_of(z.tiles[0].material).a, 255);
    // Halfway through the end fade: narrower by 1 - f^3, lower by 1 - f.
    fire(7.4f - 0.125f);
    // The same 0.875 as in the growth, but now from the fade: f = 0.5 gives 1 - 0.125.
    EXPECT_NEAR(scale_of(tile).x, 0.875f, 1e-5f);
    EXPECT_NEAR(scale_of(flame.handle).x, 0.875f, 1e-5f);
    EXPECT_NEAR(scale_of(flame.handle).y, 0.5f, 1e-5f);
    EXPECT_NEAR(scale_of(flame.handle).z, 0.875f, 1e-5f);
    // 255 * 0.5 = 127.5 is cut to 127, not rounded up.
    EXPECT_EQ(colour_of(z.tiles[0].material), quarn::Color(255, 80, 0, 127));
    EXPECT_EQ(colour_of(flame.material), quarn::Color(255, 200, 30, 127));
    EXPECT_NEAR(position_of(flame.handle).y, 0.1f + flame.amplitude * std::sin(7.4f * flame.frequency + flame.phase),
                1e-4f);
    const glm::quat turn = *graph()[flame.handle].base().local_transform().rotation();
    const glm::quat expected = glm::angleAxis(flame.phase + 7.4f * z.tiles[0].rotation_speed, glm::vec3(0, 1, 0));
    // q and -q are the same rotation, so the sign of the dot product is dropped.
    EXPECT_NEAR(std::abs(glm::dot(turn, expected)), 1.0f, 1e-4f);
    fire(0.39f);
    ASSERT_EQ(game.fire_zones.size(), 1u);
    // At age 7.79 of a fade from 7.0 to 7.8, f is 0.9875 and 255 * 0.0125 is about 3.2, cut to 3.
    // The next step reaches 7.81, past the end.
    EXPECT_EQ(colour_of(z.tiles[0].material).a, 3);
    fire(0.02f);
    EXPECT_TRUE(game.fire_zones.empty());
    EXPECT_FALSE(live(tile));
    EXPECT_FALSE(live(flame.handle));
}

TEST_F(SmokeAndFire, TheFireTicksALivingPlayerInItsFlamesTwiceASecond) {
    listen_at({0, 1, 0});
    // A player 1.4 to the side is burned, one at 1.6 is not, be it sideways or straight up. A zone
    // starting at age 6.49 reaches 6.99 and still ticks, while one at 7.0 is already in its end
    // fade and stays silent. Two zones tick separately, which gives 2.
    const struct {
        glm::vec3 player;
        bool alive;
        float age;
        std::size_t zones;
        std::size_t ticks;
    } cases[] = {
        {{1.4f, 0.0f, 0.0f}, true, 0.0f, 1, 1},
        {{1.6f, 0.0f, 0.0f}, true, 0.0f, 1, 0},
        {{0.0f, 1.6f, 0.0f}, true, 0.0f, 1, 0},
        {{1.4f, 0.0f, 0.0f}, false, 0.0f, 1, 0},
        {{1.4f, 0.0f, 0.0f}, true, 6.49f, 1, 1},
        {{1.4f, 0.0f, 0.0f}, true, 7.0f, 1, 0},
        {{0.0f, 0.0f, 1.0f}, true, 0.0f, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.player.x << "," << c.player.y << " alive " << c.alive << " age "
                                        << c.age << " zones " << c.zones);
        game.fire_zones.clear();
        game.sound_tracker = {};
        const std::size_t before = ticks();
        for (std::size_t i = 0; i < c.zones; ++i) zone().age = c.age;
        game.player.state.position = c.player;
        game.player.state.is_alive = c.alive;
        // 0.49 s is just short of the half second and must stay silent; the next 0.01 s completes
        // it, so the time has to add up across calls.
        fire(0.49f);
        EXPECT_EQ(ticks(), before);
        fire(0.01f);
        EXPECT_EQ(ticks() - before, c.ticks);
    }
}

}  // namespace
}  // namespace client
