// Fly-by cracks and whizzes and the distant gunshot, scheduled for when
// they reach the listener.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/effects/flyby_sounds.hpp"
#include "client/effects/shot_presentation.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

using flyby_sounds::Tier;
using game::PlayerId;
using game::weapon::WeaponType;

// Every shot starts here and flies along -Z, so a listener at {x, 1, -z} stands x metres off the
// ray and z metres down it.
constexpr glm::vec3 O{0, 1, 0};
constexpr glm::vec3 AHEAD{0, 0, -1};

TEST(FlybyPass, ClosestPassingRayAndItsTier) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<glm::vec3> rays;
        glm::vec3 listener;
        float velocity;
        // Empty means no pass is expected; miss and delay then go unchecked, hence the zeros in
        // those rows.
        std::optional<Tier> tier;
        float miss;
        // Distance along the ray over velocity: 27 / 900 = 0.03 s, 38 / 380 = 0.1 s. A velocity of
        // 0 falls back to 343 m/s, so 34.3 m also takes 0.1 s.
        float delay;
    } cases[] = {
        {"rifle 0.9 m off at 27 m", {AHEAD}, {0.9f, 1, -27}, 900, Tier::Crack, 0.9f, 0.03f},
        {"rifle 2.8 m off", {AHEAD}, {2.8f, 1, -27}, 900, Tier::Whiz, 2.8f, 0.03f},
        {"pistol close by never cracks; its own speed", {AHEAD}, {0.2f, 1, -38}, 380, Tier::Whiz, 0.2f, 0.1f},
        {"a weapon without rounds travels at the speed of sound", {AHEAD}, {0, 1, -34.3f}, 0, Tier::Whiz, 0, 0.1f},
        {"behind the muzzle", {AHEAD}, {0.5f, 1, 5}, 900, std::nullopt, 0, 0},
        {"past 300 m", {AHEAD}, {0.5f, 1, -301}, 900, std::nullopt, 0, 0},
        {"3.5 m off", {AHEAD}, {3.5f, 1, -20}, 900, std::nullopt, 0, 0},
        {"a NaN listener", {AHEAD}, {nan, 1, -20}, 900, std::nullopt, 0, 0},
        {"pellets: the nearest pass", {glm::normalize(glm::vec3(0.1f, 0, -1)), AHEAD, glm::normalize(glm::vec3(-0.05f, 0, -1))},
         {0, 1, -20}, 400, Tier::Whiz, 0.0f, 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pass = flyby_sounds::closest_pass(O, c.rays, c.listener, c.velocity, 500.0f);
        // Must stop here on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(pass.has_value(), c.tier.has_value());
        if (!pass) continue;
        EXPECT_EQ(pass->tier, *c.tier);
        EXPECT_NEAR(pass->miss, c.miss, 1e-4f);
        EXPECT_NEAR(pass->delay, c.delay, 1e-5f);
    }
}

struct FlybyFrame : effects_test::EffectsFrame, ::testing::Test {
    // Fires one ray from O as player 5, whose id turns up in the log line of the blocked case.
    void shoot(std::uint8_t weapon, glm::vec3 listener) {
        listen_at(listener);
        const shot_presentation::ShotSound shot{O, {AHEAD}, weapon, PlayerId{5}};
        flyby_sounds::play_shot_sounds(game, scene(), hub(), std::span(&shot, 1));
    }
    // First queued sound with this tag, or null. The pointer is into the queue, so it must not be
    // used after the queue is cleared or another shot is fired.
    const ScheduledSound* tagged(std::string_view tag) {
        for (const auto& s : game.scheduled_audio.queue)
            if (s.tag == tag) return &s;
        return nullptr;
    }
    // Looks the gain up by the stem of the file actually queued, so the expectations hold
    // whichever variant was picked.
    static float table_gain(const ScheduledSound& s) {
        return audio_gains::audio_gain(audio::stem_of(s.buffer.kind().path().generic_string()));
    }
};

TEST_F(FlybyFrame, ACloseRifleRoundCracksWithALayeredWhiz) {
    shoot(std::uint8_t(WeaponType::Rifle), {0.9f, 1, -27});
    const ScheduledSound* crack = tagged("crack");
    const ScheduledSound* whiz = tagged("whiz-layered");
    ASSERT_TRUE(crack && whiz);
    EXPECT_NEAR(crack->gain, table_gain(*crack) * 0.5875f, 1e-5f);
    EXPECT_NEAR(crack->pitch, 1.21, 1e-5);
    EXPECT_EQ(crack->sound_class, SoundClass::FlybyCrack);
    // The crack comes from the point on the ray nearest the listener, neither from the muzzle nor
    // from the ear.
    EXPECT_EQ(crack->position, glm::vec3(0, 1, -27));
    // Comes to about 0.26 of the table gain, under half of the crack's 0.5875, so the whiz stays
    // beneath it.
    EXPECT_NEAR(whiz->gain, table_gain(*whiz) * 0.55f * (1.0f - 0.7f * 0.75f), 1e-5f);
    EXPECT_EQ(whiz->sound_class, SoundClass::FlybyWhiz);
    for (const auto* s : {crack, whiz}) {
        EXPECT_TRUE(s->spatial);
        EXPECT_NEAR(seconds_from_now(s->play_at), 0.03, 1e-6);
    }
    const ScheduledSound* thump = tagged("thump");
    ASSERT_TRUE(thump);
    EXPECT_EQ(thump->sound_class, SoundClass::RemoteGunshot);
    // The gunshot takes the straight line from the muzzle at 343 m/s: about 27.01 m, or 0.079 s,
    // well after the round's 0.03 s.
    EXPECT_NEAR(seconds_from_now(thump->play_at), std::sqrt(0.81 + 27.0 * 27.0) / 343.0, 1e-5);
    EXPECT_NEAR(thump->gain, 0.9f * audio_gains::audio_gain("rifle_a-1"), 1e-6f);
}

TEST_F(FlybyFrame, AFartherRoundOnlyWhizzes) {
    shoot(std::uint8_t(WeaponType::Rifle), {2.8f, 1, -27});
    EXPECT_FALSE(tagged("crack"));
    const ScheduledSound* whiz = tagged("whiz");
    ASSERT_TRUE(whiz);
    EXPECT_NEAR(whiz->gain, table_gain(*whiz) * 0.44f, 1e-5f);
    EXPECT_NEAR(whiz->pitch, 1.0285, 1e-5);
}

TEST_F(FlybyFrame, ABlockedPathIsSilentButTheGunshotStillComes) {
    // A slab one metre thick, 10 m down range. It crosses both the round's line and the line from
    // muzzle to listener.
    wall({-3, -3, -11}, {3, 5, -10}, game::SurfaceMaterial::Concrete);
    quarn::log::Capture log;
    shoot(std::uint8_t(WeaponType::Rifle), {0.9f, 1, -27});
    EXPECT_FALSE(tagged("crack") || tagged("whiz-layered") || tagged("whiz"));
    EXPECT_TRUE(tagged("thump"));
    EXPECT_TRUE(log.contains("[FLYBY] PATH BLOCKED shooter=#5 miss=0.90m"));
}

TEST_F(FlybyFrame, GunshotsTravelAtTheSpeedOfSoundForFirearmsOnly) {
    // Behind the muzzle there is no pass, yet the gunshot still arrives: 343 m at 343 m/s is one
    // second.
    shoot(std::uint8_t(WeaponType::Sniper), {0, 1, 343});
    const ScheduledSound* thump = tagged("thump");
    ASSERT_TRUE(thump);
    EXPECT_NEAR(seconds_from_now(thump->play_at), 1.0, 1e-6);
    EXPECT_EQ(thump->position, O);
    // The sniper's gunshot is still queued and would fail the empty checks below.
    game.scheduled_audio.queue.clear();
    for (const std::uint8_t id : {std::uint8_t(WeaponType::Knife), std::uint8_t(WeaponType::HE), std::uint8_t(12)}) {
        // Again behind the muzzle, so no fly-by can fill the queue and only a gunshot could.
        shoot(id, {0, 1, 50});
        EXPECT_TRUE(game.scheduled_audio.queue.empty()) << int(id);
    }
}

}  // namespace
}  // namespace client
