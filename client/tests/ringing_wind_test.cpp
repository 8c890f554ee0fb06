// The listener's ear ringing and wind: the smoothing of level and speed,
// what they do to the buses, and the finite check on their way in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/audio/audio_types.hpp"
#include "client/audio/sound_class.hpp"
#include "foundation/log/fatal.hpp"

namespace client {
namespace {

// Checks the listener's ringing and wind accumulators by setting their state, stepping them with
// chosen frame times and comparing the smoothed values and bus settings. ReverbCell sets the
// shared reverb scale that apply() reads and puts 1 back when it goes out of scope, so one test's
// scale does not reach the next.
struct ReverbCell {
    explicit ReverbCell(float v) { volume_scales().reverb = v; }
    ~ReverbCell() { volume_scales().reverb = 1.0f; }
};

TEST(Ringing, LevelIsClampedAndRisesSlowerThanItFalls) {
    TinnitusAccumulator t = TinnitusAccumulator::initial();
    t.set_level(2.0f);
    EXPECT_EQ(t.target, 1.3f);
    t.tick(0.18f);  // one rising time constant
    EXPECT_NEAR(t.current, 1.3f * (1.0f - std::exp(-1.0f)), 1e-5f);
    // 5 s in all, about 28 rising time constants, leaves the gap to 1.3 far below the tolerance.
    for (int i = 0; i < 100; ++i) t.tick(0.05f);
    EXPECT_NEAR(t.current, 1.3f, 1e-5f);
    t.set_level(-1.0f);
    EXPECT_EQ(t.target, 0.0f);
    t.tick(0.02f);  // one falling time constant
    EXPECT_NEAR(t.current, 1.3f * std::exp(-1.0f), 1e-5f);
}

TEST(Ringing, WhatRingingAndWindDoToTheBuses) {
    const ReverbCell cell(0.5f);
    // Wind moves the cutoff from 22000 Hz to 1500 Hz by ratio, not by difference: at wind level
    // 0.125 it is 22000 × (1500/22000)^0.125 ≈ 15726. Gains multiply, so ringing at 0.04 and wind
    // at 0.5 leave 0.02. The reverb gain is 4.5 × the ringing duck × the scale of 0.5, and wind
    // alone leaves it at 2.25.
    const struct {
        const char* what;
        float current;
        float wind_speed;
        TinnitusAccumulator::Applied want;
    } cases[] = {
        {"quiet", 0.0f, 0.0f, {0.0f, 0.0f, 1.0f, 22000.0f, 1.0f, 4.5f * 0.5f}},
        // Below the threshold only the ambient and reverb buses duck.
        {"ringing at 0.2", 0.2f, 0.0f, {0.0f, 0.0f, 1.0f, 22000.0f, 0.16f, 4.5f * 0.16f * 0.5f}},
        {"full ringing", 1.0f, 0.0f, {0.0f, 1.0f, 0.04f, 350.0f, 0.0f, 0.0f}},
        {"falling at 30 m/s", 0.0f, 30.0f, {0.125f, 0.0f, 0.9375f, 15726.0f, 0.9375f, 4.5f * 0.5f}},
        {"at 40 m/s the wind alone halves the mix", 0.0f, 40.0f, {1.0f, 0.0f, 0.5f, 1500.0f, 0.5f, 4.5f * 0.5f}},
        {"ringing and a fall: the lower cutoff wins", 1.0f, 40.0f, {1.0f, 1.0f, 0.02f, 350.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TinnitusAccumulator t = TinnitusAccumulator::initial();
        t.current = c.current;
        const auto a = t.apply(c.wind_speed);
        EXPECT_NEAR(a.wind_level, c.want.wind_level, 1e-5f);
        EXPECT_NEAR(a.active_level, c.want.active_level, 1e-5f);
        EXPECT_NEAR(a.gameplay_gain, c.want.gameplay_gain, 1e-5f);
        EXPECT_NEAR(a.cutoff_hz, c.want.cutoff_hz, 1.0f);
        EXPECT_NEAR(a.ambient_gain, c.want.ambient_gain, 1e-5f);
        EXPECT_NEAR(a.reverb_gain, c.want.reverb_gain, 1e-5f);
    }
}

// A landing from 30 m/s, updated 192 times a second: first times below
// each speed.
TEST(Wind, AHardStopSilencesQuicklyThenSettlesSlowly) {
    WindAccumulator w;
    w.smoothed_speed = 30.0f;
    const float dt = 1.0f / 192.0f;
    const struct {
        float below;
        // Counted from the landing, not from the mark before, as t runs on across the marks.
        float seconds;
        float tolerance;
    } marks[] = {{20.0f, 0.04f, 0.01f}, {12.0f, 0.09f, 0.015f}, {6.0f, 0.5f, 0.05f}, {1.0f, 2.3f, 0.1f}};
    float t = 0.0f;
    for (const auto& m : marks) {
        while (w.smoothed_speed >= m.below) {
            w.update(0.0f, dt);
            t += dt;
            // Ends the test if the speed settles above a mark, where the loop would never finish.
            ASSERT_LT(t, 10.0f);
        }
        EXPECT_NEAR(t, m.seconds, m.tolerance) << "below " << m.below << " m/s";
    }
}

TEST(Wind, SmallDropsUseASecondAndLongFramesJumpUp) {
    WindAccumulator w;
    w.smoothed_speed = 10.0f;
    // The step is the plain share dt / τ, here 0.1 of the 5 m/s gap; an exponential step would
    // give about 9.52.
    w.update(5.0f, 0.1f);
    EXPECT_NEAR(w.smoothed_speed, 9.5f, 1e-5f);  // τ = 1 s
    w.update(5.0f, 0.1f);
    EXPECT_NEAR(w.smoothed_speed, 9.05f, 1e-5f);
    w.update(25.0f, 0.25f);  // speeding up: τ = 0.5 s
    EXPECT_NEAR(w.smoothed_speed, 9.05f + (25.0f - 9.05f) * 0.5f, 1e-4f);
    // dt / τ is 1 here, so the speed lands exactly on its target.
    w.update(40.0f, 0.5f);
    EXPECT_EQ(w.smoothed_speed, 40.0f);
}

TEST(RingingAndWind, NonFiniteValuesStopWithTheirLabel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* label;
        // Lambdas without captures convert to this plain function pointer.
        void (*run)(float);
        float value;
    } cases[] = {
        {"tinnitus.set_level", [](float v) { TinnitusAccumulator::initial().set_level(v); }, nan},
        {"tinnitus.tick.dt", [](float v) { TinnitusAccumulator::initial().tick(v); }, inf},
        {"wind.update.speed", [](float v) { WindAccumulator{}.update(v, 0.01f); }, nan},
        {"wind.update.dt", [](float v) { WindAccumulator{}.update(1.0f, v); }, -inf},
        {"tinnitus.apply.wind_level", [](float v) { (void)TinnitusAccumulator::initial().apply(v); }, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // While this is alive a fatal stop arrives as a FatalError that can be caught, so the loop
        // goes on to the next case.
        quarn::ScopedFatalThrow fatal;
        try {
            c.run(c.value);
            ADD_FAILURE() << "no stop";
        } catch (const quarn::FatalError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("audio: ") + c.label + " = "), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace client
